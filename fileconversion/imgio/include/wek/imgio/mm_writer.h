// Writer of the multi-image container. The caller's thread only copies each image (and its
// image record) into a ring of preallocated slots; one writer thread per open file appends
// the slots in order to a classic TIFF or BigTIFF ("wekraw") file, collects the IFDs in
// memory and writes them in blocks behind the images they describe, and continues in a
// continuation file before a file passes its size limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wek/imgio/container_format.h"

namespace wek::imgio {

// Description of a file to write.
struct CMMFileInfo {
  std::string file_name;
  std::string software;
  int width = 0;
  int height = 0;
  int bits = 16;                 // 8, 16, 24 or 48
  std::uint64_t image_size = 0;  // bytes of one image as stored: bits / 8 x width x height
  int ring_slots = 10;
  std::uint32_t compression = 0;   // value of the Compression tag (classic TIFF)
  std::uint32_t record_size = 1024;  // largest image record a slot takes
  int kind = kWriteKindTiff;
  bool bottom_up = false;        // source rows bottom-up and padded to 4 bytes
  bool swap_red_blue = false;
  bool overwrite = false;
  bool write_records = true;
  bool check_disk = true;
  std::uint64_t tiff_size_limit = 0x7FCFFFFF;
  std::uint64_t bigtiff_size_limit = 0x20000000000ull;
  int thread_priority = 0;  // kept for callers; the writer thread runs at normal priority
};

// The writer's waits and retries. The defaults are the production values; tests shorten them.
struct CMMWriterTimings {
  std::uint32_t ring_wait_ms = 8000;   // one wait for a free slot
  int ring_wait_tries = 7;             // timed-out waits in a row before giving up
  std::uint32_t drain_wait_ms = 2000;  // one wait for the ring to move while closing
  std::uint32_t drain_total_ms = 8000;
  std::uint32_t stop_wait_ms = 8000;   // waits for the thread to end
  std::uint32_t stop_extra_wait_ms = 6000;
  int create_retries = 26;             // further attempts to create a file
  std::uint32_t create_retry_ms = 250;
  // The writer writes the directories of the images it holds once no image came for this long,
  // so that a file left open between recordings reads back whole.
  std::uint32_t settle_idle_ms = 200;
};

// One output file opened for writing, with its current position.
class CTifFile {
 public:
  CTifFile() = default;
  virtual ~CTifFile();
  CTifFile(const CTifFile&) = delete;
  CTifFile& operator=(const CTifFile&) = delete;
  bool Create(const std::string& name);
  // Whether the file on disk is still the one written here: the name still leads to it and
  // its length is what was written. Another program may have cut, lengthened or replaced it
  // while it was kept open; then nothing more may be written into it. A length checked here
  // cannot see a cut made just before a write that lengthens the file to that length again:
  // such writes append (see Put), and one that lands elsewhere marks the file changed.
  bool Unchanged() const;
  // Whether a write found the file changed (then every later write is refused).
  bool Changed() const { return changed_; }
  bool Write(const void* data, std::size_t n);             // at the current position
  bool WriteAt(std::uint64_t pos, const void* data, std::size_t n);  // leaves the position
  // Whether the file holds `bytes` at `pos`, read back from it.
  bool Holds(std::uint64_t pos, const std::vector<std::uint8_t>& bytes) const;
  // Starts the disk write of the whole pages written so far, without waiting for it, so
  // that the disk works while the next images arrive instead of all at the close.
  void StartWriteback();
  // Keeps the file's space up to `end`, so that later writes below `end` need no more room
  // on the volume; false when the volume or the file-size limit has no room. The space is
  // allocated behind the file's end without lengthening it. A file system that cannot
  // allocate ahead (ext2, and others used on removable disks) gets it written instead: zeros
  // from the file's end to one byte beyond `end`, which the writes below `end` overwrite.
  // That byte keeps every such write short of the file's end, so that a cut made just before
  // one still shows in the file's length after it.
  bool Reserve(std::uint64_t end);
  // Write, then Reserve up to the new position + `room`. Where the room is written, the two
  // go out as one append that lands before the write's part in place, so that the append
  // sees a cut first. False when either has no room.
  bool WriteKeeping(const void* data, std::size_t n, std::uint64_t room);
  std::uint64_t Length() const { return size_; }
  // Moves the current position back (a failed write leaves it where that write began).
  bool SetPosition(std::uint64_t pos);
  // Cuts the file at the current position.
  bool TruncateHere();
  bool Close();
  std::uint64_t Position() const { return pos_; }

