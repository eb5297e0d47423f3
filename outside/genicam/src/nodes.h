// Node classes of the runtime. Each public interface method takes the node map's lock;
// the internal value methods (intValue, setIntValue, ...) assume it is held.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula.h"
#include "wek/genicam/genapi.h"

namespace GenApi::detail {

class NodeMapImpl;
class PortNode;

EAccessMode combineAccess(EAccessMode a, EAccessMode b);

class NodeImpl : public virtual INode {
 public:
  NodeImpl(NodeMapImpl& map, std::string name) : map_(map), name_(std::move(name)) {}
  ~NodeImpl() override = default;

  // INode / IBase
  EAccessMode GetAccessMode() const override;
  gcstring GetName(bool fullQualified = false) const override;
  gcstring GetDisplayName() const override { return displayName_.empty() ? name_ : displayName_; }
  gcstring GetDescription() const override { return description_; }
  gcstring GetToolTip() const override { return toolTip_; }
  INodeMap* GetNodeMap() const override;

  const std::string& name() const { return name_; }
  // Position in its node map.
  uint32_t index() const { return index_; }
  void setIndex(uint32_t i) { index_ = i; }

  // Reads the node's own elements and resolves its references. Called once after every
  // node of the description exists.
  virtual void load(const pugi::xml_node& xml);

  // Access mode with the map lock held.
  EAccessMode access() const;
  // The mode before pIsImplemented / pIsAvailable / pIsLocked / ImposedAccessMode.
  virtual EAccessMode baseAccess() const { return RO; }

  void checkReadable() const;
  void checkWritable() const;

  // Value of the node as a number, for nodes that point at it. The default implementations
  // refuse; value nodes override them.
  virtual int64_t intValue();
  virtual double floatValue() { return static_cast<double>(intValue()); }
  virtual void setIntValue(int64_t v);
  virtual void setFloatValue(double v) { setIntValue(truncToInt(v)); }
  virtual int64_t intMin() { return INT64_MIN; }
  virtual int64_t intMax() { return INT64_MAX; }
  virtual int64_t intInc() { return 1; }
  virtual double floatMin() { return static_cast<double>(intMin()); }
  virtual double floatMax() { return static_cast<double>(intMax()); }
  virtual bool hasInc() { return false; }
  virtual double floatInc() { return 0; }
  virtual ERepresentation representation() { return PureNumber; }
  virtual std::string unitText() const { return {}; }
  virtual bool isNumeric() const { return false; }

  // Check, without writing anything, that this node takes the value and so does every node
  // it would pass the value on to: each one's own Min, Max and Inc along the chain. Throw
  // OutOfRangeException naming the node that refuses. Nodes that hold no range accept all.
  virtual void verifyInt(int64_t) {}
  virtual void verifyFloat(double v) { verifyInt(truncToInt(v)); }

  // Calls f(other) for a node this one depends on, counted like any other reference
  // followed, so that a reference cycle fails instead of recursing without end.
  template <typename F>
  auto follow(NodeImpl* other, F&& f) const -> decltype(f(other));

  // Readable value through a pointer: checks the access first.
  static int64_t readInt(NodeImpl* n);
  static double readFloat(NodeImpl* n);

 protected:
  NodeMapImpl& map_;
  std::string name_;
  std::string displayName_, description_, toolTip_;
  NodeImpl* pIsImplemented_ = nullptr;
  NodeImpl* pIsAvailable_ = nullptr;
  NodeImpl* pIsLocked_ = nullptr;
  EAccessMode imposed_ = RW;
  uint32_t index_ = 0;
};

// Counts one reference followed by the current call, for as long as it is followed: stops
// reference cycles in a description (a node that, through its pointers, needs its own
// value) and calls whose references branch out into very many paths.
class DepthGuard {
 public:
  explicit DepthGuard(NodeMapImpl& m);
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  NodeMapImpl& m_;
};

class NodeMapImpl final : public INodeMap, public IDestroy {
 public:
  explicit NodeMapImpl(std::string deviceName) : deviceName_(std::move(deviceName)) {}
  ~NodeMapImpl() override = default;

  // Builds the nodes of a description of at most kMaxDescriptionBytes.
  void loadXml(std::string_view text);

  // INodeMap
  INode* GetNode(const gcstring& name) const override;
  void GetNodes(std::vector<INode*>& nodes) const override;
  bool Connect(IPort* port, const gcstring& portName = "") override;
  gcstring GetDeviceName() const override { return deviceName_; }
  void Destroy() override { delete this; }

  NodeImpl* find(const std::string& name) const;
  // Resolves a reference named in the description; throws when the node does not exist.
  // While loading, it also notes the reference of the node being loaded.
  NodeImpl* resolve(const std::string& name, const std::string& from);
  void add(std::unique_ptr<NodeImpl> node);
  std::recursive_mutex& mutex() const { return mutex_; }

  // One more reference followed by the current call (see DepthGuard); throws once the call
  // nests too deep or has followed too many references in all.
  void enter();
  void leave() { --depth_; }

 private:
  void collect(const pugi::xml_node& parent, std::vector<std::pair<NodeImpl*, pugi::xml_node>>& created, int depth);
  // Refuses a description whose references form a chain longer than kMaxReferenceDepth.
  void checkReferenceDepth() const;

  std::string deviceName_;
  mutable std::recursive_mutex mutex_;
  int depth_ = 0;
  size_t steps_ = 0;
  std::unordered_map<std::string, NodeImpl*> byName_;
  std::vector<std::unique_ptr<NodeImpl>> nodes_;
  // References noted while loading, by node index; dropped once the load is checked.
  std::vector<std::vector<uint32_t>> refs_;
  const NodeImpl* loading_ = nullptr;
};

template <typename F>
auto NodeImpl::follow(NodeImpl* other, F&& f) const -> decltype(f(other)) {
  DepthGuard g(map_);
  return f(other);
}

// ---- XML helpers -----------------------------------------------------------------------

std::string localName(const pugi::xml_node& n);
pugi::xml_node child(const pugi::xml_node& n, const char* name);
std::vector<pugi::xml_node> children(const pugi::xml_node& n, const char* name);
std::string childText(const pugi::xml_node& n, const char* name, const std::string& def = {});
int64_t parseInt(const std::string& text, const std::string& context);
double parseFloat(const std::string& text, const std::string& context);
EAccessMode parseAccess(const std::string& text, const std::string& context);
ERepresentation parseRepresentation(const std::string& text);

// Creates the node of a description element; nullptr for an element that is no node.
std::unique_ptr<NodeImpl> createNode(NodeMapImpl& map, const std::string& type, const std::string& name);

}  // namespace GenApi::detail
