/*
 * Wraps one camera opened through a GenTL producer. `open` opens the device exclusively, gets its
 * port, and builds a node map from the description its URL points to: either a register block read
 * from the port or a file copied into the genicam folder. It then opens the data streams and
 * applies default features: pixel format from the settings file, exposure and white balance auto
 * off, output lines, and cooling. `openCount_` counts users. The last `closeUser` shuts `gate_`,
 * retires the streams, waits for calls in progress, and then `closeLast` releases the streams,
 * node map, device handle and port. `lock_` serialises open and close and is always taken before
 * `stateLock_`, which guards `streams_`, `activeStreamId_` and the `nodeMap_` pointer.
 */
#include "device.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "attach.h"
#include "codes.h"
#include "settings.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace gcbridge {
namespace fs = std::filesystem;
using namespace GenTL;

namespace {

// Cuts the handle's address to 32 bits, only for log lines; on a 64-bit build two handles can
// print alike.
std::uint32_t logHandle(const void* h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}

// Lowercases only the first `strlen(prefix)` characters of `text`, so `prefix` must be lowercase:
// "LOCAL:x.xml" matches "local:", while text shorter than the prefix never matches.
bool startsWithLower(const std::string& text, const char* prefix) {
  return toLower(text.substr(0, std::strlen(prefix))) == prefix;
}

// Keeps the dot and lowercases, so "Cam.ZIP" gives ".zip" and a name with no dot gives an empty
// string.
std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : toLower(name.substr(dot));
}

// "name;address;size[?schema]" of a "local:" URL; false when it cannot be read.
bool parseLocalUrl(const std::string& url, std::string& name, std::uint64_t& address, std::uint64_t& size) {
  std::string rest = url.substr(6);
  if (rest.compare(0, 3, "///") == 0) rest = rest.substr(3);
  const auto first = rest.find(';');
  const auto second = first == std::string::npos ? std::string::npos : rest.find(';', first + 1);
  name = rest.substr(0, first);
  address = 0;
  size = 0;
  try {
    // A missing separator goes through the same catch as unreadable hex, so every parse failure is
    // logged and returns false; `name` is still set to the text before the first ';'.
    if (first == std::string::npos || second == std::string::npos) throw std::invalid_argument("invalid stoull argument");
    address = std::stoull(rest.substr(first + 1, second - first - 1), nullptr, 16);
    std::string sizeText = rest.substr(second + 1);
    // Drops the "?schema" tail so only the hex size digits reach `stoull`.
    sizeText = sizeText.substr(0, sizeText.find('?'));
    size = std::stoull(sizeText, nullptr, 16);
  } catch (const std::exception& e) {
    log_printf(0x1, 0, "Device::allocNodeMap: stoull exception: %s", e.what());
    return false;
  }
  return true;
}

// The path part of a "file:" URL, in this system's form.
std::string filePathOf(const std::string& url) {
  std::string path = url.substr(5);
  if (path.compare(0, 3, "///") == 0) path = path.substr(2);  // keep one "/": an absolute path
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Only "%20" is decoded; other percent escapes are copied unchanged.
    if (path.compare(i, 3, "%20") == 0) {
      out += ' ';
      i += 2;
    } else if (path[i] == '|') {
      out += ':';
    } else if (path[i] == '\\') {
      out += '/';
    } else {
      out += path[i];
    }
  }
  return out;
}

}  // namespace

// The node map starts as an empty "Device" map, so `nodeMap()` returns a usable object before the
// first open. `module_` stays empty here, so `open` on a device built this way returns null.
Device::Device(std::string deviceId, HANDLE interfaceHandle, std::string displayName, std::string version)
    : deviceId_(std::move(deviceId)),
      interfaceHandle_(interfaceHandle),
      displayName_(std::move(displayName)),
      version_(std::move(version)),
      nodeMap_(std::make_shared<NodeMap>("Device")) {}

Device::Device(std::shared_ptr<GenTLModule> module, HANDLE interfaceHandle, std::string deviceId,
               std::string displayName, std::string version)
    : Device(std::move(deviceId), interfaceHandle, std::move(displayName), std::move(version)) {
  module_ = std::move(module);
}

// Runs even when users never closed: streams are stopped after both locks are released. `DevClose`
// is called only if the device is still counted open and holds a handle, and the node map is
// destroyed before it.
Device::~Device() {
  // Streams stop their threads before the device's state goes away.
  std::unordered_map<std::string, std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::lock_guard<std::mutex> state(stateLock_);
    streams.swap(streams_);
  }
  for (auto& [id, stream] : streams) stream->stopStreaming();
  streams.clear();
  if (module_ && openCount_ != 0 && handle_.load()) {
    if (nodeMap_) nodeMap_->_Destroy();
    if (module_->call(&GenTLFunctions::DevClose, handle_.load()) != GC_ERR_SUCCESS)
      log_printf(0x1, 0, "Device::~Device: DevClose with device ID <%s> failed.", deviceId_.c_str());
    log_printf(0x2, 0, "Device::~Device: Closed device with ID <%s>", deviceId_.c_str());
  }
}

