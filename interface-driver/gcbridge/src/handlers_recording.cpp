// Recording and acquisition telegrams (command groups 0x14 and 0x15): arming, recording
// state, acquire modes, date and time, time-stamp mode, bit alignment and metadata mode.
//
// The arming protocol: ARM_CAMERA (only while not recording) arms the stream, and
// SET_RECORDING_STATE 1 is accepted only while armed; every change of acquisition settings
// disarms first, so the caller arms again before it records.
#include <mutex>
#include <vector>

#include "codes.h"
#include "device.h"
#include "handler_util.h"
#include "handlers.h"
#include "wek/logging/logging.h"

namespace gcbridge::handlers {

namespace {

// Returned by GET_RECORDING_STATE and SET_RECORDING_STATE when a recording state of 1 meets a
// stream that is not armed.
constexpr std::uint32_t kErrNotArmed = 0x80001021;
// Returned by ARM_CAMERA when recording is on or streaming still runs.
constexpr std::uint32_t kErrRecording = 0x80001022;

// TriggerSelector chooses which trigger entry TriggerMode reads and writes, so each TriggerMode
// access below follows a setEnum of the selector.
constexpr char kSelector[] = "TriggerSelector";
constexpr char kTriggerMode[] = "TriggerMode";
// Read and written only for acquire mode 4.
constexpr char kBurstCount[] = "AcquisitionBurstFrameCount";
// When this feature is readable or writable the time-stamp mode is kept on the camera; otherwise
// it is kept on the stream.
constexpr char kTimestamp[] = "WEKTimestamp";

// A trigger-selector entry "is on" when the selector takes it and its trigger mode reads "On".
bool selectorOn(const NodeMap& m, const char* entry) {
  // Leaves the selector on the given entry even when its mode reads "Off". If setEnum fails,
  // TriggerMode is not read and the answer is false.
  return setEnum(m, kSelector, entry) && getEnum(m, kTriggerMode) == "On";
}

// The two entries are checked in order and the later one wins, so with both on the answer is 4,
// and with neither it is 0. The selector is left on FrameBurstStart whenever that entry can be
// selected.
std::uint16_t currentAcquireMode(const NodeMap& m) {
  std::uint16_t mode = 0;
  if (selectorOn(m, "AcquisitionActive")) mode = 1;
  if (selectorOn(m, "FrameBurstStart")) mode = 4;
  return mode;
}

// Modes 0 and 1 of the acquire-mode commands; the mode answered.
std::uint16_t applyAcquireMode(const NodeMap& m, std::uint16_t mode) {
  // Mode 0 switches trigger mode off on each of the two entries that is on. Any other value
  // (callers pass only 1) selects AcquisitionActive and answers 0 if the selector refuses it.
  // TriggerMode is switched on only when it reads "Off"; any other value is left as it is and
  // still answers 1.
  if (mode == 0) {
    for (const char* entry : {"AcquisitionActive", "FrameBurstStart"})
      if (selectorOn(m, entry)) setEnum(m, kTriggerMode, "Off");
    return 0;
  }
  if (!setEnum(m, kSelector, "AcquisitionActive")) return 0;
  if (getEnum(m, kTriggerMode) == "Off") setEnum(m, kTriggerMode, "On");
  return 1;
}

// Builds a response with the request's code and the given size (7 by default). The 16-bit value
// goes at payload offset 4.
void answerU16(const Request& request, const Output& out, const char* prefix, std::uint16_t value,
               std::uint16_t size = 7) {
  telegram::Response r(request.code(), size);
  r.putU16(4, value);
  r.send(prefix, out);
}

}  // namespace

// The checks run in a fixed order: recording first, then streaming, and only then arming. With no
// stream nothing is armed and kOk is returned.
std::uint32_t do_ARM_CAMERA(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_ARM_CAMERA";
  Features f(device);
  std::uint32_t result = kOk;
  // A recording state of 1 means recording is on, as the log line states.
  if (f.stream && f.stream->recordingState() == 1) {
    log_printf(0x1, f.lh, "%s: Can not ARM camera: recording state must be off.", kPrefix);
    result = kErrRecording;
  } else if (f.stream && f.stream->isStreaming()) {
    // The acquisition thread holds the stream's lock while streaming still runs (recording
    // switched off, buffers not cancelled): the caller is told at once instead of waiting
    // until streaming stops. Any other holder of the lock lets go soon: arming waits for it.
    log_printf(0x1, f.lh, "%s: Can not ARM camera: streaming still runs.", kPrefix);
    result = kErrRecording;
  } else if (f.stream) {
    // Arms only when a stream exists and it is neither recording nor streaming.
    f.stream->armCamera();
  }
  // The 5-byte answer is sent in every case, refusals included. A refusal shows only in the
  // returned code.
  telegram::Response r(request.code(), 5);
  r.send(kPrefix, out);
  return result;
}

std::uint32_t do_GET_RECORDING_STATE(Device& device, const Request& request, const Output& out) {
  Features f(device);
  // With no stream the state is 0 and the stream counts as not armed.
  const std::uint16_t state = f.stream ? f.stream->recordingState() : 0;
  const bool armed = f.stream && f.stream->isArmed();
  answerU16(request, out, "WEK_TELEGRAM::do_GET_RECORDING_STATE", state);
  // The state is answered even when it is 1 without an arm. That case is flagged only by the
  // return code.
  return state == 1 && !armed ? kErrNotArmed : kOk;
}

std::uint32_t do_SET_RECORDING_STATE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_RECORDING_STATE";
  Features f(device);
  // The requested state is read from payload offset 4.
  const std::uint16_t state = telegram::getU16(request.data + 4);
  // Only state 1 needs the arm. State 0, or any other value, goes straight to setRecordingState.
  if (state == 1 && !(f.stream && f.stream->isArmed())) {
    log_printf(0x1, f.lh, "%s: Can not set recording state: ARM not successful", kPrefix);
    // A refusal answers state 0.
    answerU16(request, out, kPrefix, 0);
    return kErrNotArmed;
  }
  log_printf(0x4, f.lh, "%s: set recording state ...", kPrefix);
  if (f.stream) f.stream->setRecordingState(state);
  // Answers the state the stream reports after the set, not the requested one, so a state the
  // stream did not take shows in the answer.
  answerU16(request, out, kPrefix, f.stream ? f.stream->recordingState() : 0);
  // The log shows the requested state, not the answered one.
  log_printf(0x4, f.lh, "%s: set recording state: %d", kPrefix, state);
  return kOk;
}

