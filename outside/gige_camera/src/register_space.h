// The camera's register and memory space: bootstrap registers, feature registers and the
// description, all big-endian, with the address checks GVCP asks for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/gvcp.h"

namespace wek::gige {

class RegisterSpace {
 public:
  RegisterSpace();

  void setDescription(std::vector<uint8_t> bytes) { description_ = std::move(bytes); }
  size_t descriptionSize() const { return description_.size(); }

  // Raw access for the camera itself (no checks beyond the space's bounds).
  uint32_t get(uint32_t address) const;
  void set(uint32_t address, uint32_t value);
  void setText(uint32_t address, size_t fieldSize, const std::string& text);

  // GVCP access: status kSuccess, kInvalidAddress, kBadAlignment or kInvalidParameter.
  uint16_t readMemory(uint32_t address, size_t count, std::vector<uint8_t>& out) const;
  uint16_t checkRegister(uint32_t address) const;

 private:
  const uint8_t* locate(uint32_t address, size_t count) const;
  std::vector<uint8_t> bootstrap_;
  std::vector<uint8_t> features_;
  std::vector<uint8_t> description_;
};

}  // namespace wek::gige
