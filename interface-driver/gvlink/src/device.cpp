/*
 * Opens, keeps and releases the driver's connection with one camera. open builds the channels in a
 * fixed order: telegram and control channels, the CCP claim, the node map from the camera's
 * description, the heartbeat thread, the message channel, the stream channel, and then the
 * telegram channel's access setup. Each piece is stored in channels_ as soon as it exists, so a
 * failure can tear down exactly what was built. The heartbeat thread works on its own copy of the
 * channels and re-reads GevCCP every interval to keep or regain exclusive control. close counts
 * users down, releaseChannels takes the set apart in order, and getAccess re-opens a lost
 * connection under the same device number.
 */
#include "device.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "attach.h"
#include "control_channel.h"
#include "description_url.h"
#include "gvcp.h"
#include "message_channel.h"
#include "settings.h"
#include "telegram.h"
#include "telegram_channel.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::gvlink {
namespace {

// Log masks passed to log_printf; other masks are written inline below.
constexpr std::uint32_t kFail = 0x1;
constexpr std::uint32_t kInfo = 0x2;
constexpr std::uint32_t kDetail = 0x4;
// Written into a buffer's status before it is queued; it stays there until the stream or an error
// replaces it.
constexpr std::uint32_t kPendingStatus = 0x80322033;
// In a description read from camera memory, everything before this tag is cut off before parsing.
constexpr char kRegisterDescriptionTag[] = "<RegisterDescription";

// Ends at the first NUL byte; a register without one yields all `size` bytes.
std::string urlText(const std::uint8_t* bytes, std::size_t size) {
  const auto* end = std::find(bytes, bytes + size, std::uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(end));
}

// Used only for the open log line.
const char* versionClass(const DeviceInfo& info) {
  if (gvcp::olderGeneration(info.version)) return "Version: old";
  if (gvcp::fieldText(info.version) == "GigE Gen2 / USB 3.0") return "Version: new";
  return "Version: neither old nor new.";
}

}  // namespace

// Releases whatever is still built, independent of openCount_, since a device destroyed while open
// would otherwise leave the heartbeat thread joinable.
Device::~Device() {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The heartbeat check is needed as well because the thread keeps running on its own copy of
    // the channels.
    if (channels_.control || channels_.telegram || heartbeat_.joinable()) releaseChannels();
  }
  log_printf(kInfo, info_->key, "~Device(): Delete device with ip <%s>", gvcp::ipText(info_->deviceAddress).c_str());
}

bool Device::older() const { return gvcp::olderGeneration(info()->version); }

std::string Device::adapterSection() const { return adapterKeyText(info()->nic.mac); }

Channels Device::channels() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return channels_;
}

// Counts one more user without opening anything; each user later needs its own close before the
// camera is released.
std::int32_t Device::addOpen() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return ++openCount_;
}

// ---- open ----------------------------------------------------------------------------------

bool Device::claimControl(ControlChannel& control, TelegramChannel& telegram) {
  const std::uint64_t lh = key();
  std::uint8_t ccp[4] = {};
  const std::uint16_t read = control.read(ccp, gvcp::kRegControlChannelPrivilege, sizeof ccp);
  // Exclusive access is requested only when the read succeeded (status 0) and the register shows
  // 0, i.e. nobody holds the camera.
  if (read == 0 && gvcp::readBe32(ccp, 0) == 0) {
    std::uint8_t exclusive[4];
    gvcp::writeBe32(exclusive, gvcp::kCcpExclusive);
    if (control.write(exclusive, gvcp::kRegControlChannelPrivilege, sizeof exclusive) == 0) {
      control.setAccessText(kExclusiveAccess);
      log_printf(kInfo, lh, "Device::openGVCP access granted!");
      return true;
    }
  }
  log_printf(kFail, lh, "Device::open: control of the camera not granted (CCP read %s, value 0x%x).",
             gvcp::statusText(read).c_str(), gvcp::readBe32(ccp, 0));
  // Another application holds the camera: its access time is not ours to give back.
  if (older()) telegram.keepAccess();
  return false;
}

