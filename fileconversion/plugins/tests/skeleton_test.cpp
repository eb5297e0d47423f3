// The skeleton every plug-in shares, through the exported functions of the built plug-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_under_test.h"
#include "wek/testsupport/scoped_env.h"

namespace {

using plugin_test::PluginUnderTest;
using wek::testsupport::bin_dir;

// Result every writer gives from its read entry points; kept unsigned because entry points return
// 32-bit codes, which need unsigned constants to compare without sign warnings.
constexpr std::uint32_t kNotSupported = 0x80123004;

// One row per plug-in: the expected GetPlugInfo text, save and load masks, size of its settings
// record and version triple.
struct SkeletonCase {
  const char* word;
  const char* info;  // before the NUL
  int save_mask;
  int load_mask;
  int settings_size;
  int major, minor, build;
  // Whether LoadFile zeroes its output count when refusing; only the FBMP row leaves it as the
  // caller set it.
  bool load_clears_out;
};

// Every row has a load mask of 0, which matches WriteOnlyPluginsRefuseToRead expecting each
// plug-in to refuse reading.
const SkeletonCase kSkeletonCases[] = {
    {"FFTS", "FTS\tFITS File", 0x10002, 0, 4, 1, 25, 1, true},
    {"FPFM", "PFM\tPortable Float Map", 0x103, 0, 8, 1, 25, 1, true},
    {"FPPM", "PPM\tPortable Pixmap", 0x100, 0, 8, 1, 25, 3, true},
    {"FPGM", "PGM\tPortable Graymap", 0x3, 0, 8, 1, 25, 3, true},
    {"FASC", "ASC\tASCII File", 0x2, 0, 8, 1, 25, 4, true},
    {"FBMP", "BMP\tBitmap File", 0x10301, 0, 4, 1, 25, 1, false},
};

// Gives gtest the plug-in word for failure messages instead of a byte dump of the struct.
void PrintTo(const SkeletonCase& c, std::ostream* os) { *os << c.word; }

class PluginSkeleton : public ::testing::TestWithParam<SkeletonCase> {};

TEST_P(PluginSkeleton, InformationTextMasksAndSettings) {
  const SkeletonCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  // Pre-filled with 'x' so bytes the plug-in wrote can be told from untouched ones.
  char text[100];
  std::memset(text, 'x', sizeof text);
  int save = -1, load = -1;
  PLUGIN_SETTINGS* settings = nullptr;
  ASSERT_EQ(p.GetPlugInfo(text, sizeof text, &save, &load, &settings), 0u);
  const std::size_t n = std::strlen(c.info);
  EXPECT_EQ(std::string(text), c.info);
  // The text is two NUL-terminated strings back to back: for "FTS\tFITS File" (13 characters)
  // bytes 14 to 17 must be 'w', 'e', 'k', NUL.
  EXPECT_EQ(std::string(text + n + 1, 4), std::string("wek\0", 4));
  EXPECT_EQ(save, c.save_mask);
  EXPECT_EQ(load, c.load_mask);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size, c.settings_size);
  // Only records of size 8 carry an option value; the 4-byte records of FFTS and FBMP are not
  // probed.
  if (c.settings_size == 8) {
    // Every call resets the value; the host restores the user's value afterwards.
    settings->value = 7;
    p.GetPlugInfo(text, sizeof text, &save, &load, &settings);
    EXPECT_EQ(settings->value, 0);
  }
}

