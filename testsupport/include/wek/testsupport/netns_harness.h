// Network tests over a real network stack: the test program runs in a private network
// namespace of its own (the driver's host) and every emulated camera in a namespace of its
// own, joined by veth pairs and, per driver adapter, a bridge in a switch namespace, so
// broadcast, MTUs and packet loss behave as on a wire.
//
// A test program that uses the harness links wek_testsupport_netns_main, whose main()
// re-runs the program inside a fresh driver namespace ("ip netns exec": unshare() would move
// only the calling thread) and removes every namespace of the run afterwards, also those a
// crashed earlier run left behind. Without the rights to make namespaces the tests run
// where they are and the harness's tests skip with the reason.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace wek::testsupport {

// Re-runs the program in a driver namespace when it can; returns the exit code to end with,
// or nullopt when this process is the one to run the tests.
std::optional<int> enterDriverNamespace(int argc, char** argv);

// Removes the namespaces that runs whose process has ended left behind (a crash leaves
// them); enterDriverNamespace does it at every start.
void removeStaleNamespaces();

// Why the harness cannot run here (not in a driver namespace of our own), or nullopt.
std::optional<std::string> netnsUnavailableReason();

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs a program (searched in PATH) and collects its output; no shell is involved. One still
// running after the time-out is killed and reaped; its output then ends with a note saying so.
CommandResult runCommand(const std::vector<std::string>& argv, int timeoutMs = 60000);

// A program run in the background (a packet capture, for example) whose output is kept.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  // Waits until the program's output holds the text, at least `times` times (bounded by
  // the time-out).
  bool waitForOutput(const std::string& text, int timeoutMs = 30000, int times = 1);
  // Ends the program with the signal and returns its exit code and whole output; one that
  // has not ended 30 s later is killed.
  CommandResult stop(int signal);
  // Waits until the program ends by itself (killed after the time-out).
  CommandResult finish(int timeoutMs = 30000);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

class NetnsHarness {
 public:
  struct Adapter {
    std::string address = "192.0.2.1";  // the driver's address on this adapter
    int prefix = 24;
    unsigned mtu = 1500;
  };
  struct Camera {
    std::string program;                 // the emulator
    std::vector<int> adapters{0};        // one interface per adapter the camera is wired to
    std::vector<std::string> addresses;  // its address on each, "a.b.c.d"
    int prefix = 24;
    std::vector<std::string> arguments;  // further emulator options
    unsigned linkMtu = 0;                // MTU of its links (its interfaces and switch ports); 0: the adapter's
  };
  struct RunningCamera {
    std::string netns;
    pid_t pid = -1;
    std::string readyLine;
    int readFd = -1;
  };

  // Throws std::runtime_error when the process shares the network namespace of process 1:
  // broadcasting from the host's namespace is never done.
  NetnsHarness();
  ~NetnsHarness();
  NetnsHarness(const NetnsHarness&) = delete;
  NetnsHarness& operator=(const NetnsHarness&) = delete;

  // Returns the adapter's index; its interface in this namespace is adapterName(index).
  int addAdapter(const Adapter& adapter);
  std::string adapterName(int index) const { return "wa" + std::to_string(index); }
  // Drops that share of the frames the adapter's switch forwards (nftables, numgen random).
  void setLoss(int adapter, unsigned percent);

  // Starts the emulator in a namespace of its own and waits until it reports ready.
  int addCamera(const Camera& camera);
  const RunningCamera& camera(int index) const { return cameras_.at(index); }
  // Ends the camera's emulator; its namespace stays until the harness ends.
  int stopCamera(int index);
  // Waits until the camera's program ends by itself; its exit code, or -1 after the time-out.
  int waitForCameraExit(int index, int timeoutMs);
  // Starts any other program in a camera namespace of its own on the adapter (a generic
  // camera, for example); it is ended with the harness.
  int addForeignDevice(int adapter, const std::string& address, const std::vector<std::string>& argv);
  // Runs a command inside a camera's namespace.
  CommandResult runInCamera(int index, const std::vector<std::string>& argv, int timeoutMs = 60000);

 private:
  std::string newName(char kind);
  std::string wireCamera(const std::vector<int>& adapters, const std::vector<std::string>& addresses, int prefix,
                         unsigned linkMtu = 0);

  std::string tag_;
  int counter_ = 0;
  std::vector<std::string> switches_;
  std::vector<unsigned> mtus_;
  std::vector<std::string> namespaces_;
  std::vector<RunningCamera> cameras_;
};

}  // namespace wek::testsupport