std::uint32_t do_GET_ACQUIRE_MODE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_ACQUIRE_MODE";
  Features f(device);
  // When the selector cannot be written, no response is sent and the command is reported as
  // unknown.
  if (!isFeatureWritable(f.map, kSelector)) return kErrUnknownCommand;
  // currentAcquireMode moves the selector as a side effect of reading.
  const std::uint16_t mode = currentAcquireMode(f.map);
  log_printf(0x2, f.lh, "%s: get WEK acquire mode: 0x%x", kPrefix, mode);
  answerU16(request, out, kPrefix, mode);
  return kOk;
}

std::uint32_t do_SET_ACQUIRE_MODE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_ACQUIRE_MODE";
  Features f(device);
  // Disarms before the mode is checked, so even a refused mode leaves the stream disarmed and
  // ARM_CAMERA is needed before recording.
  disarm(device);
  const std::uint16_t mode = telegram::getU16(request.data + 4);
  // Only modes 0 and 1 are accepted here; mode 4 with an image count goes through
  // SET_ACQUIRE_MODE_EX. A refused mode sends no response.
  if (mode > 1) {
    log_printf(0x1, f.lh, "%s: Acquire mode 0x%x not supported.", kPrefix, mode);
    return kErrWrongParameter;
  }
  // The answer can differ from the request: mode 1 answers 0 when the selector cannot take
  // AcquisitionActive.
  const std::uint16_t answer = applyAcquireMode(f.map, mode);
  log_printf(0x2, f.lh, "%s: set WEK acquire mode: 0x%x", kPrefix, mode);
  answerU16(request, out, kPrefix, answer);
  return kOk;
}

