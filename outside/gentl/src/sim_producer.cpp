// Simulated GenTL producer: a system with interfaces and simulated cameras whose remote
// device port is backed by register memory described by the camera's XML, and data streams
// that fill announced buffers with generated images.
//
// Locking: one process-wide mutex guards every object; image generator threads take it to
// deliver, and EventGetData waits on the event's own lock without it. A handle is checked
// against the set of live objects before use, so a stale or foreign handle gives
// GC_ERR_INVALID_HANDLE instead of touching freed memory.

#include <dlfcn.h>
#include <minizip/zip.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "held_calls.h"
#include "last_error.h"
#include "sim_registers.h"
#include "wek/gentl/gentl.h"
#include "wek/gentl/simproducer.h"

namespace wek::simproducer {
extern const char kXml_camera_base[];
extern const char kXml_timestamp_features[];
extern const char kXml_swir_features[];
}  // namespace wek::simproducer

using namespace GenTL;
namespace reg = wek::simproducer::reg;

namespace {

// Interface id given to any camera added with an empty interface id. interfaceIds puts it first
// even when no present camera uses it, so an opened system offers at least one interface.
constexpr const char* kDefaultInterface = "WEKSIM-IF0";

// ---- description XML ---------------------------------------------------------------------

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes just past the inserted text, so text that `to` brings in is never matched
  // again. For example, replacing "a" with "aa" in "a" gives "aa" and then stops.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// Keeps the text from the first "<Group" onward, dropping whatever comes before it so the fragment
// can be spliced into the base document. A text without "<Group" gives an empty fragment, and the
// model then adds no features.
std::string fragment(const char* text) {
  std::string f(text);
  size_t g = f.find("<Group");
  return g == std::string::npos ? std::string() : f.substr(g);
}

// For "mono" both placeholders are replaced by empty text, so only the ModelName attribute
// changes. "timestamp" and "swir" each insert their feature group plus one category reference. Any
// other model name is rejected earlier by addCamera.
std::string composeXml(const std::string& model) {
  std::string xml(wek::simproducer::kXml_camera_base);
  std::string features, categories;
  if (model == "timestamp") {
    features = fragment(wek::simproducer::kXml_timestamp_features);
    categories = "<pFeature>TimestampControl</pFeature>";
  } else if (model == "swir") {
    features = fragment(wek::simproducer::kXml_swir_features);
    categories = "<pFeature>CorrectionControl</pFeature>";
  }
  xml = replaceAll(xml, "<!--@MODEL_FEATURES@-->", features);
  xml = replaceAll(xml, "<!--@MODEL_CATEGORIES@-->", categories);
  return replaceAll(xml, "ModelName=\"WEKSIM\"", "ModelName=\"WEKSIM_" + model + "\"");
}

// Minimal in-memory sink for minizip.
struct MemSink {
  // Archive bytes as minizip writes them. `pos` is the write position, which seeks move, so a
  // write after a seek back overwrites bytes in place instead of appending.
  std::string data;
  size_t pos = 0;
};
// Hands the MemSink (the opaque pointer) back as the stream, so every other callback receives the
// sink as its `stream` argument.
voidpf ZCALLBACK sinkOpen(voidpf opaque, const void*, int) { return opaque; }
// Reads report zero bytes; the sink only collects output for a newly created archive.
uLong ZCALLBACK sinkRead(voidpf, voidpf, void*, uLong) { return 0; }
// Grows `data` when a write runs past its end. A write that starts beyond the end (after a seek)
// leaves the gap zero-filled by resize.
uLong ZCALLBACK sinkWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<MemSink*>(stream);
  if (s->pos + size > s->data.size()) s->data.resize(s->pos + size);
  std::memcpy(&s->data[s->pos], buf, size);
  s->pos += size;
  return size;
}
ZPOS64_T ZCALLBACK sinkTell(voidpf, voidpf stream) { return static_cast<MemSink*>(stream)->pos; }
// The base is 0 for SET, `pos` for CUR and the data size for anything else. For example, with 100
// bytes written, a seek of 0 from the end puts `pos` at 100.
long ZCALLBACK sinkSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemSink*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : s->data.size();
  s->pos = static_cast<size_t>(base + offset);
  return 0;
}
// Closing and error queries are no-ops that report success; the bytes stay in the sink until
// zipText returns them.
int ZCALLBACK sinkClose(voidpf, voidpf) { return 0; }
int ZCALLBACK sinkError(voidpf, voidpf) { return 0; }

