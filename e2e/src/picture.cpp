// The recorded file read back through the image file library, and its last image developed
// into a bitmap file.
#include <algorithm>
#include <cstdio>
#include <set>

#include "road.h"
#include "wek/convert/wek_develop.h"
#include "wek/imgio/wek_imgio.h"

namespace wek::e2e {
namespace {

using wek::imgio::Bild;

// An image file object of the library's plug-in host, ended with the object.
class FileObject {
 public:
  FileObject() {
    int objects = 0;
    if (WEK_Imgio_PlugIsInit(&objects) == 0) WEK_Imgio_PlugInit("wek_gige_road");
    object_ = WEK_Imgio_CreateObject(0, const_cast<char*>("wek_gige_road"), const_cast<char*>("wek_gige_road"));
  }
  ~FileObject() {
    if (object_ != nullptr) WEK_Imgio_DeleteObject(object_);
    int objects = 0;
    if (WEK_Imgio_PlugIsInit(&objects) != 0 && objects == 0) WEK_Imgio_PlugUnInit();
  }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  CWEKImgio* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  CWEKImgio* object_ = nullptr;
};

void report(const char* what, std::uint32_t code) {
  std::fprintf(stderr, "wek_gige_road: %s failed (0x%08X)\n", what, static_cast<unsigned>(code));
}

}  // namespace

std::uint32_t picture_number(const std::vector<std::uint16_t>& image) {
  if (image.size() != std::size_t{kWidth} * kHeight || image[0] % 7 != 0) return 0;
  const std::uint32_t n = image[0] / 7u;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      if (image[std::size_t{y} * kWidth + x] != static_cast<std::uint16_t>(x + 3 * y + 7 * n)) return 0;
  return n;
}

std::vector<std::uint16_t> read_back_last(const RoadCamera& camera) {
  FileObject file;
  if (!file) {
    report("WEK_Imgio_CreateObject", 0);
    return {};
  }
  Bild record{};
  int images = 0;
  const std::string name = camera.tiff.string();
  if (const int r = file->OpenMulti(name.c_str(), &record, 2, "tif", wek::imgio::kOpenRead, nullptr, 0, &images,
                                    nullptr, nullptr);
      r != 0) {
    report("OpenMulti (read)", static_cast<std::uint32_t>(r));
    return {};
  }
  std::vector<std::uint16_t> image;
  if (images != static_cast<int>(kImages) || record.width != kWidth || record.height != kHeight) {
    std::fprintf(stderr, "wek_gige_road: %s holds %d images of %dx%d, not %u of %ux%u\n", name.c_str(), images,
                 record.width, record.height, kImages, kWidth, kHeight);
    file->CloseMulti();
    return {};
  }
  std::set<std::uint32_t> seen;
  for (int i = 0; i < images; ++i) {
    image.assign(std::size_t{kWidth} * kHeight, 0);
    Bild got{};
    got.width = kWidth;
    got.height = kHeight;
    if (const int r = file->ReadMulti(&got, image.data(), 0, nullptr, i, &images, nullptr, nullptr); r != 0) {
      report("ReadMulti", static_cast<std::uint32_t>(r));
      image.clear();
      break;
    }
    const std::uint32_t n = picture_number(image);
    // A picture asked for again because a busy machine delayed its packets comes with the
    // camera's next number, and may land behind a buffer asked for later: numbers may skip
    // and need not rise, but no picture may come twice.
    if (n == 0 || !seen.insert(n).second) {
      if (n == 0)
        std::fprintf(stderr, "wek_gige_road: image %d of %s is no whole picture of the camera (first pixel %u)\n", i,
                     name.c_str(), image[0]);
      else
        std::fprintf(stderr, "wek_gige_road: image %d of %s is the camera's picture %u a second time\n", i,
                     name.c_str(), n);
      image.clear();
      break;
    }
  }
  file->CloseMulti();
  if (!image.empty())
    std::printf("  %s: %d images read back, each a different picture of the camera pixel for pixel\n",
                camera.tiff.filename().c_str(), images);
  return image;
}

bool develop_to_picture(const std::vector<std::uint16_t>& raw, const std::filesystem::path& picture) {
  WEK_SensorInfo sensor{};
  sensor.wsize = sizeof sensor;
  sensor.iDataBits = 16;
  for (int i = 0; i < 9; ++i) sensor.dColorMatrix[i] = i % 4 == 0 ? 1.0 : 0.0;
  WEK_HANDLE convert = nullptr;
  if (const std::uint32_t r = WEK_ConvertCreate(&convert, &sensor, WEK_BW_CONVERT); r != 0) {
    report("WEK_ConvertCreate", r);
    return false;
  }
  // The image's own darkest and brightest values become black and white.
  const auto [low, high] = std::minmax_element(raw.begin(), raw.end());
  WEK_Display display{};
  display.wsize = sizeof display;
  std::uint32_t r = WEK_ConvertGetDisplay(convert, &display);
  display.iScaleMin = *low;
  display.iScaleMax = *high;
  if (r == 0) r = WEK_ConvertSetDisplay(convert, &display);
  // Flipped, the rows come bottom-up and padded to four bytes: the bitmap's own layout.
  std::vector<std::uint8_t> grey(std::size_t{(kWidth + 3u) / 4u * 4u} * kHeight);
  if (r == 0) r = WEK_Convert16TO8(convert, WEK_CONVERT_FLIP, 0, kWidth, kHeight, raw.data(), grey.data());
  WEK_ConvertDelete(convert);
  if (r != 0) {
    report("conversion for display", r);
    return false;
  }
  FileObject file;
  Bild record{};
  record.width = kWidth;
  record.height = kHeight;
  record.bytesPerPixel = 1;
  const std::string name = picture.string();
  const int saved = file ? file->SaveFile(&record, grey.data(), 1, "bmp", 4, name.c_str(), nullptr, nullptr, 0)
                         : wek::imgio::kImgioBadArgument;
  if (saved != 0) {
    report("SaveFile (bmp)", static_cast<std::uint32_t>(saved));
    return false;
  }
  return true;
}

}  // namespace wek::e2e
