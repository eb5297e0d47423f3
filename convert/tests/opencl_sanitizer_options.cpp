// The OpenCL runtime's own allocations and threads, which the sanitizers of the test programs
// cannot see into: its compiler (LLVM) keeps allocations for the life of the process, and
// its worker threads hand buffers over through its own locks. Nothing of this library or of
// the tests is suppressed.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpocl.so\n"
         "leak:libLLVM\n"
         "leak:libclang-cpp\n";
}
