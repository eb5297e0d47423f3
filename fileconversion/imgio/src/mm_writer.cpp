#include "wek/imgio/mm_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "wek/imgio/byte_order.h"
#include "wek/platform/prompt.h"
#include "wek/platform/system_info.h"

namespace wek::imgio {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::atomic<bool> g_ask_on_timeout{true};

bool exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

std::size_t page_size() {
  const long p = ::sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<std::size_t>(p) : 4096;
}

// Makes every page of a fresh slot ready for the recording. MAP_POPULATE backs the pages,
// but under a hypervisor with shadow page tables the first store from user space, and
// separately the kernel's first read of a page (the write() of the slot to the file), still
// fault once per page, and these faults cost more than the copy itself: in the first pass
// through the ring they slowed the recording to a fraction of the disk's rate. One store per
// page, and one byte per page written to a pipe and read back, take those faults here
// instead. Without such a hypervisor the pages are already mapped and this costs next to
// nothing.
class SlotPrefaulter {
 public:
  SlotPrefaulter() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~SlotPrefaulter() {
    for (int fd : pipe_)
      if (fd >= 0) ::close(fd);
  }
  SlotPrefaulter(const SlotPrefaulter&) = delete;
  SlotPrefaulter& operator=(const SlotPrefaulter&) = delete;
  void Prefault(std::uint8_t* p, std::size_t bytes, std::size_t page) const;

 private:
  int pipe_[2];
};

void SlotPrefaulter::Prefault(std::uint8_t* p, std::size_t bytes, std::size_t page) const {
  for (std::size_t off = 0; off < bytes; off += page) static_cast<volatile std::uint8_t*>(p)[off] = 0;
  if (pipe_[0] < 0) return;
  constexpr std::size_t kBatch = 256;  // well within IOV_MAX and the pipe's capacity
  std::array<iovec, kBatch> iov{};
  std::array<std::uint8_t, kBatch> sink{};
  for (std::size_t off = 0; off < bytes;) {
    std::size_t n = 0;
    for (; n < kBatch && off < bytes; ++n, off += page) iov[n] = {p + off, 1};
    const ssize_t w = ::writev(pipe_[1], iov.data(), static_cast<int>(n));
    if (w <= 0) return;
    if (::read(pipe_[0], sink.data(), static_cast<std::size_t>(w)) != w) return;
  }
}

constexpr std::uint64_t kDiskSlack = 64 * 1024;  // headers, directories, file system metadata

}  // namespace

// ---------------------------------------------------------------------------------------
// CTifFile

CTifFile::~CTifFile() { Close(); }

bool CTifFile::Create(const std::string& name) {
  Close();
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  name_ = name;
  pos_ = 0;
  size_ = 0;
  started_ = 0;
  changed_ = false;
  room_written_ = false;
  return fd_ >= 0;
}

