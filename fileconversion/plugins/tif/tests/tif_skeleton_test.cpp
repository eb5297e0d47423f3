// The TIFF plug-in's skeleton: information text, masks, settings record, the alignment option
// with its fragment, and the version query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_under_test.h"

namespace {

using namespace plugin_test;

// Opens the plug-in once for this file's tests and returns the same object on every call, so
// settings written by one test are seen by the next.
PluginUnderTest& tif() {
  static PluginUnderTest& plugin = PluginUnderTest::Open("FTIF");
  return plugin;
}

TEST(TifSkeleton, InformationTextMasksAndSettings) {
  PluginUnderTest& p = tif();
  char text[100];
  // Filling with 'x' lets the 18-byte comparison below see the embedded NULs that GetPlugInfo
  // writes, instead of bytes the buffer held before.
  std::memset(text, 'x', sizeof text);
  int save = 0, load = 0;
  PLUGIN_SETTINGS* settings = nullptr;
  // GetPlugInfo reports success as 0 and hands out a pointer into the plug-in's own settings
  // record through the last argument.
  ASSERT_EQ(p.GetPlugInfo(text, sizeof text, &save, &load, &settings), 0u);
  EXPECT_EQ(std::string(text, 18), std::string("TIF\tTIFF File\0wek\0", 18));
  EXPECT_EQ(save, 0x10503);
  EXPECT_EQ(load, 0x2);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size, 8);
  EXPECT_EQ(settings->value, 1);
  // Clearing the value through the returned pointer and calling again shows that each GetPlugInfo
  // call writes the alignment value back to 1.
  settings->value = 0;
  p.GetPlugInfo(text, sizeof text, &save, &load, &settings);
  EXPECT_EQ(settings->value, 1) << "every call resets the alignment value";
}

TEST(TifSkeleton, AlignmentOptionAndFragment) {
  PluginUnderTest& p = tif();
  // With the option at 1, the single capability reports its bool value as -1.
  p.SetOption(1);
  CapList* list = nullptr;
  ASSERT_EQ(p.GetCapList(&list), 0u);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 1);
  const PLUGIN_CAPS* caps = list->GetAtIndex(0);
  EXPECT_STREQ(caps->name, "Single TIFF File 16bit Alignment");
  EXPECT_STREQ(caps->help, "Sets the alignment of the 16bit single TIFF file.");
  EXPECT_EQ(caps->labelCount, 2);
  EXPECT_STREQ(caps->labels[0], "Lower");
  EXPECT_STREQ(caps->labels[1], "Upper");
  EXPECT_EQ(caps->value->type, kCapTypeBool);
  EXPECT_EQ(caps->value->boolValue, -1);

  char* html = nullptr;
  int count = 0;
  ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(html, "<input type=\"checkbox\" name=\"Checkbox1\" checked id=\"Checkbox1\">Upper aligned 16bit tif file<br>");
  char edited[] = "<INPUT TYPE=\"checkbox\">";
  // The edited fragment has no "checked" attribute, so the alignment value drops to 0 and the next
  // fragment reads "Lower".
  ASSERT_EQ(p.SetDialogData(edited, static_cast<int>(sizeof edited)), 0u);
  EXPECT_EQ(p.settings->value, 0);
  ASSERT_EQ(p.GetDialogData(&html, &count), 0u);
  EXPECT_STREQ(html, "<input type=\"checkbox\" name=\"Checkbox1\" id=\"Checkbox1\">Lower aligned 16bit tif file<br>");
  // The plug-in object is shared by later tests, so the option goes back to 1 (Upper) before this
  // test ends.
  p.SetOption(1);
}

TEST(TifSkeleton, VersionQuery) {
  char name[50] = {};
  char folder[260] = {};
  int major = 0, minor = 0, build = 0;
  ASSERT_EQ(tif().GetVersionInfo(name, sizeof name, folder, sizeof folder, &major, &minor, &build), 0u);
  EXPECT_STREQ(name, "wek_ftif.so");
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 25);
  EXPECT_EQ(build, 3);
  // The returned folder ends with a '/' separator.
  EXPECT_EQ(folder[std::strlen(folder) - 1], '/');
}

}  // namespace
