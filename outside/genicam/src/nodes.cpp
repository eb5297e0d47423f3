/*
 * Implements GenICam-style feature nodes. createNode builds each node from its XML element name,
 * and each node's load reads its child elements and resolves pointer elements to other nodes
 * through the map. Public calls such as GetValue, SetValue and Execute take the map's recursive
 * mutex and a DepthGuard. They then go through the internal access/intValue/floatValue/setIntValue
 * layer to one of three places: a ValueSource, a formula over other nodes, or a RegisterCommon
 * that moves bytes through a PortNode. Access modes are recomputed on every call from a node's
 * base access, its implemented, available and locked pointers and an imposed mode. A verified
 * write checks the node's range and every target before any target is written. connectPort must
 * supply a port before register nodes reach a device, and StructEntry nodes are loaded through
 * loadStructEntry.
 */
#include "nodes.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace GenApi::detail {

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- helpers ---------------------------------------------------------------------------

EAccessMode combineAccess(EAccessMode a, EAccessMode b) {
  // NI on either side wins over NA, and both win over any readable or writable mode.
  if (a == NI || b == NI) return NI;
  if (a == NA || b == NA) return NA;
  // Otherwise a right survives only where both sides have it: RW with RO gives RO, and RO with WO
  // keeps neither and falls to NA.
  bool r = IsReadable(a) && IsReadable(b);
  bool w = IsWritable(a) && IsWritable(b);
  if (r && w) return RW;
  if (r) return RO;
  if (w) return WO;
  return NA;
}

// Drops a namespace prefix, so an element written as g:Integer matches "Integer"; a name without a
// colon is returned whole.
std::string localName(const pugi::xml_node& n) {
  const char* s = n.name();
  const char* colon = std::strchr(s, ':');
  return colon ? std::string(colon + 1) : std::string(s);
}

// Returns the first element child whose local name matches, skipping non-element nodes, or an
// empty pugi node, which tests false, when none matches.
pugi::xml_node child(const pugi::xml_node& n, const char* name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == name) return c;
  return {};
}

// Same match as child, but collects every matching element in document order.
std::vector<pugi::xml_node> children(const pugi::xml_node& n, const char* name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == name) out.push_back(c);
  return out;
}

// Strips spaces, tabs, CR and LF from both ends; empty or all-whitespace input gives an empty
// string.
static std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// An absent element gives def, while a present but empty one gives an empty string; callers
// testing empty() treat both alike only when def is empty.
std::string childText(const pugi::xml_node& n, const char* name, const std::string& def) {
  pugi::xml_node c = child(n, name);
  return c ? trim(c.text().get()) : def;
}

// Accepts signed decimal, or hexadecimal after a 0x/0X prefix; hex is parsed unsigned and cast, so
// 0xFFFFFFFFFFFFFFFF yields -1.
int64_t parseInt(const std::string& textIn, const std::string& context) {
  std::string text = trim(textIn);
  // errno is cleared first because the strto functions set ERANGE on overflow but never clear it.
  errno = 0;
  char* end = nullptr;
  int64_t v = 0;
  // The prefix test needs at least one digit after "0x"; "0x" alone goes to the decimal branch,
  // which stops at 'x' and throws.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    unsigned long long u = std::strtoull(text.c_str() + 2, &end, 16);
    v = static_cast<int64_t>(u);
  } else {
    v = std::strtoll(text.c_str(), &end, 10);
  }
  // Rejects empty text, out-of-range values and any trailing character, so "12abc" throws while
  // surrounding whitespace was already trimmed away.
  if (text.empty() || errno == ERANGE || !end || *end != '\0')
    throw LogicalErrorException(context + ": \"" + text + "\" is not an integer");
  return v;
}

