/*
 * Builds network test setups out of Linux network namespaces by running the ip and nft tools.
 * enterDriverNamespace re-runs the test program inside a fresh driver namespace "wekd<pid>" and
 * waits for it. Inside the re-run, NetnsHarness makes one switch namespace with a bridge per
 * adapter, linked to the driver by a veth pair, and camera namespaces whose links join those
 * bridges; emulator programs run in the camera namespaces. Every namespace name carries the tag,
 * the pid of the outer run, so removeNamespaces can delete those of runs that are gone. runCommand
 * and BackgroundProcess run helpers with bounded waits.
 */
#include "wek/testsupport/netns_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "child_process.h"
#include "wek/testsupport/tool_run.h"

namespace wek::testsupport {

namespace {

// Present only in the re-run, set to its driver namespace's name; its presence is what marks a
// process as the re-run.
constexpr const char* kDriverEnv = "WEK_NETNS_DRIVER";
// The outer run's pid in decimal: the re-run checks its parent against it, and harnesses use it in
// their namespace names.
constexpr const char* kTagEnv = "WEK_NETNS_TAG";
// Why the tests cannot use a driver namespace; netnsUnavailableReason reports it first.
constexpr const char* kUnavailableEnv = "WEK_NETNS_UNAVAILABLE";
// The outer run's own namespace as "st_dev:st_ino", for comparison where /proc/1 cannot be read.
constexpr const char* kHostEnv = "WEK_NETNS_HOST";

using detail::Clock;
using detail::exitCodeOf;
using detail::reapBy;

// The deadline of the harness's own waits: the shared one of the tests (bounded_wait.h),
// which this library, used also outside GoogleTest programs, does not link.
constexpr std::chrono::milliseconds kDeadline{30000};

// Starts argv[0] (searched in PATH) with stdout and stderr into outFd (-1: inherited) and
// extraFd, when given, as descriptor 3 of the child.
pid_t spawn(const std::vector<std::string>& argv, int outFd, int extraFd) {
  return detail::spawnChild(argv, outFd, outFd, extraFd);
}

// Waits for the child without limit: only for the test program's own re-run (see
// enterDriverNamespace), which every test's deadlines and the test runner's bound.
int waitExit(pid_t pid) {
  // waitpid is retried when a signal interrupts it; any other failure gives -1.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitCodeOf(status);
}

std::string killedNote(const std::vector<std::string>& argv, long long ms) {
  // For argv {"ping"} and 500 ms the text is "\n[ping still running after its time-out of 500 ms:
  // killed]\n".
  return "\n[" + argv.at(0) + " still running after its time-out of " + std::to_string(ms) + " ms: killed]\n";
}

// Reads a pipe until its end or the deadline; false on time-out.
bool readAll(int fd, std::string& out, Clock::time_point deadline, bool untilNewline = false) {
  // Polls in steps of at most 1 s so the deadline is checked again; a read of 0 bytes (all writers
  // closed) or a read error ends with true. With untilNewline, bytes after the first newline of
  // the same read stay in out.
  char buf[4096];
  while (true) {
    if (untilNewline && out.find('\n') != std::string::npos) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return true;
    out.append(buf, static_cast<size_t>(r));
  }
}

// stat follows the /proc link, so device and inode identify the namespace itself; empty when stat
// fails.
std::string netnsOf(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// True unless this thread is known to be in a network namespace other than that of process
// 1. Where process 1's namespace cannot be read (a container without the right to look at
// it), the namespace the test program started in stands for it: the re-run records it.
bool sharesInitNamespace() {
  // A namespace that cannot be read counts as shared, so the harness refuses rather than risk the
  // host's.
  std::string mine = netnsOf("/proc/thread-self/ns/net");
  if (mine.empty()) return true;
  std::string init = netnsOf("/proc/1/ns/net");
  if (!init.empty() && init == mine) return true;
  const char* host = std::getenv(kHostEnv);
  if (host && mine == host) return true;
  // Reached when this namespace matches neither reference; it counts as shared only when neither
  // reference was available.
  return init.empty() && !host;
}

// Throws with the command line and the tool's output, so a failed step in building the setup stops
// the test.
void must(const std::vector<std::string>& argv) {
  CommandResult r = runCommand(argv);
  if (r.exitCode != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("netns harness: '" + cmd + "' failed (" + std::to_string(r.exitCode) + "): " + r.output);
  }
}

// Removes the namespaces of runs whose process is gone, and (with ownTag) those of this run.
void removeNamespaces(const std::string& ownTag) {
  // Driver, switch and camera names, e.g. "weks4242-3": group 1 is the tag 4242, the optional "-3"
  // the counter.
  static const std::regex name("wek[dsc]([0-9]+)(-[0-9]+)?");
  DIR* d = opendir("/run/netns");
  if (!d) return;
  std::vector<std::string> doomed;
  while (dirent* e = readdir(d)) {
    std::cmatch m;
    if (!std::regex_match(e->d_name, m, name)) continue;
    std::string tag = m[1].str();
    pid_t pid = static_cast<pid_t>(std::strtol(tag.c_str(), nullptr, 10));
    // Signal 0 only probes; only ESRCH marks the run as gone, so a process that exists but cannot
    // be signalled keeps its namespaces.
    bool stale = kill(pid, 0) != 0 && errno == ESRCH;
    if (stale || tag == ownTag) doomed.push_back(e->d_name);
  }
  // Deletion starts only after the directory is closed, so it is not changed while it is being
  // read; failures are ignored.
  closedir(d);
  for (const auto& ns : doomed) runCommand({"ip", "netns", "del", ns});
}

// Shared by all harnesses of the process, so namespace and port names never repeat within one run.
std::atomic<int> g_counter{0};

}  // namespace

// A program that could not be started leaves exitCode at its default and says so in output; one
// killed at the deadline gets the note appended.
CommandResult runCommand(const std::vector<std::string>& argv, int timeoutMs) {
  CommandResult result;
  ToolOutput run = runTool(argv, ErrorOutput::merged, std::chrono::milliseconds(timeoutMs));
  if (!run.started) {
    result.output = "cannot start " + argv.at(0);
    return result;
  }
  result.exitCode = run.exitCode;
  result.output = std::move(run.out);
  if (run.killed) result.output += killedNote(argv, timeoutMs);
  return result;
}

// The empty tag matches no name, since the pattern needs at least one digit.
void removeStaleNamespaces() { removeNamespaces(""); }

// std::nullopt means "run the tests in this process"; a value is the exit code the caller returns
// at once.
std::optional<int> enterDriverNamespace(int argc, char** argv) {
  if (std::getenv(kDriverEnv)) {
    // The re-run ends with the run that started it (a time-out kills only that one).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* tag = std::getenv(kTagEnv);
    // A parent other than the tag means the outer run ended before prctl, when the death signal
    // can no longer come.
    if (tag && getppid() != static_cast<pid_t>(std::strtol(tag, nullptr, 10))) return 1;
    // Tests then see the reason and do not run in the host's namespace.
    if (sharesInitNamespace()) setenv(kUnavailableEnv, "the driver namespace is the host's", 1);
    return std::nullopt;
  }
  // Listing tests needs neither root nor a namespace, so it runs in place.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return std::nullopt;
  if (geteuid() != 0) {
    setenv(kUnavailableEnv, "network namespaces need root (CI runs as root)", 1);
    return std::nullopt;
  }
  std::string tag = std::to_string(getpid());
  // Clears leftovers of runs killed before their own cleanup.
  removeStaleNamespaces();
  std::string driver = "wekd" + tag;
  CommandResult made = runCommand({"ip", "netns", "add", driver});
  if (made.exitCode != 0) {
    std::string reason = "cannot make a network namespace: " + made.output;
    setenv(kUnavailableEnv, reason.c_str(), 1);
    return std::nullopt;
  }
  // readlink does not add a terminator: the path is taken with its length n.
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    runCommand({"ip", "netns", "del", driver});
    setenv(kUnavailableEnv, "cannot find the test program", 1);
    return std::nullopt;
  }
  // ip netns exec starts the same program, with the same arguments, inside the driver namespace.
  std::vector<std::string> args = {"ip", "netns", "exec", driver, std::string(self, static_cast<size_t>(n))};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  // The child inherits these: the driver mark, the tag for its parent check and names, and the
  // host namespace for sharesInitNamespace.
  setenv(kDriverEnv, driver.c_str(), 1);
  setenv(kTagEnv, tag.c_str(), 1);
  setenv(kHostEnv, netnsOf("/proc/thread-self/ns/net").c_str(), 1);
  // The re-run writes to this process's stdout and stderr; its exit code becomes this run's, 1 if
  // it could not be started.
  pid_t pid = spawn(args, -1, -1);
  int code = pid < 0 ? 1 : waitExit(pid);
  // Harnesses in the re-run used this tag, so any namespaces they left are deleted here too.
  removeNamespaces(tag);
  return code;
}

// An explicit reason takes precedence; then a process that is not the re-run; then one whose
// namespace is the host's.
std::optional<std::string> netnsUnavailableReason() {
  if (const char* why = std::getenv(kUnavailableEnv)) return std::string(why);
  if (!std::getenv(kDriverEnv)) return std::string("the test program was not started in a driver namespace");
  if (sharesInitNamespace()) return std::string("the process shares the network namespace of process 1");
  return std::nullopt;
}

// O_CLOEXEC keeps the read end out of the child and later children.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("background process: pipe failed");
  pid_ = spawn(argv, fds[1], -1);
  // Without closing the write end here, reads would never see the pipe's end when the child exits.
  close(fds[1]);
  fd_ = fds[0];
  if (pid_ < 0) throw std::runtime_error("background process: cannot start " + argv.at(0));
}

