// The writer thread's failure paths: a full ring, a stalled disk, a failing disk, a close
// that cannot stop the thread in time, and a disk that really fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "mm_gate.h"
#include "mm_test_fixture.h"
#include "wek/platform/prompt.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/small_disk.h"

namespace wek::imgio {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace std::chrono_literals;

class PromptRecorder {
 public:
  explicit PromptRecorder(std::function<wek::platform::PromptAnswer(const std::string&)> answer) {
    wek::platform::set_prompt_hook([this, answer](const wek::platform::PromptRequest& r) {
      texts.push_back(r.text);
      return answer(r.text);
    });
  }
  ~PromptRecorder() {
    wek::platform::set_prompt_hook({});
    CMMFileSaver::SetAskOnTimeout(true);
  }
  std::vector<std::string> texts;
};

TEST(ImgioWriterThread, FullRingWithoutWaitIs23) {
  Gate g;
  GateSaver s(g, stalled_disk_timings());
  std::vector<std::uint8_t> img(128, 1);
  fill_ring(s, g, img);
  EXPECT_EQ(s.SaveImage(img.data(), false, nullptr, 0, nullptr), kMMBufferFull);
  g.set_open(true);
  EXPECT_EQ(s.Close(true), 0);
  EXPECT_EQ(g.written, 2);
}

TEST(ImgioWriterThread, StalledDiskAsksThroughThePromptHook) {
  struct Case {
    const char* name;
    wek::platform::PromptAnswer go_on, ask_again;
    std::size_t prompts;  // questions asked before the save gives up with 24
  };
  const Case cases[] = {
      {"user stops at the first question", wek::platform::PromptAnswer::no, wek::platform::PromptAnswer::yes, 1},
      {"user goes on and keeps being asked", wek::platform::PromptAnswer::yes, wek::platform::PromptAnswer::yes, 4},
      {"user goes on and is not asked again", wek::platform::PromptAnswer::yes, wek::platform::PromptAnswer::no, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRecorder hook([&](const std::string& text) {
      return text.rfind("Timeout", 0) == 0 ? c.go_on : c.ask_again;
    });
    Gate g;
    GateSaver s(g, stalled_disk_timings());
    std::vector<std::uint8_t> img(128, 1);
    fill_ring(s, g, img);
    EXPECT_EQ(s.SaveImage(img.data(), true, nullptr, 0, nullptr), kMMWaitFailed);
    EXPECT_EQ(hook.texts.size(), c.prompts);
    EXPECT_EQ(hook.texts.front(),
              "Timeout while trying to safe the next image (8s!!).\r\nCheck hard disc drive access! Continue?");
    g.set_open(true);
    EXPECT_EQ(s.Close(true), 0);
  }
}

TEST(ImgioWriterThread, WithoutAHookTheWaitGoesOnAndEnds) {
  Gate g;
  GateSaver s(g, stalled_disk_timings());
  std::vector<std::uint8_t> img(128, 1);
  fill_ring(s, g, img);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s.SaveImage(img.data(), true, nullptr, 0, nullptr), kMMWaitFailed);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 3 * 40ms);  // every try was waited for
  g.set_open(true);
  EXPECT_EQ(s.Close(true), 0);
}

TEST(ImgioWriterThread, SlotFreedDuringTheWaitIsUsed) {
  Gate g;
  // The disk moves again: the wait must hold until it does, however busy the machine.
  GateSaver s(g, recording_timings());
  std::vector<std::uint8_t> img(128, 1);
  fill_ring(s, g, img);
  wek::testsupport::BoundedThread opener("the gate opener to end", [&] {
    std::this_thread::sleep_for(10ms);
    g.set_open(true);
  });
  img.assign(128, 9);
  EXPECT_EQ(s.SaveImage(img.data(), true, nullptr, 0, nullptr), 0);
  opener.join();
  EXPECT_EQ(s.Close(true), 0);
  EXPECT_EQ(g.written, 3);
  EXPECT_EQ(g.last, img);
}

