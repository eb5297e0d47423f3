// CCamRecorderMemory: records the images of one camera into image records held in PC memory,
// as a sequence, a ring buffer or a FIFO, and reads them back by index or in FIFO order.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cam_recorder_threaded.h"

namespace wek::capture {

class CCamRecorderMemory final : public CCamRecorderThreaded {
 public:
  using CCamRecorderThreaded::CCamRecorderThreaded;
  ~CCamRecorderMemory() override;

  std::uint32_t init(std::uint32_t required, std::uint16_t type) override;
  std::uint32_t free() override;
  std::uint32_t cleanup() override;
  std::uint32_t start() override;
  std::uint32_t stop() override;
  std::uint32_t getImageAddress(std::uint32_t index, std::uint16_t* width, std::uint16_t* height,
                                std::uint16_t** address, std::uint32_t* image_number) override;
  std::uint32_t copyImage(std::uint32_t index, std::uint16_t x0, std::uint16_t y0,
                          std::uint16_t x1, std::uint16_t y1, std::uint16_t* destination,
                          std::uint32_t* image_number, MetaDataRecord* metadata,
                          TimeStampRecord* stamp) override;
  std::uint32_t copyAverageImage(std::uint32_t first, std::uint32_t last, std::uint16_t x0,
                                 std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                                 std::uint16_t* destination) override;
  std::uint32_t copyImageCompressed(std::uint32_t index, std::uint16_t x0, std::uint16_t y0,
                                    std::uint16_t x1, std::uint16_t y1, std::uint8_t* destination,
                                    std::uint32_t* image_number, MetaDataRecord* metadata,
                                    TimeStampRecord* stamp) override;
  std::uint32_t exportImage(std::uint32_t index, const char* path, bool overwrite) override;
  void AcquireThread() override;

  // The largest image block count a settings file may ask for.
  static constexpr std::uint32_t kMaxImageBlockCount = 1000;

 private:
  static constexpr int kSlots = 4;
  struct Choice {
    std::uint32_t result;
    std::uint32_t record;
    std::uint32_t number;
  };

  const char* name() const override { return "CCamRecorderMemory"; }
  std::uint32_t capacity() const { return requiredCount_.load(); }
  // Chooses the record of a reading operation (the records mutex is held).
  Choice chooseRecord(const char* operation, const char* lead, std::uint32_t index,
                      bool consume);
  // Shared checks and copy of copyImage and copyImageCompressed (the records mutex is held).
  std::uint32_t copyCommon(const char* operation, std::uint32_t index, std::uint16_t x0,
                           std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                           bool destination_null, std::uint32_t* image_number,
                           MetaDataRecord* metadata, TimeStampRecord* stamp, Choice* choice);
  void releaseRecords();
  // Sets the read count of a new reading (0 for a FIFO, else none) and forgets the kept image.
  void restartReading(std::uint32_t read_count);
  // Before the camera is given the block of records from `first` on: a FIFO's image read last,
  // when it lies there, is copied aside, so that exportImage writes it until the next read
  // (the records mutex is held).
  void keepImageReadLast(std::uint32_t first);
  // The acquisition thread's parts.
  // One run; false when its start failed, which ends the thread.
  bool acquireRun(const std::vector<HANDLE>& events, std::uint32_t slots, bool multi);
  bool queueSlot(int slot, const std::vector<HANDLE>& events, bool multi, std::uint32_t mode);
  void recordImage(std::uint32_t record, std::uint32_t status, bool to_auto_exposure);
  bool holdBackFifo(const char* thread_name);

  // Guards the records against release while a reading operation copies them, and keeps the
  // camera from being given a record that a reading operation is copying.
  std::mutex recordsMutex_;
  // Record index each slot currently fills (-1: not queued at the camera).
  std::array<std::int64_t, kSlots> queued_{-1, -1, -1, -1};
  std::array<std::uint32_t, kSlots> slotRecord_{};
  // FIFO: the copy of the image read last, made when its record went back to the camera, and
  // the read count it belongs to (0: none); guarded by the records mutex.
  Bild keptRecord_{};
  std::unique_ptr<std::uint8_t[]> keptPixels_;
  std::uint32_t keptRead_ = 0;
  std::vector<std::uint32_t> status_;
};

}  // namespace wek::capture