// Builds a one-member archive in memory, deflated at level 6, and returns the sink's bytes after
// zipClose. The name passed to zipOpen2_64 is ignored by sinkOpen. An empty string comes back when
// the archive cannot be opened.
std::string zipText(const std::string& member, const std::string& text) {
  MemSink sink;
  zlib_filefunc64_def f{};
  f.zopen64_file = sinkOpen;
  f.zread_file = sinkRead;
  f.zwrite_file = sinkWrite;
  f.ztell64_file = sinkTell;
  f.zseek64_file = sinkSeek;
  f.zclose_file = sinkClose;
  f.zerror_file = sinkError;
  f.opaque = &sink;
  zipFile zf = zipOpen2_64("mem", APPEND_STATUS_CREATE, nullptr, &f);
  if (!zf) return {};
  zip_fileinfo info{};
  zipOpenNewFileInZip64(zf, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
  zipWriteInFileInZip(zf, text.data(), static_cast<unsigned>(text.size()));
  zipCloseFileInZip(zf);
  zipClose(zf, nullptr);
  return sink.data;
}

// ---- objects -------------------------------------------------------------------------------

struct Stream;

// One simulated camera. Producer::cameras and every Device that opened it share the object, so a
// camera the test removes from the list lives on with `present` false until its device is closed.
struct Camera {
  uint32_t serial = 0;
  std::string model, iface, id;
  uint32_t flags = 0;
  // Byte-addressed register space, zeroed at creation, so any register addCamera does not set
  // reads 0 through the port.
  std::vector<uint8_t> regs = std::vector<uint8_t>(reg::kRegisterSpace, 0);
  std::string xml;  // bytes at kXmlAddress
  // File name that urlOf puts into the URL; its ending matches whether `xml` holds plain text or a
  // zip archive.
  std::string xmlName;
  // Cleared when the test removes the camera. Port access then fails with GC_ERR_IO, deliver stops
  // filling buffers and DSStartAcquisition refuses to start.
  bool present = true;
  // Set by IFOpenDevice and cleared by closeDevice; while set, a second open fails as in use.
  bool open = false;
  // Camera-side acquisition state, switched by writes to the AcquisitionStart and AcquisitionStop
  // registers. The generator delivers only while this and the stream's `acquiring` are both set.
  bool acquisitionActive = false;
  // When set at DSStartAcquisition, no generator thread is started and images come only from
  // WekSim_Step or software-trigger writes.
  bool manual = false;
  // faults
  int32_t openFail = 0;
  // `busy` makes opens fail and reports the busy access status. `noSave` makes the NUC save
  // commands fail.
  bool busy = false, noSave = false;
  // Positive values count down by one per failed call: two refusals, then success. portFail also
  // fails every port access while it is negative, without counting down.
  int64_t revokeRefuse = 0, eventError = 0, eventAbort = 0, noBase = 0, portFail = 0;
  // When positive, DSQueueBuffer sleeps this many milliseconds with the producer lock released.
  int64_t queueDelayMs = 0;
  // stream settings
  size_t announceMin = 1;
  // Only reported through STREAM_INFO_DEFINES_PAYLOADSIZE.
  bool definesPayload = false;
  // URLs set by the test in place of the camera's own, and the second place of the XML
  std::vector<std::string> urls;
  // Window of the first local URL in `urls` whose size is between 1 byte and 64 MiB; a size of 0
  // means no such window. portAccess serves the description there, padded with zeros.
  uint64_t altXmlAddress = 0, altXmlSize = 0;
  // Counters by name. operator[] creates an entry at 0 on first use, and WekSim_GetCounter reports
  // names never bumped as 0.
  std::map<std::string, int64_t> counters;
  // The one stream of this camera that is acquiring; DSStartAcquisition refuses a second.
  // Software-trigger writes and WekSim_Step deliver into it.
  Stream* acquiringStream = nullptr;

  // memcpy reads in host byte order with no alignment demand. The caller must keep a+4 inside the
  // register space, since regs is indexed without a check.
  uint32_t u32(uint64_t a) const {
    uint32_t v;
    std::memcpy(&v, &regs[a], 4);
    return v;
  }
  // The caller must keep a+4 inside the register space.
  void setU32(uint64_t a, uint32_t v) { std::memcpy(&regs[a], &v, 4); }
  double f64(uint64_t a) const {
    double v;
    std::memcpy(&v, &regs[a], 8);
    return v;
  }
  void setF64(uint64_t a, double v) { std::memcpy(&regs[a], &v, 8); }
  // Clears all `len` bytes, then copies at most len-1 characters, so the field ends in a NUL. For
  // example, a 20-character string in a 16-byte field keeps 15 characters. `len` must be at least
  // 1.
  void setText(uint64_t a, size_t len, const std::string& s) {
    std::memset(&regs[a], 0, len);
    std::memcpy(&regs[a], s.data(), std::min(len - 1, s.size()));
  }
  // Reads the whole field and cuts at the first NUL. A field with no NUL comes back as all `len`
  // bytes.
  std::string text(uint64_t a, size_t len) const {
    std::string s(reinterpret_cast<const char*>(&regs[a]), len);
    return s.substr(0, s.find('\0'));
  }
  // For example, model "mono" with serial 1001 gives "WEKSIM mono (1001)".
  std::string displayName() const { return "WEKSIM " + model + " (" + std::to_string(serial) + ")"; }
};

struct Interface;
struct Device;

// New-buffer events of one registration. It has its own mutex so EventGetData can wait on it
// without the producer lock. Producer::events holds it through a shared_ptr, and a waiter's own
// copy keeps it alive after unregistering.
struct EventQueue {
  EVENT_TYPE type = EVENT_NEW_BUFFER;
  // The stream may be deleted while a waiter still holds this queue; EventGetData checks `live`
  // before touching the stream after its wait.
  Stream* source = nullptr;
  std::mutex m;
  std::condition_variable cv;
  std::deque<EVENT_NEW_BUFFER_DATA> q;
  // Each EventKill adds one. Each abort uses one up, whether the wait is already running or is the
  // next EventGetData call.
  int kills = 0;
  // Set when the registration ends; every later wait on this queue returns GC_ERR_ABORT.
  bool dead = false;
  // Counts only images deliver reported. Buffers flushed to output and those backfilled at
  // registration are queued without counting.
  uint64_t fired = 0;
};

// One announced buffer; its address is the BUFFER_HANDLE. `base` is either the consumer's memory
// or the array `owned` holds, which is freed together with the Buffer.
struct Buffer {
  void* base = nullptr;
  size_t size = 0;
  void* priv = nullptr;
  std::unique_ptr<uint8_t[]> owned;
  // newData is set by fillImage and cleared when the buffer is requeued or flushed to output
  // without an image. incomplete marks a buffer smaller than the payload.
  bool newData = false, incomplete = false;
  uint64_t frameId = 0, timestampNs = 0, pixelFormat = 0;
  // `filled` is the number of bytes fillImage wrote: the payload, or the buffer size when the
  // buffer is smaller.
  size_t filled = 0, width = 0, height = 0, xoffset = 0, yoffset = 0;
};

// Buffers travel from `input` (deliver takes the front) to `output`. They leave `output` when
// EventGetData hands them out or DSQueueBuffer requeues them.
struct Stream {
  Device* dev = nullptr;
  std::string id;
  // Owns every Buffer of the stream. closeStream and DSRevokeBuffer delete them, and both queues
  // only borrow these pointers.
  std::vector<Buffer*> announced;
  // `input` is FIFO, so images fill buffers in the order they were queued.
  std::deque<Buffer*> input, output;
  bool acquiring = false;
  // acquired resets at each start while delivered counts across starts. frameCounter also advances
  // for frames lost to an empty input queue, so frame ids skip after an underrun. toAcquire is
  // GENTL_INFINITE when there is no limit.
  uint64_t toAcquire = 0, acquired = 0, delivered = 0, underrun = 0, started = 0, frameCounter = 0;
  EVENT_HANDLE newBufferEvent = nullptr;
  // genMu, genCv and stopGen let stopGenerator wake the thread during its frame sleep rather than
  // after a whole frame period.
  std::thread generator;
  std::mutex genMu;
  std::condition_variable genCv;
  bool stopGen = false;
};

struct Device;

// The remote device port; its address is the port handle.
struct RemotePort {
  // Back pointer set by IFOpenDevice, so devOfPort can reach the device from a port handle.
  Device* dev = nullptr;
};

// A camera opened on an interface. streamIds lists the streams that may be opened; `streams` holds
// those that are open, keyed by id.
struct Device {
  std::shared_ptr<Camera> cam;
  Interface* iface = nullptr;
  std::vector<std::string> streamIds;
  std::map<std::string, Stream*> streams;
  // Must not be the first member: its address would then equal the Device's, and the device and
  // port entries in `live` would collide.
  RemotePort remotePort;
  PORT_HANDLE port() { return &remotePort; }
};

// `devices` holds the open devices keyed by camera id. deviceIds is the list from the last
// IFUpdateDeviceList and stays empty until that is called.
struct Interface {
  std::string id;
  std::vector<std::string> deviceIds;
  std::map<std::string, Device*> devices;
};

// interfaceIds is taken at TLOpen and refreshed only by TLUpdateInterfaceList; `interfaces` holds
// those opened, keyed by id.
struct System {
  std::vector<std::string> interfaceIds;
  std::map<std::string, Interface*> interfaces;
};

// Stored with each handle in Producer::live so that get rejects a handle of another type.
enum class Kind { System, Interface, Device, Port, Stream, Buffer, Event };

// The process-wide state behind every GenTL and test call, reached only through producer().
struct Producer {
  // Guards every member, the cameras' registers and the object tree. Event queues have their own
  // locks, always taken after this one.
  std::mutex mu;
  // Cameras currently present, in the order added; open Devices share them.
  std::vector<std::shared_ptr<Camera>> cameras;
  // Nonzero values are returned as the GC_ERROR of every GCInitLib or TLOpen until the test sets
  // them back to 0.
  int32_t initFail = 0, tlOpenFail = 0;
  bool initialized = false;
  System* system = nullptr;
  // Every valid handle with its kind. Entries are erased before their objects are deleted, so a
  // stale pointer is no longer a key.
  std::map<void*, Kind> live;
  // Owning map of registered events; the key is the EventQueue's own address.
  std::map<EVENT_HANDLE, std::shared_ptr<EventQueue>> events;
  // Gates named "<serial>:<call>" that passGate waits at.
  wek::simproducer::HeldCalls held;

  // Starts with the default camera, as WekSim_Reset restores it.
  Producer() { resetDefault(); }
  ~Producer() {
    // Threads must not outlive the library; a consumer that forgot GCCloseLib still gets
    // its generators stopped here.
    std::unique_lock<std::mutex> lk(mu);
    // closeAll may release the lock while it joins generator threads.
    closeAll(lk);
  }

  // Opens every gate first so held calls go on. Cameras leave the list without `present` being
  // cleared, unlike WekSim_RemoveAllCameras, so an open device keeps working on its camera.
  void resetDefault() {
    held.openAll();
    cameras.clear();
    initFail = tlOpenFail = 0;
    // Default camera: model "mono", serial 1001, on the default interface, with no flags.
    addCamera("mono", 1001, kDefaultInterface, 0);
  }

  // Only present cameras are found, so test calls on a removed serial get a null pointer.
  std::shared_ptr<Camera> camera(uint32_t serial) {
    for (auto& c : cameras)
      if (c->serial == serial && c->present) return c;
    return nullptr;
  }

  int32_t addCamera(const std::string& model, uint32_t serial, const std::string& iface, uint32_t flags);
  void closeAll(std::unique_lock<std::mutex>& lk);
  void closeInterface(Interface* i, std::unique_lock<std::mutex>& lk);
  void closeDevice(Device* d, std::unique_lock<std::mutex>& lk);
  void closeStream(Stream* s, std::unique_lock<std::mutex>& lk);
  void stopGenerator(Stream* s, std::unique_lock<std::mutex>& lk);
  void unregisterEvent(Stream* s);

  // Looks `h` up in `live` and checks its kind before any cast. A freed or foreign pointer is not
  // a key, so nothing is dereferenced.
  template <typename T>
  T* get(void* h, Kind k) {
    auto it = live.find(h);
    return (it != live.end() && it->second == k) ? static_cast<T*>(h) : nullptr;
  }
  // Port handles are RemotePort addresses registered as Kind::Port; the port's back pointer gives
  // the device.
  Device* devOfPort(void* h) {
    auto* port = get<RemotePort>(h, Kind::Port);
    return port ? port->dev : nullptr;
  }
};

// Function-local static, built on first use and destroyed in reverse order of construction.
wek::simproducer::LastErrors& lastErrors() {
  static wek::simproducer::LastErrors errors;
  return errors;
}

// The producer lives until static destruction, whose destructor closes everything still open.
Producer& producer() {
  lastErrors();  // made first, so it outlives the producer's teardown, which may still fail calls
  static Producer p;
  return p;
}

// Records the text for the calling thread and returns `e`, so callers can write `return
// fail(...)`.
GC_ERROR fail(GC_ERROR e, const std::string& text) {
  lastErrors().set(e, text);
  return e;
}

// Copies one information value out as GenTL asks: a null buffer only reports the size.
GC_ERROR putInfo(INFO_DATATYPE type, const void* data, size_t n, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  // The type is reported even when the call then fails. For example, with n = 4 and *piSize = 2
  // the call sets *piSize to 4 and returns GC_ERR_BUFFER_TOO_SMALL. A null buffer returns success
  // with the size set to 4.
  if (piType) *piType = type;
  if (!piSize) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
  if (!pBuffer) {
    *piSize = n;
    return GC_ERR_SUCCESS;
  }
  if (*piSize < n) {
    *piSize = n;
    return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
  }
  std::memcpy(pBuffer, data, n);
  *piSize = n;
  return GC_ERR_SUCCESS;
}
GC_ERROR putString(const std::string& s, INFO_DATATYPE* t, void* b, size_t* n) {
  // The size includes the terminating NUL: "abc" needs 4 bytes.
  return putInfo(INFO_DATATYPE_STRING, s.c_str(), s.size() + 1, t, b, n);
}
// Copies the bytes of `v` as type V, so V sets the reported width. For example, putValue<bool8_t>
// gives 1 byte and putValue<uint64_t> gives 8.
template <typename V>
GC_ERROR putValue(INFO_DATATYPE type, V v, INFO_DATATYPE* t, void* b, size_t* n) {
  return putInfo(type, &v, sizeof(v), t, b, n);
}

// Returns the test API's codes, not GC_ERROR. It rejects an unknown model, serial 0 and a serial
// already present; the camera id becomes "WEKSIM-<serial>".
int32_t Producer::addCamera(const std::string& model, uint32_t serial, const std::string& iface, uint32_t flags) {
  if (model != "mono" && model != "timestamp" && model != "swir") return WEKSIM_ERR_UNKNOWN_MODEL;
  if (serial == 0) return WEKSIM_ERR_BAD_ARGUMENT;
  for (auto& c : cameras)
    if (c->serial == serial && c->present) return WEKSIM_ERR_EXISTS;
  auto c = std::make_shared<Camera>();
  c->serial = serial;
  c->model = model;
  // An empty interface id puts the camera on the default interface.
  c->iface = iface.empty() ? kDefaultInterface : iface;
  c->flags = flags;
  c->id = "WEKSIM-" + std::to_string(serial);
  std::string xml = composeXml(model);
  // With WEKSIM_FLAG_ZIPPED_XML, `xml` holds an archive with one member named like the plain file.
  // The URL's size is then the archive's size, not the text's.
  c->xmlName = "WEKSIM_" + model + ((flags & WEKSIM_FLAG_ZIPPED_XML) ? ".zip" : ".xml");
  c->xml = (flags & WEKSIM_FLAG_ZIPPED_XML) ? zipText("WEKSIM_" + model + ".xml", xml) : xml;

  // The lengths passed here are the field sizes that text() reads back with, e.g. 32 bytes for the
  // model name that deviceInfo and GCGetPortInfo report.
  c->setText(reg::DeviceVendorName, 32, "WEK");
  c->setText(reg::DeviceModelName, 32, model == "swir" ? "WEKSIM SWIR" : "WEKSIM " + model);
  c->setText(reg::DeviceVersion, 32, "2");
  c->setText(reg::DeviceFirmwareVersion, 32, "1.4/2.7/3.1");
  c->setText(reg::DeviceSerialNumber, 16, std::to_string(serial));
  c->setText(reg::MaterialNumber, 16, "WEK-" + std::to_string(serial));
  c->setText(reg::DeviceFamilyName, 32, "WEKSIM");
  c->setText(reg::InfoHardwareRev, 16, "3");
  // The image is 1024 × 1024 on a 2048 × 2048 sensor. With the pixel format below (2 bytes per
  // pixel), payloadOf gives 1024·1024·2 = 2,097,152 bytes.
  c->setU32(reg::SensorWidth, 2048);
  c->setU32(reg::SensorHeight, 2048);
  c->setU32(reg::Width, 1024);
  c->setU32(reg::Height, 1024);
  c->setU32(reg::BinningHorizontal, 1);
  c->setU32(reg::BinningVertical, 1);
  c->setU32(reg::PixelFormat, 0x01100005);  // Mono12
  c->setU32(reg::AcquisitionMode, 2);
  c->setF64(reg::AcquisitionFrameRate, 30.0);
  c->setU32(reg::AcquisitionBurstFrameCount, 1);
  c->setF64(reg::ExposureTime, 10000.0);
  c->setU32(reg::ExposureMode, 1);
  c->setU32(reg::ExposureAuto, 2);
  c->setU32(reg::BalanceWhiteAuto, 2);
  for (uint64_t line = 0; line < 4; ++line) c->setU32(reg::LineFormat + 4 * line, line < 2 ? 1 : 0);
  // Three doubles at 8-byte steps from DeviceTemperature.
  c->setF64(reg::DeviceTemperature + 0, 25.5);
  c->setF64(reg::DeviceTemperature + 8, 38.0);
  c->setF64(reg::DeviceTemperature + 16, 41.25);
  const char* names[] = {"Img-Sen", "Backend", "Hum-Sen"};
  double values[] = {20.5, 35.0, 40.0};
  // Three sensors, with names in 16-byte slots and values in 8-byte slots.
  for (int i = 0; i < 3; ++i) {
    c->setText(reg::TempSensorName + 16 * i, 16, names[i]);
    c->setF64(reg::TempSensorValue + 8 * i, values[i]);
  }
  c->setF64(reg::CoolingAutomaticValue, 15.0);
  cameras.push_back(c);
  return WEKSIM_OK;
}

// ---- images ----------------------------------------------------------------------------------

uint64_t nowNs() {
  // Wall-clock time, so the buffer timestamp matches the local time fillImage writes into the
  // stamp. The unit matches the 10⁹ ticks per second that deviceInfo reports.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Significant bits per pixel for the listed formats, 16 for any other; used only for fillImage's
// value mask.
int bitsOf(uint32_t pf) {
  switch (pf) {
    case 0x01080001: return 8;
    case 0x01100003: return 10;
    case 0x01100005: return 12;
    case 0x81100005: return 12;
    default: return 16;
  }
}

// Bytes per pixel come from bits 16–23 of the format, rounded up to whole bytes: for 0x01100005
// that is (16 + 7) / 8 = 2, for 0x01080001 (8 + 7) / 8 = 1. fillImage uses the same rule, so a
// full buffer holds exactly this many bytes.
size_t payloadOf(const Camera& c) {
  uint32_t pf = c.u32(reg::PixelFormat);
  size_t bpp = (((pf >> 16) & 0xFF) + 7) / 8;
  return static_cast<size_t>(c.u32(reg::Width)) * c.u32(reg::Height) * bpp;
}

// Writes a diagonal ramp: pixel (x, y) of frame n holds (x + y + n) masked to the format's bits.
// Only whole pixels that fit both the payload and the buffer are written.
void fillImage(const Camera& c, Buffer& b, uint64_t n) {
  uint32_t pf = c.u32(reg::PixelFormat);
  size_t w = c.u32(reg::Width), h = c.u32(reg::Height);
  int bits = bitsOf(pf);
  size_t bpp = (((pf >> 16) & 0xFF) + 7) / 8;
  size_t payload = w * h * bpp;
  size_t n_bytes = std::min(payload, b.size);
  // For 12 bits the mask is 0xFFF, so at x = 5, y = 3, n = 1 the value is 9.
  uint32_t mask = (1u << bits) - 1;
  // Only for 0x81100005 are values moved to the top bits: the shift is 16 − 12 = 4, so 9 becomes
  // 144.
  int shift = (pf == 0x81100005) ? 16 - bits : 0;
  auto* out = static_cast<uint8_t*>(b.base);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      size_t off = (y * w + x) * bpp;
      // Pixel offsets only grow, so once one pixel would cross n_bytes every later one would too.
      // The break ends the row, and each later row breaks at its first pixel.
      if (off + bpp > n_bytes) break;
      // The low byte is written first, matching the little-endian order that DSGetBufferInfo and
      // GCGetPortInfo report.
      uint32_t v = static_cast<uint32_t>((x + y + n) & mask) << shift;
      out[off] = static_cast<uint8_t>(v);
      if (bpp == 2) out[off + 1] = static_cast<uint8_t>(v >> 8);
    }
  b.timestampNs = nowNs();
  uint32_t stamp = c.model == "timestamp" ? c.u32(reg::WEKTimestamp) : 0;
  // The stamp needs the timestamp model, a stamp register value of 1 or 2, and at least 14 pixels
  // in a row. It overwrites the first 14 pixels of the ramp.
  if ((stamp == 1 || stamp == 2) && w >= 14) {
    // The camera's own binary stamp: image number and local time as 14 BCD pixels.
    time_t secs = static_cast<time_t>(b.timestampNs / 1000000000ull);
    uint64_t us = (b.timestampNs % 1000000000ull) / 1000;
    tm lt{};
    localtime_r(&secs, &lt);
    int year = lt.tm_year + 1900;
    // The frame number is split into four two-digit groups (higher digits are dropped), followed
    // by century, year, month, day, hour, minute, second and the microseconds in three two-digit
    // groups. For example, n = 1234567 gives 1, 23, 45, 67, and 123456 µs gives 12, 34, 56.
    uint64_t values[14] = {n / 1000000 % 100, n / 10000 % 100, n / 100 % 100, n % 100,
                           static_cast<uint64_t>(year / 100), static_cast<uint64_t>(year % 100),
                           static_cast<uint64_t>(lt.tm_mon + 1), static_cast<uint64_t>(lt.tm_mday),
                           static_cast<uint64_t>(lt.tm_hour), static_cast<uint64_t>(lt.tm_min),
                           static_cast<uint64_t>(lt.tm_sec), us / 10000, us / 100 % 100, us % 100};
    // Stops early when the buffer holds fewer than 14 pixels.
    for (size_t i = 0; i < 14 && (i + 1) * bpp <= n_bytes; ++i) {
      // Each two-digit value becomes BCD, tens in the high nibble and units in the low: 45 becomes
      // 0x45 (69), which is then shifted like the ramp.
      uint32_t v = static_cast<uint32_t>((values[i] / 10) * 16 + values[i] % 10) << shift;
      out[i * bpp] = static_cast<uint8_t>(v);
      if (bpp == 2) out[i * bpp + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  b.filled = n_bytes;
  // A buffer smaller than the payload is marked incomplete, with `filled` set to the buffer size.
  b.incomplete = n_bytes < payload;
  b.width = w;
  b.height = h;
  b.xoffset = c.u32(reg::OffsetX);
  b.yoffset = c.u32(reg::OffsetY);
  b.pixelFormat = pf;
  b.frameId = n;
  b.newData = true;
}

// Fills the oldest queued buffer of the stream with the next image (mutex held).
bool deliver(Producer& p, Stream* s) {
  // Returns true only when an image was filled. The producer lock is held, and the event lock is
  // taken inside it. EventGetData never takes the producer lock while holding an event lock, so
  // the two cannot deadlock.
  Camera& c = *s->dev->cam;
  if (!s->acquiring || !c.present) return false;
  // Counted before the queue check, so a lost frame still uses up a frame id.
  ++s->frameCounter;
  // With no queued buffer the frame is lost. For example, WekSim_Step(5) with 3 queued buffers
  // fills 3 and adds 2 to underrun and "lost_images".
  if (s->input.empty()) {
    ++s->underrun;
    ++c.counters["lost_images"];
    return false;
  }
  Buffer* b = s->input.front();
  s->input.pop_front();
  fillImage(c, *b, s->frameCounter);
  ++s->delivered;
  ++s->acquired;
  ++c.counters["images"];
  s->output.push_back(b);
  // Events go only to a registered queue. A buffer delivered before registration is still in
  // `output`, and GCRegisterEvent backfills it.
  if (s->newBufferEvent) {
    auto it = p.events.find(s->newBufferEvent);
    if (it != p.events.end()) {
      std::lock_guard<std::mutex> el(it->second->m);
      it->second->q.push_back({b, b->priv});
      ++it->second->fired;
      it->second->cv.notify_all();
    }
  }
  // A counted acquisition ends itself. With toAcquire = 3, the third image clears `acquiring` and
  // frees the camera. The generator thread keeps running, but delivers nothing, until
  // stopGenerator joins it.
  if (s->toAcquire != GENTL_INFINITE && s->acquired >= s->toAcquire) {
    s->acquiring = false;
    c.acquiringStream = nullptr;
  }
  return true;
}

// Reads the first trigger slot only.
bool softwareTriggered(const Camera& c) {
  return c.u32(reg::TriggerMode + 0) == 1;  // FrameStart trigger on: images only on trigger
}

// Each turn reads the frame rate under the producer lock, then sleeps on genMu without it, so
// other calls and stopGenerator can go on. It then delivers under the lock again. The clamp keeps
// the sleep between 1 ms (1000/s) and 2 s (0.5/s); with the rate register disabled it stays at
// 30/s, about 33 ms. `s` stays valid because closeStream joins this thread before deleting the
// stream.
void generatorLoop(Stream* s) {
  Producer& p = producer();
  for (;;) {
    double rate = 30.0;
    {
      std::lock_guard<std::mutex> lk(p.mu);
      const Camera& c = *s->dev->cam;
      if (c.u32(reg::AcquisitionFrameRateEnable)) rate = std::clamp(c.f64(reg::AcquisitionFrameRate), 0.5, 1000.0);
    }
    {
      std::unique_lock<std::mutex> g(s->genMu);
      // Returns as soon as stopGen is set, whether it was set before the wait or during it.
      if (s->genCv.wait_for(g, std::chrono::duration<double>(1.0 / rate), [&] { return s->stopGen; })) return;
    }
    std::lock_guard<std::mutex> lk(p.mu);
    Camera& c = *s->dev->cam;
    // With the trigger on, images come only from TriggerSoftware writes in afterWrite.
    if (c.acquisitionActive && !softwareTriggered(c)) deliver(p, s);
  }
}

// The thread is moved out before the lock is released, so a second caller arriving during the join
// finds nothing joinable and returns. The lock must be released because the generator needs it to
// finish its turn; joining while holding it would deadlock. stopGen stays set until the next
// DSStartAcquisition clears it.
void Producer::stopGenerator(Stream* s, std::unique_lock<std::mutex>& lk) {
  if (!s->generator.joinable()) return;
  {
    std::lock_guard<std::mutex> g(s->genMu);
    s->stopGen = true;
  }
  s->genCv.notify_all();
  std::thread t = std::move(s->generator);
  lk.unlock();
  t.join();
  lk.lock();
}

// Marks the queue dead under its own lock and wakes every waiter, which then returns GC_ERR_ABORT.
// Erasing it from `events` drops only the producer's share; waiters keep the queue alive through
// theirs.
void Producer::unregisterEvent(Stream* s) {
  if (!s->newBufferEvent) return;
  auto it = events.find(s->newBufferEvent);
  if (it != events.end()) {
    {
      std::lock_guard<std::mutex> el(it->second->m);
      it->second->dead = true;
    }
    it->second->cv.notify_all();
    events.erase(it);
  }
  live.erase(s->newBufferEvent);
  s->newBufferEvent = nullptr;
}

// The generator is stopped before the buffers are deleted, because until the join it may still be
// filling one. User memory is left alone; producer-allocated memory goes with each Buffer.
void Producer::closeStream(Stream* s, std::unique_lock<std::mutex>& lk) {
  s->acquiring = false;
  if (s->dev->cam->acquiringStream == s) s->dev->cam->acquiringStream = nullptr;
  stopGenerator(s, lk);
  unregisterEvent(s);
  for (Buffer* b : s->announced) {
    live.erase(b);
    delete b;
  }
  s->announced.clear();
  live.erase(s);
  // Removed from the device's map before deletion, so closeDevice's loop ends.
  s->dev->streams.erase(s->id);
  delete s;
}

// The loop takes begin() again each time because closeStream erases the stream from the map.
// Deleting `d` drops its share of the camera, so a camera the test removed is freed here.
void Producer::closeDevice(Device* d, std::unique_lock<std::mutex>& lk) {
  while (!d->streams.empty()) closeStream(d->streams.begin()->second, lk);
  d->cam->open = false;
  d->cam->acquisitionActive = false;
  ++d->cam->counters["closes"];
  live.erase(d->port());
  live.erase(d);
  d->iface->devices.erase(d->cam->id);
  delete d;
}

// Same pattern for devices. `system` is checked because the destructor and TLClose may run this
// during teardown.
void Producer::closeInterface(Interface* i, std::unique_lock<std::mutex>& lk) {
  while (!i->devices.empty()) closeDevice(i->devices.begin()->second, lk);
  live.erase(i);
  if (system) system->interfaces.erase(i->id);
  delete i;
}

// Closes every object, and with it every generator thread, then leaves the library uninitialized
// so that each guarded call fails until GCInitLib.
void Producer::closeAll(std::unique_lock<std::mutex>& lk) {
  if (system) {
    while (!system->interfaces.empty()) closeInterface(system->interfaces.begin()->second, lk);
    live.erase(system);
    delete system;
    system = nullptr;
  }
  initialized = false;
}

// ---- register side effects -------------------------------------------------------------------

bool lockedByTLParams(const Camera& c, uint64_t a, size_t n) {
  // Only writes are checked, and only while the lock register is nonzero.
  if (!c.u32(reg::TLParamsLocked)) return false;
  uint64_t lockedLo = reg::Width, lockedHi = reg::PixelFormat + 4;
  // Half-open overlap test between the written range [a, a+n) and the bytes from Width to the end
  // of the 4-byte PixelFormat. For example, a 4-byte write at PixelFormat is refused, and one
  // ending just before Width is not.
  return a < lockedHi && a + n > lockedLo;
}

void afterWrite(Producer& p, Camera& c, uint64_t a, size_t n) {
  // Acts on a register only when the write covers its first byte. The written value stays in
  // place, so each new nonzero write to AcquisitionStart counts another start.
  auto hit = [&](uint64_t r) { return a <= r && r < a + n; };
  if (hit(reg::AcquisitionStart) && c.u32(reg::AcquisitionStart)) {
    c.acquisitionActive = true;
    ++c.counters["acquisition_starts"];
  }
  if (hit(reg::AcquisitionStop) && c.u32(reg::AcquisitionStop)) c.acquisitionActive = false;
  if (hit(reg::TriggerSoftware) && c.u32(reg::TriggerSoftware)) {
    // At most one image per trigger write. It needs the trigger mode on, trigger source slot 0 at
    // 0, acquisition active and an acquiring stream.
    if (softwareTriggered(c) && c.u32(reg::TriggerSource + 0) == 0 && c.acquisitionActive && c.acquiringStream)
      deliver(p, c.acquiringStream);
  }
  // Only for the swir model. Bit 0 of the status means the black reference is loaded, bit 1 the
  // white one.
  if (hit(reg::NUCCommand) && c.model == "swir") {
    uint32_t cmd = c.u32(reg::NUCCommand);
    std::string black = c.text(reg::NUCBlackReferencePath, 256), white = c.text(reg::NUCWhiteReferencePath, 256);
    uint32_t status = c.u32(reg::NUCStatus);
    // A path counts as present when it is non-empty and can be opened for reading.
    auto exists = [](const std::string& path) { return !path.empty() && std::ifstream(path).good(); };
    // Writes a one-line text file. It fails when noSave is set, the path is empty or the stream
    // fails, and the status bit is then left as it was. Loading, in contrast, clears the bit.
    auto save = [&](const std::string& path, const char* kind) {
      if (c.noSave || path.empty()) return false;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << "WEKSIM " << kind << " reference of camera " << c.serial << "\n";
      return static_cast<bool>(out);
    };
    // An unknown command leaves the status unchanged, though it is still written back.
    switch (cmd) {
      case reg::LoadBlack: status = exists(black) ? (status | 1u) : (status & ~1u); break;
      case reg::LoadWhite: status = exists(white) ? (status | 2u) : (status & ~2u); break;
      case reg::SaveBlack:
        if (save(black, "black")) status |= 1u;
        break;
      case reg::SaveWhite:
        if (save(white, "white")) status |= 2u;
        break;
      default: break;
    }
    c.setU32(reg::NUCStatus, status);
  }
}

// Reads or writes the camera's register space; the XML lies read-only at kXmlAddress.
GC_ERROR portAccess(Producer& p, Camera& c, uint64_t a, void* rbuf, const void* wbuf, size_t* piSize) {
  // Checks run in order: size pointer, buffers, presence, fault counter, then counting. A failed
  // or refused access after the count is still counted.
  if (!piSize) return fail(GC_ERR_INVALID_PARAMETER, "size pointer is null");
  size_t n = *piSize;
  if (!rbuf && !wbuf) return fail(GC_ERR_INVALID_PARAMETER, "buffer is null");
  if (!c.present) return fail(GC_ERR_IO, "device no longer reachable");
  if (c.portFail != 0) {
    // port_fail = 2 fails two accesses and lets the third through; a negative value fails every
    // access.
    if (c.portFail > 0) --c.portFail;
    return fail(GC_ERR_IO, "simulated port failure");
  }
  ++c.counters[rbuf ? "port_reads" : "port_writes"];
  // Written as n ≤ space − a so that a + n cannot overflow. A zero-length access at a valid
  // address succeeds and copies nothing.
  if (a < reg::kRegisterSpace && n <= reg::kRegisterSpace - a) {
    if (rbuf) {
      std::memcpy(rbuf, &c.regs[a], n);
    } else {
      // Checked before copying, so a refused write changes no register.
      if (lockedByTLParams(c, a, n)) return fail(GC_ERR_ACCESS_DENIED, "parameters locked");
      std::memcpy(&c.regs[a], wbuf, n);
      afterWrite(p, c, a, n);
    }
    return GC_ERR_SUCCESS;
  }
  // Reads may end exactly at the description's last byte. A zipped description is served as the
  // archive's bytes.
  if (a >= reg::kXmlAddress && a - reg::kXmlAddress <= c.xml.size() && n <= c.xml.size() - (a - reg::kXmlAddress)) {
    if (!rbuf) return fail(GC_ERR_ACCESS_DENIED, "description is read-only");
    std::memcpy(rbuf, c.xml.data() + (a - reg::kXmlAddress), n);
    return GC_ERR_SUCCESS;
  }
  // The place a test's own URL names: the description, then zeros up to the URL's size.
  if (c.altXmlSize && a >= c.altXmlAddress && a - c.altXmlAddress <= c.altXmlSize &&
      n <= c.altXmlSize - (a - c.altXmlAddress)) {
    if (!rbuf) return fail(GC_ERR_ACCESS_DENIED, "description is read-only");
    // For example, a URL window of 0x1000 bytes over a 0x800-byte description returns the
    // description's bytes, then zeros for the rest.
    size_t off = static_cast<size_t>(a - c.altXmlAddress);
    std::memset(rbuf, 0, n);
    if (off < c.xml.size()) std::memcpy(rbuf, c.xml.data() + off, std::min(n, c.xml.size() - off));
    return GC_ERR_SUCCESS;
  }
  // The address lies in none of the three windows, or the access runs past a window's end.
  return fail(GC_ERR_INVALID_ADDRESS, "address outside the register space");
}

// Lowercase hexadecimal with no prefix, the form parseLocal reads back.
std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof(b), "%llx", static_cast<unsigned long long>(v));
  return b;
}

std::string urlOf(const Camera& c) {
  return "local:///" + c.xmlName + ";" + hex(reg::kXmlAddress) + ";" + hex(c.xml.size()) + "?SchemaVersion=1.1.0";
}

// A test's URLs replace the camera's own one entirely.
std::vector<std::string> urlsOf(const Camera& c) {
  return c.urls.empty() ? std::vector<std::string>{urlOf(c)} : c.urls;
}

// "local:[///]name;address;size[?...]" with hexadecimal numbers; false when it is not one.
bool parseLocal(const std::string& url, std::string& name, uint64_t& address, uint64_t& size) {
  // The scheme matches in any case and "///" is optional. The name may be empty and the query is
  // dropped. For example, "local:a.xml;10000;2a0" gives name "a.xml", address 0x10000 and size
  // 0x2a0 = 672.
  if (url.size() < 6) return false;
  std::string scheme = url.substr(0, 6);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (scheme != "local:") return false;
  std::string rest = url.substr(6);
  if (rest.compare(0, 3, "///") == 0) rest = rest.substr(3);
  size_t a = rest.find(';');
  // Without two semicolons the text is not a local URL.
  size_t b = a == std::string::npos ? a : rest.find(';', a + 1);
  if (b == std::string::npos) return false;
  size_t q = rest.find('?', b);
  try {
    name = rest.substr(0, a);
    // stoull throws on a field with no hexadecimal digits, and the catch turns that into false.
    address = std::stoull(rest.substr(a + 1, b - a - 1), nullptr, 16);
    size = std::stoull(rest.substr(b + 1, q == std::string::npos ? std::string::npos : q - b - 1), nullptr, 16);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The default interface comes first, then every other interface of a present camera in the order
// the cameras were added, each listed once.
std::vector<std::string> interfaceIds(Producer& p) {
  std::vector<std::string> ids{kDefaultInterface};
  for (auto& c : p.cameras)
    if (c->present && std::find(ids.begin(), ids.end(), c->iface) == ids.end()) ids.push_back(c->iface);
  return ids;
}

std::string modulePath() {
  Dl_info info{};
  // dladdr on a function inside this library gives the path of the loaded file; the fixed name is
  // used when the lookup fails.
  if (dladdr(reinterpret_cast<void*>(&modulePath), &info) && info.dli_fname) return info.dli_fname;
  return "wek_simproducer.cti";
}

// Shared by GCGetInfo, which works before GCInitLib, and TLGetInfo.
GC_ERROR tlInfo(TL_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* n) {
  switch (cmd) {
    case TL_INFO_ID: return putString("WEKSIM", t, b, n);
    case TL_INFO_VENDOR: return putString("WEK", t, b, n);
    case TL_INFO_MODEL: return putString("Simulated GenTL producer", t, b, n);
    case TL_INFO_VERSION: return putString("1.0", t, b, n);
    case TL_INFO_TLTYPE: return putString(TLTypeCustomName, t, b, n);
    case TL_INFO_NAME: return putString("wek_simproducer.cti", t, b, n);
    case TL_INFO_PATHNAME: return putString(modulePath(), t, b, n);
    case TL_INFO_DISPLAYNAME: return putString("WEK simulated producer", t, b, n);
    case TL_INFO_CHAR_ENCODING: return putValue<int32_t>(INFO_DATATYPE_INT32, TL_CHAR_ENCODING_ASCII, t, b, n);
    case TL_INFO_GENTL_VER_MAJOR: return putValue<uint32_t>(INFO_DATATYPE_UINT32, GENTL_VERSION_MAJOR, t, b, n);
    case TL_INFO_GENTL_VER_MINOR: return putValue<uint32_t>(INFO_DATATYPE_UINT32, GENTL_VERSION_MINOR, t, b, n);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

GC_ERROR deviceInfo(const Camera& c, DEVICE_INFO_CMD cmd, INFO_DATATYPE* t, void* b, size_t* n) {
  switch (cmd) {
    case DEVICE_INFO_ID: return putString(c.id, t, b, n);
    case DEVICE_INFO_VENDOR: return putString("WEK", t, b, n);
    case DEVICE_INFO_MODEL: return putString(c.text(reg::DeviceModelName, 32), t, b, n);
    case DEVICE_INFO_TLTYPE: return putString(TLTypeCustomName, t, b, n);
    case DEVICE_INFO_DISPLAYNAME: return putString(c.displayName(), t, b, n);
    // The busy fault takes precedence over the open state.
    case DEVICE_INFO_ACCESS_STATUS: {
      int32_t s = c.busy ? DEVICE_ACCESS_STATUS_BUSY
                         : (c.open ? DEVICE_ACCESS_STATUS_OPEN_READWRITE : DEVICE_ACCESS_STATUS_READWRITE);
      return putValue<int32_t>(INFO_DATATYPE_INT32, s, t, b, n);
    }
    // Empty until something writes the user id register.
    case DEVICE_INFO_USER_DEFINED_NAME: return putString(c.text(reg::DeviceUserID, 16), t, b, n);
    case DEVICE_INFO_SERIAL_NUMBER: return putString(std::to_string(c.serial), t, b, n);
    case DEVICE_INFO_VERSION: return putString("GenTL simulation 1.0", t, b, n);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY: return putValue<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ull, t, b, n);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

// For ID queries that have no type argument; the type is written to a local and dropped.
GC_ERROR putId(const std::string& id, char* out, size_t* piSize) {
  INFO_DATATYPE t;
  return putString(id, &t, out, piSize);
}

// Declares `p` and `lk` in the caller's scope and keeps the lock until return. Calls that pass
// `lk` to helpers may find it released and retaken in between.
#define WEKSIM_GUARD()                       \
  Producer& p = producer();                  \
  std::unique_lock<std::mutex> lk(p.mu);     \
  if (!p.initialized) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called")

// A call the test holds at the camera's gate for it ("<serial>:<call>"); counted as
// "<call>_held" when it stops there. False when the producer or the stream went away
// meanwhile (the call then fails as those calls do).
bool passGate(Producer& p, std::unique_lock<std::mutex>& lk, DS_HANDLE stream, const char* call) {
  // Looked up first so the gate name can use the camera's serial.
  Stream* s = p.get<Stream>(stream, Kind::Stream);
  if (!s) return true;  // the call reports the bad handle itself
  // The copy keeps the camera alive during the wait, even if the test removes it.
  const std::shared_ptr<Camera> c = s->dev->cam;
  // Gate and counter names come from the serial and the call, e.g. "1001:DSQueueBuffer" and
  // "DSQueueBuffer_held". The counter is bumped once the call stops.
  if (!p.held.wait(lk, std::to_string(c->serial) + ":" + call, c->counters[std::string(call) + "_held"])) return true;
  // The lock was released during the wait, so the library state and the stream handle are checked
  // again.
  return p.initialized && p.get<Stream>(stream, Kind::Stream);
}

}  // namespace

// ---- GenTL functions -------------------------------------------------------------------------

namespace GenTL {

// No guard: it answers before GCInitLib as well.
GENTL_EXTERN_C GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return tlInfo(iInfoCmd, piType, pBuffer, piSize);
}

// Takes no producer lock and records no error of its own, so its own failure leaves the last error
// intact. A later successful call does not clear the last error either.
GENTL_EXTERN_C GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrorText, size_t* piSize) {
  if (!piErrorCode || !piSize) return GC_ERR_INVALID_PARAMETER;
  const auto last = lastErrors().get();
  *piErrorCode = last.code;
  INFO_DATATYPE t;
  return putString(last.text, &t, sErrorText, piSize);
}

// initFail stays in force until the test resets it, so each init fails with that code.
GENTL_EXTERN_C GC_API GCInitLib(void) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  if (p.initialized) return fail(GC_ERR_RESOURCE_IN_USE, "already initialised");
  if (p.initFail) return fail(p.initFail, "simulated initialisation failure");
  p.initialized = true;
  return GC_ERR_SUCCESS;
}

// Closes every open object and joins every generator before returning.
GENTL_EXTERN_C GC_API GCCloseLib(void) {
  WEKSIM_GUARD();
  p.closeAll(lk);
  return GC_ERR_SUCCESS;
}

// Only one system may be open. Its interface list is taken now and refreshed only by
// TLUpdateInterfaceList.
GENTL_EXTERN_C GC_API TLOpen(TL_HANDLE* phTL) {
  WEKSIM_GUARD();
  if (!phTL) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  if (p.system) return fail(GC_ERR_RESOURCE_IN_USE, "system already open");
  if (p.tlOpenFail) return fail(p.tlOpenFail, "simulated TLOpen failure");
  p.system = new System;
  p.system->interfaceIds = interfaceIds(p);
  p.live[p.system] = Kind::System;
  *phTL = p.system;
  return GC_ERR_SUCCESS;
}

// Closes every interface, device and stream under the system, but the library stays initialized,
// unlike GCCloseLib.
GENTL_EXTERN_C GC_API TLClose(TL_HANDLE hTL) {
  WEKSIM_GUARD();
  if (!p.get<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  while (!p.system->interfaces.empty()) p.closeInterface(p.system->interfaces.begin()->second, lk);
  p.live.erase(p.system);
  delete p.system;
  p.system = nullptr;
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) {
  WEKSIM_GUARD();
  if (!p.get<System>(hTL, Kind::System)) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  return tlInfo(iInfoCmd, piType, pBuffer, piSize);
}

// The timeout is ignored. `changed` compares the ordered lists, so the same ids in another order
// also count as a change.
GENTL_EXTERN_C GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t) {
  WEKSIM_GUARD();
  System* s = p.get<System>(hTL, Kind::System);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  auto ids = interfaceIds(p);
  if (pbChanged) *pbChanged = ids != s->interfaceIds;
  s->interfaceIds = ids;
  return GC_ERR_SUCCESS;
}

// Counts the stored list, so a camera added since the last update does not appear yet.
GENTL_EXTERN_C GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  WEKSIM_GUARD();
  System* s = p.get<System>(hTL, Kind::System);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  if (!piNumIfaces) return fail(GC_ERR_INVALID_PARAMETER, "null count");
  *piNumIfaces = static_cast<uint32_t>(s->interfaceIds.size());
  return GC_ERR_SUCCESS;
}

// Indexes the stored list, so ids stay stable between updates.
GENTL_EXTERN_C GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  WEKSIM_GUARD();
  System* s = p.get<System>(hTL, Kind::System);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  if (iIndex >= s->interfaceIds.size()) return fail(GC_ERR_INVALID_INDEX, "no such interface");
  return putId(s->interfaceIds[iIndex], sID, piSize);
}

GENTL_EXTERN_C GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  WEKSIM_GUARD();
  System* s = p.get<System>(hTL, Kind::System);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  // The id must be in the stored list; an interface whose cameras have all been removed stays
  // valid until the next update.
  if (!sIfaceID || std::find(s->interfaceIds.begin(), s->interfaceIds.end(), sIfaceID) == s->interfaceIds.end())
    return fail(GC_ERR_INVALID_ID, "no such interface");
  switch (iInfoCmd) {
    case INTERFACE_INFO_ID: return putString(sIfaceID, piType, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME: return putString(std::string("Simulated interface ") + sIfaceID, piType, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE: return putString(TLTypeCustomName, piType, pBuffer, piSize);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

GENTL_EXTERN_C GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  WEKSIM_GUARD();
  System* s = p.get<System>(hTL, Kind::System);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad system handle");
  if (!sIfaceID || !phIface) return fail(GC_ERR_INVALID_PARAMETER, "null argument");
  if (std::find(s->interfaceIds.begin(), s->interfaceIds.end(), sIfaceID) == s->interfaceIds.end())
    return fail(GC_ERR_INVALID_ID, "no such interface");
  // Each interface id can be open at most once.
  if (s->interfaces.count(sIfaceID)) return fail(GC_ERR_RESOURCE_IN_USE, "interface already open");
  auto* i = new Interface;
  i->id = sIfaceID;
  s->interfaces[i->id] = i;
  p.live[i] = Kind::Interface;
  *phIface = i;
  return GC_ERR_SUCCESS;
}

// Closes the devices and streams under the interface first.
GENTL_EXTERN_C GC_API IFClose(IF_HANDLE hIface) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  p.closeInterface(i, lk);
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  switch (iInfoCmd) {
    case INTERFACE_INFO_ID: return putString(i->id, piType, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME: return putString("Simulated interface " + i->id, piType, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE: return putString(TLTypeCustomName, piType, pBuffer, piSize);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

// Takes present cameras on this interface in the order they were added. deviceIds stays empty
// until this runs, so IFGetNumDevices reports 0 before the first update.
GENTL_EXTERN_C GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  std::vector<std::string> ids;
  for (auto& c : p.cameras)
    if (c->present && c->iface == i->id) ids.push_back(c->id);
  if (pbChanged) *pbChanged = ids != i->deviceIds;
  i->deviceIds = ids;
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  if (!piNumDevices) return fail(GC_ERR_INVALID_PARAMETER, "null count");
  *piNumDevices = static_cast<uint32_t>(i->deviceIds.size());
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  if (iIndex >= i->deviceIds.size()) return fail(GC_ERR_INVALID_INDEX, "no such device");
  return putId(i->deviceIds[iIndex], sIDeviceID, piSize);
}

// Matches the present cameras themselves, not the stored list. A listed device that has since been
// removed is therefore not found, and a camera added after the update can be opened.
static std::shared_ptr<Camera> cameraById(Producer& p, const Interface* i, const char* id) {
  if (!id) return nullptr;
  for (auto& c : p.cameras)
    if (c->present && c->id == id && c->iface == i->id) return c;
  return nullptr;
}

GENTL_EXTERN_C GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                      INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  auto c = cameraById(p, i, sDeviceID);
  if (!c) return fail(GC_ERR_INVALID_ID, "no such device");
  return deviceInfo(*c, iInfoCmd, piType, pBuffer, piSize);
}

// Checks run in order: handle, output pointer, id, access flags, open fault, then in-use. openFail
// stays in force until the test resets it.
GENTL_EXTERN_C GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags,
                                   DEV_HANDLE* phDevice) {
  WEKSIM_GUARD();
  Interface* i = p.get<Interface>(hIface, Kind::Interface);
  if (!i) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  if (!phDevice) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  auto c = cameraById(p, i, sDeviceID);
  if (!c) return fail(GC_ERR_INVALID_ID, "no such device");
  if (iOpenFlags < DEVICE_ACCESS_READONLY || iOpenFlags > DEVICE_ACCESS_EXCLUSIVE)
    return fail(GC_ERR_INVALID_PARAMETER, "unsupported access flags");
  if (c->openFail) return fail(c->openFail, "simulated open failure");
  if (c->busy || c->open) return fail(GC_ERR_RESOURCE_IN_USE, "device is in use");
  auto* d = new Device;
  // Back pointer that devOfPort follows.
  d->remotePort.dev = d;
  d->cam = c;
  d->iface = i;
  d->streamIds.push_back("Stream0");
  // With the two-stream flag the device offers "Stream0" and "Stream1"; only one of them can
  // acquire at a time.
  if (c->flags & WEKSIM_FLAG_TWO_STREAMS) d->streamIds.push_back("Stream1");
  i->devices[c->id] = d;
  p.live[d] = Kind::Device;
  // The port gets its own entry so GCReadPort and GCWritePort accept it and reject the device
  // handle.
  p.live[d->port()] = Kind::Port;
  c->open = true;
  ++c->counters["opens"];
  *phDevice = d;
  return GC_ERR_SUCCESS;
}

// Returns the producer's one system, which is always the parent of any open interface.
GENTL_EXTERN_C GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  WEKSIM_GUARD();
  if (!p.get<Interface>(hIface, Kind::Interface)) return fail(GC_ERR_INVALID_HANDLE, "bad interface handle");
  if (!phSystem) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  *phSystem = p.system;
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  if (!phIface) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  *phIface = d->iface;
  return GC_ERR_SUCCESS;
}

// The port handle exists as long as the device; it is not opened or closed on its own.
GENTL_EXTERN_C GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  if (!phRemoteDevice) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  *phRemoteDevice = d->port();
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  if (!piNumDataStreams) return fail(GC_ERR_INVALID_PARAMETER, "null count");
  *piNumDataStreams = static_cast<uint32_t>(d->streamIds.size());
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  if (iIndex >= d->streamIds.size()) return fail(GC_ERR_INVALID_INDEX, "no such stream");
  return putId(d->streamIds[iIndex], sDataStreamID, piSize);
}

// The id must be one the device lists, and each can be open only once.
GENTL_EXTERN_C GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  if (!sDataStreamID || !phDataStream) return fail(GC_ERR_INVALID_PARAMETER, "null argument");
  if (std::find(d->streamIds.begin(), d->streamIds.end(), sDataStreamID) == d->streamIds.end())
    return fail(GC_ERR_INVALID_ID, "no such stream");
  if (d->streams.count(sDataStreamID)) return fail(GC_ERR_RESOURCE_IN_USE, "stream already open");
  auto* s = new Stream;
  s->dev = d;
  s->id = sDataStreamID;
  d->streams[s->id] = s;
  p.live[s] = Kind::Stream;
  *phDataStream = s;
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  return deviceInfo(*d->cam, iInfoCmd, piType, pBuffer, piSize);
}

GENTL_EXTERN_C GC_API DevClose(DEV_HANDLE hDevice) {
  WEKSIM_GUARD();
  Device* d = p.get<Device>(hDevice, Kind::Device);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad device handle");
  p.closeDevice(d, lk);
  return GC_ERR_SUCCESS;
}

// ---- ports ---------------------------------------------------------------------------------------

GENTL_EXTERN_C GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
  // The same access as the stacked form, for one range whose size comes from *piSize.
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  if (!pBuffer) return fail(GC_ERR_INVALID_PARAMETER, "null buffer");
  return portAccess(p, *d->cam, iAddress, pBuffer, nullptr, piSize);
}