TEST(ImgioWriterThread, FailureReachesTheNextSaveAndTheClose) {
  for (int error : {kMMCannotWrite, kMMDiskFull}) {
    SCOPED_TRACE(error);
    Gate g;
    g.fail_from = 3;
    g.fail_error = error;
    CMMWriterTimings t = stalled_disk_timings();
    t.ring_wait_ms = 5000;  // a "ring full" wait would show as a slow test
    GateSaver s(g, t);
    ASSERT_EQ(s.Open(gate_info(4)), 0);
    std::vector<std::uint8_t> img(128, 1);
    int result = 0, saved = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (result == 0 && saved < 10000) {
      result = s.SaveImage(img.data(), true, nullptr, 0, nullptr);
      if (result == 0) ++saved;
    }
    EXPECT_EQ(result, error);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    EXPECT_EQ(s.SaveImage(img.data(), true, nullptr, 0, nullptr), error);
    EXPECT_EQ(s.Close(true), error);
    EXPECT_EQ(g.written, 3);
  }
}

TEST(ImgioWriterThread, CloseThatTimesOutLeavesTheRingToTheThread) {
  Gate g;
  CMMWriterTimings t = stalled_disk_timings();
  t.drain_wait_ms = 20;
  t.stop_wait_ms = 20;
  t.stop_extra_wait_ms = 20;
  std::vector<std::uint8_t> img(128, 7);
  wek::testsupport::BoundedThread opener;
  {
    GateSaver s(g, t);
    g.set_open(false);
    ASSERT_EQ(s.Open(gate_info(3)), 0);
    ASSERT_EQ(s.SaveImage(img.data(), false, nullptr, 0, nullptr), 0);
    wait_for_first_write(g);
    EXPECT_EQ(s.Close(true), kMMWaitFailed);
    EXPECT_EQ(s.Close(true), kMMWaitFailed);  // still stuck
    opener = wek::testsupport::BoundedThread("the gate opener to end", [&] {
      std::this_thread::sleep_for(30ms);
      g.set_open(true);
    });
    // Leaving the scope waits for the thread, which still reads its slot.
  }
  opener.join();
  EXPECT_EQ(g.written, 1);
  EXPECT_EQ(g.last, img);
}

// A volume with room for a set number of images. Its writer finishes only the images the test
// lets it, and the test can let it finish some inside a measurement of the volume, as when the
// caller is held up between counting its ring and measuring (a busy machine).
struct TightVolume {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t capacity = 0;  // images the volume holds, less what another program took
  std::size_t allowed = 0;     // images the writer may have finished
  std::size_t begun = 0;       // images the writer has begun to write
  std::vector<std::vector<std::uint8_t>> written;
  std::uint64_t image_size = 0;
  std::function<void()> during_measurement;  // on the caller's thread, inside each measurement

  std::uint64_t Room() const { return capacity > written.size() ? capacity - written.size() : 0; }  // mu held
  std::size_t Finished() {
    std::lock_guard l(mu);
    return written.size();
  }
  // Lets the writer finish images up to `n` in all and waits until it has, and until it has
  // begun `begun_at_least` images (it took its count of those finished when it went on).
  void LetWrite(std::size_t n, std::size_t begun_at_least = 0) {
    std::unique_lock l(mu);
    allowed = n;
    cv.notify_all();
    if (!cv.wait_for(l, wek::testsupport::kWaitLimit, [&] { return written.size() >= n && begun >= begun_at_least; }))
      wek::testsupport::abort_hung("the writer to finish image " + std::to_string(n));
  }
  void LetGo() {
    std::lock_guard l(mu);
    allowed = SIZE_MAX;
    cv.notify_all();
  }
};

