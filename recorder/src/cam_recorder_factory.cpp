/*
 * Chooses the per-camera recorder from the low byte of the mode word. The memory, camera RAM and
 * file modes each get their own recorder class, and any other value gets a recorder that can
 * initialise and free but refuses starting and every reading operation. The caller owns the
 * returned recorder through the unique pointer.
 */
#include "cam_recorder_factory.h"

#include "cam_recorder_camram.h"
#include "cam_recorder_file.h"
#include "cam_recorder_memory.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

// A per-camera recorder whose mode cannot record yet: it initialises its template record and
// the base, and refuses every recording and reading operation as not available.
class CCamRecorderBase final : public CCamRecorder {
 public:
  using CCamRecorder::CCamRecorder;
  // Freeing in the destructor undoes an init that was never freed.
  ~CCamRecorderBase() override { free(); }

  // A second init first frees the first one and stops if that fails. initialised_ becomes true
  // only after the base init succeeds.
  std::uint32_t init(std::uint32_t required, std::uint16_t type) override {
    if (initialised_.load()) {
      const std::uint32_t r = free();
      if (r != 0) return r;
    }
    fillBildStructure(camera_, &template_);
    const std::uint32_t r = CCamRecorder::init(required, type);
    if (r != 0) return r;
    initialised_.exchange(true);
    return 0;
  }
  std::uint32_t free() override {
    const std::uint32_t r = CCamRecorder::free();
    if (r == 0) initialised_.exchange(false);
    return r;
  }
  // A refusal by the base start is returned as it stands; otherwise the start is refused as not
  // available.
  std::uint32_t start() override {
    const std::uint32_t r = CCamRecorder::start();
    return r != 0 ? r : unavailable("start");
  }
  std::uint32_t getImageAddress(std::uint32_t, std::uint16_t*, std::uint16_t*, std::uint16_t**,
                                std::uint32_t*) override {
    return unavailable("getImageAddress");
  }
  std::uint32_t copyImage(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                          std::uint16_t, std::uint16_t*, std::uint32_t*, MetaDataRecord*,
                          TimeStampRecord*) override {
    return unavailable("copyImage");
  }
  std::uint32_t copyAverageImage(std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t,
                                 std::uint16_t, std::uint16_t, std::uint16_t*) override {
    return unavailable("copyAverageImage");
  }
  std::uint32_t copyImageCompressed(std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                    std::uint16_t, std::uint8_t*, std::uint32_t*,
                                    MetaDataRecord*, TimeStampRecord*) override {
    return unavailable("copyImageCompressed");
  }
  std::uint32_t exportImage(std::uint32_t, const char*, bool) override {
    return unavailable("exportImage");
  }
  // Has no work, because start here never requests a run.
  void AcquireThread() override {}

 private:
  std::uint32_t unavailable(const char* operation) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "CCamRecorder::%s: not available in mode %d",
               operation, mode_);
    return WEK_CAPTURE_ERR_NOT_AVAILABLE;
  }
};

}  // namespace

// Only the low byte selects the recorder. A mode word of 0x1203, for example, is chosen by 0x03
// alone, and the whole word is passed on to the recorder.
std::unique_ptr<CCamRecorder> makeCamRecorder(std::uint16_t mode_word, HANDLE camera,
                                              std::uint16_t width, std::uint16_t height,
                                              std::uint16_t metadata_mode,
                                              std::uint16_t metadata_size) {
  if ((mode_word & 0xFF) == WEK_CAPTURE_MODE_MEMORY)
    return std::make_unique<CCamRecorderMemory>(mode_word, camera, width, height, metadata_mode,
                                                metadata_size);
  if ((mode_word & 0xFF) == WEK_CAPTURE_MODE_CAMRAM)
    return std::make_unique<CCamRecorderCamRam>(mode_word, camera, width, height, metadata_mode,
                                                metadata_size);
  if ((mode_word & 0xFF) == WEK_CAPTURE_MODE_FILE)
    return std::make_unique<CCamRecorderFile>(mode_word, camera, width, height, metadata_mode,
                                              metadata_size);
  return std::make_unique<CCamRecorderBase>(mode_word, camera, width, height, metadata_mode,
                                            metadata_size);
}

}  // namespace wek::capture