 protected:
  // Allocates `len` bytes from `from` behind the file's end without lengthening it: 0, or the
  // error number. Virtual so that a test can play a file system that cannot allocate ahead.
  virtual int AllocateAhead(std::uint64_t from, std::uint64_t len);

 private:
  // Writes at `pos` (at most the length) and lengthens the file with zeros to `zeros_to` when
  // it is shorter: the part past the end by Append, then the rest in place. A write wholly in
  // place first checks the file's length.
  bool Put(std::uint64_t pos, const void* data, std::size_t n, std::uint64_t zeros_to = 0);
  // Appends n bytes and then `zeros` zero bytes at the file's end, which must be where this
  // writer left it (else: changed_).
  bool Append(const std::uint8_t* p, std::size_t n, std::uint64_t zeros = 0);

  int fd_ = -1;
  std::string name_;
  std::uint64_t pos_ = 0;
  std::uint64_t size_ = 0;     // length of the file as written here
  std::uint64_t started_ = 0;  // writeback started below this position
  bool changed_ = false;       // a write found the file changed by another program
  bool room_written_ = false;  // the file system cannot allocate ahead: Reserve writes the room
};

// Output file: base class.
class CMMOutputFile {
 public:
  virtual ~CMMOutputFile() = default;
  virtual int Open(int number) { (void)number; return 0; }
  virtual int Close() { return 0; }
  // Appends one slot (image, 32-bit record length n, n record bytes, 4 spare bytes).
  virtual int WriteImage(const std::uint8_t* slot) { (void)slot; return kMMUnknownKind; }
  // How many more images the volume has room for, each with its record and directory, by the
  // last disk check (made when the file opens and then at its interval); handed out once per
  // check. nullopt: no check since the last call, or the disk is not checked.
  virtual std::optional<std::uint64_t> TakeRoom() { return std::nullopt; }
  // The same room, measured now; safe beside the writer thread (nullopt: not checked).
  virtual std::optional<std::uint64_t> RoomNow() const { return std::nullopt; }
  // Writes what the file still lacks to read back every image written so far; the file stays
  // open and takes further images behind them.
  virtual int Settle() { return 0; }
};

// Classic TIFF output file.
class CMMOutputTifFile : public CMMOutputFile {
 public:
  CMMOutputTifFile(const CMMFileInfo& info, const CMMWriterTimings& timings);
  ~CMMOutputTifFile() override;
  int Open(int number) override;
  int Close() override;
  int WriteImage(const std::uint8_t* slot) override;
  std::optional<std::uint64_t> TakeRoom() override;
  std::optional<std::uint64_t> RoomNow() const override;
  int Settle() override;

  int Number() const { return number_; }

 protected:
  struct Entry {
    std::uint16_t tag, type;
    std::uint64_t count;
    std::uint64_t value;       // inline value or offset
    std::string inline_bytes;  // data that fits into the entry itself (BigTIFF)
  };

  virtual bool Big() const { return false; }
  std::size_t LinkSize() const { return Big() ? 8 : 4; }
  std::size_t IfdBytes(std::size_t entries) const { return Big() ? 16 + 20 * entries : 6 + 12 * entries; }
  int WriteHeader();
  void AppendIfd(const std::vector<Entry>& entries);
  int Flush(bool final);
  // Ends the file after a failed image: its closing directories go where the image began,
  // into room kept for them, and the rest is cut off.
  void EndAt(std::uint64_t position);
  // Whether the last block written, when it ends the file, reads back as written. A cut the
  // close's last length check missed is lengthened again by the cut-off of the room behind
  // the block (with zeros), and shows here.
  bool LastBlockEndsFile() const;
  void CheckDisk();
  void MeasureRoom();
  // Images the volume has room for now (nullopt: its free space is not known); `usable`: the
  // free bytes beyond the slack. Reads only what stays fixed while the file is written.
  std::optional<std::uint64_t> ImagesFitting(std::uint64_t* usable) const;
  // kMMOk, or kMMFileChanged (logged nowhere: the caller reports it) when the file on disk is
  // no longer what this writer left there. Virtual so that a test can have another program's
  // cut land just after the check, before the write that follows it.
  virtual int CheckUnchanged() const;
  // The file object each output file is written through; virtual for the same reason.
  virtual std::unique_ptr<CTifFile> NewFile() const { return std::make_unique<CTifFile>(); }
  // `err`, or kMMFileChanged when a write failed because it found the file changed.
  int Reported(int err) const;
  std::uint64_t SizeLimit() const;
  std::string TargetName(int number) const;

