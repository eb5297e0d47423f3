// A producer system for tests of the entry points: cameras that open, report an access
// status and stream images into queued buffers, all under the test's control.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "codes.h"
#include "driver.h"
#include "system_tli.h"
#include "wek/testsupport/bounded_wait.h"

namespace gcbridge::testing {

// What the fake producer offers; it outlives the systems made from it, as a real producer's
// cameras outlive a driver registry.
struct FakeProducer {
  struct Camera {
    std::atomic<std::int32_t> accessStatus{kAccessOpenReadWrite};
    std::atomic<bool> failOpen{false};
    std::atomic<bool> armed{true};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
  };
  std::map<std::string, std::shared_ptr<Camera>> cameras;  // by device ID, set up before use
  std::atomic<int> systemsMade{0};
  std::atomic<bool> usable{true};
  // Images delivered when buffers are queued; false: the stream waits for deliver().
  std::atomic<bool> autoDeliver{true};
};

// A stream whose acquisition thread fills each queued buffer with its image number.
class FakeStream : public DataStream {
 public:
  FakeStream(std::shared_ptr<FakeProducer::Camera> camera, std::shared_ptr<FakeProducer> producer)
      : DataStream("Stream0", nullptr), camera_(std::move(camera)), producer_(std::move(producer)) {
    armed_ = true;
  }
  ~FakeStream() override { FakeStream::stopStreaming(); }

  bool startStreaming() override {
    std::lock_guard<std::mutex> fake(fakeLock_);
    if (streaming_) return true;
    if (!camera_->armed || recordingState() == 0) return false;
    if (acquisition_.joinable()) acquisition_.join();
    std::lock_guard<std::mutex> runGuard(runLock_);
    if (retired_) return false;
    queue_.open();
    ++run_;
    streaming_ = true;
    acquisition_ = wek::testsupport::BoundedThread("the fake stream's acquisition thread to end", [this] { run(); });
    return true;
  }

  void stopStreaming() override {
    std::lock_guard<std::mutex> fake(fakeLock_);
    {
      std::lock_guard<std::mutex> runGuard(runLock_);
      streaming_ = false;
    }
    queue_.wake();
    if (acquisition_.joinable()) acquisition_.join();
    // As the real stream: what is still queued ends, also without a thread.
    queue_.drain(kStatusCancelled);
    imageCounter_ = 0;
  }

  // Lets the thread fill the next queued buffer (manual mode).
  void deliver() { pending_.fetch_add(1); }
  int started() const { return starts_.load(); }

 private:
  void run() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++starts_;
    while (streaming_) {
      if (!queue_.waitForFront(streaming_)) break;
      // A stream left waiting for an image far longer than any test runs belongs to a test
      // that hung; the test's own deadline fails first.
      if (!wek::testsupport::wait_until(
              [&] { return !streaming_ || producer_->autoDeliver || pending_.load() != 0; },
              2 * wek::testsupport::kWaitLimit))
        wek::testsupport::abort_hung("the test to deliver an image or stop the fake stream");
      if (!streaming_) break;
      const auto front = queue_.claimFront();
      if (!front) continue;  // taken back by its caller
      if (!producer_->autoDeliver) pending_.fetch_sub(1);
      const std::uint64_t n = ++imageCounter_;
      if (front->data && front->length) std::memset(front->data, static_cast<int>(n & 0xFF), front->length);
      queue_.finishClaimed(kStatusDelivered);
      std::this_thread::yield();
    }
    queue_.drain(kStatusCancelled);
  }

  std::shared_ptr<FakeProducer::Camera> camera_;
  std::shared_ptr<FakeProducer> producer_;
  std::mutex fakeLock_;  // one start or stop at a time
  std::atomic<int> pending_{0};
  std::atomic<int> starts_{0};
  wek::testsupport::BoundedThread acquisition_;
};

class FakeDevice : public Device {
 public:
  FakeDevice(std::string id, std::shared_ptr<FakeProducer::Camera> camera,
             std::shared_ptr<FakeProducer> producer, HANDLE handle)
      : Device(std::move(id)), camera_(std::move(camera)), producer_(std::move(producer)), fixedHandle_(handle) {}

  HANDLE open(std::uint32_t number, const std::string& producerName) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (camera_->failOpen) return nullptr;
    ++camera_->opens;
    handle_ = fixedHandle_;
    openCount_ = 1;
    deviceNumber_ = number;
    producerName_ = producerName;
    auto stream = std::make_shared<FakeStream>(camera_, producer_);
    {
      std::lock_guard<std::mutex> state(stateLock_);
      streams_[stream->id()] = stream;
      activeStreamId_ = stream->id();
    }
    gate_.open();
    return handle_;
  }
  std::int32_t getAccessStatus() override { return camera_->accessStatus.load(); }
  FakeProducer::Camera& camera() const { return *camera_; }
  std::shared_ptr<FakeStream> fakeStream() const {
    return std::static_pointer_cast<FakeStream>(activeStream());
  }

 protected:
  void closeLast() override {
    ++camera_->closes;
    Device::closeLast();
  }

 private:
  std::shared_ptr<FakeProducer::Camera> camera_;
  std::shared_ptr<FakeProducer> producer_;
  HANDLE fixedHandle_;
};

class FakeInterface : public Interface {
 public:
  FakeInterface(std::shared_ptr<FakeProducer> producer) : Interface("FAKE-IF0"), producer_(std::move(producer)) {}
  void updateDeviceMap() override {
    std::lock_guard<std::mutex> guard(lock_);
    std::uintptr_t index = 0;
    for (auto& [id, camera] : producer_->cameras) {
      ++index;
      if (!devices_.count(id))
        devices_[id] = std::make_shared<FakeDevice>(id, camera, producer_,
                                                    reinterpret_cast<HANDLE>(0x1000 + index));
    }
  }

 private:
  std::shared_ptr<FakeProducer> producer_;
};

class FakeSystem : public SystemTLI {
 public:
  FakeSystem(const std::string& name, std::shared_ptr<FakeProducer> producer)
      : SystemTLI(name), producer_(std::move(producer)) {}
  bool isUsable() const override { return producer_->usable; }
  void updateInterfaces() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (interfaces_.empty()) interfaces_["FAKE-IF0"] = std::make_shared<FakeInterface>(producer_);
  }

 private:
  std::shared_ptr<FakeProducer> producer_;
};

// Installs the fake producer as the way systems are made, for the life of the object.
class FakeProducerScope {
 public:
  explicit FakeProducerScope(int cameras = 2) : producer(std::make_shared<FakeProducer>()) {
    for (int i = 1; i <= cameras; ++i)
      producer->cameras["CAM-" + std::to_string(i)] = std::make_shared<FakeProducer::Camera>();
    auto p = producer;
    previous_ = Driver::setSystemFactory([p](const std::string& name) {
      ++p->systemsMade;
      return std::make_shared<FakeSystem>(name, p);
    });
  }
  ~FakeProducerScope() {
    Driver::shutdown();
    Driver::setSystemFactory(previous_);
  }
  FakeProducer::Camera& camera(int i) { return *producer->cameras["CAM-" + std::to_string(i)]; }

  std::shared_ptr<FakeProducer> producer;

 private:
  Driver::SystemFactory previous_;
};

}  // namespace gcbridge::testing