GENTL_EXTERN_C GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  if (!pBuffer) return fail(GC_ERR_INVALID_PARAMETER, "null buffer");
  return portAccess(p, *d->cam, iAddress, nullptr, pBuffer, piSize);
}

// Each entry is read with its own size. On the first failure *piNumEntries becomes the number
// already done, and those entries keep their results.
GENTL_EXTERN_C GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  if (!pEntries || !piNumEntries) return fail(GC_ERR_INVALID_PARAMETER, "null argument");
  for (size_t i = 0; i < *piNumEntries; ++i) {
    size_t n = pEntries[i].Size;
    GC_ERROR e = portAccess(p, *d->cam, pEntries[i].Address, pEntries[i].pBuffer, nullptr, &n);
    if (e != GC_ERR_SUCCESS) {
      *piNumEntries = i;
      return e;
    }
  }
  return GC_ERR_SUCCESS;
}

// Entries already written stay written after a later entry fails, side effects included.
GENTL_EXTERN_C GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  if (!pEntries || !piNumEntries) return fail(GC_ERR_INVALID_PARAMETER, "null argument");
  for (size_t i = 0; i < *piNumEntries; ++i) {
    size_t n = pEntries[i].Size;
    GC_ERROR e = portAccess(p, *d->cam, pEntries[i].Address, nullptr, pEntries[i].pBuffer, &n);
    if (e != GC_ERR_SUCCESS) {
      *piNumEntries = i;
      return e;
    }
  }
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  // Several URLs come as one text with a NUL after each.
  std::string all;
  // For example, URLs "a" and "bb" give "a\0bb\0", 5 bytes, which is the size a null-buffer query
  // reports.
  for (const std::string& u : urlsOf(*d->cam)) all.append(u).push_back('\0');
  INFO_DATATYPE t;
  return putInfo(INFO_DATATYPE_STRING, all.data(), all.size(), &t, sURL, piSize);
}