// Reads both URL registers, lets chooseDescription pick a source, and loads the description into a
// new node map. The map is then connected to the control channel as its port. Any failed register
// read, load error or connect failure gives nullptr.
NodeMapPtr Device::allocNodeMap(const std::shared_ptr<ControlChannel>& control) {
  const std::uint64_t lh = key();
  std::uint8_t first[gvcp::kUrlSize] = {}, second[gvcp::kUrlSize] = {};
  if (control->read(first, gvcp::kRegFirstUrl, sizeof first) != 0 ||
      control->read(second, gvcp::kRegSecondUrl, sizeof second) != 0) {
    log_printf(kFail, lh, "Device::allocNodeMap: %s", gvcp::statusText(0xC021).c_str());
    return nullptr;
  }
  const std::filesystem::path folder = genicamFolder();
  const DescriptionSource source = chooseDescription(urlText(first, sizeof first), urlText(second, sizeof second), folder, lh);
  auto map = std::make_unique<GenApi::CNodeMapRef>("Device");
  try {
    if (source.kind == DescriptionSource::Kind::File) {
      if (source.zipped)
        map->_LoadXMLFromZIPFile(source.path.string());
      else
        map->_LoadXMLFromFile(source.path.string());
    } else if (source.kind == DescriptionSource::Kind::Memory) {
      // The description is read in one call of `length` bytes at `address`; chooseDescription has
      // already limited length to kMaxDescriptionBytes.
      std::vector<std::uint8_t> bytes(source.length);
      if (const std::uint16_t s = control->read(bytes.data(), source.address, bytes.size())) {
        log_printf(kFail, lh, "Device::allocNodeMap: %s (%s)", gvcp::statusText(0xC022).c_str(),
                   gvcp::statusText(s).c_str());
        return nullptr;
      }
      if (source.zipped) {
        map->_LoadXMLFromZIPData(bytes.data(), bytes.size());
      } else {
        std::string text(bytes.begin(), bytes.end());
        // find returns npos when there is no NUL, so the min keeps the full size; otherwise the
        // text ends at the first NUL.
        text.resize(std::min(text.size(), text.find('\0')));
        if (const auto at = text.find(kRegisterDescriptionTag); at != std::string::npos) text.erase(0, at);
        if (source.keepCopy && !folder.empty()) {
          const auto file = folder / source.fileName;
          log_printf(kInfo, lh, "Device::allocNodeMap: Dump xml to: %s.", file.c_str());
          // The copy is the same trimmed text that is then loaded.
          std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        map->_LoadXMLFromString(text);
      }
    } else {
      log_printf(kFail, lh, "Device::allocNodeMap: no usable URL: <%s> <%s>.", urlText(first, sizeof first).c_str(),
                 urlText(second, sizeof second).c_str());
      return nullptr;
    }
  } catch (const GenApi::GenericException& e) {
    log_printf(kFail, lh, "Device::allocNodeMap: %s", e.GetDescription());
    return nullptr;
  }
  if (!map->_Connect(control.get())) {
    log_printf(kFail, lh, "Device::allocNodeMap: Connect NodeMap to Port failed.");
    return nullptr;
  }
  // The node map goes before the port it reads through.
  return NodeMapPtr(map.release(), [control, lh](const NodeMap* m) {
    log_printf(kDetail, lh, "delete INodeMap*: call destroyer ...");
    delete m;
  });
}

std::uint64_t Device::open(std::uint32_t number, const std::shared_ptr<SyncCtrl>& sync, bool reopen) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const auto info = info_;
  const std::uint64_t lh = info->key;
  // A first open of a device that is already open fails with 0; a re-open (from getAccess) passes
  // through.
  if (!reopen && openCount_ > 0) {
    // Two opens chose this camera at once; the first one has it.
    log_printf(kFail, lh, "Device::open: device already open, open_count %d", openCount_);
    return 0;
  }
  // A re-open keeps the users it already has; only a first open, or a re-open of a device at count
  // 0, sets the count to 1.
  if (!reopen || openCount_ == 0) openCount_ = 1;
  number_ = number;
  sync_ = sync;
  // An empty line separates this open from earlier log output.
  log_printf(kInfo, lh, "%s", "");
  log_printf(kInfo, lh, "Device::open: Open device <num: %d, IP: %s>. %s%s (%s)", static_cast<int>(number),
             gvcp::ipText(info->deviceAddress).c_str(), versionClass(*info),
             gvcp::fieldText(info->manufacturerInfo) == "wek.tarvel CS" ? ", wek.tarvel CS" : "",
             std::string(gvcp::fieldText(info->version)).c_str());

  const char* failed = nullptr;
  try {
    Channels c;
    c.telegram = std::make_shared<TelegramChannel>(info);
    c.control = std::make_shared<ControlChannel>(info, 0, gvcp::kPort);
    // Stored before the claim so that releaseChannels, on failure, also drops the telegram and
    // control channels already made.
    channels_ = c;
    if (!claimControl(*c.control, *c.telegram)) {
      failed = "control not granted";
    } else if (!(c.nodeMap = allocNodeMap(c.control))) {
      log_printf(kFail, lh, "Device::open: allocNodeMap failed.");
      failed = "allocNodeMap";
    } else {
      log_printf(kInfo, lh, "Device::open: Load xml and connect to port succeed.");
      channels_.nodeMap = c.nodeMap;
      // openGVCP starts the heartbeat thread, so every later failure path must go through
      // releaseChannels, which joins it.
      if (openGVCP(c) != 0) {
        failed = "openGVCP";
      } else {
        c.message = std::make_shared<MessageChannel>(info);
        channels_.message = c.message;
        if (c.message->openMessageChannel(*c.nodeMap, *c.control) != 0) failed = "openMessageChannel";
      }
    }
    if (!failed) {
      c.stream = std::make_shared<StreamChannel>(info, sync);
      channels_.stream = c.stream;
      const auto file = settingsFilePath();
      const std::string section = adapterSection();
      // The MAC keys of this adapter's settings section are deleted on each open that got this
      // far.
      deleteIniKey(file, section.c_str(), kKeyMacHigh);
      deleteIniKey(file, section.c_str(), kKeyMacLow);
      if (c.stream->openGVSP(c.nodeMap) != 0) failed = "openGVSP";
    }
    if (!failed) {
      // Older cameras get the full telegram channel with the stream's ports, payload and delay;
      // newer ones only get an access time and the request thread.
      if (older()) {
        if (const std::uint32_t r = c.telegram->openTelegramChannel(c.control->localPort(), c.stream->hostPort(),
                                                                    c.stream->packetPayload(),
                                                                    c.stream->storedPacketDelay())) {
          log_printf(kFail, lh, "Device::open: openTelegramChannel failed: 0x%x", r);
          failed = "openTelegramChannel";
        }
      } else if (const std::uint32_t r = c.telegram->setAccessTime(kAccessTimeMs, c.control->localPort())) {
        log_printf(kFail, lh, "Device::open: Set_WEKAccessTime failed: 0x%x", r);
        failed = "Set_WEKAccessTime";
      } else if (!c.telegram->startRequestThread()) {
        failed = "RequestThread";
      }
    }
  } catch (const SocketException& e) {
    log_printf(kFail, lh, "Device::open: %s", e.what());
    failed = "socket";
  }
  // Success returns the device key as the handle.
  if (!failed) return lh;
  log_printf(kFail, lh, "Device::open: open of device num %d failed (%s).", static_cast<int>(number), failed);
  if (reopen) {
    releaseChannels();
  } else {
    // Forcing the count to 1 makes close() bring it to 0, so the channels are released and number_
    // is reset.
    openCount_ = 1;
    close();
  }
  return 0;
}

