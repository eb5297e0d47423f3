// Binding of the outside video-writing library "libmcl-7.0.1" by name at run time.
//
// The image file library binds it once per process when its plug-in host starts and drops it
// when the host stops; video file types are offered and opened only while it is bound.
#pragma once

#include <filesystem>
#include <string>

#include "mcl/mcl.h"
#include "wek/platform/library.h"

namespace wek::imgio::video {

// Every entry point the video jobs and the codec dialog call.
struct MclFunctions {
  MclCreateFn MclCreate = nullptr;
  MclFreeFn MclFree = nullptr;
  MclVideoSetBitRateFn MclVideoSetBitRate = nullptr;
  MclVideoGetBitRateFn MclVideoGetBitRate = nullptr;
  MclVideoSetQualityFn MclVideoSetQuality = nullptr;
  MclVideoSetFileNameFn MclVideoSetFileName = nullptr;
  MclVideoHasCodecDlgFn MclVideoHasCodecDlg = nullptr;
  MclVideoGetFileNameFn MclVideoGetFileName = nullptr;
  MclVideoSetFileFormatFn MclVideoSetFileFormat = nullptr;
  MclVideoSetFormatFn MclVideoSetFormat = nullptr;
  MclVideoGetFormatFn MclVideoGetFormat = nullptr;
  MclVideoSetCodecFn MclVideoSetCodec = nullptr;
  MclVideoGetCodecFn MclVideoGetCodec = nullptr;
  MclVideoShowCodecDlgFn MclVideoShowCodecDlg = nullptr;
  MclVideoSetFrameRateFn MclVideoSetFrameRate = nullptr;
  MclVideoGetFrameRateFn MclVideoGetFrameRate = nullptr;
  MclWriteImageFn MclWriteImage = nullptr;
  MclWriteCloseFn MclWriteClose = nullptr;
  MclImgCreateFn MclImgCreate = nullptr;
  MclImgFreeFn MclImgFree = nullptr;
  MclImgRedimFn MclImgRedim = nullptr;
  MclImgSetPixelsFn MclImgSetPixels = nullptr;
  MclDIBToImgFn MclDIBToImg = nullptr;
  MclImgResampleFn MclImgResample = nullptr;
  MclGetErrorStrFn MclGetErrorStr = nullptr;
  MclVideoSetKeepDurationFn MclVideoSetKeepDuration = nullptr;
  MclVideoSetKeyFrameRateFn MclVideoSetKeyFrameRate = nullptr;
  MclSetFormatPresetFn MclSetFormatPreset = nullptr;
  MclSetSplittingFn MclSetSplitting = nullptr;

  // True when every entry point is present.
  bool complete() const;
};

class VideoLibrary {
 public:
  static constexpr const char* kFileName = "libmcl-7.0.1.so";

  VideoLibrary() = default;
  VideoLibrary(const VideoLibrary&) = delete;
  VideoLibrary& operator=(const VideoLibrary&) = delete;

  // Loads kFileName from `folder` by its absolute path and binds every entry point by name.
  // A library that lacks one of them is unloaded again. Returns is_loaded().
  bool load(const std::filesystem::path& folder);
  // Uses a table of functions instead of a loaded file (a library linked in, or a test's).
  // An incomplete table leaves the video library unbound.
  bool bind(const MclFunctions& functions);
  void unload();

  bool is_loaded() const { return bound_; }
  const MclFunctions& fn() const { return fn_; }
  // Why the last load failed (empty after a success).
  const std::string& error() const { return error_; }

 private:
  platform::Library library_;
  MclFunctions fn_{};
  bool bound_ = false;
  std::string error_;
};

// The process-wide binding that the plug-in host loads and unloads.
VideoLibrary& video_library();

}  // namespace wek::imgio::video
