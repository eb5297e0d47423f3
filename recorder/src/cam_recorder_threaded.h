// CCamRecorderThreaded: a per-camera recorder whose acquisition thread runs a recording when
// asked: the start request handed to the thread, the waits of start and stop for it, the
// thread's errors and the event that wakes it from its wait for the camera; and what the
// memory, file and camera-RAM recorders share around it: the checks of init and start, the
// image records with their pixel buffers, the order of destruction and the log lines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cam_recorder.h"

namespace wek::capture {

class CCamRecorderThreaded : public CCamRecorder {
 public:
  using CCamRecorder::CCamRecorder;

  // How long start and stop wait for the acquisition thread.
  static constexpr std::uint32_t kThreadWaitMs = 10000;

  // Ends a run: the start request is withdrawn and the run's end awaited.
  std::uint32_t stop() override;

 protected:
  // How long the acquisition thread waits for the camera before it looks at its flags again.
  static constexpr std::uint32_t kWaitMs = 2000;
  // The acquisition thread's wait for a start request; false once the thread is to end.
  bool waitForStart();
  // The class name that leads the recorder's log lines.
  virtual const char* name() const = 0;

  // For the derived destructor: stops a run (logged) and frees an initialised recorder; the
  // derived class then ends its threads.
  void stopAndFree();

  // Checks of init, each 0 or the refusal, logged.
  std::uint32_t refuseInitWhileRunning();
  // The required count against the maximum recordable count, then against zero.
  std::uint32_t checkRequiredCount(std::uint32_t required);
  std::uint32_t checkRequiredNotZero(std::uint32_t required);
  // An initialised recorder is freed before it is set up again.
  std::uint32_t freeBeforeInit();
  // The template record from the camera, and the rows of a buffer: the image's and those the
  // metadata takes after it.
  void prepareTemplate();
  std::uint64_t imageBytes() const {
    return std::uint64_t{width_} * bufferRows_ * bytesPerPixel_;
  }
  // `blocks` zeroed pixel buffers of `block_bytes`, each holding `per_block` records of
  // `image_bytes`, the records copies of the template. False when memory ran out; then there
  // are neither records nor buffers. The caller holds the mutex that guards the records.
  bool allocateRecords(std::uint32_t blocks, std::uint32_t per_block, std::uint64_t image_bytes,
                       std::uint64_t block_bytes);

  // The checks of start before a run is asked for: a result to return at once, or none to go
  // on. `thread_error`: a thread that ended answers with its error, when it stored one.
  std::optional<std::uint32_t> startChecks(bool thread_error);
  // Logs a failure `r` of the base's step `base_call` within `operation` and passes it on.
  std::uint32_t baseResult(const char* operation, const char* base_call, std::uint32_t r);

  // The thread's run is over: the start request is answered and the running flag cleared.
  void runEnded();
  // Ends the acquisition thread: the run flag and the start request are cleared and every wait
  // of the thread woken.
  void endAcquireThread();

  // Reading refusals, "<name>::<operation>: <lead>, <reason>".
  std::uint32_t refuse(std::uint32_t code, const char* operation, const char* lead,
                       const char* reason);
  // The first checks of a copy: a destination, an initialised recorder and a region inside
  // the image.
  std::uint32_t checkCopy(const char* operation, const char* lead, bool destination_null,
                          std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);
  // "<name>::<operation>", the owner a copy's metadata and time stamp lines name.
  std::string copyOwner(const char* operation) const;
  // Hands out the number of the copied image and fills the caller's metadata and time stamp.
  void handOut(const std::string& owner, const Bild& record, std::uint32_t number,
               std::uint32_t* image_number, MetaDataRecord* metadata, TimeStampRecord* stamp);
  // An export onto an existing file without overwrite.
  std::uint32_t refuseExistingFile(const char* path, bool overwrite);
  // Writes a record into a single-image file; a failure is logged.
  std::uint32_t exportRecord(Bild* record, const char* path);
  // A function this recorder does not offer now: "<name>::<operation>: <what>".
  std::uint32_t unavailable(const char* operation, const char* what);
  // The checks of copyImageCompressed before its reading: the compression core (when
  // `core_refused`), 8-bit images and a compression table that does not fit the bit depth.
  std::uint32_t checkCompressedCopy(bool core_refused);
  // Hands a copied region to the compression core, when one is used.
  std::uint32_t prepareForCore(std::uint16_t* destination, std::uint16_t x0, std::uint16_t y0,
                               std::uint16_t x1, std::uint16_t y1);

  // Clears the last error, sets the start request and waits until the run began, failed,
  // was withdrawn or the thread ended.
  std::uint32_t requestStart();
  // Withdraws the start request and wakes the thread.
  void withdrawStart();
  // Waits until the running flag is clear.
  std::uint32_t waitRunEnd();
  // Starts the acquisition thread (AcquireThread); false, with the run flag clear, when the
  // system gives no thread.
  bool launchAcquireThread();
  void markThreadAlive();
  bool threadAlive();
  void threadEnded();
  void setRunning(bool on);
  bool startRequested();
  // Stores an error of the thread in the last-error word and wakes a waiting start.
  void storeError(std::uint32_t code);
  // A failure `r` of a camera SDK call in the thread: stored and logged under `text`; passed on.
  std::uint32_t storeSdkError(std::uint32_t r, const char* text);
  // A start the camera refused: the error and the withdrawn request in one step, so that the
  // waiting start answers with the error and a later start's request is never withdrawn.
  void failStart(std::uint32_t code);
  // The thread's wake event (null when no thread waits) and setting it.
  void setWakeEvent(HANDLE event);
  void wakeThread();

  // Images the camera made that never reached the recorder, told by jumps of the camera's
  // image counter (time stamp or metadata) between the images taken: logged, counted per run
  // and reported by a warning in the last-error word. The thread resets it at each run start,
  // counts each buffer that came back spoilt (reported with its status, not as lost) and
  // notes each image taken.
  struct LostImages {
    std::uint32_t lastCounter = 0;  // of the last image taken; 0: none yet
    std::uint32_t spoiltSince = 0;  // spoilt buffers since then
    std::uint32_t inRun = 0;
  };
  void noteCameraCounter(const Bild& record);
  LostImages lostImages_;

  std::mutex stateMutex_;
  std::condition_variable stateCondition_;
  bool threadAlive_ = false;
  std::mutex wakeMutex_;
  HANDLE wakeEvent_ = nullptr;

  // The image records and the pixel buffers they point into; each recorder guards them with
  // its own mutex.
  std::unique_ptr<Bild[]> records_;
  std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
  std::uint32_t bufferRows_ = 0;
};

}  // namespace wek::capture