GENTL_EXTERN_C GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  if (!piNumURLs) return fail(GC_ERR_INVALID_PARAMETER, "null count");
  // With the URL-only flag the count and the per-URL info fail, but GCGetPortURL still answers.
  if (d->cam->flags & WEKSIM_FLAG_URL_ONLY) return fail(GC_ERR_NOT_IMPLEMENTED, "URL list not offered");
  *piNumURLs = static_cast<uint32_t>(urlsOf(*d->cam).size());
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  const Camera& c = *d->cam;
  if (c.flags & WEKSIM_FLAG_URL_ONLY) return fail(GC_ERR_NOT_IMPLEMENTED, "URL list not offered");
  std::vector<std::string> urls = urlsOf(c);
  if (iURLIndex >= urls.size()) return fail(GC_ERR_INVALID_INDEX, "no such URL");
  const std::string& url = urls[iURLIndex];
  std::string name;
  uint64_t address = 0, size = 0;
  // Parsed before the switch so every command sees the same result. A URL that is not local
  // reports the file scheme and has no address or size.
  bool local = parseLocal(url, name, address, size);
  switch (iInfoCmd) {
    case URL_INFO_URL: return putString(url, piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MAJOR: return putValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MINOR: return putValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
    case URL_INFO_FILE_VER_MAJOR: return putValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR: return putValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
    case URL_INFO_FILE_REGISTER_ADDRESS:
      if (!local) return fail(GC_ERR_NOT_AVAILABLE, "not a local URL");
      return putValue<uint64_t>(INFO_DATATYPE_UINT64, address, piType, pBuffer, piSize);
    case URL_INFO_FILE_SIZE:
      if (!local) return fail(GC_ERR_NOT_AVAILABLE, "not a local URL");
      return putValue<uint64_t>(INFO_DATATYPE_UINT64, size, piType, pBuffer, piSize);
    case URL_INFO_SCHEME:
      return putValue<int32_t>(INFO_DATATYPE_INT32, local ? URL_SCHEME_LOCAL : URL_SCHEME_FILE, piType, pBuffer, piSize);
    case URL_INFO_FILENAME: {
      if (!local) {
        // For a URL that is not local, the file name is whatever follows the last slash or
        // backslash.
        size_t slash = url.find_last_of("/\\");
        name = slash == std::string::npos ? url : url.substr(slash + 1);
      }
      return putString(name, piType, pBuffer, piSize);
    }
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "URL information not available");
  }
}

