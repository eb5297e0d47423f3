// One video file written through the video library: the video part of a write job of
// CWEKImgio. OpenMulti hands video types to open(), SaveMulti hands each image of a video
// job to save(), CloseMulti calls close().
//
// Settings of the codec dialog are kept per settings key below
// "Software\WEK\WEK_Imgio\<settings key>" in the per-user registry store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcl/mcl.h"
#include "wek/imgio/bild.h"
#include "wek/imgio/video/video_library.h"

namespace wek::imgio::video {

// Result codes of the image file library used by video jobs.
inline constexpr int kResultBadArgument = static_cast<int>(0xA0120001u);
inline constexpr int kResultFailed = static_cast<int>(0xA0123004u);     // also: no disk space
inline constexpr int kResultDiskFull = static_cast<int>(0xA0123008u);   // during a recording

// Job kinds as CWEKImgio numbers them.
inline constexpr int kJobAvi = 7;
inline constexpr int kJobMpeg = 8;
inline constexpr int kJobWmv = 11;

// Flags.
inline constexpr std::uint32_t kOpenAutoCloseDialog = 0x2000;  // OpenMulti: dialog confirms itself
inline constexpr std::uint32_t kOpenCodecDialogAtOnce = 0x20000;
inline constexpr std::uint32_t kSaveColour = 8;                // SaveMulti: 24/32-bit pixels
inline constexpr std::uint32_t kSaveTopDownRgb = 0x4000000;    // SaveMulti: top-down rows, RGB

// Image format codes.
inline constexpr int kFormatGrey8 = 1;
inline constexpr int kFormatGrey16 = 2;
inline constexpr int kFormatColour24 = 0x100;
inline constexpr int kFormatColour32 = 0x200;
inline constexpr int kFormatColour48 = 0x400;

// What a write type means for video: kJobAvi, kJobMpeg or kJobWmv for "avi", "mpg", "wmv"
// (also with "@1"); -1 for "mp4" and "mp4@1", which are refused; 0 for any other type.
int video_job_kind(const std::string& type);

struct VideoOpen {
  std::string file;
  const Bild* record = nullptr;  // width and height of the frames
  int format = 0;                // image format code of the frames
  std::string type;              // "avi", "mpg@1", ...
  std::uint32_t flags = 0;       // flags of OpenMulti
  std::string settings_key;      // the CWEKImgio object's settings key
};

class VideoJob {
 public:
  // Free bytes for a file at this path (the smaller of what the caller may use and what
  // the file system has free); nullopt when unknown.
  using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

  explicit VideoJob(const VideoLibrary& library = video_library());
  // Finishes an open video (a CWEKImgio being deleted must not leave its writer behind).
  ~VideoJob();
  VideoJob(const VideoJob&) = delete;
  VideoJob& operator=(const VideoJob&) = delete;

  // Opens the video file (codec dialog included). 0, kResultBadArgument for a record
  // without a size or pixels of a format no frame can take (only 8-bit grey, 24-bit and
  // 32-bit colour), or kResultFailed when the type is refused, the video library is not bound
  // or the dialog was cancelled. A video that could not be opened is no video: the next
  // close() fails too, so that a caller who went on saving hears that nothing was written.
  int open(const VideoOpen& request);
  // Adds one frame. 0; kResultFailed without an open video or when the video library could
  // not write the frame (the video is then ended, and the next close() says so);
  // kResultBadArgument for pixels it cannot take; kResultDiskFull when the disk is about to
  // run full (the video is then closed; when it could not be finished, the next close() says
  // so).
  int save(const Bild* record, const void* image, std::uint32_t flags);
  // Finishes the file. 0, or kResultFailed when the file could not be created, written or
  // finished (what was begun of it is removed: a video on disk is always one that readers
  // take whole), when the video could not be opened or finished since the last close(), or
  // when the video library is no longer bound.
  int close();

  bool is_open() const { return writer_ != nullptr; }
  int kind() const { return kind_; }
  const std::string& file() const { return file_; }
  // The writer handle (for checks of its settings).
  MclVideo* writer() const { return writer_; }

  void set_free_space_query(FreeSpaceQuery query) { free_space_ = std::move(query); }

 private:
  struct FrameBuffer {
    int width = 0;
    int height = 0;
    int bytes_per_pixel = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
  };
  void release_handles();
  std::string current_file_name() const;
  int open_new(const VideoOpen& request);
  // Finishes the file and releases the handles; 0 or kResultFailed (the file then removed).
  int finish();

  const VideoLibrary& library_;
  MclVideo* writer_ = nullptr;
  MclImage* image_ = nullptr;
  FrameBuffer frame_buffer_;
  int kind_ = 0;
  int format_ = 0;
  int frame_width_ = 0;   // the record's frame size; what SaveMulti's bitmaps have
  int frame_height_ = 0;
  std::string file_;
  FreeSpaceQuery free_space_;
  // A failure the next close() reports: the open that failed, a frame the video library
  // could not write, or a finish that failed when a full disk ended the video.
  int unreported_ = 0;
};

}  // namespace wek::imgio::video
