/*
 * Turns a 16-bit GVCP status into a log line by a linear search of a fixed table of camera codes
 * (0x8xxx) and driver codes (0xCxxx). A status found in the table is printed with upper-case hex
 * digits and its name. Any other status is printed with lower-case hex digits and "Unknown Error".
 * The function holds no state and can be called from any thread.
 */
#include <cstdio>
#include <string>

#include "gvcp.h"

namespace wek::gvlink::gvcp {
namespace {

// One table row: a status code and the name printed for it.
struct StatusName {
  std::uint16_t status;
  const char* name;
};

// The table is searched from its start and the first row with the status wins, so the order of
// rows does not change any result.
constexpr StatusName kNames[] = {
    {0x8001, "Not Implemented"},
    {0x8002, "Invalid Parameter"},
    {0x8003, "Invalid Address"},
    {0x8004, "Write Protect"},
    {0x8005, "Bad Alignment"},
    {0x8006, "Access Denied"},
    {0x8007, "Status Busy"},
    {0x8008, "Local Problem"},
    {0x8009, "Message Mismatch"},
    {0x800A, "Invalid Protocol"},
    {0x800B, "Status no Message"},
    {0x800C, "Packet unavailable"},
    {0x800D, "Data Overrun"},
    {0x800E, "Invalid Header"},
    {0x800F, "Wrong Config"},
    {0x8010, "Packet not yet Available"},
    {0x8011, "Packets removed from Memory"},
    {0x8012, "Packet removed from Memory"},
    {0x8013, "No Reference Time1"},
    {0x8014, "Packet temporarily unavailable"},
    {0x8015, "Status Overflow"},
    {0x8016, "Status Action Late"},
    {0x8FFF, "Status Error"},
    {0xC001, "Camera not Init"},
    {0xC002, "Camera always Init"},
    {0xC003, "Cannot create Socket"},
    {0xC004, "Send Error"},
    {0xC005, "Receive Error"},
    {0xC006, "Camera not found"},
    {0xC007, "Cannot allocate Memory"},
    {0xC008, "Status Timeout"},
    {0xC009, "Socket Error"},
    {0xC00A, "Invalid Acknoledge"},
    {0xC00B, "Cannot start Thread"},
    {0xC00C, "Cannot set Socket Options"},
    {0xC00D, "Cannot open Driver"},
    {0xC00E, "Heartbeat read Error"},
    {0xC010, "Grab Error"},
    {0xC011, "Driver Read Error"},
    {0xC012, "XML Read Error"},
    {0xC013, "XML open Error"},
    {0xC014, "XML Feature Error"},
    {0xC015, "XML Command Error"},
    {0xC016, "Gain not supported"},
    {0xC017, "Exposure not supported"},
    {0xC018, "Cannot get Adapter Info"},
    {0xC019, "Invalid Handle"},
    {0xC01A, "CLink set Baud"},
    {0xC01B, "CLink Sendbuffer full"},
    {0xC01C, "CLink Receivebuffer no Data"},
    {0xC01D, "Feature not available"},
    {0xC01E, "Math Parser Error"},
    {0xC01F, "Feature Item not available"},
    {0xC020, "Not supported"},
    {0xC021, "Get URL Error"},
    {0xC022, "Read XML Memory Error"},
    {0xC023, "XML Size Error"},
    {0xC024, "XML Zip Error"},
    {0xC025, "XML Root Error"},
    {0xC026, "XML File Error"},
    {0xC027, "Different Image Header"},
    {0xC028, "XML Schema Error"},
    {0xC029, "XML Stylesheet Error"},
    {0xC02A, "Feature List Error"},
    {0xC02B, "Already Open"},
    {0xC02C, "Packet Data Error"},
    {0xC02D, "Feature not Float"},
    {0xC02E, "Feature not Integer"},
};

}  // namespace

std::string statusText(std::uint16_t status) {
  // A 96-byte buffer holds the 19-character prefix, the colon and space and the longest name;
  // snprintf cuts anything longer and keeps the terminating zero.
  char text[96];
  for (const auto& n : kNames)
    if (n.status == status) {
      // For example, status 0x8002 gives "GEV Error 0x8002: Invalid Parameter".
      std::snprintf(text, sizeof text, "GEV Error 0x%04X: %s", status, n.name);
      return text;
    }
  // For example, status 0x1234 gives "GEV Error 0x1234: Unknown Error", with the hex digits in
  // lower case.
  std::snprintf(text, sizeof text, "GEV Error 0x%04x: Unknown Error", status);
  return text;
}

}  // namespace wek::gvlink::gvcp
