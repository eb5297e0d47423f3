// A writer whose disk the test controls: writes block while the gate is shut and fail from a
// chosen image on. For the tests of the writer thread's waits and failures.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "mm_test_fixture.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::imgio::test {

// An output file that the test controls: writes block while the gate is shut and fail from
// a chosen image on.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int fail_from = -1;
  int fail_error = kMMCannotWrite;
  std::atomic<int> written{0};
  std::atomic<int> entered{0};
  std::uint64_t image_size = 0;
  std::vector<std::uint8_t> last;  // bytes of the last image written
  void set_open(bool o) {
    {
      std::lock_guard l(mu);
      open = o;
    }
    cv.notify_all();
  }
};

class GateFile : public CMMOutputFile {
 public:
  explicit GateFile(Gate& g) : g_(g) {}
  int WriteImage(const std::uint8_t* slot) override {
    const int n = g_.entered++;
    std::unique_lock l(g_.mu);
    if (!g_.cv.wait_for(l, wek::testsupport::kWaitLimit, [&] { return g_.open; })) {
      ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count()
                    << " ms for the test to open the gate; image " << n << " stays unwritten";
      return kMMCannotWrite;
    }
    if (g_.fail_from >= 0 && n >= g_.fail_from) return g_.fail_error;
    g_.last.assign(slot, slot + g_.image_size);  // reads the slot after the wait
    ++g_.written;
    return 0;
  }

 private:
  Gate& g_;
};

class GateSaver : public CMMFileSaver {
 public:
  GateSaver(Gate& g, const CMMWriterTimings& t) : CMMFileSaver(t), g_(g) {}

 protected:
  std::unique_ptr<CMMOutputFile> CreateOutputFile(const CMMFileInfo& info) override {
    g_.image_size = info.image_size;
    return std::make_unique<GateFile>(g_);
  }

 private:
  Gate& g_;
};

inline CMMFileInfo gate_info(int slots) {
  CMMFileInfo i = make_info("/nonexistent/unused.tif", 16, 4, 16, 1);
  i.ring_slots = slots;
  return i;
}

// Until the writer thread has begun to write the first image (and waits at the shut gate). The
// writer stays at the gate, so the test cannot go on without it.
inline void wait_for_first_write(Gate& g) {
  if (!wek::testsupport::wait_until([&] { return g.entered.load() > 0; }))
    wek::testsupport::abort_hung("the writer thread to begin writing the first image");
}

// Fills a two-slot ring while the first write hangs.
inline void fill_ring(GateSaver& s, Gate& g, std::vector<std::uint8_t>& img) {
  g.set_open(false);
  ASSERT_EQ(s.Open(gate_info(2)), 0);
  ASSERT_EQ(s.SaveImage(img.data(), false, nullptr, 0, nullptr), 0);
  wait_for_first_write(g);
  ASSERT_EQ(s.SaveImage(img.data(), false, nullptr, 0, nullptr), 0);
}

// A file on a file system that cannot allocate ahead (ext2, and others used on removable
// disks): every allocation behind the file's end fails as it does there.
class CannotAllocateAheadFile : public CTifFile {
 protected:
  int AllocateAhead(std::uint64_t, std::uint64_t) override { return EOPNOTSUPP; }
};

// Where a writer's file lies: a file system that allocates ahead (the test's own folder), or
// one that cannot.
enum class Allocation { ahead, not_ahead };

inline const char* allocation_name(Allocation a) {
  return a == Allocation::ahead ? "allocates ahead" : "cannot allocate ahead";
}

// The writer's output file of either kind (Base: CMMOutputTifFile or CMMOutputBigTifFile) on
// such a file system.
template <class Base>
class OutputOn : public Base {
 public:
  OutputOn(const CMMFileInfo& info, const CMMWriterTimings& t, Allocation a) : Base(info, t), allocation_(a) {}

 protected:
  std::unique_ptr<CTifFile> NewFile() const override {
    if (allocation_ == Allocation::ahead) return Base::NewFile();
    return std::make_unique<CannotAllocateAheadFile>();
  }

 private:
  Allocation allocation_;
};

// The writer of either kind, counting the images it is done with: their WriteImage has
// returned, so nothing of them is still to be written.
class FinishingSaver : public CMMFileSaver {
 public:
  explicit FinishingSaver(const CMMWriterTimings& t, Allocation a = Allocation::ahead)
      : CMMFileSaver(t), timings_(t), allocation_(a) {}
  std::atomic<int> finished{0};

 protected:
  template <class Base>
  class File : public OutputOn<Base> {
   public:
    File(const CMMFileInfo& info, const CMMWriterTimings& t, Allocation a, std::atomic<int>& finished)
        : OutputOn<Base>(info, t, a), finished_(finished) {}
    int WriteImage(const std::uint8_t* slot) override {
      const int result = Base::WriteImage(slot);
      ++finished_;
      return result;
    }

   private:
    std::atomic<int>& finished_;
  };
  std::unique_ptr<CMMOutputFile> CreateOutputFile(const CMMFileInfo& info) override {
    if (info.kind == kWriteKindTiff)
      return std::make_unique<File<CMMOutputTifFile>>(info, timings_, allocation_, finished);
    return std::make_unique<File<CMMOutputBigTifFile>>(info, timings_, allocation_, finished);
  }

 private:
  CMMWriterTimings timings_;
  Allocation allocation_;
};

}  // namespace wek::imgio::test