// Only a process not yet stopped or finished is killed.
BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) stop(SIGKILL);
  if (fd_ >= 0) close(fd_);
}

// Output read here stays in output_, so a later call counts earlier text again. Overlapping
// matches count: "aa" is seen twice in "aaa". At the pipe's end the answer is whatever has been
// seen by then.
bool BackgroundProcess::waitForOutput(const std::string& text, int timeoutMs, int times) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  const auto seen = [&] {
    int n = 0;
    for (auto at = output_.find(text); at != std::string::npos && n < times; at = output_.find(text, at + 1)) ++n;
    return n >= times;
  };
  while (!seen()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
    ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) return seen();
    output_.append(buf, static_cast<size_t>(r));
  }
  return true;
}

// Reading until the pipe's end before reaping keeps a child from blocking on a full pipe; the
// returned output includes text read earlier by waitForOutput.
CommandResult BackgroundProcess::stop(int signal) {
  CommandResult r;
  if (pid_ <= 0) return r;
  kill(pid_, signal);
  const auto deadline = Clock::now() + kDeadline;
  readAll(fd_, output_, deadline);
  bool killed = false;
  r.exitCode = reapBy(pid_, deadline, &killed);
  if (killed) output_ += killedNote({"the background process"}, kDeadline.count());
  // With pid_ at -1, later stop, finish and the destructor do nothing more.
  pid_ = -1;
  r.output = output_;
  return r;
}

