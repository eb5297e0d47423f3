// Prompt hook, disk and memory figures, clocks.
#include <gtest/gtest.h>

#include <ctime>

#include "wek/platform/clock.h"
#include "wek/platform/prompt.h"
#include "wek/platform/system_info.h"
#include "wek/testsupport/scoped_env.h"

using namespace wek::platform;

TEST(Prompt, WithoutHookOrDisplayTheSafeAnswerIsTakenAndTheLogLineSaysNobodyWasAsked) {
  // An empty hook removes any hook, so with no display the request's default answer is taken and
  // recorded as answered by nobody.
  set_prompt_hook({});
  const PromptRequest request{"WEK_Capture.dll", "An active recorder instance found\nDo you really want to reset?",
                              PromptButtons::yes_no, PromptAnswer::no};
  const PromptReply reply = ask_user(request);
  EXPECT_EQ(reply.answer, PromptAnswer::no);
  EXPECT_EQ(reply.by, PromptAnsweredBy::nobody);
  // The description joins caption and text with ": " and turns the newline in the text into a
  // space.
  EXPECT_EQ(describe_reply(request, reply),
            "question \"WEK_Capture.dll: An active recorder instance found Do you really want to reset?\" answered "
            "\"No\": no window can be shown, nobody was asked (the safe answer)");
  // prompt_user returns only the answer, here the default cancel.
  EXPECT_EQ(prompt_user({"Disk", "Disk full. Retry?", PromptButtons::retry_cancel, PromptAnswer::cancel}),
            PromptAnswer::cancel);
}

TEST(Prompt, HookAnswersAndSeesTheQuestion) {
  std::string seen;
  // set_prompt_hook returns the previous hook, which is put back at the end so other tests are
  // unaffected.
  auto old = set_prompt_hook([&](const PromptRequest& r) {
    seen = r.caption + "|" + r.text;
    return PromptAnswer::retry;
  });
  EXPECT_EQ(prompt_user({"Disk", "full", PromptButtons::retry_cancel, PromptAnswer::cancel}), PromptAnswer::retry);
  EXPECT_EQ(seen, "Disk|full");
  set_prompt_hook(old);
}

TEST(SystemInfo, DiskSpaceOfAFolderAndOfAPathNotYetCreated) {
  wek::testsupport::TempDir dir;
  auto here = disk_space(dir.path());
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(here->total, 0u);
  EXPECT_LE(here->free_to_caller, here->total);
  // A path whose folders do not exist yet still gets figures, with the same total as its existing
  // parent.
  auto later = disk_space(dir.path() / "not" / "yet");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->total, here->total);
}

TEST(SystemInfo, MemoryFigures) {
  ASSERT_TRUE(available_memory().has_value());
  ASSERT_TRUE(total_memory().has_value());
  EXPECT_LE(*available_memory(), *total_memory());
  EXPECT_GT(*available_memory(), 0u);
}

TEST(Clock, PerformanceCounterIsMonotonicNanoseconds) {
  auto a = performance_counter();
  // 2'000'000 ns is 2 ms; the counter must advance at least that much, which shows it counts
  // nanoseconds.
  timespec ts{0, 2'000'000};
  nanosleep(&ts, nullptr);
  auto b = performance_counter();
  EXPECT_GE(b - a, 2'000'000);
}

TEST(Clock, LocalTimeMatchesTheCLibrary) {
  // Fixing TZ to UTC and calling tzset makes local_time_now and localtime_r use the same zone.
  wek::testsupport::ScopedEnv tz("TZ", "UTC");
  tzset();
  auto t = local_time_now();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  EXPECT_EQ(t.year, tm.tm_year + 1900);
  EXPECT_EQ(t.month, tm.tm_mon + 1);
  EXPECT_EQ(t.day, tm.tm_mday);
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LT(t.millisecond, 1000);
  EXPECT_GT(current_thread_id(), 0u);
  EXPECT_GE(current_processor(), 0);
}