TEST_P(PluginSkeleton, InformationTextIsCutToTheBuffer) {
  const SkeletonCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  char text[8];
  std::memset(text, 'x', sizeof text);
  // With size 5 the copy keeps 4 characters and a NUL, e.g. "FTS\t" for FFTS.
  ASSERT_EQ(p.GetPlugInfo(text, 5, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(std::string(text), std::string(c.info, 4));
  EXPECT_EQ(text[5], 'x');  // nothing beyond the given size
  // A null buffer with a non-zero size is still a success, not an error.
  EXPECT_EQ(p.GetPlugInfo(nullptr, 100, nullptr, nullptr, nullptr), 0u);
}

TEST_P(PluginSkeleton, WriteOnlyPluginsRefuseToRead) {
  const SkeletonCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  wek::imgio::Bild record{};
  int out = 5;
  // The output is preset to 5 so that clearing it to 0 is observable.
  EXPECT_EQ(p.GetFileInfo(&record, "x", nullptr, &out), kNotSupported);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(p.LoadFile(&record, 2, nullptr, "x", nullptr, &out), kNotSupported);
  EXPECT_EQ(out, c.load_clears_out ? 0 : 5);
}

TEST_P(PluginSkeleton, VersionQueryNamesItsOwnFileAndFolder) {
  const SkeletonCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  char name[50], folder[4096];
  int major = 0, minor = 0, build = 0;
  ASSERT_EQ(p.GetVersionInfo(name, sizeof name, folder, sizeof folder, &major, &minor, &build),
            0u);
  EXPECT_EQ(std::string(name), p.file);
  // weakly_canonical resolves links, so the plug-in must report its resolved folder, ending in
  // '/'.
  const std::string expected_folder =
      std::filesystem::weakly_canonical(bin_dir()).string() + "/";
  EXPECT_EQ(std::string(folder), expected_folder);
  EXPECT_EQ(major, c.major);
  EXPECT_EQ(minor, c.minor);
  EXPECT_EQ(build, c.build);
}

TEST_P(PluginSkeleton, VersionQueryStaysWithinSmallBuffers) {
  const SkeletonCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  struct Sizes {
    int name, folder;
  };
  // {1,1} leaves only a NUL, {4,3} keeps 3 and 2 characters (for "wek_ffts.so", "wek"), {0,0}
  // writes nothing at all.
  for (const Sizes s : {Sizes{1, 1}, Sizes{4, 3}, Sizes{0, 0}}) {
    char name[16], folder[16];
    std::memset(name, 'x', sizeof name);
    std::memset(folder, 'x', sizeof folder);
    ASSERT_EQ(p.GetVersionInfo(name, s.name, folder, s.folder, nullptr, nullptr, nullptr), 0u);
    if (s.name > 0) {
      EXPECT_EQ(std::string(name), p.file.substr(0, s.name - 1));
    }
    // The byte at the given size is the first one the plug-in may not touch; with size 0 that is
    // the first byte of the buffer.
    EXPECT_EQ(name[s.name], 'x');
    if (s.folder > 0) {
      // The folder is cut to size minus one characters plus its NUL, like the name.
      EXPECT_EQ(std::strlen(folder), static_cast<std::size_t>(s.folder - 1));
    }
    EXPECT_EQ(folder[s.folder], 'x');
  }
  // Null buffers: only the numbers.
  int major = 0, minor = 0, build = 0;
  // Null buffers with non-zero sizes: the call still succeeds and fills the numbers.
  EXPECT_EQ(p.GetVersionInfo(nullptr, 50, nullptr, 260, &major, &minor, &build), 0u);
  EXPECT_EQ(major, c.major);
  EXPECT_EQ(build, c.build);
}

TEST_P(PluginSkeleton, CapListNullPointerIsHarmless) {
  PluginUnderTest& p = PluginUnderTest::Open(GetParam().word);
  EXPECT_EQ(p.GetCapList(nullptr), 0u);
}

// Names each instance by plug-in word, e.g.
// AllWriters/PluginSkeleton.CapListNullPointerIsHarmless/FFTS.
INSTANTIATE_TEST_SUITE_P(AllWriters, PluginSkeleton, ::testing::ValuesIn(kSkeletonCases),
                         [](const auto& info) { return std::string(info.param.word); });

// ---- Options and their HTML fragments ----

struct BooleanCase {
  const char* word;
  const char* name;
  const char* help;
  const char* label;  // in the fragment
};

// PPM and PGM are the two plug-ins whose single option is a yes/no choice.
const BooleanCase kBooleanCases[] = {
    {"FPPM", "Binary PPM File", "Sets the format of the ppm file.", "Binary ppm file"},
    {"FPGM", "Binary PGM File", "Sets the format of the pgm file.", "Binary pgm file"},
};

void PrintTo(const BooleanCase& c, std::ostream* os) { *os << c.word; }

class PluginBooleanOption : public ::testing::TestWithParam<BooleanCase> {};

TEST_P(PluginBooleanOption, ListDescribesTheOption) {
  const BooleanCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  CapList* list = nullptr;
  ASSERT_EQ(p.GetCapList(&list), 0u);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 1);
  const PLUGIN_CAPS* caps = list->GetAtIndex(0);
  ASSERT_NE(caps, nullptr);
  EXPECT_STREQ(caps->name, c.name);
  EXPECT_STREQ(caps->help, c.help);
  EXPECT_EQ(caps->labelCount, 2);
  EXPECT_STREQ(caps->labels[0], "No");
  EXPECT_STREQ(caps->labels[1], "Yes");
  ASSERT_NE(caps->value, nullptr);
  EXPECT_EQ(caps->value->type, kCapTypeBool);
  // A freshly built list starts unchecked.
  EXPECT_EQ(caps->value->boolValue, 0);
  EXPECT_EQ(caps->reserved[0], 0u);
  EXPECT_EQ(caps->reserved[1], 0u);

  // Released at shut-down: the option goes back into the settings record.
  caps->value->boolValue = -1;
  // Releasing the list stores the option back: a list value of -1 becomes 1 in the settings
  // record, and the list pointer is then null.
  p.HandleCapList(0, 1);
  EXPECT_EQ(p.settings->value, 1);
  ASSERT_EQ(p.GetCapList(&list), 0u);
  EXPECT_EQ(list, nullptr);
  // Built again from the settings value.
  p.HandleCapList(1, 0);
  p.GetCapList(&list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetAtIndex(0)->value->boolValue, -1);
}

TEST_P(PluginBooleanOption, FragmentRoundTrip) {
  const BooleanCase& c = GetParam();
  PluginUnderTest& p = PluginUnderTest::Open(c.word);
  // The two fragments differ only in the " checked" attribute before the id.
  const std::string off = std::string("<input type=\"checkbox\" name=\"Checkbox1\" id=\"Checkbox1\">") +
                          c.label + "<br>";
  const std::string on =
      std::string("<input type=\"checkbox\" name=\"Checkbox1\" checked id=\"Checkbox1\">") +
      c.label + "<br>";
  char* html = nullptr;
  int count = 0;
  ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(std::string(html), off);
  EXPECT_EQ(count, 1);

  struct Edit {
    std::string text;
    int length;  // -1: the whole text
    bool on;
  };
  // Edits are parsed without regard to case or attribute layout; only the word "checked" within
  // the given length decides.
  const Edit edits[] = {
      {on, -1, true},
      {"", -1, false},
      {"<INPUT TYPE=CHECKBOX CHECKED>", -1, true},
      {off, -1, false},
      {"checked", 3, false},  // only the given length is read
  };
  for (const Edit& e : edits) {
    std::string text = e.text;
    const int length = e.length < 0 ? static_cast<int>(text.size()) : e.length;
    ASSERT_EQ(p.SetDialogData(text.data(), length), 0u) << e.text;
    ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
    EXPECT_EQ(std::string(html), e.on ? on : off) << e.text;
    // The settings record follows each edit at once, without releasing the list.
    EXPECT_EQ(p.settings->value, e.on ? 1 : 0) << e.text;
  }
  // The edited text is lower-cased in place, within its length.
  std::string upper = "CHECKED XYZ";
  // Only the first 7 bytes are lowered; " XYZ" lies past the given length.
  p.SetDialogData(upper.data(), 7);
  EXPECT_EQ(upper, "checked XYZ");
}

INSTANTIATE_TEST_SUITE_P(Binary, PluginBooleanOption, ::testing::ValuesIn(kBooleanCases),
                         [](const auto& info) { return std::string(info.param.word); });

// The label index is the option value and the value attribute in the fragment.
const char* const kSeparatorLabels[] = {"TAB",     "SPACE",    "SEMICOLON ;", "COLON :",
                                        "COMMA ,", "HYPHEN -", "SLASH /",     "BACKSLASH \\"};

// Builds the expected select fragment; for selected 3 it contains `value="3" selected>COLON :<`,
// and no other option is marked.
std::string separator_fragment(int selected) {
  std::string s = "ASCII separator <select name=\"title\">";
  for (int i = 0; i < 8; ++i) {
    const std::string label = kSeparatorLabels[i];
    s += "<OPTION label=\"" + label + "\" value=\"" + std::to_string(i) + "\"" +
         (i == selected ? " selected" : "") + ">" + label + "</OPTION>";
  }
  return s + "</select><br>";
}

TEST(PluginSeparatorOption, ListHasEightChoices) {
  PluginUnderTest& p = PluginUnderTest::Open("FASC");
  CapList* list = nullptr;
  p.GetCapList(&list);
  ASSERT_NE(list, nullptr);
  const PLUGIN_CAPS* caps = list->GetAtIndex(0);
  EXPECT_STREQ(caps->name, "ASCII File Separator");
  EXPECT_STREQ(caps->help, "Selects a separator for the values in the ASCII file.");
  ASSERT_EQ(caps->labelCount, 8);
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(caps->labels[i], kSeparatorLabels[i]);
  // Unlike the yes/no option, this value is a 32-bit integer starting at 0 (TAB).
  EXPECT_EQ(caps->value->type, kCapTypeInt32);
  EXPECT_EQ(caps->value->intValue, 0);
}

TEST(PluginSeparatorOption, FragmentMarksTheCurrentChoice) {
  PluginUnderTest& p = PluginUnderTest::Open("FASC");
  p.SetOption(3);
  char* html = nullptr;
  int count = 0;
  ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::string(html), separator_fragment(3));
  EXPECT_NE(std::string(html).find("value=\"3\" selected>COLON :<"), std::string::npos);
}

