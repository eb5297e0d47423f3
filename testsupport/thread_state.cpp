#include "wek/testsupport/thread_state.h"

#include <fstream>
#include <string>

namespace wek::testsupport {

bool waits_on_a_lock(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::string stat, wchan;
  std::getline(std::ifstream(task + "/stat"), stat);
  std::getline(std::ifstream(task + "/wchan"), wchan);
  // The state follows the command name, which is in parentheses and may hold spaces.
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S' &&
         wchan.find("futex") != std::string::npos;
}

}  // namespace wek::testsupport
