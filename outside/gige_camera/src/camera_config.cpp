/*
 * Turns the emulator's command line into a CameraConfig. A single static table maps each option
 * name to a setter, built from a pointer to the field it fills, and to a help text.
 * parseCameraArguments walks the "--name value" pairs, looks each name up and lets its setter
 * parse and store the value, throwing std::invalid_argument on any bad one. After every pair is
 * applied it checks the rules that span several fields and clamps the default packet size.
 * emulatorUsage prints the same table, and the IPv4 helpers convert between dotted text and
 * host-order numbers.
 */
#include "wek/gige_camera/camera_config.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace wek::gige {

std::optional<uint32_t> parseIpv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::string formatIpv4(uint32_t hostOrder) {
  in_addr a{htonl(hostOrder)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

namespace {

// Accepts decimal, or hexadecimal after a 0x or 0X prefix. The whole text must be consumed and the
// value must not exceed max. With max 255, "0x1F" gives 31, while "", "12a", "-1" and "256" all
// throw.
uint64_t parseNumber(const std::string& name, const std::string& text, uint64_t max) {
  uint64_t v = 0;
  int base = 10;
  const char* b = text.data();
  const char* e = text.data() + text.size();
  // The size must exceed 2, so "0x" alone stays decimal and then fails at the 'x' because the text
  // is not fully consumed.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    b += 2;
  }
  auto r = std::from_chars(b, e, v, base);
  // b == e catches text that is empty after the prefix. A value too large even for uint64_t comes
  // back as an error code and is refused as well.
  if (r.ec != std::errc() || r.ptr != e || b == e || v > max)
    throw std::invalid_argument("--" + name + ": not a number up to " + std::to_string(max) + ": " + text);
  return v;
}

// Splits on commas and parses each item as a 32-bit number; duplicates collapse in the set. An
// empty item, as in "1,,2", throws, while an empty text reads no item and yields an empty set.
std::set<uint32_t> parseIdList(const std::string& name, const std::string& text) {
  std::set<uint32_t> ids;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) ids.insert(static_cast<uint32_t>(parseNumber(name, item, 0xFFFFFFFF)));
  return ids;
}

std::array<uint8_t, 6> parseMac(const std::string& text) {
  std::array<uint8_t, 6> mac{};
  unsigned v[6];
  char tail = 0;
  // The trailing %c catches any extra character after the sixth group; sscanf then returns 7 and
  // the text is refused.
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    throw std::invalid_argument("--mac: not a MAC address: " + text);
  for (int i = 0; i < 6; ++i) {
    // %x reads whole unsigned values, so a group such as 1FF must be rejected here rather than
    // being silently cut to a byte.
    if (v[i] > 0xFF) throw std::invalid_argument("--mac: not a MAC address: " + text);
    mac[i] = static_cast<uint8_t>(v[i]);
  }
  return mac;
}

using Setter = std::function<void(CameraConfig&, const std::string& name, const std::string& value)>;

// Each factory takes a pointer to a CameraConfig member and returns a lambda that parses the value
// and stores it through that pointer, so one table line binds the name, the parser and the field.
// u32 allows the full 32-bit range unless a smaller max is given.
Setter u32(uint32_t CameraConfig::*field, uint32_t max = 0xFFFFFFFF) {
  return [field, max](CameraConfig& c, const std::string& n, const std::string& v) {
    c.*field = static_cast<uint32_t>(parseNumber(n, v, max));
  };
}
Setter text(std::string CameraConfig::*field) {
  return [field](CameraConfig& c, const std::string&, const std::string& v) { c.*field = v; };
}
Setter flag(bool CameraConfig::*field) {
  return [field](CameraConfig& c, const std::string& n, const std::string& v) {
    // With max 1, only 0 and 1 pass, and 1 becomes true.
    c.*field = parseNumber(n, v, 1) != 0;
  };
}
Setter address(uint32_t CameraConfig::*field) {
  return [field](CameraConfig& c, const std::string& n, const std::string& v) {
    auto a = parseIpv4(v);
    if (!a) throw std::invalid_argument("--" + n + ": not an IPv4 address: " + v);
    c.*field = *a;
  };
}
// sub reaches one level deeper, into StreamFaults or TelegramFaults. T may be bool, uint16_t or
// uint32_t, and each table line passes a max that keeps the cast lossless, such as 1 for bool
// fields and 0xFFFF for packetStatus.
template <typename Sub, typename T>
Setter sub(Sub CameraConfig::*part, T Sub::*field, uint64_t max) {
  return [part, field, max](CameraConfig& c, const std::string& n, const std::string& v) {
    (c.*part).*field = static_cast<T>(parseNumber(n, v, max));
  };
}
// ids assigns the whole set, so when an option is repeated only its last list is kept.
template <typename Sub>
Setter ids(Sub CameraConfig::*part, std::set<uint32_t> Sub::*field) {
  return [part, field](CameraConfig& c, const std::string& n, const std::string& v) {
    (c.*part).*field = parseIdList(n, v);
  };
}

struct Option {
  Setter set;
  const char* help;
};

// Unlike ids, this inserts into the set, so repeated options add up their codes. Each id must fit
// in 16 bits; ids inserted before a bad one stay, but the parse throws anyway.
Setter telegramCodes(std::set<uint16_t> TelegramFaults::*member) {
  return [member](CameraConfig& c, const std::string& n, const std::string& v) {
    for (uint32_t id : parseIdList(n, v)) {
      if (id > 0xFFFF) throw std::invalid_argument("--" + n + ": 16-bit codes");
      (c.telegramFaults.*member).insert(static_cast<uint16_t>(id));
    }
  };
}

const std::map<std::string, Option>& options() {
  using SF = StreamFaults;
  using TF = TelegramFaults;
  // Built once, on the first call, as a function-local static. std::map keeps the names sorted,
  // which is also the order emulatorUsage lists them in.
  static const std::map<std::string, Option> table = {
      {"mac", {[](CameraConfig& c, const std::string&, const std::string& v) { c.mac = parseMac(v); }, "aa:bb:cc:dd:ee:ff"}},
      {"ip", {address(&CameraConfig::ip), "IPv4 address (default: the interface's)"}},
      {"mask", {address(&CameraConfig::mask), "subnet mask"}},
      {"gateway", {address(&CameraConfig::gateway), "default gateway"}},
      {"interface", {[](CameraConfig& c, const std::string&, const std::string& v) {
                       c.interfaceName = v;
                       // Set even when the given name is empty, so the config records that the
                       // interface came from the command line.
                       c.interfaceNamed = true;
                     }, "the camera's network interface; only this one does FORCEIP change"}},
      {"version", {text(&CameraConfig::deviceVersion), "device version text"}},
      {"type", {u32(&CameraConfig::typeCode), "camera type code"}},
      {"subtype", {u32(&CameraConfig::subTypeCode), "camera sub-type code"}},
      {"serial", {u32(&CameraConfig::serial), "serial number"}},
      {"valid", {u32(&CameraConfig::validWord), "the discovery acknowledge's valid word"}},
      {"manufacturer", {text(&CameraConfig::manufacturer), "manufacturer name"}},
      {"model", {text(&CameraConfig::model), "model name"}},
      {"manufacturer-info", {text(&CameraConfig::manufacturerInfo), "manufacturer-specific information"}},
      {"gev-major", {[](CameraConfig& c, const std::string& n, const std::string& v) {
                       // parseNumber caps the value at 2 and the next line refuses 0, which leaves
                       // 1 or 2. extendedIds() is true only for 2.
                       c.gevMajor = static_cast<uint16_t>(parseNumber(n, v, 2));
                       if (c.gevMajor == 0) throw std::invalid_argument("--gev-major: 1 or 2");
                     }, "GigE Vision major version, 1 or 2"}},
      {"description", {[](CameraConfig& c, const std::string&, const std::string& v) {
                         // Any text other than plain or zip throws.
                         if (v == "plain") c.descriptionForm = DescriptionForm::Plain;
                         else if (v == "zip") c.descriptionForm = DescriptionForm::Zipped;
                         else throw std::invalid_argument("--description: plain or zip");
                       }, "plain or zip"}},
      {"first-url", {text(&CameraConfig::firstUrl), "first URL text; @LOCAL@ is the local URL"}},
      {"second-url", {text(&CameraConfig::secondUrl), "second URL text; @LOCAL@ is the local URL"}},
      {"no-register-description", {flag(&CameraConfig::descriptionWithoutRegisterDescription), "0 or 1"}},
      {"width", {u32(&CameraConfig::width, 16384), "image width"}},
      {"height", {u32(&CameraConfig::height, 16384), "image height"}},
      {"packet-size-min", {u32(&CameraConfig::packetSizeMin, 16000), "smallest stream packet size"}},
      {"packet-size-max", {u32(&CameraConfig::packetSizeMax, 16000), "largest stream packet size"}},
      {"packet-size-inc", {u32(&CameraConfig::packetSizeInc, 1024), "packet size grid"}},
      {"describe-zero-inc", {flag(&CameraConfig::describeZeroPacketSizeInc), "0 or 1"}},
      {"describe-extended", {flag(&CameraConfig::describeExtendedFormat),
                             "0 or 1: the description promises an extended sensor format the camera lacks"}},
      {"packet-resend", {flag(&CameraConfig::packetResend), "0 or 1"}},
      {"stream-source-socket", {flag(&CameraConfig::streamSourceSocket), "0 or 1"}},
      {"message-source-socket", {flag(&CameraConfig::messageSourceSocket), "0 or 1"}},
      {"ack-size", {[](CameraConfig& c, const std::string& n, const std::string& v) {
                      // parseNumber enforces the upper bound of 512; the lower bound of 8 is
                      // checked after parsing.
                      c.discoveryAckSize = parseNumber(n, v, 512);
                      if (c.discoveryAckSize < 8) throw std::invalid_argument("--ack-size: 8 to 512");
                    }, "discovery acknowledge length, 8 to 512"}},
      {"broadcast-ack", {flag(&CameraConfig::broadcastDiscoveryAck), "0 or 1"}},
      {"silent-forceip", {flag(&CameraConfig::silentForceIp), "0 or 1"}},
      {"forceip-takes-address", {flag(&CameraConfig::forceIpTakesAddress), "0 or 1"}},
      {"gvcp-error-status", {[](CameraConfig& c, const std::string& n, const std::string& v) {
                               c.gvcpErrorStatus = static_cast<uint16_t>(parseNumber(n, v, 0xFFFF));
                             }, "status of every register and memory access"}},
      {"gvcp-wrong-source", {flag(&CameraConfig::gvcpWrongSource), "0 or 1: acknowledges from another port"}},
      {"transfer-events", {flag(&CameraConfig::transferEvents), "0 or 1: an end-of-transfer event after each image"}},
      {"event-data", {flag(&CameraConfig::eventData), "0 or 1: EVENTDATA instead of EVENT"}},
      {"event-ack", {flag(&CameraConfig::eventAckRequired), "0 or 1: events ask for an acknowledge"}},
      {"control-held", {flag(&CameraConfig::controlAlreadyHeld), "0 or 1"}},
      {"heartbeat-ms", {u32(&CameraConfig::heartbeatTimeoutMs), "initial heartbeat time-out"}},
      {"heartbeat-fixed", {flag(&CameraConfig::heartbeatTimeoutFixed), "0 or 1: the heartbeat time-out cannot be written"}},
      {"history-blocks", {u32(&CameraConfig::historyBlocks, 64), "images kept for resend, up to 64"}},
      {"ram-images", {u32(&CameraConfig::ramImages, 1024), "images in camera RAM"}},
      {"free-run-ms", {u32(&CameraConfig::freeRunIntervalMs, 60000), "free-running image interval"}},
      {"free-run-count", {u32(&CameraConfig::freeRunImages, 0xFFFFFFFF), "free-running images per acquisition start, 0: no end"}},
      {"drop", {ids(&CameraConfig::streamFaults, &SF::dropPacketIds), "packet ids, comma-separated"}},
      {"duplicate", {ids(&CameraConfig::streamFaults, &SF::duplicatePacketIds), "packet ids"}},
      {"reorder", {ids(&CameraConfig::streamFaults, &SF::reorderPacketIds), "packet ids"}},
      {"loss-percent", {sub(&CameraConfig::streamFaults, &SF::lossPercent, 100), "0 to 100"}},
      {"bad-trailer", {sub(&CameraConfig::streamFaults, &SF::badTrailer, 1), "0 or 1"}},
      {"too-high-ids", {sub(&CameraConfig::streamFaults, &SF::tooHighIds, 1), "0 or 1"}},
      {"packet-status", {sub(&CameraConfig::streamFaults, &SF::packetStatus, 0xFFFF), "status of payload packets"}},
      {"stop-after", {sub(&CameraConfig::streamFaults, &SF::stopAfterPackets, 0xFFFFFFFF), "payload packets"}},
      {"short-payload", {sub(&CameraConfig::streamFaults, &SF::shortPayloadBytes, 0xFFFF), "bytes"}},
      {"newer-block", {sub(&CameraConfig::streamFaults, &SF::newerBlock, 1), "0 or 1"}},
      {"missing-leader", {sub(&CameraConfig::streamFaults, &SF::missingLeader, 1), "0 or 1"}},
      {"wrong-source", {sub(&CameraConfig::streamFaults, &SF::wrongSourcePort, 1), "0 or 1"}},
      {"unannounced-source", {sub(&CameraConfig::streamFaults, &SF::unannouncedSourcePort, 1),
                              "0 or 1: test and stream packets from another port than GevSCSP says"}},
      {"pad-last", {sub(&CameraConfig::streamFaults, &SF::padLastPacket, 1),
                    "0 or 1: the last payload packet padded with zeros to a whole share"}},
      {"rate-mbit", {sub(&CameraConfig::streamFaults, &SF::rateLimitMbit, 100000), "stream rate limit"}},
      {"payload-size-zero", {sub(&CameraConfig::streamFaults, &SF::zeroPayloadSize, 1), "0 or 1: PayloadSize reads 0"}},
      {"telegram-silent", {sub(&CameraConfig::telegramFaults, &TF::silent, 1), "0 or 1"}},
      {"telegram-late-ms", {sub(&CameraConfig::telegramFaults, &TF::lateMs, 60000), "milliseconds"}},
      {"telegram-wrong-code", {sub(&CameraConfig::telegramFaults, &TF::wrongCode, 1), "0 or 1"}},
      {"telegram-swapped-error", {sub(&CameraConfig::telegramFaults, &TF::swappedError, 1), "0 or 1"}},
      {"telegram-error", {sub(&CameraConfig::telegramFaults, &TF::errorCode, 0xFFFFFFFF), "error code"}},
      {"telegram-malformed", {sub(&CameraConfig::telegramFaults, &TF::malformed, 3),
                              "1 wrong checksum, 2 length beyond the datagram, 3 three bytes"}},
      {"telegram-async-first", {sub(&CameraConfig::telegramFaults, &TF::asyncBeforeAnswer, 1), "0 or 1"}},
      {"telegram-silent-codes", {telegramCodes(&TF::silentCodes), "telegram codes, comma-separated"}},
      {"telegram-fault-codes", {telegramCodes(&TF::faultCodes), "the only telegram codes the faults touch"}},
      {"lifetime-s", {u32(&CameraConfig::lifetimeSeconds, 3600), "seconds before the emulator ends itself"}},
      {"ready-fd", {[](CameraConfig& c, const std::string& n, const std::string& v) {
                      // readyFd keeps its default of -1 unless this option is given.
                      c.readyFd = static_cast<int>(parseNumber(n, v, 65535));
                    }, "descriptor that receives the ready line"}},
      {"parent-pid", {[](CameraConfig& c, const std::string& n, const std::string& v) {
                        c.parentPid = static_cast<int>(parseNumber(n, v, 0x7FFFFFFF));
                      }, "end when this process is no longer the parent"}},
  };
  return table;
}

}  // namespace

