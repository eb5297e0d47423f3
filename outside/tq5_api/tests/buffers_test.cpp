// Image buffers: the forms of WEK_AddBufferExtern and the library's own buffers, their statuses
// and events, and what the images hold.
#include <cstring>
#include <memory>

#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;
namespace plat = wek::platform;

namespace {

struct Slot {
  explicit Slot(std::size_t bytes) : buf(bytes), event(plat::create_event(true, false)) {}
  ~Slot() { plat::close_event(event); }
  bool signalled() const { return plat::wait_for(event, 0) == plat::WaitResult::signaled; }
  GuardedBuffer buf;
  HANDLE event;
  std::uint32_t status = 0xFFFFFFFF;
};

std::uint32_t queue_live(HANDLE cam, Slot& s) {
  plat::reset_event(s.event);
  return WEK_AddBufferExtern(cam, s.event, 1, 0, 0, 0, s.buf.data(),
                             static_cast<std::uint32_t>(s.buf.size), &s.status);
}

}  // namespace

using Tq5BufferTest = SimTest;

// Three buffers are queued before recording starts. Each image then goes to the oldest pending
// buffer, one frame period apart.
TEST_F(Tq5BufferTest, QueuedBuffersAreFilledInOrderAtTheFramePeriod) {
  HANDLE cam = small_camera();
  // One 16-bit image of the small camera: 64 x 16 pixels at 2 bytes each is 2048 bytes.
  const std::size_t bytes = 64 * 16 * 2;
  Slot a(bytes), b(bytes), c(bytes);
  // Queueing is only accepted here. The event and the status are what later tell the test that a
  // buffer was filled.
  ASSERT_EQ(queue_live(cam, a), 0u);
  ASSERT_EQ(queue_live(cam, b), 0u);
  ASSERT_EQ(queue_live(cam, c), 0u);
  // Queueing alone replaces the slot's 0xFFFFFFFF preset with the pending status, before any image
  // exists.
  EXPECT_EQ(a.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);

  WEK_Sim_AdvanceClock(kMs - 1);  // the first image is due one period after the start
  // One clock step short of the period, the first buffer must still be untouched: not signalled
  // and still pending.
  EXPECT_FALSE(a.signalled());
  EXPECT_EQ(a.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
  WEK_Sim_AdvanceClock(1);
  EXPECT_TRUE(a.signalled());
  EXPECT_EQ(a.status, 0u);
  // Only one image is done, so the second buffer stays pending. It shows that one image fills
  // exactly one buffer.
  EXPECT_FALSE(b.signalled());
  EXPECT_EQ(b.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
  // Two more periods produce images 2 and 3, which complete b and c in queue order.
  WEK_Sim_AdvanceClock(2 * kMs);
  EXPECT_TRUE(b.signalled());
  EXPECT_TRUE(c.signalled());
  // The image number written into each image shows which frame a buffer got: 1, 2 and 3 in queue
  // order.
  EXPECT_EQ(image_number16(a.buf, 64, 16, 0), 1u);
  EXPECT_EQ(image_number16(b.buf, 64, 16, 0), 2u);
  EXPECT_EQ(image_number16(c.buf, 64, 16, 0), 3u);
  EXPECT_TRUE(a.buf.guard_intact() && b.buf.guard_intact() && c.buf.guard_intact());

  // Images with no buffer queued are lost for the transfer; the counter goes on.
  WEK_Sim_AdvanceClock(2 * kMs);
  // Images 4 and 5 came while no buffer was queued and are dropped. The re-queued slot a therefore
  // receives image 6.
  ASSERT_EQ(queue_live(cam, a), 0u);
  WEK_Sim_AdvanceClock(kMs);
  EXPECT_EQ(image_number16(a.buf, 64, 16, 0), 6u);
  std::uint32_t made = 0;
  // The simulated camera counted all six images, although only four reached a buffer.
  ASSERT_EQ(WEK_Sim_GetImageCount(cam, &made), 0u);
  EXPECT_EQ(made, 6u);

  // No images once recording is off.
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  // With recording off, a queued buffer stays pending for any length of time. Only CancelImages
  // ends it, with the cancelled status, and it signals its event.
  ASSERT_EQ(queue_live(cam, b), 0u);
  WEK_Sim_AdvanceClock(10 * kMs);
  EXPECT_FALSE(b.signalled());
  EXPECT_EQ(b.status, WEK_ERROR_DRIVER_BUFFER_PENDING);
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  EXPECT_TRUE(b.signalled());
  EXPECT_EQ(b.status, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
}

// Pixel values scale with exposure against the saturation exposure, and bit alignment 0 moves the
// 12-bit value into the high bits of the word.
TEST_F(Tq5BufferTest, PixelsFollowExposureAndBitAlignment) {
  HANDLE cam = small_camera();
  ASSERT_EQ(WEK_Sim_SetSaturationExposure(cam, 4 * kMs), 0u);
  // Each case gives the alignment and exposure together with the expected shift and level. For
  // example, 1000 of 4000 gives 4095 * 1000 / 4000 = 1023, and 8000 saturates at 4095.
  struct Case {
    std::uint16_t alignment;
    std::uint32_t exposure_us;
    int shift;
    std::uint32_t level;  // 12 bits: 4095 * exposure / 4 ms
  } cases[] = {{1, 1000, 0, 1023}, {0, 1000, 4, 1023}, {1, 2000, 0, 2047}, {1, 8000, 0, 4095}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposure_us);
    ASSERT_EQ(WEK_SetBitAlignment(cam, c.alignment), 0u);
    ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, c.exposure_us, 1, 1), 0u);
    // Arming after the setters makes the new alignment and exposure apply to the image taken
    // below.
    ASSERT_EQ(WEK_ArmCamera(cam), 0u);
    Slot s(64 * 16 * 2);
    ASSERT_EQ(queue_live(cam, s), 0u);
    ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
    // The clock advances by the exposure times 1000, the factor the case table uses to reach the
    // clock's units.
    WEK_Sim_AdvanceClock(c.exposure_us * 1000ull);
    ASSERT_TRUE(s.signalled());
    ASSERT_EQ(s.status, 0u);
    // Pixel (x, y) of image 1: min(4095, level + ((x + y + 1) & 7)), in the aligned bits.
    for (int y : {1, 7}) {
      for (int x : {0, 5, 63}) {
        std::uint16_t px = s.buf.word(static_cast<std::size_t>(y) * 64 + x);
        // The low `shift` bits must be zero. With shift 0 the mask is 0, and with shift 4 it is
        // 0xF.
        EXPECT_EQ(px & ((1u << c.shift) - 1), 0u);
        // For example, at x 5, y 7 and level 1023, (5 + 7 + 1) & 7 is 5, giving 1028. At level
        // 4095 every pixel is clamped to 4095.
        EXPECT_EQ(px >> c.shift, std::min<std::uint32_t>(4095, c.level + ((x + y + 1) & 7)));
      }
    }
    EXPECT_EQ(image_number16(s.buf, 64, 16, c.shift), 1u);
    // Recording is switched off so that the next case can change alignment and exposure and arm
    // again.
    ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  }
}