// Adds a user only to a device that is already open and returns the new count. On a closed device
// it returns 0 without changing anything, so the first user must come through `open`.
std::int32_t Device::addOpen() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (openCount_ <= 0) return 0;
  return ++openCount_;
}

// Returns a copy of the pointer under `stateLock_`, so the caller's map stays alive even if `open`
// swaps in a new one.
std::shared_ptr<NodeMap> Device::nodeMap() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return nodeMap_;
}

// Null when no stream is active, for example after `closeLast` has cleared `activeStreamId_` and
// emptied the map.
std::shared_ptr<DataStream> Device::activeStream() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  auto it = streams_.find(activeStreamId_);
  return it == streams_.end() ? nullptr : it->second;
}

bool Device::hasDataStream(const std::string& streamId) const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return streams_.count(streamId) != 0;
}

// Every failure after the device handle is stored goes through `close()`. With `openCount_` at 1,
// that runs the full last close and returns null, so the caller gets either a working handle or
// nothing.
HANDLE Device::open(std::uint32_t number, const std::string& producerName) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Reset first, so after this call the flag tells only whether this open was cancelled by a close
  // during `loadCorrectionData`.
  closedWhileOpening_ = false;
  if (!module_) {
    log_printf(0x1, 0, "Device::open: no GenTL producer bound. ID: <%s>, num: %d, producer: %s", deviceId_.c_str(),
               static_cast<int>(number), producerName.c_str());
    return nullptr;
  }
  DEV_HANDLE device = nullptr;
  GC_ERROR err = module_->call(&GenTLFunctions::IFOpenDevice, interfaceHandle_, deviceId_.c_str(),
                               DEVICE_ACCESS_FLAGS{DEVICE_ACCESS_EXCLUSIVE}, &device);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, 0, "Device::open: IFOpenDevice(DEVICE_ACCESS_EXCLUSIVE) failed: %d. ID: <%s>, num: %d", err,
               deviceId_.c_str(), static_cast<int>(number));
    return nullptr;
  }
  if (!device) {
    log_printf(0x1, 0, "Device::open: IFOpenDevice returns invalid handle hDEV");
    return nullptr;
  }
  const std::uint32_t lh = logHandle(device);
  log_printf(0x2, lh, "Device::open: Opened Device with ID <%s>, hDEV 0x%x, num: %d", deviceId_.c_str(), lh,
             static_cast<int>(number));
  // The count is set before the later steps so that the `close()` calls on failure find one user
  // and tear everything down.
  openCount_ = 1;
  deviceNumber_ = number;
  producerName_ = producerName;
  handle_ = device;

  PORT_HANDLE port = nullptr;
  err = module_->call(&GenTLFunctions::DevGetPort, device, &port);
  if (err != GC_ERR_SUCCESS || !port) {
    if (err != GC_ERR_SUCCESS) log_printf(0x1, lh, "Device::open: DevGetPort failed: %d", err);
    else log_printf(0x1, lh, "Device::open: DevGetPort failed: PORT_HANDLE remained invalid");
    return close();
  }
  // The old node map goes before the port it was connected to.
  if (nodeMap_) nodeMap_->_Destroy();
  // `allocNodeMap` reads the description through `port_`, so the port must exist first.
  port_ = std::make_unique<Port>(module_, port);

  std::shared_ptr<NodeMap> map = allocNodeMap();
  if (!map) {
    log_printf(0x1, lh, "Device::open: allocNodeMap failed.");
    return close();
  }
  {
    // Published under `stateLock_` so `nodeMap()` readers see either the old map or the new one.
    std::lock_guard<std::mutex> state(stateLock_);
    nodeMap_ = map;
  }
  if (!map->_Connect(port_.get())) {
    log_printf(0x1, lh, "Device::open: _Connect NodeMap failed.");
    return close();
  }
  log_printf(0x2, lh, "Device::open: Load xml and connect to port succeed.");

  // Each stream is built with the current `nodeMap_`, so this must follow the assignment above.
  if (!setupDataStream()) {
    log_printf(0x1, lh, "Device::open: set up DataStream failed.");
    return close();
  }
  if (streams_.size() > 1)
    log_printf(0x2, lh, "Device::open: Device <%s> supports %d DataStreams ... only ID <%s> is used.", deviceId_.c_str(),
               static_cast<int>(streams_.size()), activeStreamId_.c_str());

  // An empty request makes `setPixelFormat` take the value from the settings file.
  setPixelFormat("");
  turnExposureAutoOff();
  setOutputLines();
  turnBalanceWhiteOff();
  if (isFeatureWritable(*nodeMap_, "CoolingMode")) setEnum(*nodeMap_, "CoolingMode", "Automatic");
  // The float set point is truncated toward zero when stored as an integer.
  if (isFeatureReadable(*nodeMap_, "CoolingAutomaticValue"))
    coolingSetPoint_ = static_cast<std::int32_t>(getFloat(*nodeMap_, "CoolingAutomaticValue"));
  loadCorrectionData();
  // `loadCorrectionData` can lead to a close on this object. In that case `closeUser` has already
  // run `closeLast`, the handle is cleared, and only the flag and a null result remain.
  if (openCount_ == 0) {
    // Closed for the correction data download tool: this open used up the request, and the
    // caller gets no camera rather than the next free one.
    closedWhileOpening_ = true;
    log_printf(0x1, lh, "Device::open: device ID <%s> was closed while opening.", deviceId_.c_str());
    return nullptr;
  }

  logSensors("Temp");
  logSensors("Pressure");
  logSensors("HumidityRel");
  logSensors("HumidityAbs");
  for (const char* name : {"DeviceType", "DeviceScanType", "DeviceVendorName", "DeviceModelName", "DeviceFamilyName",
                           "DeviceFirmwareVersion", "DeviceSerialNumber", "MaterialNumber"})
    logFeature(name);
  // Admits calls through the gate only once setup is complete; `closeUser` shuts it again on the
  // last close.
  gate_.open();
  return handle_.load();
}

