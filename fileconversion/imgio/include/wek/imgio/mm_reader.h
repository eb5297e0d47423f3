// Reader of the multi-image container: classic TIFF in either byte order and the BigTIFF
// "wekraw" container, a base file together with its continuation files, any image with its
// image record by index. Every count, offset and size taken from a file is checked against
// the file and the caller's buffers before use; damage gives a container error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wek/imgio/container_format.h"

namespace wek::imgio {

// What the parse of the first file tells the caller (image count summed over all files).
struct CMMInputFileInfo {
  std::string file_name;
  std::string software;
  std::uint32_t image_count = 0;
  int width = 0;
  int height = 0;
  int bits = 0;  // bits per pixel: 8, 16 or 24 (three samples)
  std::uint64_t strip_byte_counts = 0;  // StripByteCounts value of the first IFD
  std::uint32_t compression = 0;
  std::uint32_t rows_per_strip = 0;
  std::uint32_t strips_per_image = 1;
  std::uint32_t predictor = 1;
  FileKind kind = FileKind::unknown;

  std::uint64_t ImageBytes() const {
    return static_cast<std::uint64_t>((bits + 7) / 8) * static_cast<std::uint64_t>(width) *
           static_cast<std::uint64_t>(height);
  }
};

// Abstract input file.
class CMMInputFile {
 public:
  virtual ~CMMInputFile() = default;
  virtual int Open(const std::string& file_name) { (void)file_name; return kMMNotImplemented; }
  virtual void Close() {}
  virtual void CloseFiles() {}
  // Reads image `index` of this file; see CMMFileReader::ReadImage.
  virtual int ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                        std::uint32_t* header_read, std::uint32_t index) {
    (void)pixels, (void)length, (void)header, (void)header_length, (void)header_read, (void)index;
    return kMMNotImplemented;
  }

  bool IsOpen() const { return open_; }
  const CMMInputFileInfo& Info() const { return info_; }

 protected:
  bool open_ = false;
  int current_ = -1;
  CMMInputFileInfo info_;
};

// One TIFF or BigTIFF file.
class CMMInputTifFile : public CMMInputFile {
 public:
  CMMInputTifFile() = default;
  ~CMMInputTifFile() override;
  CMMInputTifFile(const CMMInputTifFile&) = delete;
  CMMInputTifFile& operator=(const CMMInputTifFile&) = delete;

  int Open(const std::string& file_name) override;
  void Close() override;
  int ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                std::uint32_t* header_read, std::uint32_t index) override;

 private:
  // A field as stored in an IFD entry: its type, count and the raw value bytes (inline data
  // or the offset of the data), in the byte order of the file.
  struct Field {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint8_t raw[8] = {};
  };
  struct Image {
    std::uint64_t strip_offset = 0;   // first strip
    std::uint64_t record_offset = 0;  // 0: no image record
    std::uint16_t record_type = 0;
    std::uint32_t lzw = 0;            // index into lzw_ + 1, 0 when not compressed
    bool fits = true;                 // width, height, depth and coding of the first image
  };
  struct LzwStrips {
    Field offsets;
    Field counts;
  };

  int Parse();
  int ReadIfd(std::uint64_t offset, std::uint64_t& count, std::vector<std::uint8_t>& entries,
              std::uint64_t& next);
  bool ReadAt(std::uint64_t offset, void* buf, std::size_t n) const;
  std::uint64_t Scalar(const Field& f) const;
  std::uint64_t DataOffset(const Field& f) const;
  bool Element(const Field& f, std::uint64_t index, std::uint64_t& value) const;
  Field FieldOf(const std::uint8_t* entry) const;
  // Whether the image's data lie in the file: the whole image from its first strip when
  // uncompressed; every strip, each able to decode to its rows, when LZW.
  bool ImageInFile(const Image& img) const;
  // Strip `strip` of an LZW image, its first row being `row`: where it lies, its size and its
  // rows; false when it lies outside the file or cannot decode to its rows.
  struct StripExtent {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint32_t rows = 0;
  };
  bool LzwStrip(const LzwStrips& s, std::uint32_t strip, std::uint32_t row, StripExtent& out) const;
  std::uint64_t RowBytes() const;
  int ReadPixels(const Image& img, std::uint8_t* out, std::uint64_t capacity, std::uint64_t& got);
  int ReadLzw(const Image& img, std::uint8_t* out, std::uint64_t& got);
  int ReadRecord(const Image& img, void* header, std::uint32_t header_length, std::uint32_t& read);

  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  bool big_endian_ = false;
  bool big_tiff_ = false;
  std::uint32_t samples_per_pixel_ = 0;
  std::vector<Image> images_;
  std::vector<LzwStrips> lzw_;
  std::vector<std::uint8_t> compressed_;
};

// A base file and its continuation files.
class CMMMultiInputFile : public CMMInputFile {
 public:
  ~CMMMultiInputFile() override;
  // Opens the base file of `file_name` (which may name any continuation file) and every
  // continuation file that follows without a gap. 0 with no file open when neither the base
  // file nor a first continuation file exists.
  int OpenMulti(const std::string& file_name);
  void Close() override;
  void CloseFiles() override;
  int ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                std::uint32_t* header_read, std::uint32_t index) override;
  std::size_t FileCount() const { return files_.size(); }

 private:
  std::vector<std::unique_ptr<CMMInputTifFile>> files_;
  std::vector<std::uint32_t> first_index_;  // image index of each file's first image
};

// The reader's front.
class CMMFileReader {
 public:
  // Closes a file still open and opens the named file with its continuation files.
  int Open(const std::string& file_name);
  // Copies the file information; 21 when no file is open.
  int GetFileInfo(CMMInputFileInfo& info) const;
  // Reads image `index` (0-based across all files). `length` comes in as the capacity of
  // `pixels` and goes out as the bytes read; `header_read` is 0 when no record was read.
  // Either buffer may be null.
  int ReadImage(void* pixels, std::uint64_t* length, void* header, std::uint32_t header_length,
                std::uint32_t* header_read, std::int64_t index);
  int ReadFirstHeader(void* header, std::uint32_t header_length, std::uint32_t* header_read);
  void Close();
  bool IsOpen() const { return open_; }

 private:
  std::unique_ptr<CMMMultiInputFile> file_;
  bool open_ = false;
};

// First step of every open: the file must exist, hold more than 5 bytes and start with a
// known signature. Returns 0 and the kind, or 7, 6, 12 or 1.
int ProbeContainerFile(const std::string& file_name, FileKind& kind);

}  // namespace wek::imgio