// INF and -INF are matched as exact words before strtod, which itself also accepts forms such as
// "inf" and "nan"; empty text or trailing characters throw.
double parseFloat(const std::string& textIn, const std::string& context) {
  std::string text = trim(textIn);
  if (text == "INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end != '\0')
    throw LogicalErrorException(context + ": \"" + text + "\" is not a number");
  return v;
}

// Only these three spellings are accepted; anything else, including NA or lower case, throws.
EAccessMode parseAccess(const std::string& text, const std::string& context) {
  if (text == "RO") return RO;
  if (text == "WO") return WO;
  if (text == "RW") return RW;
  throw LogicalErrorException(context + ": unknown access mode \"" + text + "\"");
}

// Unknown names map to _UndefinedRepresentation rather than throwing, so a misspelt Representation
// still loads.
ERepresentation parseRepresentation(const std::string& text) {
  static const std::map<std::string, ERepresentation> m = {
      {"Linear", Linear},         {"Logarithmic", Logarithmic}, {"Boolean", Boolean},
      {"PureNumber", PureNumber}, {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address},
      {"MACAddress", MACAddress}};
  auto it = m.find(text);
  return it == m.end() ? _UndefinedRepresentation : it->second;
}

// Saturates instead of overflowing: NaN gives 0, values at or beyond 2^63 in either direction give
// INT64_MAX or INT64_MIN, and the rest round half away from zero, so 2.5 gives 3 and -2.5 gives
// -3.
static int64_t clampToInt(double d) {
  if (std::isnan(d)) return 0;
  // Testing against 2^63 before llround keeps the rounded value within int64.
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(std::llround(d));
}

// A number of an Integer (isFloat false) or Float node, kept both as integer and as double.
static void parseNumber(const std::string& text, const std::string& owner, bool isFloat, int64_t& i, double& f) {
  // For a Float the text is parsed as a double and the integer copy rounded, e.g. "2.5" gives f
  // 2.5 and i 3; for an Integer "2.5" throws and "7" gives i 7 and f 7.0.
  if (isFloat) {
    f = parseFloat(text, owner);
    i = clampToInt(f);
  } else {
    i = parseInt(text, owner);
    f = static_cast<double>(i);
  }
}

// The node's own range for a value written to it.
static void checkIntRange(const std::string& name, int64_t value, int64_t mn, int64_t mx, int64_t inc) {
  // Both limits are inclusive.
  if (value < mn || value > mx)
    throw OutOfRangeException("Value " + std::to_string(value) + " of '" + name + "' must be within " +
                              std::to_string(mn) + " and " + std::to_string(mx));
  // Steps are counted from mn with unsigned subtraction so value - mn cannot overflow; e.g. mn -3
  // and inc 4 accept 1 and 5 but reject 3. An inc of 1 or less skips this test.
  if (inc > 1 && ((static_cast<uint64_t>(value) - static_cast<uint64_t>(mn)) % static_cast<uint64_t>(inc)) != 0)
    throw OutOfRangeException("Value " + std::to_string(value) + " of '" + name + "' must be a multiple of " +
                              std::to_string(inc) + " from " + std::to_string(mn));
}

// NaN is tested explicitly, because every comparison with NaN is false and would let it pass the
// range test.
static void checkFloatRange(const std::string& name, double value, double mn, double mx, bool hasInc, double inc) {
  if (std::isnan(value) || value < mn || value > mx)
    throw OutOfRangeException("Value " + std::to_string(value) + " of '" + name + "' must be within " +
                              std::to_string(mn) + " and " + std::to_string(mx));
  // Steps are counted in floating point and accepted within 1e-6 of a whole number: mn 0 and inc
  // 0.5 accept 1.5 (3 steps) and reject 1.25 (2.5 steps).
  if (hasInc && inc > 0) {
    double steps = (value - mn) / inc;
    if (std::fabs(steps - std::round(steps)) > 1e-6)
      throw OutOfRangeException("Value " + std::to_string(value) + " of '" + name + "' is not a step of " +
                                std::to_string(inc));
  }
}

// ---- DepthGuard ------------------------------------------------------------------------

DepthGuard::DepthGuard(NodeMapImpl& m) : m_(m) { m_.enter(); }
// enter and leave pair up by scope, so leave also runs when the guarded code throws.
DepthGuard::~DepthGuard() { m_.leave(); }

// ---- NodeImpl ----------------------------------------------------------------------------

gcstring NodeImpl::GetName(bool fullQualified) const {
  // The qualified form joins the map's device name and the node name with "::", e.g.
  // Device::Width.
  return fullQualified ? map_.GetDeviceName() + "::" + name_ : name_;
}

INodeMap* NodeImpl::GetNodeMap() const { return &map_; }

// The public entry takes the map's recursive mutex, so pointer nodes consulted by access() can
// lock it again from the same thread.
EAccessMode NodeImpl::GetAccessMode() const {
  Lock l(map_.mutex());
  return access();
}

// Three-valued so that each pointer kind in access() can decide how an unreadable pointer counts.
enum class Truth { False, True, Unknown };

// A pointer for implemented/available/locked reads as a number, non-zero meaning true; a
// pointer that cannot be read at the moment gives Unknown.
static Truth truth(NodeImpl* n) {
  if (!IsReadable(n->access())) return Truth::Unknown;
  return n->intValue() != 0 ? Truth::True : Truth::False;
}

// Order matters: implementation is checked first so a missing feature reports NI even when also
// unavailable, then availability, then the node's own mode, then the imposed limit, and locking
// last.
EAccessMode NodeImpl::access() const {
  // The guard spans the whole chain because each pointer's access and value may call access() on
  // further nodes.
  DepthGuard g(map_);
  if (pIsImplemented_) {
    Truth t = truth(pIsImplemented_);
    if (t == Truth::False) return NI;
    // A pIsImplemented that cannot be read yields NA, not NI, since the answer is not known.
    if (t == Truth::Unknown) return NA;
  }
  // An unreadable pIsAvailable counts as unavailable.
  if (pIsAvailable_ && truth(pIsAvailable_) != Truth::True) return NA;
  EAccessMode m = baseAccess();
  if (m == NI || m == NA) return m;
  // Combining with imposed_ can only take rights away, e.g. RW imposed on RO stays RO, and RO
  // imposed on WO gives NA.
  m = combineAccess(m, imposed_);
  // A lock pointer that cannot be read counts as locked; a locked node loses write, so RW becomes
  // RO and WO becomes NA, while RO is left as it is.
  if (pIsLocked_ && truth(pIsLocked_) != Truth::False) {
    if (m == RW) m = RO;
    else if (m == WO) m = NA;
  }
  return m;
}

// Both checks recompute access() on each call and throw AccessException naming the mode that
// blocked the call.
void NodeImpl::checkReadable() const {
  EAccessMode m = access();
  if (!IsReadable(m))
    throw AccessException("Node '" + name_ + "' is not readable (access mode " + AccessModeName(m) + ")");
}

void NodeImpl::checkWritable() const {
  EAccessMode m = access();
  if (!IsWritable(m))
    throw AccessException("Node '" + name_ + "' is not writable (access mode " + AccessModeName(m) + ")");
}

// Defaults for node kinds without numeric values; a pointer that reaches a non-numeric node ends
// here with LogicalErrorException.
int64_t NodeImpl::intValue() {
  throw LogicalErrorException("Node '" + name_ + "' has no integer value");
}

void NodeImpl::setIntValue(int64_t) {
  throw LogicalErrorException("Node '" + name_ + "' cannot take an integer value");
}

// Reads another node's value inside a computation: readability is checked first, so an unreadable
// pointer raises AccessException instead of being read, all under its own DepthGuard.
int64_t NodeImpl::readInt(NodeImpl* n) {
  DepthGuard g(n->map_);
  n->checkReadable();
  return n->intValue();
}

double NodeImpl::readFloat(NodeImpl* n) {
  DepthGuard g(n->map_);
  n->checkReadable();
  return n->floatValue();
}

// Each optional pointer element is resolved against the map at load time; an absent element leaves
// the pointer null, which access() treats as no restriction.
void NodeImpl::load(const pugi::xml_node& xml) {
  displayName_ = childText(xml, "DisplayName");
  description_ = childText(xml, "Description");
  toolTip_ = childText(xml, "ToolTip");
  std::string s;
  if (!(s = childText(xml, "pIsImplemented")).empty()) pIsImplemented_ = map_.resolve(s, name_);
  if (!(s = childText(xml, "pIsAvailable")).empty()) pIsAvailable_ = map_.resolve(s, name_);
  if (!(s = childText(xml, "pIsLocked")).empty()) pIsLocked_ = map_.resolve(s, name_);
  // ImposedAccessMode takes the same three spellings as AccessMode and throws on others.
  if (!(s = childText(xml, "ImposedAccessMode")).empty()) imposed_ = parseAccess(s, name_);
}

// ---- value sources (Value, pValue, pIndex with ValueIndexed) -----------------------------

// Where an Integer, Float, Boolean, String or Enumeration node keeps its value.
struct ValueSource {
  // kind records which element was found, tested in the order Value, pValue, pIndex; None means
  // none of them, which each owning node in this file rejects at load.
  enum Kind { None, Constant, Pointer, Indexed } kind = None;
  int64_t intConst = 0;
  double floatConst = 0;
  std::string stringConst;
  NodeImpl* pointer = nullptr;
  // pValueCopy targets, written together with pointer and limiting its writability.
  std::vector<NodeImpl*> copies;
  NodeImpl* index = nullptr;
  // One ValueIndexed or pValueIndexed entry: either a stored number in i/f or a pointer p.
  struct Slot {
    bool isPointer = false;
    int64_t i = 0;
    double f = 0;
    NodeImpl* p = nullptr;
  };
  // Keyed by the Index attribute; deflt serves any index value without an entry and stays the
  // number 0 when no default element is given.
  std::map<int64_t, Slot> indexed;
  Slot deflt;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner, bool isFloat) {
    if (pugi::xml_node v = child(xml, "Value")) {
      kind = Constant;
      std::string t = trim(v.text().get());
      // For integers the words true and false are taken as 1 and 0, so a Boolean's Value may be
      // written as a word; other text goes through parseNumber.
      if (!isFloat && (t == "true" || t == "false")) intConst = t == "true";
      else parseNumber(t, owner, isFloat, intConst, floatConst);
      stringConst = v.text().get();
    } else if (pugi::xml_node p = child(xml, "pValue")) {
      kind = Pointer;
      pointer = map.resolve(trim(p.text().get()), owner);
      // Copies are resolved after the main pointer and kept in document order.
      for (auto& c : children(xml, "pValueCopy")) copies.push_back(map.resolve(trim(c.text().get()), owner));
    } else if (pugi::xml_node ix = child(xml, "pIndex")) {
      kind = Indexed;
      index = map.resolve(trim(ix.text().get()), owner);
      for (auto& c : children(xml, "ValueIndexed")) {
        Slot s;
        parseNumber(c.text().get(), owner, isFloat, s.i, s.f);
        // A repeated Index keeps the last entry; pValueIndexed entries are stored after
        // ValueIndexed ones, so a pointer wins over a number at the same index.
        indexed[parseInt(c.attribute("Index").value(), owner)] = s;
      }
      for (auto& c : children(xml, "pValueIndexed")) {
        Slot s;
        s.isPointer = true;
        s.p = map.resolve(trim(c.text().get()), owner);
        indexed[parseInt(c.attribute("Index").value(), owner)] = s;
      }
      // A constant default is preferred when both ValueDefault and pValueDefault appear.
      if (pugi::xml_node d = child(xml, "ValueDefault")) {
        parseNumber(d.text().get(), owner, isFloat, deflt.i, deflt.f);
      } else if (pugi::xml_node pd = child(xml, "pValueDefault")) {
        deflt.isPointer = true;
        deflt.p = map.resolve(trim(pd.text().get()), owner);
      }
    }
  }

  // Reads the index node on every call, so the slot follows the index's current value; an
  // unreadable index throws AccessException from readInt.
  Slot* currentSlot() {
    int64_t i = NodeImpl::readInt(index);
    auto it = indexed.find(i);
    return it == indexed.end() ? &deflt : &it->second;
  }

  EAccessMode access(NodeMapImpl&) {
    switch (kind) {
      // A value held here is RW; the node-level pointers in NodeImpl::access can still narrow it.
      case Constant: return RW;
      case Pointer: {
        EAccessMode m = pointer->access();
        for (NodeImpl* c : copies) {
          EAccessMode cm = c->access();
          // A copy that cannot be written removes write from the result: pointer RW with copy RO
          // gives RO, and pointer WO with copy RO gives NA.
          if (!IsWritable(cm) && IsWritable(m)) m = IsReadable(m) ? RO : NA;
        }
        return m;
      }
      case Indexed: {
        // Checked before currentSlot so an unreadable index yields NA instead of an exception.
        if (!IsReadable(index->access())) return NA;
        Slot* s = currentSlot();
        // A number slot is RW; a pointer slot takes its node's mode.
        return s->isPointer ? s->p->access() : RW;
      }
      default: return NA;
    }
  }

  // Null means the value is held in this struct: a Constant, or an Indexed slot holding a number.
  NodeImpl* target() {
    if (kind == Pointer) return pointer;
    if (kind == Indexed) {
      Slot* s = currentSlot();
      if (s->isPointer) return s->p;
    }
    return nullptr;
  }

  // Reading through a target checks that target's readability; held values are returned as stored.
  int64_t getInt() {
    if (NodeImpl* t = target()) return NodeImpl::readInt(t);
    if (kind == Indexed) return currentSlot()->i;
    return intConst;
  }
  double getFloat() {
    if (NodeImpl* t = target()) return NodeImpl::readFloat(t);
    if (kind == Indexed) return currentSlot()->f;
    return floatConst;
  }
  // Calls f on every node a write goes to: the pointer and, for pValue, its copies. False
  // where the value is held here.
  template <typename F>
  bool forEachTarget(F&& f) {
    NodeImpl* t = target();
    if (!t) return false;
    f(t);
    if (kind == Pointer)
      for (NodeImpl* c : copies) f(c);
    return true;
  }
  void verifyInt(int64_t v) {
    forEachTarget([&](NodeImpl* n) { n->verifyInt(v); });
  }
  void verifyFloat(double v) {
    forEachTarget([&](NodeImpl* n) { n->verifyFloat(v); });
  }
  // Writes through the pointer (and, for pValue, its copies) once every one of them is
  // writable; false where the value is held here.
  template <typename Set>
  bool writeTarget(Set&& set) {
    // All targets are checked before any is set, so a read-only copy stops the write before the
    // main pointer changes.
    if (!forEachTarget([](NodeImpl* n) { n->checkWritable(); })) return false;
    forEachTarget(set);
    return true;
  }
  void setInt(int64_t v) {
    if (writeTarget([&](NodeImpl* n) { n->setIntValue(v); })) return;
    if (kind == Indexed) {
      Slot* s = currentSlot();
      // A held value keeps both forms in step; in Indexed mode it overwrites the slot chosen by
      // the current index, which is deflt when that index has no entry.
      s->i = v;
      s->f = static_cast<double>(v);
      return;
    }
    intConst = v;
    floatConst = static_cast<double>(v);
  }
  void setFloat(double v) {
    if (writeTarget([&](NodeImpl* n) { n->setFloatValue(v); })) return;
    if (kind == Indexed) {
      Slot* s = currentSlot();
      s->f = v;
      // Float writes into a held value derive the integer copy with clampToInt, e.g. 2.6 stores i
      // 3.
      s->i = clampToInt(v);
      return;
    }
    floatConst = v;
    intConst = clampToInt(v);
  }
};