// Returns null when this was the last user or the device was not open, and the still-valid handle
// when other users remain.
HANDLE Device::close() {
  HANDLE remaining = nullptr;
  closeUser(remaining);
  return remaining;
}

// Returns false only when the device is not open. `remaining` receives the handle only when users
// are left.
bool Device::closeUser(HANDLE& remaining) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  remaining = nullptr;
  const std::int32_t before = openCount_.load();
  if (before <= 0) return false;
  openCount_ = before - 1;
  if (before == 1) {
    deviceNumber_ = kNoDeviceNumber;
    // New calls are refused and a call waiting for an image is woken; no stream starts
    // again, so no call inside waits for a stream; then the calls inside are waited for.
    gate_.shut();
    // The streams are copied out under `stateLock_` and retired outside it, keeping the lock short
    // while each stream is retired.
    std::vector<std::shared_ptr<DataStream>> streams;
    {
      std::lock_guard<std::mutex> state(stateLock_);
      for (auto& [id, stream] : streams_) streams.push_back(stream);
    }
    for (auto& stream : streams) stream->retire();
    // Must follow `retire`: a call waiting for an image has been woken, so waiting here cannot
    // hang on it.
    gate_.waitUntilEmpty();
    closeLast();
    log_printf(0x2, 0, "Device::close: Closed device with ID <%s>", deviceId_.c_str());
    return true;
  }
  log_printf(0x2, 0, "Device::close: Closed 1x device ID <%s>. Is still %d times open.", deviceId_.c_str(),
             static_cast<int>(openCount_.load()));
  remaining = handle_.load();
  return true;
}

// Order matters. Streams are taken out of the map and stopped, the node map is destroyed, the
// streams are released, then `DevClose` runs and the port is closed. Without a module it returns
// before `handle_` is cleared.
void Device::closeLast() {
  std::unordered_map<std::string, std::shared_ptr<DataStream>> streams;
  {
    std::lock_guard<std::mutex> state(stateLock_);
    streams.swap(streams_);
    activeStreamId_.clear();
  }
  for (auto& [id, stream] : streams) stream->stopStreaming();
  if (nodeMap_ && nodeMap_->_IsLoaded()) {
    nodeMap_->_Destroy();
    log_printf(0x2, 0, "Device::close: NodeMap destroyed.");
  }
  streams.clear();  // each stream revokes its buffers and closes
  if (!module_) return;
  if (HANDLE device = handle_.load()) {
    if (module_->call(&GenTLFunctions::DevClose, device) != GC_ERR_SUCCESS)
      log_printf(0x1, 0, "Device::close: DevClose with device ID <%s> failed.", deviceId_.c_str());
  }
  // The producer's handles are gone: the device is not found by its old handle, and its
  // port refuses every access, until it is opened again.
  if (port_) port_->close();
  handle_ = nullptr;
}

// Returns -1 when there is no producer or no open handle. On a failed query it logs and returns
// whatever `status` holds, which is still -1 unless the producer wrote it.
std::int32_t Device::getAccessStatus() {
  std::int32_t status = -1;
  if (!module_) return status;
  HANDLE device = handle_.load();
  if (!device) return status;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t size = sizeof status;
  const GC_ERROR err = module_->call(&GenTLFunctions::DevGetInfo, device, DEVICE_INFO_CMD{DEVICE_INFO_ACCESS_STATUS}, &type,
                                     static_cast<void*>(&status), &size);
  if (err != GC_ERR_SUCCESS || type != INFO_DATATYPE_INT32)
    log_printf(0x1, logHandle(device), "Device::getAccessStatus: DevGetInfo(DEVICE_INFO_ACCESS_STATUS) failed: %d", err);
  return status;
}

