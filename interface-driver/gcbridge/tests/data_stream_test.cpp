// The recording state of a data stream drives the camera's acquisition commands.
#include <gtest/gtest.h>

#include <cstring>

#include "data_stream.h"

using namespace gcbridge;
using namespace GenApi;

namespace {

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

TEST(GcbridgeDataStream, RecordingStateExecutesAcquisitionStartAndStop) {
  auto map = std::make_shared<NodeMap>("Device");
  map->_LoadXMLFromString(kXml);
  CommandPort port;
  ASSERT_TRUE(map->_Connect(&port));
  DataStream stream("Stream0", map);
  EXPECT_EQ(stream.recordingState(), 0);

  stream.setRecordingState(1);
  EXPECT_EQ(stream.recordingState(), 1);
  EXPECT_EQ(port.mem[0], 1);
  EXPECT_EQ(port.mem[4], 0);

  stream.setRecordingState(0);
  EXPECT_EQ(stream.recordingState(), 0);
  EXPECT_EQ(port.mem[4], 1);
}

TEST(GcbridgeDataStream, RecordingStateIsKeptWithoutTheCommands) {
  DataStream stream("Stream0", nullptr);
  stream.setRecordingState(3);
  EXPECT_EQ(stream.recordingState(), 3);
  EXPECT_FALSE(stream.startStreaming()) << "nothing streams without a producer";
  stream.stopStreaming();
  EXPECT_FALSE(stream.isStreaming());
}

}  // namespace