bool CTifFile::Unchanged() const {
  if (fd_ < 0 || changed_) return false;
  struct stat open_file {}, named {};
  if (::fstat(fd_, &open_file) != 0 || ::stat(name_.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino &&
         static_cast<std::uint64_t>(open_file.st_size) == size_;
}

bool CTifFile::Append(const std::uint8_t* p, std::size_t n, std::uint64_t zeros) {
  static constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};
  while (n > 0 || zeros > 0) {
    std::array<iovec, 2> iov{};
    int parts = 0;
    if (n > 0) iov[parts++] = {const_cast<std::uint8_t*>(p), n};
    const std::size_t z = static_cast<std::size_t>(std::min<std::uint64_t>(zeros, kZeros.size()));
    if (z > 0) iov[parts++] = {const_cast<std::uint8_t*>(kZeros.data()), z};
    // Offset -1: the append moves the file offset to its end, which tells where it landed.
    const ssize_t w = ::pwritev2(fd_, iov.data(), parts, -1, RWF_APPEND);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    const std::uint64_t start = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(w);
    if (end < 0 || start != size_) {
      // The file's end was not where this writer left it: another program cut or lengthened
      // it. The bytes just appended are taken out again, leaving the file as that program
      // left it, and nothing more is written into it.
      changed_ = true;
      if (end >= 0 && ::ftruncate(fd_, static_cast<off_t>(start)) != 0) {
        // Nothing more can be done about it; the change is reported all the same.
      }
      return false;
    }
    const std::size_t of_data = std::min(n, static_cast<std::size_t>(w));
    p += of_data;
    n -= of_data;
    zeros -= static_cast<std::uint64_t>(w) - of_data;
    size_ = static_cast<std::uint64_t>(end);
  }
  return true;
}

bool CTifFile::Put(std::uint64_t pos, const void* data, std::size_t n, std::uint64_t zeros_to) {
  if (fd_ < 0 || changed_ || pos > size_) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // What lies beyond the file's end is appended first and the rest written in place after it.
  // A write in place past the end would make the length of a file cut just before it right
  // again, and the cut would go unseen; an append lands at the end the file really has.
  const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
  const std::uint64_t zeros_from = std::max(pos + n, size_);
  const std::uint64_t zeros = zeros_to > zeros_from ? zeros_to - zeros_from : 0;
  if (inside < n || zeros > 0) {
    if (!Append(p + inside, n - inside, zeros)) return false;
  } else {
    // Nothing is appended to see a change: the length is checked instead. A write in place
    // short of the end cannot make a cut file's length right again, so a cut that comes
    // after this check still shows at the next.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size_) {
      changed_ = true;
      return false;
    }
  }
  for (std::size_t done = 0; done < inside;) {
    const ssize_t w = ::pwrite(fd_, p + done, inside - done, static_cast<off_t>(pos + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool CTifFile::Write(const void* data, std::size_t n) {
  if (!Put(pos_, data, n)) return false;
  pos_ += n;
  return true;
}

bool CTifFile::WriteAt(std::uint64_t pos, const void* data, std::size_t n) { return Put(pos, data, n); }

bool CTifFile::Holds(std::uint64_t pos, const std::vector<std::uint8_t>& bytes) const {
  if (fd_ < 0) return false;
  std::vector<std::uint8_t> read(bytes.size());
  for (std::size_t done = 0; done < read.size();) {
    const ssize_t r = ::pread(fd_, read.data() + done, read.size() - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return read == bytes;
}

bool CTifFile::Reserve(std::uint64_t end) {
  if (fd_ < 0 || changed_) return false;
  if (room_written_) return end < size_ || Put(size_, nullptr, 0, end + 1);
  if (end <= size_) return true;
  // The room is allocated behind the file's end without lengthening the file, so that the
  // writes that fill it append (see Put). Such an allocation is not held to the process's
  // file-size limit: a file that may not grow to `end` has no room.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) return false;
  const int err = AllocateAhead(size_, end - size_);
  if (err == 0) return true;
  if (err != EOPNOTSUPP && err != ENOSYS) return false;
  // A file system that cannot allocate ahead: kept no other way, the room would be missing
  // exactly when the volume fills, and with it the directories of every image since the last
  // block. From now on the room is written (zeros, see the header).
  room_written_ = true;
  return Put(size_, nullptr, 0, end + 1);
}

bool CTifFile::WriteKeeping(const void* data, std::size_t n, std::uint64_t room) {
  if (!room_written_) return Write(data, n) && Reserve(pos_ + room);
  if (!Put(pos_, data, n, pos_ + n + room + 1)) return false;
  pos_ += n;
  return true;
}

int CTifFile::AllocateAhead(std::uint64_t from, std::uint64_t len) {
  int err = 0;
  do {
    err = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(len)) == 0 ? 0 : errno;
  } while (err == EINTR);
  return err;
}

bool CTifFile::SetPosition(std::uint64_t pos) {
  if (fd_ < 0 || pos > size_) return false;
  pos_ = pos;
  return true;
}

bool CTifFile::TruncateHere() {
  if (fd_ < 0 || changed_) return false;
  if (pos_ == size_) return true;
  // A cut file would be lengthened again by the cut-off: its length is checked first.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size_) {
    changed_ = true;
    return false;
  }
  if (::ftruncate(fd_, static_cast<off_t>(pos_)) != 0) return false;
  size_ = pos_;
  return true;
}

void CTifFile::StartWriteback() {
  if (fd_ < 0) return;
  const std::uint64_t page = page_size();
  const std::uint64_t to = pos_ / page * page;
  if (to <= started_) return;
  // Only a hint: what it cannot start now is written by the usual writeback later.
  ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(to - started_), SYNC_FILE_RANGE_WRITE);
  started_ = to;
}

bool CTifFile::Close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

// ---------------------------------------------------------------------------------------
// CMMOutputTifFile

CMMOutputTifFile::CMMOutputTifFile(const CMMFileInfo& info, const CMMWriterTimings& timings)
    : info_(info),
      timings_(timings),
      folder_(fs::path(info.file_name).parent_path()),
      // Pixels, record and a directory of up to 16 entries in either kind of file.
      per_image_(info.image_size + info.record_size + 8 + 16 + 20 * 16) {
  split_extension(info_.file_name, base_, ext_);
}

CMMOutputTifFile::~CMMOutputTifFile() {
  Close();
  // Continuation files left from an earlier, longer recording of the same name would be
  // read as part of this one.
  if (highest_number_ >= 0) {
    for (int n = highest_number_ + 1; n <= 9999; ++n) {
      const std::string name = TargetName(n);
      if (!exists(name)) break;
      ::unlink(name.c_str());
    }
  }
}

std::string CMMOutputTifFile::TargetName(int number) const { return continuation_name(base_, number, ext_); }

std::uint64_t CMMOutputTifFile::SizeLimit() const {
  return Big() ? std::min<std::uint64_t>(info_.bigtiff_size_limit, 0x20000000000ull)
               : std::min<std::uint64_t>(info_.tiff_size_limit, 0x7FCFFFFF);
}

int CMMOutputTifFile::Open(int number) {
  if (open_) {
    if (int err = Close(); err != kMMOk) return err;
  }
  number_ = number;
  const std::string target = TargetName(number);
  if (!info_.overwrite && exists(target)) return kMMFileExists;

  // Directory entries, sorted by tag as TIFF readers expect. The strip offset and the image
  // record entry are filled in per image.
  using namespace tiff;
  const bool colour = info_.bits == 24 || info_.bits == 48;
  const std::uint16_t sample_bits = static_cast<std::uint16_t>(info_.bits == 48 ? 16 : colour ? 8 : info_.bits);
  std::vector<Entry> t;
  t.push_back({kNewSubfileType, kTypeLong, 1, 0, {}});
  t.push_back({kImageWidth, kTypeShort, 1, static_cast<std::uint64_t>(info_.width), {}});
  t.push_back({kImageLength, kTypeShort, 1, static_cast<std::uint64_t>(info_.height), {}});
  t.push_back({kBitsPerSample, kTypeShort, colour ? 3u : 1u, sample_bits, {}});
  t.push_back({kCompression, kTypeShort, 1, Big() ? kCompressionNone : info_.compression, {}});
  t.push_back({kPhotometric, kTypeShort, 1, colour ? 2u : 1u, {}});
  t.push_back({kStripOffsets, Big() ? kTypeLong8 : kTypeLong, 1, 0, {}});
  t.push_back({kSamplesPerPixel, kTypeShort, 1, colour ? 3u : 1u, {}});
  t.push_back({kRowsPerStrip, kTypeShort, 1, static_cast<std::uint64_t>(info_.height), {}});
  t.push_back({kStripByteCounts, kTypeLong, 1, info_.image_size, {}});
  if (colour) t.push_back({kPlanarConfiguration, kTypeShort, 1, 1, {}});
  other_template_ = t;
  if (!info_.software.empty())
    t.push_back({kSoftware, kTypeAscii, info_.software.size() + 1, 0, {}});
  first_template_ = std::move(t);

  file_ = NewFile();
  bool created = file_->Create(target);
  for (int i = 0; !created && i < timings_.create_retries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timings_.create_retry_ms));
    created = file_->Create(target);
  }
  if (!created) {
    file_.reset();
    return kMMCannotOpen;
  }
  highest_number_ = std::max(highest_number_, number);
  open_ = true;
  images_in_file_ = 0;
  disk_interval_ = 1;
  if (info_.check_disk) MeasureRoom();
  collector_.clear();
  ifd_starts_.clear();
  predicted_next_ = 0;
  last_block_.clear();
  if (int err = WriteHeader(); err != kMMOk) {
    file_.reset();
    open_ = false;
    return err;
  }
  return kMMOk;
}

int CMMOutputTifFile::WriteHeader() {
  std::uint8_t h[16] = {0x49, 0x49};
  std::size_t n = 8;
  if (Big()) {
    store_le16(h + 2, 0x2B);
    store_le16(h + 4, 8);
    n = 16;
    last_link_pos_ = 8;
  } else {
    store_le16(h + 2, 0x2A);
    last_link_pos_ = 4;
  }
  if (!file_->Write(h, n)) return kMMCannotWrite;

  const std::size_t inline_room = LinkSize();
  auto place = [&](std::vector<Entry>& entries, std::uint16_t tag, const std::string& bytes) {
    for (Entry& e : entries)
      if (e.tag == tag) {
        if (bytes.size() <= inline_room)
          e.inline_bytes = bytes;
        else
          e.value = file_->Position();
      }
  };
  if (info_.bits == 24 || info_.bits == 48) {
    std::string bits(6, '\0');
    for (int i = 0; i < 3; ++i) store_le16(reinterpret_cast<std::uint8_t*>(bits.data()) + 2 * i, info_.bits == 48 ? 16 : 8);
    place(first_template_, tiff::kBitsPerSample, bits);
    place(other_template_, tiff::kBitsPerSample, bits);
    if (bits.size() > inline_room && !file_->Write(bits.data(), bits.size())) return kMMCannotWrite;
  }
  if (!info_.software.empty()) {
    const std::string text(info_.software.c_str(), info_.software.size() + 1);
    place(first_template_, tiff::kSoftware, text);
    if (text.size() > inline_room && !file_->Write(text.data(), text.size())) return kMMCannotWrite;
  }
  return kMMOk;
}

void CMMOutputTifFile::AppendIfd(const std::vector<Entry>& entries) {
  const bool big = Big();
  const std::size_t start = collector_.size();
  ifd_starts_.push_back(start);
  collector_.resize(start + IfdBytes(entries.size()), 0);
  std::uint8_t* p = collector_.data() + start;
  if (big) {
    store_le64(p, entries.size());
    p += 8;
  } else {
    store_le16(p, static_cast<std::uint16_t>(entries.size()));
    p += 2;
  }
  for (const Entry& e : entries) {
    store_le16(p, e.tag);
    store_le16(p + 2, e.type);
    std::uint8_t* v = p + (big ? 12 : 8);
    if (big)
      store_le64(p + 4, e.count);
    else
      store_le32(p + 4, static_cast<std::uint32_t>(e.count));
    if (!e.inline_bytes.empty()) {
      std::memcpy(v, e.inline_bytes.data(), e.inline_bytes.size());
    } else if (e.type == tiff::kTypeShort && e.count == 1) {
      store_le16(v, static_cast<std::uint16_t>(e.value));
    } else if (big) {
      store_le64(v, e.value);
    } else {
      store_le32(v, static_cast<std::uint32_t>(e.value));
    }
    p += big ? 20 : 12;
  }
  // The next field stays 0 until the block is flushed.
}

int CMMOutputTifFile::Flush(bool final) {
  const std::size_t link = LinkSize();
  std::uint8_t b[8] = {};
  if (ifd_starts_.empty()) {
    // Nothing pending, but the last block may still point at a block that was predicted and
    // never came: end the chain there.
    if (final && predicted_next_ != 0) {
      // That block may end the file, so the link is a write in place at the file's end, which
      // would make a file cut just before it as long as it was: the block read back whole
      // shows such a cut (it starts with a count that is never 0), before the write and after.
      const std::uint64_t block_at = last_link_pos_ + link - last_block_.size();
      if (!file_->Holds(block_at, last_block_)) return kMMFileChanged;
      if (!file_->WriteAt(last_link_pos_, b, link)) return kMMCannotWrite;
      std::memset(last_block_.data() + last_block_.size() - link, 0, link);
      if (!file_->Holds(block_at, last_block_)) return kMMFileChanged;
      predicted_next_ = 0;
    }
    return kMMOk;
  }
  const std::uint64_t f = file_->Position();
  auto put_link = [&](std::uint8_t* at, std::uint64_t v) {
    if (link == 8)
      store_le64(at, v);
    else
      store_le32(at, static_cast<std::uint32_t>(v));
  };
  for (std::size_t i = 0; i + 1 < ifd_starts_.size(); ++i) {
    const std::size_t next_field = ifd_starts_[i + 1] - link;
    put_link(collector_.data() + next_field, f + ifd_starts_[i + 1]);
  }
  std::uint64_t next = 0;
  if (!final) next = f + collector_.size() + 100 * (info_.image_size + last_record_bytes_);
  put_link(collector_.data() + collector_.size() - link, next);

  // The block goes first: it lengthens the file, or, written into room kept for it, checks
  // the length first, and so sees a cut made since the last check before anything is written
  // into the part the cut left.
  if (!file_->Write(collector_.data(), collector_.size())) {
    // The block did not reach the file (a full disk, a file-size limit): the chain ends at the
    // last block that did, so that a reader finds every image it links and no link leads
    // past the end of the file.
    std::uint8_t end[8] = {};
    file_->WriteAt(last_link_pos_, end, link);
    return kMMCannotWrite;
  }
  // The link to this block was predicted by the previous flush; patch it when the images
  // in between did not come out as predicted (and always for the header's first link).
  if (predicted_next_ != f) {
    put_link(b, f);
    if (!file_->WriteAt(last_link_pos_, b, link)) return kMMCannotWrite;
  }
  last_link_pos_ = f + collector_.size() - link;
  predicted_next_ = next;
  last_block_.assign(collector_.begin(), collector_.end());
  collector_.clear();
  ifd_starts_.clear();
  return kMMOk;
}

bool CMMOutputTifFile::LastBlockEndsFile() const {
  const std::uint64_t end = last_link_pos_ + LinkSize();
  if (last_block_.empty() || end != file_->Position()) return true;  // no block to read back
  return file_->Holds(end - last_block_.size(), last_block_);
}

void CMMOutputTifFile::EndAt(std::uint64_t position) {
  if (!file_->SetPosition(position)) {
    // The directories cannot go behind the last complete image: end the chain at the last
    // block on disk instead, which links only complete images.
    std::uint8_t end[8] = {};
    file_->WriteAt(last_link_pos_, end, LinkSize());
    collector_.clear();
    ifd_starts_.clear();
    predicted_next_ = 0;
    return;
  }
  Flush(true);
  file_->TruncateHere();
}

std::optional<std::uint64_t> CMMOutputTifFile::ImagesFitting(std::uint64_t* usable) const {
  const auto space = wek::platform::disk_space(folder_);
  if (!space) return std::nullopt;
  // Images lie back to back with their records and directories; the directories of the images
  // written so far are already allocated behind them (Reserve), and the slack takes the partly
  // used blocks and the file system's own needs.
  const std::uint64_t free = space->free_to_caller;
  const std::uint64_t room = free > kDiskSlack ? free - kDiskSlack : 0;
  if (usable != nullptr) *usable = room;
  // Below twice an image the volume counts as full, whatever the estimate says.
  return free < 2 * info_.image_size ? 0 : room / per_image_;
}

std::optional<std::uint64_t> CMMOutputTifFile::RoomNow() const {
  if (!info_.check_disk) return std::nullopt;
  return ImagesFitting(nullptr);
}

void CMMOutputTifFile::MeasureRoom() {
  std::uint64_t usable = 0;
  room_ = ImagesFitting(&usable);
  if (!room_) return;
  const std::uint64_t per = info_.image_size + 200;
  if (usable >= 200000001)
    disk_interval_ = 100000000 / per;
  else if (usable >= 20000001)
    disk_interval_ = 10000000 / per;
  else if (usable < 4000001)
    disk_interval_ = 1;
  else
    disk_interval_ = (usable / per) / 2;
  if (disk_interval_ == 0) disk_interval_ = 1;
}

void CMMOutputTifFile::CheckDisk() {
  if (!info_.check_disk || images_in_file_ % disk_interval_ != 0) return;
  MeasureRoom();
}

std::optional<std::uint64_t> CMMOutputTifFile::TakeRoom() {
  std::optional<std::uint64_t> room;
  room.swap(room_);
  return room;
}

int CMMOutputTifFile::CheckUnchanged() const {
  return file_ && file_->Unchanged() ? kMMOk : kMMFileChanged;
}

int CMMOutputTifFile::Reported(int err) const {
  return err != kMMOk && file_ && file_->Changed() ? kMMFileChanged : err;
}

int CMMOutputTifFile::WriteImage(const std::uint8_t* slot) {
  if (!open_) return kMMNotOpen;
  if (int err = CheckUnchanged(); err != kMMOk) return err;
  CheckDisk();

  const std::uint32_t n = load_le32(slot + info_.image_size);
  const std::uint64_t record_len = info_.write_records ? n : 0;
  if (images_in_file_ > 0 &&
      SizeLimit() < collector_.size() + info_.image_size + file_->Position() + record_len + 200) {
    if (int err = Close(); err != kMMOk) return err;
    if (int err = Open(number_ + 1); err != kMMOk) return err;
  }

  std::vector<Entry>& t = images_in_file_ == 0 ? first_template_ : other_template_;
  const std::uint64_t position = file_->Position();
  std::vector<Entry> entries = t;
  for (Entry& e : entries)
    if (e.tag == tiff::kStripOffsets) e.value = position;
  std::size_t bytes = info_.image_size;
  if (record_len != 0) {
    // Image, record length and record in one write; BigTIFF also counts the spare bytes.
    const std::uint64_t extra = Big() ? 8 : 4;
    entries.push_back({tiff::kImageRecord, tiff::kTypeByte, record_len + extra, position + info_.image_size, {}});
    bytes += static_cast<std::size_t>(record_len + extra);
  }
  // An image without a record gets no record entry at all.
  // Room is kept behind the image for every directory not yet written, its own included, so
  // that the file can always be ended readable up to its last complete image, whatever fills
  // the volume next.
  if (!file_->WriteKeeping(slot, bytes, collector_.size() + IfdBytes(entries.size()))) {
    // A full volume or the file-size limit: what the write got out is no image, or the image
    // has no room for its directory and does not count. The directories of the images before
    // it go where it began, into the room kept for them. A file changed by another program
    // gets none of that (every write into it is refused).
    EndAt(position);
    return Reported(kMMCannotWrite);
  }
  file_->StartWriteback();
  last_record_bytes_ = bytes - info_.image_size;
  AppendIfd(entries);
  ++images_in_file_;
  if (images_in_file_ == 1 || images_in_file_ % 100 == 0) {
    if (int err = Flush(false); err != kMMOk) return Reported(err);
  }
  return kMMOk;
}

int CMMOutputTifFile::Settle() {
  if (!open_ || ifd_starts_.empty()) return kMMOk;
  if (int err = CheckUnchanged(); err != kMMOk) return err;
  // The chain ends at the last image for now; the next block's flush links on from there.
  return Reported(Flush(true));
}

int CMMOutputTifFile::Close() {
  if (!open_) return kMMOk;
  // A file cut or replaced meanwhile gets nothing more: directories written where this writer
  // left off would lie beyond a cut file's end and make the images cut away read as zeros.
  int err = CheckUnchanged();
  if (err == kMMOk) err = Reported(Flush(true));
  // A cut made after the last write is seen by the length; one made before it, by that write.
  if (err == kMMOk) err = CheckUnchanged();
  // What a failed write got out behind the last directory, and room written for directories,
  // is cut off.
  const bool cuts = file_->Position() < file_->Length();
  if (err != kMMFileChanged && !file_->TruncateHere() && err == kMMOk) err = Reported(kMMCannotWrite);
  if (err == kMMOk && cuts && !LastBlockEndsFile()) err = kMMFileChanged;
  if (!file_->Close() && err == kMMOk) err = kMMCannotWrite;
  file_.reset();
  first_template_.clear();
  other_template_.clear();
  collector_.clear();
  ifd_starts_.clear();
  open_ = false;
  return err;
}

// ---------------------------------------------------------------------------------------
// CMMFileSaver

bool CMMFileSaver::AskOnTimeout() { return g_ask_on_timeout.load(); }
void CMMFileSaver::SetAskOnTimeout(bool ask) { g_ask_on_timeout.store(ask); }

CMMFileSaver::CMMFileSaver(const CMMWriterTimings& timings) : timings_(timings) {}

CMMFileSaver::~CMMFileSaver() {
  if (open_) Close(false);
  if (thread_.joinable()) {
    // A close that timed out left the thread busy (a stalled disk): it must finish before
    // the ring and the file it uses go away.
    {
      std::lock_guard lock(mu_);
      running_ = false;
      stop_now_ = true;
      data_ready_ = true;
    }
    data_cv_.notify_all();
    thread_.join();
    FreeRing();
    out_.reset();
  }
}

std::unique_ptr<CMMOutputFile> CMMFileSaver::CreateOutputFile(const CMMFileInfo& info) {
  if (info.kind == kWriteKindTiff) return std::make_unique<CMMOutputTifFile>(info, timings_);
  if (info.kind == kWriteKindBigTiff) return std::make_unique<CMMOutputBigTifFile>(info, timings_);
  return nullptr;
}

void CMMFileSaver::FreeRing() {
  for (std::uint8_t* s : slots_)
    if (s != nullptr) ::munmap(s, slot_bytes_);
  slots_.clear();
}

int CMMFileSaver::Open(const CMMFileInfo& info) {
  if (open_) Close(false);
  if (thread_.joinable()) return kMMWaitFailed;  // an earlier close could not stop its thread
  info_ = info;
  if (info_.bits != 8 && info_.bits != 16 && info_.bits != 24 && info_.bits != 48) return kMMBadBits;
  if (info_.width <= 0 || info_.height <= 0 || info_.width > 0xFFFF || info_.height > 0xFFFF ||
      info_.ring_slots <= 0 || info_.ring_slots > 100000 || info_.record_size > 0x1000000 ||
      info_.image_size != static_cast<std::uint64_t>(info_.bits / 8) * static_cast<std::uint64_t>(info_.width) *
                               static_cast<std::uint64_t>(info_.height) ||
      info_.image_size > 0xFFFFFFFFull)
    return kMMBadInfoSize;

  const std::size_t page = page_size();
  slot_bytes_ = (static_cast<std::size_t>(info_.image_size) + info_.record_size + 8 + page - 1) / page * page;
  try {
    slots_.assign(static_cast<std::size_t>(info_.ring_slots), nullptr);
  } catch (const std::bad_alloc&) {
    return kMMNoMemory;
  }
  const SlotPrefaulter prefaulter;
  for (std::uint8_t*& s : slots_) {
    void* p = ::mmap(nullptr, slot_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) {
      FreeRing();
      return kMMNoMemory;
    }
    s = static_cast<std::uint8_t*>(p);
    prefaulter.Prefault(s, slot_bytes_, page);
  }

  out_ = CreateOutputFile(info_);
  if (!out_) {
    FreeRing();
    return kMMUnknownKind;
  }
  if (int err = out_->Open(0); err != kMMOk) {
    out_.reset();
    FreeRing();
    return err;
  }

  write_index_ = read_index_ = -1;
  data_ready_ = false;
  stop_now_ = false;
  disk_low_ = false;
  room_left_ = out_->TakeRoom();
  writes_begun_ = 0;
  writing_ = false;
  thread_error_ = 0;
  running_ = true;
  ended_ = false;
  try {
    thread_ = std::thread(&CMMFileSaver::ThreadMain, this);
  } catch (const std::system_error&) {
    running_ = false;
    ended_ = true;
    out_->Close();
    out_.reset();
    FreeRing();
    return kMMNoEvent;
  }
  open_ = true;
  return kMMOk;
}

std::uint64_t CMMFileSaver::InRing() const {
  if (read_index_ == -1) return 0;
  return static_cast<std::uint64_t>((write_index_ - read_index_ + info_.ring_slots) % info_.ring_slots + 1);
}

bool CMMFileSaver::RingFull() const {
  return read_index_ != -1 && read_index_ == (write_index_ + 1) % info_.ring_slots;
}

void CMMFileSaver::CopyIntoSlot(std::uint8_t* slot, const void* image, const void* record,
                                std::uint32_t record_length) const {
  const auto* src = static_cast<const std::uint8_t*>(image);
  if (!info_.bottom_up && !info_.swap_red_blue) {
    std::memcpy(slot, src, static_cast<std::size_t>(info_.image_size));
  } else {
    const std::size_t bpp = static_cast<std::size_t>(info_.bits / 8);
    const std::size_t row = bpp * static_cast<std::size_t>(info_.width);
    // Source rows are padded to whole 4-byte groups (rows of 6-byte pixels are not).
    const std::size_t stride = info_.bottom_up && bpp != 6 ? (row + 3) / 4 * 4 : row;
    const std::size_t h = static_cast<std::size_t>(info_.height);
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* s = src + (info_.bottom_up ? (h - 1 - y) : y) * stride;
      std::uint8_t* d = slot + y * row;
      std::memcpy(d, s, row);
      if (info_.swap_red_blue && (bpp == 3 || bpp == 6)) {
        const std::size_t c = bpp / 3;  // bytes per colour
        for (std::size_t x = 0; x < row; x += bpp)
          for (std::size_t k = 0; k < c; ++k) std::swap(d[x + k], d[x + 2 * c + k]);
      }
    }
  }
  std::uint8_t* tail = slot + info_.image_size;
  const std::uint32_t n = record != nullptr ? record_length : 0;
  store_le32(tail, n);
  if (n > 0) std::memcpy(tail + 4, record, n);
  std::memset(tail + 4 + n, 0, 4);
}

