/*
 * Holds the camera's address space as three byte areas: bootstrap registers from address 0,
 * feature registers from kFeatureBase, and the description from kDescriptionBase. Every access
 * goes through locate, which tries the areas in that order and gives back a pointer only when the
 * whole range fits inside one area. The camera writes through get, set and setText. GVCP reads use
 * readMemory and checkRegister, which report a status code.
 */
#include "register_space.h"

#include <cstring>
#include <string>

#include "wek/gige_camera/wire_bytes.h"

namespace wek::gige {

RegisterSpace::RegisterSpace()
    : bootstrap_(reg::kBootstrapEnd, 0), features_(reg::kFeatureEnd - reg::kFeatureBase, 0) {}

const uint8_t* RegisterSpace::locate(uint32_t address, size_t count) const {
  auto inside = [&](uint32_t base, const std::vector<uint8_t>& area) -> const uint8_t* {
    if (address < base) return nullptr;
    // The offset is 64-bit so that offset plus count cannot wrap and pass the size check.
    uint64_t offset = address - base;
    if (offset + count > area.size()) return nullptr;
    return area.data() + offset;
  };
  if (const uint8_t* p = inside(0, bootstrap_)) return p;
  if (const uint8_t* p = inside(reg::kFeatureBase, features_)) return p;
  return inside(reg::kDescriptionBase, description_);
}

uint32_t RegisterSpace::get(uint32_t address) const {
  const uint8_t* p = locate(address, 4);
  // Unmapped addresses read as 0 instead of failing.
  return p ? loadBe32(p) : 0;
}

void RegisterSpace::set(uint32_t address, uint32_t value) {
  // Addresses at or above kDescriptionBase are never written, so set cannot change the
  // description; unmapped addresses are ignored.
  if (uint8_t* p = const_cast<uint8_t*>(locate(address, 4)); p && address < reg::kDescriptionBase) storeBe32(p, value);
}

void RegisterSpace::setText(uint32_t address, size_t fieldSize, const std::string& text) {
  uint8_t* p = const_cast<uint8_t*>(locate(address, fieldSize));
  if (!p) return;
  std::memset(p, 0, fieldSize);
  // At most fieldSize - 1 bytes are copied, so the field always ends in a zero byte; longer text
  // is cut off.
  std::memcpy(p, text.data(), std::min(fieldSize - 1, text.size()));
}

uint16_t RegisterSpace::readMemory(uint32_t address, size_t count, std::vector<uint8_t>& out) const {
  // Alignment is checked before length, so an unaligned request of 0 bytes reports kBadAlignment
  // and not kInvalidParameter.
  if (address % 4 != 0 || count % 4 != 0) return gvcp_status::kBadAlignment;
  if (count == 0 || count > kGvcpMaxMemBlock) return gvcp_status::kInvalidParameter;
  const uint8_t* p = locate(address, count);
  if (!p) return gvcp_status::kInvalidAddress;
  out.assign(p, p + count);
  return gvcp_status::kSuccess;
}

uint16_t RegisterSpace::checkRegister(uint32_t address) const {
  if (address % 4 != 0) return gvcp_status::kBadAlignment;
  // Only the 4-byte word at the address must be mapped; whether it can be written is not checked
  // here.
  if (!locate(address, 4)) return gvcp_status::kInvalidAddress;
  return gvcp_status::kSuccess;
}

}  // namespace wek::gige
