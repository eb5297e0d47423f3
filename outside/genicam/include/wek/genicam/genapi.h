// GenICam node-map runtime: camera features described by register-description XML and
// reached through a port that the caller connects.
//
// The interface follows the public GenApi model: a node map holds named nodes; every node
// has an access mode (NI, NA, WO, RO, RW) and a principal interface type; the value
// interfaces (IInteger, IFloat, IBoolean, IString, IEnumeration, ICommand, IRegister) are
// reached from an INode with dynamic_cast. Failures are thrown as GenericException or one of
// its descendants; nothing returns a silent wrong value. Every node operation takes the one
// lock of its node map, and there is no value cache: every read reaches the port.
//
// A write with verify checks the value against the Min, Max and Inc of the feature and of
// every feature it passes the value on to (pValue, pValueCopy, converters), and throws
// OutOfRangeException naming the one that refuses before any register changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#define WEK_GENAPI_API __attribute__((visibility("default")))

namespace GenApi {

using gcstring = std::string;
using gcstring_vector = std::vector<std::string>;

enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5 };

enum EInterfaceType {
  intfIValue = 0,
  intfIBase = 1,
  intfIInteger = 2,
  intfIBoolean = 3,
  intfICommand = 4,
  intfIFloat = 5,
  intfIString = 6,
  intfIRegister = 7,
  intfICategory = 8,
  intfIEnumeration = 9,
  intfIEnumEntry = 10,
  intfIPort = 11
};

enum ERepresentation {
  Linear = 0,
  Logarithmic = 1,
  Boolean = 2,
  PureNumber = 3,
  HexNumber = 4,
  IPV4Address = 5,
  MACAddress = 6,
  _UndefinedRepresentation = 7
};

enum EContentType { ContentType_Auto = 0, ContentType_Xml = 1, ContentType_ZippedXml = 2 };

// Accepted for compatibility with callers that pass a cache choice; the runtime keeps no
// cache of descriptions or values.
enum ECacheUsage { CacheUsage_Automatic = 0, CacheUsage_ForceWrite, CacheUsage_ForceRead, CacheUsage_Ignore };

// ---- exceptions -----------------------------------------------------------------------

class WEK_GENAPI_API GenericException : public std::runtime_error {
 public:
  explicit GenericException(const std::string& description, const char* type = "GenericException");
  ~GenericException() override;
  const char* GetDescription() const noexcept { return what(); }
  const char* GetType() const noexcept { return type_; }

 private:
  const char* type_;
};

