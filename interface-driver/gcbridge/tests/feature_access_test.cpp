// Feature access by name against node maps of the GenICam runtime: every accessor's value
// path, its refusals and its neutral result on a runtime exception.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "feature_access.h"

using namespace gcbridge;
using namespace GenApi;

namespace {

// Backs the register nodes with a zeroed 256-byte memory, so PortValue reads 0 until written.
// Setting fail makes every Read and Write throw, which is how the tests push a runtime exception
// through the accessors.
class RegisterPort : public IPort {
 public:
  // The port always reports RW, so narrower access such as the WO of TriggerReg comes only from
  // the node's own declaration in kXml.
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    if (fail) throw std::runtime_error("port down");
    std::memcpy(buffer, mem + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    if (fail) throw std::runtime_error("port down");
    std::memcpy(mem + address, buffer, static_cast<size_t>(length));
  }
  std::uint8_t mem[0x100] = {};
  bool fail = false;
};

// Each node serves one case. Width has limits 16 to 2048 in steps of 16, and ReadOnly has RO
// imposed. Hex, Address and Mac differ only in Representation, which selects getString's text
// form. Flag is a Boolean over FlagValue, which also gates the Hidden entry. Undefined holds 3,
// which none of its entries has, and Start writes its CommandValue 1 to TriggerReg at 0x20.
const char* kXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Test" VendorName="WEK" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="00000000-0000-0000-0000-000000000001" VersionGuid="00000000-0000-0000-0000-000000000002"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Port Name="Device"/>
  <Integer Name="Width"><Value>640</Value><Min>16</Min><Max>2048</Max><Inc>16</Inc></Integer>
  <Integer Name="Negative"><Value>-42</Value></Integer>
  <Integer Name="ReadOnly"><ImposedAccessMode>RO</ImposedAccessMode><Value>7</Value></Integer>
  <Integer Name="Hex"><Value>0</Value><Representation>HexNumber</Representation></Integer>
  <Integer Name="Address"><Value>0</Value><Representation>IPV4Address</Representation></Integer>
  <Integer Name="Mac"><Value>0</Value><Representation>MACAddress</Representation></Integer>
  <IntReg Name="PortValue">
    <Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Boolean Name="Flag"><pValue>FlagValue</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <Integer Name="FlagValue"><Value>0</Value></Integer>
  <Float Name="Exposure"><Value>100.5</Value><Min>10</Min><Max>1000000</Max><Inc>0.5</Inc><Unit>us</Unit></Float>
  <Float Name="Tiny"><Value>0.000012345678</Value></Float>
  <String Name="Label"><Value>hello</Value></String>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>5</Value></EnumEntry>
    <EnumEntry Name="Hidden"><pIsAvailable>FlagValue</pIsAvailable><Value>9</Value></EnumEntry>
    <Value>5</Value>
  </Enumeration>
  <Enumeration Name="Undefined">
    <EnumEntry Name="A"><Value>1</Value></EnumEntry>
    <Value>3</Value>
  </Enumeration>
  <IntReg Name="TriggerReg">
    <Address>0x20</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Command Name="Start"><pValue>TriggerReg</pValue><CommandValue>1</CommandValue></Command>
</RegisterDescription>
)";

class GcbridgeFeatureAccess : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so every test starts from the values in kXml.
  // The ASSERT ends the test before any accessor runs against a map whose port did not connect.
  void SetUp() override {
    map._LoadXMLFromString(kXml);
    ASSERT_TRUE(map._Connect(&port));
  }
  // Copies the raw four bytes, so the value comes out in host byte order; this is used only to see
  // the 1 that Start writes.
  std::uint32_t reg(std::size_t address) const {
    std::uint32_t v;
    std::memcpy(&v, port.mem + address, 4);
    return v;
  }
  NodeMap map{"Device"};
  RegisterPort port;
};

// The outputs start at -1, so one left unwritten would show. Negative checks that the sign
// survives the read.
TEST_F(GcbridgeFeatureAccess, GetIntegerReturnsValueAndLimits) {
  std::int64_t mn = -1, mx = -1, inc = -1;
  EXPECT_EQ(getInteger(map, "Width", &mn, &mx, &inc), 640);
  EXPECT_EQ(mn, 16);
  EXPECT_EQ(mx, 2048);
  EXPECT_EQ(inc, 16);
  EXPECT_EQ(getInteger(map, "Negative"), -42);
}

// For an enumeration there is no range: min, max and inc all receive the current entry's value, 5
// from On.
TEST_F(GcbridgeFeatureAccess, GetIntegerOfEnumerationGivesCurrentEntryInAllOutputs) {
  std::int64_t mn = 0, mx = 0, inc = 0;
  EXPECT_EQ(getInteger(map, "Mode", &mn, &mx, &inc), 5);
  EXPECT_EQ(mn, 5);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(inc, 5);
}

