/*
 * Loads the two compression libraries at run time and resolves five dpcore functions into
 * pointers; register_camera and prepare_image then forward calls through those pointers. The
 * libraries and pointers are shared state guarded by core_mutex, which every public function
 * takes. unload_locked expects the caller to hold it already. Until load succeeds, the pointers
 * are null and both forwarding calls return -1. A successful load also directs the core's log to
 * dpcore.log in the settings folder and sets the core's log level from the recorder's logging.
 */
#include "compression_core.h"

#include <cerrno>
#include <cwchar>
#include <mutex>
#include <string>

#include "capture_library.h"
#include "library_binding.h"
#include "wek/capture/wek_capture.h"
#include "wek/logging/logging.h"
#include "wek/platform/paths.h"

namespace wek::capture::core {
namespace {

using InitFn = int (*)();
using SetLogLevelFn = int (*)(int);
using SetLogFileFn = int (*)(const wchar_t*);
using RegisterFn = int (*)(HANDLE);
using PrepareFn = int (*)(std::uint16_t*, std::int32_t, HANDLE, float);

std::mutex core_mutex;
wek::platform::Library jetraw, dpcore;
InitFn fn_init = nullptr;
SetLogLevelFn fn_set_loglevel = nullptr;
SetLogFileFn fn_set_logfile = nullptr;
RegisterFn fn_register = nullptr;
PrepareFn fn_prepare = nullptr;

// Paths are UTF-8; the core takes wide characters (UTF-32 here). At most size - 1 characters
// are written, always terminated; a malformed byte becomes U+FFFD.
void utf8_to_wide(const std::string& text, wchar_t* out, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n + 1 < size;) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3,
    // 11110xxx gives 4, and anything else gives 0, which marks the byte invalid. For example, C3
    // A9 gives length 2 and code 0x03; then (0x03 << 6) | 0x29 = 0xE9.
    const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    out[n++] = valid ? static_cast<wchar_t>(code) : L'\uFFFD';
    // After an invalid sequence only the lead byte is skipped, so the next byte is examined again
    // as a possible lead byte.
    i += valid ? static_cast<std::size_t>(length) : 1;
  }
  // The loop leaves n at most size - 1, so the terminator always fits.
  out[n] = L'\0';
}

// The pointers are cleared before the libraries are unloaded, so no caller can reach a function of
// an unloaded library.
void unload_locked() {
  fn_init = nullptr;
  fn_set_loglevel = nullptr;
  fn_set_logfile = nullptr;
  fn_register = nullptr;
  fn_prepare = nullptr;
  dpcore.unload();
  jetraw.unload();
}

}  // namespace

std::uint32_t load() {
  std::lock_guard lock(core_mutex);
  // dpcore being loaded marks a finished load, so repeated calls return 0 without loading again.
  if (dpcore.is_loaded()) return 0;
  const bool have_jetraw = load_by_name_or_beside_us(jetraw, kJetrawLibrary);
  const bool have_dpcore = load_by_name_or_beside_us(dpcore, kDpcoreLibrary);
  if (!have_jetraw || !have_dpcore) {
    // Only the missing library is named, as a path beside this library. When both are missing,
    // only the jetraw library is named.
    const std::string missing = own_folder() + "/" + (have_jetraw ? kDpcoreLibrary : kJetrawLibrary);
    log_printf(LOG_FLAG_ERROR, 1,
               have_jetraw ? "WEK_CaptureCreate: DotPhoton DLL could not be found %s, error %d"
                           : "WEK_CaptureCreate: Jetraw DLL could not be found %s, error %d",
               missing.c_str(), errno);
    unload_locked();
    return WEK_CAPTURE_ERR_NOT_AVAILABLE;
  }
  fn_init = dpcore.function<InitFn>("dpcore_init");
  fn_set_loglevel = dpcore.function<SetLogLevelFn>("dpcore_set_loglevel");
  fn_set_logfile = dpcore.function<SetLogFileFn>("dpcore_set_logfile");
  fn_register = dpcore.function<RegisterFn>("dpcore_register_camhandle");
  fn_prepare = dpcore.function<PrepareFn>("dpcore_prepare_image_with_camhandle");
  // A core without one of its functions cannot be used at all.
  if (!fn_init || !fn_set_loglevel || !fn_set_logfile || !fn_register || !fn_prepare) {
    log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureCreate: DotPhoton DLL lacks a function");
    unload_locked();
    return WEK_CAPTURE_ERR_NOT_AVAILABLE;
  }
  const std::string log_path = (settings_folder() / "dpcore.log").string();
  wchar_t wide[260] = {};
  // The path is cut to 259 characters to fit the 260-character buffer.
  utf8_to_wide(log_path, wide, 260);
  const int result = fn_set_logfile(wide);
  if (result != 0) {
    log_printf(LOG_FLAG_ERROR, 1, "WEK_CaptureCreate::DotPhoton: Set Logfile failed with %i",
               result);
    // Unlike the failures above, this return leaves both libraries and the resolved functions
    // loaded.
    return WEK_CAPTURE_ERR_CORE;
  }
  // The recorder's log is open exactly when its log file exists.
  const bool log_open =
      gl_LogGlobalPar != nullptr && wek::platform::file_exists(gl_LogGlobalPar->log_path);
  // The core log level is 0 when the recorder's log is closed, 2 when log_bits has 0x8 set, and 1
  // otherwise.
  fn_set_loglevel(!log_open ? 0 : (log_bits.load() & 0x8) ? 2 : 1);
  fn_init();
  return 0;
}

bool loaded() {
  std::lock_guard lock(core_mutex);
  return dpcore.is_loaded();
}

void unload() {
  std::lock_guard lock(core_mutex);
  unload_locked();
}

int register_camera(HANDLE camera) {
  std::lock_guard lock(core_mutex);
  // Without a load, fn_register is null and the result is -1.
  return fn_register ? fn_register(camera) : -1;
}

int prepare_image(std::uint16_t* pixels, std::uint64_t pixel_count, HANDLE camera) {
  std::lock_guard lock(core_mutex);
  // The core takes an int32 count, so larger counts return -1 instead of being truncated.
  if (!fn_prepare || pixel_count > 0x7FFFFFFF) return -1;
  // The last argument is always 1.0.
  return fn_prepare(pixels, static_cast<std::int32_t>(pixel_count), camera, 1.0f);
}

}  // namespace wek::capture::core