// A value given either as a constant element or through a pointer element (Min/pMin, ...).
struct OptionalNumber {
  // present is set when either the constant or the pointer form was found; with neither, i and f
  // stay 0 and callers fall back to their own defaults.
  bool present = false;
  NodeImpl* pointer = nullptr;
  int64_t i = 0;
  double f = 0;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const char* constName, const char* ptrName,
            const std::string& owner, bool isFloat) {
    // The constant element is tested first, so it wins when both are given.
    if (pugi::xml_node c = child(xml, constName)) {
      present = true;
      parseNumber(c.text().get(), owner, isFloat, i, f);
    } else if (pugi::xml_node p = child(xml, ptrName)) {
      present = true;
      pointer = map.resolve(trim(p.text().get()), owner);
    }
  }
  // A pointer is read through readInt/readFloat, which throw when the pointed node is unreadable.
  int64_t getInt() const { return pointer ? NodeImpl::readInt(pointer) : i; }
  double getFloat() const { return pointer ? NodeImpl::readFloat(pointer) : f; }
};

// ---- ports and register addressing -------------------------------------------------------

class PortNode final : public NodeImpl, public IPort {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
  // Forwards the interface's access query to the node's computation, so the port reports the same
  // mode through either base.
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  // Until connect supplies an IPort the port reads as NA, which makes every register on it NA
  // through RegisterCommon::access.
  EAccessMode baseAccess() const override {
    if (!port_) return NA;
    return port_->GetAccessMode();
  }
  void connect(IPort* p) { port_ = p; }

  // The public IPort calls take the map lock; register nodes in this file call the lower-case
  // read/write from inside their own locked calls.
  void Read(void* buffer, int64_t address, int64_t length) override {
    Lock l(map_.mutex());
    read(buffer, address, length);
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    Lock l(map_.mutex());
    write(buffer, address, length);
  }

  // Library exceptions pass through unchanged; any other exception is wrapped in RuntimeException
  // naming the port, with the original message where it is a std::exception.
  void read(void* buffer, int64_t address, int64_t length) {
    if (!port_) throw AccessException("Port '" + name_ + "' is not connected");
    try {
      port_->Read(buffer, address, length);
    } catch (const GenericException&) {
      throw;
    } catch (const std::exception& e) {
      throw RuntimeException("Port '" + name_ + "' read failed: " + e.what());
    } catch (...) {
      throw RuntimeException("Port '" + name_ + "' read failed");
    }
  }
  void write(const void* buffer, int64_t address, int64_t length) {
    if (!port_) throw AccessException("Port '" + name_ + "' is not connected");
    try {
      port_->Write(buffer, address, length);
    } catch (const GenericException&) {
      throw;
    } catch (const std::exception& e) {
      throw RuntimeException("Port '" + name_ + "' write failed: " + e.what());
    } catch (...) {
      throw RuntimeException("Port '" + name_ + "' write failed");
    }
  }

 private:
  // Not owned: set by connect and used as given.
  IPort* port_ = nullptr;
};

class IntSwissKnifeNode;

// Writes the low len bytes of v, least significant first for little-endian and last for
// big-endian; e.g. v 0x1234 with len 2 gives 34 12 or 12 34.
static void toBytes(uint64_t v, uint8_t* out, int64_t len, bool bigEndian) {
  for (int64_t i = 0; i < len; ++i) {
    uint8_t b = static_cast<uint8_t>(v >> (8 * i));
    out[bigEndian ? len - 1 - i : i] = b;
  }
}

// Inverse of toBytes: the byte of significance i comes from position i, or len-1-i for big-endian.
static uint64_t fromBytes(const uint8_t* in, int64_t len, bool bigEndian) {
  uint64_t v = 0;
  for (int64_t i = 0; i < len; ++i) v |= static_cast<uint64_t>(in[bigEndian ? len - 1 - i : i]) << (8 * i);
  return v;
}

// The common part of every register node: address, length, access mode, port.
struct RegisterCommon {
  // One pIndex element: the address grows by the index node's value times the offset.
  struct Index {
    NodeImpl* node = nullptr;
    bool hasOffset = false;
    int64_t offset = 0;
    NodeImpl* pOffset = nullptr;
  };
  std::vector<int64_t> addresses;
  std::vector<NodeImpl*> pAddresses;
  // IntSwissKnife elements written inside the register; owned here and evaluated only for the
  // address.
  std::vector<std::unique_ptr<NodeImpl>> inlineKnives;
  std::vector<Index> indexes;
  int64_t length = 0;
  NodeImpl* pLength = nullptr;
  // RO until load reads AccessMode.
  EAccessMode mode = RO;
  PortNode* port = nullptr;
  bool bigEndian = false;
  bool isSigned = false;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner);

  // Wrapping arithmetic: a description may combine any values; the port rejects an
  // address outside the device.
  int64_t address() {
    uint64_t a = 0;
    for (int64_t c : addresses) a += static_cast<uint64_t>(c);
    for (NodeImpl* p : pAddresses) a += static_cast<uint64_t>(NodeImpl::readInt(p));
    for (auto& k : inlineKnives) a += static_cast<uint64_t>(NodeImpl::readInt(k.get()));
    for (auto& ix : indexes) {
      // The stride is pOffset, then Offset, else the register length; e.g. Address 256 with pIndex
      // reading 3 on a 4-byte register gives 256 + 3*4 = 268.
      int64_t off = ix.pOffset ? NodeImpl::readInt(ix.pOffset) : (ix.hasOffset ? ix.offset : len());
      a += static_cast<uint64_t>(NodeImpl::readInt(ix.node)) * static_cast<uint64_t>(off);
    }
    // Unsigned sums wrap modulo 2^64, and the result is cast back to signed.
    return static_cast<int64_t>(a);
  }
  // The length may itself be read from another node through pLength.
  int64_t len() { return pLength ? NodeImpl::readInt(pLength) : length; }
  // The register as a number of `length` (at most 8) bytes in its byte order.
  uint64_t readRaw() {
    // An 8-byte buffer covers the largest integer register; the callers, IntReg and FloatReg,
    // limit length at load to 1..8 and to 4 or 8.
    uint8_t buf[8] = {};
    port->read(buf, address(), length);
    return fromBytes(buf, length, bigEndian);
  }
  void writeRaw(uint64_t raw) {
    uint8_t buf[8] = {};
    toBytes(raw, buf, length, bigEndian);
    port->write(buf, address(), length);
  }
  // Without a port the register is NA; otherwise its declared mode is narrowed by the port's, e.g.
  // an RW register on an RO port gives RO.
  EAccessMode access() const { return port ? combineAccess(mode, port->access()) : NA; }
};

// ---- numeric nodes ------------------------------------------------------------------------

// What integer and float nodes share: unit and representation, and the public getters that
// lock the map and guard against reference cycles.
template <class Interface>
class NumericNode : public NodeImpl, public Interface {
 public:
  using NodeImpl::NodeImpl;
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  // Marks integer and float nodes so NumberElements follows their limits, unit and representation;
  // Boolean and Enumeration set the same flag.
  bool isNumeric() const override { return true; }
  // Public getters take the lock first and then the guard, the same order SetValue uses.
  ERepresentation GetRepresentation() override {
    return guarded([&] { return representation(); });
  }
  gcstring GetUnit() const override {
    Lock l(map_.mutex());
    return unitText();
  }
  std::string unitText() const override { return unit_; }
  // Without a Representation element the node reports PureNumber; subclasses with a value pointer
  // override this to follow their target.
  ERepresentation representation() override { return hasRepresentation_ ? representation_ : PureNumber; }

 protected:
  void loadPresentation(const pugi::xml_node& xml) {
    unit_ = childText(xml, "Unit");
    std::string r = childText(xml, "Representation");
    // An unknown Representation text still sets hasRepresentation_, so the node reports
    // _UndefinedRepresentation instead of following its target.
    if (!r.empty()) {
      hasRepresentation_ = true;
      representation_ = parseRepresentation(r);
    }
  }
  // Runs f under the map's lock and one DepthGuard level and returns its result.
  template <typename F>
  auto guarded(F&& f) {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    return f();
  }
  std::string unit_;
  bool hasRepresentation_ = false;
  ERepresentation representation_ = PureNumber;
};