// Options are applied in command-line order, so a later value of a repeated option overwrites the
// earlier one, except for the telegram code sets, which add up. Every option needs a following
// value.
CameraConfig parseCameraArguments(const std::vector<std::string>& args) {
  CameraConfig c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // rfind("--", 0) is a prefix test: it finds a match only at position 0.
    if (a.rfind("--", 0) != 0) throw std::invalid_argument("unexpected argument: " + a);
    std::string name = a.substr(2);
    auto it = options().find(name);
    if (it == options().end()) throw std::invalid_argument("unknown option: " + a);
    if (i + 1 >= args.size()) throw std::invalid_argument(a + ": value missing");
    // ++i consumes the value, so the loop resumes at the next option name.
    it->second.set(c, name, args[++i]);
  }
  // The cross-field checks run only after all options are set, because for example
  // --packet-size-max may follow --packet-size-min.
  if (c.packetSizeMin > c.packetSizeMax || c.packetSizeMin < 64)
    throw std::invalid_argument("--packet-size-min/max: 64 <= min <= max");
  if (c.packetSizeInc == 0) throw std::invalid_argument("--packet-size-inc: at least 1");
  // widthMax and heightMax have no option, so their defaults of 2048 cap the size even though the
  // setters accept up to 16384, which matches the message.
  if (c.width == 0 || c.height == 0 || c.width > c.widthMax || c.height > c.heightMax)
    throw std::invalid_argument("--width/--height: 1 to 2048");
  if (c.historyBlocks == 0) throw std::invalid_argument("--history-blocks: at least 1");
  // Clamps the default into [min, max]. With min 576 and max 1400, the default 1500 becomes 1400;
  // with min 2000 and max 9000, it becomes 2000.
  c.packetSizeDefault = std::min(std::max(c.packetSizeDefault, c.packetSizeMin), c.packetSizeMax);
  return c;
}

std::string emulatorUsage() {
  std::string text = "options (each followed by its value):\n";
  // Prints one line per table entry in alphabetical order, so each option's help is its table
  // text.
  for (const auto& [name, o] : options()) text += "  --" + name + "  " + o.help + "\n";
  return text;
}

}  // namespace wek::gige
