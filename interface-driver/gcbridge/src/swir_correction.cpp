/*
 * Hands a short-wave infrared camera its stored black and white reference files at open, and has
 * the camera create and save a new one on request. loadCorrectionData builds file names from the
 * camera serial and the active stream's bit depth, sets each existing file's path feature and runs
 * its load command, then picks a NUCMode or prompts the user about missing data. Starting the
 * download tool closes the device through the caller's callback and makes the result false. The
 * generate handler names its file the same way, so a reference it saves is the one found at the
 * next open.
 */
#include "swir_correction.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "attach.h"
#include "codes.h"
#include "device.h"
#include "gentl_module.h"
#include "handler_util.h"
#include "handlers.h"
#include "settings.h"
#include "wek/logging/logging.h"
#include "wek/platform/process.h"
#include "wek/platform/prompt.h"

namespace gcbridge {
namespace swir {

namespace fs = std::filesystem;

namespace {

// Returned by the generate handler whenever no new reference file could be put in place.
constexpr std::uint32_t kErrNoReference = 0x80362020;

constexpr char kNoCorrectionText[] =
    "No correction data found. To download camera specific correction data, please run the download tool "
    "<wek.vexolinSWIR.exe> and follow the instructions. \r\n\r\nOpen download tool now?\r\n\r\n\tClick \"No\" to "
    "continue without";
constexpr char kNoWhiteText[] =
    "No white correction data found. To download camera specific correction data, please run the download tool "
    "<wek.vexolinSWIR.exe> and follow the instructions. \r\n\r\nOpen download tool now?\r\n\r\n\tClick \"No\" to "
    "continue without";

// Whether a file exists; a file-system error counts as "no file" and is logged.
bool fileExists(const fs::path& path, const char* prefix) {
  // The error_code overload keeps file-system errors from throwing; on an error is_regular_file
  // returns false.
  std::error_code ec;
  const bool exists = fs::is_regular_file(path, ec);
  // A missing file is the normal "no reference" case and is not logged; any other error, such as a
  // denied folder, is logged.
  if (ec && ec != std::errc::no_such_file_or_directory)
    log_printf(0x1, 0, "%s: can not test <%s>: %s", prefix, path.c_str(), ec.message().c_str());
  return exists && !ec;
}

// Names the camera features for one reference kind; `white` also picks the "_w" or "_b" part of
// the file name.
struct Reference {
  const char* kind;      // "black" / "white"
  const char* path;      // feature with the file's path
  const char* load;      // load command
  const char* create;    // create command
  const char* save;      // save command
  bool white;
};
constexpr Reference kBlack{"black", "NUCBlackReferencePath", "NUCBlackReferenceLoad", "CreateBlackReference",
                           "NUCBlackReferenceSave", false};
constexpr Reference kWhite{"white", "NUCWhiteReferencePath", "NUCWhiteReferenceLoad", "CreateWhiteReference",
                           "NUCWhiteReferenceSave", true};

// The bit depth is part of each reference file name, so a 12-bit stream and a 16-bit stream use
// different files; 16 is used when there is no active stream.
std::uint64_t streamBits(Device& device) {
  auto stream = device.activeStream();
  return stream ? stream->bitsPerPixel() : 16;
}

// "SuppressWarnOnMissingCorrection": 0 or 1, or the words true or false; any other text is
// replaced by "0". The value is written back.
bool readSuppressWarning() {
  bool suppress = false;
  // The update writes the document back, so a missing key is added as "0" and an unknown value is
  // reset.
  SettingsFile(settingsFilePath()).update([&](SettingsDocument& doc) {
    const std::string text = doc.get(kSectionConfig, kKeySuppressWarnOnMissingCorrection, "0");
    const std::string lower = toLower(text);
    // "1", "true", "TRUE" and "True" suppress the prompt; "yes" is neither known word, so it is
    // written back as "0" and suppresses nothing.
    suppress = text == "1" || lower == "true";
    const bool known = suppress || text == "0" || lower == "false";
    doc.set(kSectionConfig, kKeySuppressWarnOnMissingCorrection, known ? text : std::string("0"));
  });
  return suppress;
}

enum class ToolStart { started, not_found, not_safe };

// Starts the download tool from the genicam data folder: no shell, no arguments, no wait.
// Not when the tool is not there or others may change it.
ToolStart startDownloadTool(const fs::path& tool, const std::function<void()>& closeDevice) {
  static constexpr char kPrefix[] = "Device::loadCorrectionData";
  // Both checks come before closeDevice, so the device stays open whenever the tool cannot be
  // used.
  if (tool.empty() || !fileExists(tool, kPrefix)) {
    log_printf(0x1, 0, "%s: download tool not found: <%s>", kPrefix, tool.c_str());
    return ToolStart::not_found;
  }
  if (!isSafeToLoad(tool)) {
    log_printf(0x1, 0, "%s: %s is writable by other users. Not started.", kPrefix, tool.c_str());
    return ToolStart::not_safe;
  }
  log_printf(0x2, 0, "%s: close and run subprocess: %s", kPrefix, tool.c_str());
  // The device is closed before the tool starts.
  closeDevice();
  const auto started = wek::platform::spawn_program(tool, {tool.string()});
  if (!started.started)
    log_printf(0x1, 0, "%s: starting %s failed: %d", kPrefix, tool.c_str(), started.error);
  return ToolStart::started;
}

// Asks; the log says who answered, and never that a user did when nobody was asked.
wek::platform::PromptAnswer ask(const wek::platform::PromptRequest& request) {
  // The reply is logged through describe_reply, which states who answered.
  const wek::platform::PromptReply reply = wek::platform::ask_user(request);
  log_printf(0x1, 0, "Device::loadCorrectionData: %s", wek::platform::describe_reply(request, reply).c_str());
  return reply.answer;
}

// The user asked for the tool and it cannot be started: says so, and the open goes on.
void tellToolNotStarted(const std::string& caption, const fs::path& tool, ToolStart why) {
  wek::platform::PromptRequest notice;
  notice.caption = caption;
  notice.text = why == ToolStart::not_found
                    ? "The download tool <" + std::string(kDownloadTool) + "> was not found: <" + tool.string() + ">."
                    : "The download tool <" + tool.string() + "> may be changed by other users and was not started.";
  notice.text += "\r\n\r\nThe camera is used without correction data.";
  notice.icon = wek::platform::PromptIcon::warning;
  ask(notice);
}

}  // namespace

// Empty when the genicam data folder is unknown; loadCorrectionData treats an empty folder as a
// failure.
fs::path correctionFolder() {
  const fs::path data = genicamDataFolder();
  return data.empty() ? fs::path() : data / "correction_data";
}

// For example, serial 1234 with a white reference at 12 bits gives "1234_w12".
std::string referenceName(std::uint32_t serial, bool white, std::uint64_t bits) {
  return std::to_string(serial) + (white ? "_w" : "_b") + std::to_string(bits);
}

bool loadCorrectionData(Device& device, const std::function<void()>& closeDevice) {
  static constexpr char kPrefix[] = "Device::loadCorrectionData";
  // The holder keeps the node map alive for as long as `m` refers to it.
  const auto holder = device.nodeMap();
  const NodeMap& m = *holder;

  // 1. The folder.
  const fs::path folder = correctionFolder();
  std::error_code ec;
  // A missing folder is created; any failure is only logged, and the result stays true so the open
  // goes on without correction data.
  if (folder.empty() || (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) ||
      !fs::is_directory(folder, ec)) {
    log_printf(0x1, 0, "%s: Create correction directory failed: <%s>", kPrefix, folder.c_str());
    return true;
  }

  // 2, 3. The references that exist.
  const std::uint32_t serial = device.getSerial();
  const std::uint64_t bits = streamBits(device);
  // Black is handled first, then white. A missing file leaves that reference's path feature
  // unchanged, and a failed set or load is logged without stopping the loop.
  for (const Reference* ref : {&kBlack, &kWhite}) {
    const fs::path file = folder / referenceName(serial, ref->white, bits);
    if (!fileExists(file, kPrefix)) {
      log_printf(0x1, 0, "%s: %s reference not available: <%s>", kPrefix, ref->white ? "White" : "Black", file.c_str());
      continue;
    }
    if (!setString(m, ref->path, file.string()))
      log_printf(0x1, 0, "%s: set string <%s> failed.", kPrefix, ref->kind);
    if (!callCommand(m, ref->load)) log_printf(0x1, 0, "%s: set command <%s> failed.", kPrefix, ref->kind);
  }

  // 4 to 7. The mode: both references, or a warning about what is missing.
  if (hasEnumEntry(m, "NUCMode", "Both", true)) {
    setEnum(m, "NUCMode", "Both");
  } else if (!readSuppressWarning()) {
    const char* text = kNoCorrectionText;
    // When only the black reference mode is offered, it is selected and the prompt says only white
    // data is missing.
    if (hasEnumEntry(m, "NUCMode", "BlackReferenceOnly", true)) {
      text = kNoWhiteText;
      setEnum(m, "NUCMode", "BlackReferenceOnly");
    }
    char caption[512];
    // snprintf cuts the caption to 511 characters.
    std::snprintf(caption, sizeof caption, "tq5_gcbridge.dll: %s (Serial No.: %d)", device.displayName().c_str(),
                  static_cast<int>(serial));
    wek::platform::PromptRequest question;
    question.caption = caption;
    question.text = text;
    question.buttons = wek::platform::PromptButtons::yes_no;
    question.safe_answer = wek::platform::PromptAnswer::no;
    // The safe answer is "no", so the tool starts only on a "yes" reply.
    const wek::platform::PromptReply reply = wek::platform::ask_user(question);
    if (reply.answer == wek::platform::PromptAnswer::yes) {
      // A yes that did not come from the user is logged together with who gave it.
      if (reply.by != wek::platform::PromptAnsweredBy::user)
        log_printf(0x2, 0, "%s: %s", kPrefix, wek::platform::describe_reply(question, reply).c_str());
      const fs::path data = genicamDataFolder();
      const fs::path tool = data.empty() ? fs::path() : data / kDownloadTool;
      const ToolStart started = startDownloadTool(tool, closeDevice);
      // False tells the caller that closeDevice has run and the device is closed.
      if (started == ToolStart::started) return false;
      // When the tool cannot be started, a notice is shown and the open goes on with the mode
      // chosen above.
      tellToolNotStarted(caption, tool, started);
    } else if (reply.by == wek::platform::PromptAnsweredBy::user) {
      log_printf(0x1, 0, "%s: User denied running wek.vexolinSWIR.exe. Continue without correction data!", kPrefix);
    } else {
      log_printf(0x1, 0, "%s: %s. Continue without correction data!", kPrefix,
                 wek::platform::describe_reply(question, reply).c_str());
    }
  }

  // 8.
  std::vector<std::string> modes;
  // Logs the offered modes and the selected one, for example "Both; BlackReferenceOnly; " and
  // "Both".
  getEnumEntries(m, "NUCMode", modes);
  std::string list;
  for (const std::string& mode : modes) list += mode + "; ";
  log_printf(0x2, 0, "%s: available correction modes: %s", kPrefix, list.c_str());
  log_printf(0x2, 0, "%s: Mode <%s>", kPrefix, getEnum(m, "NUCMode").c_str());
  return true;
}

}  // namespace swir

void Device::loadCorrectionData() {
  // The result is not used here; close() is the callback that the download-tool path calls.
  swir::loadCorrectionData(*this, [this] { close(); });
}

namespace handlers {

std::uint32_t do_SWIR_GENERATE_CORRECTION_DATA(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "Device::do_SWIR_GENERATE_CORRECTION_DATA";
  Features f(device);
  // The same fallback of 16 bits as streamBits, so the saved name matches the one looked up at
  // open.
  const std::uint64_t bits = f.stream ? f.stream->bitsPerPixel() : 16;
  log_printf(0x1, f.lh, "%s: dynamic resolution: %d bits.", kPrefix, static_cast<int>(bits));
  // A 16-bit value at offset 4 of the request data chooses the reference: 1 means white, any other
  // value means black.
  const swir::Reference& ref = telegram::getU16(request.data + 4) == 1 ? swir::kWhite : swir::kBlack;
  const std::filesystem::path folder = swir::correctionFolder();
  const std::filesystem::path file = folder / swir::referenceName(device.getSerial(), ref.white, bits);
  // The camera saves the new reference beside the old one; the old one is replaced only
  // once the new one exists, so a failed save leaves the camera's last good reference.
  std::filesystem::path fresh = file;
  // For example, "1234_b12" is first saved as "1234_b12.new".
  fresh += ".new";
  std::error_code ec;
  // A leftover ".new" file from an earlier run is removed, so a file found afterwards was written
  // by this request.
  std::filesystem::remove(fresh, ec);

  if (!setString(f.map, ref.path, fresh.string()))
    log_printf(0x1, f.lh, "%s: set string <%s> failed.", kPrefix, ref.kind);
  if (!callCommand(f.map, ref.create)) log_printf(0x1, f.lh, "%s: create reference <%s> failed.", kPrefix, ref.kind);
  if (!callCommand(f.map, ref.save)) log_printf(0x1, f.lh, "%s: save reference <%s> failed.", kPrefix, ref.kind);

  bool saved = false;
  // Success depends only on the file existing; failed set, create or save commands are just
  // logged, and when no file appears the old reference stays.
  if (swir::fileExists(fresh, kPrefix)) {
    std::filesystem::rename(fresh, file, ec);
    if (ec) log_printf(0x1, f.lh, "%s: can not replace <%s>: %s", kPrefix, file.c_str(), ec.message().c_str());
    else saved = true;
  }
  // Removes the ".new" file when the rename failed; after a successful rename it no longer exists
  // and the error is ignored.
  std::filesystem::remove(fresh, ec);
  // The camera's path names the reference file, as after a load.
  setString(f.map, ref.path, file.string());

  telegram::Response r(request.code(), 8);
  // The response carries 8 and a failure flag of !saved; the return code follows the same flag.
  r.send("WEK_TELEGRAM::do_SWIR_GENERATE_CORRECTION_DATA", out, !saved);
  return saved ? kOk : swir::kErrNoReference;
}

}  // namespace handlers
}  // namespace gcbridge