// The outputs start at 9 and "x", so the test proves that a failed read clears them rather than
// leaving them untouched. The failures come from a missing name and from the wrong node type.
TEST_F(GcbridgeFeatureAccess, FailedReadsGiveNeutralValuesAndClearedOutputs) {
  std::int64_t mn = 9, mx = 9, inc = 9;
  EXPECT_EQ(getInteger(map, "Missing", &mn, &mx, &inc), 0);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(inc, 0);
  EXPECT_EQ(getInteger(map, "Label"), 0);  // not an integer
  double fmn = 9, fmx = 9, finc = 9;
  std::string unit = "x";
  EXPECT_EQ(getFloat(map, "Width", &fmn, &fmx, &finc, &unit), 0.0);  // not a float
  EXPECT_EQ(fmn, 0.0);
  EXPECT_EQ(fmx, 0.0);
  EXPECT_EQ(finc, 0.0);
  EXPECT_EQ(unit, "");
  EXPECT_FALSE(getBoolean(map, "Width"));
  EXPECT_EQ(getEnum(map, "Width"), "");
  EXPECT_EQ(getString(map, "Start"), "");  // a command is not readable
  // The vector starts non-empty to show that getEnumEntries clears it even when the node is not an
  // enumeration.
  std::vector<std::string> entries{"stale"};
  getEnumEntries(map, "Width", entries);
  EXPECT_TRUE(entries.empty());
}

// With fail set, every access to PortValue or TriggerReg throws from the port, and each accessor
// must turn that into 0, "" or false.
TEST_F(GcbridgeFeatureAccess, RuntimeExceptionsNeverLeaveAnAccessor) {
  port.fail = true;
  EXPECT_EQ(getInteger(map, "PortValue"), 0);
  EXPECT_FALSE(setInteger(map, "PortValue", 5));
  EXPECT_EQ(getString(map, "PortValue"), "");
  EXPECT_FALSE(setString(map, "PortValue", "5"));
  EXPECT_FALSE(callCommand(map, "Start"));
  // A value out of range is refused by the runtime with an exception.
  port.fail = false;
  // 4096 is above Max 2048, so the write is refused and Width keeps 640.
  EXPECT_FALSE(setInteger(map, "Width", 4096));
  EXPECT_EQ(getInteger(map, "Width"), 640);
  // An empty node map answers every name with "not found".
  NodeMap empty;
  EXPECT_EQ(getInteger(empty, "Width"), 0);
  EXPECT_FALSE(isFeatureReadable(empty, "Width"));
}

TEST_F(GcbridgeFeatureAccess, GetFloatReturnsValueLimitsUnitAndIncrement) {
  double mn, mx, inc;
  std::string unit;
  EXPECT_DOUBLE_EQ(getFloat(map, "Exposure", &mn, &mx, &inc, &unit), 100.5);
  EXPECT_DOUBLE_EQ(mn, 10);
  EXPECT_DOUBLE_EQ(mx, 1000000);
  EXPECT_DOUBLE_EQ(inc, 0.5);
  EXPECT_EQ(unit, "us");
  // Called without output pointers, only the value is returned.
  EXPECT_DOUBLE_EQ(getFloat(map, "Exposure"), 100.5);  // every output optional
}

// Start is a Command over a WO register, so it is writable but not readable. Label's String node
// is both readable and writable.
TEST_F(GcbridgeFeatureAccess, ReadableAndWritableFollowTheAccessMode) {
  struct Case {
    const char* name;
    bool readable, writable;
  } cases[] = {{"Width", true, true},  {"ReadOnly", true, false}, {"Start", false, true},
               {"Missing", false, false}, {"Label", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isFeatureReadable(map, c.name), c.readable);
    EXPECT_EQ(isFeatureWritable(map, c.name), c.writable);
  }
}

// The calls run while the array is initialized, in order, and each must return false. ReadOnly
// still reading 7 afterwards proves that the refused write changed nothing.
TEST_F(GcbridgeFeatureAccess, SettersRefuseMissingReadOnlyAndOtherTypes) {
  struct Case {
    const char* what;
    bool result;
  } cases[] = {
      {"setInteger ReadOnly", setInteger(map, "ReadOnly", 1)},
      {"setInteger Missing", setInteger(map, "Missing", 1)},
      {"setInteger Label", setInteger(map, "Label", 1)},
      {"setFloat Width", setFloat(map, "Width", 1.0)},
      {"setBoolean Width", setBoolean(map, "Width", true)},
      {"setEnum Width", setEnum(map, "Width", "On")},
      {"callCommand Width", callCommand(map, "Width")},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.result) << c.what;
  EXPECT_EQ(getInteger(map, "ReadOnly"), 7);
}

TEST_F(GcbridgeFeatureAccess, SettersWriteWithVerification) {
  EXPECT_TRUE(setInteger(map, "Width", 1024));
  EXPECT_EQ(getInteger(map, "Width"), 1024);
  EXPECT_TRUE(setFloat(map, "Exposure", 250.0));
  EXPECT_DOUBLE_EQ(getFloat(map, "Exposure"), 250.0);
  // Flag writes its OnValue 1 into FlagValue, which in turn makes Mode's Hidden entry available
  // for the rest of this test only.
  EXPECT_TRUE(setBoolean(map, "Flag", true));
  EXPECT_TRUE(getBoolean(map, "Flag"));
  EXPECT_TRUE(callCommand(map, "Start"));
  EXPECT_EQ(reg(0x20), 1u);
}