class TightVolumeFile : public CMMOutputFile {
 public:
  explicit TightVolumeFile(TightVolume& v) : v_(v) {}
  int Open(int) override {
    std::lock_guard l(v_.mu);
    room_ = v_.Room();
    return 0;
  }
  int WriteImage(const std::uint8_t* slot) override {
    std::unique_lock l(v_.mu);
    room_ = v_.Room();  // measured before each image, as the writer does near a full volume
    ++v_.begun;
    v_.cv.notify_all();
    if (!v_.cv.wait_for(l, wek::testsupport::kWaitLimit, [&] { return v_.written.size() < v_.allowed; })) {
      ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for the test to let image "
                    << v_.written.size() << " be written";
      return kMMCannotWrite;
    }
    if (v_.Room() == 0) return kMMCannotWrite;  // an image was taken that the volume has no room for
    v_.written.emplace_back(slot, slot + v_.image_size);
    v_.cv.notify_all();
    return 0;
  }
  std::optional<std::uint64_t> TakeRoom() override {
    std::optional<std::uint64_t> room;
    room.swap(room_);
    return room;
  }
  std::optional<std::uint64_t> RoomNow() const override {
    if (v_.during_measurement) v_.during_measurement();
    std::lock_guard l(v_.mu);
    return v_.Room();
  }

 private:
  TightVolume& v_;
  std::optional<std::uint64_t> room_;
};

class TightVolumeSaver : public CMMFileSaver {
 public:
  TightVolumeSaver(TightVolume& v, const CMMWriterTimings& t) : CMMFileSaver(t), v_(v) {}

 protected:
  std::unique_ptr<CMMOutputFile> CreateOutputFile(const CMMFileInfo& info) override {
    v_.image_size = info.image_size;
    return std::make_unique<TightVolumeFile>(v_);
  }

 private:
  TightVolume& v_;
};

// Near a full volume each image offered measures the room again beside the writer thread. The
// images the thread writes during that measurement are counted once, however many they are, and
// room another program took is not given out: the ring takes exactly the images the volume has
// room for, refuses the next with 22, and the file gets every image taken, in order.
TEST(ImgioWriterDiskFull, RoomMeasuredBesideTheWriterCountsEachImageOnce) {
  enum class During { nothing, whole_ring_written_once, one_image_written_each_time };
  struct Case {
    const char* name;
    std::size_t queued;    // images taken while the writer waits
    During during;         // what the writer does while the caller measures from then on
    std::uint64_t taken;   // images' room another program takes once the queued ones are written
  };
  const Case cases[] = {
      {"the writer empties the ring while the caller measures", 6, During::whole_ring_written_once, 0},
      {"the writer finishes an image during each measurement", 6, During::one_image_written_each_time, 0},
      {"another program takes room between images", 4, During::nothing, 3},
  };
  constexpr std::uint64_t kCapacity = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TightVolume v;
    v.capacity = kCapacity;
    TightVolumeSaver s(v, recording_timings());
    ASSERT_EQ(s.Open(gate_info(32)), 0);  // a ring far larger than the room
    std::size_t taken = 0;
    auto save = [&] {
      const std::vector<std::uint8_t> img = pattern(static_cast<std::size_t>(v.image_size), static_cast<std::uint32_t>(taken));
      return s.SaveImage(img.data(), false, nullptr, 0, nullptr);
    };
    for (; taken < c.queued; ++taken) ASSERT_EQ(save(), 0) << taken;
    if (c.taken != 0) {
      v.LetWrite(c.queued);
      std::lock_guard l(v.mu);
      v.capacity -= c.taken;
    }
    bool held = false;
    if (c.during == During::whole_ring_written_once)
      v.during_measurement = [&] {
        if (held) return;
        held = true;
        v.LetWrite(taken);
        v.LetGo();
      };
    else if (c.during == During::one_image_written_each_time)
      v.during_measurement = [&] {
        const std::size_t finished = v.Finished();
        if (finished < taken) v.LetWrite(finished + 1, finished + 1 < taken ? finished + 2 : 0);
      };
    else
      v.LetGo();
    int result = 0;
    while (taken < 2 * kCapacity && (result = save()) == 0) ++taken;
    v.during_measurement = nullptr;
    v.LetGo();
    EXPECT_EQ(result, kMMDiskFull);
    const std::uint64_t room = kCapacity - c.taken;
    EXPECT_EQ(taken, room);
    EXPECT_EQ(s.Close(true), kMMDiskFull);
    EXPECT_EQ(v.written.size(), room);
    for (std::size_t i = 0; i < v.written.size(); ++i)
      EXPECT_TRUE(v.written[i] == pattern(static_cast<std::size_t>(v.image_size), static_cast<std::uint32_t>(i)))
          << "pixels of image " << i;
  }
}