// Value, Min, Max and Inc of an Integer or Float node, each a constant or a pointer. A node
// given through pValue takes its limits, unit and representation from there when it states
// none of its own.
struct NumberElements {
  ValueSource value;
  OptionalNumber min, max, inc;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner, bool isFloat) {
    value.load(map, xml, owner, isFloat);
    // Min, Max and Inc are optional; only a missing value throws.
    if (value.kind == ValueSource::None)
      throw LogicalErrorException(std::string(isFloat ? "Float" : "Integer") + " '" + owner + "' has no value");
    min.load(map, xml, "Min", "pMin", owner, isFloat);
    max.load(map, xml, "Max", "pMax", owner, isFloat);
    inc.load(map, xml, "Inc", "pInc", owner, isFloat);
  }
  // const_cast lets the const baseAccess reach ValueSource::access, which reads index nodes and
  // slots without changing them.
  EAccessMode access(NodeMapImpl& map) const { return const_cast<ValueSource&>(value).access(map); }
  // Only numeric targets lend their limits; a number slot or a non-numeric pointer gives null.
  NodeImpl* numericTarget() {
    NodeImpl* t = value.target();
    return t && t->isNumeric() ? t : nullptr;
  }
  // Unit follows only a pValue pointer, not a pointer slot chosen by pIndex.
  std::string unitText(const NodeImpl& self, const std::string& own) const {
    if (!own.empty() || !value.pointer) return own;
    return self.follow(value.pointer, [](NodeImpl* t) { return t->unitText(); });
  }
  // Representation follows the current numeric target, which for pIndex is the pointer slot chosen
  // by the index at call time.
  ERepresentation representation(const NodeImpl& self, bool hasOwn, ERepresentation own) {
    if (hasOwn) return own;
    NodeImpl* t = numericTarget();
    return t ? self.follow(t, [](NodeImpl* n) { return n->representation(); }) : PureNumber;
  }
};

// ---- integer nodes -----------------------------------------------------------------------

class IntegerBase : public NumericNode<IInteger> {
 public:
  using NumericNode::NumericNode;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

  // Write order: lock, guard, writability as computed by access(), optional verify, then the
  // write; a failing verify leaves every target untouched.
  void SetValue(int64_t value, bool verify) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    if (verify) verifyInt(value);
    setIntValue(value);
  }
  // Integer nodes always report a step.
  bool hasInc() override { return true; }
  double floatInc() override { return static_cast<double>(intInc()); }
  // Checks this node's own Min/Max/Inc, then lets the subclass verify the nodes it will write, so
  // a value allowed here but refused at a target fails before anything is written.
  void verifyInt(int64_t value) override {
    DepthGuard g(map_);
    checkIntRange(name_, value, intMin(), intMax(), intInc());
    verifyTarget(value);
  }
  // Passes a verified value on to the nodes it will be written to.
  virtual void verifyTarget(int64_t) {}
  int64_t GetValue(bool, bool) override {
    return guarded([&] {
      checkReadable();
      return intValue();
    });
  }
  int64_t GetMin() override { return guarded([&] { return intMin(); }); }
  int64_t GetMax() override { return guarded([&] { return intMax(); }); }
  int64_t GetInc() override { return guarded([&] { return intInc(); }); }
};

class IntegerNode final : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    n_.load(map_, xml, name_, false);
    loadPresentation(xml);
  }
  // Access is the ValueSource's: RW for a constant, the target's mode for a pointer.
  EAccessMode baseAccess() const override { return n_.access(map_); }
  int64_t intValue() override { return n_.value.getInt(); }
  void setIntValue(int64_t v) override { n_.value.setInt(v); }
  void verifyTarget(int64_t v) override { n_.value.verifyInt(v); }
  // Limit lookup: own Min/pMin, else the numeric target's own limit, else the full int64 range.
  int64_t intMin() override {
    if (n_.min.present) return n_.min.getInt();
    NodeImpl* t = n_.numericTarget();
    return t ? follow(t, [](NodeImpl* n) { return n->intMin(); }) : INT64_MIN;
  }
  int64_t intMax() override {
    if (n_.max.present) return n_.max.getInt();
    NodeImpl* t = n_.numericTarget();
    return t ? follow(t, [](NodeImpl* n) { return n->intMax(); }) : INT64_MAX;
  }
  // A missing, zero or negative step becomes 1, e.g. Inc 0 or a pInc reading -2 gives 1.
  int64_t intInc() override {
    int64_t inc = 1;
    if (n_.inc.present) inc = n_.inc.getInt();
    else if (NodeImpl* t = n_.numericTarget()) inc = follow(t, [](NodeImpl* n) { return n->intInc(); });
    return inc > 0 ? inc : 1;
  }
  ERepresentation representation() override { return n_.representation(*this, hasRepresentation_, representation_); }
  std::string unitText() const override { return n_.unitText(*this, unit_); }

 private:
  NumberElements n_;
};

// IntReg, MaskedIntReg and StructEntry: an integer held in (a bit field of) a register.
class IntRegNode final : public IntegerBase {
 public:
  IntRegNode(NodeMapImpl& map, std::string name, bool masked) : IntegerBase(map, std::move(name)), masked_(masked) {}

  // IntReg and MaskedIntReg read register and bit-field elements from the same element.
  void load(const pugi::xml_node& xml) override { loadFrom(xml, xml); }

  // StructEntry: register elements from the StructReg, bit field and presentation from the
  // entry.
  void loadFrom(const pugi::xml_node& reg, const pugi::xml_node& own) {
    // Descriptions and pIsImplemented/pIsAvailable/pIsLocked come from the entry, not from the
    // StructReg.
    NodeImpl::load(own);
    reg_.load(map_, reg, name_);
    // &reg != &own holds only when two distinct elements are passed, as loadStructEntry does; load
    // passes the same object twice, so there the AccessMode read by reg_.load stands.
    if (std::string am = childText(own, "AccessMode"); !am.empty() && &reg != &own) reg_.mode = parseAccess(am, name_);
    // Sign is taken from the entry, then the register, then defaults to Unsigned, replacing what
    // reg_.load set.
    reg_.isSigned = childText(own, "Sign", childText(reg, "Sign", "Unsigned")) == "Signed";
    if (masked_) {
      // Bit positions are checked against the register's width in bits, e.g. 32 for a 4-byte
      // register.
      int64_t bits = reg_.length * 8;
      int64_t lsb = 0, msb = 0;
      // A single Bit gives a one-bit field; otherwise both LSB and MSB are needed, and a missing
      // one throws from parseInt on empty text.
      if (pugi::xml_node b = child(own, "Bit")) {
        lsb = msb = parseInt(b.text().get(), name_);
      } else {
        lsb = parseInt(childText(own, "LSB"), name_);
        msb = parseInt(childText(own, "MSB"), name_);
      }
      if (reg_.bigEndian) {
        // Big-endian registers number their bits from the most significant one.
        lsb = bits - 1 - lsb;
        msb = bits - 1 - msb;
      }
      lo_ = std::min(lsb, msb);
      hi_ = std::max(lsb, msb);
      // hi_ > 63 keeps later shifts in range even before the length check below rejects registers
      // over 8 bytes.
      if (lo_ < 0 || hi_ >= bits || hi_ > 63)
        throw LogicalErrorException("Node '" + name_ + "': bit field outside its register");
    }
    // Applies to all three kinds, so an integer register holds 1 to 8 bytes.
    if (reg_.length < 1 || reg_.length > 8)
      throw LogicalErrorException("Node '" + name_ + "': integer register length must be 1 to 8");
    loadPresentation(own);
  }

  EAccessMode baseAccess() const override { return reg_.access(); }

  // Field width in bits: hi_ - lo_ + 1 for a bit field, the whole register otherwise.
  int width() const { return masked_ ? static_cast<int>(hi_ - lo_ + 1) : static_cast<int>(reg_.length * 8); }

  // E.g. lo_ 4 and hi_ 7 on raw 0xAB take 0xA = 10; if Signed, bit 3 of the field is set and it
  // extends to -6.
  int64_t intValue() override {
    uint64_t raw = reg_.readRaw();
    int w = width();
    uint64_t v = masked_ ? (raw >> lo_) : raw;
    // At width 64 the mask is skipped, since shifting a 64-bit value by 64 is undefined.
    if (w < 64) v &= (uint64_t{1} << w) - 1;
    if (reg_.isSigned && w < 64 && (v >> (w - 1)) & 1) v |= ~((uint64_t{1} << w) - 1);
    return static_cast<int64_t>(v);
  }

  // The value is cut to the field width here without a range check; IntegerBase::verifyInt checks
  // the range when verify is requested.
  void setIntValue(int64_t value) override {
    int w = width();
    uint64_t mask = w < 64 ? (uint64_t{1} << w) - 1 : ~uint64_t{0};
    uint64_t v = static_cast<uint64_t>(value) & mask;
    uint64_t raw = v;
    if (masked_) {
      // Keep the other bits of the register; a write-only register has none to keep.
      uint64_t old = IsReadable(reg_.access()) ? reg_.readRaw() : 0;
      // E.g. lo_ 4, width 4, old 0xAB and value 3 give 0x3B: the low four bits are kept.
      raw = (old & ~(mask << lo_)) | (v << lo_);
    }
    reg_.writeRaw(raw);
  }

  // Limits follow width and sign: 8 bits give 0..255 unsigned or -128..127 signed, and unsigned
  // fields of 63 or 64 bits stop at INT64_MAX.
  int64_t intMin() override {
    int w = width();
    if (!reg_.isSigned) return 0;
    return w >= 64 ? INT64_MIN : -(int64_t{1} << (w - 1));
  }
  int64_t intMax() override {
    int w = width();
    if (reg_.isSigned) return w >= 64 ? INT64_MAX : (int64_t{1} << (w - 1)) - 1;
    return w >= 63 ? INT64_MAX : (int64_t{1} << w) - 1;
  }

 private:
  RegisterCommon reg_;
  bool masked_;
  int64_t lo_ = 0, hi_ = 0;
};

