// Saving single images through the save exports, read back by independent tools.
#include <filesystem>
#include <fstream>
#include <vector>

#include "capture_fixture.h"
#include "tool_run.h"

namespace capture_test {
namespace {

using SaveTest = ExportTest;
// Width and height for every test here; the tool checks below search their output for 40 and 24,
// so those strings must change with these values.
constexpr std::uint16_t kW = 40, kH = 24;

// Joins a file name to the isolated environment's root and returns it as a string for the C
// exports.
std::string path_in(const wek::testsupport::IsolatedEnvironment& env, const char* name) {
  return (env.root() / name).string();
}

TEST_F(SaveTest, Grey16TiffReadsBack) {
  std::vector<std::uint16_t> image(kW * kH);
  // Gives each pixel a distinct value; the largest, 959 * 37 = 35483, still fits in 16 bits.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint16_t>(i * 37);
  // Both TIFF extensions are exercised with the same image and settings.
  for (const char* name : {"grey.tif", "grey.tiff"}) {
    const std::string path = path_in(env_, name);
    ASSERT_EQ(WEK_CaptureSaveImage(image.data(), kW, kH, "M_16", true, path.c_str(), false,
                                   nullptr),
              0u)
        << name;
    // tiffinfo reading the file independently checks the header the save wrote: size 40 x 24 and
    // 16 bits per sample.
    const ToolResult info = run_tool({"tiffinfo", path});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Image Width: 40 Image Length: 24"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;
  }
}

TEST_F(SaveTest, Grey8BmpReadsBack) {
  std::vector<std::uint8_t> image(kW * kH, 0x80);
  const std::string path = path_in(env_, "grey.bmp");
  ASSERT_EQ(
      WEK_CaptureSaveImage(image.data(), kW, kH, "M_08", false, path.c_str(), false, nullptr), 0u);
  const ToolResult pnm = run_tool({"bmptopnm", path});
  EXPECT_EQ(pnm.status, 0) << pnm.output;
  // bmptopnm's output carries the dimensions as "40 24" followed by binary pixels, so a failure
  // prints only its first 40 characters.
  EXPECT_NE(pnm.output.find("40 24"), std::string::npos) << pnm.output.substr(0, 40);
}

TEST_F(SaveTest, OverlayIsOneColourImage) {
  std::vector<std::uint8_t> r(kW * kH, 200), g(kW * kH, 100), b(kW * kH, 50);
  const std::string path = path_in(env_, "overlay.tif");
  // Three 8-bit planes of constant values are saved together as one image, which tiffinfo must
  // report with three samples per pixel.
  ASSERT_EQ(WEK_CaptureSaveOverlay(r.data(), g.data(), b.data(), kW, kH, "M_08", path.c_str(),
                                   false, nullptr),
            0u);
  const ToolResult info = run_tool({"tiffinfo", path});
  EXPECT_NE(info.output.find("Samples/Pixel: 3"), std::string::npos) << info.output;
  // Overwrite is true here and below, so the existing overlay.tif is not what causes the refusal;
  // the null green plane is.
  EXPECT_EQ(WEK_CaptureSaveOverlay(r.data(), nullptr, b.data(), kW, kH, "M_08", path.c_str(),
                                   true, nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  EXPECT_EQ(WEK_CaptureSaveOverlay(r.data(), g.data(), b.data(), kW, kH, "C_16", path.c_str(),
                                   true, nullptr),
            WEK_CAPTURE_ERR_FILE_TYPE);
}

TEST_F(SaveTest, RefusalsTable) {
  std::vector<std::uint16_t> image(kW * kH, 7);
  const std::string existing = path_in(env_, "there.tif");
  std::ofstream(existing) << "x";
  MetaDataRecord too_big{};
  too_big.size = 69;
  MetaDataRecord empty{};
  struct Case {
    const char* type;
    std::string path;
    bool overwrite;
    MetaDataRecord* metadata;
    std::uint32_t expected;
  };
  // The type and extension must match exactly: a trailing space, lower case "m_16", an upper-case
  // ".TIF", no extension or an unknown one are all refused. An existing file without overwrite
  // gives a warning, and metadata size words of 69 or 0 are refused.
  const Case cases[] = {
      {"M_16 ", path_in(env_, "a.tif"), false, nullptr, WEK_CAPTURE_ERR_FILE_TYPE},
      {"m_16", path_in(env_, "a.tif"), false, nullptr, WEK_CAPTURE_ERR_FILE_TYPE},
      {nullptr, path_in(env_, "a.tif"), false, nullptr, WEK_CAPTURE_ERR_HANDLE},
      {"M_16", path_in(env_, "a.TIF"), false, nullptr, WEK_CAPTURE_ERR_FILE_TYPE},
      {"M_16", path_in(env_, "noextension"), false, nullptr, WEK_CAPTURE_ERR_FILE_TYPE},
      {"M_16", path_in(env_, "a.xyz"), false, nullptr, WEK_CAPTURE_ERR_FILE_TYPE},
      {"M_16", existing, false, nullptr, WEK_CAPTURE_WARN_FILE_EXISTS},
      {"M_16", path_in(env_, "a.tif"), false, &too_big, WEK_CAPTURE_ERR_METADATA_SIZE},
      {"M_16", path_in(env_, "a.tif"), false, &empty, WEK_CAPTURE_ERR_METADATA_SIZE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WEK_CaptureSaveImage(image.data(), kW, kH, c.type, false, c.path.c_str(),
                                   c.overwrite, c.metadata),
              c.expected)
        << "case " << (&c - cases);
  }
  // No refused call may leave a partly written file behind.
  EXPECT_FALSE(std::filesystem::exists(path_in(env_, "a.tif")));
  EXPECT_EQ(WEK_CaptureSaveImage(nullptr, kW, kH, "M_16", false, path_in(env_, "b.tif").c_str(),
                                 false, nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  EXPECT_EQ(WEK_CaptureSaveImage(image.data(), kW, kH, "M_16", false, nullptr, false, nullptr),
            WEK_CAPTURE_ERR_HANDLE);
  // Overwrite replaces the file.
  EXPECT_EQ(WEK_CaptureSaveImage(image.data(), kW, kH, "M_16", false, existing.c_str(), true,
                                 nullptr),
            0u);
  // The file held only "x" before, so tiffinfo succeeding shows the overwrite replaced it with a
  // real TIFF.
  EXPECT_EQ(run_tool({"tiffinfo", existing}).status, 0);
}

TEST_F(SaveTest, MetadataWithinItsSizeWordTravelsWithTheImage) {
  std::vector<std::uint16_t> image(kW * kH, 9);
  MetaDataRecord m{};
  // With 17, the year and month inside the size are taken while the out-of-range width of 9999
  // must not cause a refusal.
  m.size = 17;  // up to the year; the width field beyond it is not read
  m.year = 0x24;
  m.month = 0x05;
  m.width = 9999;
  const std::string path = path_in(env_, "meta.q16");
  ASSERT_EQ(
      WEK_CaptureSaveImage(image.data(), kW, kH, "M_16", false, path.c_str(), false, &m), 0u);
  // The file must be larger than the 40 * 24 * 2 = 1920 pixel bytes.
  EXPECT_GT(std::filesystem::file_size(path), image.size() * 2);
}

}  // namespace
}  // namespace capture_test