TEST_F(GcbridgeFeatureAccess, EnumerationEntries) {
  EXPECT_TRUE(setEnum(map, "Mode", "Off"));
  EXPECT_EQ(getEnum(map, "Mode"), "Off");
  EXPECT_FALSE(setEnum(map, "Mode", "Sideways"));
  EXPECT_EQ(getEnum(map, "Mode"), "Off");  // unchanged

  // "Hidden" exists but is not available while FlagValue is 0.
  EXPECT_TRUE(hasEnumEntry(map, "Mode", "Hidden", false));
  // With the last argument false only existence counts. With true the entry must also be
  // available, and Hidden's pIsAvailable points at FlagValue, which is 0 here.
  EXPECT_FALSE(hasEnumEntry(map, "Mode", "Hidden", true));
  EXPECT_TRUE(hasEnumEntry(map, "Mode", "On", true));
  EXPECT_FALSE(hasEnumEntry(map, "Mode", "Sideways", false));
  EXPECT_FALSE(hasEnumEntry(map, "Width", "On", false));

  std::vector<std::string> entries;
  getEnumEntries(map, "Mode", entries);
  // Hidden is left out while unavailable, so only the available entries are listed.
  EXPECT_EQ(entries, (std::vector<std::string>{"Off", "On"}));

  EXPECT_EQ(getEnum(map, "Undefined"), "");  // value 3 matches no entry
}

TEST_F(GcbridgeFeatureAccess, GetStringFormsByType) {
  ASSERT_TRUE(setInteger(map, "Hex", 0xBEEF));
  ASSERT_TRUE(setInteger(map, "Address", (192LL << 24) | (168 << 16) | (0 << 8) | 1));
  ASSERT_TRUE(setInteger(map, "Mac", 0x0050C2010A0BLL));
  ASSERT_TRUE(setBoolean(map, "Flag", true));
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"Width", "640"},          {"Negative", "-42"},   {"Hex", "beef"},
               {"Address", "192.168.0.1"}, {"Mac", "00:50:c2:01:0a:0b"}, {"Flag", "1"},
               {"Exposure", "100.5"},      {"Tiny", "1.23457e-05"}, {"Label", "hello"},
               {"Mode", "On"}};
  for (const auto& c : cases) EXPECT_EQ(getString(map, c.name), c.text) << c.name;
}

// setString parses the same forms back. Hex accepts the text with or without a 0x prefix, so
// "0x1F" gives 31 and "ff" gives 255.
TEST_F(GcbridgeFeatureAccess, SetStringReadsTheSameForms) {
  struct Case {
    const char* name;
    const char* text;
    std::int64_t integer;  // the integer read back (booleans as 0/1)
  } cases[] = {
      {"Width", "1024", 1024},
      {"Hex", "0x1F", 0x1F},
      {"Hex", "ff", 0xFF},
      {"Address", "10.1.2.3", (10LL << 24) | (1 << 16) | (2 << 8) | 3},
      {"Mac", "00:1b:21:0a:0b:0c", 0x001B210A0B0CLL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    EXPECT_TRUE(setString(map, c.name, c.text));
    EXPECT_EQ(getInteger(map, c.name), c.integer);
  }
}

// The cases alternate between true and false, so each write must change the value and a stale
// result cannot pass. The words match in any case, and any non-zero number such as "2" gives true.
TEST_F(GcbridgeFeatureAccess, SetStringOfBoolean) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"TRUE", true}, {"false", false}, {"True", true}, {"FALSE", false},
               {"2", true},    {"0", false},     {"true", true}};
  for (const auto& c : cases) {
    EXPECT_TRUE(setString(map, "Flag", c.text)) << c.text;
    EXPECT_EQ(getBoolean(map, "Flag"), c.value) << c.text;
  }
}

TEST_F(GcbridgeFeatureAccess, SetStringOfFloatStringAndEnumeration) {
  EXPECT_TRUE(setString(map, "Exposure", "1234.5"));
  EXPECT_DOUBLE_EQ(getFloat(map, "Exposure"), 1234.5);
  EXPECT_TRUE(setString(map, "Label", "camera one"));
  EXPECT_EQ(getString(map, "Label"), "camera one");
  EXPECT_TRUE(setString(map, "Mode", "Off"));
  EXPECT_EQ(getEnum(map, "Mode"), "Off");
  EXPECT_FALSE(setString(map, "Mode", "Sideways"));
  EXPECT_EQ(getEnum(map, "Mode"), "Off");
  // A text that is no number for a number node is refused without a change.
  EXPECT_FALSE(setString(map, "Width", "wide"));
  EXPECT_FALSE(setString(map, "Address", "10.1.2"));
  EXPECT_EQ(getInteger(map, "Width"), 640);
}

}  // namespace