// Shared by the four formula nodes: variables, constants, expressions.
struct FormulaVariables {
  // One pVariable: the Name used in formulas, the node it reads, and which property of that node
  // to read, empty meaning its value.
  struct Var {
    std::string name;
    NodeImpl* node = nullptr;
    std::string property;  // "", "Value", "Min", "Max", "Inc"
  };
  std::vector<Var> vars;
  // Constants are parsed as doubles at load; Expression texts are kept raw and handed to the
  // Formula parser as named sub-expressions.
  std::map<std::string, double> constants;
  std::map<std::string, std::string> expressions;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner) {
    for (auto& v : children(xml, "pVariable")) {
      Var var;
      var.name = v.attribute("Name").value();
      var.node = map.resolve(trim(v.text().get()), owner);
      vars.push_back(var);
    }
    // A repeated Constant or Expression name keeps the last one.
    for (auto& c : children(xml, "Constant")) constants[c.attribute("Name").value()] = parseFloat(c.text().get(), owner);
    for (auto& e : children(xml, "Expression")) expressions[e.attribute("Name").value()] = e.text().get();
  }

  // Slots past the variables are used by the converters for TO and FROM.
  Formula parse(const std::string& text, const std::string& owner, std::vector<Var>& slots) const {
    Formula::Symbols sym;
    sym.constants = constants;
    sym.expressions = expressions;
    // The resolver returns the slot index for a formula identifier, or -1 when unknown; it
    // captures slots by reference and may grow it, so the caller must pass the same vector that
    // evaluation later indexes.
    sym.variable = [&](const std::string& id) -> int {
      for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == id) return static_cast<int>(i);
      // NAME.Value / .Min / .Max / .Inc of a declared variable.
      size_t dot = id.find('.');
      if (dot == std::string::npos) return -1;
      std::string base = id.substr(0, dot), prop = id.substr(dot + 1);
      // E.g. with variable W bound to a node, the identifier W.Max appends a copy of W's slot
      // named W.Max with property Max and returns its index; a base name without a node does not
      // match.
      for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == base && slots[i].node) {
          Var v = slots[i];
          v.name = id;
          v.property = prop;
          slots.push_back(v);
          return static_cast<int>(slots.size() - 1);
        }
      return -1;
    };
    // Parse errors from Formula surface as LogicalErrorException naming the node.
    try {
      return Formula::parse(text, sym);
    } catch (const std::invalid_argument& e) {
      throw LogicalErrorException("Node '" + owner + "': " + e.what());
    }
  }

  // A slot without a node reads 0; Min, Max and Inc are asked of the node through follow, and any
  // other property, including Value, reads the value with readFloat, which requires the node
  // readable.
  static double floatOf(const Var& v) {
    if (!v.node) return 0;
    if (v.property == "Min") return v.node->follow(v.node, [](NodeImpl* n) { return n->floatMin(); });
    if (v.property == "Max") return v.node->follow(v.node, [](NodeImpl* n) { return n->floatMax(); });
    if (v.property == "Inc")
      return v.node->follow(v.node, [](NodeImpl* n) { return static_cast<double>(n->intInc()); });
    return NodeImpl::readFloat(v.node);
  }
  // Integer counterpart of floatOf; Inc gives the node's intInc directly.
  static int64_t intOf(const Var& v) {
    if (!v.node) return 0;
    if (v.property == "Min") return v.node->follow(v.node, [](NodeImpl* n) { return n->intMin(); });
    if (v.property == "Max") return v.node->follow(v.node, [](NodeImpl* n) { return n->intMax(); });
    if (v.property == "Inc") return v.node->follow(v.node, [](NodeImpl* n) { return n->intInc(); });
    return NodeImpl::readInt(v.node);
  }
};

// Copies the declared variables so each formula can append its own dotted slots without touching
// fv.vars.
static void initialSlots(const FormulaVariables& fv, std::vector<FormulaVariables::Var>& slots) {
  slots = fv.vars;
  for (auto& s : slots) {
    // A Name such as "W.Max" selects the property of the node it names.
    size_t dot = s.name.find('.');
    // E.g. Name W.Max gives property Max; a plain Name keeps an empty property and reads the
    // value.
    if (dot != std::string::npos) s.property = s.name.substr(dot + 1);
  }
}

// Turns std::domain_error from evaluation into RuntimeException naming the node; other exceptions
// pass through.
template <typename F>
static auto evaluate(const std::string& owner, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::domain_error& e) {
    throw RuntimeException("Node '" + owner + "': formula: " + e.what());
  }
}

// SwissKnife and IntSwissKnife: one formula over the variables.
struct SwissKnifeCore {
  FormulaVariables fv;
  std::vector<FormulaVariables::Var> slots;
  Formula formula;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner) {
    fv.load(map, xml, owner);
    // Slots are set up before parsing because parse may append dotted slots to them.
    initialSlots(fv, slots);
    // A missing Formula element is parsed as an empty string.
    formula = fv.parse(childText(xml, "Formula"), owner, slots);
  }
  // Each evaluation reads every variable at call time through intOf or floatOf; no result is kept
  // between calls.
  int64_t evalInt(const std::string& owner) {
    return evaluate(owner, [&] { return formula.evalInt([&](int i) { return FormulaVariables::intOf(slots[i]); }); });
  }
  double evalFloat(const std::string& owner) {
    return evaluate(owner,
                    [&] { return formula.evalFloat([&](int i) { return FormulaVariables::floatOf(slots[i]); }); });
  }
};

class IntSwissKnifeNode final : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    core_.load(map_, xml, name_);
    loadPresentation(xml);
  }
  // A formula result cannot be written, so the node's base mode is RO whatever its variables
  // allow.
  EAccessMode baseAccess() const override { return RO; }
  int64_t intValue() override { return core_.evalInt(name_); }

 private:
  SwissKnifeCore core_;
};

// Converter (float) and IntConverter: FormulaFrom gives the node's value from the value of
// pValue (TO); FormulaTo gives the value to write to pValue from the new value (FROM).
template <bool IsInt>
struct ConverterCore {
  FormulaVariables fv;
  // Separate slot lists because each formula appends its own dotted slots, and indices from one
  // formula would be wrong in the other.
  std::vector<FormulaVariables::Var> slotsFrom, slotsTo;
  Formula from, to;
  NodeImpl* pValue = nullptr;
  double fromArg = 0, toArg = 0;  // values of FROM / TO during an evaluation
  // Slope decides which target limit gives which converter limit; any text but Increasing or
  // Decreasing compares both.
  std::string slope = "Automatic";
  bool isLinear = false;

  void load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner) {
    fv.load(map, xml, owner);
    pValue = map.resolve(childText(xml, "pValue"), owner);
    slope = childText(xml, "Slope", "Automatic");
    isLinear = childText(xml, "IsLinear", "No") == "Yes";
    for (auto* slots : {&slotsFrom, &slotsTo}) {
      initialSlots(fv, *slots);
      // TO and FROM follow the declared variables with no node, which is how var and ivar
      // recognise them; a declared variable of the same name is found first by the resolver and
      // read from its node.
      slots->push_back({"TO", nullptr, ""});
      slots->push_back({"FROM", nullptr, ""});
    }
    from = fv.parse(childText(xml, "FormulaFrom"), owner, slotsFrom);
    to = fv.parse(childText(xml, "FormulaTo"), owner, slotsTo);
  }
  double var(const std::vector<FormulaVariables::Var>& slots, int i) {
    // TO and FROM read the argument stored by fromRaw or toRaw just before the evaluation.
    if (slots[i].node == nullptr && slots[i].name == "TO") return toArg;
    if (slots[i].node == nullptr && slots[i].name == "FROM") return fromArg;
    return FormulaVariables::floatOf(slots[i]);
  }
  int64_t ivar(const std::vector<FormulaVariables::Var>& slots, int i) {
    if (slots[i].node == nullptr && slots[i].name == "TO") return truncToInt(toArg);
    if (slots[i].node == nullptr && slots[i].name == "FROM") return truncToInt(fromArg);
    return FormulaVariables::intOf(slots[i]);
  }
  // IntConverter evaluates in integer arithmetic and widens the result; Converter evaluates in
  // doubles.
  double run(const Formula& f, const std::vector<FormulaVariables::Var>& slots, const std::string& owner) {
    return evaluate(owner, [&] {
      if constexpr (IsInt) return static_cast<double>(f.evalInt([&](int i) { return ivar(slots, i); }));
      else return f.evalFloat([&](int i) { return var(slots, i); });
    });
  }
  // FormulaFrom sees the target's raw value as TO, e.g. FormulaFrom TO/2 on a raw 10 gives 5.
  double fromRaw(double raw, const std::string& owner) {
    toArg = raw;
    return run(from, slotsFrom, owner);
  }
  // FormulaTo sees the requested value as FROM.
  double toRaw(double value, const std::string& owner) {
    fromArg = value;
    return run(to, slotsTo, owner);
  }
  // An integer target takes the converted value rounded.
  bool rawIsInt() const { return IsInt || !pValue->isNumeric() || dynamic_cast<IInteger*>(pValue); }
  // The value for the target. The converter's own limits are its target's converted, so
  // converting one of them back may land a rounding error beyond the target's limit: that
  // is taken as the limit itself.
  double toTarget(const NodeImpl& self, double v, const std::string& owner) {
    double raw = toRaw(v, owner);
    // Integer targets are not snapped; the callers round with clampToInt.
    if (rawIsInt()) return raw;
    // Relative tolerance of 1e-9, absolute for magnitudes below 1: with hi 100, a raw 100.00000005
    // is snapped to 100, while 100.001 is not.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    double lo = self.follow(pValue, [](NodeImpl* n) { return n->floatMin(); });
    double hi = self.follow(pValue, [](NodeImpl* n) { return n->floatMax(); });
    if (raw > hi && near(raw, hi)) return hi;
    if (raw < lo && near(raw, lo)) return lo;
    return raw;
  }
  // Reads the target with readFloat, so an unreadable target throws before any formula runs.
  double get(const std::string& owner) { return fromRaw(NodeImpl::readFloat(pValue), owner); }
  void verify(const NodeImpl& self, double v, const std::string& owner) {
    double raw = toTarget(self, v, owner);
    // Integer targets are verified with the converted value rounded by clampToInt.
    if (rawIsInt()) pValue->verifyInt(clampToInt(raw));
    else pValue->verifyFloat(raw);
  }
  // The target's writability is checked right before the write; integer targets receive the value
  // rounded by clampToInt.
  void set(const NodeImpl& self, double v, const std::string& owner) {
    double raw = toTarget(self, v, owner);
    pValue->checkWritable();
    if (rawIsInt()) pValue->setIntValue(clampToInt(raw));
    else pValue->setFloatValue(raw);
  }
  // The converter's minimum (or maximum) is its target's converted: a known slope says
  // which of the target's limits; without one, both are converted and compared.
  double limit(const NodeImpl& self, bool max, const std::string& owner) {
    auto converted = [&](bool targetMax) {
      return fromRaw(self.follow(pValue, [&](NodeImpl* n) { return targetMax ? n->floatMax() : n->floatMin(); }),
                     owner);
    };
    if (slope == "Increasing") return converted(max);
    if (slope == "Decreasing") return converted(!max);
    // E.g. FormulaFrom -2*TO with target limits 0 and 10 converts them to 0 and -20, giving min
    // -20 and max 0.
    double a = converted(false), b = converted(true);
    return max ? std::max(a, b) : std::min(a, b);
  }
  // A linear converter steps as its target does: by the difference one step of the target
  // makes, wherever it is taken.
  bool hasInc(const NodeImpl& self) {
    return isLinear && (rawIsInt() || self.follow(pValue, [](NodeImpl* n) { return n->hasInc(); }));
  }
  // The step is measured at the target's minimum, or at 0 when that is infinite or too large for
  // one step to change it; e.g. FormulaFrom TO*0.5 with target step 2 gives 1.
  double inc(const NodeImpl& self, const std::string& owner) {
    double step = self.follow(pValue, [](NodeImpl* n) { return n->floatInc(); });
    double base = self.follow(pValue, [](NodeImpl* n) { return n->floatMin(); });
    if (!std::isfinite(base) || base + step == base) base = 0;
    return std::fabs(fromRaw(base + step, owner) - fromRaw(base, owner));
  }
  // Without a unit or representation of its own, a converter shows its target's.
  std::string unitText(const NodeImpl& self, const std::string& own) const {
    return own.empty() ? self.follow(pValue, [](NodeImpl* n) { return n->unitText(); }) : own;
  }
  ERepresentation representation(const NodeImpl& self, bool hasOwn, ERepresentation own) {
    return hasOwn ? own : self.follow(pValue, [](NodeImpl* n) { return n->representation(); });
  }
};