// A volume with room for a few images more than are written, and a ring far larger than that
// room: every image is taken, none is refused, and each reads back with its own pixels.
TEST(ImgioWriterDiskFull, SmallVolumeTakesEveryImageItHasRoomFor) {
  constexpr int kImages = 40;
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    wek::testsupport::TempDir dir;
    const std::string name = kind == 1 ? "room.tif" : "room.wekraw";
    CMMFileInfo info = make_info((dir.path() / "disk" / name).string(), 128, 128, 16, kind);
    info.ring_slots = 200;
    // Pixels, record and directory of an image, then the writer's slack and the header.
    const std::uint64_t per_image = info.image_size + info.record_size + 8 + 300;
    wek::testsupport::SmallDisk disk(dir.path() / "disk", (kImages + 3) * per_image + (72 << 10));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    Written w;
    EXPECT_EQ(write_recording(info, kImages, [](int) { return true; }, w), 0);
    expect_reads_back(info.file_name, w);
    if (fs::exists("/usr/bin/tiffinfo")) {
      const TiffInfo t = tiffinfo(info.file_name);
      EXPECT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.directories(), static_cast<std::size_t>(kImages)) << t.err;
    }
  }
}

TEST(ImgioWriterDiskFull, EveryImageReportedSavedIsReadable) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    wek::testsupport::TempDir dir;
    wek::testsupport::SmallDisk disk(dir.path() / "disk", 2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string file = (dir.path() / "disk" / (kind == 1 ? "full.tif" : "full.wekraw")).string();
    CMMFileInfo info = make_info(file, 128, 128, 16, kind);
    info.ring_slots = 4;
    CMMFileSaver s(recording_timings());
    ASSERT_EQ(s.Open(info), 0);
    Written w;
    int result = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
      auto img = pattern(static_cast<std::size_t>(info.image_size), static_cast<std::uint32_t>(i));
      Bild b = make_bild(128, 128, 2);
      b.eventNumber = static_cast<std::uint32_t>(i);
      result = s.SaveImage(img.data(), true, bild_header(&b), kBildHeaderSize, nullptr);
      if (result == 0) {
        w.images.push_back(std::move(img));
        w.has_record.push_back(true);
      }
    }
    EXPECT_EQ(result, kMMDiskFull);
    EXPECT_EQ(s.Close(true), kMMDiskFull);
    EXPECT_GT(w.images.size(), 10u);
    expect_reads_back(file, w);
    if (fs::exists("/usr/bin/tiffinfo")) {
      const TiffInfo t = tiffinfo(file);
      EXPECT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.directories(), w.images.size()) << t.err;
    }
  }
}

