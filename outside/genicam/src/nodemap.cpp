/*
 * Builds a node map from a register description and provides the public factory and reference
 * types around it. CNodeMapFactory only keeps a file name or a copy of the bytes. CreateNodeMap
 * reads them, unzips them when needed and passes the XML text to NodeMapImpl::loadXml. loadXml
 * first creates every node through collect so that forward references resolve, then loads each
 * node while recording every reference it resolves, which checkReferenceDepth uses to bound the
 * longest chain. CNodeMapRef holds one created map through a shared pointer whose deleter calls
 * Destroy. Sizes are limited at every stage (bytes, markup, nodes, group nesting, reference
 * chains), each checked before the work that grows with it.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "nodes.h"
#include "zip_reader.h"

namespace GenApi {

// ---- exceptions and small helpers ----------------------------------------------------------

GenericException::GenericException(const std::string& description, const char* type)
    : std::runtime_error(description), type_(type) {}
GenericException::~GenericException() = default;
RuntimeException::~RuntimeException() = default;
LogicalErrorException::~LogicalErrorException() = default;
AccessException::~AccessException() = default;
PropertyException::~PropertyException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
OutOfRangeException::~OutOfRangeException() = default;
IBase::~IBase() = default;
INodeMap::~INodeMap() = default;
IDestroy::~IDestroy() = default;

// Any value other than the five listed modes gives "(undefined)".
const char* AccessModeName(EAccessMode mode) {
  switch (mode) {
    case NI: return "NI";
    case NA: return "NA";
    case WO: return "WO";
    case RO: return "RO";
    case RW: return "RW";
    default: return "(undefined)";
  }
}

// Replaces each "$(NAME)" with the variable's value, left to right and without rescanning what was
// inserted, so a value that contains "$(" stays as it is. An unclosed reference or an unset
// variable throws. With replaceBlanks every space in the result, inserted values included, becomes
// "%20": "$(HOME)/a b" with HOME=/h gives "/h/a%20b".
gcstring ReplaceEnvironmentVariables(const gcstring& text, bool replaceBlanks) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find("$(", pos);
    if (start == std::string::npos) {
      out += text.substr(pos);
      break;
    }
    size_t end = text.find(')', start + 2);
    if (end == std::string::npos) throw RuntimeException("Unterminated environment variable reference in \"" + text + "\"");
    out += text.substr(pos, start - pos);
    std::string name = text.substr(start + 2, end - start - 2);
    const char* value = std::getenv(name.c_str());
    if (!value) throw RuntimeException("Environment variable " + name + " is not set");
    out += value;
    pos = end + 1;
  }
  if (replaceBlanks) {
    std::string r;
    for (char c : out) r += c == ' ' ? std::string("%20") : std::string(1, c);
    out = r;
  }
  return out;
}

namespace detail {

std::unique_ptr<NodeImpl> createEnumEntry(NodeMapImpl& map, const std::string& enumName, const std::string& symbolic);
void loadStructEntry(NodeImpl* node, const pugi::xml_node& reg, const pugi::xml_node& entry);
bool connectPort(NodeImpl* node, IPort* port);

// ---- NodeMapImpl -----------------------------------------------------------------------

NodeImpl* NodeMapImpl::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// While loadXml is loading a node, loading_ is set and each resolved reference is stored as an
// edge from that node to the target, for checkReferenceDepth. Outside loading nothing is stored.
// An unknown name throws and names the node that refers to it.
NodeImpl* NodeMapImpl::resolve(const std::string& name, const std::string& from) {
  NodeImpl* n = find(name);
  if (!n) throw LogicalErrorException("Node '" + from + "' refers to the unknown node '" + name + "'");
  if (loading_) refs_[loading_->index()].push_back(n->index());
  return n;
}

// Checks the node limit and duplicate names before taking ownership; when this throws, the node is
// destroyed along with the by-value parameter. The index is the node's position in nodes_, which
// refs_ and checkReferenceDepth use to address it.
void NodeMapImpl::add(std::unique_ptr<NodeImpl> node) {
  if (nodes_.size() >= kMaxDescriptionNodes)
    throw RuntimeException("Description has more than " + std::to_string(kMaxDescriptionNodes) + " nodes");
  if (!byName_.emplace(node->name(), node.get()).second)
    throw LogicalErrorException("Node '" + node->name() + "' is defined twice");
  node->setIndex(static_cast<uint32_t>(nodes_.size()));
  nodes_.push_back(std::move(node));
}

// Deep enough for any chain a description may hold (each reference costs a call a few
// levels), shallow enough for the stack of any thread.
constexpr int kMaxNesting = 4 * kMaxReferenceDepth + 16;

// steps_ is reset only when the outermost call enters at depth 0. It therefore counts every
// reference followed during the whole call, while depth_ bounds how deep they go. depth_ rises
// only after both checks pass, so a throwing enter leaves it unchanged.
void NodeMapImpl::enter() {
  if (depth_ == 0) steps_ = 0;
  if (depth_ >= kMaxNesting)
    throw LogicalErrorException("Node references nest too deep (a reference cycle in the description?)");
  if (++steps_ > kMaxReferencesPerCall)
    throw LogicalErrorException("Node references branch out too far: more than " +
                                std::to_string(kMaxReferencesPerCall) + " followed in one call");
  ++depth_;
}

// chain[n] is the number of references in the longest chain that starts at n. With A→B→C, C
// finishes with 0, B gets 1 and A gets 2. A target that is already Done only contributes its
// stored chain, so each edge is looked at once.
void NodeMapImpl::checkReferenceDepth() const {
  // Longest reference chain below each node, by an iterative depth-first search (a chain
  // may be far longer than the stack could recurse). A reference back to a node still
  // being searched closes a cycle and adds nothing here.
  enum : uint8_t { New, Open, Done };
  std::vector<uint8_t> state(refs_.size(), New);
  std::vector<uint32_t> chain(refs_.size(), 0);
  std::vector<std::pair<uint32_t, size_t>> stack;  // node, next reference to look at
  // Raises the chain of `from` through the finished `to`, and throws as soon as a chain passes
  // kMaxReferenceDepth, naming the node where that chain starts.
  auto finish = [&](uint32_t from, uint32_t to) {
    chain[from] = std::max(chain[from], chain[to] + 1);
    if (chain[from] > static_cast<uint32_t>(kMaxReferenceDepth))
      throw RuntimeException("Node '" + nodes_[from]->name() + "' depends on a chain of more than " +
                             std::to_string(kMaxReferenceDepth) + " references");
  };
  for (uint32_t root = 0; root < refs_.size(); ++root) {
    if (state[root] != New) continue;
    state[root] = Open;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      // These bindings point into stack, and emplace_back may reallocate it; they are used only
      // before that call, and the loop takes them again on the next pass.
      auto& [node, next] = stack.back();
      if (next < refs_[node].size()) {
        uint32_t to = refs_[node][next++];
        if (state[to] == New) {
          state[to] = Open;
          stack.emplace_back(to, 0);
        } else if (state[to] == Done) {
          finish(node, to);
        }
        continue;
      }
      // The node is copied out before pop_back invalidates the binding; the parent, now on top of
      // the stack, takes this node's chain plus one.
      uint32_t done = node;
      state[done] = Done;
      stack.pop_back();
      if (!stack.empty()) finish(stack.back().first, done);
    }
  }
}

// The public entry points lock mutex_, which is recursive, so a locked member may call another
// locked member on the same thread.
INode* NodeMapImpl::GetNode(const gcstring& name) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return find(name);
}

// Replaces the vector's contents with all nodes in definition order; the map keeps ownership of
// them.
void NodeMapImpl::GetNodes(std::vector<INode*>& nodes) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  nodes.clear();
  for (auto& n : nodes_) nodes.push_back(n.get());
}

// With a port name, the node of that name is the target. Without one, the map's port node is used
// when there is exactly one; with none or several, the node named "Device" is tried. Returns false
// when there is no target or port is null, and otherwise whatever connectPort returns.
bool NodeMapImpl::Connect(IPort* port, const gcstring& portName) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  NodeImpl* target = nullptr;
  if (!portName.empty()) {
    target = find(portName);
  } else {
    std::vector<NodeImpl*> ports;
    for (auto& n : nodes_)
      if (n->GetPrincipalInterfaceType() == intfIPort) ports.push_back(n.get());
    if (ports.size() == 1) target = ports.front();
    else target = find("Device");
  }
  return target && port && connectPort(target, port);
}

// Creates the nodes below parent without loading them and pairs each with its element, so that
// loading can later resolve names defined further down. Group elements are searched through
// recursively, at most 64 deep. A StructReg gets no node itself; each of its StructEntry elements
// gets one. An Enumeration is followed by one node per EnumEntry.
void NodeMapImpl::collect(const pugi::xml_node& parent, std::vector<std::pair<NodeImpl*, pugi::xml_node>>& created,
                          int depth) {
  if (depth > 64) throw LogicalErrorException("Groups nest too deep");
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string type = localName(c);
    if (type == "Group") {
      collect(c, created, depth + 1);
      continue;
    }
    std::string name = c.attribute("Name").value();
    if (type == "StructReg") {
      // Every entry becomes a node of its own over the StructReg's register.
      for (auto& e : children(c, "StructEntry")) {
        auto node = createNode(*this, "StructEntry", e.attribute("Name").value());
        if (node->name().empty()) throw LogicalErrorException("A StructEntry has no name");
        NodeImpl* raw = node.get();
        add(std::move(node));
        created.emplace_back(raw, e);
      }
      continue;
    }
    auto node = createNode(*this, type, name);
    if (!node) continue;  // not a node element
    // The name is checked only for elements that createNode turned into a node; when this throws,
    // the new node is discarded.
    if (name.empty()) throw LogicalErrorException("A " + type + " node has no name");
    NodeImpl* raw = node.get();
    add(std::move(node));
    created.emplace_back(raw, c);
    if (type == "Enumeration") {
      for (auto& e : children(c, "EnumEntry")) {
        auto entry = createEnumEntry(*this, name, e.attribute("Name").value());
        NodeImpl* er = entry.get();
        add(std::move(entry));
        created.emplace_back(er, e);
      }
    }
  }
}

// Parses the description and builds all nodes in two passes, creation and then loading, so
// references may point forward. refs_ exists only during this call: it is sized to the node count
// before loading, walked by checkReferenceDepth and released at the end.
void NodeMapImpl::loadXml(std::string_view textIn) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  // Text up to the first NUL: descriptions read from device memory are often padded.
  std::string_view text = textIn.substr(0, std::min(textIn.find('\0'), textIn.size()));
  // Every element and attribute of the parsed document takes memory of its own, however few
  // characters it is written with.
  size_t markup = 0;
  // Every element opens with '<' and every attribute contains '=', so this count is never below
  // the number of elements and attributes. It is checked before pugixml allocates anything.
  for (char c : text) markup += c == '<' || c == '=';
  if (markup > kMaxDescriptionMarkup)
    throw RuntimeException("Description has more than " + std::to_string(kMaxDescriptionMarkup) +
                           " elements and attributes");
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
  if (!r) throw RuntimeException(std::string("Description is not valid XML: ") + r.description() + " at offset " +
                                 std::to_string(r.offset));
  pugi::xml_node root = doc.document_element();
  if (localName(root) != "RegisterDescription")
    throw RuntimeException("Description root element is <" + std::string(root.name()) + ">, not <RegisterDescription>");
  // A missing SchemaMajorVersion is accepted; any value other than "1" is refused.
  std::string major = root.attribute("SchemaMajorVersion").value();
  if (!major.empty() && major != "1")
    throw RuntimeException("Description schema version " + major + " is not supported");
  std::vector<std::pair<NodeImpl*, pugi::xml_node>> created;
  collect(root, created, 0);
  refs_.resize(nodes_.size());
  for (auto& [node, xml] : created) {
    // Tells resolve which node the references found during this load belong to.
    loading_ = node;
    if (localName(xml) == "StructEntry") loadStructEntry(node, xml.parent(), xml);
    else node->load(xml);
  }
  loading_ = nullptr;
  checkReferenceDepth();
  // The reference lists are needed only for the check; assigning an empty vector frees their
  // memory.
  refs_ = {};
}

}  // namespace detail

// ---- CNodeMapFactory ---------------------------------------------------------------------

struct CNodeMapFactory::Impl {
  EContentType type = ContentType_Auto;
  std::string fileName;
  std::string data;
  size_t size = 0;
  bool tooLarge = false;
  bool fromFile = false;
  // False only for a default-constructed factory, which CreateNodeMap refuses.
  bool valid = false;
};

CNodeMapFactory::CNodeMapFactory() : impl_(std::make_shared<Impl>()) {}

// The file is not opened here; every CreateNodeMap call reads it again.
CNodeMapFactory::CNodeMapFactory(EContentType contentType, const gcstring& fileName, ECacheUsage)
    : impl_(std::make_shared<Impl>()) {
  impl_->type = contentType;
  impl_->fileName = fileName;
  impl_->fromFile = true;
  impl_->valid = true;
}

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const void* data, size_t size, ECacheUsage)
    : impl_(std::make_shared<Impl>()) {
  // Null data is allowed only with size 0, which gives an empty description.
  if (!data && size) throw InvalidArgumentException("CNodeMapFactory: null description data");
  impl_->type = contentType;
  // An oversized description is refused by CreateNodeMap, without keeping a copy until then.
  impl_->size = size;
  impl_->tooLarge = size > kMaxDescriptionBytes;
  if (size && !impl_->tooLarge) impl_->data.assign(static_cast<const char*>(data), size);
  impl_->valid = true;
}

CNodeMapFactory::~CNodeMapFactory() = default;
// Copies share one Impl through impl_.
CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory&) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory&) = default;

void CNodeMapFactory::GetSupportedSchemaVersions(gcstring_vector& versions) {
  versions = {"1.0", "1.1"};
}

namespace {

[[noreturn]] void tooLarge(const std::string& what) {
  throw RuntimeException(what + " exceeds the limit of " + std::to_string(kMaxDescriptionBytes) + " bytes");
}

// The whole file, read no further than one block past the largest description: a file
// beyond the limit is refused without being held (it may also be a pipe or device, whose
// size is known only once read).
std::string readDescriptionFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw RuntimeException("Cannot open description file '" + fileName + "'");
  std::string bytes;
  char block[65536];
  // The condition also admits the last, partial block, for which read fails but gcount is above
  // zero. The size check after each block stops reading once the limit is passed, at most one
  // block beyond it.
  while (in.read(block, sizeof(block)) || in.gcount() > 0) {
    bytes.append(block, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxDescriptionBytes) tooLarge("Description file '" + fileName + "'");
  }
  // bad() reports a read error; reaching the end of the file sets only eof and fail, which is
  // expected here.
  if (in.bad()) throw RuntimeException("Cannot read description file '" + fileName + "'");
  return bytes;
}

}  // namespace

// Each call reads and parses again and returns a new map that the caller owns.
// ContentType_ZippedXml always unzips, and ContentType_Auto unzips when looksLikeZip recognises
// the bytes. The map stays in a unique_ptr until loadXml succeeds, so a failing description frees
// it.
INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& deviceName) {
  if (!impl_->valid) throw LogicalErrorException("CNodeMapFactory: no description given");
  if (impl_->tooLarge) tooLarge("Description of " + std::to_string(impl_->size) + " bytes");
  std::string fileBytes;
  if (impl_->fromFile) fileBytes = readDescriptionFile(impl_->fileName);
  const std::string& bytes = impl_->fromFile ? fileBytes : impl_->data;
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  bool zipped = impl_->type == ContentType_ZippedXml ||
                (impl_->type == ContentType_Auto && detail::looksLikeZip(raw, bytes.size()));
  std::string unzipped;
  if (zipped) unzipped = detail::unzipDescription(raw, bytes.size());
  auto map = std::make_unique<detail::NodeMapImpl>(deviceName);
  map->loadXml(zipped ? unzipped : bytes);
  return map.release();
}

// ---- CNodeMapRef -------------------------------------------------------------------------

namespace {
// The shared pointer releases the map through IDestroy::Destroy, which the dynamic_cast finds from
// the INodeMap pointer, rather than through delete.
std::shared_ptr<INodeMap> wrap(INodeMap* map) {
  return std::shared_ptr<INodeMap>(map, [](INodeMap* m) {
    if (auto* d = dynamic_cast<IDestroy*>(m)) d->Destroy();
  });
}
}  // namespace

CNodeMapRef::CNodeMapRef(const gcstring& deviceName) : deviceName_(deviceName) {}
CNodeMapRef::~CNodeMapRef() = default;
CNodeMapRef::CNodeMapRef(const CNodeMapRef&) = default;
// Copies share the map; it is released when the last copy lets go of it.
CNodeMapRef& CNodeMapRef::operator=(const CNodeMapRef&) = default;

void CNodeMapRef::_LoadXMLFromFile(const gcstring& fileName) {
  CNodeMapFactory f(ContentType_Xml, fileName);
  _LoadFromFactory(f);
}
void CNodeMapRef::_LoadXMLFromZIPFile(const gcstring& fileName) {
  CNodeMapFactory f(ContentType_ZippedXml, fileName);
  _LoadFromFactory(f);
}
void CNodeMapRef::_LoadXMLFromString(const gcstring& xml) {
  CNodeMapFactory f(ContentType_Xml, xml.data(), xml.size());
  _LoadFromFactory(f);
}
void CNodeMapRef::_LoadXMLFromZIPData(const void* data, size_t size) {
  CNodeMapFactory f(ContentType_ZippedXml, data, size);
  _LoadFromFactory(f);
}
// A reference loads only once: a second load throws, whatever its source, until _Destroy.
void CNodeMapRef::_LoadFromFactory(CNodeMapFactory& factory) {
  if (map_) throw LogicalErrorException("CNodeMapRef: a node map is already loaded");
  map_ = wrap(factory.CreateNodeMap(deviceName_));
}

bool CNodeMapRef::_IsLoaded() const { return static_cast<bool>(map_); }

// Before a map is loaded, the queries return null or false instead of throwing.
INode* CNodeMapRef::_GetNode(const gcstring& name) const { return map_ ? map_->GetNode(name) : nullptr; }

bool CNodeMapRef::_Connect(IPort* port, const gcstring& portName) {
  return map_ ? map_->Connect(port, portName) : false;
}

// Gives up this reference's share only; copies that still hold the map keep it alive.
void CNodeMapRef::_Destroy() { map_.reset(); }

gcstring CNodeMapRef::_GetDeviceName() const { return deviceName_; }

INodeMap* CNodeMapRef::_Ptr() const { return map_.get(); }

}  // namespace GenApi