class IntConverterNode final : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    core_.load(map_, xml, name_);
    loadPresentation(xml);
  }
  // Access comes from the target's full access chain.
  EAccessMode baseAccess() const override { return core_.pValue->access(); }
  // The converted double is rounded and saturated by clampToInt.
  int64_t intValue() override { return clampToInt(core_.get(name_)); }
  void setIntValue(int64_t v) override { core_.set(*this, static_cast<double>(v), name_); }
  void verifyTarget(int64_t v) override { core_.verify(*this, static_cast<double>(v), name_); }
  int64_t intMin() override { return clampToInt(core_.limit(*this, false, name_)); }
  int64_t intMax() override { return clampToInt(core_.limit(*this, true, name_)); }
  std::string unitText() const override { return core_.unitText(*this, unit_); }
  ERepresentation representation() override {
    return core_.representation(*this, hasRepresentation_, representation_);
  }

 private:
  ConverterCore<true> core_;
};

// ---- float nodes -------------------------------------------------------------------------

class FloatBase : public NumericNode<IFloat> {
 public:
  using NumericNode::NumericNode;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
  // Integer views of a float round half away from zero and saturate, e.g. 2.5 reads as 3.
  int64_t intValue() override { return clampToInt(floatValue()); }
  void setIntValue(int64_t v) override { setFloatValue(static_cast<double>(v)); }
  int64_t intMin() override { return clampToInt(floatMin()); }
  int64_t intMax() override { return clampToInt(floatMax()); }

  // Same order as IntegerBase::SetValue: lock, guard, writability, optional verify, write.
  void SetValue(double value, bool verify) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    if (verify) verifyFloat(value);
    setFloatValue(value);
  }
  // The step test applies only when hasInc() is true, e.g. a Float without Inc or pInc accepts any
  // value within its limits.
  void verifyFloat(double value) override {
    DepthGuard g(map_);
    bool stepped = hasInc();
    checkFloatRange(name_, value, floatMin(), floatMax(), stepped, stepped ? floatInc() : 0);
    verifyTarget(value);
  }
  // An integer verified against a float node is widened and checked as a float.
  void verifyInt(int64_t v) override { verifyFloat(static_cast<double>(v)); }
  // Passes a verified value on to the nodes it will be written to.
  virtual void verifyTarget(double) {}
  double GetValue(bool, bool) override {
    return guarded([&] {
      checkReadable();
      return floatValue();
    });
  }
  double GetMin() override { return guarded([&] { return floatMin(); }); }
  double GetMax() override { return guarded([&] { return floatMax(); }); }
  bool HasInc() override {
    Lock l(map_.mutex());
    return hasInc();
  }
  // Nodes without a step report 0.
  double GetInc() override { return guarded([&] { return hasInc() ? floatInc() : 0.0; }); }
};

class FloatNode final : public FloatBase {
 public:
  using FloatBase::FloatBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    n_.load(map_, xml, name_, true);
    loadPresentation(xml);
  }
  EAccessMode baseAccess() const override { return n_.access(map_); }
  // Read through the ValueSource: the stored constant, an indexed slot, or the target's float
  // value.
  double floatValue() override { return n_.value.getFloat(); }
  // An integer target takes the value rounded.
  bool toInteger() {
    // Decided per call, since with pIndex the target may change with the index.
    NodeImpl* t = n_.value.target();
    return t && dynamic_cast<IInteger*>(t);
  }
  void setFloatValue(double v) override {
    if (toInteger()) n_.value.setInt(clampToInt(v));
    else n_.value.setFloat(v);
  }
  void verifyTarget(double v) override {
    if (toInteger()) n_.value.verifyInt(clampToInt(v));
    else n_.value.verifyFloat(v);
  }
  // Limits as in IntegerNode, with -DBL_MAX and DBL_MAX as the open range.
  double floatMin() override {
    if (n_.min.present) return n_.min.getFloat();
    NodeImpl* t = n_.numericTarget();
    return t ? follow(t, [](NodeImpl* n) { return n->floatMin(); }) : -DBL_MAX;
  }
  double floatMax() override {
    if (n_.max.present) return n_.max.getFloat();
    NodeImpl* t = n_.numericTarget();
    return t ? follow(t, [](NodeImpl* n) { return n->floatMax(); }) : DBL_MAX;
  }
  // A Float has a step only when Inc or pInc is given; nothing is followed from the target.
  bool hasInc() override { return n_.inc.present; }
  double floatInc() override { return n_.inc.getFloat(); }
  ERepresentation representation() override { return n_.representation(*this, hasRepresentation_, representation_); }
  std::string unitText() const override { return n_.unitText(*this, unit_); }

 private:
  NumberElements n_;
};

class FloatRegNode final : public FloatBase {
 public:
  using FloatBase::FloatBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    reg_.load(map_, xml, name_);
    // Only 4- and 8-byte registers are accepted; other lengths throw at load.
    if (reg_.length != 4 && reg_.length != 8)
      throw LogicalErrorException("FloatReg '" + name_ + "': length must be 4 or 8");
    loadPresentation(xml);
  }
  EAccessMode baseAccess() const override { return reg_.access(); }
  // The raw bytes, already ordered by endianness, are reinterpreted as the platform's float or
  // double through memcpy, and a float widens exactly to double.
  double floatValue() override {
    uint64_t raw = reg_.readRaw();
    if (reg_.length == 4) {
      uint32_t r32 = static_cast<uint32_t>(raw);
      float f;
      std::memcpy(&f, &r32, 4);
      return f;
    }
    double d;
    std::memcpy(&d, &raw, 8);
    return d;
  }
  void setFloatValue(double v) override {
    uint64_t raw = 0;
    if (reg_.length == 4) {
      // Narrowing to float keeps only float precision for the stored value.
      float f = static_cast<float>(v);
      uint32_t r32;
      std::memcpy(&r32, &f, 4);
      raw = r32;
    } else {
      std::memcpy(&raw, &v, 8);
    }
    reg_.writeRaw(raw);
  }
  // Limits are the largest finite magnitudes of the stored type.
  double floatMin() override { return reg_.length == 4 ? -FLT_MAX : -DBL_MAX; }
  double floatMax() override { return reg_.length == 4 ? FLT_MAX : DBL_MAX; }

 private:
  RegisterCommon reg_;
};

class SwissKnifeNode final : public FloatBase {
 public:
  using FloatBase::FloatBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    core_.load(map_, xml, name_);
    loadPresentation(xml);
  }
  // Read-only like IntSwissKnife, with an unbounded range.
  EAccessMode baseAccess() const override { return RO; }
  double floatValue() override { return core_.evalFloat(name_); }
  double floatMin() override { return -DBL_MAX; }
  double floatMax() override { return DBL_MAX; }

 private:
  SwissKnifeCore core_;
};

