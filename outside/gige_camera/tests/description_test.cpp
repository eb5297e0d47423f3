// The camera's description: valid against the public GenApi schema (xmllint), readable by
// the project's GenICam runtime plain and zipped, and mapping every feature the GigE
// driver uses onto the camera's registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "wek/genicam/genapi.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/description.h"
#include "wek/gige_camera/wire_bytes.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gige {
namespace {

// Big-endian register memory behind the node map.
class MapPort : public GenApi::IPort {
 public:
  // Sparse memory: only written addresses are stored, and any address never written reads as zero.
  std::map<int64_t, uint8_t> bytes;
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    auto* out = static_cast<uint8_t*>(buffer);
    // count() is checked before indexing, so a read does not insert entries into the map.
    for (int64_t i = 0; i < length; ++i) out[i] = bytes.count(address + i) ? bytes[address + i] : 0;
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < length; ++i) bytes[address + i] = in[i];
  }
  // set32 and get32 store and load big-endian, matching the byte order of the description's
  // registers.
  void set32(uint32_t address, uint32_t v) {
    uint8_t b[4];
    storeBe32(b, v);
    Write(b, address, 4);
  }
  uint32_t get32(uint32_t address) {
    uint8_t b[4];
    Read(b, address, 4);
    return loadBe32(b);
  }
};

// name becomes the suffix of each parameterised test's name; apply changes a default CameraConfig
// into that variant.
struct Variant {
  const char* name;
  void (*apply)(CameraConfig&);
};

// Each TEST_P below runs once per entry, so the schema and runtime checks cover all four
// configurations.
const Variant kVariants[] = {
    {"newer", [](CameraConfig&) {}},
    {"older", [](CameraConfig& c) { c.deviceVersion = kOlderGenerationVersion; c.gevMajor = 1; }},
    {"zero_increment", [](CameraConfig& c) { c.describeZeroPacketSizeInc = true; }},
    {"no_resend", [](CameraConfig& c) { c.packetResend = false; }},
};

class DescriptionTest : public ::testing::TestWithParam<Variant> {};

TEST_P(DescriptionTest, ValidatesAgainstTheGenApiSchema) {
  CameraConfig c;
  GetParam().apply(c);
  testsupport::TempDir dir;
  auto file = dir.path() / "camera.xml";
  std::ofstream(file) << buildDescriptionXml(c);
  // The shared folder lies beside the checkout (or beside the folder of work trees).
  std::string schema;
  // Looks one and then two levels above the source directory, taking the first schema file that
  // opens.
  for (const char* up : {"/..", "/../.."}) {
    std::string candidate = std::string(WEK_SOURCE_DIR) + up + "/shared/genicam-schema/GenApiSchema_Version_1_1.xsd";
    if (std::ifstream(candidate)) {
      schema = candidate;
      break;
    }
  }
  // Without the schema file the test is skipped, not failed.
  if (schema.empty()) GTEST_SKIP() << "GenApi schema not found beside " << WEK_SOURCE_DIR;
  // Killed (and failed) when it has not ended by the deadline.
  auto lint = testsupport::runCommand({"xmllint", "--noout", "--schema", schema, file.string()},
                                      static_cast<int>(testsupport::kWaitLimit.count()));
  // xmllint exits with 0 only when the file is valid against the schema; its output is shown on
  // failure.
  EXPECT_EQ(lint.exitCode, 0) << "xmllint --schema " << schema << " " << file.string()
                              << " (given " << testsupport::kWaitLimit.count() << " ms): " << lint.output;
}

