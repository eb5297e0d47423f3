/*
 * Finds, vets and loads a GenTL producer library, binds its function table, and adapts its
 * register port for the node map. findProducer walks the folders of GENICAM_GENTL64_PATH and then
 * the genicam data folder, returning the first existing file that passes isSafeToLoad. The
 * constructor loads that file, and init must follow: it calls GCInitLib and then binds every other
 * function by name. deinit calls GCCloseLib and clears the table, and the destructor runs it
 * before unloading the library. Port turns each node-map register access into a GCReadPort or
 * GCWritePort call through the shared module, and throws on any failure or short transfer.
 */
#include "gentl_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "wek/logging/logging.h"
#include "wek/platform/paths.h"

namespace gcbridge {
namespace fs = std::filesystem;
using namespace GenTL;

namespace {

// Each entry of the GenTL function list expands to its name as a string literal, so the names stay
// in the same order as the members of GenTLFunctions.
#define GCBRIDGE_GENTL_NAME(name, args) #name,
constexpr const char* kFunctionNames[] = {GENTL_FUNCTIONS(GCBRIDGE_GENTL_NAME)};
#undef GCBRIDGE_GENTL_NAME
// Fails the build if the function list ever yields a count other than 64 names.
static_assert(std::size(kFunctionNames) == 64);

// Both rules must hold: the owner is this process's effective user or root, and neither group nor
// others may write. A failed stat counts as unsafe.
bool ownedAndNotShared(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The parts of a search-path text: separated by ";" (as the settings are written) or ":"
// (as the GenTL path is set on this system); empty parts are dropped.
std::vector<std::string> splitSearchPath(const std::string& text) {
  // For example, "a;;b:c" gives {"a", "b", "c"}. The empty part between the two separators and a
  // trailing separator add nothing.
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == ';' || c == ':') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

bool isPlainFileName(const std::string& name) {
  // An empty name, "." or "..", joined to a folder, would name the folder itself or its parent
  // instead of a file inside it.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

bool isSafeToLoad(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  // A bare file name has an empty parent_path, so the folder checked is the working folder ".".
  return ownedAndNotShared(file) && ownedAndNotShared(file.parent_path().empty() ? fs::path(".") : file.parent_path());
}

fs::path genicamDataFolder() {
  const fs::path common = wek::platform::common_app_data_folder();
  if (common.empty()) return {};
  const fs::path folder = common / "wek" / "genicam";
  // The folder is created if it is missing; if that fails, findProducer searches only the
  // environment's folders.
  if (!wek::platform::ensure_folder(folder)) return {};
  return folder;
}

fs::path GenTLModule::findProducer(const std::string& fileName) {
  if (!isPlainFileName(fileName)) {
    log_printf(0x1, 0, "GenTLModule::findProducer: producer name <%s> is not a plain file name.",
               fileName.c_str());
    return {};
  }
  // Assembled into the text "$(GENICAM_GENTL64_PATH)", which GenApi then expands from the
  // environment.
  const std::string variable = std::string("$(GENICAM_GENTL") + "64" + "_PATH)";
  log_printf(0x2, 0, "GenTLModule::findProducer: Loading %s ...", variable.c_str());
  std::vector<std::string> folders;
  try {
    // If the expansion throws, folders stays empty and only the data folder is searched.
    folders = splitSearchPath(GenApi::ReplaceEnvironmentVariables(variable, false));
  } catch (const GenApi::GenericException& e) {
    log_printf(0x1, 0,
               "GenTLModule::findProducer: Error adjusting search path for TL. Maybe the environment %s is not set: %s",
               variable.c_str(), e.GetDescription());
  }
  // The working folder is never searched: a producer planted there would run inside every
  // program that opens a camera.
  if (const fs::path data = genicamDataFolder(); !data.empty()) folders.push_back(data.string());

  for (const std::string& folder : folders) {
    const fs::path candidate = fs::path(folder) / fileName;
    log_printf(0x20, 0, "GenTLModule::findProducer: %s", candidate.c_str());
    std::error_code ec;
    // A missing candidate moves on to the next folder; fs::exists reports failure through ec
    // instead of throwing.
    if (!fs::exists(candidate, ec)) continue;  // an unreadable folder is skipped as well
    // An unsafe file does not end the search: a later folder may still hold an acceptable copy.
    if (!isSafeToLoad(candidate)) {
      log_printf(0x1, 0, "GenTLModule::findProducer: %s is writable by other users. Skipped.",
                 candidate.c_str());
      continue;
    }
    log_printf(0x2, 0, "GenTLModule::findProducer: GenTL Producer found: %s", candidate.c_str());
    return candidate;
  }
  log_printf(0x2, 0, "GenTLModule::findProducer: CTI not found. Set to \"%s\".", fileName.c_str());
  return {};
}

GenTLModule::GenTLModule(const std::string& producerName) {
  const fs::path path = findProducer(producerName);
  // If no producer is found, the library stays unloaded and init later fails with "cti file not
  // valid".
  if (!path.empty()) loadProducer(path);
}

bool GenTLModule::loadProducer(const fs::path& path) {
  // Only by its full path: a bare name would go through the system's library search.
  if (!path.is_absolute() && path.parent_path().empty()) return false;
  // The failure text from the loader is logged, and the module stays unloaded.
  if (!library_.load(path.string())) {
    log_printf(0x1, 0, "GenTLModule::loadProducer: %s", library_.error().c_str());
    return false;
  }
  return true;
}

GenTLModule::~GenTLModule() {
  // deinit must run while the library is still loaded, because it calls GCCloseLib through a
  // pointer into that library.
  deinit();
  log_printf(0x2, 0, "GenTLModule::~GenTLModule: deinit done.");
  library_.unload();
}

bool GenTLModule::init() {
  // Calling init twice first closes the earlier session, so GCInitLib is never called twice
  // without GCCloseLib between.
  if (initialised_) deinit();
  if (!library_.is_loaded()) {
    log_printf(0x1, 0, "GenTLModule::init: cti file not valid.");
    return false;
  }
  // GCInitLib is bound and called before any other function is looked up; if it is absent, the
  // module stays uninitialised with an empty table.
  fn_.GCInitLib = library_.function<PGCInitLib>("GCInitLib");
  if (!fn_.GCInitLib) {
    log_printf(0x1, 0, "GenTLModule::init: GCInitLib() failed. GC Error: %d", GC_ERR_NOT_IMPLEMENTED);
    return false;
  }
  if (const GC_ERROR err = fn_.GCInitLib(); err != GC_ERR_SUCCESS) {
    log_printf(0x1, 0, "GenTLModule::init: GCInitLib() failed. GC Error: %d", err);
    // Clearing the pointer leaves the table wholly empty after a failed initialisation.
    fn_.GCInitLib = nullptr;
    return false;
  }
  log_printf(0x2, 0, "GenTLModule::init: GCInitLib() succeed.");
// Only null entries are bound, so the GCInitLib pointer already set is kept. Names the producer
// lacks stay null, and call() answers them with GC_ERR_NOT_IMPLEMENTED.
#define GCBRIDGE_GENTL_BIND(name, args) \
  if (fn_.name == nullptr) fn_.name = library_.function<P##name>(#name);
  GENTL_FUNCTIONS(GCBRIDGE_GENTL_BIND)
#undef GCBRIDGE_GENTL_BIND
  initialised_ = true;
  return true;
}

void GenTLModule::deinit() {
  if (!initialised_) return;
  if (fn_.GCCloseLib) fn_.GCCloseLib();
  // Resetting the table makes every later call() return GC_ERR_NOT_IMPLEMENTED instead of jumping
  // into a closed library.
  fn_ = GenTLFunctions{};
  initialised_ = false;
}

void Port::Read(void* buffer, int64_t address, int64_t length) {
  if (!handle_) {
    log_printf(0x1, 0, "Port::Read: GenTL Port has been closed.");
    throw GenApi::AccessException("Port::Read: GenTL Port has been closed.");
  }
  // size goes in as the requested length and comes back as the count the producer transferred; the
  // check below compares the two.
  size_t size = static_cast<size_t>(length);
  const GC_ERROR err =
      module_->call(&GenTLFunctions::GCReadPort, handle_, static_cast<uint64_t>(address), buffer, &size);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, 0, "Port::Read: GCReadPort failed: %d", err);
    throw GenApi::AccessException("Port::Read: GCReadPort failed: " + std::to_string(err));
  }
  // A partial read is a failure too. For example, asking for 8 bytes and getting 4 throws rather
  // than leaving 4 stale bytes in the buffer.
  if (size != static_cast<size_t>(length)) {
    log_printf(0x1, 0, "Port::Read: Returned size (%d) not as expected: %d.", static_cast<int>(size),
               static_cast<int>(length));
    throw GenApi::AccessException("Port::Read: short read");
  }
}

void Port::Write(const void* buffer, int64_t address, int64_t length) {
  if (!handle_) {
    log_printf(0x1, 0, "Port::Write: GenTL Port has been closed.");
    throw GenApi::AccessException("Port::Write: GenTL Port has been closed.");
  }
  size_t size = static_cast<size_t>(length);
  const GC_ERROR err =
      module_->call(&GenTLFunctions::GCWritePort, handle_, static_cast<uint64_t>(address), buffer, &size);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, 0, "Port::Write: GCWritePort failed: %d", err);
    throw GenApi::AccessException("Port::Write: GCWritePort failed: " + std::to_string(err));
  }
  // As with Read, a partial write throws, so the feature write that caused it fails.
  if (size != static_cast<size_t>(length)) {
    log_printf(0x1, 0, "Port::Write: Returned size not as expected.");
    throw GenApi::AccessException("Port::Write: short write");
  }
}

}  // namespace gcbridge
