// libFuzzer target of the TIFF reader: the input is a file; its information is read, and when
// that succeeds the image is loaded into a buffer of exactly the size reported, as the image
// library does. The last input byte picks the caller's alignment request, colour flag and one
// byte per pixel.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tif_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("wek_ftif_fuzz", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

  wek::imgio::Bild info{};
  if (wek::ftif::ReadFileInfo(&info, path) != wek::ftif::kOk) return 0;
  const std::size_t pixels = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
  if (pixels > (std::size_t{1} << 20)) return 0;  // large images only cost time here

  std::vector<std::uint16_t> buffer(pixels);
  wek::imgio::Bild record = info;
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  record.upperAligned = choice & 1;
  record.colourSensor = (choice >> 1) & 1;
  if (choice & 4) record.bytesPerPixel = 1;
  record.pixels = buffer.data();
  wek::ftif::LoadImage(&record, path);
  return 0;
}
