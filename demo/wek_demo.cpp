// wek_demo <output folder>
//
// Shows the image file library doing its main job: a synthetic 16-bit camera (12 valid bits,
// a moving pattern, a full image record per image) is recorded into a "wekraw" container
// through CWEKImgio, the file is read back and every image and record is compared bit for
// bit, and the last image is exported through a file format plug-in. Exits non-zero on any
// mismatch or failure.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "capture_demo.h"
#include "wek/imgio/wek_imgio.h"

namespace fs = std::filesystem;
using wek::imgio::Bild;

namespace {

// Image size of the synthetic camera; kImages images are recorded and then read back.
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kImages = 40;
// Written as the serial number into every record.
constexpr std::uint32_t kSerial = 4711;

// Packs the last two decimal digits as BCD: 47 gives 0x47, and 1234 gives 0x34.
std::uint8_t bcd(int value) { return static_cast<std::uint8_t>((value / 10) % 10 * 16 + value % 10); }

// One frame of the synthetic camera: a diagonal ramp, a bright bar moving to the right and
// sensor noise from a fixed generator, all within 12 bits.
void render(int frame, std::vector<std::uint16_t>& pixels) {
  // The generator is seeded from the frame number alone, so rendering frame i again during
  // read-back yields the very same pixels.
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(frame);
  // The bar moves 29 columns per frame and wraps at the width, so frame 40 puts it at 1160; near
  // the right edge it is cut off at column kWidth.
  const int bar = (frame * 29) % kWidth;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      // Base 200, a ramp of 0 to 1023 and noise of 0 to 15 from the generator's top 4 bits reach
      // at most 1238, or 3738 with the bar, so the 12-bit mask never alters a value.
      int v = 200 + ((x + y + frame * 8) & 1023) + static_cast<int>(state >> 28);
      if (x >= bar && x < bar + 48) v += 2500;
      pixels[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(v & 0x0FFF);
    }
  }
}

