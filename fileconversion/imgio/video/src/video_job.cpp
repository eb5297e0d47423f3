#include "wek/imgio/video/video_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "wek/imgio/video/codec_dialog.h"
#include "wek/platform/registry.h"
#include "wek/platform/system_info.h"

namespace wek::imgio::video {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxAviSide = 2048;
constexpr double kSplitBytes = 2147483648.0;
constexpr std::uint32_t kDefaultAviCodec = MCL_CODEC_DIB;  // "DIB ": uncompressed frames

// Video library numbers for the three kinds.
constexpr int kMclFileAvi = 6;
constexpr int kMclFileMpeg = 11;
constexpr int kMclFileWmv = 25;

std::string registry_path(const std::string& settings_key) {
  return "Software\\WEK\\WEK_Imgio\\" + settings_key;
}

std::optional<std::uint64_t> free_bytes_at(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const auto space = platform::disk_space(folder);
  if (!space) return std::nullopt;
  return std::min(space->free_to_caller, space->free_total);
}

// Bytes per pixel of an image format code; 0 for codes a video frame cannot come from.
int format_bytes(int format) {
  switch (format) {
    case kFormatGrey8: return 1;
    case kFormatGrey16: return 2;
    case kFormatColour24: return 3;
    case kFormatColour32: return 4;
    case kFormatColour48: return 6;
    default: return 0;
  }
}

// Fits a frame into kMaxAviSide a side, keeping its aspect.
void limit_avi_size(int* width, int* height) {
  std::int64_t w = *width, h = *height;
  if (w > kMaxAviSide) {
    h = h * kMaxAviSide / w;
    w = kMaxAviSide;
    if (h > kMaxAviSide) {
      w = w * kMaxAviSide / h;
      h = kMaxAviSide;
    }
  } else if (h > kMaxAviSide) {
    w = w * kMaxAviSide / h;
    h = kMaxAviSide;
  }
  *width = static_cast<int>(std::max<std::int64_t>(w, 1));
  *height = static_cast<int>(std::max<std::int64_t>(h, 1));
}

}  // namespace

int video_job_kind(const std::string& type) {
  if (type == "avi" || type == "avi@1") return kJobAvi;
  if (type == "mpg" || type == "mpg@1") return kJobMpeg;
  if (type == "wmv" || type == "wmv@1") return kJobWmv;
  if (type == "mp4" || type == "mp4@1") return -1;
  return 0;
}

VideoJob::VideoJob(const VideoLibrary& library) : library_(library), free_space_(free_bytes_at) {}

VideoJob::~VideoJob() {
  if (writer_ || image_) close();
}

std::string VideoJob::current_file_name() const {
  char name[4096] = {};
  library_.fn().MclVideoGetFileName(writer_, name, sizeof name);
  return name;
}

void VideoJob::release_handles() {
  const MclFunctions& f = library_.fn();
  if (writer_) {
    f.MclWriteClose(writer_);
    f.MclFree(writer_);
  }
  if (image_) f.MclImgFree(image_);
  writer_ = nullptr;
  image_ = nullptr;
}

int VideoJob::open(const VideoOpen& request) {
  if (library_.is_loaded() && writer_ && current_file_name() == request.file) return 0;
  const int r = open_new(request);
  if (r != 0) unreported_ = kResultFailed;
  return r;
}

