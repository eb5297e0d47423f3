// Exchange of the dialog's record copy with callers' records of the three forms. Every record
// sits between sentinel bytes, and every byte of the receiving record is checked: it either
// came from its place in the other record or kept its old value.
#include "../record_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "../../api/dialog_results.h"
#include "../record_forms.h"

namespace wek::campanel::record {
namespace {

namespace rec = tq5::rec;
using tq5::CameraSettingsRecord;

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kSentinel = 0xA5;

// A caller's record of one form between two runs of sentinel bytes, filled with a pattern
// that differs per `seed`, with the block and description size words set as given.
class GuardedRecord {
 public:
  GuardedRecord(std::uint16_t size, unsigned seed) : size_(size), buf_(size + 2 * kGuard, kSentinel) {
    for (std::size_t i = 0; i < size; ++i) data()[i] = static_cast<std::uint8_t>(i * 7 + seed * 13 + 1);
    set16(rec::recordSize, size);
  }
  std::uint8_t* data() { return buf_.data() + kGuard; }
  const std::uint8_t* data() const { return buf_.data() + kGuard; }
  std::uint16_t size() const { return size_; }
  void set16(std::size_t off, std::uint16_t v) { std::memcpy(data() + off, &v, 2); }
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (buf_[i] != kSentinel || buf_[kGuard + size_ + i] != kSentinel) return false;
    }
    return true;
  }

 private:
  std::uint16_t size_;
  std::vector<std::uint8_t> buf_;
};

// The size words of a record as the camera library writes them for each form.
void set_size_words(GuardedRecord& r) {
  const RecordForm& f = *form_of_size(r.size());
  const std::uint16_t sensor = r.size() == kFormCurrent ? 8000 : r.size() == kForm10272 ? 1872 : 552;
  const std::uint16_t timing = r.size() == kForm10272 ? 1140 : 2352;
  const std::uint16_t words[kBlockCount] = {1460, sensor, timing, 188, 100, 2244, 3184};
  for (std::size_t i = 0; i < kBlockCount; ++i) r.set16(f.block[i], words[i]);
  r.set16(rec::description, 436);
  if (f.has_second_description) r.set16(rec::description2, 436);
  if (r.size() == kFormCurrent) r.set16(rec::recordVersion, 102);
}

struct Region {
  std::size_t to, from, length;
};

// What the conversion moves between the current form and `older`, as offsets in the receiving
// and the giving record, given which blocks' size words disagree.
std::vector<Region> expected_regions(const RecordForm& older, bool into_current,
                                     const std::set<Block>& disagree) {
  std::vector<Region> regions;
  auto add = [&](std::size_t current_off, std::size_t older_off, std::size_t len) {
    regions.push_back(into_current ? Region{current_off, older_off, len} : Region{older_off, current_off, len});
  };
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const Block b = static_cast<Block>(i);
    if (!disagree.count(b)) {
      add(kCurrentForm.block[i], older.block[i], kBlockCopySize[i]);
    } else if (b == Block::sensor) {
      add(rec::description, rec::description, 436);
      if (older.size == kForm10272 && into_current) add(rec::description2, rec::description2, 436);
      const std::size_t fields[][2] = {{0, 2},  {2, 2},  {4, 2},  {6, 2},  {8, 2},
                                       {10, 2}, {12, 2}, {16, 4}, {20, 2}, {22, 2},
                                       {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}};
      for (auto& f : fields) add(rec::sensorFormat + f[0], older.sensor_settings + f[0], f[1]);
    } else if (b == Block::timing && older.size == kForm10272) {
      const std::size_t fields[][2] = {{2, 2},    {4, 2},    {16, 64},  {536, 64}, {1048, 2},
                                       {1050, 2}, {1052, 2}, {1054, 2}, {1056, 4}, {1060, 2},
                                       {1062, 2}, {1064, 4}, {1068, 2}, {1072, 4}, {1076, 2},
                                       {1080, 4}, {1084, 4}};
      for (auto& f : fields) add(rec::timingBlock + f[0], older.block[2] + f[0], f[1]);
    }
  }
  return regions;
}

// Every byte of `after` comes from `from` where a region says so (later regions win) and
// equals `before` everywhere else.
void expect_bytes(const std::uint8_t* after, const std::vector<std::uint8_t>& before,
                  const std::uint8_t* from, const std::vector<Region>& regions,
                  std::size_t first_checked = 0) {
  std::vector<std::uint8_t> expected = before;
  for (const Region& r : regions) std::memcpy(expected.data() + r.to, from + r.from, r.length);
  std::size_t mismatches = 0;
  for (std::size_t i = first_checked; i < expected.size() && mismatches < 5; ++i) {
    if (after[i] != expected[i]) {
      ++mismatches;
      ADD_FAILURE() << "byte " << i << " is " << int(after[i]) << ", expected " << int(expected[i]);
    }
  }
}