std::uint32_t do_GET_ACQUIRE_MODE_EX(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_ACQUIRE_MODE_EX";
  Features f(device);
  if (!isFeatureWritable(f.map, kSelector)) return kErrUnknownCommand;
  const std::uint16_t mode = currentAcquireMode(f.map);
  // An image count is read only in burst mode 4; other modes answer 0 images.
  const std::uint32_t images = mode == 4 ? clampTo<std::uint32_t>(getInteger(f.map, kBurstCount)) : 0;
  log_printf(0x2, f.lh, "%s: get WEK acquire mode ex: 0x%x, #images: %d", kPrefix, mode, static_cast<int>(images));
  // A 27-byte response: the mode at offset 4 and the image count at offset 6.
  telegram::Response r(request.code(), 27);
  r.putU16(4, mode);
  r.putU32(6, images);
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_SET_ACQUIRE_MODE_EX(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_ACQUIRE_MODE_EX";
  Features f(device);
  // Disarms before the mode is checked, just as SET_ACQUIRE_MODE does.
  disarm(device);
  const std::uint16_t mode = telegram::getU16(request.data + 4);
  // The requested image count at offset 6 is used only by mode 4.
  const std::uint32_t requested = telegram::getU32(request.data + 6);
  std::uint16_t answerMode = 0;
  std::uint32_t images = 0;
  if (mode == 0 || mode == 1) {
    answerMode = applyAcquireMode(f.map, mode);
  } else if (mode == 4) {
    // If the selector cannot take FrameBurstStart, the answer is mode 0 with 0 images, still with
    // kOk.
    if (setEnum(f.map, kSelector, "FrameBurstStart")) {
      if (getEnum(f.map, kTriggerMode) == "Off") setEnum(f.map, kTriggerMode, "On");
      std::int64_t minimum = 0, maximum = 0;
      // Only the limits of the burst count are used; its current value is ignored.
      getInteger(f.map, kBurstCount, &minimum, &maximum);
      // Clamps the request into the limits. With limits 1..1000, a request of 5000 gives 1000 and
      // a request of 0 gives 1. If the minimum exceeded the maximum, the minimum would win.
      const std::int64_t count = std::max(minimum, std::min(maximum, static_cast<std::int64_t>(requested)));
      setInteger(f.map, kBurstCount, count);
      answerMode = 4;
      // The answered count is the clamped value that was written, not a value read back.
      images = clampTo<std::uint32_t>(count);
    }
  } else {
    log_printf(0x1, f.lh, "%s: Acquire mode 0x%x not supported.", kPrefix, mode);
    return kErrWrongParameter;
  }
  // Logs the requested mode, which can differ from the answered one.
  log_printf(0x2, f.lh, "%s: set WEK acquire mode ex: 0x%x, #images: %d", kPrefix, mode, static_cast<int>(images));
  telegram::Response r(request.code(), 27);
  r.putU16(4, answerMode);
  r.putU32(6, images);
  r.send(kPrefix, out);
  return kOk;
}

std::uint32_t do_SET_DATE_TIME(Device&, const Request& request, const Output& out) {
  // The camera keeps no date: the request's date and time are answered unchanged.
  telegram::Response r(request.code(), 13);
  // Copies the 8 bytes at request offsets 4..11 to the same payload offsets.
  for (std::size_t i = 4; i < 12; ++i) r.payload()[i] = request.data[i];
  r.send("WEK_TELEGRAM::do_SET_DATE_TIME", out);
  return kOk;
}

std::uint32_t do_GET_TIMESTAMP_MODE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_TIMESTAMP_MODE";
  Features f(device);
  std::uint16_t mode = 0;
  // The camera feature has priority over the stream. An entry other than the three listed answers
  // 0, as "Off" does.
  if (isFeatureReadable(f.map, kTimestamp)) {
    const std::string entry = getEnum(f.map, kTimestamp);
    if (entry == "BINARY") mode = 1;
    else if (entry == "ASCII_BINARY") mode = 2;
    else if (entry == "ASCII") mode = 3;
  } else if (f.stream) {
    mode = f.stream->timestampMode();
  }
  // The logged value is the same mode that is answered.
  log_printf(0x20, f.lh, "%s: mode: 0x000%x", kPrefix, mode);
  answerU16(request, out, kPrefix, mode);
  return kOk;
}

std::uint32_t do_SET_TIMESTAMP_MODE(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_TIMESTAMP_MODE";
  // Indexed by the telegram mode and mirrors the mapping in GET_TIMESTAMP_MODE: 0 Off, 1 BINARY, 2
  // ASCII_BINARY, 3 ASCII. A mode of 4 or more is only logged.
  static constexpr const char* kEntries[] = {"Off", "BINARY", "ASCII_BINARY", "ASCII"};
  Features f(device);
  const std::uint16_t mode = telegram::getU16(request.data + 4);
  log_printf(0x20, f.lh, "%s: send mode: 0x%x", kPrefix, mode);
  if (isFeatureWritable(f.map, kTimestamp)) {
    if (mode < std::size(kEntries)) setEnum(f.map, kTimestamp, kEntries[mode]);
    else log_printf(0x1, f.lh, "%s: unknown timestamp mode: %d for WEKTimestamp", kPrefix, mode);
  } else if (f.stream) {
    // On the stream path the mode is passed on without a range check.
    f.stream->setTimestampMode(mode);
  }
  // The answer is 0 whatever was set or refused.
  answerU16(request, out, kPrefix, 0);
  return kOk;
}