// Two routes lead to a URL. First each port URL is queried field by field; if that does not end
// usable, the raw URL list is parsed. Then "local:" reads the description from port registers,
// "file:" loads a copy in the genicam folder, and anything else returns null.
std::shared_ptr<NodeMap> Device::allocNodeMap() {
  const std::uint32_t lh = logHandle(handle_.load());
  const PORT_HANDLE port = port_ ? port_->handle() : nullptr;
  std::string url, fileName;
  std::uint64_t address = 0, size = 0;
  bool usable = false;

  std::uint32_t numUrls = 0;
  GC_ERROR err = module_->call(&GenTLFunctions::GCGetNumPortURLs, port, &numUrls);
  if (err != GC_ERR_SUCCESS || numUrls == 0) {
    log_printf(0x1, lh, "Device::allocNodeMap: GCGetNumPortURLs failed: %d, num_url: %d.", err, static_cast<int>(numUrls));
  } else {
    for (std::uint32_t i = 0; i < numUrls; ++i) {
      // Reset on every URL, so `usable` ends true only if the last URL gave complete info. The
      // address, size and name kept are those of the last URL that did.
      usable = false;
      std::vector<char> text(kTextSize + 1, '\0');
      INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
      size_t s = kTextSize;
      err = module_->call(&GenTLFunctions::GCGetPortURLInfo, port, i, URL_INFO_CMD{URL_INFO_URL}, &type,
                          static_cast<void*>(text.data()), &s);
      // Terminates the buffer in case the producer filled all `kTextSize` bytes without a
      // terminator.
      text[kTextSize] = '\0';
      if (err != GC_ERR_SUCCESS) {
        log_printf(0x1, lh, "Device::allocNodeMap: GCGetPortURLInfo with GenTL::URL_INFO_URL failed: %d", err);
        continue;
      }
      url = text.data();
      bool ok = true;
      std::uint64_t a = 0, z = 0;
      s = sizeof a;
      // Each later query ANDs in the earlier result, so `ok` is true only when address, size and
      // name all came back with the expected types.
      ok = module_->call(&GenTLFunctions::GCGetPortURLInfo, port, i, URL_INFO_CMD{URL_INFO_FILE_REGISTER_ADDRESS}, &type,
                         static_cast<void*>(&a), &s) == GC_ERR_SUCCESS && type == INFO_DATATYPE_UINT64;
      s = sizeof z;
      ok = module_->call(&GenTLFunctions::GCGetPortURLInfo, port, i, URL_INFO_CMD{URL_INFO_FILE_SIZE}, &type,
                         static_cast<void*>(&z), &s) == GC_ERR_SUCCESS && type == INFO_DATATYPE_UINT64 && ok;
      std::fill(text.begin(), text.end(), '\0');
      s = kTextSize;
      ok = module_->call(&GenTLFunctions::GCGetPortURLInfo, port, i, URL_INFO_CMD{URL_INFO_FILENAME}, &type,
                         static_cast<void*>(text.data()), &s) == GC_ERR_SUCCESS && type == INFO_DATATYPE_STRING && ok;
      text[kTextSize] = '\0';
      // A name needs at least five characters, such as "a.xml", to count.
      if (ok && std::strlen(text.data()) >= 5) {
        address = a;
        size = z;
        fileName = text.data();
        usable = true;
        log_printf(0x20, lh, "Device::allocNodeMap: retrieve URL info succeed.");
        log_printf(0x20, lh, "Device::allocNodeMap: addr: 0x%x, xml_size: 0x%x, name: %s, ext: %s",
                   static_cast<unsigned>(address), static_cast<unsigned>(size), fileName.c_str(),
                   extensionOf(fileName).c_str());
      }
    }
  }

  if (!usable) {
    std::vector<char> text(kTextSize + 1, '\0');
    size_t s = kTextSize;
    err = module_->call(&GenTLFunctions::GCGetPortURL, port, text.data(), &s);
    text[kTextSize] = '\0';
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "Device::allocNodeMap: GC failed: %d", err);
      return nullptr;
    }
    log_printf(0x2, lh, "Device::allocNodeMap: but GCGetPortURL succeed. URL: %s", text.data());
    std::vector<std::string> urls;
    const std::size_t end = std::min<std::size_t>(s, kTextSize);
    for (std::size_t i = 0; i < end;) {
      std::string one(text.data() + i);
      i += one.size() + 1;
      if (!one.empty()) urls.push_back(one);
    }
    // The first "local:" candidate that parses with a non-zero address and size wins. A "file:"
    // candidate only records `url` and `fileName` and the scan goes on, so a later failing
    // "local:" one overwrites it.
    for (const std::string& candidate : urls) {
      if (startsWithLower(candidate, "local:")) {
        url = candidate;
        if (parseLocalUrl(candidate, fileName, address, size) && fileName.size() >= 5 && address != 0 && size != 0) {
          usable = true;
          break;
        }
      } else if (startsWithLower(candidate, "file:")) {
        url = candidate;
        fileName = filePathOf(candidate);
      }
    }
    // Goes on only with a usable local URL or a last-seen "file:" URL.
    if (!usable && !startsWithLower(url, "file:")) return nullptr;
  }

  const std::string extension = extensionOf(fileName);
  auto map = std::make_shared<NodeMap>("Device");
  try {
    if (startsWithLower(url, "local:")) {
      // Checked before allocating `size + 1` bytes, so a producer-reported size cannot force a
      // huge allocation.
      if (size > kMaxDescriptionSize) {
        log_printf(0x1, lh, "Device::allocNodeMap: description of %u bytes is too large.", static_cast<unsigned>(size));
        return nullptr;
      }
      // The extra zero byte terminates the text for `_LoadXMLFromString`.
      std::vector<char> xml(size + 1, '\0');
      port_->Read(xml.data(), static_cast<int64_t>(address), static_cast<int64_t>(size));
      // The copy in the genicam folder keeps only the plain file name of the URL.
      const std::string plain = fs::path(fileName).filename().string();
      // A dump is attempted only when the name has no path parts. A failed write is not checked,
      // and loading goes on either way.
      if (isPlainFileName(fileName) && isPlainFileName(plain)) {
        const fs::path folder = genicamDataFolder();
        if (!folder.empty()) {
          const fs::path dump = folder / plain;
          log_printf(0x8, lh, "Device::allocNodeMap: Dump xml to: %s", dump.c_str());
          std::ofstream out(dump, std::ios::binary | std::ios::trunc);
          out.write(xml.data(), static_cast<std::streamsize>(size));
        }
      } else {
        log_printf(0x1, lh, "Device::allocNodeMap: file name <%s> is not a plain file name. Not dumped.", fileName.c_str());
      }
      // Zip or plain XML is chosen by the extension of the file name, not by the data.
      if (extension == ".zip") map->_LoadXMLFromZIPData(xml.data(), size);
      else map->_LoadXMLFromString(std::string(xml.data()));
      return map;
    }
    if (startsWithLower(url, "file:")) {
      // A name of four characters or fewer returns the map with no description loaded.
      if (fileName.size() <= 4) return map;
      const fs::path source(fileName);
      const std::string plain = source.filename().string();
      const fs::path folder = genicamDataFolder();
      if (!isPlainFileName(plain) || folder.empty()) {
        log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s", url.c_str());
        return nullptr;
      }
      const fs::path copy = folder / plain;
      std::error_code ec;
      // If the source cannot be sized, the copy step is skipped and a copy already in the genicam
      // folder, if any, is loaded.
      const auto sourceSize = fs::file_size(source, ec);
      if (!ec && sourceSize > kMaxDescriptionSize) {
        log_printf(0x1, lh, "Device::allocNodeMap: description of %u bytes is too large.", static_cast<unsigned>(sourceSize));
        return nullptr;
      }
      if (!ec && source.has_parent_path()) {
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) log_printf(0x1, lh, "Device::allocNodeMap: copy to %s failed: %s", copy.c_str(), ec.message().c_str());
      }
      // Loaded only from the genicam folder, never relative to the working folder.
      if (!fs::exists(copy, ec)) {
        log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s", url.c_str());
        return nullptr;
      }
      const auto copySize = fs::file_size(copy, ec);
      if (ec || copySize > kMaxDescriptionSize) return nullptr;
      if (extension == ".zip") map->_LoadXMLFromZIPFile(copy.string());
      else map->_LoadXMLFromFile(copy.string());
      return map;
    }
  } catch (const std::exception& e) {
    log_printf(0x1, lh, "Device::allocNodeMap: loading the description failed: %s", e.what());
    return nullptr;
  }
  log_printf(0x1, lh, "Device::allocNodeMap: Cannot interpret URL: %s", url.c_str());
  return nullptr;
}