std::optional<std::uint64_t> CMMFileSaver::RoomLeftNow(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t in_ring = InRing();
  const std::uint64_t begun = writes_begun_;
  const bool writing = writing_;
  lock.unlock();
  const std::optional<std::uint64_t> room = out_->RoomNow();
  lock.lock();
  if (!room) return std::nullopt;
  // Each image the thread wrote while the volume was measured is counted in the ring and may
  // be in the measurement as well, whole or in part. A caller held up here (a busy machine)
  // can see the thread write the whole ring meanwhile: counted twice, those images would
  // make a volume with room for them look full, and every later image would be refused.
  const std::uint64_t overlapped = (writing ? 1 : 0) + (writes_begun_ - begun);
  const std::uint64_t at_most = *room + overlapped > in_ring ? *room + overlapped - in_ring : 0;
  // Measured while nothing was written, the room is exact, whatever other programs did. Else
  // it may only lower the figure the thread keeps, which is exact for this recording's own
  // images (it measures before the images it writes) but cannot see other programs.
  if (overlapped == 0 || !room_left_) return at_most;
  return std::min(*room_left_, at_most);
}

int CMMFileSaver::SaveImage(const void* image, bool wait, const void* record, std::uint32_t record_length,
                            int* pending) {
  if (!open_) return kMMNotOpen;
  if (image == nullptr) return kMMBadInfoSize;
  if (record != nullptr && record_length > info_.record_size) return kMMBadInfoSize;

  std::unique_lock lock(mu_);
  auto failed = [&]() -> int { return thread_error_ != 0 ? thread_error_ : disk_low_ ? kMMDiskFull : 0; };
  if (int err = failed()) return err;
  if (RingFull()) {
    if (!wait) return kMMBufferFull;
    int timeouts = 0;
    while (RingFull()) {
      const bool moved = freed_cv_.wait_for(lock, std::chrono::milliseconds(timings_.ring_wait_ms),
                                            [&] { return !RingFull() || failed() != 0 || !running_; });
      if (int err = failed()) return err;
      if (!running_) return kMMWaitFailed;
      if (moved) break;
      if (++timeouts >= timings_.ring_wait_tries) return kMMWaitFailed;
      if (AskOnTimeout()) {
        lock.unlock();
        wek::platform::PromptRequest q;
        q.caption = "wek_imgio";
        q.text = "Timeout while trying to safe the next image (8s!!).\r\nCheck hard disc drive access! Continue?";
        q.buttons = wek::platform::PromptButtons::yes_no;
        q.safe_answer = wek::platform::PromptAnswer::yes;  // keep waiting: drops no image
        const bool go_on = wek::platform::prompt_user(q) != wek::platform::PromptAnswer::no;
        if (go_on) {
          q.text = "Ask 'timeout message' again?";
          if (wek::platform::prompt_user(q) == wek::platform::PromptAnswer::no) SetAskOnTimeout(false);
        }
        lock.lock();
        if (!go_on) return kMMWaitFailed;
        if (int err = failed()) return err;
      }
    }
    if (RingFull()) return kMMRingStillFull;
  }
  if (room_left_ && *room_left_ < static_cast<std::uint64_t>(info_.ring_slots)) {
    // The volume cannot take a ring of images more: its room is measured again for every
    // image, so that room another program took since the writer's last check is not given
    // out.
    if (const std::optional<std::uint64_t> left = RoomLeftNow(lock)) room_left_ = left;
    if (int err = failed()) return err;
  }
  if (room_left_ && *room_left_ == 0) {
    disk_low_ = true;
    return kMMDiskFull;
  }
  const int slot = write_index_ == -1 ? 0 : read_index_ == -1 ? write_index_ : (write_index_ + 1) % info_.ring_slots;
  lock.unlock();

  // The slot is outside the range the thread owns, so it is copied without the lock.
  CopyIntoSlot(slots_[static_cast<std::size_t>(slot)], image, record, record_length);

  lock.lock();
  // A disk check while the image was copied may have found the room taken meanwhile.
  if (int err = failed()) return err;
  if (room_left_) {
    if (*room_left_ == 0) {
      disk_low_ = true;
      return kMMDiskFull;
    }
    --*room_left_;
  }
  write_index_ = slot;
  if (read_index_ == -1) read_index_ = slot;
  if (pending != nullptr) *pending = (write_index_ - read_index_ + info_.ring_slots) % info_.ring_slots + 1;
  data_ready_ = true;
  lock.unlock();
  data_cv_.notify_one();
  return kMMOk;
}