GENTL_EXTERN_C GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                    size_t* piSize) {
  WEKSIM_GUARD();
  Device* d = p.devOfPort(hPort);
  if (!d) return fail(GC_ERR_INVALID_HANDLE, "bad port handle");
  const Camera& c = *d->cam;
  switch (iInfoCmd) {
    case PORT_INFO_ID: return putString(c.id, piType, pBuffer, piSize);
    case PORT_INFO_VENDOR: return putString("WEK", piType, pBuffer, piSize);
    case PORT_INFO_MODEL: return putString(c.text(reg::DeviceModelName, 32), piType, pBuffer, piSize);
    case PORT_INFO_TLTYPE: return putString(TLTypeCustomName, piType, pBuffer, piSize);
    case PORT_INFO_MODULE: return putString("Device", piType, pBuffer, piSize);
    case PORT_INFO_LITTLE_ENDIAN: return putValue<bool8_t>(INFO_DATATYPE_BOOL8, 1, piType, pBuffer, piSize);
    case PORT_INFO_BIG_ENDIAN: return putValue<bool8_t>(INFO_DATATYPE_BOOL8, 0, piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_READ:
    // Read and write access follow presence, so a removed camera's port reports neither and
    // answers "not available" instead.
    case PORT_INFO_ACCESS_WRITE: return putValue<bool8_t>(INFO_DATATYPE_BOOL8, c.present, piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_NA: return putValue<bool8_t>(INFO_DATATYPE_BOOL8, !c.present, piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_NI: return putValue<bool8_t>(INFO_DATATYPE_BOOL8, 0, piType, pBuffer, piSize);
    case PORT_INFO_VERSION: return putString("1.0", piType, pBuffer, piSize);
    case PORT_INFO_PORTNAME: return putString("Device", piType, pBuffer, piSize);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

// ---- events --------------------------------------------------------------------------------------

GENTL_EXTERN_C GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
  // Only streams give events. Any other live handle gets GC_ERR_NOT_IMPLEMENTED, and an unknown
  // one GC_ERR_INVALID_HANDLE.
  WEKSIM_GUARD();
  if (!phEvent) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  Stream* s = p.get<Stream>(hEventSrc, Kind::Stream);
  if (!s) {
    if (p.live.count(hEventSrc)) return fail(GC_ERR_NOT_IMPLEMENTED, "this module has no events");
    return fail(GC_ERR_INVALID_HANDLE, "bad event source");
  }
  if (iEventID != EVENT_NEW_BUFFER) return fail(GC_ERR_NOT_IMPLEMENTED, "event type not offered");
  // One registration per stream; it must be unregistered before registering again.
  if (s->newBufferEvent) return fail(GC_ERR_RESOURCE_IN_USE, "event already registered");
  auto e = std::make_shared<EventQueue>();
  e->source = s;
  // The handle is the queue's own address, also the key in `events` and `live`.
  EVENT_HANDLE h = e.get();
  p.events[h] = e;
  p.live[h] = Kind::Event;
  s->newBufferEvent = h;
  // Buffers delivered before the registration are reported too.
  for (Buffer* b : s->output) e->q.push_back({b, b->priv});
  *phEvent = h;
  return GC_ERR_SUCCESS;
}

// Ends the registration; waiters return GC_ERR_ABORT.
GENTL_EXTERN_C GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hEventSrc, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad event source");
  if (iEventID != EVENT_NEW_BUFFER || !s->newBufferEvent) return fail(GC_ERR_NOT_AVAILABLE, "event not registered");
  p.unregisterEvent(s);
  return GC_ERR_SUCCESS;
}

// Works in three phases. Under the producer lock it checks the handle and keeps a share of the
// queue. It waits on the queue's own lock, so deliveries and other calls go on. Then it takes the
// producer lock again to take the buffer out of the stream's output.
GENTL_EXTERN_C GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
  std::shared_ptr<EventQueue> e;
  {
    WEKSIM_GUARD();
    auto it = p.events.find(hEvent);
    if (it == p.events.end()) return fail(GC_ERR_INVALID_HANDLE, "bad event handle");
    if (!pBuffer || !piSize) return fail(GC_ERR_INVALID_PARAMETER, "null argument");
    // Reports the needed size so the caller can retry with a large enough buffer.
    if (*piSize < sizeof(EVENT_NEW_BUFFER_DATA)) {
      *piSize = sizeof(EVENT_NEW_BUFFER_DATA);
      return fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    }
    e = it->second;
    Camera& c = *e->source->dev->cam;
    // The fault counters are used up before any wait, so each one fails one call at once.
    if (c.eventError > 0) {
      --c.eventError;
      return fail(GC_ERR_ERROR, "simulated event failure");
    }
    if (c.eventAbort > 0) {
      // The producer ends the wait by itself, as it does when its stream breaks down.
      --c.eventAbort;
      return fail(GC_ERR_ABORT, "simulated abort of the wait");
    }
  }
  EVENT_NEW_BUFFER_DATA data{};
  {
    std::unique_lock<std::mutex> el(e->m);
    // A kill or an unregistration ends the wait even with events still queued.
    auto ready = [&] { return !e->q.empty() || e->kills > 0 || e->dead; };
    if (iTimeout == GENTL_INFINITE) {
      e->cv.wait(el, ready);
    } else if (!e->cv.wait_for(el, std::chrono::milliseconds(std::min<uint64_t>(iTimeout, 1ull << 40)), ready)) {
      return fail(GC_ERR_TIMEOUT, "no event within the time-out");
    }
    // Kills take precedence over data: a pending kill aborts this call and is used up.
    if (e->kills > 0) {
      --e->kills;
      return fail(GC_ERR_ABORT, "wait killed");
    }
    if (e->dead) return fail(GC_ERR_ABORT, "event unregistered");
    data = e->q.front();
    e->q.pop_front();
  }
  {
    Producer& p = producer();
    std::lock_guard<std::mutex> lk(p.mu);
    // The stream may have been closed during the wait; `live` is checked before its queue is
    // touched.
    if (p.live.count(e->source)) {
      auto& out = e->source->output;
      // The buffer now belongs to the consumer, so it no longer counts as awaiting delivery.
      out.erase(std::remove(out.begin(), out.end(), static_cast<Buffer*>(data.BufferHandle)), out.end());
    }
  }
  std::memcpy(pBuffer, &data, sizeof(data));
  *piSize = sizeof(data);
  return GC_ERR_SUCCESS;
}

// Decodes the caller's copy of the event data, not the queue, so it also works after the event has
// been taken.
GENTL_EXTERN_C GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                       EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                                       size_t* piOutSize) {
  WEKSIM_GUARD();
  if (!p.events.count(hEvent)) return fail(GC_ERR_INVALID_HANDLE, "bad event handle");
  if (!pInBuffer || iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) return fail(GC_ERR_INVALID_PARAMETER, "bad event data");
  EVENT_NEW_BUFFER_DATA d;
  std::memcpy(&d, pInBuffer, sizeof(d));
  switch (iInfoCmd) {
    case EVENT_DATA_ID: return putValue<BUFFER_HANDLE>(INFO_DATATYPE_PTR, d.BufferHandle, piType, pOutBuffer, piOutSize);
    case EVENT_DATA_VALUE: return putValue<void*>(INFO_DATATYPE_PTR, d.pUserPointer, piType, pOutBuffer, piOutSize);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "event data information not offered");
  }
}

