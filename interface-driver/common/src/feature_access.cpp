/*
 * Reads and writes GenICam features of a node map by name. Each accessor looks the node up, checks
 * that it is readable or writable, then checks its principal interface type before touching the
 * value. Every accessor body runs inside guarded, which turns any exception into one log line and
 * a neutral result, so callers see false, 0, 0.0 or an empty string instead of a throw. setString
 * and getString convert between text and the node's type, using the integer representation for
 * hex, IPv4 and MAC forms, so values read as text can be written back.
 */
#include "wek/ifdrv/feature_access.h"

#include <cstdio>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "wek/logging/logging.h"

using namespace GenApi;

namespace wek::ifdrv {
namespace {

// kDetail is passed only for the exceptions of getInteger and getFloat, so those can be logged
// under other flags than the rest.
constexpr std::uint32_t kFail = LOG_FLAG_ERROR;
constexpr std::uint32_t kDetail = 0x20;

// Runs one accessor body; any exception becomes the logged "Exception" line and `neutral`.
template <typename T, typename Body>
T guarded(const char* accessor, std::uint32_t exceptionFlags, T neutral, Body&& body) {
  // GenICam, standard and all other exceptions each produce the same line, with the text taken
  // from GetDescription, what() or "unknown".
  try {
    return body();
  } catch (const GenericException& e) {
    log_printf(exceptionFlags, 0, "%s: Exception: %s", accessor, e.GetDescription());
  } catch (const std::exception& e) {
    log_printf(exceptionFlags, 0, "%s: Exception: %s", accessor, e.what());
  } catch (...) {
    log_printf(exceptionFlags, 0, "%s: Exception: %s", accessor, "unknown");
  }
  return neutral;
}

INode* findNode(const NodeMap& nodeMap, const char* accessor, const std::string& name) {
  // _GetNode gives null for an unknown name; the miss is logged here, so callers only test the
  // pointer.
  INode* node = nodeMap._GetNode(name);
  if (!node) log_printf(kFail, 0, "%s: Feature <%s> not found.", accessor, name.c_str());
  return node;
}

INode* readableNode(const NodeMap& nodeMap, const char* accessor, const std::string& name) {
  INode* node = findNode(nodeMap, accessor, name);
  // A found but unreadable node is logged and reported as null, so callers cannot tell it from a
  // missing one.
  if (node && !IsReadable(node)) {
    log_printf(kFail, 0, "%s: Feature <%s> not readable.", accessor, name.c_str());
    return nullptr;
  }
  return node;
}

INode* writableNode(const NodeMap& nodeMap, const char* accessor, const std::string& name) {
  INode* node = findNode(nodeMap, accessor, name);
  if (node && !IsWritable(node)) {
    log_printf(kFail, 0, "%s: Feature <%s> not writable.", accessor, name.c_str());
    return nullptr;
  }
  return node;
}

std::string hexText(std::uint64_t v) {
  char text[24];
  // Lower-case hex without a prefix, e.g. 255 gives "ff"; setString reads this back with base-16
  // stoull.
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
  return text;
}

std::string ipv4Text(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned((v >> 24) & 0xFF),
                unsigned((v >> 16) & 0xFF), unsigned((v >> 8) & 0xFF), unsigned(v & 0xFF));
  return text;
}

std::string macText(std::uint64_t v) {
  // The low 48 bits as six two-digit hex bytes: 0x001122AABBCC gives "00:11:22:aa:bb:cc".
  char text[24];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned((v >> 40) & 0xFF),
                unsigned((v >> 32) & 0xFF), unsigned((v >> 24) & 0xFF),
                unsigned((v >> 16) & 0xFF), unsigned((v >> 8) & 0xFF), unsigned(v & 0xFF));
  return text;
}

