// A second process for the logging tests: it runs commands read from standard input, one per
// line, and answers each with "ok" so the test can order what the two processes do.
//   init            init_logging(<module>)
//   log TEXT        one information line
//   many N TEXT     N information lines "TEXT <i>"
//   opened          prints the shared Log_Opened count before "ok"
//   filelen N       log_filelen = N
//   thread N        init_logthread(N)
//   endthread       exit_logthread_t(500)
//   exit            exit_logging()
//   quit            ends the program
// A test that sends no command for kIdleLimit (it hung, or lost the pipe's other end) ends the
// helper with a message, so no helper outlives its test.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "wek/logging/logging.h"

namespace {

constexpr std::chrono::milliseconds kIdleLimit{30000};

// The next line of standard input, read straight from the descriptor so that the wait for it
// has a deadline. False at the end of the input; exits when the deadline passes.
bool next_command(std::string& pending, std::string& command) {
  for (;;) {
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      command = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    pollfd p{0, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(kIdleLimit.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      std::cerr << "logging_test_helper: no command within " << kIdleLimit.count()
                << " ms; ending" << std::endl;
      std::exit(3);
    }
    char buffer[256];
    const ssize_t n = ready > 0 ? read(0, buffer, sizeof buffer) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (pending.empty()) return false;
      command.swap(pending);  // a last line without its newline
      pending.clear();
      return true;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string module = argv[1];
  set_log_bits(LOG_FLAG_ERROR | LOG_FLAG_INFO);
  std::string pending, command;
  while (next_command(pending, command)) {
    if (command == "init") {
      init_logging(module.c_str());
    } else if (command.rfind("log ", 0) == 0) {
      log_printf(LOG_FLAG_INFO, 0, "%s", command.c_str() + 4);
    } else if (command.rfind("many ", 0) == 0) {
      std::size_t end = 0;
      const int count = std::stoi(command.substr(5), &end);
      const std::string text = command.substr(5 + end + 1);
      for (int i = 0; i < count; ++i) log_printf(LOG_FLAG_INFO, 0, "%s %d", text.c_str(), i);
    } else if (command == "opened") {
      std::cout << (gl_LogGlobalPar ? gl_LogGlobalPar->Log_Opened : 0) << "\n";
    } else if (command.rfind("filelen ", 0) == 0) {
      log_filelen = static_cast<std::uint32_t>(std::stoul(command.substr(8)));
    } else if (command.rfind("thread ", 0) == 0) {
      init_logthread(std::stoi(command.substr(7)));
    } else if (command == "endthread") {
      exit_logthread_t(500);
    } else if (command == "exit") {
      exit_logging();
    } else if (command == "quit") {
      std::cout << "ok" << std::endl;
      return 0;
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