// ---- heartbeat -----------------------------------------------------------------------------

std::uint32_t Device::heartbeatIntervalMs() const {
  std::lock_guard<std::mutex> guard(heartbeatLock_);
  return heartbeatIntervalMs_;
}

bool Device::heartbeatRunning() const { return !heartbeatStop_.load(); }

// Clamps the interval to 3000..21000 ms and makes the timeout three intervals: 2000 becomes 3000
// with a timeout of 9000, and 30000 becomes 21000 with 63000.
void Device::setHeartbeatInterval(std::uint32_t v) {
  const std::uint64_t lh = key();
  if (v > kHeartbeatMaxIntervalMs) {
    log_printf(0x20, lh, "setHeartbeatTimeout: Heartbeat app too big %d - set to max %d.", static_cast<int>(v),
               static_cast<int>(kHeartbeatMaxIntervalMs));
    v = kHeartbeatMaxIntervalMs;
  } else if (v < kHeartbeatMinIntervalMs) {
    log_printf(0x20, lh, "setHeartbeatTimeout: Heartbeat app too small %d - set to min %d.", static_cast<int>(v),
               static_cast<int>(kHeartbeatMinIntervalMs));
    v = kHeartbeatMinIntervalMs;
  }
  {
    std::lock_guard<std::mutex> guard(heartbeatLock_);
    heartbeatTimeoutMs_ = 3 * v;
    heartbeatIntervalMs_ = v;
    // Sets heartbeatWoken_ and notifies, so a heartbeat waiting in waitInterval wakes at once and
    // waits again under the new interval.
    heartbeatWoken_ = true;
  }
  heartbeatWake_.notify_all();
  const Channels c = channels();
  // Without a full channel set, only the stored values change.
  if (!c) return;
  // Older cameras take the interval itself in a telegram; newer ones take the three-interval
  // timeout through the GevHeartbeatTimeout node.
  if (older()) {
    std::uint8_t payload[4];
    telegram::putU32(payload, v);
    const auto t = telegram::build(telegram::code::kSetHeartbeat, payload);
    std::uint8_t answer[telegram::kMinSize] = {};
    if (const std::uint32_t r = c.telegram->controlCommand(t.data(), static_cast<std::uint32_t>(t.size()), answer,
                                                           sizeof answer, kCommandTries))
      log_printf(kFail, lh, "setTimeout: wek telegram for old version failed: 0x%x", r);
    return;
  }
  const std::int64_t timeout = 3 * static_cast<std::int64_t>(v);
  // Read only to choose the log message; the value is written either way.
  const bool same = getInteger(*c.nodeMap, "GevHeartbeatTimeout", nullptr, nullptr, nullptr, true) == timeout;
  setInteger(*c.nodeMap, "GevHeartbeatTimeout", timeout);
  log_printf(same ? 0x20 : 0x8, lh,
             same ? "HeartbeatCtrl::setTimeout: Set heartbeat Application Timeout: %d (= %d / %d)"
                  : "HeartbeatCtrl::setTimeout: Set new heartbeat Application Timeout: %d (= %d / %d)",
             static_cast<int>(v), static_cast<int>(timeout), 3);
  // Control is re-claimed here when the camera no longer reports exclusive access.
  if (getEnum(*c.nodeMap, "GevCCP", true) != kExclusiveAccess) {
    setEnum(*c.nodeMap, "GevCCP", kExclusiveAccess);
    log_printf(0x20, lh, "[WARNING] setHeartbeatTimeout: need for setting GevCCP to ExclusiveAccess again.");
  }
}

