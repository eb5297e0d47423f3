// The plug-in host through the exported functions, as an application binds it at run time:
// the library is copied into a folder of its own together with the test plug-ins a test
// chooses, and finds them there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/plugin/contract.h"
#include "wek/platform/registry.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/small_disk.h"

namespace fs = std::filesystem;
using wek::imgio::Bild;
using namespace wek::imgio;
using wek::testsupport::bin_dir;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;

namespace {

const std::vector<std::string> kAllPlugins = {"wek_fbad.so", "wek_fraw.so", "wek_fraz.so",
                                              "wek_fxyz.so", "wek_fzq16.so"};

// One copy of the library per test process (CTest runs every test in a process of its own).
struct HostLibrary {
  TempDir dir;
  void* handle = nullptr;
  PFN_WEK_Imgio_PlugInit init = nullptr;
  PFN_WEK_Imgio_PlugUnInit uninit = nullptr;
  PFN_WEK_Imgio_CreateObject create = nullptr;
  PFN_WEK_Imgio_DeleteObject destroy = nullptr;
  PFN_WEK_Imgio_PlugIsInit is_init = nullptr;
  PFN_WEK_GetVersionInfo version = nullptr;

  HostLibrary() {
    fs::copy_file(bin_dir() / "wek_imgio.so", dir.path() / "wek_imgio.so");
    handle = dlopen((dir.path() / "wek_imgio.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    init = reinterpret_cast<PFN_WEK_Imgio_PlugInit>(dlsym(handle, "WEK_Imgio_PlugInit"));
    uninit = reinterpret_cast<PFN_WEK_Imgio_PlugUnInit>(dlsym(handle, "WEK_Imgio_PlugUnInit"));
    create = reinterpret_cast<PFN_WEK_Imgio_CreateObject>(dlsym(handle, "WEK_Imgio_CreateObject"));
    destroy = reinterpret_cast<PFN_WEK_Imgio_DeleteObject>(dlsym(handle, "WEK_Imgio_DeleteObject"));
    is_init = reinterpret_cast<PFN_WEK_Imgio_PlugIsInit>(dlsym(handle, "WEK_Imgio_PlugIsInit"));
    version = reinterpret_cast<PFN_WEK_GetVersionInfo>(dlsym(handle, "WEK_GetVersionInfoWEK_IMGIO"));
  }
  // The library stays loaded to the end of the process, as an application keeps it; its
  // folder (an 11 MB copy each test process) goes at exit, the mapping stays valid until then.
  static HostLibrary& get() {
    static HostLibrary lib;
    return lib;
  }
};

class ImgioHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib().handle, nullptr) << dlerror();
  }
  void TearDown() override {
    if (object_ != nullptr) lib().destroy(object_);
    lib().uninit();
    for (const auto& name : installed_) fs::remove(lib().dir.path() / name);
  }

  static HostLibrary& lib() { return HostLibrary::get(); }

  void Install(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      fs::copy_file(fs::path(WEK_IMGIO_TEST_PLUGIN_DIR) / name, lib().dir.path() / name,
                    fs::copy_options::overwrite_existing);
      installed_.push_back(name);
    }
  }

  I_CWEKImgio& Init(const std::vector<std::string>& names = kAllPlugins, const char* host = nullptr) {
    Install(names);
    EXPECT_EQ(lib().init(host), 0);
    object_ = lib().create(7, const_cast<char*>("Test Software"), const_cast<char*>("TestKey"));
    return *static_cast<I_CWEKImgio*>(object_);
  }

  std::string Types(int format, int mode) {
    std::vector<char> buffer(4096);
    I_CWEKImgio* io = object_;
    const int r = io->GetFileTypes(buffer.data(), static_cast<int>(buffer.size()), format, mode);
    return r > 0 ? std::string(buffer.data()) : "error " + std::to_string(r);
  }

  // A loaded test plug-in's own view (the host name it was given).
  std::string HostNameSeenBy(const std::string& plugin) {
    void* h = dlopen((lib().dir.path() / plugin).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return "<not loaded>";
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "TestPlugin_HostName"));
    std::string name = fn != nullptr ? fn() : "<no symbol>";
    dlclose(h);
    return name;
  }

  IsolatedEnvironment env_;
  TempDir work_;
  CWEKImgio* object_ = nullptr;
  std::vector<std::string> installed_;
};