// Parts separated by `separator`, each read in `base`; the value is their low bytes with
// the first part most significant. Throws std::invalid_argument on a malformed text.
std::int64_t joinedBytes(const std::string& text, char separator, int base, std::size_t parts) {
  std::uint64_t value = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    const std::size_t end = text.find(separator, start);
    const bool last = i + 1 == parts;
    // Every part but the last must end at a separator and the last must not, so with four parts
    // both "1.2.3" and "1.2.3.4.5" throw.
    if (last != (end == std::string::npos)) throw std::invalid_argument("wrong number of parts");
    const std::string part = text.substr(start, last ? std::string::npos : end - start);
    std::size_t used = 0;
    const unsigned long long n = std::stoull(part, &used, base);
    // stoull must consume the whole part, so "12x" is refused, and stoull itself throws on an
    // empty part.
    if (used != part.size()) throw std::invalid_argument("not a number: " + part);
    value = (value << 8) | (n & 0xFF);
    // After the last part end is npos, so start wraps to 0, but the loop ends before it is read
    // again.
    start = end + 1;
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

bool callCommand(const NodeMap& nodeMap, const std::string& name) {
  return guarded("callCommand", kFail, false, [&] {
    INode* node = writableNode(nodeMap, "callCommand", name);
    if (!node) return false;
    auto* command = dynamic_cast<ICommand*>(node);
    // dynamic_cast alone is not enough: the principal interface must also be a command, so a node
    // that merely also implements ICommand is refused.
    if (!command || node->GetPrincipalInterfaceType() != intfICommand) {
      log_printf(kFail, 0, "callCommand: Feature <%s> not a command.", name.c_str());
      return false;
    }
    // Execute(true) asks the library to verify the write.
    command->Execute(true);
    return true;
  });
}

bool isFeatureReadable(const NodeMap& nodeMap, const std::string& name) {
  // Probe without logging: a missing node or any exception simply gives false.
  try {
    INode* node = nodeMap._GetNode(name);
    return node && IsReadable(node);
  } catch (...) {
    return false;
  }
}

bool isFeatureWritable(const NodeMap& nodeMap, const std::string& name) {
  try {
    INode* node = nodeMap._GetNode(name);
    return node && IsWritable(node);
  } catch (...) {
    return false;
  }
}

bool setBoolean(const NodeMap& nodeMap, const std::string& name, bool value) {
  return guarded("setBoolean", kFail, false, [&] {
    INode* node = writableNode(nodeMap, "setBoolean", name);
    if (!node) return false;
    auto* boolean = dynamic_cast<IBoolean*>(node);
    if (!boolean || node->GetPrincipalInterfaceType() != intfIBoolean) {
      log_printf(kFail, 0, "setBoolean: Feature <%s> not boolean.", name.c_str());
      return false;
    }
    // SetValue with verify set lets the library check the write; a failed check throws and ends in
    // false through guarded.
    boolean->SetValue(value, true);
    return true;
  });
}

bool setInteger(const NodeMap& nodeMap, const std::string& name, std::int64_t value) {
  return guarded("setInteger", kFail, false, [&] {
    INode* node = writableNode(nodeMap, "setInteger", name);
    if (!node) return false;
    auto* integer = dynamic_cast<IInteger*>(node);
    if (!integer || node->GetPrincipalInterfaceType() != intfIInteger) {
      log_printf(kFail, 0, "setInteger: Feature <%s> not integer", name.c_str());
      return false;
    }
    integer->SetValue(value, true);
    return true;
  });
}

bool setFloat(const NodeMap& nodeMap, const std::string& name, double value) {
  return guarded("setFloat", kFail, false, [&] {
    INode* node = writableNode(nodeMap, "setFloat", name);
    if (!node) return false;
    auto* number = dynamic_cast<IFloat*>(node);
    if (!number || node->GetPrincipalInterfaceType() != intfIFloat) {
      log_printf(kFail, 0, "setFloat: Feature <%s> not float", name.c_str());
      return false;
    }
    number->SetValue(value, true);
    return true;
  });
}

bool setEnum(const NodeMap& nodeMap, const std::string& name, const std::string& entry) {
  return guarded("setEnum", kFail, false, [&] {
    INode* node = writableNode(nodeMap, "setEnum", name);
    if (!node) return false;
    auto* enumeration = dynamic_cast<IEnumeration*>(node);
    if (!enumeration || node->GetPrincipalInterfaceType() != intfIEnumeration) {
      log_printf(kFail, 0, "setEnum: Feature <%s> not enumeration", name.c_str());
      return false;
    }
    IEnumEntry* item = enumeration->GetEntryByName(entry);
    if (!item) {
      log_printf(kFail, 0, "setEnum: Enumeration <%s> does not contain <%s>", name.c_str(),
                 entry.c_str());
      return false;
    }
    // The entry's integer value is written, not its name.
    enumeration->SetIntValue(item->GetValue(), true);
    return true;
  });
}

bool hasEnumEntry(const NodeMap& nodeMap, const std::string& name, const std::string& entry,
                  bool checkAvailable) {
  return guarded("hasEnumEntry", kFail, false, [&] {
    INode* node = readableNode(nodeMap, "hasEnumEntry", name);
    if (!node) return false;
    auto* enumeration = dynamic_cast<IEnumeration*>(node);
    if (!enumeration || node->GetPrincipalInterfaceType() != intfIEnumeration) {
      log_printf(kFail, 0, "hasEnumEntry: Feature <%s> not enumeration", name.c_str());
      return false;
    }
    IEnumEntry* item = enumeration->GetEntryByName(entry);
    if (!item) return false;
    // With checkAvailable false, an entry that exists but is not available still counts.
    return !checkAvailable || IsAvailable(item);
  });
}

void getEnumEntries(const NodeMap& nodeMap, const std::string& name,
                    std::vector<std::string>& entries) {
  // Cleared first, so every failure leaves the list empty.
  entries.clear();
  guarded("getEnumEntries", kFail, false, [&] {
    INode* node = readableNode(nodeMap, "getEnumEntries", name);
    if (!node) return false;
    auto* enumeration = dynamic_cast<IEnumeration*>(node);
    if (!enumeration || node->GetPrincipalInterfaceType() != intfIEnumeration) {
      log_printf(kFail, 0, "getEnumEntries: Feature <%s> not enumeration", name.c_str());
      return false;
    }
    // Entry names as given by GetSymbolics, converted from gcstring.
    gcstring_vector symbolics;
    enumeration->GetSymbolics(symbolics);
    entries.assign(symbolics.begin(), symbolics.end());
    return true;
  });
}

bool setString(const NodeMap& nodeMap, const std::string& name, const std::string& text) {
  return guarded("setString", kFail, false, [&] {
    INode* node = writableNode(nodeMap, "setString", name);
    if (!node) return false;
    // Text is converted by the node's principal type; stoll, stoull, stof and joinedBytes throw on
    // bad text, which guarded reports as false.
    switch (node->GetPrincipalInterfaceType()) {
      case intfIInteger: {
        auto* integer = dynamic_cast<IInteger*>(node);
        if (!integer) return false;
        std::int64_t value;
        switch (integer->GetRepresentation()) {
          case HexNumber:
            // Hex text may carry a 0x prefix, which base-16 stoull accepts.
            value = static_cast<std::int64_t>(std::stoull(text, nullptr, 16));
            break;
          case IPV4Address:
            value = joinedBytes(text, '.', 10, 4);
            break;
          case MACAddress:
            value = joinedBytes(text, ':', 16, 6);
            break;
          default:
            // stoll stops at the first non-digit, so "12abc" writes 12.
            value = std::stoll(text, nullptr, 10);
            break;
        }
        integer->SetValue(value, true);
        return true;
      }
      case intfIBoolean: {
        auto* boolean = dynamic_cast<IBoolean*>(node);
        if (!boolean) return false;
        bool value;
        // Three spellings of each word are accepted; any other text is read as a decimal number
        // with non-zero meaning true, so "1" and "0" from getString round-trip.
        if (text == "true" || text == "True" || text == "TRUE") {
          value = true;
        } else if (text == "false" || text == "False" || text == "FALSE") {
          value = false;
        } else {
          value = std::stoll(text, nullptr, 10) != 0;
        }
        boolean->SetValue(value, true);
        return true;
      }
      case intfIFloat: {
        auto* number = dynamic_cast<IFloat*>(node);
        if (!number) return false;
        // Parsed with stof, so the value has float precision before it is widened.
        const float value = std::stof(text);
        number->SetValue(static_cast<double>(value), true);
        return true;
      }
      case intfIString: {
        auto* str = dynamic_cast<IString*>(node);
        if (!str) return false;
        str->SetValue(text, true);
        return true;
      }
      case intfIEnumeration: {
        auto* enumeration = dynamic_cast<IEnumeration*>(node);
        if (!enumeration) return false;
        IEnumEntry* item = enumeration->GetEntryByName(text);
        if (!item) {
          log_printf(kFail, 0, "setString: Enumeration <%s> does not contain <%s>", name.c_str(),
                     text.c_str());
          return false;
        }
        enumeration->SetIntValue(item->GetValue(), true);
        return true;
      }
      // Other interface types, such as commands, are left untouched and still reported as success.
      default:
        return true;
    }
  });
}

bool getBoolean(const NodeMap& nodeMap, const std::string& name) {
  return guarded("getBoolean", kFail, false, [&] {
    INode* node = readableNode(nodeMap, "getBoolean", name);
    if (!node) return false;
    auto* boolean = dynamic_cast<IBoolean*>(node);
    if (!boolean || node->GetPrincipalInterfaceType() != intfIBoolean) {
      log_printf(kFail, 0, "getBoolean: Feature <%s> not boolean.", name.c_str());
      return false;
    }
    // GetValue(false, false): no verify, and the cached value may be used.
    return boolean->GetValue(false, false);
  });
}

std::int64_t getInteger(const NodeMap& nodeMap, const std::string& name, std::int64_t* minimum,
                        std::int64_t* maximum, std::int64_t* increment, bool ignoreCache) {
  // Out-parameters are zeroed first, so every failure path, an exception included, leaves 0 in
  // them.
  if (minimum) *minimum = 0;
  if (maximum) *maximum = 0;
  if (increment) *increment = 0;
  return guarded("getInteger", kDetail, std::int64_t{0}, [&]() -> std::int64_t {
    INode* node = readableNode(nodeMap, "getInteger", name);
    if (!node) return 0;
    // An enumeration is read as its current entry's integer value, or as GetIntValue when there is
    // no current entry, and its range collapses to that value: min, max and increment all equal
    // it.
    if (node->GetPrincipalInterfaceType() == intfIEnumeration) {
      auto* enumeration = dynamic_cast<IEnumeration*>(node);
      if (enumeration) {
        IEnumEntry* current = enumeration->GetCurrentEntry(false, ignoreCache);
        const std::int64_t value = current ? current->GetValue() : enumeration->GetIntValue(false, ignoreCache);
        if (minimum) *minimum = value;
        if (maximum) *maximum = value;
        if (increment) *increment = value;
        return value;
      }
    }
    auto* integer = dynamic_cast<IInteger*>(node);
    if (!integer || node->GetPrincipalInterfaceType() != intfIInteger) {
      log_printf(kFail, 0, "getInteger: Feature <%s> not integer.", name.c_str());
      return 0;
    }
    // Only the value honours ignoreCache; the limits use the library's default caching.
    const std::int64_t value = integer->GetValue(false, ignoreCache);
    if (minimum) *minimum = integer->GetMin();
    if (maximum) *maximum = integer->GetMax();
    if (increment) *increment = integer->GetInc();
    return value;
  });
}

double getFloat(const NodeMap& nodeMap, const std::string& name, double* minimum,
                double* maximum, double* increment, std::string* unit) {
  if (minimum) *minimum = 0.0;
  if (maximum) *maximum = 0.0;
  if (increment) *increment = 0.0;
  if (unit) unit->clear();
  return guarded("getFloat", kDetail, 0.0, [&] {
    INode* node = readableNode(nodeMap, "getFloat", name);
    if (!node) return 0.0;
    auto* number = dynamic_cast<IFloat*>(node);
    if (!number || node->GetPrincipalInterfaceType() != intfIFloat) {
      log_printf(kFail, 0, "getFloat: Feature <%s> not float.", name.c_str());
      return 0.0;
    }
    // The value is read without ignoring the cache; unit stays empty on failure.
    const double value = number->GetValue(false, false);
    if (minimum) *minimum = number->GetMin();
    if (maximum) *maximum = number->GetMax();
    if (unit) *unit = number->GetUnit();
    if (increment) *increment = number->GetInc();
    return value;
  });
}

std::string getEnum(const NodeMap& nodeMap, const std::string& name, bool ignoreCache,
                    std::int64_t* value) {
  if (value) *value = 0;
  return guarded("getEnum", kFail, std::string(), [&] {
    INode* node = readableNode(nodeMap, "getEnum", name);
    if (!node) return std::string();
    auto* enumeration = dynamic_cast<IEnumeration*>(node);
    if (!enumeration || node->GetPrincipalInterfaceType() != intfIEnumeration) {
      log_printf(kFail, 0, "getEnum: Feature <%s> not enumeration.", name.c_str());
      return std::string();
    }
    IEnumEntry* current = enumeration->GetCurrentEntry(false, ignoreCache);
    // An enumeration without a current entry yields an empty string and leaves value at 0.
    if (!current) {
      log_printf(kFail, 0, "getEnum: Current value is not defined: %s", name.c_str());
      return std::string();
    }
    if (value) *value = current->GetValue();
    return std::string(current->GetSymbolic());
  });
}

std::string getString(const NodeMap& nodeMap, const std::string& name) {
  return guarded("getString", kFail, std::string(), [&]() -> std::string {
    INode* node = readableNode(nodeMap, "getString", name);
    if (!node) return {};
    switch (node->GetPrincipalInterfaceType()) {
      case intfIInteger: {
        auto* integer = dynamic_cast<IInteger*>(node);
        if (!integer) break;
        const std::int64_t value = integer->GetValue(false, false);
        // Taken as unsigned so a negative value shows its two's-complement bits in the hex, IPv4
        // and MAC forms.
        const auto bits = static_cast<std::uint64_t>(value);
        switch (integer->GetRepresentation()) {
          case HexNumber:
            return hexText(bits);
          case IPV4Address:
            return ipv4Text(bits);
          case MACAddress:
            return macText(bits);
          default:
            return std::to_string(value);
        }
      }
      case intfIBoolean: {
        auto* boolean = dynamic_cast<IBoolean*>(node);
        if (!boolean) break;
        // Booleans read as "1" or "0", which setString takes back as decimal.
        return boolean->GetValue(false, false) ? "1" : "0";
      }
      case intfIFloat: {
        auto* number = dynamic_cast<IFloat*>(node);
        if (!number) break;
        std::ostringstream out;
        // Default stream formatting keeps six significant digits, so 1234567.0 reads as
        // "1.23457e+06".
        out << number->GetValue(false, false);
        return out.str();
      }
      case intfIString: {
        auto* str = dynamic_cast<IString*>(node);
        if (!str) break;
        return str->GetValue(false, false);
      }
      case intfIEnumeration: {
        auto* enumeration = dynamic_cast<IEnumeration*>(node);
        if (!enumeration) break;
        IEnumEntry* current = enumeration->GetCurrentEntry(false, false);
        // An enumeration without a current entry gives an empty string without logging.
        return current ? std::string(current->GetSymbolic()) : std::string();
      }
      default:
        break;
    }
    // Reached by an unhandled type or by a failed cast, both logged as an unknown datatype.
    log_printf(kFail, 0, "getString: Feature <%s> of unknown datatype.", name.c_str());
    return {};
  });
}

}  // namespace wek::ifdrv
