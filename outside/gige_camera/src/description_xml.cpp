/*
 * Produces the camera's GenApi register description as XML text, plus the local URL string that
 * names such a file by address and length. buildDescriptionXml writes the document header, then
 * the feature categories, then a typed node for each feature whose pValue names a register node.
 * XmlWriter appends every node to its one stream. The register nodes point at bootstrap addresses
 * from reg, with a length of 4 bytes on the Device port. A config flag swaps the whole document
 * for a single element without any register nodes. Model and vendor names in the header pass
 * through identifier first.
 */
#include <cctype>
#include <cstdio>
#include <sstream>

#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/description.h"

namespace wek::gige {

namespace {

// Formats at least four uppercase hex digits after 0x, so 0x1A becomes 0x001A. Sixteen bytes hold
// any 32-bit value.
std::string hex(uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%04X", v);
  return t;
}

// Writes GenApi nodes; every register is big-endian, as the GigE Vision bootstrap is.
class XmlWriter {
 public:
  // Every node method appends to this stream; buildDescriptionXml reads it once at the end.
  std::ostringstream o;

  // A category lists its features by name, and each name refers to a node of that name elsewhere
  // in the document.
  void category(const std::string& name, std::initializer_list<const char*> features) {
    o << "  <Category Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    for (const char* f : features) o << "    <pFeature>" << f << "</pFeature>\n";
    o << "  </Category>\n";
  }
  // Writes a 4-byte register node at an address with RO, RW or WO access. The optional bits text
  // goes between the port and the endianness, which is how the masked kinds add their LSB/MSB or
  // Bit element.
  void reg(const std::string& kind, const std::string& name, uint32_t address, const char* access,
           const std::string& bits = "") {
    o << "  <" << kind << " Name=\"" << name << "\">\n"
      << "    <Address>" << hex(address) << "</Address><Length>4</Length><AccessMode>" << access
      << "</AccessMode><pPort>Device</pPort>\n";
    if (!bits.empty()) o << "    " << bits << "\n";
    o << "    <Endianess>BigEndian</Endianess>\n  </" << kind << ">\n";
  }
  void intReg(const std::string& name, uint32_t address, const char* access) { reg("IntReg", name, address, access); }
  // lsb and msb follow the big-endian numbering, so lsb is the larger number: 15 and 0 select the
  // upper 16 bits, and 31 and 16 the lower.
  void bitField(const std::string& name, uint32_t address, const char* access, int lsb, int msb) {
    reg("MaskedIntReg", name, address, access, "<LSB>" + std::to_string(lsb) + "</LSB><MSB>" + std::to_string(msb) + "</MSB>");
  }
  void bit(const std::string& name, uint32_t address, const char* access, int bitNumber) {
    reg("MaskedIntReg", name, address, access, "<Bit>" + std::to_string(bitNumber) + "</Bit>");
  }
  // An integer node reads its value through the named pValue node, and limits is raw XML placed as
  // is. A representation such as IPV4Address tells how to show the value, and locked makes the
  // node read-only while TLParamsLocked is nonzero.
  void integer(const std::string& name, const std::string& pValue, const std::string& limits = "",
               const char* representation = nullptr, bool locked = false) {
    o << "  <Integer Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    if (locked) o << "    <pIsLocked>TLParamsLocked</pIsLocked>\n";
    o << "    <pValue>" << pValue << "</pValue>\n";
    if (!limits.empty()) o << "    " << limits << "\n";
    if (representation) o << "    <Representation>" << representation << "</Representation>\n";
    o << "  </Integer>\n";
  }
  // Each entry pairs a symbolic name with the register value that stands for it; locked works as
  // it does for integer.
  void enumeration(const std::string& name, std::initializer_list<std::pair<const char*, uint32_t>> entries,
                   const std::string& pValue, bool locked = false) {
    o << "  <Enumeration Name=\"" << name << "\" NameSpace=\"Standard\">\n";
    if (locked) o << "    <pIsLocked>TLParamsLocked</pIsLocked>\n";
    for (auto& [entry, value] : entries)
      o << "    <EnumEntry Name=\"" << entry << "\" NameSpace=\"Standard\"><Value>" << value << "</Value></EnumEntry>\n";
    o << "    <pValue>" << pValue << "</pValue>\n  </Enumeration>\n";
  }
  // Executing the command writes 1 to its pValue register.
  void command(const std::string& name, const std::string& pValue) {
    o << "  <Command Name=\"" << name << "\" NameSpace=\"Standard\">\n    <pValue>" << pValue
      << "</pValue><CommandValue>1</CommandValue>\n  </Command>\n";
  }
  // Maps register values 1 and 0 to true and false.
  void boolean(const std::string& name, const std::string& pValue) {
    o << "  <Boolean Name=\"" << name << "\" NameSpace=\"Standard\">\n    <pValue>" << pValue
      << "</pValue>\n    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n  </Boolean>\n";
  }
  // Unlike reg, the length is given per string and no endianness is written.
  void stringReg(const std::string& name, uint32_t address, uint32_t length, const char* access) {
    o << "  <StringReg Name=\"" << name << "\" NameSpace=\"Standard\">\n    <Address>" << hex(address)
      << "</Address><Length>" << length << "</Length><AccessMode>" << access
      << "</AccessMode><pPort>Device</pPort>\n  </StringReg>\n";
  }
};

// Model and vendor names in the description are identifiers: letters, digits and '_'.
std::string identifier(const std::string& text) {
  std::string out;
  // Every other character becomes '_', so "My Cam-2" becomes "My_Cam_2".
  for (char ch : text) out += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') ? ch : '_';
  // The result must start with a letter, so "C" goes in front of an empty result or one starting
  // with a digit or '_'. For example, "3D_Cam" becomes "C3D_Cam".
  if (out.empty() || !std::isalpha(static_cast<unsigned char>(out[0]))) out.insert(0, "C");
  return out;
}

}  // namespace

std::string buildDescriptionXml(const CameraConfig& c) {
  // This mode returns a bare CameraDescription element with the model name as given and none of
  // the nodes below.
  if (c.descriptionWithoutRegisterDescription)
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CameraDescription Model=\"" + c.model + "\"/>\n";

  XmlWriter w;
  auto& o = w.o;
  o << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    << "<RegisterDescription ModelName=\"" << identifier(c.model) << "\" VendorName=\"" << identifier(c.manufacturer)
    << "\" ToolTip=\"Emulated GigE Vision camera\"\n"
    << "    StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
    << "    MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\"\n"
    << "    ProductGuid=\"7a3e51c2-0d44-4b8e-9f10-5e0c0a000001\" VersionGuid=\"7a3e51c2-0d44-4b8e-9f10-5e0c0a000101\"\n"
    << "    xmlns=\"http://www.genicam.org/GenApi/Version_1_1\"\n"
    << "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    << "    xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 GenApiSchema_Version_1_1.xsd\">\n";

  // Root groups the four other categories, and each of those lists its own features.
  w.category("Root", {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "TransportLayerControl"});
  w.category("DeviceControl", {"DeviceVendorName", "DeviceModelName", "DeviceVersion", "DeviceSerialNumber", "DeviceUserID"});
  w.category("ImageFormatControl", {"Width", "Height", "OffsetX", "OffsetY", "WidthMax", "HeightMax", "PixelFormat", "PayloadSize"});
  w.category("AcquisitionControl", {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop"});
  w.category("TransportLayerControl",
             {"TLParamsLocked", "GevVersionMajor", "GevVersionMinor", "GevCurrentIPAddress", "GevCurrentSubnetMask",
              "GevCCP", "GevHeartbeatTimeout", "GevGVCPHeartbeatDisable", "GevMCPHostPort", "GevMCDA", "GevMCSP",
              "GevSCPHostPort", "GevSCDA", "GevSCSP", "GevSCPD", "GevSCPSPacketSize", "GevSCPSDoNotFragment",
              "GevSCPSFireTestPacket", "GevSupportedOptionSelector", "GevSupportedOption",
              "GevSupportedOptionalCommands_PACKETRESEND"});

  // Vendor, model and version strings take 32 bytes, and serial number and user name take 16; only
  // DeviceUserID is writable.
  w.stringReg("DeviceVendorName", reg::kManufacturerName, 32, "RO");
  w.stringReg("DeviceModelName", reg::kModelName, 32, "RO");
  w.stringReg("DeviceVersion", reg::kDeviceVersion, 32, "RO");
  w.stringReg("DeviceSerialNumber", reg::kSerialNumber, 16, "RO");
  w.stringReg("DeviceUserID", reg::kUserDefinedName, 16, "RW");

  // Width has a minimum of 16 and steps of 4 up to WidthMax. Width, Height, both offsets,
  // PixelFormat and AcquisitionMode are locked while TLParamsLocked is set.
  w.integer("Width", "WidthReg", "<Min>16</Min>\n    <pMax>WidthMax</pMax>\n    <Inc>4</Inc>", nullptr, true);
  w.intReg("WidthReg", reg::kWidth, "RW");
  w.integer("Height", "HeightReg", "<Min>1</Min>\n    <pMax>HeightMax</pMax>", nullptr, true);
  w.intReg("HeightReg", reg::kHeight, "RW");
  // The offset maxima are the config's sensor sizes written as numbers, not references to WidthMax
  // or HeightMax.
  w.integer("OffsetX", "OffsetXReg", "<Min>0</Min>\n    <Max>" + std::to_string(c.widthMax) + "</Max>\n    <Inc>4</Inc>", nullptr, true);
  w.intReg("OffsetXReg", reg::kOffsetX, "RW");
  w.integer("OffsetY", "OffsetYReg", "<Min>0</Min>\n    <Max>" + std::to_string(c.heightMax) + "</Max>", nullptr, true);
  w.intReg("OffsetYReg", reg::kOffsetY, "RW");
  w.integer("WidthMax", "WidthMaxReg");
  w.intReg("WidthMaxReg", reg::kWidthMax, "RO");
  w.integer("HeightMax", "HeightMaxReg");
  w.intReg("HeightMaxReg", reg::kHeightMax, "RO");
  w.enumeration("PixelFormat", {{"Mono8", 0x01080001}, {"Mono12", 0x01100005}, {"Mono16", 0x01100007}}, "PixelFormatReg", true);
  w.intReg("PixelFormatReg", reg::kPixelFormat, "RW");
  w.integer("PayloadSize", "PayloadSizeReg");
  w.intReg("PayloadSizeReg", reg::kPayloadSize, "RO");

  w.enumeration("AcquisitionMode", {{"SingleFrame", 1}, {"Continuous", 2}}, "AcquisitionModeReg", true);
  w.intReg("AcquisitionModeReg", reg::kAcquisitionMode, "RW");
  w.command("AcquisitionStart", "AcquisitionStartReg");
  w.intReg("AcquisitionStartReg", reg::kAcquisitionStart, "WO");
  w.command("AcquisitionStop", "AcquisitionStopReg");
  w.intReg("AcquisitionStopReg", reg::kAcquisitionStop, "WO");

  // This is the node every locked feature refers to, with a range of 0 to 1.
  w.integer("TLParamsLocked", "TLParamsLockedReg", "<Min>0</Min>\n    <Max>1</Max>");
  w.intReg("TLParamsLockedReg", reg::kTlParamsLocked, "RW");
  // Big-endian bit numbers count from the most significant bit.
  w.integer("GevVersionMajor", "GevVersionMajorReg");
  // Major takes the upper 16 bits of the version register and minor the lower 16.
  w.bitField("GevVersionMajorReg", reg::kVersion, "RO", 15, 0);
  w.integer("GevVersionMinor", "GevVersionMinorReg");
  w.bitField("GevVersionMinorReg", reg::kVersion, "RO", 31, 16);
  w.integer("GevCurrentIPAddress", "GevCurrentIPAddressReg", "", "IPV4Address");
  w.intReg("GevCurrentIPAddressReg", reg::kCurrentIp, "RO");
  w.integer("GevCurrentSubnetMask", "GevCurrentSubnetMaskReg", "", "IPV4Address");
  w.intReg("GevCurrentSubnetMaskReg", reg::kCurrentMask, "RO");
  w.enumeration("GevCCP", {{"OpenAccess", 0}, {"ExclusiveAccess", 1}, {"ControlAccess", 2}}, "GevCCPReg");
  w.intReg("GevCCPReg", reg::kControlChannelPrivilege, "RW");
  w.integer("GevHeartbeatTimeout", "GevHeartbeatTimeoutReg", "<Min>500</Min>\n    <Max>600000</Max>");
  w.intReg("GevHeartbeatTimeoutReg", reg::kHeartbeatTimeout, "RW");
  w.boolean("GevGVCPHeartbeatDisable", "GevGVCPHeartbeatDisableReg");
  // Bit 31 in big-endian numbering is the least significant bit of the register.
  w.bit("GevGVCPHeartbeatDisableReg", reg::kGvcpConfiguration, "RW", 31);
  w.integer("GevMCPHostPort", "GevMCPHostPortReg");
  // Ports sit in bits 31 to 16, which are the lower half of their registers.
  w.bitField("GevMCPHostPortReg", reg::kMessageChannelPort, "RW", 31, 16);
  w.integer("GevMCDA", "GevMCDAReg", "", "IPV4Address");
  w.intReg("GevMCDAReg", reg::kMessageChannelDestination, "RW");
  w.integer("GevMCSP", "GevMCSPReg");
  w.bitField("GevMCSPReg", reg::kMessageChannelSourcePort, "RO", 31, 16);
  // Stream-channel register addresses are offsets added to this base.
  const uint32_t sc = reg::kStreamChannelBase;
  w.integer("GevSCPHostPort", "GevSCPHostPortReg");
  w.bitField("GevSCPHostPortReg", sc + reg::kScPort, "RW", 31, 16);
  w.integer("GevSCDA", "GevSCDAReg", "", "IPV4Address");
  w.intReg("GevSCDAReg", sc + reg::kScDestination, "RW");
  w.integer("GevSCSP", "GevSCSPReg");
  w.bitField("GevSCSPReg", sc + reg::kScSourcePort, "RO", 31, 16);
  w.integer("GevSCPD", "GevSCPDReg");
  w.intReg("GevSCPDReg", sc + reg::kScPacketDelay, "RW");
  // The packet-size range comes from the config, and its step is read from a separate read-only
  // register.
  w.integer("GevSCPSPacketSize", "GevSCPSPacketSizeReg",
            "<Min>" + std::to_string(c.packetSizeMin) + "</Min>\n    <Max>" + std::to_string(c.packetSizeMax) +
                "</Max>\n    <pInc>GevSCPSPacketSizeIncReg</pInc>");
  w.intReg("GevSCPSPacketSizeIncReg", reg::kPacketSizeIncrement, "RO");
  // Packet size, do-not-fragment and fire-test-packet share one register. The size is in the lower
  // 16 bits, and the flags are in bits 1 and 0, the two most significant bits.
  w.bitField("GevSCPSPacketSizeReg", sc + reg::kScPacketSize, "RW", 31, 16);
  w.boolean("GevSCPSDoNotFragment", "GevSCPSDoNotFragmentReg");
  w.bit("GevSCPSDoNotFragmentReg", sc + reg::kScPacketSize, "RW", 1);
  w.boolean("GevSCPSFireTestPacket", "GevSCPSFireTestPacketReg");
  w.bit("GevSCPSFireTestPacketReg", sc + reg::kScPacketSize, "RW", 0);
  // Each entry's value is the bit position that GevSupportedOptionValue picks out of the options
  // register.
  w.enumeration("GevSupportedOptionSelector",
                {{"PacketResend", reg::option::kPacketResend},
                 {"MessageChannelSourceSocket", reg::option::kMessageChannelSourceSocket},
                 {"StreamChannelSourceSocket", reg::option::kStreamChannelSourceSocket},
                 {"TestData", reg::option::kTestData},
                 {"Event", reg::option::kEvent},
                 {"HeartbeatDisable", reg::option::kHeartbeatDisable}},
                "GevSupportedOptionSelectorReg");
  w.intReg("GevSupportedOptionSelectorReg", reg::kSupportedOptionSelector, "RW");
  w.boolean("GevSupportedOption", "GevSupportedOptionValue");
  // The formula shifts the options register right by the selector and keeps the lowest bit,
  // counting from the least significant end, unlike the Bit elements. For example, OPTS = 0b1010
  // and SEL = 3 give 1; the XML escapes spell out >> and &.
  o << "  <IntSwissKnife Name=\"GevSupportedOptionValue\">\n"
    << "    <pVariable Name=\"OPTS\">GevSupportedOptionsReg</pVariable>\n"
    << "    <pVariable Name=\"SEL\">GevSupportedOptionSelectorReg</pVariable>\n"
    << "    <Formula>(OPTS &gt;&gt; SEL) &amp; 1</Formula>\n  </IntSwissKnife>\n";
  w.intReg("GevSupportedOptionsReg", reg::kSupportedOptions, "RO");
  w.boolean("GevSupportedOptionalCommands_PACKETRESEND", "GevSupportedOptionalCommandsPacketResendReg");
  // Bit 29, counted from the most significant bit, is the value 4 in the capability register.
  w.bit("GevSupportedOptionalCommandsPacketResendReg", reg::kGvcpCapability, "RO", 29);

  // Every register node above names this Device port.
  o << "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
  return o.str();
}

std::string localUrl(const std::string& fileName, uint32_t address, size_t length) {
  char t[64];
  // Address and length are written in uppercase hex without 0x: "cam.xml", 0x10000 and 0x2A0 give
  // "Local:cam.xml;10000;2A0".
  std::snprintf(t, sizeof t, ";%X;%zX", address, length);
  return "Local:" + fileName + t;
}

}  // namespace wek::gige
