// What a hostile description may cost: oversized and over-deep descriptions are refused
// when loaded, and no call on a loaded one runs without bound or converts numbers with
// undefined behaviour. The large inputs are built here in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "fixtures.h"
#include "wek/genicam/genapi.h"
#include "wek/testsupport/scoped_env.h"

using namespace GenApi;
using wek_genicam_test::description;
using wek_genicam_test::intReg;
using wek_genicam_test::MemoryPort;
using wek_genicam_test::nodeAs;
using wek_genicam_test::zipOf;

namespace {

// Wraps inner in an Integer element named name.
std::string integer(const std::string& name, const std::string& inner) {
  return "<Integer Name=\"" + name + "\">" + inner + "</Integer>";
}

// N0 is a register (one reference, to the port); every further node refers to the one
// before it, so the last of `length` nodes heads a chain of `length` references. Mixed,
// the links take turns among the kinds of node that pass a value on; else all are Integer.
std::string chain(int length, bool mixed = true) {
  std::string body = intReg("N0", 0x10);
  for (int i = 1; i < length; ++i) {
    std::string name = "N" + std::to_string(i), prev = "<pValue>N" + std::to_string(i - 1) + "</pValue>";
    const char* identity = "<FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>";
    const char* slope = "<Slope>Increasing</Slope>";
    // Position i % 4 picks the kind: 1 IntConverter, 2 Float, 3 Converter, 0 Integer.
    switch (mixed ? i % 4 : 0) {
      case 0: body += integer(name, prev); break;
      // Identity formulas pass each value through unchanged, so a write at the head lands
      // unchanged in N0's register.
      case 1: body += "<IntConverter Name=\"" + name + "\">" + identity + prev + slope + "</IntConverter>"; break;
      case 2: body += "<Float Name=\"" + name + "\">" + prev + "</Float>"; break;
      default: body += "<Converter Name=\"" + name + "\">" + identity + prev + slope + "</Converter>"; break;
    }
  }
  return description(body);
}

// The tooltip alone is kMaxDescriptionBytes long when called with that value, so the full
// description, with its markup, is over the limit.
std::string withToolTip(size_t length) {
  return description(integer("A", "<ToolTip>" + std::string(length, 'x') + "</ToolTip><Value>1</Value>"));
}

TEST(DescriptionLimitsTest, DescriptionsBeyondALimitAreRefused) {
  wek::testsupport::TempDir dir;
  struct Case {
    const char* what;
    const char* limit;  // named in the error
    std::function<void(CNodeMapRef&)> load;
  };
  // Each case loads something one step past a limit and must fail with a RuntimeException whose
  // text names that limit.
  std::vector<Case> cases = {
      {"reference chain one longer than the limit", "chain of more than 64 references",
       [](CNodeMapRef& m) { m._LoadXMLFromString(chain(kMaxReferenceDepth + 1)); }},
      {"a long reference chain, searched without recursion", "chain of more than 64 references",
       [](CNodeMapRef& m) { m._LoadXMLFromString(chain(90000, false)); }},
      {"one node more than the limit", "more than 100000 nodes",
       [](CNodeMapRef& m) {
         std::string body;
         // "<=" makes kMaxDescriptionNodes + 1 nodes.
         for (size_t i = 0; i <= kMaxDescriptionNodes; ++i) body += "<Node Name=\"n" + std::to_string(i) + "\"/>";
         m._LoadXMLFromString(description(body));
       }},
      {"more markup than the limit", "more than 1000000 elements and attributes",
       [](CNodeMapRef& m) {
         std::string body;
         // These elements are no nodes; with the root and Port elements the markup count passes
         // kMaxDescriptionMarkup.
         for (size_t i = 0; i < kMaxDescriptionMarkup; ++i) body += "<a/>";
         m._LoadXMLFromString(description(body));
       }},
      {"attributes beyond the markup limit", "more than 1000000 elements and attributes",
       [](CNodeMapRef& m) {
         std::string attrs;
         // One element carrying kMaxDescriptionMarkup attributes plus its Name, so attributes
         // alone push the count over.
         for (size_t i = 0; i < kMaxDescriptionMarkup; ++i) attrs += " a" + std::to_string(i) + "=\"\"";
         m._LoadXMLFromString(description("<Node Name=\"A\"" + attrs + "/>"));
       }},
      {"text beyond the size limit", "exceeds the limit of 33554432",
       [](CNodeMapRef& m) { m._LoadXMLFromString(withToolTip(kMaxDescriptionBytes)); }},
      {"file beyond the size limit", "exceeds the limit of 33554432",
       [&](CNodeMapRef& m) {
         auto file = dir.path() / "huge.xml";
         std::ofstream(file, std::ios::binary) << withToolTip(kMaxDescriptionBytes);
         m._LoadXMLFromFile(file.string());
       }},
      {"zip member unpacking beyond the size limit", "more than 33554432 bytes",
       [&](CNodeMapRef& m) {
         // The zip path reports the unpacking limit of unzipDescription rather than the text
         // limit.
         std::string zip = zipOf(dir.path() / "huge.zip", "huge.xml", withToolTip(kMaxDescriptionBytes));
         m._LoadXMLFromZIPData(zip.data(), zip.size());
       }},
  };
  for (auto& c : cases) {
    CNodeMapRef map;
    try {
      c.load(map);
      ADD_FAILURE() << c.what << " was loaded";
    } catch (const RuntimeException& e) {
      EXPECT_NE(std::string(e.what()).find(c.limit), std::string::npos) << c.what << ": " << e.what();
    }
    // A refused load leaves the map unloaded.
    EXPECT_FALSE(map._IsLoaded()) << c.what;
  }
}

TEST(DescriptionLimitsTest, AChainAtTheLimitWorksThroughout) {
  CNodeMapRef map;
  map._LoadXMLFromString(chain(kMaxReferenceDepth));
  MemoryPort port;
  ASSERT_TRUE(map._Connect(&port));
  // The last link is a converter.
  std::string head = "N" + std::to_string(kMaxReferenceDepth - 1);
  auto* f = nodeAs<IFloat>(map, head.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetAccessMode(), RW);
  f->SetValue(77);
  EXPECT_EQ(f->GetValue(), 77);
  // The largest value of the four-byte register N0, carried up through every identity link.
  EXPECT_EQ(f->GetMax(), 4294967295.0);
  EXPECT_NO_THROW(f->GetUnit());
  EXPECT_NO_THROW(f->GetInc());
  EXPECT_NO_THROW(f->GetRepresentation());
  EXPECT_EQ(port.get32le(0x10), 77u);
}

TEST(DescriptionLimitsTest, CallsThatBranchOutWithoutBoundFail) {
  // Each knife reads the one before it four times: reading the last would take 4^40 reads.
  std::string body = integer("K0", "<Value>1</Value>");
  // K0 is 1 and each knife sums four reads of the one before, so Ki is 4^i: K5 is 1024.
  for (int i = 1; i <= 40; ++i)
    body += "<IntSwissKnife Name=\"K" + std::to_string(i) + "\"><pVariable Name=\"A\">K" + std::to_string(i - 1) +
            "</pVariable><Formula>A + A + A + A</Formula></IntSwissKnife>";
  CNodeMapRef map;
  map._LoadXMLFromString(description(body));
  auto* last = nodeAs<IInteger>(map, "K40");
  ASSERT_NE(last, nullptr);
  // Reading K40 follows too many references in all and is stopped by NodeMapImpl::enter rather
  // than running on.
  EXPECT_THROW(last->GetValue(), LogicalErrorException);
  // A node a few levels up is read in full.
  EXPECT_EQ(nodeAs<IInteger>(map, "K5")->GetValue(), 1024);
}

TEST(DescriptionLimitsTest, NumbersBeyondTheIntegerRangeSaturate) {
  CNodeMapRef map;
  map._LoadXMLFromString(description(
      intReg("IntTarget", 0x00) +
      R"(<Float Name="Huge"><Value>1e300</Value></Float>
      <IntConverter Name="HugeAsInt"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>
        <pValue>Huge</pValue></IntConverter>
      <Float Name="FloatTarget"><Value>0</Value></Float>
      <Integer Name="IntCopy"><Value>0</Value></Integer>
      <Float Name="Spread"><pValue>FloatTarget</pValue><pValueCopy>IntCopy</pValueCopy></Float>
      <IntSwissKnife Name="BigLiteral"><Formula>99999999999999999999 + 0</Formula></IntSwissKnife>
      <IntSwissKnife Name="BigConstant"><Constant Name="C">1e30</Constant><Formula>C</Formula></IntSwissKnife>)"));
  MemoryPort port;
  ASSERT_TRUE(map._Connect(&port));
  struct {
    const char* node;
    int64_t expected;
  } reads[] = {{"HugeAsInt", INT64_MAX}, {"BigLiteral", INT64_MAX}, {"BigConstant", INT64_MAX}};
  for (auto& r : reads) EXPECT_EQ(nodeAs<IInteger>(map, r.node)->GetValue(), r.expected) << r.node;

  // Unverified, -1e300 goes to FloatTarget as is and to the integer copy saturated to INT64_MIN.
  nodeAs<IFloat>(map, "Spread")->SetValue(-1e300, false);
  EXPECT_EQ(nodeAs<IInteger>(map, "IntCopy")->GetValue(), INT64_MIN);
  EXPECT_EQ(nodeAs<IFloat>(map, "FloatTarget")->GetValue(), -1e300);
}

}  // namespace