Bild record_of(int w, int h) {
  Bild b{};
  b.width = w;
  b.height = h;
  b.bytesPerPixel = 2;
  b.bitsPerPixel = 16;
  b.version = kBildVersion;
  return b;
}

std::vector<std::uint16_t> pattern(int w, int h, int seed) {
  std::vector<std::uint16_t> p(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>(i * 7 + seed * 1000 + 1);
  return p;
}

std::string magic_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char m[4] = {};
  in.read(m, 4);
  return in ? std::string(m, 4) : std::string("<none>");
}

TEST_F(ImgioHost, IsInitCountsPluginsAndObjectsOnlyAfterInit) {
  int count = -5;
  EXPECT_EQ(lib().is_init(&count), 0);
  EXPECT_EQ(count, -5);
  Install(kAllPlugins);
  ASSERT_EQ(lib().init(nullptr), 0);
  object_ = lib().create(0, nullptr, nullptr);
  // The plug-in without WEK_Plug_HandleCapList is left out; the other four are bound.
  EXPECT_EQ(lib().is_init(&count), 4);
  EXPECT_EQ(count, 2);  // on the list of live objects and of created objects
  lib().uninit();
  count = -5;
  EXPECT_EQ(lib().is_init(&count), 0);
  EXPECT_EQ(count, -5);
}

TEST_F(ImgioHost, DiscoveryOrderNumbersAndInformationTexts) {
  Init();
  // Found in name order: raw 2, raz 3, xyz 4, zq16 5; the lower-case "q16" goes to the head.
  // The four-character extension becomes "xyz" and the long description "unknown"; its load
  // mask carries bit 30, so it is offered for saving only.
  EXPECT_EQ(Types(2, kTypesLoad | kTypesSingleOnly | kTypesNumbered),
            "Lower Case Q16 (*.q16)|q16@5|Test Raw File (*.RAW)|RAW@2|Second Raw File (*.RAW)|RAW@3|");
  EXPECT_EQ(Types(2, kTypesSave | kTypesSingleOnly | kTypesNumbered),
            "Lower Case Q16 (*.q16)|q16@5|Test Raw File (*.RAW)|RAW@2|Second Raw File (*.RAW)|RAW@3|"
            "unknown (*.xyz)|xyz@4|");
}

TEST_F(ImgioHost, RoutesTypeStringsToPlugins) {
  I_CWEKImgio& io = Init();
  struct Case {
    const char* type;
    const char* magic;  // of the file written; null: no plug-in
  } cases[] = {
      {"raw", "RAW1"},   {"RAW", "RAW1"},  {"raw@?", "RAW1"}, {"Raw@2", "RAW1"},
      {"raw@3", "RAW2"}, {"raw@4", nullptr}, {"raw@9", nullptr}, {"q16", "Q16X"},
      {"q16@5", "Q16X"}, {"q16@2", nullptr}, {"xyz", "XYZ1"},  {"xyz@4", "XYZ1"},
      {"abcd", nullptr}, {"tif", nullptr},  {"", nullptr},
  };
  auto pixels = pattern(4, 3, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const fs::path file = work_.path() / "out.bin";
    fs::remove(file);
    Bild b = record_of(4, 3);
    const int r = io.SaveFile(&b, pixels.data(), 2, c.type, 0, file.c_str(), nullptr, nullptr, 0);
    if (c.magic == nullptr) {
      EXPECT_EQ(r, kImgioNoPlugin);
      EXPECT_FALSE(fs::exists(file));
      CapList* list = reinterpret_cast<CapList*>(1);
      EXPECT_EQ(io.GetCapList(&list, c.type, 0), kImgioNoPlugin);
      EXPECT_EQ(list, nullptr);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(magic_of(file), c.magic);
    }
  }
}

