// Helpers of the runtime's tests: register memory behind a port, zip archives.
#pragma once

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "wek/genicam/genapi.h"

namespace wek_genicam_test {

using namespace GenApi;

// Register memory behind a port, with a switchable access mode and failure, counting reads.
class MemoryPort : public IPort {
 public:
  MemoryPort() : mem(0x1000, 0) {}
  EAccessMode GetAccessMode() const override { return mode; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    ++reads;
    if (failReads) throw std::runtime_error("link down");
    check(address, length);
    std::memcpy(buffer, mem.data() + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    ++writes;
    if (failWrites) throw std::runtime_error("link down");
    check(address, length);
    std::memcpy(mem.data() + address, buffer, static_cast<size_t>(length));
  }
  void check(int64_t address, int64_t length) {
    if (address < 0 || length < 0 || address + length > static_cast<int64_t>(mem.size()))
      throw std::out_of_range("address outside the register space");
  }
  void put32le(size_t a, uint32_t v) { std::memcpy(&mem[a], &v, 4); }
  uint32_t get32le(size_t a) const {
    uint32_t v;
    std::memcpy(&v, &mem[a], 4);
    return v;
  }

  std::vector<uint8_t> mem;
  EAccessMode mode = RW;
  bool failReads = false, failWrites = false;
  int reads = 0, writes = 0;
};

// The node of that name with the interface T (a test failure when there is none).
template <typename T>
T* nodeAs(const CNodeMapRef& map, const char* name) {
  T* p = dynamic_cast<T*>(map._GetNode(name));
  EXPECT_NE(p, nullptr) << name;
  return p;
}

// A description holding `body` and a port named "Device".
inline std::string description(const std::string& body) {
  return "<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">" + body +
         "<Port Name=\"Device\"/></RegisterDescription>";
}

// An IntReg of four little-endian bytes at `address` of the port "Device".
inline std::string intReg(const std::string& name, int address, const char* extra = "") {
  return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + extra +
         "<Endianess>LittleEndian</Endianess></IntReg>";
}

// Writes a zip archive holding one member and returns its bytes.
inline std::string zipOf(const std::filesystem::path& file, const std::string& member, const std::string& content) {
  zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  zip_fileinfo info{};
  EXPECT_EQ(zipOpenNewFileInZip64(zf, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0), ZIP_OK);
  EXPECT_EQ(zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace wek_genicam_test