// The same milliseconds become the heartbeat interval, so they are clamped there to 3..21 s.
void Device::setCommandTimeout(std::uint32_t ms) {
  if (const Channels c = channels(); c.telegram) c.telegram->setCommandTimeout(ms);
  setHeartbeatInterval(ms);
}

// Requires exclusive access in GevCCP, then derives the interval from the settings file and starts
// the heartbeat thread. Returns 0, or kErrAccessDenied without starting the thread.
std::uint32_t Device::openGVCP(const Channels& c) {
  const std::uint64_t lh = key();
  if (getEnum(*c.nodeMap, "GevCCP") != kExclusiveAccess) {
    log_printf(kFail, lh, "Device::openGVCP requested access denied!");
    return kErrAccessDenied;
  }
  if (!isFeatureWritable(*c.nodeMap, "GevHeartbeatTimeout"))
    log_printf(kFail, lh, "Device::openGVCP <GevHeartbeatTimeout> not writeable");
  const auto file = settingsFilePath();
  const std::string section = adapterSection();
  // Example: 12000 from the settings file gives an interval of 4000 and nothing is written back;
  // 100000 gives 33333, clamped to 21000, and 63000 is written back; 10000 gives 3333, and 9999 is
  // written back.
  const std::uint32_t t = readIniUInt(file, section.c_str(), kKeyHeartbeatTimeout, kDefaultHeartbeatTimeoutMs);
  setHeartbeatInterval(t / 3);
  const std::uint32_t i = heartbeatIntervalMs();
  if (t != 3 * i) {
    log_printf(kInfo, lh, "Update heartbeat timeout in ini: %d --> %d", static_cast<int>(t), static_cast<int>(3 * i));
    writeIniUInt(file, section.c_str(), kKeyHeartbeatTimeout, 3 * i);
  }
  // Cleared before the thread starts so that its loop runs; lost() reads this flag as well.
  heartbeatStop_ = false;
  // The thread gets a copy of the channels, which keeps them alive until it has given control
  // back, even after channels_ is cleared.
  heartbeat_ = std::thread([this, c, olderGen = older(), n = number_] { heartbeatThread(c, olderGen, n); });
  return 0;
}

