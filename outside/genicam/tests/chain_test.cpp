// Features that pass their value on to others (pValue, pValueCopy, converters): the value
// must suit every node along the way before any register changes, and a converter presents
// its target's step, unit and representation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "wek/genicam/genapi.h"

using namespace GenApi;
using wek_genicam_test::description;
using wek_genicam_test::intReg;
using wek_genicam_test::MemoryPort;

namespace {

class ChainTest : public ::testing::Test {
 protected:
  void load(const std::string& body) {
    map._LoadXMLFromString(description(body));
    ASSERT_TRUE(map._Connect(&port));
  }
  template <typename T>
  T* get(const char* name) {
    return wek_genicam_test::nodeAs<T>(map, name);
  }
  // Writes through whichever value interface the node has.
  void set(const char* name, double value, bool verify) {
    INode* n = map._GetNode(name);
    ASSERT_NE(n, nullptr) << name;
    if (auto* i = dynamic_cast<IInteger*>(n)) i->SetValue(static_cast<int64_t>(value), verify);
    else if (auto* f = dynamic_cast<IFloat*>(n)) f->SetValue(value, verify);
    else if (auto* e = dynamic_cast<IEnumeration*>(n)) e->SetIntValue(static_cast<int64_t>(value), verify);
    else if (auto* b = dynamic_cast<IBoolean*>(n)) b->SetValue(value != 0, verify);
    else if (auto* c = dynamic_cast<ICommand*>(n)) c->Execute(verify);
    else FAIL() << name << " has no value to set";
  }
  CNodeMapRef map;
  MemoryPort port;
};

// Inner takes 0 to 100 in steps of 2; everything else passes its value on towards it.
const std::string kChain =
    intReg("InnerReg", 0x00) +
    R"(<Integer Name="Inner"><pValue>InnerReg</pValue><Min>0</Min><Max>100</Max><Inc>2</Inc></Integer>
    <Integer Name="Outer"><pValue>Inner</pValue><Min>0</Min><Max>1000</Max><Inc>1</Inc></Integer>
    <Float Name="FloatOuter"><pValue>Inner</pValue><Min>0</Min><Max>1000</Max></Float>
    <Converter Name="Tenth"><FormulaTo>FROM * 10</FormulaTo><FormulaFrom>TO / 10</FormulaFrom>
      <pValue>Outer</pValue><Slope>Increasing</Slope></Converter>
    <IntConverter Name="IntTenth"><FormulaTo>FROM * 10</FormulaTo><FormulaFrom>TO / 10</FormulaFrom>
      <pValue>Outer</pValue></IntConverter>
    <MaskedIntReg Name="Field"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode>
      <pPort>Device</pPort><LSB>4</LSB><MSB>7</MSB><Endianess>LittleEndian</Endianess></MaskedIntReg>
    <Integer Name="FieldOuter"><pValue>Field</pValue><Min>0</Min><Max>1000</Max></Integer>)" +
    intReg("WideReg", 0x08) +
    R"(<Integer Name="Wide"><pValue>WideReg</pValue><Min>0</Min><Max>1000</Max></Integer>
    <Integer Name="Both"><pValue>Wide</pValue><pValueCopy>Inner</pValueCopy><Min>0</Min><Max>1000</Max>
      <Inc>1</Inc></Integer>
    <Enumeration Name="Choice"><EnumEntry Name="Small"><Value>10</Value></EnumEntry>
      <EnumEntry Name="Huge"><Value>200</Value></EnumEntry><pValue>Inner</pValue></Enumeration>
    <Boolean Name="Flag"><pValue>Inner</pValue><OnValue>300</OnValue><OffValue>0</OffValue></Boolean>
    <Command Name="Go"><pValue>Inner</pValue><CommandValue>101</CommandValue></Command>)";

TEST_F(ChainTest, ValuesAreVerifiedAlongTheChainBeforeAnyRegisterChanges) {
  load(kChain);
  port.put32le(0x04, 0xF00F);  // bits outside the field must survive
  struct {
    const char* node;
    double value;
  } refused[] = {
      {"Outer", 500},       // above Inner's maximum
      {"Outer", 51},        // not a step of Inner
      {"FloatOuter", 500},  // a float over an integer
      {"Tenth", 50},        // converted to 500 for Outer, which passes it to Inner
      {"IntTenth", 50},
      {"FieldOuter", 20},   // wider than the 4-bit field
      {"Both", 500},        // Wide takes it, its copy Inner does not: Wide stays unwritten
      {"Choice", 200},      // an entry whose value Inner refuses
      {"Flag", 1},          // on value 300
      {"Go", 0},            // command value 101
  };
  for (auto& c : refused) {
    std::vector<uint8_t> before = port.mem;
    EXPECT_THROW(set(c.node, c.value, true), OutOfRangeException) << c.node << " = " << c.value;
    EXPECT_EQ(port.mem, before) << c.node << " = " << c.value << " changed a register";
    // Unverified, the same write goes through unchecked.
    EXPECT_NO_THROW(set(c.node, c.value, false)) << c.node;
    EXPECT_NE(port.mem, before) << c.node << " = " << c.value << " unverified";
    port.mem = before;
  }

  struct {
    const char* node;
    double value;
    size_t address;
    uint32_t raw;
  } accepted[] = {{"Outer", 50, 0x00, 50},      {"FloatOuter", 20, 0x00, 20}, {"Tenth", 5, 0x00, 50},
                  {"IntTenth", 4, 0x00, 40},    {"FieldOuter", 9, 0x04, 0xF09F}, {"Both", 60, 0x08, 60},
                  {"Both", 62, 0x00, 62},       {"Choice", 10, 0x00, 10},     {"Flag", 0, 0x00, 0}};
  for (auto& c : accepted) {
    EXPECT_NO_THROW(set(c.node, c.value, true)) << c.node << " = " << c.value;
    EXPECT_EQ(port.get32le(c.address), c.raw) << c.node << " = " << c.value;
  }
}

