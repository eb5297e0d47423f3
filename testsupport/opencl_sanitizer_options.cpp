// Linked into the test programs that reach the OpenCL runtime. Its own allocations, which it
// keeps for the life of the process: those of the runtime itself and of its compiler (LLVM).
// Nothing of our libraries or of the tests is suppressed.
#include <cstdlib>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpocl.so\n"
         "leak:libLLVM\n";
}

// The runtime's CPU device without worker threads. LeakSanitizer stops every thread for its
// check at exit; worker threads of the runtime ending at that moment made the check itself
// crash. The tests need no parallel device.
namespace {
const bool kDeviceWithoutWorkers = [] { return setenv("POCL_DEVICES", "basic", 0) == 0; }();
}  // namespace
