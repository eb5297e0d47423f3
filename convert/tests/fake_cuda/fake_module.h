// Modules and kernel functions of the test-only driver, as the launch checks them.
#pragma once

#include <string>
#include <vector>

namespace wek_fake_cuda {

// A kernel entry: its name and the size of each parameter the PTX text declares (0 when the
// entry was accepted without a declaration, so its parameters are not known).
struct Function {
  std::string name;
  std::vector<int> parameter_bytes;
  bool declared = true;
};

// Whether `f` is a function of a live module; copies it while the module lock is held.
bool live_function(const Function* f, Function& copy);

}  // namespace wek_fake_cuda