// Opens every stream the device lists, skipping IDs already held; a stream that fails is logged
// and skipped. The first stream opened becomes active. The result is true only when the active ID
// is in the map, so zero streams gives false.
bool Device::setupDataStream() {
  const HANDLE device = handle_.load();
  const std::uint32_t lh = logHandle(device);
  std::uint32_t count = 0;
  GC_ERROR err = module_->call(&GenTLFunctions::DevGetNumDataStreams, device, &count);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "Device::setupDataStream: GC failed: %d.", err);
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<char> text(kTextSize + 1, '\0');
    size_t s = kTextSize;
    err = module_->call(&GenTLFunctions::DevGetDataStreamID, device, i, text.data(), &s);
    text[kTextSize] = '\0';
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "Device::setupDataStream: GC failed: %d.", err);
      continue;
    }
    const std::string id = text.data();
    // Skips a listed ID that is already open, including one listed twice.
    if (streams_.count(id)) continue;
    DS_HANDLE stream = nullptr;
    err = module_->call(&GenTLFunctions::DevOpenDataStream, device, id.c_str(), &stream);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "Device::setupDataStream: GC failed: %d.", err);
      continue;
    }
    if (!stream) {
      log_printf(0x1, lh, "Device::setupDataStream: DevOpenDataStream returns invalid handle hDEV");
      continue;
    }
    bool active = false;
    {
      std::lock_guard<std::mutex> state(stateLock_);
      streams_[id] = std::make_shared<DataStream>(module_, stream, id, nodeMap_);
      if (activeStreamId_.empty()) {
        activeStreamId_ = id;
        active = true;
      }
    }
    log_printf(0x2, lh, "Device::setupDataStream: Opened DataStream with ID <%s>, hDS 0x%x", id.c_str(), logHandle(stream));
    if (active) log_printf(0x2, lh, "Device::setupDataStream: Set active DataStream ID <%s>", id.c_str());
  }
  return !streams_.empty() && streams_.count(activeStreamId_);
}