void Device::waitInterval() {
  std::unique_lock<std::mutex> lock(heartbeatLock_);
  // Returns after one interval or earlier on a wake or stop; reading heartbeatIntervalMs_ under
  // heartbeatLock_ picks up changes from setHeartbeatInterval.
  heartbeatWake_.wait_for(lock, std::chrono::milliseconds(heartbeatIntervalMs_),
                          [this] { return heartbeatWoken_ || heartbeatStop_.load(); });
  // Cleared so that the next wait blocks again until a new wake.
  heartbeatWoken_ = false;
}

bool Device::releaseControl(const Channels& c, bool olderGen) {
  // Older cameras are released by writing 0 to the CCP register directly; newer ones by setting
  // GevCCP to open access through the node map.
  if (olderGen) {
    std::uint8_t zero[4] = {};
    return c.control->write(zero, gvcp::kRegControlChannelPrivilege, sizeof zero) == 0;
  }
  return setEnum(*c.nodeMap, "GevCCP", kOpenAccess);
}

// Runs without the device's lock, which a close holds while it waits for this thread.
void Device::heartbeatThread(Channels c, bool olderGen, std::uint32_t number) {
  const std::uint64_t lh = c.control->logHandle();
  const NodeMap& map = *c.nodeMap;
  while (!heartbeatStop_) {
    // This read of the CCP register is the heartbeat the camera sees.
    const std::string ccp = getEnum(map, "GevCCP", true);
    if (ccp.empty()) log_printf(kFail, lh, "[HEARTBEAT]: was lost: GevCCP: no connection");
    if (ccp != kExclusiveAccess && !heartbeatStop_) {
      log_printf(kFail, lh, "[HEARTBEAT]: CCP access <%d>, enum: %s", static_cast<int>(c.control->GetAccessMode()),
                 ccp.empty() ? "<empty>" : ccp.c_str());
      // Up to kHeartbeatRecoveryTries attempts to write exclusive access and read it back, with
      // one interval between attempts.
      for (int attempt = 1; attempt <= kHeartbeatRecoveryTries; ++attempt) {
        setEnum(map, "GevCCP", kExclusiveAccess);
        const std::string back = getEnum(map, "GevCCP", true);
        if (back == kExclusiveAccess && !heartbeatStop_) {
          c.control->setAccessText(kExclusiveAccess);
          log_printf(kFail, lh, "[HEARTBEAT]: Fast recovery! CCP access <%d>", static_cast<int>(c.control->GetAccessMode()));
          break;
        }
        // The control channel takes the access text the camera reported, and its access mode is
        // checked below.
        c.control->setAccessText(back);
        // A stop during recovery gives control back right here and returns without the release
        // after the loop.
        if (heartbeatStop_) {
          log_printf(kFail, lh, "[HEARTBEAT]: Terminating.");
          if (c.control->GetAccessMode() != GenApi::NA) releaseControl(c, olderGen);
          c.control->setAccessText(kOpenAccess);
          return;
        }
        // Recovery also counts as done when the control channel's access mode reads RW after the
        // update.
        if (c.control->GetAccessMode() == GenApi::RW) {
          log_printf(kFail, lh, "[HEARTBEAT]: Recovered! CCP access <%d>", static_cast<int>(c.control->GetAccessMode()));
          break;
        }
        log_printf(kFail, lh, "[HEARTBEAT]: Try <%d>: CCP GenApi::EAccess <%d>", attempt,
                   static_cast<int>(c.control->GetAccessMode()));
        if (attempt == kHeartbeatRecoveryTries) {
          log_printf(kFail, lh, "[HEARTBEAT]: Terminating after %d retries.", kHeartbeatRecoveryTries);
          // Giving up sets the stop flag, so the loop ends, control is given back, and lost()
          // reports the device as lost.
          heartbeatStop_ = true;
          break;
        }
        waitInterval();
      }
    }
    if (heartbeatStop_) break;
    log_printf(0x44, lh, "[HEARTBEAT]: OK (%d ms)", static_cast<int>(heartbeatIntervalMs()));
    waitInterval();
  }
  if (!releaseControl(c, olderGen))
    log_printf(kFail, lh,
               "[HEARTBEAT] device %d could not be told that control is given back; its heartbeat time-out frees it.",
               static_cast<int>(number));
  c.control->setAccessText(kOpenAccess);
  log_printf(kInfo, lh, "[HEARTBEAT] - exit. Released device %d", static_cast<int>(number));
}