int VideoJob::open_new(const VideoOpen& request) {
  if (writer_ || unreported_ != 0) close();
  const int kind = video_job_kind(request.type);
  if (kind <= 0 || !library_.is_loaded()) return kResultFailed;
  if (!request.record || request.record->width <= 0 || request.record->height <= 0)
    return kResultBadArgument;
  // Frames come as 8-bit grey or as 24- or 32-bit colour; 16-bit grey and 48-bit colour
  // pixels have no frame form and would reach the file as stripes of their bytes, so such a
  // video is refused before anything is begun.
  if (request.format != kFormatGrey8 && request.format != kFormatColour24 &&
      request.format != kFormatColour32)
    return kResultBadArgument;
  const MclFunctions& f = library_.fn();

  writer_ = f.MclCreate();
  if (!writer_) return kResultFailed;
  f.MclVideoSetFileName(writer_, request.file.c_str());
  frame_width_ = request.record->width;
  frame_height_ = request.record->height;
  format_ = request.format;
  const int bits = (request.format & kFormatColour32) ? 32 : 24;

  const platform::RegistryKey settings(registry_path(request.settings_key));
  int video_width = frame_width_, video_height = frame_height_;
  switch (kind) {
    case kJobAvi:
      f.MclVideoSetFileFormat(writer_, kMclFileAvi);
      f.MclVideoSetCodec(writer_, settings.get_number("AVICodec").value_or(kDefaultAviCodec));
      f.MclVideoSetFrameRate(writer_, 15);
      f.MclVideoSetKeyFrameRate(writer_, 15);
      limit_avi_size(&video_width, &video_height);
      f.MclVideoSetFormat(writer_, video_width, video_height, bits);
      f.MclVideoSetKeepDuration(writer_, 1);
      f.MclSetSplitting(writer_, kSplitBytes);
      break;
    case kJobMpeg:
      f.MclVideoSetFileFormat(writer_, kMclFileMpeg);
      f.MclVideoSetCodec(writer_, 1);
      f.MclSetFormatPreset(writer_, 5, 5);
      f.MclVideoSetQuality(writer_, 1);
      f.MclVideoSetKeepDuration(writer_, 1);
      break;
    default:
      f.MclVideoSetFileFormat(writer_, kMclFileWmv);
      f.MclSetFormatPreset(writer_, 10, 0);
      break;
  }
  kind_ = kind;
  image_ = f.MclImgCreate();

  // The dialog's kind follows the file name as written; a name without one of the three
  // endings takes the job's kind.
  CAviMpegDlg::Kind dialog_kind = kind == kJobAvi    ? CAviMpegDlg::kAvi
                                  : kind == kJobMpeg ? CAviMpegDlg::kMpeg
                                                     : CAviMpegDlg::kWmv;
  int image_bits = 24;
  if (request.file.find(".avi") != std::string::npos) {
    dialog_kind = CAviMpegDlg::kAvi;
    image_bits = (request.format & kFormatColour24) ? 24 : 8;
  } else if (request.file.find(".mpg") != std::string::npos) {
    dialog_kind = CAviMpegDlg::kMpeg;
  } else if (request.file.find(".wmv") != std::string::npos) {
    dialog_kind = CAviMpegDlg::kWmv;
  }
  if (image_) f.MclImgRedim(image_, video_width, video_height, image_bits);

  CAviMpegDlg dialog(&library_, dialog_kind);
  dialog.m_highQuality = settings.get_number("AVIMPGQuality").value_or(1) != 0 ? 1 : 0;
  dialog.m_fps = settings.get_number("AVIMPGfps").value_or(2500) / 100.0;
  dialog.m_xRes = static_cast<int>(settings.get_number("AVIMPGXRes").value_or(frame_width_));
  dialog.m_yRes = static_cast<int>(settings.get_number("AVIMPGYRes").value_or(frame_height_));
  // The suggested rate for small frames would fail the dialog's own check; it starts at
  // the lowest rate the dialog accepts.
  const double suggested = frame_width_ * 6.25 * frame_height_ / 1000;
  const int default_rate = static_cast<int>(std::clamp(
      suggested, double(CAviMpegDlg::kMinBitRate), double(CAviMpegDlg::kMaxBitRate)));
  dialog.m_bitRate = static_cast<int>(
      settings.get_number("AVIMPGBitrate").value_or(static_cast<std::uint32_t>(default_rate)));
  dialog.m_writer = writer_;
  if (request.flags & kOpenAutoCloseDialog) dialog.m_autoCloseMs = 1000;
  if (request.flags & kOpenCodecDialogAtOnce) dialog.m_openCodecDlg = true;

  if (!image_ || dialog.DoModal() != CAviMpegDlg::IDOK) {
    release_handles();
    kind_ = 0;
    return kResultFailed;
  }

  platform::RegistryKey store(registry_path(request.settings_key));
  if (kind == kJobAvi) store.set_number("AVICodec", f.MclVideoGetCodec(writer_));
  store.set_number("AVIMPGfps", static_cast<std::uint32_t>(std::lround(dialog.m_fps * 100)));
  store.set_number("AVIMPGQuality", static_cast<std::uint32_t>(dialog.m_highQuality));
  store.set_number("AVIMPGBitrate", static_cast<std::uint32_t>(dialog.m_bitRate));
  store.set_number("AVIMPGXRes", static_cast<std::uint32_t>(dialog.m_xRes));
  store.set_number("AVIMPGYRes", static_cast<std::uint32_t>(dialog.m_yRes));
  f.MclVideoSetFormat(writer_, video_width, video_height, bits);

  // An older file of this name goes now, once the user confirmed; other files whose names
  // merely begin like it are the user's and stay.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(request.file, ec);
  if (!ec && (fs::is_regular_file(status) || fs::is_symlink(status))) fs::remove(request.file, ec);
  file_ = request.file;
  return 0;
}