TEST_F(ImgioHost, HostNameHandedToPlugins) {
  struct Case {
    const char* given;
    const char* seen;
  } cases[] = {
      {nullptr, "WEK_Imgio.dll"},
      {"MyRecorder.dll", "MyRecorder.dll"},
      {"", "MyRecorder.dll"},  // not 1 to 49 characters: the stored name stays
      {"0123456789012345678901234567890123456789012345678901", "MyRecorder.dll"},
  };
  Install({"wek_fraw.so"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given ? c.given : "null");
    ASSERT_EQ(lib().init(c.given), 0);
    EXPECT_EQ(HostNameSeenBy("wek_fraw.so"), c.seen);
    lib().uninit();
  }
}

TEST_F(ImgioHost, FileTypeLists) {
  Init({"wek_fraw.so", "wek_fraz.so", "wek_fxyz.so"});
  const std::string containers = "16bit Multi TIFF File #(*.tif)|tif|16bit WEKRAW File #(*.wekraw)|wekraw|";
  struct Case {
    int format, mode;
    std::string expected;
  } cases[] = {
      {2, kTypesLoad,
       containers + "16bit Multi Test Raw File #(*.RAW)|RAW|Test Raw File (*.RAW)|RAW|"
                    "Second Raw File (*.RAW)|RAW|"},
      {2, kTypesLoad | kTypesNumbered,
       containers + "16bit Multi Test Raw File #(*.RAW)|RAW@2|Test Raw File (*.RAW)|RAW@2|"
                    "Second Raw File (*.RAW)|RAW@3|"},
      // Saving: only plug-ins whose save mask carries 0x10000 with the filter.
      {2, kTypesSave | kTypesFiltered,
       containers + "16bit Multi Test Raw File #(*.RAW)|RAW|Test Raw File (*.RAW)|RAW|"},
      // Types that cannot be loaded back: only the plug-in whose load mask refuses.
      {2, kTypesSave | kTypesSaveOnly, "unknown (*.xyz)|xyz|"},
      {2, kTypesLoad | kTypesSingleOnly | kTypesCrLf,
       "Test Raw File (*.RAW)|RAW|\r\nSecond Raw File (*.RAW)|RAW|\r\n"},
      {0x400, kTypesLoad | kTypesSingleOnly, "error " + std::to_string(kImgioNoPlugin)},
      {2, 0, "error " + std::to_string(kImgioTypeList)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.mode);
    EXPECT_EQ(Types(c.format, c.mode), c.expected);
  }
}

TEST_F(ImgioHost, FileTypesNeedRoomForTextAndNul) {
  I_CWEKImgio& io = Init({"wek_fraz.so"});
  const std::string expected = "Second Raw File (*.RAW)|RAW|";
  const int mode = kTypesLoad | kTypesSingleOnly;
  std::vector<char> buffer(expected.size() + 1, 'x');
  EXPECT_EQ(io.GetFileTypes(buffer.data(), static_cast<int>(expected.size()), 2, mode), kImgioTypeList);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(io.GetFileTypes(nullptr, 1000, 2, mode), kImgioTypeList);
  EXPECT_EQ(io.GetFileTypes(buffer.data(), static_cast<int>(buffer.size()), 2, mode), 1);
  EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST_F(ImgioHost, PluginSettingsKeptInRegistry) {
  wek::platform::RegistryKey key("Software\\WEK\\WEK_Imgio\\wek_fraw.so");
  // A stored value of another size than the record is replaced by the plug-in's record.
  ASSERT_TRUE(key.set_bytes("Settings", {1, 2, 3, 4}));
  I_CWEKImgio& io = Init({"wek_fraw.so"});
  auto stored = key.get_bytes("Settings");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));

  // The option set through the dialog text goes back into the registry at shut-down.
  char html[] = "<input type=\"checkbox\" CHECKED>";
  EXPECT_EQ(io.SetDialogData(html, static_cast<int>(std::strlen(html)), "raw", 0), 0);
  lib().uninit();
  stored = key.get_bytes("Settings");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (std::vector<std::uint8_t>{8, 0, 0, 0, 1, 0, 0, 0}));

  // And is the user's value at the next start.
  ASSERT_EQ(lib().init(nullptr), 0);
  char* fragment = nullptr;
  int count = 0;
  EXPECT_EQ(io.GetDialogData(&fragment, &count, "RAW@?", 0), 0);
  ASSERT_NE(fragment, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_NE(std::string(fragment).find("checked"), std::string::npos);
}