std::vector<std::uint8_t> snapshot(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

CameraSettingsRecord current_copy(unsigned seed) {
  GuardedRecord r(kFormCurrent, seed);
  set_size_words(r);
  CameraSettingsRecord c;
  std::memcpy(c.bytes, r.data(), kFormCurrent);
  return c;
}

TEST(RecordConversion, CurrentFormOfVersion102IsCopiedWholeBothWays) {
  GuardedRecord caller(kFormCurrent, 1);
  set_size_words(caller);
  CameraSettingsRecord copy = current_copy(2);
  ASSERT_EQ(ConvertRecordIn(copy, caller.data()), 0u);
  EXPECT_EQ(std::memcmp(copy.bytes, caller.data(), kFormCurrent), 0);

  GuardedRecord out(kFormCurrent, 3);
  ASSERT_EQ(ConvertRecordOut(copy, out.data()), 0u);
  EXPECT_EQ(std::memcmp(out.data(), copy.bytes, kFormCurrent), 0);
  EXPECT_TRUE(caller.guards_intact());
  EXPECT_TRUE(out.guards_intact());
}

TEST(RecordConversion, RecordsOfOtherSizesOrVersionsAreRefused) {
  struct Case {
    std::uint16_t size, version;
  };
  for (const Case c : {Case{kFormCurrent, 101}, Case{10000, 102}, Case{0, 0}, Case{17615, 102}}) {
    SCOPED_TRACE(testing::Message() << c.size << " v" << c.version);
    GuardedRecord caller(kFormCurrent, 4);
    caller.set16(rec::recordSize, c.size);
    caller.set16(rec::recordVersion, c.version);
    CameraSettingsRecord copy = current_copy(5);
    tq5::rec_set<std::uint16_t>(copy, rec::recordSize, 0);
    const auto copy_before = snapshot(copy.bytes, kFormCurrent);
    EXPECT_EQ(ConvertRecordIn(copy, caller.data()), WEK_ERROR_DLG_WRONG_RECORD);
    // Only the copy's size word is set.
    EXPECT_EQ(tq5::rec_get<std::uint16_t>(copy, rec::recordSize), kFormCurrent);
    expect_bytes(copy.bytes, copy_before, caller.data(), {}, 2);

    const auto caller_before = snapshot(caller.data(), kFormCurrent);
    EXPECT_EQ(ConvertRecordOut(copy, caller.data()), c.size == kFormCurrent ? 0u : WEK_ERROR_DLG_WRONG_RECORD);
    if (c.size != kFormCurrent) expect_bytes(caller.data(), caller_before, copy.bytes, {});
    EXPECT_TRUE(caller.guards_intact());
  }
}

TEST(RecordConversion, CopyOfAnotherVersionIsNotGivenOutInTheCurrentForm) {
  CameraSettingsRecord copy = current_copy(6);
  tq5::rec_set<std::uint16_t>(copy, rec::recordVersion, 101);
  GuardedRecord out(kFormCurrent, 7);
  const auto before = snapshot(out.data(), kFormCurrent);
  EXPECT_EQ(ConvertRecordOut(copy, out.data()), WEK_ERROR_DLG_WRONG_RECORD);
  expect_bytes(out.data(), before, copy.bytes, {});
  EXPECT_EQ(ConvertRecordOut(copy, nullptr), WEK_ERROR_DLG_WRONG_RECORD);
}

// The older forms, both ways, with their own size words (the sensor block, and in the 10272
// form the timing block, differ from the current form's) and with one further block whose
// size word is disturbed.
TEST(RecordConversion, OlderFormsAreConvertedBlockByBlock) {
  struct Case {
    std::uint16_t form;
    std::set<Block> disturbed;
  };
  const Case cases[] = {
      {kForm10272, {}},
      {kForm10168, {}},
      {kForm10272, {Block::storage}},
      {kForm10168, {Block::general}},
      {kForm10168, {Block::timing}},
      {kForm10272, {Block::interface, Block::image}},
      {kForm10168, {Block::recording}},
  };
  for (const Case& c : cases) {
    const RecordForm& older = *form_of_size(c.form);
    std::set<Block> disagree = c.disturbed;
    disagree.insert(Block::sensor);
    if (c.form == kForm10272) disagree.insert(Block::timing);
    for (bool into_current : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.form << (into_current ? " in" : " out")
                                      << " disturbed " << c.disturbed.size());
      GuardedRecord caller(c.form, 8);
      set_size_words(caller);
      for (Block b : c.disturbed) caller.set16(older.block[static_cast<int>(b)], 1);
      CameraSettingsRecord copy = current_copy(9);
      if (into_current) {
        const auto before = snapshot(copy.bytes, kFormCurrent);
        ASSERT_EQ(ConvertRecordIn(copy, caller.data()), 0u);
        expect_bytes(copy.bytes, before, caller.data(), expected_regions(older, true, disagree));
      } else {
        const auto before = snapshot(caller.data(), c.form);
        ASSERT_EQ(ConvertRecordOut(copy, caller.data()), 0u);
        expect_bytes(caller.data(), before, copy.bytes, expected_regions(older, false, disagree));
      }
      EXPECT_TRUE(caller.guards_intact());
    }
  }
}

TEST(RecordConversion, OlderFormWithTheCurrentSensorSizeWordGivesTheWholeSensorBlock) {
  GuardedRecord caller(kForm10168, 10);
  set_size_words(caller);
  caller.set16(rec::sensorBlock, 8000);
  CameraSettingsRecord copy = current_copy(11);
  ASSERT_EQ(ConvertRecordIn(copy, caller.data()), 0u);
  EXPECT_EQ(std::memcmp(copy.bytes + rec::sensorBlock, caller.data() + rec::sensorBlock, 8000), 0);
  EXPECT_TRUE(caller.guards_intact());
}

}  // namespace
}  // namespace wek::campanel::record