  CMMFileInfo info_;
  CMMWriterTimings timings_;
  const std::filesystem::path folder_;  // of every file of the recording
  const std::uint64_t per_image_;       // what one more image takes at most on the volume
  std::string base_, ext_;
  int number_ = 0;
  int highest_number_ = -1;
  std::uint64_t images_in_file_ = 0;
  std::uint64_t disk_interval_ = 1;
  std::optional<std::uint64_t> room_;
  std::uint64_t last_record_bytes_ = 0;
  std::vector<Entry> first_template_, other_template_;
  std::uint64_t bits_offset_ = 0, software_offset_ = 0;
  std::vector<std::uint8_t> collector_;     // pending IFDs, each with its next field
  std::vector<std::size_t> ifd_starts_;
  std::uint64_t last_link_pos_ = 0;         // where the link to the next block goes
  std::uint64_t predicted_next_ = 0;        // what that link holds now (0: end of chain)
  std::vector<std::uint8_t> last_block_;    // the last block written, as it was written
  std::unique_ptr<CTifFile> file_;
  bool open_ = false;
};

// BigTIFF ("wekraw") output file.
class CMMOutputBigTifFile : public CMMOutputTifFile {
 public:
  using CMMOutputTifFile::CMMOutputTifFile;

 protected:
  bool Big() const override { return true; }
};

class CMMFileSaver {
 public:
  explicit CMMFileSaver(const CMMWriterTimings& timings = {});
  virtual ~CMMFileSaver();
  CMMFileSaver(const CMMFileSaver&) = delete;
  CMMFileSaver& operator=(const CMMFileSaver&) = delete;

  // Sets up the ring, the output file and the writer thread; 0 or a container error.
  int Open(const CMMFileInfo& info);
  // Copies one image and its record (null: none) into the next slot. `pending` (optional)
  // receives the number of images waiting in the ring. Once the writer thread has failed,
  // or the volume has no room for this image beside those still in the ring, this returns
  // that error and stores nothing.
  int SaveImage(const void* image, bool wait, const void* record, std::uint32_t record_length, int* pending);
  // Optionally waits for the ring to drain, stops the thread, frees the ring and closes the
  // file. Returns the first failure of the recording: a writer-thread error, 22 when an
  // image was refused for want of room, 24 when images had to be dropped, else the close
  // result.
  int Close(bool drain);
  bool IsOpen() const { return open_; }

  // Whether the timeout question is still asked in this process.
  static bool AskOnTimeout();
  static void SetAskOnTimeout(bool ask);

 protected:
  // Creates the output file for the information's kind; null for an unknown kind.
  virtual std::unique_ptr<CMMOutputFile> CreateOutputFile(const CMMFileInfo& info);

 private:
  void ThreadMain();
  void CopyIntoSlot(std::uint8_t* slot, const void* image, const void* record, std::uint32_t record_length) const;
  void FreeRing();
  bool RingFull() const;
  // Images accepted and not yet written (mu_ is held).
  std::uint64_t InRing() const;
  // What the ring may still take, by a measurement of the volume now; mu_ is held, and let go
  // while the volume is measured. nullopt: the volume is not checked.
  std::optional<std::uint64_t> RoomLeftNow(std::unique_lock<std::mutex>& lock);
  int StopThread();

  CMMWriterTimings timings_;
  CMMFileInfo info_;
  std::size_t slot_bytes_ = 0;
  std::vector<std::uint8_t*> slots_;
  std::unique_ptr<CMMOutputFile> out_;
  std::thread thread_;

  // Shared between the caller and the writer thread, guarded by mu_.
  std::mutex mu_;
  std::condition_variable data_cv_, freed_cv_, ended_cv_;
  int write_index_ = -1;
  int read_index_ = -1;
  bool data_ready_ = false;
  bool running_ = false;
  bool stop_now_ = false;
  bool ended_ = true;
  bool disk_low_ = false;
  // Images the ring may still take before the volume is full: the room of the last disk check
  // less the images accepted since that are not yet written (nullopt: the disk is not checked).
  // Only what is already in the ring is kept in hand, so a volume takes every image it has
  // room for, and no image is accepted that the volume cannot take.
  std::optional<std::uint64_t> room_left_;
  // Images the thread has begun to write, and whether it is writing one now: a measurement of
  // the volume that a write overlapped may hold images still counted in the ring.
  std::uint64_t writes_begun_ = 0;
  bool writing_ = false;
  int thread_error_ = 0;

  bool open_ = false;
};

}  // namespace wek::imgio
