/*
 * Fills an MclFunctions table with the video library's entry points, either by loading the shared
 * library from a folder and resolving each exported name, or by taking a ready table such as the
 * fake the tests bind. for_each_entry pairs each name with its table field, so the completeness
 * check and the loader walk the same list. load and bind both begin with unload, so a failure
 * leaves the object unbound, with error_ saying why. video_library() hands out one process-wide
 * instance.
 */
#include "wek/imgio/video/video_library.h"

namespace wek::imgio::video {

namespace {

// Applies `f` to every entry point with its exported name.
template <typename Table, typename F>
void for_each_entry(Table& t, F&& f) {
  f("MclCreate", t.MclCreate);
  f("MclFree", t.MclFree);
  f("MclVideoSetBitRate", t.MclVideoSetBitRate);
  f("MclVideoGetBitRate", t.MclVideoGetBitRate);
  f("MclVideoSetQuality", t.MclVideoSetQuality);
  f("MclVideoSetFileName", t.MclVideoSetFileName);
  f("MclVideoHasCodecDlg", t.MclVideoHasCodecDlg);
  f("MclVideoGetFileName", t.MclVideoGetFileName);
  f("MclVideoSetFileFormat", t.MclVideoSetFileFormat);
  f("MclVideoSetFormat", t.MclVideoSetFormat);
  f("MclVideoGetFormat", t.MclVideoGetFormat);
  f("MclVideoSetCodec", t.MclVideoSetCodec);
  f("MclVideoGetCodec", t.MclVideoGetCodec);
  f("MclVideoShowCodecDlg", t.MclVideoShowCodecDlg);
  f("MclVideoSetFrameRate", t.MclVideoSetFrameRate);
  f("MclVideoGetFrameRate", t.MclVideoGetFrameRate);
  f("MclWriteImage", t.MclWriteImage);
  f("MclWriteClose", t.MclWriteClose);
  f("MclImgCreate", t.MclImgCreate);
  f("MclImgFree", t.MclImgFree);
  f("MclImgRedim", t.MclImgRedim);
  f("MclImgSetPixels", t.MclImgSetPixels);
  f("MclDIBToImg", t.MclDIBToImg);
  f("MclImgResample", t.MclImgResample);
  f("MclGetErrorStr", t.MclGetErrorStr);
  f("MclVideoSetKeepDuration", t.MclVideoSetKeepDuration);
  f("MclVideoSetKeyFrameRate", t.MclVideoSetKeyFrameRate);
  f("MclSetFormatPreset", t.MclSetFormatPreset);
  f("MclSetSplitting", t.MclSetSplitting);
}

}  // namespace

bool MclFunctions::complete() const {
  bool all = true;
  for_each_entry(*this, [&](const char*, auto fn) { all = all && fn != nullptr; });
  return all;
}

bool VideoLibrary::load(const std::filesystem::path& folder) {
  unload();
  const std::filesystem::path file = std::filesystem::absolute(folder / kFileName);
  if (!library_.load(file.string())) {
    error_ = library_.error();
    return false;
  }
  MclFunctions table;
  std::string missing;
  for_each_entry(table, [&](const char* name, auto& fn) {
    fn = library_.function<std::remove_reference_t<decltype(fn)>>(name);
    // Only the first missing name is kept for the message, but the walk still goes through every
    // entry.
    if (!fn && missing.empty()) missing = name;
  });
  if (!missing.empty()) {
    // A partial table is never installed: the library is released, and fn_ and bound_ stay as the
    // unload above left them.
    library_.unload();
    error_ = file.string() + " lacks " + missing;
    return false;
  }
  fn_ = table;
  bound_ = true;
  error_.clear();
  return true;
}

bool VideoLibrary::bind(const MclFunctions& functions) {
  unload();
  if (!functions.complete()) {
    error_ = "incomplete video function table";
    return false;
  }
  fn_ = functions;
  bound_ = true;
  error_.clear();
  return true;
}

void VideoLibrary::unload() {
  bound_ = false;
  fn_ = MclFunctions{};
  library_.unload();
}

// A function-local static, built on the first call and shared by all callers.
VideoLibrary& video_library() {
  static VideoLibrary library;
  return library;
}

}  // namespace wek::imgio::video
