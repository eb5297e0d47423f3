// Writing and reading back recordings for the container tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imgio_test_util.h"
#include "wek/imgio/mm_reader.h"
#include "wek/imgio/mm_writer.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::imgio::test {

// Timings for writers that write real files. A wait for a free ring slot ends as soon as the
// writer thread frees one, so a wait that holds for seconds costs nothing while the disk keeps
// up; on a busy machine (other builds and tests on every core) the thread may not run for a
// while, and that must not refuse an image. Only a missing folder is not retried.
inline CMMWriterTimings recording_timings() {
  CMMWriterTimings t;
  t.drain_wait_ms = 5000;
  t.drain_total_ms = 20000;
  t.stop_wait_ms = 5000;
  t.create_retries = 0;
  t.create_retry_ms = 1;
  return t;
}

// Timings for writers whose disk is stalled on purpose (a gate the test holds closed): every
// wait for a free slot must run out, so each is short.
inline CMMWriterTimings stalled_disk_timings() {
  CMMWriterTimings t = recording_timings();
  t.ring_wait_ms = 40;
  t.ring_wait_tries = 3;
  return t;
}

inline CMMFileInfo make_info(const std::string& file, int w, int h, int bits, int kind) {
  CMMFileInfo info;
  info.file_name = file;
  info.software = "wek imgio test";
  info.width = w;
  info.height = h;
  info.bits = bits;
  info.image_size = static_cast<std::uint64_t>(bits / 8) * w * h;
  info.compression = 1;
  info.record_size = kBildHeaderSize;
  info.kind = kind;
  info.overwrite = true;
  return info;
}

struct Written {
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<bool> has_record;
};

// Writes `count` pattern images; image i carries a record (eventNumber = i) when
// `with_record(i)`. Every SaveImage must succeed; the close result is returned.
inline int write_recording(const CMMFileInfo& info, int count, const std::function<bool(int)>& with_record,
                           Written& out) {
  CMMFileSaver saver(recording_timings());
  const int err = saver.Open(info);
  EXPECT_EQ(err, 0);
  if (err != 0) return err;
  for (int i = 0; i < count; ++i) {
    auto img = pattern(static_cast<std::size_t>(info.image_size), static_cast<std::uint32_t>(i));
    Bild b = make_bild(info.width, info.height, info.bits == 8 ? 1 : 2);
    b.eventNumber = static_cast<std::uint32_t>(i);
    const bool rec = with_record(i);
    EXPECT_EQ(saver.SaveImage(img.data(), true, rec ? bild_header(&b) : nullptr, kBildHeaderSize, nullptr), 0) << i;
    out.images.push_back(std::move(img));
    out.has_record.push_back(rec);
  }
  return saver.Close(true);
}

// Reads every image of `file` back and compares pixels and records with what was written.
inline void expect_reads_back(const std::string& file, const Written& w) {
  CMMFileReader reader;
  ASSERT_EQ(reader.Open(file), 0) << file;
  CMMInputFileInfo info;
  ASSERT_EQ(reader.GetFileInfo(info), 0);
  ASSERT_EQ(info.image_count, w.images.size());
  for (std::size_t i = 0; i < w.images.size(); ++i) {
    std::vector<std::uint8_t> buf(w.images[i].size());
    std::uint64_t len = buf.size();
    Bild b{};
    std::uint32_t got = 0;
    ASSERT_EQ(reader.ReadImage(buf.data(), &len, bild_header(&b), kBildHeaderSize, &got, static_cast<std::int64_t>(i)), 0) << i;
    // Compressed files report the compressed bytes they read.
    if (info.compression != tiff::kCompressionLzw) {
      EXPECT_EQ(len, buf.size());
    }
    EXPECT_TRUE(buf == w.images[i]) << "pixels of image " << i;
    if (w.has_record[i]) {
      EXPECT_EQ(got, kBildHeaderSize) << i;
      EXPECT_EQ(b.eventNumber, i);
      EXPECT_EQ(b.version, kBildVersion);
    } else {
      EXPECT_EQ(got, 0u) << i;
    }
  }
}

}  // namespace wek::imgio::test