TEST(PluginSeparatorOption, EditedFragmentSetsTheChoice) {
  PluginUnderTest& p = PluginUnderTest::Open("FASC");
  struct Edit {
    std::string text;
    int expected;
  };
  // Edits apply in turn, so each refused edit after the third leaves the 2 it set.
  const Edit edits[] = {
      {separator_fragment(5), 5},
      {separator_fragment(7), 7},
      {"<OPTION VALUE=2 SELECTED>", 2},
      // Marks missing or the number out of range: nothing changes.
      {"<option value=\"4\">", 2},
      {"<option value=\"9\" selected>", 2},
      {"<option label=\"x\" selected>", 2},
      {"selected", 2},
      {"", 2},
  };
  for (const Edit& e : edits) {
    std::string text = e.text;
    ASSERT_EQ(p.SetDialogData(text.data(), static_cast<int>(text.size())), 0u);
    CapList* list = nullptr;
    p.GetCapList(&list);
    // Both the rebuilt list and the settings record must show the choice.
    EXPECT_EQ(list->GetAtIndex(0)->value->intValue, e.expected) << e.text;
    EXPECT_EQ(p.settings->value, e.expected) << e.text;
  }
}

TEST(PluginSeparatorOption, DamagedStoredChoiceStartsAtTheFirst) {
  PluginUnderTest& p = PluginUnderTest::Open("FASC");
  // 12 is outside 0..7, so the fragment marks TAB, the first choice.
  p.SetOption(12);
  char* html = nullptr;
  int count = 0;
  ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
  EXPECT_EQ(std::string(html), separator_fragment(0));
}

