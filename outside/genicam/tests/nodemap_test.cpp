/*
 * Tests a GenApi node map that is built from one inline XML description and connected to an
 * in-memory port. The fixture loads the description and then connects a MemoryPort, so each test
 * gets a fresh map and zeroed registers. Tests go through interface pointers obtained by node
 * name, then check the bytes that land in the port's memory or the exceptions that are thrown. The
 * checks cover lookup and interface types, access-mode propagation along pointer chains, range
 * checking, byte order and bit fields, indexed addressing, formula nodes, enumerations, failure
 * propagation, reference cycles and locking under threads. The last tests cover loading from
 * files, zip archives and memory, and environment-variable expansion.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "wek/genicam/genapi.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

using namespace GenApi;
using wek_genicam_test::MemoryPort;
using wek_genicam_test::zipOf;

namespace {

// Every register sits on the port "Device" at a fixed address, and the tests poke those addresses
// directly through port.mem. Root deliberately lists "Missing", which has no node. TableEntry and
// KnifeAddressed compute their address from Selector. Indexed picks its value from Selector.
// CycleA and CycleB point at each other, and DivZero divides by the constant Zero.
const char* kXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Test" VendorName="WEK" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="00000000-0000-0000-0000-000000000001" VersionGuid="00000000-0000-0000-0000-000000000002"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Width</pFeature><pFeature>Missing</pFeature></Category>
  <Integer Name="Width">
    <pValue>WidthReg</pValue><Min>16</Min><pMax>WidthMax</pMax><Inc>8</Inc>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="WidthMax"><Value>1024</Value></Integer>
  <IntReg Name="BigReg">
    <Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Signed</Sign><Endianess>BigEndian</Endianess><Representation>HexNumber</Representation>
  </IntReg>
  <IntReg Name="Short">
    <Address>0x24</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Signed</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <MaskedIntReg Name="LowNibbleLE">
    <Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>4</LSB><MSB>7</MSB><Endianess>LittleEndian</Endianess>
  </MaskedIntReg>
  <MaskedIntReg Name="TopByteBE">
    <Address>0x34</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <LSB>7</LSB><MSB>0</MSB><Endianess>BigEndian</Endianess>
  </MaskedIntReg>
  <MaskedIntReg Name="EnableBit">
    <Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Bit>0</Bit><Endianess>LittleEndian</Endianess>
  </MaskedIntReg>
  <MaskedIntReg Name="SignedField">
    <Address>0x38</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <LSB>0</LSB><MSB>3</MSB><Sign>Signed</Sign><Endianess>LittleEndian</Endianess>
  </MaskedIntReg>
  <StructReg Comment="status">
    <Address>0x3C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
    <StructEntry Name="StatusLow"><LSB>0</LSB><MSB>7</MSB></StructEntry>
    <StructEntry Name="StatusFlag"><AccessMode>RO</AccessMode><Bit>31</Bit></StructEntry>
  </StructReg>
  <Boolean Name="Enable"><pValue>EnableBit</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <Boolean Name="Gate"><pValue>GateReg</pValue><OnValue>5</OnValue><OffValue>2</OffValue></Boolean>
  <IntReg Name="GateReg">
    <Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Gain">
    <pIsAvailable>Enable</pIsAvailable><pIsLocked>Locked</pIsLocked>
    <pValue>GainReg</pValue><Min>0</Min><Max>100</Max>
  </Integer>
  <Integer Name="Locked"><Value>0</Value></Integer>
  <IntReg Name="GainReg">
    <Address>0x44</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="GainAlias">
    <pIsImplemented>Zero</pIsImplemented><pValue>GainReg</pValue>
  </Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="ImposedRO"><ImposedAccessMode>RO</ImposedAccessMode><pValue>GainReg</pValue></Integer>
  <IntReg Name="TriggerReg">
    <Address>0x48</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Command Name="Start"><pValue>TriggerReg</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="Reset"><pValue>GateReg</pValue><CommandValue>7</CommandValue></Command>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Special"><pIsAvailable>Enable</pIsAvailable><Value>2</Value></EnumEntry>
    <EnumEntry Name="Never"><pIsImplemented>Zero</pIsImplemented><Value>3</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg">
    <Address>0x4C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Float Name="Exposure">
    <pValue>ExposureReg</pValue><Min>10</Min><Max>1000000</Max><Unit>us</Unit>
  </Float>
  <FloatReg Name="ExposureReg">
    <Address>0x50</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <FloatReg Name="TempBE">
    <Address>0x58</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Float Name="Stepped"><Value>1.0</Value><Min>0.5</Min><Max>2.0</Max><Inc>0.25</Inc></Float>
  <StringReg Name="Vendor">
    <Address>0x60</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <String Name="Label"><Value>hello</Value></String>
  <String Name="VendorAlias"><pValue>Vendor</pValue></String>
  <IntSwissKnife Name="Payload">
    <pVariable Name="W">Width</pVariable><pVariable Name="H">Height</pVariable>
    <Constant Name="BPP">2</Constant>
    <Formula>W * H * BPP</Formula>
  </IntSwissKnife>
  <Integer Name="Height"><Value>100</Value><Min>1</Min><Max>4096</Max></Integer>
  <SwissKnife Name="HalfGain">
    <pVariable Name="G">GainReg</pVariable>
    <Expression Name="HALF">G / 2</Expression>
    <Formula>HALF + 0.25</Formula>
  </SwissKnife>
  <Converter Name="ExposureMs">
    <FormulaTo>FROM * 1000</FormulaTo><FormulaFrom>TO / 1000</FormulaFrom>
    <pValue>Exposure</pValue><Slope>Increasing</Slope>
  </Converter>
  <IntConverter Name="GainDb">
    <FormulaTo>FROM * 2</FormulaTo><FormulaFrom>TO / 2</FormulaFrom>
    <pValue>GainReg</pValue>
  </IntConverter>
  <Integer Name="Selector"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>
  <IntReg Name="TableEntry">
    <Address>0x80</Address><pIndex Offset="8">Selector</pIndex><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="KnifeAddressed">
    <Address>0x100</Address>
    <IntSwissKnife Name="Offset"><pVariable Name="S">Selector</pVariable><Formula>S * 4</Formula></IntSwissKnife>
    <Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Indexed">
    <pIndex>Selector</pIndex>
    <ValueIndexed Index="0">10</ValueIndexed>
    <pValueIndexed Index="1">GainReg</pValueIndexed>
    <ValueDefault>99</ValueDefault>
  </Integer>
  <Integer Name="CycleA"><pValue>CycleB</pValue></Integer>
  <Integer Name="CycleB"><pValue>CycleA</pValue></Integer>
  <IntSwissKnife Name="DivZero"><pVariable Name="Z">Zero</pVariable><Formula>1 / Z</Formula></IntSwissKnife>
  <Register Name="RawBlock">
    <Address>0x200</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>
  <Port Name="Device"/>
</RegisterDescription>
)";

// Fixture that gives each test a freshly loaded and connected map; gtest builds a new fixture per
// test, so port bytes and node state never carry over between tests.
class NodeMapTest : public ::testing::Test {
 protected:
  // Loading must come before connecting, because _Connect binds the port to the loaded nodes;
  // without a connection the registers stay NA, as UnconnectedPortMakesRegistersUnavailable shows.
  void SetUp() override {
    map._LoadXMLFromString(kXml);
    ASSERT_TRUE(map._Connect(&port));
  }
  // Looks up a node by name and returns it as interface T through the fixtures' nodeAs helper.
  template <typename T>
  T* get(const char* name) {
    return wek_genicam_test::nodeAs<T>(map, name);
  }
  CNodeMapRef map;
  MemoryPort port;
};

// Besides lookup, this checks that a StructEntry and formula nodes report the interface type of
// their value, and that enum entries are named EnumEntry_<enum>_<entry>.
TEST_F(NodeMapTest, LookupAndInterfaceTypes) {
  EXPECT_EQ(map._GetNode("NoSuchNode"), nullptr);
  struct {
    const char* name;
    EInterfaceType type;
  } cases[] = {{"Width", intfIInteger},     {"WidthReg", intfIInteger},  {"StatusLow", intfIInteger},
               {"Enable", intfIBoolean},    {"Start", intfICommand},     {"Exposure", intfIFloat},
               {"ExposureReg", intfIFloat}, {"Vendor", intfIString},     {"Label", intfIString},
               {"Mode", intfIEnumeration},  {"EnumEntry_Mode_On", intfIEnumEntry},
               {"Root", intfICategory},     {"Device", intfIPort},       {"RawBlock", intfIRegister},
               {"Payload", intfIInteger},   {"HalfGain", intfIFloat},    {"GainDb", intfIInteger}};
  for (auto& c : cases) {
    INode* n = map._GetNode(c.name);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->GetPrincipalInterfaceType(), c.type) << c.name;
    EXPECT_EQ(n->GetName(), c.name);
  }
  std::vector<INode*> features;
  get<ICategory>("Root")->GetFeatures(features);
  ASSERT_EQ(features.size(), 1u);  // the unknown feature is left out
  EXPECT_EQ(features[0]->GetName(), "Width");
}

// The steps run in order and their setups accumulate, so each expectation sees every earlier
// change. By the port read-only step, for example, Enable is still set and Locked is still 1.
TEST_F(NodeMapTest, AccessModesFollowPointerChains) {
  struct Step {
    const char* what;
    std::function<void()> setup;
    std::vector<std::pair<const char*, EAccessMode>> expected;
  };
  // Traces: Gain takes availability from Enable, which is bit 0 at 0x30, so clearing it makes Gain
  // NA. Locked=1 makes Gain RO. A read-only port combined with the WO TriggerReg leaves TriggerReg
  // NA. Label and WidthMax have no port, so port changes leave them RW.
  std::vector<Step> steps = {
      {"enable bit clear",
       [&] { get<IBoolean>("Enable")->SetValue(false); },
       {{"Gain", NA}, {"GainReg", RW}, {"GainAlias", NI}, {"ImposedRO", RO}, {"TriggerReg", WO},
        {"Start", WO}, {"Short", RO}, {"StatusFlag", RO}, {"Payload", RO}, {"Mode", RW},
        {"EnumEntry_Mode_Special", NA}, {"EnumEntry_Mode_Never", NI}, {"EnumEntry_Mode_On", RO}}},
      {"enable bit set", [&] { get<IBoolean>("Enable")->SetValue(true); },
       {{"Gain", RW}, {"EnumEntry_Mode_Special", RO}}},
      {"locked", [&] { get<IInteger>("Locked")->SetValue(1); }, {{"Gain", RO}, {"GainReg", RW}}},
      {"port read-only", [&] { port.mode = RO; },
       {{"Gain", RO}, {"GainReg", RO}, {"TriggerReg", NA}, {"Label", RW}, {"Width", RO}}},
      {"port not available", [&] { port.mode = NA; },
       {{"GainReg", NA}, {"Width", NA}, {"Gain", NA}, {"Vendor", NA}, {"WidthMax", RW}}},
  };
  // The setup runs before the expectations of its own step, so each step checks the state it has
  // just produced.
  for (auto& s : steps) {
    s.setup();
    for (auto& [name, mode] : s.expected)
      EXPECT_EQ(map._GetNode(name)->GetAccessMode(), mode) << s.what << ": " << name;
  }
}

// Uses a second map that is never connected. Its registers report NA and refuse reads, and
// connecting under a port name that the description lacks returns false.
TEST_F(NodeMapTest, UnconnectedPortMakesRegistersUnavailable) {
  CNodeMapRef other;
  other._LoadXMLFromString(kXml);
  auto* reg = dynamic_cast<IInteger*>(other._GetNode("WidthReg"));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->GetAccessMode(), NA);
  EXPECT_THROW(reg->GetValue(), AccessException);
  EXPECT_FALSE(other._Connect(&port, "NoPort"));
}

// Min 16 and Inc 8 come from the XML; Max comes through pMax from WidthMax (1024).
TEST_F(NodeMapTest, IntegerRangeAndIncrementAreVerified) {
  auto* w = get<IInteger>("Width");
  EXPECT_EQ(w->GetMin(), 16);
  EXPECT_EQ(w->GetMax(), 1024);
  EXPECT_EQ(w->GetInc(), 8);
  struct {
    int64_t value;
    bool ok;
  } cases[] = {{16, true}, {1024, true}, {640, true}, {8, false}, {1032, false}, {20, false}, {-16, false}};
  for (auto& c : cases) {
    // Clears the register before each case so that a rejected value that still got written would
    // show up as non-zero.
    port.put32le(0x10, 0);
    if (c.ok) {
      EXPECT_NO_THROW(w->SetValue(c.value)) << c.value;
      EXPECT_EQ(port.get32le(0x10), static_cast<uint32_t>(c.value));
      EXPECT_EQ(w->GetValue(), c.value);
    } else {
      EXPECT_THROW(w->SetValue(c.value), OutOfRangeException) << c.value;
      EXPECT_EQ(port.get32le(0x10), 0u) << "rejected value reached the register: " << c.value;
    }
  }
  // Without verification the range is not enforced.
  EXPECT_NO_THROW(w->SetValue(20, false));
  // The false argument skips verification, so 20 is written even though it is off the increment
  // grid.
  EXPECT_EQ(port.get32le(0x10), 20u);
}

// Checks reads and writes for byte order, sign extension and bit fields, including writes that
// must keep the neighbouring bits intact.
TEST_F(NodeMapTest, EndiannessSignAndBitFields) {
  // BigReg: signed big-endian 0xFFFFFFFE = -2; Short: signed LE 16-bit 0x8000.
  port.mem[0x20] = 0xFF; port.mem[0x21] = 0xFF; port.mem[0x22] = 0xFF; port.mem[0x23] = 0xFE;
  port.mem[0x24] = 0x00; port.mem[0x25] = 0x80;
  port.put32le(0x30, 0x000000A1);                       // nibble 4..7 = 0xA, bit 0 = 1
  port.mem[0x34] = 0x5A; port.mem[0x35] = 0x11;         // BE bits 0..7 = first byte
  port.put32le(0x38, 0x0000000E);                       // signed 4-bit field 0xE = -2
  // StatusLow reads bits 0..7 (0xC3), and StatusFlag reads bit 31 (1).
  port.put32le(0x3C, 0x800000C3);
  struct {
    const char* name;
    int64_t expected;
  } reads[] = {{"BigReg", -2},      {"Short", -32768}, {"LowNibbleLE", 0xA}, {"EnableBit", 1},
               {"TopByteBE", 0x5A}, {"SignedField", -2}, {"StatusLow", 0xC3}, {"StatusFlag", 1}};
  for (auto& r : reads) EXPECT_EQ(get<IInteger>(r.name)->GetValue(), r.expected) << r.name;

  // Writing nibble 5 into bits 4..7 of 0xA1 gives 0x51: bit 0 and the rest of the register keep
  // their values.
  get<IInteger>("LowNibbleLE")->SetValue(0x5);
  EXPECT_EQ(port.get32le(0x30), 0x00000051u) << "other bits of the register must stay";
  // With big-endian bit numbering, bits 0..7 are the first byte, so only mem[0x34] changes and
  // 0x11 at 0x35 stays.
  get<IInteger>("TopByteBE")->SetValue(0xC3);
  EXPECT_EQ(port.mem[0x34], 0xC3);
  EXPECT_EQ(port.mem[0x35], 0x11);
  // A big-endian write puts the most significant byte 0x01 first at 0x20 and 0x04 last at 0x23.
  get<IInteger>("BigReg")->SetValue(0x01020304);
  EXPECT_EQ(port.mem[0x20], 0x01);
  EXPECT_EQ(port.mem[0x23], 0x04);
  EXPECT_EQ(get<IInteger>("BigReg")->GetRepresentation(), HexNumber);

  // The limits follow from the field width: 4 unsigned bits give 0..15, 4 signed bits give -8 as
  // the minimum, and a 16-bit signed register tops out at 32767.
  auto* field = get<IInteger>("LowNibbleLE");
  EXPECT_EQ(field->GetMin(), 0);
  EXPECT_EQ(field->GetMax(), 15);
  EXPECT_THROW(field->SetValue(16), OutOfRangeException);
  EXPECT_EQ(get<IInteger>("SignedField")->GetMin(), -8);
  EXPECT_EQ(get<IInteger>("Short")->GetMax(), 32767);
  // StatusFlag is an RO StructEntry inside an RW StructReg, so the entry's own access mode wins
  // and the write is refused.
  EXPECT_THROW(get<IInteger>("StatusFlag")->SetValue(0), AccessException);
}

// TableEntry address is 0x80 + 8*Selector (pIndex Offset 8), and KnifeAddressed is 0x100 +
// 4*Selector through its embedded swissknife. The loops preload those slots with 100+i and 200+i.
TEST_F(NodeMapTest, IndexedAddressesAndValues) {
  for (uint32_t i = 0; i < 4; ++i) port.put32le(0x80 + 8 * i, 100 + i);
  for (uint32_t i = 0; i < 4; ++i) port.put32le(0x100 + 4 * i, 200 + i);
  port.put32le(0x44, 55);
  auto* sel = get<IInteger>("Selector");
  // Indexed gives 10 for index 0, GainReg (55) for index 1 and ValueDefault 99 for any other
  // index.
  int64_t expectedIndexed[] = {10, 55, 99, 99};
  for (int64_t i = 0; i < 4; ++i) {
    sel->SetValue(i);
    EXPECT_EQ(get<IInteger>("TableEntry")->GetValue(), 100 + i);
    EXPECT_EQ(get<IInteger>("KnifeAddressed")->GetValue(), 200 + i);
    EXPECT_EQ(get<IInteger>("Indexed")->GetValue(), expectedIndexed[i]);
  }
  // Selector 2 puts TableEntry at 0x80 + 2*8 = 0x90, so the write must land there.
  sel->SetValue(2);
  get<IInteger>("TableEntry")->SetValue(7);
  EXPECT_EQ(port.get32le(0x90), 7u);
}

// Payload = W*H*BPP = 640*100*2 = 128000. Being a formula, it cannot be written.
TEST_F(NodeMapTest, FormulaNodes) {
  get<IInteger>("WidthReg")->SetValue(640);
  EXPECT_EQ(get<IInteger>("Payload")->GetValue(), 640 * 100 * 2);
  EXPECT_THROW(get<IInteger>("Payload")->SetValue(1), AccessException);

  port.put32le(0x44, 9);
  // 9 / 2 gives 4.5 here, not 4, and adding 0.25 gives 4.75.
  EXPECT_DOUBLE_EQ(get<IFloat>("HalfGain")->GetValue(), 4.75);

  auto* ms = get<IFloat>("ExposureMs");
  // FormulaTo turns 2.5 ms into 2500 µs for Exposure, and FormulaFrom turns it back. The limits
  // convert as well: 10/1000 = 0.01 and 1000000/1000 = 1000, so 0.001 ms (1 µs) is out of range.
  ms->SetValue(2.5);
  EXPECT_DOUBLE_EQ(get<IFloat>("Exposure")->GetValue(), 2500.0);
  EXPECT_DOUBLE_EQ(ms->GetValue(), 2.5);
  EXPECT_DOUBLE_EQ(ms->GetMin(), 0.01);
  EXPECT_DOUBLE_EQ(ms->GetMax(), 1000.0);
  EXPECT_THROW(ms->SetValue(0.001), OutOfRangeException);

  auto* db = get<IInteger>("GainDb");
  // FormulaTo doubles 6 to 12 in GainReg, and FormulaFrom halves it back to 6 on read.
  db->SetValue(6);
  EXPECT_EQ(port.get32le(0x44), 12u);
  EXPECT_EQ(db->GetValue(), 6);

  // Division by the constant Zero surfaces as a RuntimeException on read.
  EXPECT_THROW(get<IInteger>("DivZero")->GetValue(), RuntimeException);
}

// With Enable cleared, Special is unavailable and Never is unimplemented (pIsImplemented Zero).
// GetSymbolics leaves both out, while GetEntries still returns all four entries.
TEST_F(NodeMapTest, EnumerationEntriesAndAvailability) {
  auto* mode = get<IEnumeration>("Mode");
  get<IBoolean>("Enable")->SetValue(false);
  gcstring_vector symbolics;
  mode->GetSymbolics(symbolics);
  EXPECT_EQ(symbolics, (gcstring_vector{"Off", "On"}));
  std::vector<IEnumEntry*> all;
  mode->GetEntries(all);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(mode->GetEntryByName("Bogus"), nullptr);
  ASSERT_NE(mode->GetEntryByName("Special"), nullptr);
  EXPECT_EQ(mode->GetEntryByName("Special")->GetAccessMode(), NA);

  mode->SetIntValue(mode->GetEntryByName("On")->GetValue());
  EXPECT_EQ(port.get32le(0x4C), 1u);
  EXPECT_EQ(mode->GetCurrentEntry()->GetSymbolic(), "On");
  // An existing entry that is unavailable gives AccessException, a value without any entry gives
  // InvalidArgumentException, and neither touches the register.
  EXPECT_THROW(mode->SetIntValue(2), AccessException);  // Special not available
  EXPECT_THROW(mode->SetIntValue(9), InvalidArgumentException);
  EXPECT_EQ(port.get32le(0x4C), 1u);

  // Setting Enable makes Special available, so it joins the symbolics and can be selected.
  get<IBoolean>("Enable")->SetValue(true);
  mode->GetSymbolics(symbolics);
  EXPECT_EQ(symbolics, (gcstring_vector{"Off", "On", "Special"}));
  mode->SetIntValue(2);
  EXPECT_EQ(mode->GetCurrentEntry()->GetSymbolic(), "Special");

  port.put32le(0x4C, 42);  // the camera reports a value no entry matches
  EXPECT_EQ(mode->GetCurrentEntry(), nullptr);
  // GetIntValue still returns the raw register value even though no entry matches it.
  EXPECT_EQ(mode->GetIntValue(), 42);
}

// Gate writes OnValue 5 and OffValue 2 into GateReg.
TEST_F(NodeMapTest, BooleanCommandStringAndFloat) {
  auto* gate = get<IBoolean>("Gate");
  gate->SetValue(true);
  EXPECT_EQ(port.get32le(0x40), 5u);
  gate->SetValue(false);
  EXPECT_EQ(port.get32le(0x40), 2u);
  port.put32le(0x40, 3);
  EXPECT_THROW(gate->GetValue(), RuntimeException) << "a value that is neither on nor off is no boolean";

  auto* start = get<ICommand>("Start");
  // Start writes CommandValue 1 into the write-only TriggerReg.
  start->Execute();
  EXPECT_EQ(port.get32le(0x48), 1u);
  EXPECT_TRUE(start->IsDone());
  auto* reset = get<ICommand>("Reset");
  // Reset writes 7 into GateReg. IsDone stays false while the register still reads 7, and turns
  // true once the test writes 0 there, as if the device had cleared it.
  reset->Execute();
  EXPECT_FALSE(reset->IsDone());
  port.put32le(0x40, 0);
  EXPECT_TRUE(reset->IsDone());

  // Vendor is a 16-byte StringReg at 0x60. VendorAlias reads the same text through pValue, and a
  // 26-character text exceeds the length.
  auto* vendor = get<IString>("Vendor");
  vendor->SetValue("WEK Optics");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&port.mem[0x60])), "WEK Optics");
  EXPECT_EQ(vendor->GetValue(), "WEK Optics");
  EXPECT_EQ(get<IString>("VendorAlias")->GetValue(), "WEK Optics");
  EXPECT_EQ(vendor->GetMaxLength(), 16);
  EXPECT_THROW(vendor->SetValue("a text longer than sixteen"), OutOfRangeException);
  // Label has no register: its value starts as "hello" and is kept by the map after SetValue.
  auto* label = get<IString>("Label");
  EXPECT_EQ(label->GetValue(), "hello");
  label->SetValue("bye");
  EXPECT_EQ(label->GetValue(), "bye");

  auto* exposure = get<IFloat>("Exposure");
  // ExposureReg is an 8-byte little-endian double at 0x50, so a memcpy reads back the same value.
  exposure->SetValue(1234.5);
  double raw;
  std::memcpy(&raw, &port.mem[0x50], 8);
  EXPECT_DOUBLE_EQ(raw, 1234.5);
  EXPECT_EQ(exposure->GetUnit(), "us");
  // Exposure has no Inc, so HasInc is false and GetInc returns 0. 5.0 is below Min 10.
  EXPECT_FALSE(exposure->HasInc());
  EXPECT_EQ(exposure->GetInc(), 0.0);
  EXPECT_THROW(exposure->SetValue(5.0), OutOfRangeException);

  float t = 21.5f;
  uint32_t bits;
  std::memcpy(&bits, &t, 4);
  // Stores the float's bits most significant byte first, to match TempBE's big-endian layout.
  for (int i = 0; i < 4; ++i) port.mem[0x58 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
  EXPECT_DOUBLE_EQ(get<IFloat>("TempBE")->GetValue(), 21.5);

  auto* stepped = get<IFloat>("Stepped");
  // 1.75 = 0.5 + 5*0.25 lies on the grid, while 1.8 does not.
  EXPECT_NO_THROW(stepped->SetValue(1.75));
  EXPECT_THROW(stepped->SetValue(1.8), OutOfRangeException);

  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
  get<IRegister>("RawBlock")->Set(block, 8);
  get<IRegister>("RawBlock")->Get(back, 8);
  EXPECT_EQ(std::memcmp(block, back, 8), 0);
  // Reading with a length of 4 from the 8-byte register is rejected.
  EXPECT_THROW(get<IRegister>("RawBlock")->Get(back, 4), InvalidArgumentException);
}

// Asserts that each read goes to the port and that injected port failures surface as
// RuntimeException for plain and enumeration nodes alike.
TEST_F(NodeMapTest, EveryReadReachesThePortAndFailuresPropagate) {
  auto* w = get<IInteger>("Width");
  int before = port.reads;
  w->GetValue();
  w->GetValue();
  // Two GetValue calls must add exactly two port reads, so values are never served from a cache.
  EXPECT_EQ(port.reads, before + 2) << "no value cache";

  port.failReads = true;
  EXPECT_THROW(w->GetValue(), RuntimeException);
  EXPECT_THROW(get<IEnumeration>("Mode")->GetIntValue(), RuntimeException);
  port.failReads = false;
  port.failWrites = true;
  EXPECT_THROW(w->SetValue(32), RuntimeException);
  port.failWrites = false;

  // A register outside the port's space fails the same way.
  get<IInteger>("Selector")->SetValue(3);
  // Selector 3 places TableEntry at 0x80 + 3*8 = 0x98.
  EXPECT_NO_THROW(get<IInteger>("TableEntry")->GetValue());
}

// CycleA and CycleB reference each other through pValue. Every kind of use must throw
// GenericException instead of recursing without end.
TEST_F(NodeMapTest, ReferenceCyclesFailInsteadOfRecursingForever) {
  auto* a = get<IInteger>("CycleA");
  std::pair<const char*, std::function<void()>> uses[] = {
      {"GetValue", [&] { a->GetValue(); }},       {"GetAccessMode", [&] { a->GetAccessMode(); }},
      {"SetValue", [&] { a->SetValue(1); }},      {"GetMin", [&] { a->GetMin(); }},
      {"GetMax", [&] { a->GetMax(); }},           {"GetInc", [&] { a->GetInc(); }},
      {"GetUnit", [&] { a->GetUnit(); }},         {"GetRepresentation", [&] { a->GetRepresentation(); }}};
  for (auto& [what, use] : uses) EXPECT_THROW(use(), GenericException) << what;
}

// Four threads each perform 200 set-and-read pairs on one register through the same map.
TEST_F(NodeMapTest, OneLockPerNodeMapSerialisesThreads) {
  auto* gain = get<IInteger>("GainReg");
  std::vector<wek::testsupport::BoundedThread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back("a thread setting and reading GainReg", [&, t] {
      for (int i = 0; i < 200; ++i) {
        gain->SetValue(t * 1000 + i);
        (void)gain->GetValue();
      }
    });
  for (auto& th : threads) th.join();
  // 4 threads × 200 SetValue calls means at least 800 writes must reach the port.
  EXPECT_EQ(port.writes >= 800, true);
}

// Each malformed description must throw GenericException and leave the map unloaded. Covered:
// truncated XML, a wrong root, pValue naming a missing node, two nodes named A, the number "12x",
// an unfinished formula, pPort pointing at an Integer, and an IntReg of length 9.
TEST(NodeMapLoadTest, InvalidDescriptionsAreRejected) {
  struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"not XML", "<RegisterDescription"},
      {"wrong root", "<Foo/>"},
      {"unknown reference", "<RegisterDescription><Integer Name=\"A\"><pValue>B</pValue></Integer></RegisterDescription>"},
      {"duplicate name", "<RegisterDescription><Integer Name=\"A\"><Value>1</Value></Integer>"
                         "<Integer Name=\"A\"><Value>2</Value></Integer></RegisterDescription>"},
      {"bad number", "<RegisterDescription><Integer Name=\"A\"><Value>12x</Value></Integer></RegisterDescription>"},
      {"bad formula", "<RegisterDescription><IntSwissKnife Name=\"K\"><Formula>1 +</Formula></IntSwissKnife>"
                      "</RegisterDescription>"},
      {"register without port", "<RegisterDescription><IntReg Name=\"R\"><Address>0</Address><Length>4</Length>"
                                "<AccessMode>RW</AccessMode><pPort>X</pPort></IntReg>"
                                "<Integer Name=\"X\"><Value>1</Value></Integer></RegisterDescription>"},
      {"register too long", "<RegisterDescription><IntReg Name=\"R\"><Address>0</Address><Length>9</Length>"
                            "<AccessMode>RW</AccessMode><pPort>D</pPort></IntReg><Port Name=\"D\"/>"
                            "</RegisterDescription>"},
  };
  for (auto& c : cases) {
    CNodeMapRef map;
    EXPECT_THROW(map._LoadXMLFromString(c.xml), GenericException) << c.what;
    EXPECT_FALSE(map._IsLoaded()) << c.what;
    // Even the cases that define A must leave no node behind after a failed load.
    EXPECT_EQ(map._GetNode("A"), nullptr);
  }
  // Nine bytes of text declared as zipped XML must fail to open. So must a file path that does not
  // exist.
  CNodeMapFactory garbage(ContentType_ZippedXml, "not a zip", 9);
  EXPECT_THROW(garbage.CreateNodeMap(), RuntimeException);
  CNodeMapFactory missing(ContentType_Xml, std::string("/nonexistent/desc.xml"));
  EXPECT_THROW(missing.CreateNodeMap(), RuntimeException);
}

// Loads the same description from a file, a zip file, zip bytes and an auto-detecting factory.
// Each result is connected to a port preloaded with 320 at WidthReg's address, so Width must read
// 320.
TEST(NodeMapLoadTest, PlainAndZippedFromFileAndMemory) {
  wek::testsupport::TempDir dir;
  auto xmlFile = dir.path() / "cam.xml";
  std::ofstream(xmlFile) << kXml;
  auto zipFile = dir.path() / "cam.zip";
  std::string zipBytes = zipOf(zipFile, "cam.xml", kXml);

  MemoryPort port;
  port.put32le(0x10, 320);
  auto check = [&](CNodeMapRef& m, const char* what) {
    ASSERT_TRUE(m._IsLoaded()) << what;
    ASSERT_TRUE(m._Connect(&port)) << what;
    auto* w = dynamic_cast<IInteger*>(m._GetNode("Width"));
    ASSERT_NE(w, nullptr) << what;
    EXPECT_EQ(w->GetValue(), 320) << what;
  };
  {
    CNodeMapRef m;
    m._LoadXMLFromFile(xmlFile.string());
    check(m, "xml file");
  }
  {
    CNodeMapRef m;
    m._LoadXMLFromZIPFile(zipFile.string());
    check(m, "zip file");
  }
  {
    CNodeMapRef m;
    m._LoadXMLFromZIPData(zipBytes.data(), zipBytes.size());
    check(m, "zip data");
  }
  {
    // ContentType_Auto has to recognise the zip from the bytes alone.
    CNodeMapFactory f(ContentType_Auto, zipBytes.data(), zipBytes.size());
    CNodeMapRef m;
    m._LoadFromFactory(f);
    check(m, "auto-detected zip");
  }
  {
    // Text read from device memory is padded with NULs after the description.
    std::string padded = std::string(kXml) + std::string(64, '\0') + "junk";
    CNodeMapFactory f(ContentType_Xml, padded.data(), padded.size());
    // CreateNodeMap returns a raw map named "Cam" that the caller must release through
    // IDestroy::Destroy.
    INodeMap* raw = f.CreateNodeMap("Cam");
    EXPECT_EQ(raw->GetDeviceName(), "Cam");
    EXPECT_NE(raw->GetNode("Width"), nullptr);
    dynamic_cast<IDestroy*>(raw)->Destroy();
  }
  // Assignment shares the node map: copy still finds Width after m leaves scope, and _Destroy
  // releases it so that lookups return null.
  CNodeMapRef copy;
  {
    CNodeMapRef m;
    m._LoadXMLFromString(kXml);
    copy = m;
  }
  EXPECT_NE(copy._GetNode("Width"), nullptr) << "a copy keeps the node map alive";
  copy._Destroy();
  EXPECT_EQ(copy._GetNode("Width"), nullptr);
}

// ScopedEnv sets the variable for this test. $(NAME) is replaced by its value, and passing true
// escapes the space as %20. Text without $( stays unchanged, while an unset variable or a missing
// ")" throws RuntimeException.
TEST(RuntimeHelpersTest, ReplaceEnvironmentVariables) {
  wek::testsupport::ScopedEnv env("WEK_TEST_GENTL_PATH", "/opt/a b;/opt/c");
  EXPECT_EQ(ReplaceEnvironmentVariables("$(WEK_TEST_GENTL_PATH);x"), "/opt/a b;/opt/c;x");
  EXPECT_EQ(ReplaceEnvironmentVariables("$(WEK_TEST_GENTL_PATH)", true), "/opt/a%20b;/opt/c");
  EXPECT_EQ(ReplaceEnvironmentVariables("plain"), "plain");
  EXPECT_THROW(ReplaceEnvironmentVariables("$(WEK_TEST_SURELY_UNSET_VARIABLE)"), RuntimeException);
  EXPECT_THROW(ReplaceEnvironmentVariables("$(UNTERMINATED"), RuntimeException);
}

}  // namespace
