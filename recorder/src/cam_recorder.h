// CCamRecorder: what every per-camera recorder (memory, file, camera RAM) shares: the camera
// and its image size, the template image record, the counters and state flags, the
// acquisition and auto exposure threads with their synchronisation, start and stop times and
// the 16-to-8-bit compression table.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "bild_fill.h"
#include "wek/capture/wek_capture.h"

namespace wek::capture {

class CCamRecorder {
 public:
  CCamRecorder(std::uint16_t mode_word, HANDLE camera, std::uint16_t width, std::uint16_t height,
               std::uint16_t metadata_mode, std::uint16_t metadata_size);
  // A derived recorder ends its acquisition thread (its `free`) before this runs; the base
  // ends what it started itself, so no thread is ever destroyed while joinable.
  virtual ~CCamRecorder();
  CCamRecorder(const CCamRecorder&) = delete;
  CCamRecorder& operator=(const CCamRecorder&) = delete;

  virtual std::uint32_t init(std::uint32_t required, std::uint16_t type);
  virtual std::uint32_t free();
  virtual std::uint32_t cleanup();
  virtual std::uint32_t start();
  virtual std::uint32_t stop();
  virtual std::uint32_t getImageAddress(std::uint32_t index, std::uint16_t* width,
                                        std::uint16_t* height, std::uint16_t** address,
                                        std::uint32_t* image_number) = 0;
  virtual std::uint32_t copyImage(std::uint32_t index, std::uint16_t x0, std::uint16_t y0,
                                  std::uint16_t x1, std::uint16_t y1, std::uint16_t* destination,
                                  std::uint32_t* image_number, MetaDataRecord* metadata,
                                  TimeStampRecord* stamp) = 0;
  virtual std::uint32_t copyAverageImage(std::uint32_t first, std::uint32_t last,
                                         std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                         std::uint16_t y1, std::uint16_t* destination) = 0;
  virtual std::uint32_t copyImageCompressed(std::uint32_t index, std::uint16_t x0,
                                            std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                                            std::uint8_t* destination,
                                            std::uint32_t* image_number, MetaDataRecord* metadata,
                                            TimeStampRecord* stamp) = 0;
  virtual std::uint32_t exportImage(std::uint32_t index, const char* path, bool overwrite) = 0;
  virtual void AcquireThread() = 0;

  std::uint32_t setCompressionParameters(const CompressionParams* params);
  // Converts a region (1-based, inclusive) of a whole image of the recorder's width.
  void applyCompLUT(std::uint8_t* destination, const std::uint16_t* source, std::uint16_t x0,
                    std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) const;
  const std::vector<std::uint8_t>& compLUT() const { return compLUT_; }

  // Counters (the counter mutex; the FIFO mutex is taken inside it).
  void setRecordedCount(std::uint32_t n);
  void incRecordedCount();
  void setReadCount(std::uint32_t n);
  void incReadCount();

  // Auto exposure settings and sample blocks (100 x 100 pixels each).
  std::uint32_t setAutoExposure(bool on, std::uint16_t smoothness, std::uint32_t minimum,
                                std::uint32_t maximum, std::uint16_t base);
  std::uint32_t setAutoExpRegions(std::uint16_t type, const std::uint16_t* x0,
                                  const std::uint16_t* y0, std::uint16_t count);
  static constexpr int kMaxRegions = 64;
  // The sample blocks' top-left pixel indices, -1 after the last.
  std::array<std::int32_t, kMaxRegions> autoExpRegions() const;

  // Auto exposure hand-over: the acquisition thread offers each image.
  void offerAutoExposureImage(const std::uint16_t* image);

  // What the recorder API reads: atomics and short-held locks only, so it answers while a call
  // or the acquisition thread is busy.
  struct Status {
    bool running, autoExposure, full, overflow;
    std::uint32_t lastError, processed, required;
    std::int64_t startNs, stopNs, creationNs;
  };
  Status status() const;
  // Sets the maximum image count; trims the required count of a recorder not initialised.
  void setMaxImgCount(std::uint32_t max_count);

  std::uint16_t mode() const { return mode_; }
  std::uint16_t type() const { return type_; }
  bool compressionCore() const { return compressionCore_; }
  bool multiImage() const { return multiImage_; }
  HANDLE camera() const { return camera_; }
  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }
  std::uint32_t bytesPerPixel() const { return bytesPerPixel_; }
  std::uint32_t maxImgCount() const { return maxImgCount_.load(); }
  std::uint32_t requiredCount() const { return requiredCount_.load(); }
  std::uint32_t recordedCount() const;
  bool initialised() const { return initialised_.load(); }
  bool running() const { return running_.load(); }
  bool full() const { return full_.load(); }
  const Bild& templateRecord() const { return template_; }

 protected:
  // The log level of the threads' progress lines.
  static constexpr std::uint32_t kProgress = 0x4;
  // The FIFO rule after a counter change (the counter mutex is held).
  void applyFifoRule();
  void stopAutoExposureThread();
  // The pixel format is handed over at start: a later init refills the template record.
  void autoExposureThread(int bits, bool upper_aligned);
  void setStartTimeNow();
  void setStopTimeNow();

  const std::uint16_t mode_;
  // Written under the counter mutex: the status query reads it there, without the recorder's
  // call lock.
  std::uint16_t type_ = 0;
  const bool compressionCore_;
  const bool multiImage_;
  const HANDLE camera_;
  WEK_CameraType cameraType_{};
  const std::uint16_t width_, height_;
  Bild template_{};
  std::uint32_t bytesPerPixel_ = 2;
  const std::uint16_t metadataMode_, metadataSize_;

  std::thread aeThread_;
  std::atomic<bool> aeRun_{false};
  mutable std::mutex aeSettingsMutex_;
  bool autoExposureOn_ = false;
  double smoothingWeight_ = 1.0;
  std::uint32_t minExposure_ = 500, maxExposure_ = 200000;
  std::uint16_t exposureBase_ = 1;
  mutable std::mutex regionMutex_;
  std::array<std::int32_t, kMaxRegions> regions_;
  std::mutex aeImageMutex_;
  std::condition_variable aeCondition_;
  bool newImage_ = false;
  const std::uint16_t* latestImage_ = nullptr;

  std::thread acquireThread_;
  std::atomic<bool> run_{false};
  std::mutex startMutex_;
  std::condition_variable startCondition_;
  bool startRequest_ = false;

  std::mutex fifoMutex_;
  std::condition_variable fifoCondition_;
  bool fifoWait_ = false;

  std::vector<std::uint8_t> compLUT_;
  std::uint32_t imageBlockCount_;
  std::atomic<std::uint32_t> maxImgCount_{0};
  std::atomic<std::uint32_t> requiredCount_{0};
  std::uint32_t recordedCount_ = 0;
  std::uint32_t readCount_ = 0xFFFFFFFF;
  std::uint32_t cameraMinExposureNs_ = 0;
  std::uint32_t cameraMaxExposureMs_ = 0;
  std::atomic<bool> initialised_{false}, running_{false}, full_{false}, overflow_{false};
  std::atomic<std::uint32_t> lastError_{0};
  const std::int64_t creationTime_;
  std::int64_t startTime_, stopTime_;
  mutable std::mutex counterMutex_;
  mutable std::mutex startTimeMutex_, stopTimeMutex_;
};

}  // namespace wek::capture