void CMMFileSaver::ThreadMain() {
  std::unique_lock lock(mu_);
  bool unsettled = false;  // images written whose directories may not be on disk yet
  while (running_) {
    if (!data_cv_.wait_for(lock, std::chrono::milliseconds(timings_.settle_idle_ms),
                           [&] { return data_ready_ || !running_; })) {
      // No image for a while (a recording ended, or a slow camera): the file on disk reads
      // back every image written, even while it stays open for the next recording.
      if (unsettled) {
        lock.unlock();
        const int err = out_->Settle();
        lock.lock();
        unsettled = false;
        if (err != kMMOk) {
          thread_error_ = err;
          running_ = false;
        }
      }
      continue;
    }
    data_ready_ = false;
    while (running_ && !stop_now_ && read_index_ != -1) {
      const std::uint8_t* slot = slots_[static_cast<std::size_t>(read_index_)];
      ++writes_begun_;
      writing_ = true;
      lock.unlock();
      const int err = out_->WriteImage(slot);
      const std::optional<std::uint64_t> room = out_->TakeRoom();
      lock.lock();
      writing_ = false;
      if (err != kMMOk) {
        thread_error_ = err;
        running_ = false;
        break;
      }
      unsettled = true;
      // The room was measured before this image was written: what the ring may still take is
      // that room less this image and every other one accepted and not yet written.
      if (room) room_left_ = *room > InRing() ? *room - InRing() : 0;
      read_index_ = read_index_ == write_index_ ? -1 : (read_index_ + 1) % info_.ring_slots;
      freed_cv_.notify_all();
    }
  }
  ended_ = true;
  freed_cv_.notify_all();
  ended_cv_.notify_all();
}