TEST_F(ImgioHost, DialogCallsWithoutPlugin) {
  I_CWEKImgio& io = Init({"wek_fraw.so"});
  char* fragment = reinterpret_cast<char*>(1);
  int count = 5;
  EXPECT_EQ(io.GetDialogData(&fragment, &count, "pgm", 0), kImgioNoPlugin);
  EXPECT_EQ(fragment, nullptr);
  EXPECT_EQ(count, 0);
  char html[] = "checked";
  EXPECT_EQ(io.SetDialogData(html, 7, "pgm", 0), kImgioNoPlugin);
  CapList* list = nullptr;
  EXPECT_EQ(io.GetCapList(&list, "raw", 0), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_STREQ(list->GetAtIndex(0)->name, "Test Option");
}

TEST_F(ImgioHost, LoadFileTriesEveryHandlerOfAnyHandlerType) {
  I_CWEKImgio& io = Init({"wek_fraw.so", "wek_fraz.so"});
  const auto pixels = pattern(6, 4, 3);
  const fs::path file = work_.path() / "image.raw";
  Bild b = record_of(6, 4);
  b.exposure = 1234;
  ASSERT_EQ(io.SaveFile(&b, const_cast<std::uint16_t*>(pixels.data()), 2, "raw@3", 0, file.c_str(),
                        nullptr, nullptr, 0), 0);
  ASSERT_EQ(magic_of(file), "RAW2");

  struct Case {
    const char* type;
    int result;
  } cases[] = {
      {"raw", static_cast<int>(0x80123004u)},  // the first plug-in only: its own code
      {"raw@?", 0},                           // number 2 refuses the file, number 3 loads it
      {"raw@3", 0},
      {"", 0},  // the file's extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<std::uint16_t> got(24, 0xFFFF);
    Bild r = record_of(6, 4);
    EXPECT_EQ(io.LoadFile(&r, got.data(), 2, c.type, 0, file.c_str(), 0, nullptr, nullptr), c.result);
    if (c.result == 0) {
      EXPECT_EQ(got, pixels);
      EXPECT_EQ(r.exposure, 1234u);
      EXPECT_EQ(r.pixels, got.data());
    }
  }
}

TEST_F(ImgioHost, LoadFileArguments) {
  I_CWEKImgio& io = Init({"wek_fraw.so"});
  std::vector<std::uint16_t> buffer(16);
  Bild r = record_of(4, 4);
  EXPECT_EQ(io.LoadFile(&r, buffer.data(), 1, "raw", 0, "x.raw", 0, nullptr, nullptr), kImgioBadArgument);
  EXPECT_EQ(io.LoadFile(&r, buffer.data(), 2, "", 0, "nodot", 0, nullptr, nullptr), kImgioBadArgument);
  EXPECT_EQ(io.LoadFile(&r, buffer.data(), 2, "pgm", 0, "x.pgm", 0, nullptr, nullptr), kImgioNoPlugin);
  EXPECT_EQ(io.GetFileInfo(&r, "ab.raw", nullptr, nullptr), kImgioBadArgument);  // dot at 2
  EXPECT_EQ(io.GetFileInfo(&r, "abc.pgm", nullptr, nullptr), kImgioBadArgument);  // no handler
}

TEST_F(ImgioHost, LoadFileCentresAnotherSizeAndReadsHeaderOnly) {
  I_CWEKImgio& io = Init({"wek_fraw.so"});
  const auto pixels = pattern(4, 2, 5);
  const fs::path file = work_.path() / "small.raw";
  Bild b = record_of(4, 2);
  b.serialNumber = 77;
  ASSERT_EQ(io.SaveFile(&b, const_cast<std::uint16_t*>(pixels.data()), 2, "raw", 0, file.c_str(),
                        nullptr, nullptr, 0), 0);

  Bild info = record_of(0, 0);
  EXPECT_EQ(io.LoadFile(&info, nullptr, 2, "raw", 0, file.c_str(), kHeaderOnly, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, 4);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(info.serialNumber, 77u);

  // Into an 8 x 6 frame: two columns and two rows of margin around the image.
  std::vector<std::uint16_t> frame(48, 0xEEEE);
  Bild r = record_of(8, 6);
  ASSERT_EQ(io.LoadFile(&r, frame.data(), 2, "raw", 0, file.c_str(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 6);
  EXPECT_EQ(r.serialNumber, 77u);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = y >= 2 && y < 4 && x >= 2 && x < 6;
      const std::uint16_t want = inside ? pixels[static_cast<std::size_t>((y - 2) * 4 + x - 2)] : 0;
      EXPECT_EQ(frame[static_cast<std::size_t>(y * 8 + x)], want) << x << "," << y;
    }

  // And a stored image of files from GetFileInfo: the multi-image plug-in of the extension.
  Bild fi = record_of(0, 0);
  EXPECT_EQ(io.GetFileInfo(&fi, file.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(fi.serialNumber, 77u);
}

TEST_F(ImgioHost, MultiImagePluginSession) {
  I_CWEKImgio& io = Init({"wek_fraw.so", "wek_fraz.so"});
  const fs::path file = work_.path() / "series.raw";
  Bild b = record_of(5, 3);
  ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 2, "RAW@2", 0, nullptr, 4, nullptr, nullptr, nullptr), 0);
  for (int i = 0; i < 3; ++i) {
    auto p = pattern(5, 3, i);
    b.eventNumber = static_cast<std::uint32_t>(i);
    ASSERT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
  }
  ASSERT_EQ(io.CloseMulti(), 0);

  Bild r = record_of(5, 3);
  int count = 0;
  ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, "raw", kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) {
    std::vector<std::uint16_t> got(15);
    ASSERT_EQ(io.ReadMulti(&r, got.data(), 0, nullptr, i, &count, nullptr, nullptr), 0);
    EXPECT_EQ(got, pattern(5, 3, i));
    EXPECT_EQ(r.eventNumber, static_cast<std::uint32_t>(i));
  }
  EXPECT_EQ(io.CloseMulti(), 0);
  // "raz" has no multi-image entry points.
  EXPECT_EQ(io.OpenMulti(file.c_str(), &r, 2, "raw@3", kOpenRead, nullptr, 0, &count, nullptr, nullptr),
            kImgioNoPlugin);
}

TEST_F(ImgioHost, MultiImageSessionEndsWhenHostStops) {
  I_CWEKImgio& io = Init({"wek_fraw.so"});
  const fs::path file = work_.path() / "series.raw";
  Bild b = record_of(2, 2);
  ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 2, "raw", 0, nullptr, 4, nullptr, nullptr, nullptr), 0);
  auto p = pattern(2, 2, 0);
  ASSERT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
  lib().uninit();
  // The session was closed before the plug-in went; the object has no job left to call into
  // it, and an image saved now is not taken for written.
  EXPECT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), kImgioFailed);
  EXPECT_EQ(io.CloseMulti(), 0);
  EXPECT_EQ(fs::file_size(file), 4u + 4u + 8u + kBildHeaderSize + 8u);  // "RAWM", one image of 2 x 2
}