// Sets the stop flag and wakes a waiting heartbeat, then joins it; heartbeatThread does not take
// mutex_, so a caller holding mutex_ can wait here.
void Device::closeGVCP() {
  heartbeatStop_ = true;
  {
    std::lock_guard<std::mutex> guard(heartbeatLock_);
    heartbeatWoken_ = true;
  }
  heartbeatWake_.notify_all();
  log_printf(kDetail, info_->key, "Device::closeGVCP: joining ThreadHeartbeat ...");
  // Not joined from the heartbeat thread itself, since a thread cannot join itself.
  if (heartbeat_.joinable() && heartbeat_.get_id() != std::this_thread::get_id()) heartbeat_.join();
}

// Also true when the heartbeat was never started, because heartbeatStop_ starts as true.
bool Device::lost() const { return heartbeatStop_ || !channels_.telegram || !channels_.control; }

// ---- close and access ----------------------------------------------------------------------

void Device::releaseChannels() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Taken out of the member first, so channels() returns an empty set while the teardown runs.
  Channels c = std::move(channels_);
  channels_ = {};
  // A call may still hold the stream (a Get_Image_Queued waits on it): the buffers queued on
  // it end now, and it never streams again, whoever drops it last.
  if (c.stream) c.stream->retire();
  c.stream.reset();
  if (c.message) {
    c.message->stop();
    // Clears the message channel's host port on the camera while the node map still exists.
    if (c.nodeMap) setInteger(*c.nodeMap, "GevMCPHostPort", 0);
    c.message.reset();
  }
  // The heartbeat is stopped before the node map and control references are dropped; its own copy
  // releases control on exit.
  closeGVCP();
  // The node map goes first; its deleter holds a control reference, so the port outlives it.
  c.nodeMap.reset();
  c.control.reset();
  c.telegram.reset();
}

