// One loaded GenTL producer: the library, its function table bound by name, and the port
// adapter through which the node map reaches a device's registers.
//
// A producer is searched only in the folders of GENICAM_GENTL64_PATH and in the driver's
// "genicam" data folder, never in the working folder; a producer file, or a folder holding
// it, that other users may write is not loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "wek/genicam/genapi.h"
#include "wek/gentl/gentl.h"
#include "wek/platform/library.h"

namespace gcbridge {

// The producer's functions in the order of the standard's function set; a function the
// producer lacks stays null and is never called.
struct GenTLFunctions {
#define GCBRIDGE_GENTL_MEMBER(name, args) GenTL::P##name name = nullptr;
  GENTL_FUNCTIONS(GCBRIDGE_GENTL_MEMBER)
#undef GCBRIDGE_GENTL_MEMBER
};

class GenTLModule {
 public:
  // Finds and loads the producer; init() binds it.
  explicit GenTLModule(const std::string& producerName);
  // A module over a producer that is already found (tests).
  GenTLModule() = default;
  ~GenTLModule();
  GenTLModule(const GenTLModule&) = delete;
  GenTLModule& operator=(const GenTLModule&) = delete;

  // The path of the producer file; empty when none may be loaded.
  static std::filesystem::path findProducer(const std::string& fileName);
  bool loadProducer(const std::filesystem::path& path);
  bool init();
  void deinit();
  bool initialised() const { return initialised_; }
  bool loaded() const { return library_.is_loaded(); }
  const GenTLFunctions& fn() const { return fn_; }

  // Calls a function of the table; GC_ERR_NOT_IMPLEMENTED when the producer lacks it.
  template <typename F, typename... Args>
  GenTL::GC_ERROR call(F GenTLFunctions::*member, Args... args) const {
    F f = fn_.*member;
    if (!f) return GenTL::GC_ERR_NOT_IMPLEMENTED;
    return f(args...);
  }

 private:
  wek::platform::Library library_;
  GenTLFunctions fn_;
  bool initialised_ = false;
};

// True when the name is a plain file name (no folder part, not "." or "..").
bool isPlainFileName(const std::string& name);
// True when neither the file nor its folder may be written by other users and both belong
// to this user or to root.
bool isSafeToLoad(const std::filesystem::path& file);

// The common application-data folder's "wek/genicam" folder, created when missing; empty
// when it can be neither found nor created.
std::filesystem::path genicamDataFolder();

// A text query of the producer into a 1024-byte buffer: always terminated, whatever the
// producer wrote.
inline constexpr std::size_t kTextSize = 1024;

// The device's register port as the node map sees it.
class Port : public GenApi::IPort {
 public:
  Port(std::shared_ptr<GenTLModule> module, GenTL::PORT_HANDLE handle)
      : module_(std::move(module)), handle_(handle) {}
  GenApi::EAccessMode GetAccessMode() const override { return handle_ ? GenApi::RW : GenApi::NA; }
  // A failed access throws, so the feature access that caused it fails instead of reading
  // whatever the buffer held.
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  GenTL::PORT_HANDLE handle() const { return handle_; }
  // Forgets the handle; every later access fails.
  void close() { handle_ = nullptr; }

 private:
  std::shared_ptr<GenTLModule> module_;
  GenTL::PORT_HANDLE handle_;
};

}  // namespace gcbridge