// A file that another program cuts or replaces while the writer keeps it open, with the
// directories of three images still to write: nothing more goes into it, neither those
// directories (they would lie beyond a cut file's end) nor a further image; the close says
// why, and a cut file reads back only images it still holds.
TEST(ImgioWriterFileChanged, CutOrReplacedFileIsNotWrittenInto) {
  CMMWriterTimings timings = recording_timings();
  timings.settle_idle_ms = 600000;  // the directories stay pending until the close
  for (Allocation a : {Allocation::ahead, Allocation::not_ahead}) {
    for (int kind : {1, 2}) {
      for (bool replace : {false, true}) {
        for (bool next_image : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "kind " << kind << ", " << allocation_name(a)
                                            << (replace ? ", replaced" : ", cut")
                                            << (next_image ? ", then an image" : ", then the close"));
          wek::testsupport::TempDir dir;
          const std::string file = (dir.path() / (kind == 1 ? "rec.tif" : "rec.wekraw")).string();
          CMMFileInfo info = make_info(file, 64, 64, 16, kind);
          info.ring_slots = 8;
          FinishingSaver s(timings, a);
          ASSERT_EQ(s.Open(info), 0);
          Written w;
          auto save = [&](int i) {
            auto img = pattern(static_cast<std::size_t>(info.image_size), static_cast<std::uint32_t>(i));
            Bild b = make_bild(64, 64, 2);
            b.eventNumber = static_cast<std::uint32_t>(i);
            const int r = s.SaveImage(img.data(), true, bild_header(&b), kBildHeaderSize, nullptr);
            w.images.push_back(std::move(img));
            w.has_record.push_back(true);
            return r;
          };
          for (int i = 0; i < 4; ++i) ASSERT_EQ(save(i), 0) << i;
          // The other program comes once the writer is idle (a cut that meets one of the
          // writer's writes is the next test's matter).
          ASSERT_TRUE(wek::testsupport::eventually([&] { return s.finished.load() == 4; },
                                                   "the writer to be done with all four images",
                                                   [&] { return std::to_string(s.finished.load()) + " done"; }));
          const std::uintmax_t half = fs::file_size(file) / 2;
          if (replace) {
            fs::copy_file(file, file + ".new");
            fs::resize_file(file + ".new", half);
            fs::rename(file + ".new", file);
          } else {
            fs::resize_file(file, half);
          }
          const std::vector<std::uint8_t> left = read_bytes(file);
          if (next_image) save(4);
          EXPECT_EQ(s.Close(true), kMMFileChanged);
          EXPECT_TRUE(read_bytes(file) == left) << "the writer wrote into the changed file";
          if (!replace) {
            CMMFileReader r;
            CMMInputFileInfo fi;
            ASSERT_EQ(r.Open(file), 0);
            ASSERT_EQ(r.GetFileInfo(fi), 0);
            EXPECT_LT(fi.image_count, 4u);
            w.images.resize(fi.image_count);
            w.has_record.resize(fi.image_count);
            expect_reads_back(file, w);
          }
        }
      }
    }
  }
}

// The writer's own file of either kind, written without the thread; another program's cut
// lands right after the writer's next check that the file is unchanged, before the write
// that follows the check.
class CutAfterCheck : public OutputOn<CMMOutputTifFile> {
 public:
  CutAfterCheck(const CMMFileInfo& info, bool big, Allocation a)
      : OutputOn<CMMOutputTifFile>(info, recording_timings(), a), big_(big) {}
  mutable std::function<void()> cut;  // run once, after the check numbered cut_after_check
  mutable int cut_after_check = 1;

 protected:
  bool Big() const override { return big_; }
  int CheckUnchanged() const override {
    const int result = CMMOutputTifFile::CheckUnchanged();
    if (cut && --cut_after_check == 0) std::exchange(cut, {})();
    return result;
  }

 private:
  bool big_;
};