// `disarmCamera` is called on the active stream before the format changes. The value is set, read
// back, set once more on mismatch, and the stream is then told the format that was actually read
// back.
void Device::setPixelFormat(const std::string& requested) {
  const auto map = nodeMap();
  const std::uint32_t lh = logHandle(handle_.load());
  auto stream = activeStream();
  if (stream) stream->disarmCamera();
  std::vector<std::string> entries;
  getEnumEntries(*map, "PixelFormat", entries);
  std::string request = requested;
  std::string source = "argument";
  if (request.empty()) {
    source = "ini";
    // An ini value the camera does not list is replaced with the default and stored back, so the
    // settings end up with a value the camera offers.
    SettingsFile(settingsFilePath()).update([&](SettingsDocument& doc) {
      request = doc.get(kSectionFeature, kKeyPixelFormat, kDefaultPixelFormat);
      if (std::find(entries.begin(), entries.end(), request) == entries.end()) {
        log_printf(0x1, lh,
                   "Device::setPixelFormat: Specified <PixelFormat> %s in ini file is not supported by the camera. Set default: %s",
                   request.c_str(), kDefaultPixelFormat);
        request = kDefaultPixelFormat;
      }
      // Reported as "default" also when the ini value equals the default.
      if (request == kDefaultPixelFormat) source = "default";
      doc.set(kSectionFeature, kKeyPixelFormat, request);
    });
  }
  std::string list;
  for (const auto& e : entries) list += e + "; ";
  log_printf(0x4, lh, "Device::setPixelFormat: available formats: %s", list.c_str());
  if (!setEnum(*map, "PixelFormat", request)) {
    log_printf(0x1, lh, "Device::setPixelFormat: can not set %s \"PixelFormat\" %s", source.c_str(), request.c_str());
    log_printf(0x1, lh, "Device::setPixelFormat: available formats: %s", list.c_str());
  }
  std::string readBack = getEnum(*map, "PixelFormat");
  if (readBack != request) {
    log_printf(0x1, lh, "Device::setPixelFormat: set failed. Readback: %s, set again: %s", readBack.c_str(), request.c_str());
    if (!setEnum(*map, "PixelFormat", request)) log_printf(0x1, lh, "Device::setPixelFormat: set failed.");
    readBack = getEnum(*map, "PixelFormat");
    if (readBack != request)
      log_printf(0x1, lh, "Device::setPixelFormat: 2nd set failed again. PixelFormat is %s", readBack.c_str());
  }
  if (stream) {
    const std::uint64_t bits = stream->setBitsPerPixel(readBack);
    // Only formats wider than 8 bits (or reporting 0) set an alignment: a name ending in "msb"
    // gives 0, any other gives 1. Example: 12 bits with "Mono12" gives 1.
    if (bits < 1 || bits > 8)
      stream->setBitAlignment(readBack.size() >= 3 && readBack.compare(readBack.size() - 3, 3, "msb") == 0 ? 0 : 1);
  }
  log_printf(0x8, lh, "Device::setPixelFormat: PixelFormat: %s (%s from %s)", readBack.c_str(), request.c_str(),
             source.c_str());
}

void Device::turnExposureAutoOff() {
  const auto map = nodeMap();
  const std::uint32_t lh = logHandle(handle_.load());
  // Does nothing, not even logging, when the feature is not writable.
  if (!isFeatureWritable(*map, "ExposureAuto")) return;
  std::string value = getEnum(*map, "ExposureAuto");
  if (value != "Off") {
    setEnum(*map, "ExposureAuto", "Off");
    log_printf(0x2, lh, "Device::turnExposureAutoOff: <%s> --> <Off>", value.c_str());
    value = getEnum(*map, "ExposureAuto");
  }
  log_printf(0x2, lh, "Device::turnExposureAutoOff: \"ExposureAuto\" is <%s>", value.c_str());
}

void Device::turnBalanceWhiteOff() {
  const auto map = nodeMap();
  const std::uint32_t lh = logHandle(handle_.load());
  if (!isFeatureWritable(*map, "BalanceWhiteAuto")) {
    log_printf(0x2, lh, "Device::turnBalanceWhiteOff: \"BalanceWhiteAuto\" is not writable");
    return;
  }
  std::string value = getEnum(*map, "BalanceWhiteAuto");
  if (value != "Off") {
    setEnum(*map, "BalanceWhiteAuto", "Off");
    log_printf(0x2, lh, "Device::turnBalanceWhiteOff: <%s> --> <Off>", value.c_str());
    value = getEnum(*map, "BalanceWhiteAuto");
  }
  log_printf(0x2, lh, "Device::turnBalanceWhiteOff: \"BalanceWhiteAuto\" is <%s>", value.c_str());
}