TEST_F(ChainTest, ConvertersPresentTheirTargetsStepUnitAndRepresentation) {
  load(intReg("RawReg", 0x20) +
       R"(<Integer Name="Raw"><pValue>RawReg</pValue><Min>0</Min><Max>1000</Max><Inc>4</Inc><Unit>us</Unit>
         <Representation>Linear</Representation></Integer>
       <Float Name="Smooth"><Value>1</Value><Min>0</Min><Max>10</Max><Unit>V</Unit>
         <Representation>Logarithmic</Representation></Float>
       <Converter Name="Linear"><FormulaTo>(FROM - 3) * 2</FormulaTo><FormulaFrom>TO / 2 + 3</FormulaFrom>
         <pValue>Raw</pValue><IsLinear>Yes</IsLinear></Converter>
       <Converter Name="Curved"><FormulaTo>FROM * FROM</FormulaTo><FormulaFrom>SQRT(TO)</FormulaFrom>
         <pValue>Raw</pValue></Converter>
       <Converter Name="LinearOverSmooth"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>
         <pValue>Smooth</pValue><IsLinear>Yes</IsLinear></Converter>
       <Converter Name="OwnUnit"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Raw</pValue>
         <Unit>ms</Unit><Representation>PureNumber</Representation></Converter>
       <IntConverter Name="IntConv"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>
         <pValue>Raw</pValue></IntConverter>
       <IntConverter Name="IntConvOwn"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>
         <pValue>Raw</pValue><Unit>px</Unit><Representation>HexNumber</Representation></IntConverter>)");

  struct {
    const char* node;
    const char* unit;
    ERepresentation representation;
  } presentation[] = {{"Linear", "us", Linear},           {"Curved", "us", Linear},
                      {"LinearOverSmooth", "V", Logarithmic}, {"OwnUnit", "ms", PureNumber},
                      {"IntConv", "us", Linear},          {"IntConvOwn", "px", HexNumber}};
  for (auto& c : presentation) {
    auto* n = map._GetNode(c.node);
    ASSERT_NE(n, nullptr) << c.node;
    auto* f = dynamic_cast<IFloat*>(n);
    auto* i = dynamic_cast<IInteger*>(n);
    EXPECT_EQ(f ? f->GetUnit() : i->GetUnit(), c.unit) << c.node;
    EXPECT_EQ(f ? f->GetRepresentation() : i->GetRepresentation(), c.representation) << c.node;
  }

  // A step of Raw (4) is a step of 2 of Linear, counted from its minimum 3.
  auto* linear = get<IFloat>("Linear");
  EXPECT_DOUBLE_EQ(linear->GetMin(), 3.0);
  EXPECT_DOUBLE_EQ(linear->GetMax(), 503.0);
  EXPECT_TRUE(linear->HasInc());
  EXPECT_DOUBLE_EQ(linear->GetInc(), 2.0);
  EXPECT_THROW(linear->SetValue(4.0), OutOfRangeException);
  EXPECT_EQ(port.get32le(0x20), 0u);
  linear->SetValue(7.0);
  EXPECT_EQ(port.get32le(0x20), 8u);

  // Without IsLinear, or over a target without a step, there is no increment.
  for (const char* name : {"Curved", "LinearOverSmooth"}) {
    EXPECT_FALSE(get<IFloat>(name)->HasInc()) << name;
    EXPECT_EQ(get<IFloat>(name)->GetInc(), 0.0) << name;
  }
}

TEST_F(ChainTest, AConverterTakesItsOwnLimitsDespiteRounding) {
  // 0.9 / 7 * 7 is a little more than 0.9: the limit the converter shows must still be a
  // value its target takes.
  load(R"(<Float Name="Narrow"><Value>0.5</Value><Min>0.3</Min><Max>0.9</Max></Float>
       <Converter Name="Seventh"><FormulaTo>FROM * 7</FormulaTo><FormulaFrom>TO / 7</FormulaFrom>
         <pValue>Narrow</pValue><Slope>Increasing</Slope></Converter>)");
  auto* seventh = get<IFloat>("Seventh");
  auto* narrow = get<IFloat>("Narrow");
  EXPECT_NO_THROW(seventh->SetValue(seventh->GetMax()));
  EXPECT_DOUBLE_EQ(narrow->GetValue(), 0.9);
  EXPECT_NO_THROW(seventh->SetValue(seventh->GetMin()));
  EXPECT_DOUBLE_EQ(narrow->GetValue(), 0.3);
  EXPECT_THROW(seventh->SetValue(seventh->GetMax() * 1.01), OutOfRangeException);
}

}  // namespace