// The record a recorder fills for every image.
void fill_record(int frame, Bild& b) {
  // Zeroes everything past the first sizeof b.pixels bytes, so fields left unset and any padding
  // are zero and the byte comparison in read-back finds no stray data.
  std::memset(reinterpret_cast<std::uint8_t*>(&b) + sizeof b.pixels, 0, sizeof b - sizeof b.pixels);
  // The wall clock is read on every call, so records can differ in their seconds; written keeps a
  // copy of each for the comparison.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  b.year = static_cast<std::uint16_t>(t.tm_year + 1900);
  b.month = static_cast<std::uint16_t>(t.tm_mon + 1);
  b.day = static_cast<std::uint16_t>(t.tm_mday);
  b.hour = static_cast<std::uint16_t>(t.tm_hour);
  b.minute = static_cast<std::uint16_t>(t.tm_min);
  b.second = static_cast<std::uint16_t>(t.tm_sec);
  // Steps of 40 ms that wrap at 1000: frame 30 gives 200.
  b.millisecond = static_cast<std::uint16_t>((frame * 40) % 1000);
  b.width = kWidth;
  b.height = kHeight;
  std::snprintf(b.text, sizeof b.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
  b.bytesPerPixel = 2;
  const std::int32_t display[10] = {0, 65535, 0, 0, 65535, 0, 65535, 0, 65535, 0};
  std::memcpy(b.displaySet, display, sizeof display);
  std::memcpy(b.displaySet2, display, sizeof display);
  b.version = wek::imgio::kBildVersion;
  for (int i = 0; i < 4; ++i) b.processDoubles[i] = 100.0;
  b.bitsPerPixel = 12;
  b.processDouble1 = 100.0;
  b.colourTemperature = 6500;
  b.processPercent = 100;
  for (int i = 0; i < 9; ++i) b.colourMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
  b.metadataMode = 1;
  b.temperature = 21;
  b.exposureBase = 1;
  b.exposure = 10000;
  b.frameRate = 25000;
  b.binningX = 1;
  b.binningY = 1;
  b.pixelRate = 95000000;
  b.serialNumber = kSerial;
  b.imageType = 1;
  b.eventNumber = static_cast<std::uint32_t>(frame);
  b.roiX0 = 1;
  b.roiY0 = 1;
  const int counter = frame + 1;
  // Four BCD bytes, lowest digits first: counter 1234 gives 0x34, 0x12, 0x00, 0x00.
  for (int i = 0; i < 4; ++i) b.imageCounter[i] = bcd(counter / (i == 0 ? 1 : i == 1 ? 100 : i == 2 ? 10000 : 1000000));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int fail(const char* what, int code) {
  std::fprintf(stderr, "wek_demo: %s failed (0x%08X)\n", what, static_cast<unsigned>(code));
  return 1;
}

}  // namespace

// Exit code 2 for a wrong call or an unusable folder, 1 for any failure or mismatch, and 0
// otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wek_demo <output folder>\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code ec;
  // The error code is not checked; whether the folder exists afterwards decides, which also
  // accepts a folder that was already there.
  fs::create_directories(out, ec);
  if (!fs::is_directory(out)) {
    std::fprintf(stderr, "wek_demo: cannot create %s\n", out.c_str());
    return 2;
  }

  // The plug-ins are initialised before the version query and before counting the loaded file
  // format plug-ins.
  WEK_Imgio_PlugInit("wek_demo");
  char name[50] = {};
  int major = 0, minor = 0, build = 0;
  WEK_GetVersionInfoWEK_IMGIO(name, sizeof name, nullptr, 0, &major, &minor, &build);
  int objects = 0;
  const int plugins = WEK_Imgio_PlugIsInit(&objects);
  std::printf("%s V%d.%d.0.%d with %d file format plug-ins\n", name, major, minor, build, plugins);

  CWEKImgio* io = WEK_Imgio_CreateObject(0, const_cast<char*>("wek_demo"), const_cast<char*>("wek_demo"));
  if (io == nullptr) return fail("WEK_Imgio_CreateObject", 0);
  int result = 0;
  {
    const fs::path file = out / "demo.wekraw";
    const std::uint64_t image_bytes = static_cast<std::uint64_t>(kWidth) * kHeight * 2;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<Bild> written(kImages);
    Bild b{};

    // Record.
    fill_record(0, b);
    // Flags 0 open the file for writing, while the read-back passes kOpenRead; the record of frame
    // 0 goes with the open.
    int r = io->OpenMulti(file.c_str(), &b, 2, "wekraw", 0, nullptr, 0, nullptr, nullptr, nullptr);
    if (r != 0) return fail("OpenMulti (write)", r);
    double render_time = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kImages; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      render(i, pixels);
      fill_record(i, b);
      b.pixels = pixels.data();
      // The copy is taken before saving, with the pixel pointer set, and the read-back compares
      // records against it.
      written[static_cast<std::size_t>(i)] = b;
      render_time += seconds_since(t0);
      r = io->SaveMulti(&b, pixels.data(), 0, nullptr, 1, 0, nullptr, 0);
      if (r != 0) return fail("SaveMulti", r);
    }
    r = io->CloseMulti();
    if (r != 0) return fail("CloseMulti (write)", r);
    // Rendering, record filling and copying are left out, so the write time counts the saves and
    // the close.
    const double write_time = seconds_since(start) - render_time;
    // 40 images of 1280 x 1024 x 2 bytes give about 104.9 MB.
    const double megabytes = static_cast<double>(image_bytes) * kImages / 1e6;
    std::printf("recorded %d images of %dx%d (16-bit, 12 valid bits): %.1f MB in %.3f s, %.0f MB/s\n",
                kImages, kWidth, kHeight, megabytes, write_time, megabytes / write_time);

    // Read back and compare.
    Bild rb{};
    int count = 0;
    r = io->OpenMulti(file.c_str(), &rb, 2, "wekraw", wek::imgio::kOpenRead, nullptr, 0, &count,
                      nullptr, nullptr);
    if (r != 0) return fail("OpenMulti (read)", r);
    if (count != kImages) {
      std::fprintf(stderr, "wek_demo: the file holds %d images, %d were written\n", count, kImages);
      result = 1;
    }
    std::vector<std::uint16_t> back(pixels.size());
    std::vector<std::uint16_t> expected(pixels.size());
    int mismatches = 0;
    double read_time = 0;
    // Stops at whichever is smaller, the count the file reports or the number written.
    for (int i = 0; i < count && i < kImages; ++i) {
      Bild got{};
      got.width = kWidth;
      got.height = kHeight;
      const auto t0 = std::chrono::steady_clock::now();
      r = io->ReadMulti(&got, back.data(), 0, nullptr, i, &count, nullptr, nullptr);
      read_time += seconds_since(t0);
      if (r != 0) return fail("ReadMulti", r);
      // The pixel buffer holds only the last frame, so each expected image is rendered again from
      // its frame number.
      render(i, expected);
      const bool pixels_same = back == expected;
      // Records are compared byte for byte over kBildHeaderSize bytes, starting where bild_header
      // points.
      const bool record_same = std::memcmp(wek::imgio::bild_header(&got),
                                           wek::imgio::bild_header(&written[static_cast<std::size_t>(i)]),
                                           wek::imgio::kBildHeaderSize) == 0;
      if (!pixels_same || !record_same) {
        ++mismatches;
        std::fprintf(stderr, "wek_demo: image %d differs (%s%s)\n", i, pixels_same ? "" : "pixels ",
                     record_same ? "" : "record");
      }
    }
    io->CloseMulti();
    std::printf("read back %d images in %.3f s, %.0f MB/s: %s\n", count, read_time,
                megabytes / read_time, mismatches == 0 ? "pixels and records identical" : "MISMATCH");
    if (mismatches != 0) result = 1;

    // The last image as a single file through a plug-in.
    const fs::path single = out / "last.pgm";
    // The last record and its freshly rendered pixels are saved as a single PGM file. A failure
    // here marks the run failed, but the demo goes on.
    b = written.back();
    render(kImages - 1, pixels);
    b.pixels = pixels.data();
    r = io->SaveFile(&b, pixels.data(), 2, "pgm", 4, single.c_str(), nullptr, nullptr, 0);
    if (r != 0) {
      std::fprintf(stderr, "wek_demo: SaveFile (pgm) failed (0x%08X)\n", static_cast<unsigned>(r));
      result = 1;
    }
  }
  WEK_Imgio_DeleteObject(io);
  WEK_Imgio_PlugUnInit();

  // The recorder demo runs after the image object and plug-ins are released, and its failure also
  // fails the run.
  if (run_capture_demo(out) != 0) result = 1;

  std::printf("files in %s:\n", out.c_str());
  std::vector<fs::directory_entry> entries;
  // Listing errors are not checked; entries are sorted by file name, and each size is read with
  // its own error code.
  for (const auto& e : fs::directory_iterator(out, ec)) entries.push_back(e);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    std::error_code size_ec;
    std::printf("  %-20s %12" PRIuMAX " bytes\n", e.path().filename().c_str(),
                static_cast<std::uintmax_t>(e.file_size(size_ec)));
  }
  std::printf(result == 0 ? "demo OK\n" : "demo FAILED\n");
  return result;
}
