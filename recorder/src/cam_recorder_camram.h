// CCamRecorderCamRam: the camera records into one segment of its own RAM while four PC records
// take the live images (latest-image copy, auto exposure); afterwards a read-out thread reads
// the stored images back one at a time, on request, into the same four records.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cam_recorder_threaded.h"

namespace wek::capture {

class CCamRecorderCamRam final : public CCamRecorderThreaded {
 public:
  CCamRecorderCamRam(std::uint16_t mode_word, HANDLE camera, std::uint16_t width,
                     std::uint16_t height, std::uint16_t metadata_mode,
                     std::uint16_t metadata_size);
  ~CCamRecorderCamRam() override;

  // The segment the camera has active.
  static constexpr std::uint16_t kActiveSegment = 0xFFFF;
  // A read-back is tried this often, each try waiting this long for the camera.
  static constexpr int kReadBackTries = 3;
  static constexpr std::uint32_t kReadBackWaitMs = 1000;

  // The recorder API passes the camera's segment; this slot keeps the active one.
  std::uint32_t init(std::uint32_t required, std::uint16_t type) override {
    return init(required, type, kActiveSegment);
  }
  std::uint32_t init(std::uint32_t required, std::uint16_t type, std::uint16_t segment);
  std::uint32_t free() override;
  std::uint32_t cleanup() override;
  std::uint32_t start() override;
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

  std::uint16_t segment() const { return segment_; }
  std::array<std::uint32_t, 4> imagesPerSegment() const { return imagesPerSegment_; }

 private:
  static constexpr int kRecords = 4;

  const char* name() const override { return "CCamRecorderCamRam"; }
  static constexpr std::uint16_t kNoBuffer = 0xFFFF;

  // One answer of the read-out thread: the record that holds image `index`, or the failure.
  struct ReadResult {
    int record;
    std::uint32_t index;
    std::uint32_t error;
  };
  // A record handed to a reading operation; the read-out thread leaves it alone until released.
  class HeldRecord {
   public:
    HeldRecord() = default;
    HeldRecord(CCamRecorderCamRam* owner, int record) : owner_(owner), record_(record) {}
    HeldRecord(HeldRecord&& o) noexcept : owner_(o.owner_), record_(o.record_) { o.owner_ = nullptr; }
    HeldRecord& operator=(HeldRecord&& o) noexcept;
    ~HeldRecord() { release(); }
    void release();
    Bild* get() const;

   private:
    CCamRecorderCamRam* owner_ = nullptr;
    int record_ = -1;
  };

  // Set-up.
  std::uint32_t computeImagesPerSegment(const char* owner);
  std::uint32_t switchSegment(std::uint16_t segment);
  std::uint32_t allocateRecords();
  void endThreads();
  void releaseRecords();

  // Acquisition thread.
  void acquireRun(const std::vector<HANDLE>& events, std::array<std::uint32_t, kRecords>& status);
  // 0 or the failure, which is stored in the last-error word when `store` is set.
  std::uint32_t queueLive(int k, const std::vector<HANDLE>& events,
                          std::array<std::uint32_t, kRecords>& status, const char* failure,
                          bool store = true);
  // The images the segment holds become the recorded count; 0 or the stored failure.
  std::uint32_t countSegmentImages(std::uint32_t* valid);
  void takeLive(int k, std::array<std::uint32_t, kRecords>& status,
                const std::vector<HANDLE>& events);
  std::uint32_t recordingState(std::uint32_t fallback_on_error);
  // Run start: the read-out stops and the records are the acquisition's from here.
  void claimRecordsForRun();
  void endRun(std::uint32_t state);

  // Read-out thread and its queue (the queue mutex).
  void ReadoutThread();
  std::uint32_t readBack(HANDLE event, std::uint32_t index, int record);
  bool readoutMayGoOn();
  int freeRecord() const;
  bool inResults(std::uint32_t index) const;
  bool pending(std::uint32_t index) const;
  void pushRequest(std::uint32_t index);
  void emptyQueues();
  void storeReadoutError(std::uint32_t code);
  std::uint32_t fetchImage(HeldRecord* record, std::uint32_t index, bool prefetch);

  // Reading operations.
  std::uint32_t checkReading(const char* operation, const char* lead, bool destination_null,
                             bool check_region, std::uint16_t x0, std::uint16_t y0,
                             std::uint16_t x1, std::uint16_t y1);
  // Runs `use` on the record of image `index` (the latest while running) with the image number
  // handed out.
  template <typename Use>
  std::uint32_t withImage(const char* operation, const char* lead, std::uint32_t index, Use&& use);
  std::uint32_t copyCore(const char* operation, std::uint32_t index, std::uint16_t x0,
                         std::uint16_t y0, std::uint16_t x1, std::uint16_t y1, void* destination,
                         bool compressed, std::uint32_t* image_number, MetaDataRecord* metadata,
                         TimeStampRecord* stamp);

  std::thread readoutThread_;
  std::atomic<bool> readoutRun_{false};

  std::mutex queueMutex_;
  std::condition_variable requestCondition_, resultCondition_;
  std::deque<ReadResult> results_;
  std::deque<std::uint32_t> requests_;
  bool resultReady_ = false;
  std::optional<std::uint32_t> reading_;  // the image being read back
  int readingRecord_ = -1;
  std::array<bool, kRecords> held_{};
  bool runActive_ = false;  // a run owns the records; no read-back starts
  bool readoutAlive_ = false;
  std::uint32_t readoutError_ = 0;  // the last failure the read-out thread stored

  std::uint16_t latest_ = kNoBuffer;
  std::mutex latestMutex_;  // also held while a reading operation copies the latest record

  std::uint16_t segment_ = 0;
  std::array<std::uint32_t, 4> imagesPerSegment_{};
};

}  // namespace wek::capture