GENTL_EXTERN_C GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                   size_t* piSize) {
  WEKSIM_GUARD();
  auto it = p.events.find(hEvent);
  if (it == p.events.end()) return fail(GC_ERR_INVALID_HANDLE, "bad event handle");
  EventQueue& e = *it->second;
  // Queue and counter are read under the queue's own lock because deliver changes them under that
  // lock.
  std::lock_guard<std::mutex> el(e.m);
  switch (iInfoCmd) {
    case EVENT_EVENT_TYPE: return putValue<int32_t>(INFO_DATATYPE_INT32, e.type, piType, pBuffer, piSize);
    case EVENT_NUM_IN_QUEUE: return putValue<size_t>(INFO_DATATYPE_SIZET, e.q.size(), piType, pBuffer, piSize);
    case EVENT_NUM_FIRED: return putValue<uint64_t>(INFO_DATATYPE_UINT64, e.fired, piType, pBuffer, piSize);
    case EVENT_SIZE_MAX:
    case EVENT_INFO_DATA_SIZE_MAX:
      return putValue<size_t>(INFO_DATATYPE_SIZET, sizeof(EVENT_NEW_BUFFER_DATA), piType, pBuffer, piSize);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

// Empties only the event queue; the buffers stay in the stream's output until requeued or flushed
// there.
GENTL_EXTERN_C GC_API EventFlush(EVENT_HANDLE hEvent) {
  WEKSIM_GUARD();
  auto it = p.events.find(hEvent);
  if (it == p.events.end()) return fail(GC_ERR_INVALID_HANDLE, "bad event handle");
  std::lock_guard<std::mutex> el(it->second->m);
  it->second->q.clear();
  return GC_ERR_SUCCESS;
}

// Kills add up. With no waiter, the next EventGetData aborts, and so on for each kill.
GENTL_EXTERN_C GC_API EventKill(EVENT_HANDLE hEvent) {
  WEKSIM_GUARD();
  auto it = p.events.find(hEvent);
  if (it == p.events.end()) return fail(GC_ERR_INVALID_HANDLE, "bad event handle");
  {
    std::lock_guard<std::mutex> el(it->second->m);
    ++it->second->kills;
  }
  it->second->cv.notify_all();
  return GC_ERR_SUCCESS;
}

// ---- data streams and buffers --------------------------------------------------------------------

static GC_ERROR announce(Producer& p, Stream* s, void* base, size_t size, void* priv, std::unique_ptr<uint8_t[]> owned,
                         BUFFER_HANDLE* phBuffer) {
  // The handle is the Buffer's address; it is valid until revoked or until the stream closes.
  auto* b = new Buffer;
  b->base = base;
  b->size = size;
  b->priv = priv;
  b->owned = std::move(owned);
  s->announced.push_back(b);
  p.live[b] = Kind::Buffer;
  *phBuffer = b;
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                       BUFFER_HANDLE* phBuffer) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  // Memory already announced on this stream is refused by its base address.
  if (!pBuffer || !iSize || !phBuffer) return fail(GC_ERR_INVALID_PARAMETER, "null buffer or size");
  for (Buffer* b : s->announced)
    if (b->base == pBuffer) return fail(GC_ERR_RESOURCE_IN_USE, "memory already announced");
  return announce(p, s, pBuffer, iSize, pPrivate, nullptr, phBuffer);
}

GENTL_EXTERN_C GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                               BUFFER_HANDLE* phBuffer) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  if (!iSize || !phBuffer) return fail(GC_ERR_INVALID_PARAMETER, "null size or handle pointer");
  // Requests over 2³¹ bytes (2 GiB) are refused before allocating.
  if (iSize > (1ull << 31)) return fail(GC_ERR_OUT_OF_MEMORY, "buffer too large");
  // Zero-filled by the `()`; nothrow makes a failed allocation a null pointer, which is reported
  // as out of memory.
  std::unique_ptr<uint8_t[]> mem(new (std::nothrow) uint8_t[iSize]());
  if (!mem) return fail(GC_ERR_OUT_OF_MEMORY, "out of memory");
  void* base = mem.get();
  return announce(p, s, base, iSize, pPrivate, std::move(mem), phBuffer);
}