// Each write after such a check lengthens the file from where the writer left it: done in
// place, it would make a cut file exactly as long as the writer expects, and no later check
// of the length could see the cut (the images cut away would read back as zeros, and the
// close report success). The write itself must see the cut: nothing more goes into the file,
// and the step reports the change.
TEST(ImgioWriterFileChanged, ACutJustBeforeAWriteIsSeenByThatWrite) {
  struct Case {
    const char* step;
    int images;       // written before the cut
    bool next_image;  // the step after the cut: another image, else the close
    int check = 1;    // the cut lands after this check of the step
  };
  // The close checks twice: before its directories and after them. Where room was written
  // for directories, the close cuts it off after its last check; on a file system that
  // allocates ahead, nothing follows that check.
  const Case cases[] = {
      {"the next image", 3, true},
      {"the close, with directories pending", 3, false},
      {"the close, of a file that ends with its last directory block", 1, false},
      {"the close, after its last check", 3, false, 2},
  };
  for (Allocation a : {Allocation::ahead, Allocation::not_ahead}) {
    for (int kind : {1, 2}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind << ", " << allocation_name(a) << ", " << c.step);
        wek::testsupport::TempDir dir;
        const std::string file = (dir.path() / (kind == 1 ? "rec.tif" : "rec.wekraw")).string();
        CMMFileInfo info = make_info(file, 64, 64, 16, kind);
        CutAfterCheck out(info, kind == 2, a);
        ASSERT_EQ(out.Open(0), 0);
        auto slot = [&](int i) {
          std::vector<std::uint8_t> s =
              pattern(static_cast<std::size_t>(info.image_size), static_cast<std::uint32_t>(i));
          Bild b = make_bild(64, 64, 2);
          b.eventNumber = static_cast<std::uint32_t>(i);
          const auto* record = static_cast<const std::uint8_t*>(bild_header(&b));
          const std::uint32_t n = kBildHeaderSize;
          s.insert(s.end(), reinterpret_cast<const std::uint8_t*>(&n), reinterpret_cast<const std::uint8_t*>(&n) + 4);
          s.insert(s.end(), record, record + n);
          s.insert(s.end(), 4, 0);
          return s;
        };
        for (int i = 0; i < c.images; ++i) ASSERT_EQ(out.WriteImage(slot(i).data()), 0) << i;
        std::vector<std::uint8_t> left;
        out.cut_after_check = c.check;
        out.cut = [&] {
          fs::resize_file(file, fs::file_size(file) / 2);
          left = read_bytes(file);
        };
        if (c.next_image) {
          EXPECT_EQ(out.WriteImage(slot(c.images).data()), kMMFileChanged);
        }
        EXPECT_EQ(out.Close(), c.check == 2 && a == Allocation::ahead ? kMMOk : kMMFileChanged);
        EXPECT_FALSE(left.empty()) << "the cut was not made";
        EXPECT_TRUE(read_bytes(file) == left) << "the writer wrote into the cut file";
      }
    }
  }
}

// The file's own steps after another program changed its length: an append and the room kept
// for directories. Keeping that room must not lengthen the file again either, whether it is
// allocated or written.
TEST(ImgioWriterFileChanged, AppendOrRoomAfterALengthChangeFindTheFileChanged) {
  for (Allocation a : {Allocation::ahead, Allocation::not_ahead}) {
    for (bool cut : {true, false}) {
      for (bool room : {false, true}) {
        SCOPED_TRACE(::testing::Message() << allocation_name(a) << ", " << (cut ? "cut" : "lengthened") << ", then "
                                          << (room ? "room kept" : "an append"));
        wek::testsupport::TempDir dir;
        const fs::path file = dir.path() / "f.bin";
        std::unique_ptr<CTifFile> owned =
            a == Allocation::ahead ? std::make_unique<CTifFile>() : std::make_unique<CannotAllocateAheadFile>();
        CTifFile& f = *owned;
        ASSERT_TRUE(f.Create(file.string()));
        const std::vector<std::uint8_t> bytes(4096, 7);
        ASSERT_TRUE(f.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(f.Unchanged());
        fs::resize_file(file, cut ? 1000 : 5000);
        const std::vector<std::uint8_t> left = read_bytes(file);
        if (room)
          f.Reserve(8192);
        else
          EXPECT_FALSE(f.Write(bytes.data(), bytes.size()));
        EXPECT_FALSE(f.Unchanged());
        EXPECT_TRUE(read_bytes(file) == left);
      }
    }
  }
}

}  // namespace
}  // namespace wek::imgio