class ConverterNode final : public FloatBase {
 public:
  using FloatBase::FloatBase;
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    core_.load(map_, xml, name_);
    loadPresentation(xml);
  }
  EAccessMode baseAccess() const override { return core_.pValue->access(); }
  double floatValue() override { return core_.get(name_); }
  void setFloatValue(double v) override { core_.set(*this, v, name_); }
  void verifyTarget(double v) override { core_.verify(*this, v, name_); }
  double floatMin() override { return core_.limit(*this, false, name_); }
  double floatMax() override { return core_.limit(*this, true, name_); }
  // A step exists only for an IsLinear converter; ConverterCore::hasInc and inc say how it is
  // found.
  bool hasInc() override { return core_.hasInc(*this); }
  double floatInc() override { return core_.inc(*this, name_); }
  std::string unitText() const override { return core_.unitText(*this, unit_); }
  ERepresentation representation() override {
    return core_.representation(*this, hasRepresentation_, representation_);
  }

 private:
  ConverterCore<false> core_;
};

// ---- boolean, command, string, register ---------------------------------------------------

class BooleanNode final : public NodeImpl, public IBoolean {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  // Counts as numeric, so an Integer node pointing at a Boolean follows its 0..1 limits.
  bool isNumeric() const override { return true; }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    value_.load(map_, xml, name_, false);
    if (value_.kind == ValueSource::None) throw LogicalErrorException("Boolean '" + name_ + "' has no value");
    // OnValue and OffValue default to 1 and 0.
    std::string on = childText(xml, "OnValue"), off = childText(xml, "OffValue");
    if (!on.empty()) on_ = parseInt(on, name_);
    if (!off.empty()) off_ = parseInt(off, name_);
    // A constant Value becomes on_ or off_ at load, so Value true, or any non-zero number, with
    // OnValue 5 stores 5.
    if (value_.kind == ValueSource::Constant) value_.intConst = value_.intConst ? on_ : off_;
  }
  EAccessMode baseAccess() const override { return const_cast<ValueSource&>(value_).access(map_); }
  // Only the exact on or off value is accepted; e.g. with on 5 and off 0, a target reading 3
  // throws RuntimeException.
  bool get() {
    int64_t v = value_.getInt();
    if (v == on_) return true;
    if (v == off_) return false;
    throw RuntimeException("Boolean '" + name_ + "': value " + std::to_string(v) + " is neither on (" +
                           std::to_string(on_) + ") nor off (" + std::to_string(off_) + ")");
  }
  int64_t intValue() override { return get() ? 1 : 0; }
  // Any non-zero integer selects on_.
  void setIntValue(int64_t v) override { value_.setInt(v ? on_ : off_); }
  void verifyInt(int64_t v) override {
    DepthGuard g(map_);
    value_.verifyInt(v ? on_ : off_);
  }
  int64_t intMin() override { return 0; }
  int64_t intMax() override { return 1; }

  void SetValue(bool value, bool verify) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    if (verify) verifyInt(value);
    value_.setInt(value ? on_ : off_);
  }
  bool GetValue(bool, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkReadable();
    return get();
  }

 private:
  ValueSource value_;
  int64_t on_ = 1, off_ = 0;
};

class CommandNode final : public NodeImpl, public ICommand {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    value_.load(map_, xml, name_, false);
    if (value_.kind == ValueSource::None) throw LogicalErrorException("Command '" + name_ + "' has no value");
    // CommandValue is the number written on execution; it may instead come from pCommandValue.
    command_.load(map_, xml, "CommandValue", "pCommandValue", name_, false);
    if (!command_.present) throw LogicalErrorException("Command '" + name_ + "' has no command value");
  }
  EAccessMode baseAccess() const override { return const_cast<ValueSource&>(value_).access(map_); }
  // Execute writes the command value through the ValueSource; with verify, the targets check it
  // first.
  void Execute(bool verify) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    int64_t command = command_.getInt();
    if (verify) value_.verifyInt(command);
    value_.setInt(command);
  }
  bool IsDone(bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    // A write-only command register cannot be watched: it is done once written.
    if (!IsReadable(access())) return true;
    // Done once the value read back differs from the command value.
    return value_.getInt() != command_.getInt();
  }

 private:
  ValueSource value_;
  OptionalNumber command_;
};

class StringNode final : public NodeImpl, public IString {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    // A Value element is kept untrimmed; otherwise pValue must resolve to a node offering IString,
    // or load throws.
    if (pugi::xml_node v = child(xml, "Value")) {
      value_ = v.text().get();
    } else {
      pointer_ = dynamic_cast<IString*>(map_.resolve(childText(xml, "pValue"), name_));
      if (!pointer_) throw LogicalErrorException("String '" + name_ + "': pValue is not a string node");
      // pointerNode_ is looked up by the same name to reach that node's access chain, which the
      // IString pointer does not expose.
      pointerNode_ = map_.find(childText(xml, "pValue"));
    }
  }
  // A held string is RW; a pointed one takes its node's mode.
  EAccessMode baseAccess() const override { return pointerNode_ ? pointerNode_->access() : RW; }
  void SetValue(const gcstring& value, bool verify) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    // A pointed string receives the verify flag and performs its own checks in its SetValue.
    if (pointer_) pointer_->SetValue(value, verify);
    else value_ = value;
  }
  gcstring GetValue(bool verify, bool ignoreCache) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkReadable();
    return pointer_ ? pointer_->GetValue(verify, ignoreCache) : value_;
  }
  // A held string reports no length limit.
  int64_t GetMaxLength() override {
    Lock l(map_.mutex());
    return pointer_ ? pointer_->GetMaxLength() : INT64_MAX;
  }

 private:
  std::string value_;
  IString* pointer_ = nullptr;
  NodeImpl* pointerNode_ = nullptr;
};

class StringRegNode final : public NodeImpl, public IString {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    reg_.load(map_, xml, name_);
  }
  EAccessMode baseAccess() const override { return reg_.access(); }
  void SetValue(const gcstring& value, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    int64_t len = reg_.len();
    // Lengths outside 0 to 2^24 bytes are refused before any buffer is allocated.
    if (len < 0 || len > (1 << 24)) throw LogicalErrorException("StringReg '" + name_ + "': bad length");
    // A string longer than the register throws; one of exactly its length is written without a
    // terminating zero.
    if (static_cast<int64_t>(value.size()) > len)
      throw OutOfRangeException("String of " + std::to_string(value.size()) + " characters does not fit '" + name_ +
                                "' (" + std::to_string(len) + " bytes)");
    // The rest of the register is zero-filled, e.g. "abc" into 8 bytes writes a, b, c and five
    // zeros.
    std::vector<uint8_t> buf(static_cast<size_t>(len), 0);
    std::memcpy(buf.data(), value.data(), value.size());
    reg_.port->write(buf.data(), reg_.address(), len);
  }
  gcstring GetValue(bool, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkReadable();
    int64_t len = reg_.len();
    if (len < 0 || len > (1 << 24)) throw LogicalErrorException("StringReg '" + name_ + "': bad length");
    // One extra zero byte ends the text at len when the register holds no zero; otherwise the text
    // stops at the first zero.
    std::vector<char> buf(static_cast<size_t>(len) + 1, 0);
    reg_.port->read(buf.data(), reg_.address(), len);
    return std::string(buf.data());
  }
  // Reports the register length in bytes, read from pLength when given.
  int64_t GetMaxLength() override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    return reg_.len();
  }

 private:
  RegisterCommon reg_;
};

class RegisterNode final : public NodeImpl, public IRegister {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    reg_.load(map_, xml, name_);
  }
  EAccessMode baseAccess() const override { return reg_.access(); }
  void Set(const uint8_t* buffer, int64_t length, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    // The caller's buffer must be exactly the register length.
    if (length != reg_.len()) throw InvalidArgumentException("Register '" + name_ + "': wrong buffer length");
    reg_.port->write(buffer, reg_.address(), length);
  }
  void Get(uint8_t* buffer, int64_t length, bool, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkReadable();
    if (length != reg_.len()) throw InvalidArgumentException("Register '" + name_ + "': wrong buffer length");
    reg_.port->read(buffer, reg_.address(), length);
  }
  int64_t GetLength() override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    return reg_.len();
  }
  // Reports the computed address, reading any pAddress, pIndex or inline formula nodes.
  int64_t GetAddress() override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    return reg_.address();
  }

 private:
  RegisterCommon reg_;
};