int VideoJob::save(const Bild* record, const void* image, std::uint32_t flags) {
  if (!library_.is_loaded() || !writer_ || !image_) return kResultFailed;
  if (!record || !image) return kResultBadArgument;
  const MclFunctions& f = library_.fn();

  const int bits = (flags & kSaveColour) ? (format_ == kFormatColour32 ? 32 : 24) : 8;
  if (flags & kSaveTopDownRgb) {
    // The caller's buffer holds pixels of the job's format; wider pixels than that would be
    // read past its end.
    if (bits / 8 > format_bytes(format_) || record->width <= 0 || record->height <= 0)
      return kResultBadArgument;
    f.MclImgSetPixels(image_, record->width, record->height, bits, image, 0);
  } else {
    int bytes = 0;
    if (format_ == kFormatGrey8 || format_ == kFormatColour24) bytes = 3;
    else if (format_ == kFormatColour32) bytes = 4;
    else return kResultBadArgument;
    FrameBuffer& fb = frame_buffer_;
    if (fb.pixels.empty()) {
      fb.width = frame_width_;
      fb.height = frame_height_;
      fb.bytes_per_pixel = bytes;
      fb.stride = (fb.width * bytes + 3) & ~3;
      fb.pixels.assign(static_cast<std::size_t>(fb.stride) * fb.height, 0);
    }
    const auto* src = static_cast<const std::uint8_t*>(image);
    if (format_ == kFormatGrey8) {
      const int src_stride = (fb.width + 3) & ~3;
      for (int y = 0; y < fb.height; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * src_stride;
        std::uint8_t* d = fb.pixels.data() + static_cast<std::size_t>(y) * fb.stride;
        for (int x = 0; x < fb.width; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
      }
    } else {
      std::memcpy(fb.pixels.data(), src, fb.pixels.size());
    }
    const MclDib dib{fb.width, fb.height, fb.bytes_per_pixel * 8, fb.stride, fb.pixels.data()};
    f.MclDIBToImg(image_, &dib);
  }

  int video_width = 0, video_height = 0, video_bits = 0;
  f.MclVideoGetFormat(writer_, &video_width, &video_height, &video_bits);
  f.MclImgResample(image_, video_width, video_height);
  const int result = f.MclWriteImage(writer_, image_);
  std::this_thread::yield();

  const std::uint64_t per_pixel = format_ == kFormatColour24 ? 30 : 10;
  const std::uint64_t needed =
      per_pixel * static_cast<std::uint64_t>(frame_width_) * static_cast<std::uint64_t>(frame_height_) + 4000;
  const std::optional<std::uint64_t> free = free_space_ ? free_space_(file_) : std::nullopt;
  if (free && *free < needed) {
    const int finished = finish();
    unreported_ = finished;
    return kResultDiskFull;
  }
  if (result != MCL_OK) {
    // A frame the video library could not write (a full volume, a file-size limit, an
    // encoder that gave up) ends the video: the frames behind it would be taken for written
    // into a file that mostly cannot be finished any more. finish() keeps the file only when
    // it could be finished; the next close() reports the failure. Callers get this library's
    // codes, never the video library's.
    finish();
    unreported_ = kResultFailed;
    return kResultFailed;
  }
  return 0;
}

int VideoJob::close() {
  const int earlier = std::exchange(unreported_, 0);
  const int finished = finish();
  return earlier != 0 ? earlier : finished;
}

int VideoJob::finish() {
  if (!library_.is_loaded()) return kResultFailed;
  const MclFunctions& f = library_.fn();
  // A file that could not be finished is lost; that is not a success.
  const int finished = writer_ ? f.MclWriteClose(writer_) : 0;
  if (writer_) f.MclFree(writer_);
  if (image_) f.MclImgFree(image_);
  writer_ = nullptr;
  image_ = nullptr;
  frame_buffer_ = FrameBuffer{};
  kind_ = 0;
  // What was begun of an unfinished file has no index, trailer or last frames: readers would
  // take a cut video for a whole one, so it goes.
  if (finished != 0 && !file_.empty()) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file_, ec))) fs::remove(file_, ec);
  }
  file_.clear();
  return finished == 0 ? 0 : kResultFailed;
}

}  // namespace wek::imgio::video
