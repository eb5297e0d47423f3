#include "wek/platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "wek/testsupport/bounded_wait.h"

using namespace wek::platform;

namespace {
std::string unique_name(const char* base) { return std::string(base) + "_" + std::to_string(getpid()); }

// Runs `child` in a forked process and returns its exit code; -1, with a failure, for a child
// that has not ended by the deadline (it is killed).
template <typename F>
int in_child(F child) {
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  if (pid < 0) return -1;
  int status = 0;
  if (auto ended = wek::testsupport::child_ended(pid, "the child process", &status); !ended) {
    ADD_FAILURE() << ended.message();
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(SharedMemory, FirstOpenerCreatesZeroedBlockOthersShareIt) {
  auto name = unique_name("shm_share");
  SharedMemory a;
  ASSERT_TRUE(a.open(name, 828));
  EXPECT_TRUE(a.created());
  auto* bytes = static_cast<unsigned char*>(a.data());
  for (int i = 0; i < 828; ++i) ASSERT_EQ(bytes[i], 0);
  std::strcpy(static_cast<char*>(a.data()), "hello");

  SharedMemory b;  // a second holder in the same process
  ASSERT_TRUE(b.open(name, 828));
  EXPECT_FALSE(b.created());
  EXPECT_STREQ(static_cast<char*>(b.data()), "hello");

  // Another live process sees the same bytes and is not the creator.
  int rc = in_child([&] {
    SharedMemory c;
    if (!c.open(name, 828) || c.created()) return 1;
    if (std::strcmp(static_cast<char*>(c.data()), "hello") != 0) return 2;
    std::strcpy(static_cast<char*>(c.data()), "child");
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(static_cast<char*>(a.data()), "child");
}

TEST(SharedMemory, BlockLeftByEndedProcessesIsSetUpAnew) {
  auto name = unique_name("shm_left");
  int rc = in_child([&] {
    SharedMemory c;
    if (!c.open(name, 64)) return 1;
    std::memset(c.data(), 0xAB, 64);
    _exit(0);  // ends without closing: the object stays, no process holds it
  });
  ASSERT_EQ(rc, 0);
  SharedMemory a;
  ASSERT_TRUE(a.open(name, 64));
  EXPECT_TRUE(a.created());
  EXPECT_EQ(static_cast<unsigned char*>(a.data())[10], 0);
}

TEST(SharedMemory, IsPrivateToTheUserAndRemovedByTheLastHolder) {
  auto name = unique_name("shm_mode");
  auto file = "/dev/shm" + SharedMemory::object_name(name);
  {
    SharedMemory a;
    ASSERT_TRUE(a.open(name, 16));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_NE(SharedMemory::object_name(name).find(std::to_string(getuid())), std::string::npos);
  }
  struct stat st {};
  EXPECT_NE(stat(file.c_str(), &st), 0);
  EXPECT_NE(stat((file + ".setup").c_str(), &st), 0);
}

TEST(SharedMemory, RefusesEmptyNameAndZeroSize) {
  SharedMemory a;
  EXPECT_FALSE(a.open("", 16));
  EXPECT_FALSE(a.open(unique_name("shm_zero"), 0));
  EXPECT_FALSE(a.is_open());
}