// Address parts are read in document order, any number of each may appear, and address() sums them
// all.
void RegisterCommon::load(NodeMapImpl& map, const pugi::xml_node& xml, const std::string& owner) {
  for (pugi::xml_node c = xml.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string n = localName(c);
    if (n == "Address") {
      addresses.push_back(parseInt(c.text().get(), owner));
    } else if (n == "pAddress") {
      pAddresses.push_back(map.resolve(trim(c.text().get()), owner));
    } else if (n == "IntSwissKnife") {
      auto k = std::make_unique<IntSwissKnifeNode>(map, c.attribute("Name").value());
      k->load(c);
      inlineKnives.push_back(std::move(k));
    } else if (n == "pIndex") {
      Index ix;
      ix.node = map.resolve(trim(c.text().get()), owner);
      // Offset is preferred over pOffset; with neither, address() uses the register length as the
      // stride.
      if (pugi::xml_attribute o = c.attribute("Offset")) {
        ix.hasOffset = true;
        ix.offset = parseInt(o.value(), owner);
      } else if (pugi::xml_attribute po = c.attribute("pOffset")) {
        ix.pOffset = map.resolve(po.value(), owner);
      }
      indexes.push_back(ix);
    }
  }
  // Length wins over pLength; one of them is required.
  if (std::string l = childText(xml, "Length"); !l.empty()) length = parseInt(l, owner);
  else if (std::string pl = childText(xml, "pLength"); !pl.empty()) pLength = map.resolve(pl, owner);
  else throw LogicalErrorException("Register '" + owner + "' has no length");
  // AccessMode defaults to RO.
  mode = parseAccess(childText(xml, "AccessMode", "RO"), owner);
  std::string p = childText(xml, "pPort");
  if (p.empty()) throw LogicalErrorException("Register '" + owner + "' has no port");
  // The port must be a Port node; dynamic_cast yields null for any other kind, and load throws.
  port = dynamic_cast<PortNode*>(map.resolve(p, owner));
  if (!port) throw LogicalErrorException("Register '" + owner + "': pPort '" + p + "' is not a port");
  // Endianess defaults to LittleEndian; only the exact text BigEndian switches it.
  bigEndian = childText(xml, "Endianess", "LittleEndian") == "BigEndian";
  // Sign defaults to Unsigned; IntRegNode may override it from a StructEntry.
  isSigned = childText(xml, "Sign", "Unsigned") == "Signed";
}

// ---- enumeration ---------------------------------------------------------------------------

class EnumEntryNode final : public NodeImpl, public IEnumEntry {
 public:
  // The name, built by createEnumEntry as EnumEntry_<enumeration>_<symbolic>, is what
  // EnumerationNode::load rebuilds to find its entries.
  EnumEntryNode(NodeMapImpl& map, std::string name, std::string symbolic)
      : NodeImpl(map, std::move(name)), symbolic_(std::move(symbolic)) {}
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    // Value is required: a missing element gives empty text, and parseInt throws.
    value_ = parseInt(childText(xml, "Value"), name_);
    std::string nv = childText(xml, "NumericValue");
    // NumericValue defaults to Value as a double, e.g. Value 3 gives 3.0.
    numeric_ = nv.empty() ? static_cast<double>(value_) : parseFloat(nv, name_);
    if (std::string s = childText(xml, "Symbolic"); !s.empty()) symbolic_ = s;
  }
  // Entries are read-only; their implemented and available pointers decide whether they are
  // offered.
  EAccessMode baseAccess() const override { return RO; }
  int64_t GetValue() override { return value_; }
  gcstring GetSymbolic() const override { return symbolic_; }
  double GetNumericValue() override { return numeric_; }
  int64_t value() const { return value_; }

 private:
  std::string symbolic_;
  int64_t value_ = 0;
  double numeric_ = 0;
};

class EnumerationNode final : public NodeImpl, public IEnumeration {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  bool isNumeric() const override { return true; }

  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    value_.load(map_, xml, name_, false);
    if (value_.kind == ValueSource::None) throw LogicalErrorException("Enumeration '" + name_ + "' has no value");
    // Entries are matched by name in document order; an EnumEntry whose node is not in the map is
    // skipped without error.
    for (auto& e : children(xml, "EnumEntry")) {
      std::string sym = e.attribute("Name").value();
      auto* entry = dynamic_cast<EnumEntryNode*>(map_.find("EnumEntry_" + name_ + "_" + sym));
      if (entry) entries_.push_back(entry);
    }
  }
  EAccessMode baseAccess() const override { return const_cast<ValueSource&>(value_).access(map_); }
  int64_t intValue() override { return value_.getInt(); }
  void setIntValue(int64_t v) override { value_.setInt(v); }

  // Lists only entries whose access counts as available.
  void GetSymbolics(gcstring_vector& symbolics) override {
    Lock l(map_.mutex());
    symbolics.clear();
    for (auto* e : entries_)
      if (IsAvailable(e->access())) symbolics.push_back(e->GetSymbolic());
  }
  // Returns every entry, available or not.
  void GetEntries(std::vector<IEnumEntry*>& entries) override {
    Lock l(map_.mutex());
    entries.assign(entries_.begin(), entries_.end());
  }
  IEnumEntry* GetEntryByName(const gcstring& symbolic) override {
    Lock l(map_.mutex());
    for (auto* e : entries_)
      if (e->GetSymbolic() == symbolic) return e;
    return nullptr;
  }
  // Returns the first entry with that value, or null when none matches.
  IEnumEntry* GetEntry(int64_t value) override {
    Lock l(map_.mutex());
    for (auto* e : entries_)
      if (e->value() == value) return e;
    return nullptr;
  }
  // May return null when the current value matches no entry.
  IEnumEntry* GetCurrentEntry(bool, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkReadable();
    return GetEntry(value_.getInt());
  }
  void SetIntValue(int64_t value, bool verify) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkWritable();
    if (verify) verifyInt(value);
    value_.setInt(value);
  }
  // Refuses a value with no entry (InvalidArgumentException) or whose entry is not available
  // (AccessException), then verifies the value at its target.
  void verifyInt(int64_t value) override {
    DepthGuard g(map_);
    EnumEntryNode* match = nullptr;
    for (auto* e : entries_)
      if (e->value() == value) match = e;
    if (!match)
      throw InvalidArgumentException("Enumeration '" + name_ + "' has no entry with value " + std::to_string(value));
    if (!IsAvailable(match->access()))
      throw AccessException("Entry '" + match->GetSymbolic() + "' of '" + name_ + "' is not available");
    value_.verifyInt(value);
  }
  int64_t GetIntValue(bool, bool) override {
    Lock l(map_.mutex());
    DepthGuard g(map_);
    checkReadable();
    return value_.getInt();
  }

 private:
  ValueSource value_;
  std::vector<EnumEntryNode*> entries_;
};

// ---- category and plain nodes --------------------------------------------------------------

class CategoryNode final : public NodeImpl, public ICategory {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
  EAccessMode GetAccessMode() const override { return NodeImpl::GetAccessMode(); }
  void load(const pugi::xml_node& xml) override {
    NodeImpl::load(xml);
    // Feature names not found in the map are skipped.
    for (auto& f : children(xml, "pFeature"))
      if (NodeImpl* n = map_.find(trim(f.text().get()))) features_.push_back(n);
  }
  void GetFeatures(std::vector<INode*>& features) override {
    Lock l(map_.mutex());
    features.assign(features_.begin(), features_.end());
  }

 private:
  std::vector<NodeImpl*> features_;
};

class PlainNode final : public NodeImpl {
 public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
  // These node kinds have NA access and no value.
  EAccessMode baseAccess() const override { return NA; }
};

// Maps an XML element name to its node class; unknown names yield null.
std::unique_ptr<NodeImpl> createNode(NodeMapImpl& map, const std::string& type, const std::string& name) {
  if (type == "Integer") return std::make_unique<IntegerNode>(map, name);
  if (type == "IntReg") return std::make_unique<IntRegNode>(map, name, false);
  if (type == "MaskedIntReg") return std::make_unique<IntRegNode>(map, name, true);
  if (type == "IntSwissKnife") return std::make_unique<IntSwissKnifeNode>(map, name);
  if (type == "IntConverter") return std::make_unique<IntConverterNode>(map, name);
  if (type == "Float") return std::make_unique<FloatNode>(map, name);
  if (type == "FloatReg") return std::make_unique<FloatRegNode>(map, name);
  if (type == "SwissKnife") return std::make_unique<SwissKnifeNode>(map, name);
  if (type == "Converter") return std::make_unique<ConverterNode>(map, name);
  if (type == "Boolean") return std::make_unique<BooleanNode>(map, name);
  if (type == "Command") return std::make_unique<CommandNode>(map, name);
  if (type == "String") return std::make_unique<StringNode>(map, name);
  if (type == "StringReg") return std::make_unique<StringRegNode>(map, name);
  if (type == "Register") return std::make_unique<RegisterNode>(map, name);
  if (type == "Enumeration") return std::make_unique<EnumerationNode>(map, name);
  if (type == "Category") return std::make_unique<CategoryNode>(map, name);
  if (type == "Port") return std::make_unique<PortNode>(map, name);
  // A StructEntry is a bit-field register, loaded through loadStructEntry so its register elements
  // come from the StructReg.
  if (type == "StructEntry") return std::make_unique<IntRegNode>(map, name, true);
  if (type == "Node" || type == "ConfRom" || type == "TextDesc" || type == "IntKey" || type == "AdvFeatureLock" ||
      type == "SmartFeature")
    return std::make_unique<PlainNode>(map, name);
  return nullptr;
}

// Builds the EnumEntry_<enumeration>_<symbolic> name that EnumerationNode::load looks for.
std::unique_ptr<NodeImpl> createEnumEntry(NodeMapImpl& map, const std::string& enumName, const std::string& symbolic) {
  return std::make_unique<EnumEntryNode>(map, "EnumEntry_" + enumName + "_" + symbolic, symbolic);
}

// The static_cast requires node to have been created as an IntRegNode, as createNode does for
// StructEntry.
void loadStructEntry(NodeImpl* node, const pugi::xml_node& reg, const pugi::xml_node& entry) {
  static_cast<IntRegNode*>(node)->loadFrom(reg, entry);
}

// Returns false for nodes that are not ports; the IPort is stored, not owned.
bool connectPort(NodeImpl* node, IPort* port) {
  auto* p = dynamic_cast<PortNode*>(node);
  if (!p) return false;
  p->connect(port);
  return true;
}

}  // namespace GenApi::detail
