#include "wek/ifdrv/attach_steps.h"

#include <functional>

#include <atomic>
#include <cstring>

#include "wek/ifdrv/library_object.h"
#include "wek/ifdrv/settings_file.h"
#include "wek/logging/logging.h"
#include "wek/platform/library.h"
#include "wek/platform/paths.h"
#include "wek/platform/shared_memory.h"

namespace wek::ifdrv {
namespace {

constexpr std::size_t kRuntimeCount = 8;

// Library-lifetime state, freed only by the last step of unloading: no static destructor
// may take it away from the unload step.
struct AttachState {
  wek::platform::SharedMemory block;
  AttachPaths paths;
  bool attached = false;
  wek::platform::Library runtime[kRuntimeCount];
};

LibraryObject<AttachState> g_state;

AttachState& state() { return g_state.get(); }

DriverSharedMem* sharedBlock() {
  auto& s = state();
  return s.block.is_open() ? static_cast<DriverSharedMem*>(s.block.data()) : nullptr;
}

std::atomic_ref<std::uint32_t> sharedCount(DriverSharedMem& block) {
  return std::atomic_ref<std::uint32_t>(block.attachCount);
}

}  // namespace

bool processAttach(const DriverIdentity& id, const std::filesystem::path& driverFolder) {
  if (id.runtimeLibraries.size() > kRuntimeCount) return false;
  auto& s = state();
  s.attached = false;
  s.block.close();

  // 1. The attach block, per user and mode 0600; a block of another owner or of a smaller
  //    layout is refused by the shared-memory layer.
  if (!s.block.open(id.attachBlockName, sizeof(DriverSharedMem))) return false;
  auto* block = sharedBlock();
  const bool creator = s.block.created();

  // 2. The folder and file names.
  s.paths = pathsFor(driverBaseFolder(), id.names);
  if (creator) fillNewBlock(*block, s.paths);
  // A joining process does not take the paths from the block: another process of this user
  // may have written anything there. It uses the folder it finds itself, which names the
  // same files whenever the processes share the common application-data folder.

  // 3. The hint file that tells how to switch logging on.
  writeHintFile(s.paths.hintFile, hintText(id.names.module));

  // 4. Logging.
  set_log_version(std::string(id.names.module).c_str(), id.versionText, id.productText, id.buildDate);
  get_logparam(s.paths.iniFile.c_str());
  init_logging(std::string(id.names.module).c_str());

  // 5. and 6. The settings file and the log mask it holds.
  SettingsFile(s.paths.iniFile).createIfMissing();
  set_log_bits(readLogMask(s.paths.iniFile, id.initialLogMask ? *id.initialLogMask : log_bits.load()));

  // 7. The GenICam runtime from the "genicam" folder beside the driver.
  const auto runtimeFolder = driverFolder / "genicam";
  const std::uint32_t count = sharedCount(*block).fetch_add(1) + 1;
  const bool loaded =
      loadRuntimeLibraries(runtimeFolder, id.runtimeLibraries, s.runtime);
  log_printf(0x2, 0, "DllMain<DLL_PROCESS_ATTACH, # opened: %d>: try load of genicam runtime %s: %s/",
             static_cast<int>(count), loaded ? "succeed" : "failed", runtimeFolder.c_str());
  s.attached = loaded;
  return loaded;
}

void processDetach(const DriverIdentity& id, const std::function<bool()>& closeOpenCameras) {
  auto& s = state();
  auto* block = sharedBlock();
  std::uint32_t count = 0;
  if (block) {
    auto shared = sharedCount(*block);
    std::uint32_t current = shared.load();
    while (current > 0 && !shared.compare_exchange_weak(current, current - 1)) {
    }
    count = current > 0 ? current - 1 : 0;
  }

  // Cameras the process left open: their acquisition threads run code of this library, so
  // they end before it goes away.
  if (closeOpenCameras && closeOpenCameras() && count == 0)
    log_printf(0x2, 0, "DllMain<DLL_PROCESS_DETACH>: GenICam driver was still open.");

  unloadRuntimeLibraries(id.runtimeLibraries, s.runtime);
  log_printf(0x2, 0, "DllMain<DLL_PROCESS_DETACH, # opened: %d>: done.", static_cast<int>(count));
  exit_logging();
  s.block.close();
  s.attached = false;
  s.paths = AttachPaths{};
}

void releaseAttachState() { g_state.release(); }

bool isAttached() {
  const AttachState* current = g_state.peek();
  return current && current->attached;
}

const AttachPaths& attachPaths() { return state().paths; }

std::filesystem::path settingsFilePath(const DriverNames& names) {
  const auto& p = state().paths;
  if (!p.iniFile.empty()) return p.iniFile;
  return pathsFor(wek::platform::wek_folder(/*create=*/true), names).iniFile;
}

long attachCount() {
  auto* block = sharedBlock();
  return block ? static_cast<long>(sharedCount(*block).load()) : -1;
}

}  // namespace wek::ifdrv
