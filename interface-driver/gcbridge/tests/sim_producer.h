// The simulated producer's test controls, bound from the same file the driver loads.
#pragma once

#include <dlfcn.h>

#include <filesystem>

#include "wek/gentl/simproducer.h"
#include "wek/testsupport/scoped_env.h"

namespace gcbridge::testing {

// Pointers to the simulated producer's control functions, each null until the constructor binds
// it; a failed load leaves all of them null.
struct SimProducer {
  PWekSim_Reset Reset = nullptr;
  PWekSim_RemoveAllCameras RemoveAllCameras = nullptr;
  PWekSim_AddCamera AddCamera = nullptr;
  PWekSim_RemoveCamera RemoveCamera = nullptr;
  PWekSim_SetFault SetFault = nullptr;
  PWekSim_SetGate SetGate = nullptr;
  PWekSim_SetPortUrls SetPortUrls = nullptr;
  PWekSim_SetManualMode SetManualMode = nullptr;
  PWekSim_Step Step = nullptr;
  PWekSim_ReadRegister ReadRegister = nullptr;
  PWekSim_WriteRegister WriteRegister = nullptr;
  PWekSim_GetCounter GetCounter = nullptr;
  // Handle from dlopen, null when the load failed; it is never closed here.
  void* lib = nullptr;

  static std::filesystem::path path() { return wek::testsupport::bin_dir() / "wek_simproducer.cti"; }
  // Kept open for the whole test program, so the driver gets this same instance.
  static SimProducer& instance() {
    // A function-local static, built once on the first call, so the library is opened at most once
    // per process.
    static SimProducer p;
    return p;
  }

 private:
  SimProducer() {
    // RTLD_LOCAL keeps its symbols out of the global namespace; a later dlopen of the same path
    // returns this already-loaded object.
    lib = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
// Looks up "WekSim_" plus the field name, e.g. Reset binds WekSim_Reset; a missing symbol leaves
// only that field null.
#define GCBRIDGE_SIM_BIND(name) name = reinterpret_cast<PWekSim_##name>(dlsym(lib, "WekSim_" #name));
    GCBRIDGE_SIM_BIND(Reset)
    GCBRIDGE_SIM_BIND(RemoveAllCameras)
    GCBRIDGE_SIM_BIND(AddCamera)
    GCBRIDGE_SIM_BIND(RemoveCamera)
    GCBRIDGE_SIM_BIND(SetFault)
    GCBRIDGE_SIM_BIND(SetGate)
    GCBRIDGE_SIM_BIND(SetPortUrls)
    GCBRIDGE_SIM_BIND(SetManualMode)
    GCBRIDGE_SIM_BIND(Step)
    GCBRIDGE_SIM_BIND(ReadRegister)
    GCBRIDGE_SIM_BIND(WriteRegister)
    GCBRIDGE_SIM_BIND(GetCounter)
#undef GCBRIDGE_SIM_BIND
  }
};

}  // namespace gcbridge::testing