std::uint64_t Device::close() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A close without a matching open does nothing and returns 0.
  if (openCount_ <= 0) return 0;
  if (--openCount_ == 0) {
    releaseChannels();
    number_ = kNoDeviceNumber;
    return 0;
  }
  log_printf(kInfo, key(), "Device::close: Closed 1x device #<%d>. Is still %d times open.", static_cast<int>(number_),
             openCount_);
  return key();
}

// On a live connection, true only when the telegram channel's access time is set and the control
// channel has RW access. On a lost one, the channels are rebuilt by a re-open, which keeps
// openCount_.
bool Device::getAccess() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (openCount_ <= 0) return false;
  if (!lost()) return channels_.telegram->accessTimeSet() && channels_.control->GetAccessMode() == GenApi::RW;
  const std::uint64_t previous = key();
  log_printf(kInfo, previous, "Device::getAccess: Regain access ...");
  releaseChannels();
  // number_ and sync_ are reused so the re-opened device keeps its number and synchronisation
  // object.
  const std::uint64_t now = open(number_, sync_, true);
  if (now == 0) {
    log_printf(kFail, previous, "Device::getAccess: Re-open device num %d failed.", static_cast<int>(number_));
    return false;
  }
  // The key is read from the info record, which discovery may have replaced meanwhile, so the two
  // handles can differ; this is only logged.
  if (now != previous)
    log_printf(kFail, previous, "Device::getAccess: mismatch HANDLES : %p != prev: %p", reinterpret_cast<void*>(now),
               reinterpret_cast<void*>(previous));
  log_printf(kInfo, now, "Device::getAccess: ... succeed.");
  return true;
}

// ---- images --------------------------------------------------------------------------------

std::uint32_t Device::setImageBuffer(const std::shared_ptr<ImageBuffer>& buffer,
                                     std::shared_ptr<StreamChannel>* queuedOn) {
  const std::uint64_t lh = key();
  *buffer->status = kPendingStatus;
  // The event is reset before queueing so that a waiter cannot see a signal left over from an
  // earlier use.
  platform::reset_event(buffer->event);
  const Channels c = channels();
  if (c.stream && !c.stream->isStreaming()) {
    log_printf(kDetail, lh, "Device::setImageBuffer: start streaming ...");
    // The first buffer queued on a stream that is not streaming starts it with the telegram and
    // control channels.
    if (!c.stream->startStreaming(c.telegram, c.control))
      log_printf(kFail, lh, "Device::setImageBuffer: Start streaming failed.");
    else
      log_printf(kInfo, lh, "Device::setImageBuffer: Streaming started.");
  }
  if (!c.stream || !c.stream->isStreaming() || !c.stream->queueBuffer(buffer)) {
    // Nobody would ever fill the buffer: it ends here, so no caller waits for it.
    log_printf(kFail, lh, "Device::setImageBuffer: image thread is not running.");
    *buffer->status = kErrStreamNotStarted;
    // Signalled so that a caller waiting on the event returns with the error instead of waiting.
    platform::set_event(buffer->event);
    return kErrStreamNotStarted;
  }
  log_printf(0x8, lh, "Device::setImageBuffer: @%d pending wek buffers: %d, %s (%d) (%d-%d), length: %d",
             static_cast<int>(c.stream->imageCounter()), static_cast<int>(c.stream->pendingBuffers()),
             buffer->first != 0 ? "segment" : "request", buffer->segment, buffer->first, buffer->last,
             static_cast<int>(buffer->length));
  // Handed out only on success, so a caller can later wait on the very stream that took the
  // buffer.
  if (queuedOn) *queuedOn = c.stream;
  return 0;
}

}  // namespace wek::gvlink