#define WEK_GENAPI_EXCEPTION(Name, Base)                                             \
  class WEK_GENAPI_API Name : public Base {                                          \
   public:                                                                           \
    explicit Name(const std::string& d, const char* t = #Name) : Base(d, t) {}       \
    ~Name() override;                                                                \
  };

WEK_GENAPI_EXCEPTION(RuntimeException, GenericException)
WEK_GENAPI_EXCEPTION(LogicalErrorException, GenericException)
WEK_GENAPI_EXCEPTION(AccessException, GenericException)
WEK_GENAPI_EXCEPTION(PropertyException, GenericException)
WEK_GENAPI_EXCEPTION(InvalidArgumentException, GenericException)
WEK_GENAPI_EXCEPTION(OutOfRangeException, GenericException)
#undef WEK_GENAPI_EXCEPTION

// Replaces every "$(NAME)" by the value of the environment variable NAME. A variable that
// is not set throws RuntimeException. With replaceBlanks, blanks in the result become "%20".
WEK_GENAPI_API gcstring ReplaceEnvironmentVariables(const gcstring& text, bool replaceBlanks = false);

// ---- interfaces -----------------------------------------------------------------------

class WEK_GENAPI_API IBase {
 public:
  virtual ~IBase();
  virtual EAccessMode GetAccessMode() const = 0;
};

// Implemented by the caller: the device's register space. Read and Write report a failure
// by throwing; the feature access that caused it then fails with that exception (anything
// that is not a GenericException arrives as a RuntimeException).
class WEK_GENAPI_API IPort : public virtual IBase {
 public:
  virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
  virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
};

class INodeMap;

class WEK_GENAPI_API INode : public virtual IBase {
 public:
  virtual gcstring GetName(bool fullQualified = false) const = 0;
  virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
  virtual gcstring GetDisplayName() const = 0;
  virtual gcstring GetDescription() const = 0;
  virtual gcstring GetToolTip() const = 0;
  virtual INodeMap* GetNodeMap() const = 0;
};

class WEK_GENAPI_API IInteger : public virtual INode {
 public:
  virtual void SetValue(int64_t value, bool verify = true) = 0;
  virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual int64_t GetInc() = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
};

class WEK_GENAPI_API IFloat : public virtual INode {
 public:
  virtual void SetValue(double value, bool verify = true) = 0;
  virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  virtual bool HasInc() = 0;
  // 0 when the float has no increment.
  virtual double GetInc() = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
};

class WEK_GENAPI_API IBoolean : public virtual INode {
 public:
  virtual void SetValue(bool value, bool verify = true) = 0;
  virtual bool GetValue(bool verify = false, bool ignoreCache = false) = 0;
};

class WEK_GENAPI_API IString : public virtual INode {
 public:
  virtual void SetValue(const gcstring& value, bool verify = true) = 0;
  virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetMaxLength() = 0;
};

class WEK_GENAPI_API ICommand : public virtual INode {
 public:
  // Writes the command value; does not wait for the device to finish.
  virtual void Execute(bool verify = true) = 0;
  virtual bool IsDone(bool verify = true) = 0;
};

class WEK_GENAPI_API IRegister : public virtual INode {
 public:
  virtual void Set(const uint8_t* buffer, int64_t length, bool verify = true) = 0;
  virtual void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetAddress() = 0;
};

class WEK_GENAPI_API IEnumEntry : public virtual INode {
 public:
  virtual int64_t GetValue() = 0;
  virtual gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
};

class WEK_GENAPI_API IEnumeration : public virtual INode {
 public:
  // Names of the entries that are currently available (access mode neither NI nor NA).
  virtual void GetSymbolics(gcstring_vector& symbolics) = 0;
  // Every entry, available or not.
  virtual void GetEntries(std::vector<IEnumEntry*>& entries) = 0;
  // The entry of that name (available or not), or null.
  virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
  virtual IEnumEntry* GetEntry(int64_t value) = 0;
  // The entry matching the current value, or null when the value matches none.
  virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;
  virtual void SetIntValue(int64_t value, bool verify = true) = 0;
  virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
};

class WEK_GENAPI_API ICategory : public virtual INode {
 public:
  virtual void GetFeatures(std::vector<INode*>& features) = 0;
};

class WEK_GENAPI_API INodeMap {
 public:
  virtual ~INodeMap();
  // The node of that name, or null.
  virtual INode* GetNode(const gcstring& name) const = 0;
  virtual void GetNodes(std::vector<INode*>& nodes) const = 0;
  // Connects the port to the Port node of that name (empty: the only Port node, or the one
  // named "Device"). False when there is no such Port node.
  virtual bool Connect(IPort* port, const gcstring& portName = "") = 0;
  virtual gcstring GetDeviceName() const = 0;
};

class WEK_GENAPI_API IDestroy {
 public:
  virtual ~IDestroy();
  virtual void Destroy() = 0;
};

// ---- creation -------------------------------------------------------------------------

// What one description may cost. CreateNodeMap refuses a description beyond any of these
// with a RuntimeException that names the limit; real camera descriptions stay far below
// them (the largest hold a few megabytes and some ten thousand nodes).
//  - kMaxDescriptionBytes: a description file, zip archive or block of memory, and the XML
//    text unpacked from an archive.
//  - kMaxDescriptionMarkup: elements and attributes of the XML (every '<' and '=' counts),
//    which bounds the memory of the parsed document.
//  - kMaxDescriptionNodes: nodes, enumeration entries and structure entries included.
//  - kMaxReferenceDepth: the longest chain of references from one node through others
//    (pValue, pMin, pIsAvailable, pVariable, pAddress, ...); a reference cycle is no chain
//    and is reported when a node on it is used.
// One call on a node follows at most kMaxReferencesPerCall references, so a description
// whose references branch out into very many paths (or run in a cycle) makes that call
// throw a LogicalErrorException instead of running for hours.
inline constexpr size_t kMaxDescriptionBytes = size_t{32} * 1024 * 1024;
inline constexpr size_t kMaxDescriptionMarkup = 1000000;
inline constexpr size_t kMaxDescriptionNodes = 100000;
inline constexpr int kMaxReferenceDepth = 64;
inline constexpr size_t kMaxReferencesPerCall = 1000000;

class WEK_GENAPI_API CNodeMapFactory {
 public:
  CNodeMapFactory();
  // A description file: plain XML or a zip archive holding one.
  CNodeMapFactory(EContentType contentType, const gcstring& fileName,
                  ECacheUsage cacheUsage = CacheUsage_Automatic);
  // A description in memory: XML text or the bytes of a zip archive.
  CNodeMapFactory(EContentType contentType, const void* data, size_t size,
                  ECacheUsage cacheUsage = CacheUsage_Automatic);
  ~CNodeMapFactory();
  CNodeMapFactory(const CNodeMapFactory&);
  CNodeMapFactory& operator=(const CNodeMapFactory&);

  // Parses the description (throws on an invalid one) and returns a new node map that the
  // caller releases through its IDestroy interface.
  INodeMap* CreateNodeMap(const gcstring& deviceName = "Device");
  static void GetSupportedSchemaVersions(gcstring_vector& versions);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A shared reference to a node map, released with the last copy or with _Destroy.
class WEK_GENAPI_API CNodeMapRef {
 public:
  explicit CNodeMapRef(const gcstring& deviceName = "Device");
  ~CNodeMapRef();
  CNodeMapRef(const CNodeMapRef&);
  CNodeMapRef& operator=(const CNodeMapRef&);

  void _LoadXMLFromFile(const gcstring& fileName);
  void _LoadXMLFromZIPFile(const gcstring& fileName);
  void _LoadXMLFromString(const gcstring& xml);
  void _LoadXMLFromZIPData(const void* data, size_t size);
  void _LoadFromFactory(CNodeMapFactory& factory);

  bool _IsLoaded() const;
  INode* _GetNode(const gcstring& name) const;
  bool _Connect(IPort* port, const gcstring& portName = "");
  void _Destroy();
  gcstring _GetDeviceName() const;
  INodeMap* _Ptr() const;

 private:
  gcstring deviceName_;
  std::shared_ptr<INodeMap> map_;
};

// ---- helpers --------------------------------------------------------------------------

inline bool IsReadable(EAccessMode m) { return m == RO || m == RW; }
inline bool IsWritable(EAccessMode m) { return m == WO || m == RW; }
inline bool IsAvailable(EAccessMode m) { return m != NA && m != NI; }
inline bool IsImplemented(EAccessMode m) { return m != NI; }
inline bool IsReadable(const IBase* b) { return b && IsReadable(b->GetAccessMode()); }
inline bool IsWritable(const IBase* b) { return b && IsWritable(b->GetAccessMode()); }
inline bool IsAvailable(const IBase* b) { return b && IsAvailable(b->GetAccessMode()); }
inline bool IsImplemented(const IBase* b) { return b && IsImplemented(b->GetAccessMode()); }

WEK_GENAPI_API const char* AccessModeName(EAccessMode mode);

}  // namespace GenApi
