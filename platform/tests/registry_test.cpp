/*
 * Tests RegistryKey, which keeps registry-style keys in folders under the isolated configuration
 * home. Typed string, number and byte values round-trip, and an empty string is distinct from a
 * missing value. Reading a value as the wrong type gives nothing, and names match regardless of
 * case. ".." parts cannot leave the root, and values and subkeys can be listed and removed. The
 * fixture gives each test its own IsolatedEnvironment.
 */
#include "wek/platform/registry.h"

#include <gtest/gtest.h>

#include "wek/testsupport/scoped_env.h"

using namespace wek::platform;

class Registry : public ::testing::Test {
 protected:
  wek::testsupport::IsolatedEnvironment env;
};

TEST_F(Registry, TypedValuesRoundTripAndMissingDiffersFromEmpty) {
  RegistryKey key("Software\\WEK\\WEK_Imgio\\Test");
  EXPECT_FALSE(key.exists());
  EXPECT_FALSE(key.get_string("name").has_value());
  ASSERT_TRUE(key.set_string("empty", ""));
  ASSERT_TRUE(key.set_string("name", "wekraw files"));
  // A number with the top bit set checks that all 32 bits come back.
  ASSERT_TRUE(key.set_number("count", 0xDEADBEEF));
  ASSERT_TRUE(key.set_bytes("blob", {0, 1, 2, 255}));
  EXPECT_TRUE(key.exists());
  EXPECT_EQ(key.get_string("empty").value(), "");
  EXPECT_EQ(key.get_string("name").value(), "wekraw files");
  EXPECT_EQ(key.get_number("count").value(), 0xDEADBEEFu);
  EXPECT_EQ(key.get_bytes("blob").value(), (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_TRUE(key.folder().string().starts_with(env.config_home().string()));
}

TEST_F(Registry, ValueOfAnotherTypeReadsAsMissing) {
  RegistryKey key("Software\\WEK\\T");
  key.set_string("v", "text");
  EXPECT_FALSE(key.get_number("v").has_value());
  EXPECT_FALSE(key.get_bytes("v").has_value());
}

TEST_F(Registry, NamesAreCaseInsensitiveAndSlashesCannotEscape) {
  RegistryKey a("Software\\WEK\\Mixed");
  a.set_number("Value", 7);
  // A differently cased key path and value name reach the same stored value.
  RegistryKey b("software\\wek\\MIXED");
  EXPECT_EQ(b.get_number("VALUE").value(), 7u);
  RegistryKey evil("Software\\..\\..\\..\\escape");
  evil.set_string("../../x", "y");
  // Even with ".." in the key path and the value name, the key's folder stays under the root and
  // the value reads back under its own name.
  EXPECT_TRUE(evil.folder().string().starts_with(RegistryKey::root().string()));
  EXPECT_EQ(evil.get_string("../../x").value(), "y");
  EXPECT_FALSE(std::filesystem::exists(env.root() / "x"));
}

TEST_F(Registry, RemoveAndListing) {
  RegistryKey key("Software\\WEK\\List");
  key.set_number("a", 1);
  key.set_number("b.c", 2);
  RegistryKey("Software\\WEK\\List\\Sub").set_number("x", 1);
  auto values = key.values();
  // The listing order is not fixed, so the values are sorted before comparing.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b.c"}));
  // The subkey created as "Sub" is listed in lower case.
  EXPECT_EQ(key.subkeys(), (std::vector<std::string>{"sub"}));
  EXPECT_TRUE(key.remove_value("a"));
  EXPECT_FALSE(key.get_number("a").has_value());
  // Removing a value that is already gone returns false.
  EXPECT_FALSE(key.remove_value("a"));
}