// `LineSource` applies to the line chosen by `LineSelector`, so each selector is set before its
// source. Line2 gets FrameTriggerOut and Line3 gets ExposureActive; results of `setEnum` are not
// checked.
void Device::setOutputLines() {
  const auto map = nodeMap();
  const std::uint32_t lh = logHandle(handle_.load());
  if (!isFeatureWritable(*map, "LineSelector") || !isFeatureWritable(*map, "LineSource")) return;
  const auto listSources = [&] {
    std::vector<std::string> entries;
    getEnumEntries(*map, "LineSource", entries);
    std::string list;
    for (const auto& e : entries) list += e + "; ";
    return list;
  };
  setEnum(*map, "LineSelector", "Line2");
  log_printf(0x4, lh, "Device::setOutputLines: Line2 available LineSources: %s", listSources().c_str());
  setEnum(*map, "LineSource", "FrameTriggerOut");
  setEnum(*map, "LineSelector", "Line3");
  log_printf(0x4, lh, "Device::setOutputLines: Line3 available LineSources: %s", listSources().c_str());
  setEnum(*map, "LineSource", "ExposureActive");
  log_printf(0x2, lh, "Device::setOutputLines: Out 3: FrameTriggerOut, Out 4: ExposureActive");
}

// Example: prefix "Temp" uses `TempSensorId`, `TempSensorValue` and `TempSensorName`. It steps the
// selector from 0 to its maximum, at most 256 entries, logs one line, and restores the selector's
// earlier value.
void Device::logSensors(const std::string& prefix) {
  const auto map = nodeMap();
  const std::string idName = prefix + "SensorId", valueName = prefix + "SensorValue", nameName = prefix + "SensorName";
  if (!isFeatureReadable(*map, idName) || !isFeatureWritable(*map, idName) || !isFeatureReadable(*map, valueName) ||
      !isFeatureReadable(*map, nameName))
    return;
  std::int64_t maximum = 0;
  const std::int64_t current = getInteger(*map, idName, nullptr, &maximum);
  std::string line = prefix + " Sensor ";
  for (std::int64_t i = 0; i <= maximum && i < 256; ++i) {
    setInteger(*map, idName, i);
    const double value = getFloat(*map, valueName);
    const std::string name = getString(*map, nameName);
    char number[64];
    std::snprintf(number, sizeof number, "%f", value);
    line += "<" + name + ": " + number + ">, ";
  }
  setInteger(*map, idName, current);
  // Removes the trailing ", " after the last entry.
  if (line.size() >= 2) line.resize(line.size() - 2);
  log_printf(0x2, logHandle(handle_.load()), "%s", line.c_str());
}

void Device::logFeature(const std::string& name) {
  const auto map = nodeMap();
  log_printf(0x2, logHandle(handle_.load()), "Register <%s>: %s", name.c_str(), getString(*map, name).c_str());
}

// Reads `DeviceSerialNumber`, or `InfoSerial` when that is not readable. The text is parsed as
// decimal and truncated to 32 bits. Example: "00012345" gives 12345; trailing non-digits are
// ignored, so "123AB" gives 123. Empty or unreadable text gives 0.
std::uint32_t Device::getSerial() {
  const auto map = nodeMap();
  const std::uint32_t lh = logHandle(handle_.load());
  std::string text;
  if (isFeatureReadable(*map, "DeviceSerialNumber")) text = getString(*map, "DeviceSerialNumber");
  else if (isFeatureReadable(*map, "InfoSerial")) text = getString(*map, "InfoSerial");
  if (!text.empty()) log_printf(0x20, lh, "Device::getSerial: instead take feature <%s>", text.c_str());
  try {
    std::size_t used = 0;
    // A leading sign is refused before `stoull`, which would otherwise accept "-1" and wrap it to
    // a huge value.
    if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument("invalid stoull argument");
    const unsigned long long value = std::stoull(text, &used, 10);
    return static_cast<std::uint32_t>(value);
  } catch (const std::exception& e) {
    log_printf(0x20, lh, "Device::getSerial: stoull exception: %s", e.what());
    log_printf(0x2, lh, "Device::getSerial: can not read serial number <%s>. set: 0", text.c_str());
    return 0;
  }
}

