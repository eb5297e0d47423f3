// Multi-image files whose images do not all share the first image's layout, made here byte by
// byte, read through the exported CWEKImgio as an application does: every image handed out
// with success holds its own pixels, and an image of another size or depth is refused without
// touching the caller's buffer or closing the file for the images that do fit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wek/imgio/wek_imgio.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using namespace wek::imgio;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;

namespace {

struct Layout {
  int width;
  int height;
  int bits;            // 8 or 16
  bool data_present;   // false: the directory claims pixels the file does not hold
};

// The pixel value of frame `frame` at pixel `i`: each frame's own, so pixels of another
// image, of a directory or of nothing are told apart from the right ones.
std::uint16_t value_of(int frame, std::size_t i) {
  return static_cast<std::uint16_t>(frame * 4099 + static_cast<int>(i % 251) + 1);
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
void patch(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A little-endian classic TIFF or BigTIFF file with one directory per image, each written
// behind its pixels (frame number = image index), no image records.
std::vector<std::uint8_t> make_file(bool big, const std::vector<Layout>& images) {
  std::vector<std::uint8_t> f = {0x49, 0x49};
  std::size_t link = 0;
  if (big) {
    put16(f, 0x2B);
    put16(f, 8);
    put16(f, 0);
    link = f.size();
    put64(f, 0);
  } else {
    put16(f, 0x2A);
    link = f.size();
    put32(f, 0);
  }
  const int lb = big ? 8 : 4;
  for (std::size_t n = 0; n < images.size(); ++n) {
    const Layout& l = images[n];
    const std::uint64_t bytes = static_cast<std::uint64_t>(l.bits / 8) * l.width * l.height;
    const std::uint64_t strip = f.size();
    if (l.data_present) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(l.width) * l.height; ++i) {
        const std::uint16_t v = value_of(static_cast<int>(n), i);
        if (l.bits == 8)
          f.push_back(static_cast<std::uint8_t>(v));
        else
          put16(f, v);
      }
    }
    if (f.size() % 2) f.push_back(0);
    patch(f, link, f.size(), lb);
    struct E {
      std::uint16_t tag, type;
      std::uint64_t value;
    };
    const std::vector<E> entries = {{256, 4, static_cast<std::uint64_t>(l.width)},
                                    {257, 4, static_cast<std::uint64_t>(l.height)},
                                    {258, 3, static_cast<std::uint64_t>(l.bits)},
                                    {259, 3, 1},
                                    {262, 3, 1},
                                    {273, static_cast<std::uint16_t>(big ? 16 : 4), strip},
                                    {277, 3, 1},
                                    {278, 4, static_cast<std::uint64_t>(l.height)},
                                    {279, static_cast<std::uint16_t>(big ? 16 : 4), bytes}};
    if (big)
      put64(f, entries.size());
    else
      put16(f, static_cast<std::uint16_t>(entries.size()));
    for (const E& e : entries) {
      put16(f, e.tag);
      put16(f, e.type);
      if (big) {
        put64(f, 1);
        put64(f, e.value);
      } else {
        put32(f, 1);
        if (e.type == 3) {
          put16(f, static_cast<std::uint16_t>(e.value));
          put16(f, 0);
        } else {
          put32(f, static_cast<std::uint32_t>(e.value));
        }
      }
    }
    link = f.size();
    if (big)
      put64(f, 0);
    else
      put32(f, 0);
  }
  return f;
}

struct Case {
  const char* name;
  Layout second;
};

class ImgioImageSizes : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_EQ(WEK_Imgio_PlugInit(nullptr), 0); }
  void TearDown() override { WEK_Imgio_PlugUnInit(); }

  IsolatedEnvironment env_;
  TempDir dir_;
};

constexpr int kW = 64;
constexpr int kH = 48;

TEST_P(ImgioImageSizes, OnlyImagesOfTheFilesLayoutAreHandedOut) {
  const Case& c = GetParam();
  for (const bool big : {false, true}) {
    const char* type = big ? "wekraw" : "tif";
    SCOPED_TRACE(type);
    const fs::path file = dir_.path() / (std::string(c.name) + (big ? ".wekraw" : ".tif"));
    const Layout normal{kW, kH, 16, true};
    const auto bytes = make_file(big, {normal, c.second, normal});
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));

    CWEKImgio* io = WEK_Imgio_CreateObject(0, nullptr, nullptr);
    ASSERT_NE(io, nullptr);
    Bild r{};
    int count = 0;
    ASSERT_EQ(io->OpenMulti(file.c_str(), &r, 2, type, kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r.width, kW);
    EXPECT_EQ(r.height, kH);

    // The caller's buffer has the size the file describes, with a guard area behind it.
    const std::size_t n = static_cast<std::size_t>(kW) * kH;
    for (const int index : {0, 1, 2, 1}) {
      SCOPED_TRACE(index);
      constexpr std::uint16_t kUntouched = 0xA5A5;
      std::vector<std::uint16_t> got(n + 64, kUntouched);
      Bild rec{};
      rec.width = kW;
      rec.height = kH;
      const int result = io->ReadMulti(&rec, got.data(), 0, nullptr, index, &count, nullptr, nullptr);
      if (index == 1) {
        EXPECT_NE(result, 0) << "an image of another layout was handed out as success";
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(got[i], kUntouched) << "the refused read wrote pixel " << i;
        continue;
      }
      ASSERT_EQ(result, 0);
      EXPECT_EQ(rec.width, kW);
      EXPECT_EQ(rec.height, kH);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], value_of(index, i)) << "pixel " << i;
      for (std::size_t i = n; i < got.size(); ++i) ASSERT_EQ(got[i], kUntouched) << "wrote past the image";
    }
    EXPECT_EQ(io->CloseMulti(), 0);
    EXPECT_EQ(WEK_Imgio_DeleteObject(io), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SecondImage, ImgioImageSizes,
                         ::testing::Values(Case{"larger", {kW * 2, kH * 2, 16, true}},
                                           Case{"smaller", {kW / 2, kH / 2, 16, true}},
                                           Case{"eight_bit", {kW, kH, 8, true}},
                                           Case{"huge_claim", {65535, 65535, 16, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