// Like stop but without a signal: waits for the process to end by itself within timeoutMs.
CommandResult BackgroundProcess::finish(int timeoutMs) {
  CommandResult r;
  if (pid_ <= 0) return r;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  readAll(fd_, output_, deadline);
  bool killed = false;
  r.exitCode = reapBy(pid_, deadline, &killed);
  if (killed) output_ += killedNote({"the background process"}, timeoutMs);
  pid_ = -1;
  r.output = output_;
  return r;
}

// Refusing the host's namespace keeps every ip command below off the machine's own links.
NetnsHarness::NetnsHarness() {
  if (sharesInitNamespace())
    throw std::runtime_error("netns harness refuses to run in the network namespace of process 1");
  const char* tag = std::getenv(kTagEnv);
  // The tag of the outer run, when there is one, so that run's removeNamespaces(tag) deletes these
  // namespaces.
  tag_ = tag ? tag : std::to_string(getpid());
  must({"ip", "link", "set", "lo", "up"});
}

// Processes are stopped before their namespaces go; namespaces are deleted in reverse order of
// creation.
NetnsHarness::~NetnsHarness() {
  for (size_t i = 0; i < cameras_.size(); ++i) stopCamera(static_cast<int>(i));
  for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) runCommand({"ip", "netns", "del", *it});
  // The veth ends in this namespace went with their peers; the adapters named here too.
  for (size_t i = 0; i < switches_.size(); ++i) runCommand({"ip", "link", "del", adapterName(static_cast<int>(i))});
}

