// The recording state of a data stream drives the camera's acquisition commands.
#include <gtest/gtest.h>

#include <cstring>

#include "data_stream.h"

using namespace gcbridge;
using namespace GenApi;

namespace {

// Stands in for the camera's register space: the node map reads and writes these 16 bytes
// directly, so after a command runs the test can look at mem to see which register it wrote.
class CommandPort : public IPort {
 public:
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    std::memcpy(buffer, mem + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    std::memcpy(mem + address, buffer, static_cast<size_t>(length));
  }
  std::uint8_t mem[16] = {};
};

// Binds AcquisitionStart to a 4-byte little-endian register at address 0 and AcquisitionStop to
// one at address 4, each run by writing 1, so a start shows up as mem[0] == 1 and a stop as mem[4]
// == 1.
const char* kXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Test" VendorName="WEK" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="00000000-0000-0000-0000-000000000001" VersionGuid="00000000-0000-0000-0000-000000000002"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Port Name="Device"/>
  <IntReg Name="StartReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="StopReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="AcquisitionStart"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <Command Name="AcquisitionStop"><pValue>StopReg</pValue><CommandValue>1</CommandValue></Command>
</RegisterDescription>
)";

// Recording state 1 must run only the start command and state 0 only the stop command, each seen
// through the register it writes.
TEST(GcbridgeDataStream, RecordingStateExecutesAcquisitionStartAndStop) {
  auto map = std::make_shared<NodeMap>("Device");
  map->_LoadXMLFromString(kXml);
  CommandPort port;
  ASSERT_TRUE(map->_Connect(&port));
  DataStream stream("Stream0", map);
  // A new stream starts with recording state 0 and has written nothing to the port yet.
  EXPECT_EQ(stream.recordingState(), 0);

  stream.setRecordingState(1);
  EXPECT_EQ(stream.recordingState(), 1);
  EXPECT_EQ(port.mem[0], 1);
  // The stop register is still 0 here, so switching recording on ran the start command alone.
  EXPECT_EQ(port.mem[4], 0);

  stream.setRecordingState(0);
  EXPECT_EQ(stream.recordingState(), 0);
  EXPECT_EQ(port.mem[4], 1);
}

// With no node map the stream stores any state, even 3, without running a command, and it cannot
// stream at all.
TEST(GcbridgeDataStream, RecordingStateIsKeptWithoutTheCommands) {
  DataStream stream("Stream0", nullptr);
  stream.setRecordingState(3);
  EXPECT_EQ(stream.recordingState(), 3);
  EXPECT_FALSE(stream.startStreaming()) << "nothing streams without a producer";
  stream.stopStreaming();
  EXPECT_FALSE(stream.isStreaming());
}

// Expected shift for each case: only sub-byte or sub-word depths with alignment 0 and no msb flag
// are shifted up to the top of the pixel, by 16 - 12 = 4, 8 - 6 = 2 or 8 - 1 = 7. Alignment 1, any
// other alignment value, the msb flag and full 8- or 16-bit depths all give a plain copy.
TEST(GcbridgeDataStream, AlignmentCopyShiftsOnlyBitsThatSitLow) {
  struct Case {
    const char* name;
    std::uint64_t bits;
    std::uint16_t alignment;
    bool msbFormat;
    unsigned shift;
  } cases[] = {
      {"12 bits, MSB", 12, 0, false, 4},
      {"12 bits, LSB", 12, 1, false, 0},
      {"12 bits named msb, MSB", 12, 0, true, 0},
      {"12 bits, other alignment value", 12, 5, false, 0},
      {"16 bits, MSB", 16, 0, false, 0},
      {"8 bits, MSB", 8, 0, false, 0},
      {"6 bits, MSB", 6, 0, false, 2},
      {"6 bits, LSB", 6, 1, false, 0},
      {"6 bits named msb, MSB", 6, 0, true, 0},
      {"1 bit named msb, MSB", 1, 0, true, 0},
      {"1 bit, MSB", 1, 0, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Depths up to 8 bits are checked one byte per pixel; deeper ones as two-byte little-endian
    // pixels.
    const bool bytePixels = c.bits <= 8;
    const std::uint8_t source[6] = {0x01, 0x02, 0x03, 0x00, 0x05, 0x00};
    std::uint8_t target[6];
    // Filling with 0xEE makes any byte that copyAligned leaves unwritten fail the comparison.
    std::memset(target, 0xEE, sizeof target);
    copyAligned(target, source, sizeof source, c.bits, c.alignment, c.msbFormat);
    for (std::size_t i = 0; i < sizeof source; i += bytePixels ? 1 : 2) {
      if (bytePixels) {
        // The cast drops bits shifted out of the byte: for 1 bit, 0x05 << 7 = 0x280 is expected as
        // 0x80.
        EXPECT_EQ(target[i], static_cast<std::uint8_t>(source[i] << c.shift)) << i;
      } else {
        // Assembles the pixel low byte first: source bytes 0x01, 0x02 give 0x0201, and with a
        // shift of 4 the expected value is 0x2010.
        const unsigned in = source[i] | (source[i + 1] << 8), out = target[i] | (target[i + 1] << 8);
        EXPECT_EQ(out, (in << c.shift) & 0xFFFFu) << i;
      }
    }
  }
}

}  // namespace