// A buffer is queued while it sits in either queue; buffers handed out through events are in
// neither.
static bool queued(const Stream* s, const Buffer* b) {
  return std::find(s->input.begin(), s->input.end(), b) != s->input.end() ||
         std::find(s->output.begin(), s->output.end(), b) != s->output.end();
}

// Removes buffers from the output queue and their pending events (mutex held).
static void discardOutput(Producer& p, Stream* s) {
  // Both sides are cleared together, so no event keeps naming a buffer that has left the output.
  if (s->newBufferEvent) {
    auto it = p.events.find(s->newBufferEvent);
    if (it != p.events.end()) {
      std::lock_guard<std::mutex> el(it->second->m);
      it->second->q.clear();
    }
  }
  s->output.clear();
}

GENTL_EXTERN_C GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  switch (iOperation) {
    // Moves queued buffers to output without an image (newData false) and posts an event for each;
    // these events do not count as fired.
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
      while (!s->input.empty()) {
        Buffer* b = s->input.front();
        s->input.pop_front();
        b->newData = false;
        s->output.push_back(b);
        auto ev = p.events.find(s->newBufferEvent);
        if (ev != p.events.end()) {
          std::lock_guard<std::mutex> el(ev->second->m);
          ev->second->q.push_back({b, b->priv});
          ev->second->cv.notify_all();
        }
      }
      break;
    case ACQ_QUEUE_OUTPUT_DISCARD: discardOutput(p, s); break;
    // Pending output and its events are dropped, then every announced buffer is queued in
    // announcement order.
    case ACQ_QUEUE_ALL_TO_INPUT:
      discardOutput(p, s);
      s->input.assign(s->announced.begin(), s->announced.end());
      break;
    // Requeues only buffers in neither queue, such as those the consumer took through events.
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
      for (Buffer* b : s->announced)
        if (!queued(s, b)) s->input.push_back(b);
      break;
    // Afterwards every announced buffer is unqueued and no event is pending.
    case ACQ_QUEUE_ALL_DISCARD:
      discardOutput(p, s);
      s->input.clear();
      break;
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown flush operation");
  }
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS, uint64_t iNumToAcquire) {
  WEKSIM_GUARD();
  // The gate may release the lock; passGate checks the stream again before the call goes on.
  if (!passGate(p, lk, hDataStream, "DSStartAcquisition")) return fail(GC_ERR_INVALID_HANDLE, "stream closed while held");
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  Camera& c = *s->dev->cam;
  if (!c.present) return fail(GC_ERR_IO, "device no longer reachable");
  if (s->acquiring) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition already running");
  if (s->announced.empty()) return fail(GC_ERR_NO_DATA, "no buffers announced");
  if (c.acquiringStream && c.acquiringStream != s) return fail(GC_ERR_RESOURCE_IN_USE, "another stream acquires");
  // A generator left from an acquisition that ended by its image count is joined first.
  p.stopGenerator(s, lk);
  // Reached only once the lock is held again after the join.
  s->acquiring = true;
  // GENTL_INFINITE means no limit. Otherwise deliver ends the acquisition after this many images.
  s->toAcquire = iNumToAcquire;
  s->acquired = 0;
  // Frame ids start again at 1 with each start.
  s->frameCounter = 0;
  ++s->started;
  c.acquiringStream = s;
  // In manual mode images come only from WekSim_Step or software triggers.
  if (!c.manual) {
    s->stopGen = false;
    s->generator = std::thread(generatorLoop, s);
  }
  return GC_ERR_SUCCESS;
}

