/*
 * Asks a question and takes the answer from the first source that gives one: a hook the host
 * program installed, then a message box from a GUI library loaded on demand, then the request's
 * safe answer. It also renders a question and its reply as one log line.
 */
#include "wek/platform/prompt.h"

#include <mutex>
#include <string_view>

#include "wek/platform/prompt_window.h"
#include "wek/platform/window_module.h"

namespace wek::platform {
namespace {

std::mutex hook_mutex;
PromptHook& hook() {
  static PromptHook h;
  return h;
}

PromptHook current_hook() {
  // A copy is returned so the hook runs outside the lock and may itself call set_prompt_hook.
  std::lock_guard lock(hook_mutex);
  return hook();
}

// The GUI library's message box, loaded only when a window may reach a user.
PromptWindowFunction prompt_window() {
  return reinterpret_cast<PromptWindowFunction>(window_module_function(
      reinterpret_cast<const void*>(&prompt_window), kPromptWindowLibrary, kPromptWindowFunction));
}

std::optional<PromptAnswer> ask_in_window(const PromptRequest& request) {
  // Without a reachable user no window is tried, and the caller falls through to the safe answer.
  if (!window_may_be_shown()) return std::nullopt;
  const PromptWindowFunction show = prompt_window();
  if (show == nullptr) return std::nullopt;
  int answer = 0;
  if (show(request.caption.c_str(), request.text.c_str(), static_cast<int>(request.buttons),
           static_cast<int>(request.icon), &answer) == 0) {
    // A zero return means no box was shown, so the answer is treated as missing.
    return std::nullopt;
  }
  return static_cast<PromptAnswer>(answer);
}

// The text on one line, shortened: for a log.
std::string one_line(std::string_view text) {
  // Whitespace runs collapse to one space and leading or trailing ones vanish: "  a\n\nb " becomes
  // "a b".
  constexpr std::size_t kLongest = 200;
  std::string line;
  bool space = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      space = !line.empty();
      continue;
    }
    if (space) line += ' ';
    space = false;
    // Checked before appending, so text of exactly 200 visible characters returns without "...".
    if (line.size() >= kLongest) return line + "...";
    line += c;
  }
  return line;
}

}  // namespace

PromptHook set_prompt_hook(PromptHook h) {
  std::lock_guard lock(hook_mutex);
  // Swapping hands back the previous hook, which a caller can reinstall later.
  std::swap(hook(), h);
  return h;
}

std::optional<PromptAnswer> ask_host(const PromptRequest& request) {
  const PromptHook h = current_hook();
  if (!h) return std::nullopt;
  return h(request);
}

PromptReply ask_user(const PromptRequest& request) {
  if (const auto answer = ask_host(request)) return {*answer, PromptAnsweredBy::host};
  if (const auto answer = ask_in_window(request)) return {*answer, PromptAnsweredBy::user};
  return {request.safe_answer, PromptAnsweredBy::nobody};
}

PromptAnswer prompt_user(const PromptRequest& request) { return ask_user(request).answer; }

const char* answer_name(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::ok:
      return "OK";
    case PromptAnswer::cancel:
      return "Cancel";
    case PromptAnswer::yes:
      return "Yes";
    case PromptAnswer::no:
      return "No";
    case PromptAnswer::retry:
      return "Retry";
  }
  // Reached for values outside the listed enumerators.
  return "?";
}

std::string describe_reply(const PromptRequest& request, const PromptReply& reply) {
  std::string line = "question \"" + one_line(request.caption) + ": " + one_line(request.text) + "\" answered \"" +
                     answer_name(reply.answer) + "\"";
  switch (reply.by) {
    case PromptAnsweredBy::user:
      return line + " by the user";
    case PromptAnsweredBy::host:
      return line + " by the program's prompt hook";
    case PromptAnsweredBy::nobody:
      break;
  }
  return line + ": no window can be shown, nobody was asked (the safe answer)";
}

}  // namespace wek::platform
