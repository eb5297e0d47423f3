// What the threaded recorders share in their reading operations: refusals, the first checks
// of a copy, the hand-out of its image number and records, and the export of a record.
#include <filesystem>

#include "cam_recorder_threaded.h"
#include "compression_core.h"
#include "image_copy.h"
#include "image_save.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {

// Writes one error line of the form "name::operation: lead, reason" and returns `code` unchanged,
// so a caller can refuse and return in one statement.
std::uint32_t CCamRecorderThreaded::refuse(std::uint32_t code, const char* operation,
                                           const char* lead, const char* reason) {
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::%s: %s, %s", name(), operation, lead,
             reason);
  return code;
}

// The checks run in a fixed order and the first failure wins: null destination, then
// initialisation and records, then the region against width_ and height_. For example, a null
// destination on an uninitialised recorder returns WEK_CAPTURE_ERR_HANDLE, not
// WEK_CAPTURE_ERR_NOT_INIT. The function returns 0 only when every check passes.
std::uint32_t CCamRecorderThreaded::checkCopy(const char* operation, const char* lead,
                                              bool destination_null, std::uint16_t x0,
                                              std::uint16_t y0, std::uint16_t x1,
                                              std::uint16_t y1) {
  if (destination_null)
    return refuse(WEK_CAPTURE_ERR_HANDLE, operation, lead, "destination buffer is null");
  // The records check also covers an allocateRecords that ran out of memory, because that failure
  // leaves records_ empty.
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, operation, lead, "not initialized");
  if (!regionValid(width_, height_, x0, y0, x1, y1))
    return refuse(WEK_CAPTURE_ERR_RANGE, operation, lead, "invalid roi setting");
  return 0;
}

std::string CCamRecorderThreaded::copyOwner(const char* operation) const {
  // Builds the owner text "name::operation" that handOut passes to fillCopyRecords.
  return std::string(name()) + "::" + operation;
}

void CCamRecorderThreaded::handOut(const std::string& owner, const Bild& record,
                                   std::uint32_t number, std::uint32_t* image_number,
                                   MetaDataRecord* metadata, TimeStampRecord* stamp) {
  // The image number is optional. metadata and stamp are passed on to fillCopyRecords as they are,
  // so any check of them happens there.
  if (image_number) *image_number = number;
  fillCopyRecords(camera_, owner.c_str(), metadataMode_, record, metadata, stamp);
}

std::uint32_t CCamRecorderThreaded::exportRecord(Bild* record, const char* path) {
  // The result of saveSingleFile is returned unchanged. A failure is logged under "exportImage",
  // whichever operation called this.
  const std::uint32_t r = saveSingleFile(record, path);
  if (r != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "%s::exportImage: exportSingleFile failed with error %X", name(), r);
  return r;
}

std::uint32_t CCamRecorderThreaded::refuseExistingFile(const char* path, bool overwrite) {
  std::error_code ec;
  // The error_code overload keeps exists from throwing. When the check itself fails, exists
  // returns false, so the path counts as free and the export goes ahead.
  if (overwrite || !std::filesystem::exists(path, ec)) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::exportImage: File already exists", name());
  // The return value is a warning code, but it is logged at error level.
  return WEK_CAPTURE_WARN_FILE_EXISTS;
}

std::uint32_t CCamRecorderThreaded::unavailable(const char* operation, const char* what) {
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::%s: %s", name(), operation, what);
  return WEK_CAPTURE_ERR_NOT_AVAILABLE;
}

std::uint32_t CCamRecorderThreaded::checkCompressedCopy(bool core_refused) {
  const char* op = "copyImageCompressed";
  // The core refusal counts only when a compression core is configured. The 8-bit test comes next,
  // then the LUT test.
  if (core_refused && compressionCore_)
    return unavailable(op, "Function not available if DPCompression is used");
  if (bytesPerPixel_ < 2) return unavailable(op, "Function not available for 8 bit images");
  const int bits = template_.bitsPerPixel;
  // The LUT must have exactly 2^bits entries; for example, 12 bits need 4096. Keeping bits within
  // 1..16 keeps the shift defined.
  if (bits < 1 || bits > 16 || compLUT_.size() != (std::size_t{1} << bits))
    return unavailable(op, "Compression Lut invalid");
  return 0;
}

std::uint32_t CCamRecorderThreaded::prepareForCore(std::uint16_t* destination, std::uint16_t x0,
                                                   std::uint16_t y0, std::uint16_t x1,
                                                   std::uint16_t y1) {
  // With no core configured or loaded there is nothing to prepare, so this counts as success.
  if (!compressionCore_ || !core::loaded()) return 0;
  // The pixel count comes from the inclusive corners and is computed in 64 bits. For example,
  // x0=10, x1=19, y0=0, y1=4 gives 10 × 5 = 50 pixels. prepare_image returns -1 for counts above
  // 0x7FFFFFFF, and that result is reported here as WEK_CAPTURE_ERR_CORE.
  const int result = core::prepare_image(
      destination, (std::uint64_t{x1} - x0 + 1) * (std::uint64_t{y1} - y0 + 1), camera_);
  if (result == 0) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_),
             "CCamRecorderMemory::copyImage::DotPhoton: Image preparation failed with %i", result);
  return WEK_CAPTURE_ERR_CORE;
}

}  // namespace wek::capture
