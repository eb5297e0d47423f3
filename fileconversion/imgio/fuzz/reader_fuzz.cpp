// Feeds arbitrary bytes to the container reader as a file: open, describe, read every image
// (pixels and record), normalise the records and expand what claims to be compressed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "wek/imgio/bild.h"
#include "wek/imgio/expander.h"
#include "wek/imgio/mm_reader.h"

namespace {

// The reader takes a file name: the input goes through one file per process, removed when
// the fuzzer ends.
struct ScratchFile {
  const std::string name =
      (std::filesystem::temp_directory_path() / ("wek_imgio_fuzz_" + std::to_string(::getpid()) + ".tif")).string();
  ~ScratchFile() { std::remove(name.c_str()); }
};

const std::string& scratch_file() {
  static const ScratchFile file;
  return file.name;
}

constexpr std::uint64_t kMaxImageBytes = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wek::imgio;
  {
    FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CMMFileReader reader;
  if (reader.Open(scratch_file()) != 0) return 0;
  CMMInputFileInfo info;
  if (reader.GetFileInfo(info) != 0) return 0;
  const std::uint64_t bytes = info.ImageBytes();
  std::vector<std::uint8_t> pixels(bytes <= kMaxImageBytes ? static_cast<std::size_t>(bytes) : 16);
  CImageExpander expander;
  for (std::uint32_t i = 0; i < info.image_count && i < 16; ++i) {
    Bild b{};
    std::uint32_t got = 0;
    std::uint64_t len = pixels.size();
    reader.ReadImage(pixels.data(), &len, bild_header(&b), kBildHeaderSize, &got, i);
    reader.ReadImage(nullptr, nullptr, bild_header(&b), 100, &got, i);
    CheckBild(&b, 0, 0);
    if (b.compressionFlags != 0 && info.bits == 16) {
      b.pixels = reinterpret_cast<std::uint16_t*>(pixels.data());
      expander.Decompress(&b, pixels.size());
    }
  }
  reader.ReadImage(nullptr, nullptr, nullptr, 0, nullptr, info.image_count);
  return 0;
}