TEST_P(DescriptionTest, RuntimeReadsPlainAndZippedForms) {
  CameraConfig c;
  GetParam().apply(c);
  std::string xml = buildDescriptionXml(c);
  // The same XML is zipped under kDescriptionFileName, so both passes of the loop parse identical
  // content.
  std::vector<uint8_t> zipped = zipSingleFile(kDescriptionFileName, std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
  for (bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "zipped" : "plain");
    GenApi::CNodeMapFactory factory = zip ? GenApi::CNodeMapFactory(GenApi::ContentType_ZippedXml, zipped.data(), zipped.size())
                                          : GenApi::CNodeMapFactory(GenApi::ContentType_Xml, xml.data(), xml.size());
    GenApi::INodeMap* map = factory.CreateNodeMap("Device");
    ASSERT_NE(map, nullptr);
    MapPort port;
    // Connect routes every register read and write of the node map to port.bytes, which the checks
    // below set and inspect directly.
    ASSERT_TRUE(map->Connect(&port));
    // Every feature the driver reaches, with the interface it expects.
    const std::pair<const char*, GenApi::EInterfaceType> features[] = {
        {"GevCCP", GenApi::intfIEnumeration}, {"GevHeartbeatTimeout", GenApi::intfIInteger},
        {"GevMCDA", GenApi::intfIInteger}, {"GevMCPHostPort", GenApi::intfIInteger}, {"GevMCSP", GenApi::intfIInteger},
        {"GevSupportedOptionSelector", GenApi::intfIEnumeration}, {"GevSupportedOption", GenApi::intfIBoolean},
        {"GevSCDA", GenApi::intfIInteger}, {"GevSCPHostPort", GenApi::intfIInteger}, {"GevSCSP", GenApi::intfIInteger},
        {"GevSCPD", GenApi::intfIInteger}, {"GevSCPSPacketSize", GenApi::intfIInteger},
        {"GevSCPSDoNotFragment", GenApi::intfIBoolean}, {"GevSCPSFireTestPacket", GenApi::intfIBoolean},
        {"GevVersionMajor", GenApi::intfIInteger}, {"PayloadSize", GenApi::intfIInteger},
        {"PixelFormat", GenApi::intfIEnumeration}, {"Width", GenApi::intfIInteger}, {"Height", GenApi::intfIInteger},
        {"OffsetX", GenApi::intfIInteger}, {"OffsetY", GenApi::intfIInteger}, {"TLParamsLocked", GenApi::intfIInteger},
        {"AcquisitionStart", GenApi::intfICommand}, {"AcquisitionStop", GenApi::intfICommand},
        {"GevSupportedOptionalCommands_PACKETRESEND", GenApi::intfIBoolean}};
    // Each node must exist and expose the interface the driver casts it to; a wrong type would
    // make the driver's casts fail.
    for (auto& [name, type] : features) {
      GenApi::INode* node = map->GetNode(name);
      ASSERT_NE(node, nullptr) << name;
      EXPECT_EQ(node->GetPrincipalInterfaceType(), type) << name;
    }
    // The bit fields land where the bootstrap keeps them.
    port.set32(reg::kVersion, 0x00020001);
    // 0x400005DC holds 0x5DC = 1500 in the low 16 bits with bit 30 set and bit 31 clear; the
    // checks below expect a size of 1500, DoNotFragment true and FireTestPacket false.
    port.set32(reg::kStreamChannelBase + reg::kScPacketSize, 0x400005DC);
    port.set32(reg::kSupportedOptions, 1u << reg::option::kStreamChannelSourceSocket);
    // kVersion was set to 0x00020001, and GevVersionMajor must read 2 from its upper 16 bits.
    EXPECT_EQ(dynamic_cast<GenApi::IInteger*>(map->GetNode("GevVersionMajor"))->GetValue(), 2);
    // The increment register is zeroed before the packet size is read; the read must still give
    // 1500.
    port.set32(reg::kPacketSizeIncrement, 0);
    EXPECT_EQ(dynamic_cast<GenApi::IInteger*>(map->GetNode("GevSCPSPacketSize"))->GetValue(), 1500);
    EXPECT_TRUE(dynamic_cast<GenApi::IBoolean*>(map->GetNode("GevSCPSDoNotFragment"))->GetValue());
    EXPECT_FALSE(dynamic_cast<GenApi::IBoolean*>(map->GetNode("GevSCPSFireTestPacket"))->GetValue());
    // Setting FireTestPacket must change only its own bit: 0x400005DC becomes 0xC00005DC, with the
    // size and DoNotFragment bits kept.
    dynamic_cast<GenApi::IBoolean*>(map->GetNode("GevSCPSFireTestPacket"))->SetValue(true);
    EXPECT_EQ(port.get32(reg::kStreamChannelBase + reg::kScPacketSize), 0xC00005DCu);
    // The host port must land whole in the stream channel's port register.
    dynamic_cast<GenApi::IInteger*>(map->GetNode("GevSCPHostPort"))->SetValue(50000);
    EXPECT_EQ(port.get32(reg::kStreamChannelBase + reg::kScPort), 50000u);
    auto* selector = dynamic_cast<GenApi::IEnumeration*>(map->GetNode("GevSupportedOptionSelector"));
    auto* option = dynamic_cast<GenApi::IBoolean*>(map->GetNode("GevSupportedOption"));
    // The selector picks the supported-options bit that GevSupportedOption shows; only the
    // StreamChannelSourceSocket bit was set, so PacketResend reads false.
    selector->SetIntValue(selector->GetEntryByName("StreamChannelSourceSocket")->GetValue());
    EXPECT_TRUE(option->GetValue());
    selector->SetIntValue(selector->GetEntryByName("PacketResend")->GetValue());
    EXPECT_FALSE(option->GetValue());
    // Enumeration value 1 of GevCCP must be written unchanged to the privilege register.
    dynamic_cast<GenApi::IEnumeration*>(map->GetNode("GevCCP"))->SetIntValue(1);
    EXPECT_EQ(port.get32(reg::kControlChannelPrivilege), 1u);
    // Node maps made by the factory are released through IDestroy.
    dynamic_cast<GenApi::IDestroy*>(map)->Destroy();
  }
}

// The name generator appends each variant's name, so a failure names the configuration.
INSTANTIATE_TEST_SUITE_P(Variants, DescriptionTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DescriptionUrl, LocalUrlNamesFileAddressAndLengthInHex) {
  // Address and length are written in uppercase hex without a prefix: 0x100000 becomes "100000"
  // and 0x1A2B becomes "1A2B".
  EXPECT_EQ(localUrl("cam.xml", 0x100000, 0x1A2B), "Local:cam.xml;100000;1A2B");
}

TEST(DescriptionVariant, WithoutRegisterDescriptionHasAnotherRoot) {
  CameraConfig c;
  c.descriptionWithoutRegisterDescription = true;
  std::string xml = buildDescriptionXml(c);
  EXPECT_EQ(xml.find("<RegisterDescription"), std::string::npos);
  // A description without a RegisterDescription root cannot be made into a node map; the factory
  // throws GenericException.
  EXPECT_THROW(GenApi::CNodeMapFactory(GenApi::ContentType_Xml, xml.data(), xml.size()).CreateNodeMap(), GenApi::GenericException);
}

}  // namespace
}  // namespace wek::gige