// Kind 's', tag "4242" and counter 3 give "weks4242-3"; it is recorded only after ip created it.
std::string NetnsHarness::newName(char kind) {
  std::string name = std::string("wek") + kind + tag_ + "-" + std::to_string(g_counter.fetch_add(1));
  must({"ip", "netns", "add", name});
  namespaces_.push_back(name);
  return name;
}

// The returned index addresses switches_ and mtus_, which grow together. One veth end stays here
// with a.address/prefix; its peer up0 joins bridge br0 in the switch namespace.
int NetnsHarness::addAdapter(const Adapter& a) {
  int index = static_cast<int>(switches_.size());
  std::string sw = newName('s');
  std::string mtu = std::to_string(a.mtu);
  must({"ip", "-n", sw, "link", "add", "br0", "mtu", mtu, "type", "bridge"});
  must({"ip", "-n", sw, "link", "set", "br0", "up"});
  must({"ip", "link", "add", adapterName(index), "mtu", mtu, "type", "veth", "peer", "name", "up0", "netns", sw});
  must({"ip", "-n", sw, "link", "set", "up0", "mtu", mtu, "master", "br0", "up"});
  must({"ip", "addr", "add", a.address + "/" + std::to_string(a.prefix), "dev", adapterName(index)});
  must({"ip", "link", "set", adapterName(index), "up"});
  switches_.push_back(sw);
  mtus_.push_back(a.mtu);
  return index;
}

// Any earlier table is deleted first, its absence ignored; 0 leaves no rule. The rule drops frames
// the bridge forwards, both ways: 30 drops a frame when a random 0–99 is below 30, about 30 %.
void NetnsHarness::setLoss(int adapter, unsigned percent) {
  const std::string& sw = switches_.at(adapter);
  runCommand({"ip", "netns", "exec", sw, "nft", "delete table bridge wekloss"});
  if (percent == 0) return;
  must({"ip", "netns", "exec", sw, "nft", "add table bridge wekloss"});
  must({"ip", "netns", "exec", sw, "nft", "add chain bridge wekloss forward { type filter hook forward priority 0 ; }"});
  std::string rule = percent >= 100 ? "add rule bridge wekloss forward drop"
                                     : "add rule bridge wekloss forward numgen random mod 100 < " + std::to_string(percent) + " drop";
  must({"ip", "netns", "exec", sw, "nft", rule});
}

// Link i becomes eth<i> in the camera, so adapters[0] is eth0; linkMtu 0 takes the adapter's MTU.
std::string NetnsHarness::wireCamera(const std::vector<int>& adapters, const std::vector<std::string>& addresses,
                                     int prefix, unsigned linkMtu) {
  if (adapters.empty() || addresses.size() != adapters.size())
    throw std::invalid_argument("netns harness: one address per adapter");
  std::string cam = newName('c');
  must({"ip", "-n", cam, "link", "set", "lo", "up"});
  for (size_t i = 0; i < adapters.size(); ++i) {
    const std::string& sw = switches_.at(adapters[i]);
    // A link narrower than the adapter limits the path MTU between driver and camera.
    std::string mtu = std::to_string(linkMtu != 0 ? linkMtu : mtus_.at(adapters[i]));
    // Switch ports take numbers from the shared counter, so several cameras on one switch never
    // clash.
    std::string port = "c" + std::to_string(g_counter.fetch_add(1));
    std::string eth = "eth" + std::to_string(i);
    must({"ip", "-n", sw, "link", "add", port, "mtu", mtu, "type", "veth", "peer", "name", eth, "netns", cam});
    must({"ip", "-n", sw, "link", "set", port, "master", "br0", "up"});
    must({"ip", "-n", cam, "addr", "add", addresses[i] + "/" + std::to_string(prefix), "dev", eth});
    must({"ip", "-n", cam, "link", "set", eth, "mtu", mtu, "up"});
  }
  return cam;
}