// The start flags and the stop flags are ignored.
GENTL_EXTERN_C GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  // Also accepted after a counted acquisition ended by itself, so its leftover generator gets
  // joined.
  if (!s->acquiring && !s->generator.joinable()) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition not running");
  s->acquiring = false;
  // The camera's acquisitionActive is left alone; only its register writes change that.
  if (s->dev->cam->acquiringStream == s) s->dev->cam->acquiringStream = nullptr;
  p.stopGenerator(s, lk);
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  // Buffers delivered or flushed to output that the consumer has not taken or requeued yet.
  size_t awaiting = s->output.size();
  switch (iInfoCmd) {
    case STREAM_INFO_ID: return putString(s->id, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_DELIVERED: return putValue<uint64_t>(INFO_DATATYPE_UINT64, s->delivered, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_UNDERRUN: return putValue<uint64_t>(INFO_DATATYPE_UINT64, s->underrun, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_ANNOUNCED:
      return putValue<size_t>(INFO_DATATYPE_SIZET, s->announced.size(), piType, pBuffer, piSize);
    case STREAM_INFO_NUM_QUEUED: return putValue<size_t>(INFO_DATATYPE_SIZET, s->input.size(), piType, pBuffer, piSize);
    case STREAM_INFO_NUM_AWAIT_DELIVERY: return putValue<size_t>(INFO_DATATYPE_SIZET, awaiting, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_STARTED: return putValue<uint64_t>(INFO_DATATYPE_UINT64, s->started, piType, pBuffer, piSize);
    // Computed from the current registers, so it follows changes to Width, Height or PixelFormat.
    case STREAM_INFO_PAYLOAD_SIZE:
      return putValue<size_t>(INFO_DATATYPE_SIZET, payloadOf(*s->dev->cam), piType, pBuffer, piSize);
    case STREAM_INFO_IS_GRABBING: return putValue<bool8_t>(INFO_DATATYPE_BOOL8, s->acquiring, piType, pBuffer, piSize);
    case STREAM_INFO_DEFINES_PAYLOADSIZE:
      return putValue<bool8_t>(INFO_DATATYPE_BOOL8, s->dev->cam->definesPayload, piType, pBuffer, piSize);
    case STREAM_INFO_TLTYPE: return putString(TLTypeCustomName, piType, pBuffer, piSize);
    case STREAM_INFO_NUM_CHUNKS_MAX: return putValue<size_t>(INFO_DATATYPE_SIZET, 0, piType, pBuffer, piSize);
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
      return putValue<size_t>(INFO_DATATYPE_SIZET, s->dev->cam->announceMin, piType, pBuffer, piSize);
    case STREAM_INFO_BUF_ALIGNMENT: return putValue<size_t>(INFO_DATATYPE_SIZET, 1, piType, pBuffer, piSize);
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown info command");
  }
}

// Indexes announcement order; a revoke shifts later buffers down by one.
GENTL_EXTERN_C GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  if (!phBuffer) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  if (iIndex >= s->announced.size()) return fail(GC_ERR_INVALID_INDEX, "no such buffer");
  *phBuffer = s->announced[iIndex];
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  Buffer* b = p.get<Buffer>(hBuffer, Kind::Buffer);
  auto it = std::find(s->announced.begin(), s->announced.end(), b);
  // The buffer must belong to this stream; another stream's buffer counts as a bad handle.
  if (!b || it == s->announced.end()) return fail(GC_ERR_INVALID_HANDLE, "bad buffer handle");
  Camera& c = *s->dev->cam;
  if (c.revokeRefuse > 0) {
    --c.revokeRefuse;
    return fail(GC_ERR_BUSY, "simulated busy buffer");
  }
  // A buffer in either queue is refused; flush or requeue it first.
  if (queued(s, b)) return fail(GC_ERR_BUSY, "buffer is queued");
  // Producer-allocated memory is reported as null because it is freed with the Buffer.
  if (pBuffer) *pBuffer = b->owned ? nullptr : b->base;
  if (pPrivate) *pPrivate = b->priv;
  s->announced.erase(it);
  p.live.erase(b);
  delete b;
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  WEKSIM_GUARD();
  // A held call may find its stream closed; it then fails as a bad handle.
  if (!passGate(p, lk, hDataStream, "DSQueueBuffer")) return fail(GC_ERR_INVALID_HANDLE, "stream closed while held");
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  if (const int64_t delay = s->dev->cam->queueDelayMs; delay > 0) {
    // A slow producer: the consumer's other threads go on meanwhile (the lock is free), and
    // the stream may be stopped or closed before the buffer gets queued.
    ++s->dev->cam->counters["queue_delays"];
    // A stop, close or revoke may happen during the sleep, which is why the stream is looked up
    // again and the buffer only afterwards.
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    lk.lock();
    if (!p.initialized) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called");
    s = p.get<Stream>(hDataStream, Kind::Stream);
    if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  }
  // Looked up after any delay, so a buffer revoked meanwhile is refused.
  Buffer* b = p.get<Buffer>(hBuffer, Kind::Buffer);
  if (!b || std::find(s->announced.begin(), s->announced.end(), b) == s->announced.end())
    return fail(GC_ERR_INVALID_HANDLE, "bad buffer handle");
  if (std::find(s->input.begin(), s->input.end(), b) != s->input.end())
    return fail(GC_ERR_RESOURCE_IN_USE, "buffer already queued");
  // A buffer still in output can be requeued directly, which takes it out of output first.
  s->output.erase(std::remove(s->output.begin(), s->output.end(), b), s->output.end());
  b->newData = false;
  s->input.push_back(b);
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                      INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  Buffer* b = p.get<Buffer>(hBuffer, Kind::Buffer);
  if (!b || std::find(s->announced.begin(), s->announced.end(), b) == s->announced.end())
    return fail(GC_ERR_INVALID_HANDLE, "bad buffer handle");
  auto sz = [&](size_t v) { return putValue<size_t>(INFO_DATATYPE_SIZET, v, piType, pBuffer, piSize); };
  auto u64 = [&](uint64_t v) { return putValue<uint64_t>(INFO_DATATYPE_UINT64, v, piType, pBuffer, piSize); };
  auto flag = [&](bool v) { return putValue<bool8_t>(INFO_DATATYPE_BOOL8, v ? 1 : 0, piType, pBuffer, piSize); };
  switch (iInfoCmd) {
    // The no_base fault fails only this query, once per count.
    case BUFFER_INFO_BASE: {
      Camera& c = *s->dev->cam;
      if (c.noBase > 0) {
        --c.noBase;
        return fail(GC_ERR_ERROR, "simulated failure of the buffer base");
      }
      return putValue<void*>(INFO_DATATYPE_PTR, b->base, piType, pBuffer, piSize);
    }
    case BUFFER_INFO_SIZE: return sz(b->size);
    case BUFFER_INFO_USER_PTR: return putValue<void*>(INFO_DATATYPE_PTR, b->priv, piType, pBuffer, piSize);
    // Both timestamp queries give wall-clock nanoseconds.
    case BUFFER_INFO_TIMESTAMP: return u64(b->timestampNs);
    case BUFFER_INFO_TIMESTAMP_NS: return u64(b->timestampNs);
    case BUFFER_INFO_NEW_DATA: return flag(b->newData);
    case BUFFER_INFO_IS_QUEUED: return flag(queued(s, b));
    // Always false: buffers are filled in one step under the lock.
    case BUFFER_INFO_IS_ACQUIRING: return flag(false);
    case BUFFER_INFO_IS_INCOMPLETE: return flag(b->incomplete);
    case BUFFER_INFO_TLTYPE: return putString(TLTypeCustomName, piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE_FILLED: return sz(b->filled);
    case BUFFER_INFO_DATA_SIZE: return sz(b->filled);
    case BUFFER_INFO_WIDTH: return sz(b->width);
    case BUFFER_INFO_HEIGHT: return sz(b->height);
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT: return sz(b->height);
    case BUFFER_INFO_XOFFSET: return sz(b->xoffset);
    case BUFFER_INFO_YOFFSET: return sz(b->yoffset);
    case BUFFER_INFO_XPADDING:
    case BUFFER_INFO_YPADDING:
    case BUFFER_INFO_IMAGEOFFSET: return sz(0);
    case BUFFER_INFO_FRAMEID: return u64(b->frameId);
    // True once fillImage has written any bytes; a buffer flushed without an image reports its
    // earlier fill.
    case BUFFER_INFO_IMAGEPRESENT: return flag(b->filled > 0);
    case BUFFER_INFO_PAYLOADTYPE: return sz(PAYLOAD_TYPE_IMAGE);
    case BUFFER_INFO_PIXELFORMAT: return u64(b->pixelFormat);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return u64(PIXELFORMAT_NAMESPACE_PFNC_32BIT);
    case BUFFER_INFO_PIXEL_ENDIANNESS: return putValue<int32_t>(INFO_DATATYPE_INT32, PIXELENDIANNESS_LITTLE, piType, pBuffer, piSize);
    default: return fail(GC_ERR_NOT_IMPLEMENTED, "buffer information not offered");
  }
}

// Joins the generator, ends the event registration and deletes every buffer of the stream.
GENTL_EXTERN_C GC_API DSClose(DS_HANDLE hDataStream) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  p.closeStream(s, lk);
  return GC_ERR_SUCCESS;
}

GENTL_EXTERN_C GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  WEKSIM_GUARD();
  Stream* s = p.get<Stream>(hDataStream, Kind::Stream);
  if (!s) return fail(GC_ERR_INVALID_HANDLE, "bad stream handle");
  if (!phDevice) return fail(GC_ERR_INVALID_PARAMETER, "null handle pointer");
  *phDevice = s->dev;
  return GC_ERR_SUCCESS;
}

// Functions of later standard versions that the simulated cameras (single-part images, no
// chunks, contiguous buffers) do not offer.
#define WEKSIM_NOT_IMPLEMENTED(name, args)                                       \
  GENTL_EXTERN_C GC_API name args {                                              \
    Producer& p = producer();                                                    \
    std::lock_guard<std::mutex> lk(p.mu);                                        \
    if (!p.initialized) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called"); \
    return fail(GC_ERR_NOT_IMPLEMENTED, #name " is not offered");                \
  }
// Each of these still requires GCInitLib and then fails as not implemented.
WEKSIM_NOT_IMPLEMENTED(DSGetBufferChunkData, (DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*))
WEKSIM_NOT_IMPLEMENTED(DSGetNumBufferParts, (DS_HANDLE, BUFFER_HANDLE, uint32_t*))
WEKSIM_NOT_IMPLEMENTED(DSGetBufferPartInfo, (DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD, INFO_DATATYPE*,
                                             void*, size_t*))
WEKSIM_NOT_IMPLEMENTED(DSAnnounceCompositeBuffer, (DS_HANDLE, size_t, void**, size_t*, void*, BUFFER_HANDLE*))
WEKSIM_NOT_IMPLEMENTED(DSGetBufferInfoStacked, (DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_INFO_STACKED*, size_t))
WEKSIM_NOT_IMPLEMENTED(DSGetBufferPartInfoStacked, (DS_HANDLE, BUFFER_HANDLE, DS_BUFFER_PART_INFO_STACKED*, size_t))
WEKSIM_NOT_IMPLEMENTED(DSGetNumFlows, (DS_HANDLE, uint32_t*))
WEKSIM_NOT_IMPLEMENTED(DSGetFlowInfo, (DS_HANDLE, uint32_t, FLOW_INFO_CMD, INFO_DATATYPE*, void*, size_t*))
WEKSIM_NOT_IMPLEMENTED(DSGetNumBufferSegments, (DS_HANDLE, BUFFER_HANDLE, uint32_t*))
WEKSIM_NOT_IMPLEMENTED(DSGetBufferSegmentInfo, (DS_HANDLE, BUFFER_HANDLE, uint32_t, SEGMENT_INFO_CMD, INFO_DATATYPE*,
                                                void*, size_t*))

}  // namespace GenTL

// ---- test control --------------------------------------------------------------------------------

#define WEKSIM_API extern "C" __attribute__((visibility("default")))

WEKSIM_API int32_t WekSim_Reset(void) {
  Producer& p = producer();
  // Leaves the library's initialized state and every open handle as they are.
  std::lock_guard<std::mutex> lk(p.mu);
  // Open cameras keep their objects (shared) until they are closed.
  p.resetDefault();
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_RemoveAllCameras(void) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  // Cleared before the list empties, so open devices see their cameras as gone: port access fails
  // and deliver stops.
  for (auto& c : p.cameras) c->present = false;
  p.cameras.clear();
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_AddCamera(const char* model, uint32_t serial, const char* interfaceId, uint32_t flags) {
  if (!model) return WEKSIM_ERR_BAD_ARGUMENT;
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  // A null interface id means the default interface.
  return p.addCamera(model, serial, interfaceId ? interfaceId : "", flags);
}

WEKSIM_API int32_t WekSim_RemoveCamera(uint32_t serial) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  // Open devices keep the object but see it as gone, as in WekSim_RemoveAllCameras.
  c->present = false;
  p.cameras.erase(std::remove(p.cameras.begin(), p.cameras.end(), c), p.cameras.end());
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_SetFault(uint32_t serial, const char* fault, int64_t value) {
  if (!fault) return WEKSIM_ERR_BAD_ARGUMENT;
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  std::string f(fault);
  // Serial 0 sets library-wide faults. Their values are GC_ERROR codes returned until reset to 0.
  if (serial == 0) {
    if (f == "init_fail") p.initFail = static_cast<int32_t>(value);
    else if (f == "tlopen_fail") p.tlOpenFail = static_cast<int32_t>(value);
    else return WEKSIM_ERR_BAD_ARGUMENT;
    return WEKSIM_OK;
  }
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  // open_fail takes a GC_ERROR code. The count-down faults take a count, and a negative port_fail
  // fails every port access. queue_delay_ms and announce_min refuse negative values.
  if (f == "open_fail") c->openFail = static_cast<int32_t>(value);
  else if (f == "busy") c->busy = value != 0;
  else if (f == "revoke_refuse") c->revokeRefuse = value;
  else if (f == "event_error") c->eventError = value;
  else if (f == "event_abort") c->eventAbort = value;
  else if (f == "no_base") c->noBase = value;
  else if (f == "port_fail") c->portFail = value;
  else if (f == "queue_delay_ms" && value >= 0) c->queueDelayMs = value;
  else if (f == "no_save") c->noSave = value != 0;
  else if (f == "announce_min" && value >= 0) c->announceMin = static_cast<size_t>(value);
  else if (f == "defines_payload") c->definesPayload = value != 0;
  else return WEKSIM_ERR_BAD_ARGUMENT;
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_SetGate(uint32_t serial, const char* call, int32_t state) {
  if (!call) return WEKSIM_ERR_BAD_ARGUMENT;
  const std::string name(call);
  // Only these two calls check gates; any other name is refused.
  if (name != "DSStartAcquisition" && name != "DSQueueBuffer") return WEKSIM_ERR_BAD_ARGUMENT;
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  if (!p.camera(serial)) return WEKSIM_ERR_NO_CAMERA;
  const std::string gate = std::to_string(serial) + ":" + name;
  // PASS lets the held calls go and keeps the gate closed; it fails when the gate is not closed.
  switch (state) {
    case WEKSIM_GATE_OPEN: p.held.set(gate, false); return WEKSIM_OK;
    case WEKSIM_GATE_CLOSED: p.held.set(gate, true); return WEKSIM_OK;
    case WEKSIM_GATE_PASS: return p.held.pass(gate) ? WEKSIM_OK : WEKSIM_ERR_BAD_ARGUMENT;
    default: return WEKSIM_ERR_BAD_ARGUMENT;
  }
}

WEKSIM_API int32_t WekSim_SetPortUrls(uint32_t serial, const char* urls, size_t length) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  // A null pointer with length 0 clears the test's URLs, so the camera's own URL returns.
  if (!urls && length) return WEKSIM_ERR_BAD_ARGUMENT;
  c->urls.clear();
  c->altXmlAddress = c->altXmlSize = 0;
  std::string all(urls ? urls : "", length);
  // Entries are separated by NUL and empty ones skipped. For example, "local:a.xml;20000;1000\0"
  // gives one URL with a window at 0x20000 of 0x1000 bytes.
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    if (end > pos) c->urls.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  for (const std::string& u : c->urls) {
    std::string name;
    uint64_t address = 0, size = 0;
    // The first local URL with a size from 1 byte to 64 MiB becomes the second place of the
    // description.
    if (parseLocal(u, name, address, size) && size > 0 && size <= (64u << 20)) {
      c->altXmlAddress = address;
      c->altXmlSize = size;
      break;
    }
  }
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_SetManualMode(uint32_t serial, int32_t manual) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  // Takes effect at the next DSStartAcquisition, the only place that reads it.
  c->manual = manual != 0;
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_Step(uint32_t serial, uint32_t count) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  Stream* s = c->acquiringStream;
  // Stepping ignores trigger mode and frame rate, but needs an acquiring stream with the camera's
  // acquisition active.
  if (!s || !s->acquiring || !c->acquisitionActive) return WEKSIM_ERR_NOT_STREAMING;
  int32_t n = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (deliver(p, s)) ++n;
  // Counts only images that were filled. A counted acquisition that ends partway makes the
  // remaining steps return false.
  return n;
}

WEKSIM_API int32_t WekSim_ReadRegister(uint32_t serial, uint64_t address, void* buffer, size_t size) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  // Reads the registers directly: no port counter, fault or presence check.
  if (!buffer || address >= reg::kRegisterSpace || size > reg::kRegisterSpace - address) return WEKSIM_ERR_BAD_ARGUMENT;
  std::memcpy(buffer, &c->regs[address], size);
  return WEKSIM_OK;
}

WEKSIM_API int32_t WekSim_WriteRegister(uint32_t serial, uint64_t address, const void* buffer, size_t size) {
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return WEKSIM_ERR_NO_CAMERA;
  if (!buffer || address >= reg::kRegisterSpace || size > reg::kRegisterSpace - address) return WEKSIM_ERR_BAD_ARGUMENT;
  // Bypasses the parameter lock and afterWrite, so writing a command register here triggers
  // nothing.
  std::memcpy(&c->regs[address], buffer, size);
  return WEKSIM_OK;
}

WEKSIM_API int64_t WekSim_GetCounter(uint32_t serial, const char* counter) {
  if (!counter) return -1;
  Producer& p = producer();
  std::lock_guard<std::mutex> lk(p.mu);
  auto c = p.camera(serial);
  if (!c) return -1;
  std::string name(counter);
  // Computed from the camera's state, not stored among the counters.
  if (name == "acquisition_active") return c->acquisitionActive ? 1 : 0;
  static const char* known[] = {"opens",       "closes",     "acquisition_starts", "images",
                                "lost_images", "port_reads", "port_writes",        "queue_delays",
                                "DSStartAcquisition_held", "DSQueueBuffer_held"};
  // Names outside this list give −1, as do a null name and an unknown serial.
  if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return name == k; }) == std::end(known))
    return -1;
  auto it = c->counters.find(name);
  // Known names never bumped read 0.
  return it == c->counters.end() ? 0 : it->second;
}