std::uint32_t do_GET_BIT_ALIGNMENT(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_GET_BIT_ALIGNMENT";
  Features f(device);
  // Alignment 0 means MSB and 1 means LSB, as the log text states. Without a stream it is 0.
  const std::uint16_t alignment = f.stream ? f.stream->bitAlignment() : 0;
  log_printf(0x8, f.lh, "%s: %d (0: MSB, 1: LSB). PixelFormat: %s", kPrefix, alignment,
             getEnum(f.map, "PixelFormat").c_str());
  answerU16(request, out, kPrefix, alignment);
  return kOk;
}

std::uint32_t do_SET_BIT_ALIGNMENT(Device& device, const Request& request, const Output& out) {
  static constexpr char kPrefix[] = "WEK_TELEGRAM::do_SET_BIT_ALIGNMENT";
  // Matched case-sensitively at the end of pixel-format entry names.
  static const std::string kMsb = "msb";
  const std::uint16_t alignment = telegram::getU16(request.data + 4);
  // Called before Features is built and before the entries are listed, so the map and the entry
  // list are both read after it.
  device.setPixelFormat("");
  Features f(device);
  std::vector<std::string> formats;
  getEnumEntries(f.map, "PixelFormat", formats);
  // The alignment before the change is kept only for the log.
  const std::uint16_t before = f.stream ? f.stream->bitAlignment() : 0;
  if (f.stream) f.stream->setBitAlignment(alignment);
  // Bits per pixel are read after the new alignment is set on the stream.
  const std::uint64_t bits = f.stream ? f.stream->bitsPerPixel() : 0;
  const auto endsWithMsb = [](const std::string& s) {
    return s.size() >= kMsb.size() && s.compare(s.size() - kMsb.size(), kMsb.size(), kMsb) == 0;
  };
  // Only pixel formats of 9 to 16 bits are adjusted; other widths keep their format.
  if (bits >= 9 && bits <= 16) {
    const std::string current = getEnum(f.map, "PixelFormat");
    if (alignment == 1) {
      // LSB drops the suffix from the current name, for example "Mono12msb" becomes "Mono12". A
      // name without the suffix is left alone.
      if (endsWithMsb(current)) setEnum(f.map, "PixelFormat", current.substr(0, current.size() - kMsb.size()));
    } else if (alignment == 0 && !endsWithMsb(current)) {
      bool set = false;
      // Takes the first listed entry that ends in "msb" and tries only that one. The loop stops
      // after the first candidate whether setEnum succeeds or not.
      for (const std::string& format : formats) {
        if (!endsWithMsb(format)) continue;
        set = setEnum(f.map, "PixelFormat", format);
        break;
      }
      if (!set)
        log_printf(0x2, f.lh, "%s: PixelFormat with tag \"msb\" not available. copy manual.", kPrefix);
    }
  }
  log_printf(0x8, f.lh, "%s: %d -> %d (0: MSB, 1: LSB)", kPrefix, before, alignment);
  // Answers the requested alignment, not a value read back from the stream.
  answerU16(request, out, kPrefix, alignment);
  return kOk;
}

std::uint32_t do_GET_METADATA_MODE(Device&, const Request& request, const Output& out) {
  // A 15-byte response with no fields filled.
  telegram::Response r(request.code(), 15);
  r.send("WEK_TELEGRAM::do_GET_METADATA_MODE", out);
  return kOk;
}

std::uint32_t do_SET_METADATA_MODE(Device&, const Request& request, const Output& out) {
  // The request's payload is ignored, nothing is changed, and the answer has the same 15-byte
  // shape as GET_METADATA_MODE.
  telegram::Response r(request.code(), 15);
  r.send("WEK_TELEGRAM::do_SET_METADATA_MODE", out);
  return kOk;
}

}  // namespace gcbridge::handlers