TEST_F(ImgioHost, DeleteObjectOnlyDeletesCreatedObjects) {
  Init({});
  EXPECT_EQ(lib().destroy(nullptr), 0);
  alignas(CWEKImgio) unsigned char not_an_object[sizeof(CWEKImgio)] = {};
  EXPECT_EQ(lib().destroy(reinterpret_cast<CWEKImgio*>(not_an_object)), kImgioBadArgument);
  EXPECT_EQ(lib().destroy(object_), 0);
  object_ = nullptr;
  int count = 0;
  EXPECT_EQ(lib().is_init(&count), 0);  // no plug-ins
}

TEST_F(ImgioHost, VersionQuery) {
  Init({"wek_fraw.so", "wek_fraz.so"});
  int major = 0, minor = 0, build = 0;
  EXPECT_EQ(lib().version(nullptr, 0, nullptr, 0, &major, &minor, &build), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 25);
  EXPECT_EQ(build, 6);

  char name[50];
  char folder[260];
  std::strcpy(name, "printmodules");
  testing::internal::CaptureStdout();
  EXPECT_EQ(lib().version(name, sizeof name, folder, sizeof folder, &major, &minor, &build), 0);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(name, "wek_imgio.so");
  EXPECT_EQ(std::string(folder), lib().dir.path().string() + "/");
  EXPECT_NE(listing.find("wek_fraw.so V1.2.0.3\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("wek_fraz.so V1.2.0.3\r\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("wek_imgio.so V1.25.0.6\r\n"), std::string::npos) << listing;

  char small[4];
  EXPECT_EQ(lib().version(small, sizeof small, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(small, "wek");
}

// Exports that write onto a small volume (a tmpfs of the test's own), 640 x 480 frames, 60
// saves, over every write path: the containers (8-bit frames as TIFF from format 1, as wekraw
// from format 2) and a multi-image plug-in (16-bit frames). However the job ends (the room
// the open computed runs out, the open is refused, the volume is filled from outside, a
// plug-in's write fails), the saves reported written are in the file with their own pixels,
// no later save is taken for written, and the close reports the failure once.
TEST_F(ImgioHost, WriteJobOnASmallVolumeReportsEveryFailure) {
  I_CWEKImgio& io = Init({"wek_fraw.so"});
  constexpr int kW = 640, kH = 480, kSaves = 60;
  constexpr int kRaw = static_cast<int>(wek::plugin::kErrWrite);
  constexpr int kCannotCreate = static_cast<int>(wek::plugin::kErrCannotCreate);
  struct Case {
    const char* name;
    const char* type;
    int format;
    int bytes_per_pixel;
    std::uint64_t volume;
    int filled_after;  // saves after which another program fills the volume (-1: never)
    bool missing_folder;
    int open;
    int failure;  // the save that ends the job
    int later;    // every save after it, and the close
  };
  const Case cases[] = {
      {"tif, 8 MB", "tif", 1, 1, 8 << 20, -1, false, 0, kImgioDiskFull, kImgioDiskFull},
      {"wekraw, 8 MB", "wekraw", 2, 1, 8 << 20, -1, false, 0, kImgioDiskFull, kImgioDiskFull},
      {"plug-in, 8 MB", "raw", 2, 2, 8 << 20, -1, false, 0, kRaw, kImgioFailed},
      {"tif, 200 kB", "tif", 1, 1, 200 << 10, -1, false, kImgioFailed, kImgioFailed, kImgioFailed},
      {"wekraw, 200 kB", "wekraw", 2, 1, 200 << 10, -1, false, kImgioFailed, kImgioFailed, kImgioFailed},
      {"plug-in, no folder", "raw", 2, 2, 8 << 20, -1, true, kCannotCreate, kImgioFailed, kImgioFailed},
      {"tif, filled", "tif", 1, 1, 8 << 20, 5, false, 0, kImgioFailed, kImgioFailed},
      {"wekraw, filled", "wekraw", 2, 1, 8 << 20, 5, false, 0, kImgioFailed, kImgioFailed},
      {"plug-in, filled", "raw", 2, 2, 8 << 20, 5, false, 0, kRaw, kImgioFailed},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wek::testsupport::SmallDisk disk(work_.path() / ("disk" + std::to_string(round++)), c.volume);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path file = disk.path() / (c.missing_folder ? "missing" : "") / (std::string("take.") + c.type);
    Bild b = record_of(kW, kH);
    b.bytesPerPixel = static_cast<std::uint8_t>(c.bytes_per_pixel);
    b.bitsPerPixel = static_cast<std::uint8_t>(8 * c.bytes_per_pixel);
    // One slot, waited for: a save that succeeds tells that the image before it is written.
    ASSERT_EQ(io.OpenMulti(file.c_str(), &b, c.format, c.type, kOpenRingSize, nullptr, 1, nullptr,
                           nullptr, nullptr),
              c.open);

    // Every column of frame n holds its own value: the frame reads back the same whichever
    // way up its rows were stored.
    auto frame = [&](int n) {
      std::vector<std::uint16_t> p(static_cast<std::size_t>(kW) * kH);
      auto* bytes = reinterpret_cast<std::uint8_t*>(p.data());
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * kW + x;
          if (c.bytes_per_pixel == 1) bytes[i] = static_cast<std::uint8_t>(n * 37 + x);
          else p[i] = static_cast<std::uint16_t>(n * 1000 + x);
        }
      return p;
    };
    int written = 0;
    std::vector<int> results;
    for (int n = 0; n < kSaves; ++n) {
      if (n == c.filled_after) {
        // Another program takes all room that is left.
        const int fd = ::open((disk.path() / "other.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(64 << 10, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        ::close(fd);
      }
      auto p = frame(n);
      b.eventNumber = static_cast<std::uint32_t>(n);
      results.push_back(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0));
      if (results.back() == 0 && written == n) ++written;
    }
    std::string all;
    for (int r : results) all += std::to_string(static_cast<unsigned>(r)) + " ";
    SCOPED_TRACE("results: " + all);
    ASSERT_LT(written, kSaves) << "the volume never ran out";
    EXPECT_EQ(results[static_cast<std::size_t>(written)], c.failure);
    for (int n = written + 1; n < kSaves; ++n) ASSERT_EQ(results[static_cast<std::size_t>(n)], c.later) << "save " << n;
    EXPECT_EQ(io.CloseMulti(), c.later);
    EXPECT_EQ(io.CloseMulti(), 0) << "the failure is reported once";
    if (c.open != 0) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    if (c.filled_after < 0) {
      // The volume takes every image it has room for.
      const std::uint64_t image = static_cast<std::uint64_t>(kW) * kH * c.bytes_per_pixel;
      EXPECT_GE(static_cast<std::uint64_t>(written) + 2, c.volume / (image + 1400));
    }

    // What the file holds: the images reported written, each with its own frame.
    int count = 0;
    Bild r = record_of(kW, kH);
    ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, c.type, kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
    // With one slot the image of the last save reported written may still have been on its
    // way when another program took the room: the close reported that failure.
    const int sure = c.filled_after >= 0 ? written - 1 : written;
    EXPECT_GE(count, sure);
    EXPECT_LE(count, written);
    for (int n = 0; n < count; ++n) {
      std::vector<std::uint16_t> got(static_cast<std::size_t>(kW) * kH);
      Bild rec = record_of(kW, kH);
      ASSERT_EQ(io.ReadMulti(&rec, got.data(), 0, nullptr, n, &count, nullptr, nullptr), 0) << n;
      EXPECT_EQ(rec.eventNumber, static_cast<std::uint32_t>(n));
      const auto want = frame(n);
      ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size() * c.bytes_per_pixel), 0) << "image " << n;
    }
    EXPECT_EQ(io.CloseMulti(), 0);
    if (std::string(c.type) != "raw") {
      // libtiff: one directory per image the file holds, a chain that ends without error.
      const auto run = wek::videotest::run_tool({"/usr/bin/tiffinfo", file.string()});
      EXPECT_EQ(run.status, 0) << run.err;
      int dirs = 0;
      for (std::size_t at = 0; (at = run.out.find("TIFF Directory at offset", at)) != std::string::npos; ++at) ++dirs;
      EXPECT_EQ(dirs, count) << run.err;
    }
  }
}

}  // namespace
