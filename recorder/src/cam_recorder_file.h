// CCamRecorderFile: records the images of one camera through the image file library, into one
// multi-image file (multi-image TIFF, wekraw) or one file per image, and reads them back from
// those files after the run.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cam_recorder_threaded.h"
#include "file_names.h"
#include "imgio.h"

namespace wek::capture {

class CCamRecorderFile final : public CCamRecorderThreaded {
 public:
  using CCamRecorderThreaded::CCamRecorderThreaded;
  ~CCamRecorderFile() override;

  // Prepares the camera's files (base path without extension), buffers and thread.
  std::uint32_t init(std::uint32_t required, const std::string& base_path, std::uint16_t type);
  std::uint32_t init(std::uint32_t required, std::uint16_t type) override;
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

  // 1: files of an earlier recording are moved to free names; otherwise they are deleted.
  void setNoOverwrite(std::uint16_t value) { noOverwrite_ = value; }
  // The extension of a file type (1..6); null for another type.
  static const char* extensionOf(std::uint16_t type);
  static bool multiFileType(std::uint16_t type) { return type == 2 || type == 3 || type == 6; }
  // The name of file `n` (0-based) of a recording: B_%06d.E (n + 1) for single images,
  // B.E then B@%04d.E (n) for the continuation files of a multi-image file.
  static std::string fileName(const std::string& base, std::uint16_t type, std::uint32_t n);

 private:
  const char* name() const override { return "CCamRecorderFile"; }
  bool multi() const { return multiFileType(type_); }
  std::string mainFile() const { return basePath_ + "." + fileType_; }
  // The parts of init and free.
  std::uint32_t clearExistingFiles();
  std::uint32_t followAlignmentOption();
  void restoreAlignmentOption(std::uint32_t* result);
  std::uint32_t setupFileSaver();
  std::uint32_t getFileFifoFromParamIni(int* count);
  void closeFile();
  // Whether the multi-image file opened for writing is gone from its name (replaced or
  // removed by another program): then it is logged under `operation` (the file lock is held).
  bool recordedFileGone(const char* operation);
  // Removes the multi-image file opened for writing when its name still leads to it.
  void removeRecordedFile();
  void releaseBuffers();
  // The acquisition thread's parts (thread.cpp).
  bool acquireRun(const std::vector<HANDLE>& events);
  // Queues buffer k at the camera: 0 or the camera's error; requeue stores and logs it and
  // tells whether the buffer is at the camera again.
  std::uint32_t queueBuffer(int k, HANDLE event);
  bool requeue(int k, HANDLE event);
  std::uint32_t saveImage(int k);
  void finishFile(bool save_failed);
  // Reading (read.cpp): the record an operation reads, or a refusal.
  // While the thread runs, `hold` keeps the latest image's buffer from the camera.
  struct Choice {
    std::uint32_t result = 0;
    const Bild* record = nullptr;
    std::uint32_t number = 0;
    std::unique_lock<std::mutex> hold;
  };
  std::uint32_t readImageFileToBuffer(std::uint32_t index);
  // Gives record 0 back the recorder's own geometry and buffer after the library wrote it.
  void resetRecord0();
  // The checks from "no image recorded" on, and the record to read (the file lock is held).
  Choice choose(const char* operation, const char* lead, std::uint32_t index);
  std::uint32_t copyCommon(const char* operation, std::uint32_t index, std::uint16_t x0,
                           std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                           bool destination_null, std::uint32_t* image_number,
                           MetaDataRecord* metadata, TimeStampRecord* stamp, Choice* choice);

  std::string basePath_;
  std::string fileType_;
  std::uint16_t noOverwrite_ = 0;
  int savedAlignment_ = -1;
  // Guards the file object, the open-file state, the images in the open file and record 0.
  std::mutex fileMutex_;
  std::unique_ptr<FileObject> file_;
  std::uint16_t openState_ = 0;  // 0 none, 1 writing, 2 reading
  // The multi-image file as it was opened for writing: a read-back reads no other file that
  // took its name since.
  FileIdentity written_;
  int imagesInFile_ = 0;
  // A start writes on behind the images of the runs before it, in the same open multi-image
  // file or under the following single-file numbers, until a read-back, cleanup or init ends
  // that recording. `earlier_`: images of the runs before the current one, in front of its
  // images (reads take index earlier_ + n for the current run's image n); `kept_`: images the
  // next start writes behind (0: it begins a new recording).
  std::atomic<std::uint32_t> earlier_{0};
  std::uint32_t kept_ = 0;
  // Every image of the recording: the earlier runs' and the current one's.
  std::uint32_t imagesRecorded() const { return earlier_.load() + recordedCount(); }
  // The camera buffers of a run (set by init, while no thread runs) and their status words.
  int slots_ = 0;
  std::vector<std::uint32_t> status_;
  // The buffer of the latest recorded image, kept from the camera while the run goes on so
  // that a reader copies a whole image (-1: none); its image number.
  std::mutex latestMutex_;
  int latest_ = -1;
  std::uint32_t latestNumber_ = 0;
};

}  // namespace wek::capture
