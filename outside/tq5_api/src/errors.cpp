// Error texts for the result codes of every component of the system.
#include "errors.h"

#include <cstdio>
#include <cstring>

namespace wek::tq5 {
namespace {

// A code paired with its fixed text; kTexts is searched linearly, so if a code appeared twice only
// its first entry would ever be returned.
struct Entry {
  // The full 32-bit result code, matched exactly: no bits are masked before comparing.
  std::uint32_t code;
  // Points at a string literal with static storage, which error_text copies into the std::string
  // it returns.
  const char* text;
};

// Known codes, each with the meaning its component gives it.
constexpr Entry kTexts[] = {
    {0x00000000, "No error."},
    // Common errors.
    {0xA0000001, "Wrong parameter value."},
    {0xA0000002, "Invalid camera handle."},
    {0xA0000003, "Not enough memory."},
    {0xA0000004, "A file could not be opened."},
    {0xA0000005, "Time-out."},
    {0xA0000006, "Buffer too small."},
    {0xA0000007, "Not initialised."},
    {0xA0002001, "Driver: null image buffer."},
    // Camera firmware.
    {0x8000101E, "Camera: unknown information type."},
    {0x80001020, "Camera: command not supported by the camera."},
    {0x80001021, "Camera: recording cannot be switched on, the camera is not armed."},
    {0x80001022, "Camera: the camera cannot be armed while it records."},
    {0x80031020, "Camera: trigger settings are not available."},
    // Driver and image buffers.
    {0x80002006, "Driver: device not available (no access)."},
    {0x8000200C, "Driver: image size mismatch."},
    {0x80002028, "Driver: image buffer too small for the image."},
    {0x80002010, "Driver: image buffer cancelled."},
    {0x80002018, "Driver: image lost."},
    {0x80002020, "Driver: waiting for the image failed."},
    {0x80002033, "Driver: image buffer still queued."},
    // Camera library.
    {0x80003001, "Camera library: no camera found for the open parameters."},
    {0x80003002, "Camera library: the camera is already open."},
    {0x80003004, "Camera library: function not supported by this camera."},
    {0x80003021, "Camera library: image buffer number not valid."},
    {0x80003022, "Camera library: image buffers are still queued; cancel them first."},
    {0x80003023, "Camera library: setting cannot be changed while the camera records."},
    {0x80003025, "Camera library: image not in the camera RAM segment."},
    {0x80003026, "Camera library: too many image buffers queued."},
    {0x80003027, "Camera library: internal error."},
    // GigE Vision interface driver.
    {0xA0320001, "GigE driver: bad argument."},
    {0xA0320002, "GigE driver: invalid handle."},
    {0xA0320005, "GigE driver: time-out."},
    {0xA0322001, "GigE driver: bad argument."},
    {0xA0322005, "GigE driver: no image within the time-out."},
    {0xA0322006, "GigE driver: bad record size."},
    {0xA032200D, "GigE driver: bad response."},
    {0x80322001, "GigE driver: camera already in use or not open."},
    {0x80322006, "GigE driver: camera not found in the driver."},
    {0x80322007, "GigE driver: wrong record size."},
    {0x80322008, "GigE driver: telegram checksum or size error."},
    {0x8032200C, "GigE driver: image size mismatch."},
    {0x80322010, "GigE driver: image buffer still queued at stop."},
    {0x80322020, "GigE driver: socket or event error."},
    {0x80322032, "GigE driver: camera is open in the driver."},
    {0x80322033, "GigE driver: image buffers are still queued."},
    // GenICam interface driver.
    {0xA0360001, "GenICam driver: bad argument or telegram size."},
    {0xA0360002, "GenICam driver: invalid handle."},
    {0xA0360006, "GenICam driver: wrong size."},
    {0x80362001, "GenICam driver: opened device not found."},
    {0x80362006, "GenICam driver: device not available."},
    {0x80362009, "GenICam driver: no access to the device."},
    {0x80362010, "GenICam driver: image buffer cancelled."},
    {0x80362018, "GenICam driver: image failed."},
    {0x80362020, "GenICam driver: event or command failed."},
    {0x80362032, "GenICam driver: camera is streaming."},
    {0x80362033, "GenICam driver: image buffer pending."},
    // Image file library and plug-ins.
    {0xA0104001, "TIFF: unsupported image layout."},
    {0xA0104004, "TIFF: file cannot be opened, read or written."},
    {0xA0120001, "Image file library: bad argument or no handler."},
    {0xA0120003, "Image file library: out of memory."},
    {0xA0120004, "Image file library: file cannot be created."},
    {0xA0123001, "Image file library: bad argument."},
    {0xA0123003, "Image file library: container writer out of memory."},
    {0xA0123004, "Image file library: write failed or no disk space."},
    {0xA0123006, "Image file library: formatting failed."},
    {0xA0123008, "Image file library: disk full during recording."},
    {0xA0124004, "Image file library: writing failed."},
    {0x80123004, "Image file library: no plug-in for the file type."},
    // Conversion library.
    {0xA0113001, "Conversion: invalid argument."},
    {0xA0113002, "Conversion: invalid handle."},
    {0xA0113003, "Conversion: buffer not accessible or no memory."},
    {0xA0113004, "Conversion: pseudo-colour table cannot be read."},
    {0x80113002, "Conversion: record size word too large."},
    {0x80113004, "Conversion: white balance not possible."},
    {0x80113005, "Conversion: GPU step failed."},
    {0x80113006, "Conversion: null pointer or size 0."},
    // Dialog library.
    {0xA00A3002, "Dialog: invalid handle."},
    {0xA00A3005, "Dialog: time-out."},
    {0x800A3002, "Dialog: settings record of a wrong size or version."},
    {0x800A3004, "Dialog: no matching signal."},
    {0x800A3009, "Dialog: the camera already has a dialog."},
    // Recorder.
    {0xA0153001, "Recorder: value out of range."},
    {0xA0153002, "Recorder: null pointer or unknown handle."},
    {0xA0153003, "Recorder: camera handle given twice."},
    {0x80153004, "Recorder: no recorder, or camera not in standard transfer mode."},
    {0x80153005, "Recorder: resource failed."},
    {0xA0153005, "Recorder: time-out or camera RAM read-out failed."},
    {0xA0153006, "Recorder: weight or image size is 0."},
    {0xA0153007, "Recorder: not initialised."},
    {0x80153009, "Recorder: reset declined."},
    {0x8015300C, "Recorder: image index outside the recorded range."},
    {0x8015300D, "Recorder: camera library or image file library cannot be loaded."},
    {0x80153002, "Recorder: metadata record size not 1 to 68."},
    {0xC0153011, "Recorder: file already exists."},
    {0xA0153013, "Recorder: not available in this mode."},
    {0xA0153014, "Recorder: camera reports a health error."},
    {0x80153015, "Recorder: compression core call failed."},
    {0xA015301B, "Recorder: file type not supported."},
    {0x80153020, "Recorder: acquisition thread cannot be created."},
    {0x80153021, "Recorder: camera is already recording."},
    {0x80153022, "Recorder: acquisition is running."},
    {0x80153023, "Recorder: image size changed."},
    {0x80153024, "Recorder: no valid or new image available."},
};

// Names the component held in bits 16 to 23 of a code, for codes kTexts does not list; e.g.
// 0x80153099 gives 0x15, "Recorder". Any value without a case gets the generic "Component".
const char* component_name(std::uint32_t component) {
  switch (component) {
    case 0x00: return "Common";
    case 0x0A: return "Dialog";
    case 0x10: return "File plug-in";
    case 0x11: return "Conversion";
    case 0x12: return "Image file library";
    case 0x15: return "Recorder";
    case 0x32: return "GigE driver";
    case 0x36: return "GenICam driver";
    default: return "Component";
  }
}

// Names the layer held in bits 12 to 15; e.g. 0x80153099 shifted right by 12 is 0x80153, whose low
// nibble 3 gives "library". Values 0 and 4 to 15 all read "general".
const char* layer_name(std::uint32_t layer) {
  switch (layer) {
    case 1: return "camera";
    case 2: return "driver";
    case 3: return "library";
    default: return "general";
  }
}

}  // namespace

// Known codes return their table text; any other code gets a text built from its bit fields, so
// every code, even 0xFFFFFFFF, yields a non-empty sentence.
std::string error_text(std::uint32_t code) {
  for (const Entry& e : kTexts) {
    if (e.code == code) return e.text;
  }
  char buf[160];
  // Bit 31 wins over bit 30: a code with both set is called an error, and one with neither is
  // called a code.
  const char* kind = (code & 0x80000000u) ? "error" : (code & 0x40000000u) ? "warning" : "code";
  // Traced: 0xA0320099 gives "GigE driver general error 0x099 (common)." from component 0x32,
  // layer 0, bit 31 set, low twelve bits 0x099 and bit 29 set. snprintf cuts the text at 159
  // characters, though the names used keep it far shorter.
  std::snprintf(buf, sizeof buf, "%s %s %s 0x%03X%s.", component_name((code >> 16) & 0xFF),
                layer_name((code >> 12) & 0xF), kind, code & 0xFFFu,
                (code & 0x20000000u) ? " (common)" : "");
  // The char array is copied into the returned std::string here, before buf goes out of scope.
  return buf;
}

// Returns the number of characters written, terminator excluded; e.g. "Time-out." with size 5
// writes "Time" plus the terminator and returns 4.
std::size_t copy_text(const std::string& text, char* out, std::size_t size) {
  // With no room even for a terminator nothing is written and 0 is returned.
  if (out == nullptr || size == 0) return 0;
  // size - 1 cannot wrap around here, since size 0 has already returned.
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

}  // namespace wek::tq5
