// The Q16 plug-in's skeleton: information text, masks, a settings record without value, no
// option, and the version query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_under_test.h"

namespace {

using namespace plugin_test;

// Runs the plug-in's information query and checks its text, save and load masks, settings record,
// empty option list, empty dialog data and version details.
TEST(Q16Skeleton, InformationTextMasksNoOptionAndVersion) {
  PluginUnderTest& p = PluginUnderTest::Open("FQ16");
  char text[100];
  int save = 0, load = 0;
  PLUGIN_SETTINGS* settings = nullptr;
  ASSERT_EQ(p.GetPlugInfo(text, sizeof text, &save, &load, &settings), 0u);
  // Compares a fixed 21 bytes so the embedded NULs are checked too; building the string from the
  // pointer alone would stop at the first NUL.
  EXPECT_EQ(std::string(text, 21), std::string("Q16\tWEK Q16 File\0wek\0", 21));
  EXPECT_EQ(save, 0x10002);
  EXPECT_EQ(load, 0x2);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size, 4);

  // The list pointer starts out non-null, so the null check below shows that the call itself
  // cleared it.
  CapList* list = reinterpret_cast<CapList*>(&text);
  ASSERT_EQ(p.GetCapList(&list), 0u);
  EXPECT_EQ(list, nullptr);
  // Both outputs are preset to non-empty values so the checks show that the call wrote null and
  // zero.
  char* html = text;
  int count = 5;
  ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
  EXPECT_EQ(html, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(p.SetFileDllInfo("Host.dll"), 0u);

  char name[50] = {};
  char folder[260] = {};
  int major = 0, minor = 0, build = 0;
  ASSERT_EQ(p.GetVersionInfo(name, sizeof name, folder, sizeof folder, &major, &minor, &build), 0u);
  EXPECT_STREQ(name, "wek_fq16.so");
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 25);
  EXPECT_EQ(build, 2);
  // The folder is expected to end with a slash, so a file name can be appended to it directly.
  EXPECT_EQ(folder[std::strlen(folder) - 1], '/');
}

}  // namespace