// Writes no camera features. It reads the camera's current `Width` and `Height`, logs if they
// differ from the request, and passes the camera's values (negatives clamped to 0) to the stream.
// Without a producer, the requested sizes go to the stream directly.
std::uint32_t Device::setImageParameters(std::uint32_t width, std::uint32_t height) {
  auto stream = activeStream();
  if (!stream) return kErrNoDriver;
  if (!module_) return stream->setImageSizes(width, height);
  const auto map = nodeMap();
  const std::uint32_t lh = logHandle(handle_.load());
  const std::int64_t w = getInteger(*map, "Width"), h = getInteger(*map, "Height");
  const std::int64_t x = getInteger(*map, "OffsetX"), y = getInteger(*map, "OffsetY");
  log_printf(0x2, lh, "Device::setImageParameters: OffsetX: %d, OffsetY: %d, Width: %d, Height %d.", static_cast<int>(x),
             static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
  if (static_cast<std::int64_t>(width) != w || static_cast<std::int64_t>(height) != h)
    log_printf(0x1, lh, "Device::setImageParameters: setInteger Width: %d, Height: %d failed. w: %d, h: %d",
               static_cast<int>(width), static_cast<int>(height), static_cast<int>(w), static_cast<int>(h));
  const std::uint32_t result =
      stream->setImageSizes(static_cast<std::uint64_t>(std::max<std::int64_t>(w, 0)), static_cast<std::uint64_t>(std::max<std::int64_t>(h, 0)));
  const std::string format = getEnum(*map, "PixelFormat");
  const std::uint64_t bits = stream->setBitsPerPixel(format);
  const std::uint64_t payload = stream->getPayloadSize();
  // Whole bytes per pixel: 12 bits rounds up to 2. Example: 2048 × 1024 Mono12 expects 2048 × 1024
  // × 2 = 4194304 bytes; any other payload is logged but does not change the result.
  if (payload != static_cast<std::uint64_t>(height) * ((bits + 7) / 8) * width)
    log_printf(0x1, lh, "Device::setImageParameters: Mismatch! Width: %d, Height: %d, PixelFormat: %s <---> PayloadSize: %d",
               static_cast<int>(width), static_cast<int>(height), format.c_str(), static_cast<int>(payload));
  return result;
}

// A buffer that could not be queued because the stream is not running is ended as cancelled here,
// so its event is not left unsignalled.
std::uint32_t Device::setImageBuffer(HANDLE event, void* buffer, std::uint32_t size, std::uint32_t* status) {
  if (const std::optional<std::uint32_t> result = queueImageBuffer(event, buffer, size, status)) return *result;
  // Nothing will ever fill this buffer: it ends now, so the caller does not wait for it.
  finishBuffer(WekBuffer{event, buffer, size, status}, kStatusCancelled);
  return kStatusCancelled;
}

// Returns `kErrNoDriver`, `kStatusFailed`, `kStatusCancelled` or `kOk`, or nullopt when the stream
// is not running; `setImageBuffer` then cancels the buffer.
std::optional<std::uint32_t> Device::queueImageBuffer(HANDLE event, void* buffer, std::uint32_t size,
                                                      std::uint32_t* status) {
  auto stream = activeStream();
  if (!stream) return kErrNoDriver;
  const std::uint32_t lh = logHandle(handle_.load());
  // Marks pending and resets the event before queueing, so a signal left from an earlier buffer is
  // not taken as this one's.
  if (status) *status = kStatusPending;
  wek::platform::reset_event(event);
  // The stream decides: a stop under way is waited for, and a run that ended by itself is
  // stopped before the next one starts. A run that ends (by itself or by a stop) between
  // the look and the queueing is started again once by this buffer, as if it had come a
  // moment later: Set_Image_Buffer and Get_Image_Queued both find a running stream then.
  const auto entry = std::make_shared<WekBuffer>(WekBuffer{event, buffer, size, status});
  // Returns true when it attempted a start, whether or not the start succeeded, and false when the
  // stream was already running.
  const auto startIfStopped = [&] {
    if (stream->isStreaming()) return false;
    log_printf(0x4, lh, "Device::setImageBuffer: start streaming ...");
    if (stream->startStreaming()) log_printf(0x2, lh, "Device::setImageBuffer: Streaming started.");
    else log_printf(0x1, lh, "Device::setImageBuffer: Start streaming failed.");
    return true;
  };
  const bool tried = startIfStopped();
  DataStream::Enqueued queued = stream->enqueue(entry);
  // At most one start attempt and two enqueues per call: the retry happens only when the first
  // look saw a running stream, so no start was tried yet.
  if (queued == DataStream::Enqueued::NotRunning && !tried && startIfStopped()) queued = stream->enqueue(entry);
  switch (queued) {
    case DataStream::Enqueued::Queued:
      break;
    case DataStream::Enqueued::NotRunning:
      log_printf(0x1, lh, "Device::setImageBuffer: DataStream is not running.");
      return std::nullopt;
    case DataStream::Enqueued::Failed:
      // The buffer is ended at once with `kStatusFailed`, and the same status is returned.
      finishBuffer(*entry, kStatusFailed);
      return kStatusFailed;
    case DataStream::Enqueued::Stopped:
      // A cancel, or a close on another thread, stopped the run while the buffer was on its
      // way: nothing would end it later.
      log_printf(0x1, lh, "Device::setImageBuffer: DataStream stopped meanwhile.");
      finishBuffer(*entry, kStatusCancelled);
      return kStatusCancelled;
  }
  log_printf(0x4, lh, "Device::setImageBuffer: @%d pending wek buffers: %d, new buffer: 0x%x",
             static_cast<int>(stream->imageCounter()), static_cast<int>(stream->queue().size()), logHandle(buffer));
  return kOk;
}

}  // namespace gcbridge