// The emulator gets descriptor 3 to write its ready line, and this process's pid.
int NetnsHarness::addCamera(const Camera& c) {
  std::string ns = wireCamera(c.adapters, c.addresses, c.prefix, c.linkMtu);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("netns harness: pipe failed");
  std::vector<std::string> argv = {"ip", "netns", "exec", ns, c.program, "--interface", "eth0",
                                   "--ready-fd", "3", "--parent-pid", std::to_string(getpid())};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  pid_t pid = spawn(argv, -1, fds[1]);
  // Closed here so an emulator that exits without writing ends the read at once.
  close(fds[1]);
  RunningCamera rc{ns, pid, "", fds[0]};
  if (pid < 0) {
    close(fds[0]);
    throw std::runtime_error("netns harness: cannot start " + c.program);
  }
  // The emulator reports once its sockets are bound: no guessing how long that takes.
  bool ready = readAll(fds[0], rc.readyLine, Clock::now() + kDeadline, true);
  close(fds[0]);
  rc.readFd = -1;
  // Recorded before the check so stopCamera can end an emulator that failed to report.
  cameras_.push_back(rc);
  int index = static_cast<int>(cameras_.size()) - 1;
  // The line must begin with "ready"; otherwise the slot stays, stopped, and the error carries
  // what was read.
  if (!ready || rc.readyLine.rfind("ready", 0) != 0) {
    std::string line = rc.readyLine;
    stopCamera(index);
    throw std::runtime_error("netns harness: emulator did not get ready" +
                             std::string(ready ? ": " : " within " + std::to_string(kDeadline.count()) + " ms: ") + line);
  }
  return index;
}

// Prefix 24 is fixed; output goes to /dev/null, or is inherited if it cannot be opened. The index
// counts among the cameras.
int NetnsHarness::addForeignDevice(int adapter, const std::string& address, const std::vector<std::string>& argv) {
  std::string ns = wireCamera({adapter}, {address}, 24);
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = spawn(full, devnull, -1);
  if (devnull >= 0) close(devnull);
  if (pid < 0) throw std::runtime_error("netns harness: cannot start " + argv.at(0));
  cameras_.push_back({ns, pid, "", -1});
  return static_cast<int>(cameras_.size()) - 1;
}

// -1 for one already stopped or reaped, so the destructor may stop every camera.
int NetnsHarness::stopCamera(int index) {
  RunningCamera& c = cameras_.at(index);
  if (c.pid <= 0) return -1;
  kill(c.pid, SIGTERM);
  // The emulator polls in short steps and leaves at once on SIGTERM; a program that does
  // not is killed after a bounded wait.
  const int code = reapBy(c.pid, Clock::now() + std::chrono::seconds(10));
  c.pid = -1;
  return code;
}

// Checks every 10 ms without blocking; on time-out the process is left for stopCamera, and -1 is
// returned.
int NetnsHarness::waitForCameraExit(int index, int timeoutMs) {
  RunningCamera& c = cameras_.at(index);
  if (c.pid <= 0) return -1;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) return -1;  // still running: the harness ends it later
    usleep(10000);
  }
  c.pid = -1;
  return exitCodeOf(status);
}

// Runs a command inside the camera's namespace, e.g. a probe from the camera's side.
CommandResult NetnsHarness::runInCamera(int index, const std::vector<std::string>& argv, int timeoutMs) {
  std::vector<std::string> full = {"ip", "netns", "exec", cameras_.at(index).netns};
  full.insert(full.end(), argv.begin(), argv.end());
  return runCommand(full, timeoutMs);
}

}  // namespace wek::testsupport