TEST(PluginNoOption, ListStaysNullAndFragmentIsEmpty) {
  for (const char* word : {"FFTS", "FPFM", "FBMP"}) {
    PluginUnderTest& p = PluginUnderTest::Open(word);
    // Non-null sentinels, never dereferenced, prove the plug-in writes null rather than leaving
    // the outputs alone.
    CapList* list = reinterpret_cast<CapList*>(1);
    EXPECT_EQ(p.GetCapList(&list), 0u);
    EXPECT_EQ(list, nullptr) << word;
    char* html = reinterpret_cast<char*>(1);
    int count = 5;
    EXPECT_EQ(p.GetDialogData(&html, &count), 0u);
    EXPECT_EQ(html, nullptr) << word;
    EXPECT_EQ(count, 0) << word;
    char edit[] = "checked";
    // Plug-ins without an option accept an edit and ignore it.
    EXPECT_EQ(p.SetDialogData(edit, 7), 0u) << word;
  }
}

TEST(PluginOptionLifetime, FragmentOutsideTheOptionListLifetimeIsRefused) {
  PluginUnderTest& p = PluginUnderTest::Open("FPGM");
  // After release the fragment calls fail with a non-zero code and clear their outputs.
  p.HandleCapList(0, 1);
  char* html = reinterpret_cast<char*>(1);
  int count = 5;
  EXPECT_NE(p.GetDialogData(&html, &count), 0u);
  EXPECT_EQ(html, nullptr);
  EXPECT_EQ(count, 0);
  char edit[] = "checked";
  EXPECT_NE(p.SetDialogData(edit, 7), 0u);
  // Rebuilds the list, putting the plug-in back in the state Open leaves it in.
  p.HandleCapList(1, 0);
}

}  // namespace