TEST_F(Tq5BufferTest, EightBitCamerasDeliverOneBytePerPixel) {
  HANDLE cam = small_camera(WEK_INTERFACE_USB, 64, 16);
  ASSERT_EQ(WEK_Sim_SetSaturationExposure(cam, 2 * kMs), 0u);
  // 64 x 16 bytes with no margin. The guard check below shows that an 8-bit image uses one byte
  // per pixel, not two.
  Slot s(64 * 16);  // exactly one byte a pixel is enough
  ASSERT_EQ(queue_live(cam, s), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(kMs);
  ASSERT_EQ(s.status, 0u);
  // The image number is at the start of the last row, byte 64 * 15 = 960.
  EXPECT_EQ(s.buf.bytes[64 * 15], 1);  // image number, low byte
  // Pixel (2, 1) is at byte 64 + 2. Its scene pattern adds (2 + 1 + 1) & 7 = 4 to the 8-bit level
  // 127, giving 131.
  EXPECT_EQ(s.buf.bytes[64 + 2], 127 + ((2 + 1 + 1) & 7));
  EXPECT_TRUE(s.buf.guard_intact());
}

// A buffer one byte short of an image and a buffer of exact size, queued in that order.
TEST_F(Tq5BufferTest, TooSmallBuffersFailAndNothingIsWrittenPastThem) {
  HANDLE cam = small_camera();
  Slot small(64 * 16 * 2 - 1), fits(64 * 16 * 2);
  ASSERT_EQ(queue_live(cam, small), 0u);
  ASSERT_EQ(queue_live(cam, fits), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // Two periods: image 1 meets the short buffer and fails, and image 2 goes to the next buffer.
  WEK_Sim_AdvanceClock(2 * kMs);
  EXPECT_TRUE(small.signalled());
  EXPECT_EQ(small.status, WEK_ERROR_DRIVER_BUFFER_DMASIZE);
  EXPECT_TRUE(small.buf.guard_intact());
  // The first byte still holds its initial fill, so nothing was written into the short buffer, not
  // even a partial image.
  EXPECT_EQ(small.buf.bytes[0], 0xEE);
  EXPECT_EQ(fits.status, 0u);
  // The good buffer gets image 2, so the failed buffer still used up image 1.
  EXPECT_EQ(image_number16(fits.buf, 64, 16, 0), 2u);
}

// Requests the library must refuse, each with the error it gives, plus one dummy request it must
// accept.
TEST_F(Tq5BufferTest, BadBufferRequestsAreRefused) {
  HANDLE cam = small_camera();
  Slot s(64 * 16 * 2);
  const auto size = static_cast<std::uint32_t>(s.buf.size);
  struct Case {
    const char* name;
    HANDLE event;
    std::uint32_t first, last, mode;
    void* data;
    std::uint32_t size;
    std::uint32_t result;
  } cases[] = {
      {"null buffer", s.event, 0, 0, 0, nullptr, size, WEK_ERROR_WRONGVALUE},
      {"size 0", s.event, 0, 0, 0, s.buf.data(), 0, WEK_ERROR_WRONGVALUE},
      {"unknown mode", s.event, 0, 0, 0x200, s.buf.data(), size, WEK_ERROR_WRONGVALUE},
      {"first and last differ", s.event, 1, 2, 0, s.buf.data(), size, WEK_ERROR_WRONGVALUE},
      {"read-back without RAM", s.event, 1, 1, 0, s.buf.data(), size, WEK_ERROR_SDK_NOT_SUPPORTED},
      {"block without count", s.event, 0, 0, 0x900, s.buf.data(), size, WEK_ERROR_WRONGVALUE},
      {"not an event", reinterpret_cast<HANDLE>(std::uintptr_t{0x1234}), 0, 0, 0, s.buf.data(), size,
       WEK_ERROR_WRONGVALUE},
      {"dummy", s.event, 0, 0, 0x100, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one status word and one buffer, because a refused request must not queue
    // anything.
    EXPECT_EQ(WEK_AddBufferExtern(cam, c.event, 1, c.first, c.last, c.mode, c.data, c.size, &s.status),
              c.result);
  }
  // The dummy buffer is never filled and takes no place in the queue.
  ASSERT_EQ(queue_live(cam, s), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(kMs);
  EXPECT_EQ(image_number16(s.buf, 64, 16, 0), 1u);

  // The queue is bounded.
  std::vector<std::unique_ptr<Slot>> many;
  std::uint32_t last = 0;
  // Queues 16-byte slots until one is refused, at most 70. The library takes them because size is
  // only checked when an image arrives.
  for (int i = 0; i < 70 && last == 0; ++i) {
    many.push_back(std::make_unique<Slot>(16));
    last = queue_live(cam, *many.back());
  }
  // The loop ended on an error, and that error must be queue-full, not running out of the 70
  // tries.
  EXPECT_EQ(last, WEK_ERROR_SDK_QUEUE_FULL);
  // Ends every queued slot as cancelled before `many` is destroyed and closes their events.
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
}

// A block buffer holds several images one behind another. Each image has its own status word, but
// one event is set only when the whole block is done.
TEST_F(Tq5BufferTest, BlockModeFillsSeveralImagesPerBufferEachWithItsStatus) {
  HANDLE cam = small_camera(WEK_INTERFACE_USB3);
  std::uint16_t meta_mode, meta_words, meta_version;
  ASSERT_EQ(WEK_GetMetaDataMode(cam, &meta_mode, &meta_words, &meta_version), 0u);
  ASSERT_EQ(meta_mode, 1);
  // One image slot as the caller sizes it: the image rows plus the metadata rows behind them.
  const std::uint32_t rows = 16 + (meta_words + 63) / 64;
  // Stride is in bytes. The word index below divides it by 2.
  const std::uint32_t stride = 64 * rows * 2;
  const std::uint32_t block = 3;
  GuardedBuffer buf(stride * block);
  // One status word per image. The library writes `status[i]` for image slot i.
  std::uint32_t status[block];
  HANDLE ev = plat::create_event(true, false);
  // Here `last` carries the image count, 3. The refused case "block without count" passes 0
  // instead.
  ASSERT_EQ(WEK_AddBufferExtern(cam, ev, 1, 0, block, WEK_BUFFER_MODE_BLOCK, buf.data(),
                                stride * block, status),
            0u);
  for (std::uint32_t st : status) EXPECT_EQ(st, WEK_ERROR_DRIVER_BUFFER_PENDING);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(2 * kMs);
  // After two periods, images 1 and 2 are done but the event waits for the third.
  EXPECT_EQ(plat::wait_for(ev, 0), plat::WaitResult::timeout);  // the block is not full yet
  EXPECT_EQ(status[0], 0u);
  EXPECT_EQ(status[1], 0u);
  EXPECT_EQ(status[2], WEK_ERROR_DRIVER_BUFFER_PENDING);
  WEK_Sim_AdvanceClock(kMs);
  EXPECT_EQ(plat::wait_for(ev, 0), plat::WaitResult::signaled);
  for (std::uint32_t i = 0; i < block; ++i) {
    EXPECT_EQ(status[i], 0u);
    std::uint32_t n = 0;
    // The image number is stored in four 16-bit words at the start of row 15, one byte per word,
    // low byte first. `i * stride / 2` is the word offset of slot i.
    for (int k = 0; k < 4; ++k) n |= static_cast<std::uint32_t>(buf.word(i * stride / 2 + 15 * 64 + k)) << (8 * k);
    EXPECT_EQ(n, i + 1);
  }
  EXPECT_TRUE(buf.guard_intact());

  // A cancelled block ends its unfilled images as cancelled.
  plat::reset_event(ev);
  // The extended block mode re-uses the same buffer and status array. Before this, the event is
  // reset so the old signal is not read as new.
  ASSERT_EQ(WEK_AddBufferExtern(cam, ev, 1, 0, block, WEK_BUFFER_MODE_BLOCK_EX, buf.data(),
                                stride * block, status),
            0u);
  WEK_Sim_AdvanceClock(kMs);
  // Cancelling after one image ends the block: image 0 keeps its success and the two unfilled ones
  // become cancelled.
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  EXPECT_EQ(plat::wait_for(ev, 0), plat::WaitResult::signaled);
  EXPECT_EQ(status[0], 0u);
  EXPECT_EQ(status[1], WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  EXPECT_EQ(status[2], WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  plat::close_event(ev);
}

// Timestamp mode 1 writes the counter and time as BCD bytes into the first pixels and puts a
// metadata record behind the image.
TEST_F(Tq5BufferTest, BcdTimeStampAndMetadataDescribeTheImage) {
  HANDLE cam = small_camera(WEK_INTERFACE_USB3);  // 12 bits, metadata behind the images
  ASSERT_EQ(WEK_SetTimestampMode(cam, 1), 0u);
  // Alignment 0 puts each BCD byte into the high bits, hence the `<< 4` in the check.
  ASSERT_EQ(WEK_SetBitAlignment(cam, 0), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  const std::size_t image = 64 * 16 * 2;
  // Room for the image plus 68 * 2 bytes for the metadata rows.
  Slot s(image + 68 * 2);
  ASSERT_EQ(queue_live(cam, s), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // Manual time 0 is 07:08:09.123456; the first image comes 1 ms later.
  WEK_Sim_AdvanceClock(kMs);
  ASSERT_EQ(s.status, 0u);
  // Four counter bytes (00 00 00 01), then date and time bytes. The microseconds 123456 plus the
  // 1000 of one period give 124456, written as 0x12 0x44 0x56.
  const std::uint16_t expected[14] = {0x00, 0x00, 0x00, 0x01, 0x20, 0x24, 0x05,
                                      0x06, 0x07, 0x08, 0x09, 0x12, 0x44, 0x56};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(s.buf.word(i), expected[i] << 4) << i;

  WEK_MetaDataRecord m{};
  m.size = sizeof m;
  // The metadata is parsed from the bytes right behind the image. The record's `size` says how
  // much the caller can take.
  ASSERT_EQ(WEK_GetMetadataExtern(cam, s.buf.bytes.data() + image, &m, 0, 0), 0u);
  // The library sets `size` to the record length it filled, 68, which is smaller than the caller's
  // struct.
  EXPECT_EQ(m.size, 68);
  // In the record the counter and microseconds are stored lowest byte first, the reverse of the
  // BCD pixels.
  EXPECT_EQ(m.imageCounter[0], 0x01);
  EXPECT_EQ(m.imageCounter[1], 0x00);
  EXPECT_EQ(m.microseconds[2], 0x12);
  EXPECT_EQ(m.microseconds[1], 0x44);
  EXPECT_EQ(m.microseconds[0], 0x56);
  EXPECT_EQ(m.second, 0x09);
  EXPECT_EQ(m.year, 0x24);
  // These fields are copied into locals before comparing, as the record's fields may not bind to
  // references.
  const std::uint16_t mw = m.width, mh = m.height;
  EXPECT_EQ(mw, 64);
  EXPECT_EQ(mh, 16);
  EXPECT_EQ(m.bitDepth, 12);
  EXPECT_EQ(m.imageType, 2);
  const std::uint32_t serial = m.serialNumber, exposure = m.exposure;
  EXPECT_EQ(serial, field<std::uint32_t>(cam, rec::serialNumber));
  EXPECT_EQ(exposure, 1000u);
  const std::uint16_t base = m.exposureBase;
  EXPECT_EQ(base, 1);

  // A shorter record gets only as many bytes as it asks for.
  std::uint8_t part[68];
  // A 68-byte area filled with 0xCD whose size word asks for only 8 bytes.
  std::memset(part, 0xCD, sizeof part);
  const std::uint16_t eight = 8;
  std::memcpy(part, &eight, 2);
  ASSERT_EQ(WEK_GetMetadataExtern(cam, s.buf.bytes.data() + image,
                                  reinterpret_cast<WEK_MetaDataRecord*>(part), 0, 0),
            0u);
  // Byte 4, the first counter byte, is written, while byte 8 keeps the fill: nothing is written
  // past the requested 8 bytes.
  EXPECT_EQ(part[4], 0x01);
  EXPECT_EQ(part[8], 0xCD);
  // A size larger than the record the library knows is refused.
  m.size = 69;
  EXPECT_EQ(WEK_GetMetadataExtern(cam, s.buf.bytes.data() + image, &m, 0, 0), WEK_ERROR_WRONGVALUE);

  // Without room for the metadata the image still arrives, without it.
  Slot exact(image);
  ASSERT_EQ(queue_live(cam, exact), 0u);
  WEK_Sim_AdvanceClock(kMs);
  EXPECT_EQ(exact.status, 0u);
  EXPECT_TRUE(exact.buf.guard_intact());
}

// Text timestamp mode draws the time as text at the top of the image, but only if the image is at
// least 288 pixels wide.
TEST_F(Tq5BufferTest, TextTimeStampIsDrawnOnlyIntoLargeEnoughImages) {
  HANDLE cam = open(WEK_INTERFACE_GIGE);
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 288, 80), 0u);
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 1000, 1, 1), 0u);
  ASSERT_EQ(WEK_SetTimestampMode(cam, 3), 0u);
  // A huge saturation exposure makes the scene level 0, so only text pixels reach 4095.
  ASSERT_EQ(WEK_Sim_SetSaturationExposure(cam, 1'000'000 * kMs), 0u);  // dark image
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  Slot s(288 * 80 * 2);
  ASSERT_EQ(queue_live(cam, s), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(5 * kMs);
  ASSERT_EQ(s.status, 0u);
  int fg = 0;
  // Counts full-scale pixels in the top 8 rows. More than 100 means text was drawn.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 288; ++x) fg += s.buf.word(static_cast<std::size_t>(y) * 288 + x) == 4095;
  EXPECT_GT(fg, 100);
  // No BCD block in text-only mode: pixel 0 keeps the scene (background of the text is 0).
  EXPECT_EQ(s.buf.word(8 * 288), (8 + 1) & 7);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);

  // Two pixels narrower than the text needs: no full-scale pixel may appear.
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 286, 80), 0u);  // narrower than 288: no text
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  Slot t(286 * 80 * 2);
  ASSERT_EQ(queue_live(cam, t), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  WEK_Sim_AdvanceClock(5 * kMs);
  ASSERT_EQ(t.status, 0u);
  fg = 0;
  for (int x = 0; x < 286; ++x) fg += t.buf.word(static_cast<std::size_t>(2) * 286 + x) == 4095;
  EXPECT_EQ(fg, 0);
}

// The streaming test's road: library buffers with caller events, queue, status, free.
TEST_F(Tq5BufferTest, LibraryBuffersCarryTheStreamingTestRoad) {
  // Walks the call order of a streaming test: read the state, cancel, prepare, set the shortest
  // exposure, arm, check health, then use library buffers.
  HANDLE cam = open(WEK_INTERFACE_GIGE, 0, 0xC000020A);
  std::uint16_t state = 9;
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  ASSERT_EQ(WEK_PrepareCamera(cam), 0u);
  WEK_Description d{};
  d.size = sizeof d;
  ASSERT_EQ(WEK_GetCameraDescription(cam, &d), 0u);
  std::uint16_t w1 = 0, w2 = 0;
  EXPECT_EQ(WEK_GetFeatureSetting(cam, 0, &w1, &w2), 0u);
  std::uint32_t delay, exposure;
  std::uint16_t db, eb;
  ASSERT_EQ(WEK_GetDelayExposureTime(cam, &delay, &exposure, &db, &eb), 0u);
  // The delay and its base are kept from the getter. Only the exposure changes, to the camera's
  // minimum, with base 0.
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, delay, d.minExposureNs, db, 0), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  std::uint32_t warn, err, st;
  ASSERT_EQ(WEK_GetCameraHealthStatus(cam, &warn, &err, &st), 0u);
  EXPECT_EQ(err, 0u);
  std::uint16_t x, y, xm, ym;
  ASSERT_EQ(WEK_GetSizes(cam, &x, &y, &xm, &ym), 0u);
  // Two bytes per pixel of the current size, computed in 32 bits.
  const std::uint32_t bytes = x * y * 2u;
  ASSERT_EQ(WEK_SetImageParameters(cam, x, y, 2, nullptr, 0), 0u);

  std::int16_t number[4];
  std::uint16_t* address[4];
  HANDLE events[4];
  for (int k = 0; k < 4; ++k) {
    number[k] = -1;
    address[k] = nullptr;
    events[k] = plat::create_event(true, false);
    // Number -1 asks for a new buffer. The library returns numbers 0 to 3 in order and uses the
    // test's own events.
    ASSERT_EQ(WEK_AllocateImageBuffer(cam, &number[k], bytes, &address[k], &events[k]), 0u);
    EXPECT_EQ(number[k], k);
    ASSERT_NE(address[k], nullptr);
  }
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(WEK_QueueImageBuffer(cam, 0, 0, number[k]), 0u);
  std::uint32_t flags, status;
  ASSERT_EQ(WEK_GetImageBufferStatus(cam, number[0], &flags, &status), 0u);
  EXPECT_TRUE(flags & WEK_BUFFERFLAG_QUEUED);
  EXPECT_EQ(status, WEK_ERROR_DRIVER_BUFFER_PENDING);
  // While buffers are queued, changing image parameters and freeing a buffer are both refused.
  EXPECT_EQ(WEK_SetImageParameters(cam, x, y, 2, nullptr, 0), WEK_ERROR_SDK_BUFFERS_QUEUED);
  EXPECT_EQ(WEK_FreeImageBuffer(cam, number[0]), WEK_ERROR_SDK_BUFFERS_QUEUED);

  std::uint32_t cs, cns;
  ASSERT_EQ(WEK_GetCOCRuntime(cam, &cs, &cns), 0u);
  // Advancing by one COC runtime (seconds and nanoseconds) yields exactly one image.
  WEK_Sim_AdvanceClock(cs * 1'000'000'000ull + cns);
  auto any = plat::wait_for_any(std::span<const HANDLE>(events, 4), 0);
  ASSERT_EQ(any.result, plat::WaitResult::signaled);
  // The first queued buffer is the one that completes.
  EXPECT_EQ(any.index, 0u);
  ASSERT_EQ(WEK_GetImageBufferStatus(cam, number[0], &flags, &status), 0u);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(flags & WEK_BUFFERFLAG_EVENT_SET);
  // The event was the caller's, so the library does not own it.
  EXPECT_FALSE(flags & WEK_BUFFERFLAG_EVENT_OWNED);
  // `address` is a 16-bit pointer, so (y - 1) * x is the first word of the last row, where image
  // number 1 is.
  EXPECT_EQ(address[0][static_cast<std::size_t>(y - 1) * x], 1);  // image number 1
  plat::reset_event(events[0]);
  ASSERT_EQ(WEK_QueueImageBuffer(cam, 0, 0, number[0]), 0u);

  // Cancel ends the buffers still queued, including the re-queued buffer 0 and buffer 1.
  ASSERT_EQ(WEK_CancelImages(cam), 0u);
  ASSERT_EQ(WEK_GetImageBufferStatus(cam, number[1], &flags, &status), 0u);
  EXPECT_EQ(status, WEK_ERROR_DRIVER_BUFFER_CANCELLED);
  ASSERT_EQ(WEK_SetRecordingState(cam, 0), 0u);
  // Freeing needs recording off. A second free of the same number and a number never allocated
  // both give the buffer-number error.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(WEK_FreeImageBuffer(cam, number[k]), 0u);
  EXPECT_EQ(WEK_FreeImageBuffer(cam, number[0]), WEK_ERROR_SDK_BUFFER_NUMBER);
  EXPECT_EQ(WEK_QueueImageBuffer(cam, 0, 0, 17), WEK_ERROR_SDK_BUFFER_NUMBER);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  // The library did not create these events, so the test closes them.
  for (HANDLE e : events) plat::close_event(e);
}

// With a null event the library creates one itself, owns it and closes it.
TEST_F(Tq5BufferTest, LibraryCreatesAndClosesItsOwnEvents) {
  HANDLE cam = small_camera();
  std::int16_t n = -1;
  std::uint16_t* addr = nullptr;
  HANDLE ev = nullptr;
  ASSERT_EQ(WEK_AllocateImageBuffer(cam, &n, 64 * 16 * 2, &addr, &ev), 0u);
  ASSERT_TRUE(plat::is_event(ev));
  // Re-allocating the same number keeps its event.
  HANDLE same = ev;
  // Re-allocating number n with twice the size keeps the library's event rather than making a new
  // one.
  ASSERT_EQ(WEK_AllocateImageBuffer(cam, &n, 64 * 16 * 4, &addr, &same), 0u);
  EXPECT_EQ(same, ev);
  std::uint32_t flags, status;
  ASSERT_EQ(WEK_GetImageBufferStatus(cam, n, &flags, &status), 0u);
  EXPECT_TRUE(flags & WEK_BUFFERFLAG_EVENT_OWNED);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);  // frees the buffers and the event
  // After closing the camera, the handle is no longer an event.
  EXPECT_FALSE(plat::is_event(ev));
}