int CMMFileSaver::StopThread() {
  std::unique_lock lock(mu_);
  running_ = false;
  data_ready_ = true;
  data_cv_.notify_all();
  if (!ended_cv_.wait_for(lock, std::chrono::milliseconds(timings_.stop_wait_ms), [&] { return ended_; })) {
    stop_now_ = true;
    if (!ended_cv_.wait_for(lock, std::chrono::milliseconds(timings_.stop_extra_wait_ms), [&] { return ended_; }))
      return kMMWaitFailed;
  }
  lock.unlock();
  thread_.join();
  return kMMOk;
}

int CMMFileSaver::Close(bool drain) {
  if (!open_) return kMMNotOpen;
  int result = kMMOk;
  if (drain && thread_.joinable()) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mu_);
    for (int waits = 0; read_index_ != -1 && running_ && waits <= info_.ring_slots; ++waits) {
      const int before = read_index_;
      const bool moved = freed_cv_.wait_for(lock, std::chrono::milliseconds(timings_.drain_wait_ms),
                                            [&] { return read_index_ != before || !running_; });
      if (!moved) {
        result = kMMWaitFailed;
        break;
      }
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timings_.drain_total_ms)) {
        if (read_index_ != -1) result = kMMWaitFailed;  // what is still queued is dropped
        stop_now_ = true;
        data_ready_ = true;
        data_cv_.notify_all();
        break;
      }
    }
  }
  if (thread_.joinable()) {
    if (int err = StopThread(); err != kMMOk) return err;  // the thread still uses the ring
  }
  {
    std::lock_guard lock(mu_);
    if (read_index_ != -1 && result == kMMOk) result = kMMWaitFailed;  // images left unwritten
    if (thread_error_ != 0)
      result = thread_error_;
    else if (disk_low_ && result == kMMOk)
      result = kMMDiskFull;
  }
  FreeRing();
  const int close_err = out_ ? out_->Close() : kMMOk;
  out_.reset();
  open_ = false;
  return result != kMMOk ? result : close_err;
}

}  // namespace wek::imgio
