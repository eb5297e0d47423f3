// Modules of the test-only driver: cuModuleLoadData takes the PTX text and keeps the entries
// it declares with their parameter sizes; cuModuleGetFunction finds only a declared entry the
// host kernel runner can run (or, when a test allows it, any name: then a launch only checks
// its shape).
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "fake_module.h"
#include "fake_state.h"
#include "host_kernels.h"

namespace wek_fake_cuda {

// Owns its Function records by name, so a Function pointer handed out stays valid until
// cuModuleUnload deletes the module; an entry declared twice keeps only the last declaration.
struct Module {
  std::map<std::string, std::unique_ptr<Function>> functions;
};

namespace {

std::mutex g_mutex;
// Live modules by raw handle: each call checks membership before using a handle, so an unknown or
// unloaded module is reported instead of dereferenced.
std::set<Module*> g_modules;
std::atomic<bool> g_any_name{false};

void parse_entries(const std::string& text, Module& m) {
  static const std::regex entry(R"(\.entry\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(([^)]*)\))");
  // Takes the trailing digits of the parameter's type as its bit width, e.g. ".param .u64 p" gives
  // 64, stored as 8 bytes; a type with no digits is not matched and adds no parameter.
  static const std::regex param(R"(\.param\s+\.[a-z]*?([0-9]+)\s)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    auto f = std::make_unique<Function>();
    f->name = (*it)[1];
    const std::string list = (*it)[2];
    for (auto p = std::sregex_iterator(list.begin(), list.end(), param); p != std::sregex_iterator(); ++p)
      f->parameter_bytes.push_back(std::stoi((*p)[1]) / 8);
    m.functions[f->name] = std::move(f);
  }
}

}  // namespace

// Matches by pointer across every live module, so a Function of an unloaded module is not found;
// the copy is made under the lock so the caller never reads freed memory.
bool live_function(const Function* f, Function& copy) {
  std::lock_guard lock(g_mutex);
  for (Module* m : g_modules)
    for (const auto& [name, fn] : m->functions)
      if (fn.get() == f) {
        copy = *fn;
        return true;
      }
  return false;
}

}  // namespace wek_fake_cuda

using namespace wek_fake_cuda;

// Lets cuModuleGetFunction hand out any name (for tests of the calls around kernels).
WEK_EXPORT void wek_fake_cuda_accept_any_kernel(int on) { g_any_name = on != 0; }

WEK_EXPORT int wek_fake_cuda_live_modules() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_modules.size());
}

WEK_EXPORT int cuModuleLoadData(Module** module, const void* image) {
  if (const int rc = injected("cuModuleLoadData")) return rc;
  if (!module || !image) return kInvalidValue;
  if (!current_context()) {
    violation("cuModuleLoadData without a current context");
    return kInvalidContext;
  }
  const std::string text(static_cast<const char*>(image));
  // An image lacking either marker is refused before any module is made.
  if (text.find(".version") == std::string::npos || text.find(".target") == std::string::npos) return kInvalidImage;
  auto m = std::make_unique<Module>();
  parse_entries(text, *m);
  std::lock_guard lock(g_mutex);
  *module = m.get();
  // The set now owns the module; cuModuleUnload deletes it.
  g_modules.insert(m.release());
  return kSuccess;
}

WEK_EXPORT int cuModuleGetFunction(Function** function, Module* module, const char* name) {
  if (const int rc = injected("cuModuleGetFunction")) return rc;
  if (!function || !name) return kInvalidValue;
  std::lock_guard lock(g_mutex);
  if (!g_modules.count(module)) {
    violation("cuModuleGetFunction on an unknown module");
    return kInvalidHandle;
  }
  auto it = module->functions.find(name);
  // Needs both a PTX declaration and a host kernel of the same name.
  const bool runnable = it != module->functions.end() && has_kernel(name);
  if (!runnable) {
    if (!g_any_name) return kNotFound;
    // An undeclared name is stored with declared false and no parameter sizes, so later lookups of
    // that name return the same pointer.
    if (it == module->functions.end()) {
      auto f = std::make_unique<Function>();
      f->name = name;
      f->declared = false;
      it = module->functions.emplace(name, std::move(f)).first;
    }
  }
  *function = it->second.get();
  return kSuccess;
}

WEK_EXPORT int cuModuleUnload(Module* module) {
  if (const int rc = injected("cuModuleUnload")) return rc;
  std::lock_guard lock(g_mutex);
  if (!g_modules.erase(module)) {
    violation("cuModuleUnload of an unknown module");
    return kInvalidHandle;
  }
  // Erased first, so its Function pointers are no longer found by live_function.
  delete module;
  return kSuccess;
}
