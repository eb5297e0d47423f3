// CWEKImgio: one multi-image job at a time (container reader or writer, video, or a
// multi-image plug-in session) and single images through the bound plug-ins.
#include "wek/imgio/wek_imgio.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "plugin_host.h"
#include "wek/imgio/expander.h"
#include "wek/imgio/mm_reader.h"
#include "wek/imgio/mm_writer.h"
#include "wek/imgio/video/video_job.h"
#include "wek/platform/system_info.h"

namespace fs = std::filesystem;
using namespace wek::imgio;

namespace {

// Every stored record is the fixed header size.
constexpr std::uint32_t kRecordSize = kBildHeaderSize;
// Added to each image's size when estimating how many images the free disk space can take.
constexpr std::uint64_t kPerImageOverhead = 400;
// A write open is refused when the disk has room for this many images or fewer.
constexpr long long kMinimumImages = 10;

// Runs `f`; nothing may leave an operation of the exported class.
template <typename F>
int guarded(F&& f) noexcept {
  // Plug-in calls and allocations run inside this, so an exception becomes a result code instead
  // of crossing into the caller.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kImgioNoMemory;
  } catch (...) {
    return kImgioFailed;
  }
}

template <std::size_t N>
void copy_text(char (&field)[N], const char* text) {
  // A null text leaves the field empty; a longer text is cut to N - 1 characters.
  field[0] = '\0';
  if (text == nullptr) return;
  const std::size_t n = strnlen(text, N - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

bool is_video_job(int kind) {
  return kind == video::kJobAvi || kind == video::kJobMpeg || kind == video::kJobWmv;
}

// The type is compared as given, not lower-cased, so only these exact lower-case spellings go to
// the container reader before the plug-ins are tried.
bool is_container_read_type(const std::string& t) {
  return t == "tif@1" || t == "wekraw@1" || t == "tif@?" || t == "wekraw@?" || t == "tif" ||
         t == "wekraw";
}

// Copies a file's image centred into the caller's frame: margins where the frame is larger,
// the middle part where the file is larger. A double image (two halves one above the other)
// has each half centred in its half of the frame.
void copy_centred(const std::uint8_t* src, int fw, int fh, std::uint8_t* dst, int cw, int ch,
                  int bytes_per_pixel, bool double_image) {
  // For a double image the vertical difference is split between two halves. With frame height 100,
  // file height 80 and a double image, o is 5. Frame rows 5 to 44 take file rows 0 to 39, the jump
  // moves r from 45 to 55, and rows 55 to 94 take file rows 40 to 79, giving margins of 5, 10 and
  // 5.
  const int m = double_image ? 4 : 2;
  const int o = ch > fh ? (ch - fh) / m : 0;
  const int t = fh > ch ? (fh - ch) / m : 0;
  const int ox = cw > fw ? (cw - fw) / 2 : 0;
  const int sx = fw > cw ? (fw - cw) / 2 : 0;
  // Columns copied per row: the file's width after its left crop, or the frame's width after its
  // left margin, whichever is smaller.
  const int n = std::min(fw - sx, cw - ox);
  const std::size_t bpp = static_cast<std::size_t>(bytes_per_pixel);
  bool jumped = false;
  int r = o;
  int fr = t;
  while (fr < fh && r < ch) {
    if (double_image && !jumped) {
      if (ch > fh && r == o + fh / 2) {
        r += 2 * o;
        jumped = true;
        // Stops when the jump passes the last frame row, which can happen with odd sizes.
        if (r >= ch) break;
      } else if (fh > ch && r == ch / 2) {
        fr += 2 * t;
        jumped = true;
        if (fr >= fh) break;
      }
    }
    std::memcpy(dst + (static_cast<std::size_t>(r) * cw + ox) * bpp,
                src + (static_cast<std::size_t>(fr) * fw + sx) * bpp, static_cast<std::size_t>(n) * bpp);
    ++r;
    ++fr;
  }
}

std::size_t pixels_of(int w, int h) {
  // Negative sizes count as zero, so a bad width or height gives an empty area instead of a huge
  // unsigned product.
  return static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
}

}  // namespace

CWEKImgio::CWEKImgio(std::uint16_t value, const char* software, const char* settings_key)
    : value_(value) {
  copy_text(software_, software);
  copy_text(settings_key_, settings_key);
  // Registering on the live list lets Access reach this object when plug-ins or the video library
  // are unloaded.
  host::state().live.AddTail(this);
}

// Only value, software name and settings key are copied; the copy starts with no job and shares no
// reader, writer, video job or plug-in session.
CWEKImgio::CWEKImgio(const CWEKImgio& other) : I_CWEKImgio(), value_(other.value_) {
  std::memcpy(software_, other.software_, sizeof software_);
  std::memcpy(settings_key_, other.settings_key_, sizeof settings_key_);
}

// Assignment copies the same three fields and leaves this object's running job as it is.
CWEKImgio& CWEKImgio::operator=(const CWEKImgio& other) {
  if (this != &other) {
    value_ = other.value_;
    std::memcpy(software_, other.software_, sizeof software_);
    std::memcpy(settings_key_, other.settings_key_, sizeof settings_key_);
  }
  return *this;
}

CWEKImgio::~CWEKImgio() {
  // The object leaves the live list first and then closes its job; the close's result is dropped,
  // and guarded keeps the destructor from throwing.
  host::state().live.RemoveItem(this);
  guarded([&] { return CloseMulti(); });
  delete video_;
  delete expander_;
}

void wek::imgio::host::Access::end_sessions_with(const PLUGIN* plugin) {
  // Both lists are walked, since an object may be on either of them.
  for (auto* list : {&state().live, &state().created}) {
    for (auto pos = list->GetHeadPosition(); pos; pos.node = pos.node->next) {
      pos.node->data->EndSessionWith(plugin);
    }
  }
}

void wek::imgio::host::Access::end_video_jobs() {
  for (auto* list : {&state().live, &state().created}) {
    for (auto pos = list->GetHeadPosition(); pos; pos.node = pos.node->next) {
      CWEKImgio* object = pos.node->data;
      // Only objects with an open video file are closed; other jobs are left running.
      if (object->video_ != nullptr && object->video_->is_open()) object->CloseMulti();
    }
  }
}

void CWEKImgio::EndSessionWith(const PLUGIN* plugin) {
  // Called while the plug-in is still loaded, so MultiClose is called without the is_bound check
  // used elsewhere. The job ends without a stored error.
  if (plugin == nullptr || (plugin != read_plugin_ && plugin != write_plugin_)) return;
  plugin->MultiClose(session_);
  read_plugin_ = write_plugin_ = nullptr;
  session_ = nullptr;
  job_kind_ = kJobNone;
}

bool CWEKImgio::HasReadJob() const {
  return (reader_ != nullptr) || (read_plugin_ != nullptr);
}

bool CWEKImgio::HasWriteJob() const {
  // A write job stays one until CloseMulti, also when its open failed or a failure ended it.
  return saver_ != nullptr || write_plugin_ != nullptr || ended_error_ != 0 ||
         (video_ != nullptr && (video_->is_open() || is_video_job(job_kind_)));
}

// The plug-in is closed only while it is still bound. ended_error_ is then returned by every later
// SaveMulti and, once, by the next CloseMulti.
void CWEKImgio::EndWriteJob(int error) {
  if (write_plugin_ != nullptr) {
    if (host::is_bound(write_plugin_)) write_plugin_->MultiClose(session_);
    write_plugin_ = nullptr;
    session_ = nullptr;
  }
  // What the writer still holds goes into the file, so that it reads back up to its last
  // complete image; the job has failed whatever the close says.
  if (saver_ != nullptr) saver_->Close(true);
  ReleaseContainer();
  job_kind_ = kJobNone;
  ended_error_ = error;
}

// The int argument is not used; only the plug-in list is searched, with `hint` tried first.
PLUGIN* CWEKImgio::GetPlug(const char* type, int, PLUGIN* hint) {
  return host::lookup(host::state().plugins, type, hint);
}

PLUGIN* CWEKImgio::GetMultiPlug(const char* type, int, PLUGIN* hint) {
  return host::lookup(host::state().multi, type, hint);
}

int CWEKImgio::Decompress(Bild* record) {
  if (record == nullptr || record->pixels == nullptr) return kMMInvalidFile;
  // The expander is created at first use and kept across calls; each new job resets it.
  if (expander_ == nullptr) expander_ = new CImageExpander;
  return expander_->Decompress(record);
}

int CWEKImgio::GetFileInfo(Bild* record, const char* file, void* reserved, int* reserved_out) {
  return guarded([&]() -> int {
    if (record == nullptr || file == nullptr) return kImgioBadArgument;
    // The extension is the text after the last dot of the whole string, which must lie at least
    // three characters in: "abc.tif" passes and "ab.tif" is refused.
    const char* dot = std::strrchr(file, '.');
    if (dot == nullptr || dot - file < 3) return kImgioBadArgument;
    const char* ext = dot + 1;
    host::HostState& s = host::state();
    // Multi-image plug-ins are tried first, then single-image ones; neither cache is changed here.
    PLUGIN* p = GetMultiPlug(ext, 0, read_plugin_);
    if (p == nullptr) p = GetPlug(ext, 0, s.load_cache);
    if (p == nullptr) return kImgioBadArgument;
    return static_cast<int>(p->GetFileInfo(record, file, reserved, reserved_out));
  });
}

int CWEKImgio::OpenContainerRead(const char* file, Bild* record, int* image_count) {
  // An empty name is a final failure; only -1 lets OpenMulti go on to the plug-ins.
  if (file[0] == '\0') return kImgioFailed;
  auto reader = std::make_unique<CMMFileReader>();
  auto info = std::make_unique<CMMInputFileInfo>();
  // Only 8- and 16-bit files are taken; anything else is left to the plug-ins. The unique_ptrs
  // free the reader and the info on every early return.
  if (reader->Open(file) != 0 || reader->GetFileInfo(*info) != 0 ||
      (info->bits != 8 && info->bits != 16)) {
    return -1;  // not for the container reader: the plug-ins may take it
  }
  std::uint32_t got = 0;
  const int r = reader->ReadFirstHeader(bild_header(record), kRecordSize, &got);
  if (r != 0) return -1;
  CheckBild(record, 0, 0);
  // A record with zero width or height takes the file's size instead.
  if (record->width == 0) record->width = info->width;
  if (record->height == 0) record->height = info->height;
  if (image_count != nullptr) *image_count = static_cast<int>(info->image_count);
  // bigtiff_le files are read as the wekraw kind and all others as TIFF.
  job_kind_ = info->kind == FileKind::bigtiff_le ? kJobWekraw : kJobTiff;
  reader_ = reader.release();
  read_info_ = info.release();
  return 0;
}

int CWEKImgio::OpenContainerWrite(const char* file, Bild* record, int format, bool wekraw,
                                  std::uint32_t flags, int buffer_count) {
  auto info = std::make_unique<CMMFileInfo>();
  info->file_name = file;
  info->width = record->width;
  info->height = record->height;
  // WEKRAW is written only when format bit 0x2 is set. Bits 0x1 and 0x100 give bottom-up 8- or
  // 24-bit images, with red and blue swapped at 24 bits. Otherwise the depth follows
  // bytesPerPixel.
  if (wekraw) {
    if (!(format & 0x2)) return kImgioFailed;
    info->bits = record->bytesPerPixel == 1 ? 8 : 16;
  } else if (format & 0x101) {
    info->bits = (format & 0x100) ? 24 : 8;
    info->bottom_up = true;
    info->swap_red_blue = info->bits == 24;
  } else {
    info->bits = record->bytesPerPixel == 1 ? 8 : 16;
  }
  // A 640 by 480 image at 16 bits takes 2 * 307200 = 614400 bytes.
  info->image_size = static_cast<std::uint64_t>(info->bits / 8) * pixels_of(info->width, info->height);

  long long free_bytes = 0;
  // The "@*" request deletes the target's old continuation files before measuring, so the space
  // they held counts as free. A failed query counts as zero and refuses the open.
  if (GetFreeDiskSpace(file, &free_bytes, true, "@*") == 0) free_bytes = 0;
  // With 1073741824 bytes free and 614400-byte images, the limit is 1073741824 / 614800 = 1746
  // images.
  const long long limit =
      static_cast<long long>(static_cast<std::uint64_t>(std::max(free_bytes, 0LL)) /
                             (info->image_size + kPerImageOverhead));
  if (limit <= kMinimumImages) return kImgioFailed;

  info->record_size = kRecordSize;
  info->compression = 1;
  // The caller's buffer count is used only when kOpenRingSize is set; otherwise the ring has 10
  // slots.
  info->ring_slots = (flags & kOpenRingSize) ? buffer_count : 10;
  info->kind = wekraw ? kWriteKindBigTiff : kWriteKindTiff;
  info->thread_priority = wekraw ? 1 : 2;
  info->overwrite = true;
  info->write_records = true;
  info->check_disk = true;
  info->tiff_size_limit = 0x7FCFFFFF;
  info->software = software_;

  auto saver = std::make_unique<CMMFileSaver>();
  const int r = saver->Open(*info);
  // The writer's out-of-memory result gets its own code and every other failure becomes
  // kImgioFailed; the unique_ptrs free the saver and info.
  if (r != 0) return r == kMMNoMemory ? kImgioWriterNoMemory : kImgioFailed;
  saver_ = saver.release();
  write_info_ = info.release();
  job_kind_ = wekraw ? kJobWekraw : kJobTiff;
  images_written_ = 0;
  // SaveMulti counts against this limit and ends the job with kImgioDiskFull once it is reached.
  image_limit_ = limit;
  return 0;
}

int CWEKImgio::OpenMulti(const char* file, Bild* record, int format, const char* type,
                         std::uint32_t flags, std::uint32_t* flags_out, int buffer_count,
                         int* image_count, void* reserved, int* reserved_out) {
  return guarded([&]() -> int {
    if (file == nullptr || type == nullptr || record == nullptr) return kImgioBadArgument;
    const std::string t = type;
    // File names are compared as strings, so a different spelling of the same path counts as
    // another file.
    const bool same_file = file_ == file;

    if (flags & kOpenRead) {
      // A repeated read open of the same file returns 0 without reopening, even when the type
      // differs. Any other job is closed first, and that close's result is dropped.
      if (HasReadJob() && same_file) return 0;
      if (HasReadJob() || HasWriteJob()) CloseMulti();
      file_ = file;
      format_ = format;
      copy_text(type_, type);
      if (expander_ != nullptr) expander_->Reset();

      if (is_container_read_type(t)) {
        const int r = OpenContainerRead(file, record, image_count);
        if (r != -1) return r;
      }
      host::HostState& s = host::state();
      PLUGIN* p = GetMultiPlug(type, 0, read_plugin_);
      if (p == nullptr) return kImgioNoPlugin;
      // The plug-in gets its own NUL-terminated, writable copy of the type instead of the caller's
      // pointer.
      std::vector<char> type_copy(t.begin(), t.end());
      type_copy.push_back('\0');
      void* session = nullptr;
      int r = static_cast<int>(p->MultiOpen(&session, file, record, format, type_copy.data(), flags,
                                            flags_out, buffer_count, image_count, reserved,
                                            reserved_out));
      const std::string lt = host::lower(t);
      // With "tif@?", if the first matching multi-image plug-in refuses the file, the others with
      // the same extension are tried in list order, each with a fresh session, until one opens it.
      if (r != 0 && host::ends_with_any_handler(lt)) {
        for (auto pos = s.multi.GetHeadPosition(); pos && r != 0; pos.node = pos.node->next) {
          PLUGIN* other = pos.node->data;
          if (other == p || host::key_for(*other, lt) != lt) continue;
          session = nullptr;
          r = static_cast<int>(other->MultiOpen(&session, file, record, format, type_copy.data(),
                                                flags, flags_out, buffer_count, image_count,
                                                reserved, reserved_out));
          if (r == 0) p = other;
        }
      }
      // A failed read open leaves no job, although file_, format_ and type_ already hold the new
      // values.
      if (r != 0) return r;
      read_plugin_ = p;
      session_ = session;
      return 0;
    }

    // Write mode.
    std::memcpy(header_, bild_header(record), kBildHeaderSize);
    video_width_ = record->width;
    video_height_ = record->height;

    // A positive kind is a video type this library writes, and 0 means no video type. A negative
    // kind is neither routed to plug-ins nor written, and ends at kImgioFailed below.
    const int video_kind = video::video_job_kind(t);
    const bool tif = t == "tif@1" || t == "tif";
    const bool wekraw = t == "wekraw@1" || t == "wekraw";
    PLUGIN* p = nullptr;
    bool same_job = false;
    if (video_kind > 0) {
      same_job = video_ != nullptr && video_->is_open() && video_->file() == file;
    } else if (tif || wekraw) {
      same_job = saver_ != nullptr && same_file;
    } else if (video_kind == 0) {
      p = GetMultiPlug(type, 0, write_plugin_);
      same_job = p != nullptr && write_plugin_ != nullptr && same_file;
    }
    // Opening the running job again, for the same file, returns 0 and saving goes on into it.
    if (same_job) return 0;

    // A refused open ends the running job too: its images must not go on into the earlier
    // file while the caller takes them for the one it asked for.
    if (HasReadJob() || HasWriteJob()) CloseMulti();
    file_ = file;
    format_ = format;
    copy_text(type_, type);
    if (expander_ != nullptr) expander_->Reset();

    if (video_kind > 0) {
      // One VideoJob object is kept across jobs and created at the first video open.
      if (video_ == nullptr) video_ = new video::VideoJob();
      video::VideoOpen request;
      request.file = file;
      request.record = record;
      request.format = format;
      request.type = t;
      request.flags = flags;
      request.settings_key = settings_key_;
      // A failed open leaves a video job that fails every SaveMulti and its CloseMulti: a
      // caller who goes on saving must not take the frames for written.
      job_kind_ = video_kind;
      return video_->open(request);
    }

    int r = kImgioFailed;  // the video types this library does not write ("mp4")
    if (tif || wekraw) {
      r = OpenContainerWrite(file, record, format, wekraw, flags, buffer_count);
    } else if (video_kind == 0 && p == nullptr) {
      r = kImgioNoPlugin;
    } else if (p != nullptr) {
      // The "@n" or "@?" part is cut off and the type lower-cased, so "TIF@3" reaches the plug-in
      // as "tif". Read opens, by contrast, pass the type unchanged.
      std::string plain = host::lower(t);
      plain = plain.substr(0, plain.find('@'));
      std::vector<char> type_copy(plain.begin(), plain.end());
      type_copy.push_back('\0');
      void* session = nullptr;
      r = static_cast<int>(p->MultiOpen(&session, file, record, format, type_copy.data(), flags,
                                        flags_out, buffer_count, image_count, reserved,
                                        reserved_out));
      if (r == 0) {
        write_plugin_ = p;
        session_ = session;
      }
    }
    // As with video: a write job that could not be opened fails its saves and its close.
    if (r != 0) ended_error_ = kImgioFailed;
    return r;
  });
}

int CWEKImgio::ReadMultiImpl(Bild* record, std::uint16_t* buffer, std::uint32_t flags, int index,
                             int* image_count) {
  // Only the container reader is served here; plug-in reads are handled in ReadMulti.
  if (reader_ == nullptr || !reader_->IsOpen() || read_info_ == nullptr) return kImgioFailed;
  if (record == nullptr) return kImgioBadArgument;
  const CMMInputFileInfo& info = *read_info_;
  std::uint32_t got = 0;

  // A header-only read fetches the record of image `index` without pixels.
  if (flags & kHeaderOnly) {
    const int r = reader_->ReadImage(nullptr, nullptr, bild_header(record), kRecordSize, &got, index);
    if (r != 0) return r;
    CheckBild(record, 0, 0);
    return 0;
  }

  if (buffer == nullptr) return kImgioBadArgument;
  const int cw = record->width;
  const int ch = record->height;
  const bool same = cw == info.width && ch == info.height;
  const std::uint64_t file_bytes = info.ImageBytes();
  std::vector<std::uint16_t> temp;
  std::uint16_t* target = buffer;
  // When the caller's frame differs from the file's size, the image is read into a temporary
  // buffer and centred into the caller's buffer afterwards.
  if (!same) {
    // The byte count is rounded up to whole 16-bit words: an 8-bit image of 101 pixels needs 51
    // words.
    temp.assign(static_cast<std::size_t>((file_bytes + 1) / 2), 0);
    target = temp.data();
  }
  std::uint64_t length = file_bytes;
  const int r = reader_->ReadImage(target, &length, bild_header(record), kRecordSize, &got, index);
  if (r != 0) {
    // An image of another size or depth than the file's is refused alone; the others stay
    // readable.
    if (r != kMMInvalidFile) reader_->Close();
    return r;
  }
  // The record points at the data just read, so CheckBild and decompression work on it; the
  // caller's buffer is set back right after. The decompression result is not checked.
  record->pixels = target;
  CheckBild(record, 0, 0);
  if (record->compressionFlags != 0 && !(record->compressionFlags & CImageExpander::kExpandedFlag)) {
    if (expander_ == nullptr) expander_ = new CImageExpander;
    expander_->Decompress(record, static_cast<std::size_t>(file_bytes));
  }
  record->pixels = buffer;

  // The record describes the pixels handed out, whatever the image's stored record claims.
  record->width = cw;
  record->height = ch;
  // The depth follows the file's bits: 1 byte per pixel for 8 bits, 2 otherwise.
  record->bytesPerPixel = info.bits == 8 ? 1 : 2;
  if (!same) {
    const int bpp = info.bits == 8 ? 1 : 2;
    // Clearing the whole frame leaves zero margins; the caller's buffer must hold width * height *
    // depth bytes.
    std::memset(buffer, 0, pixels_of(cw, ch) * static_cast<std::size_t>(bpp));
    copy_centred(reinterpret_cast<const std::uint8_t*>(temp.data()), info.width, info.height,
                 reinterpret_cast<std::uint8_t*>(buffer), cw, ch, bpp, record->doubleImage != 0);
  }
  if (image_count != nullptr) *image_count = static_cast<int>(info.image_count);
  return 0;
}

int CWEKImgio::ReadMulti(Bild* record, std::uint16_t* buffer, std::uint32_t flags,
                         std::uint32_t* flags_out, int index, int* image_count, void* reserved,
                         int* reserved_out) {
  return guarded([&]() -> int {
    if (read_plugin_ != nullptr) {
      // A plug-in unloaded since the open is never called.
      if (!host::is_bound(read_plugin_)) return kImgioFailed;
      const int before = reserved_out != nullptr ? *reserved_out : 0;
      const int r = static_cast<int>(read_plugin_->MultiRead(session_, record, buffer, flags, flags_out,
                                                             index, image_count, reserved,
                                                             reserved_out));
      // A plug-in that changes reserved_out makes the read fail even when it returned 0.
      if (reserved_out != nullptr && *reserved_out != before) return kImgioBadArgument;
      return r;
    }
    return ReadMultiImpl(record, buffer, flags, index, image_count);
  });
}

int CWEKImgio::SaveMulti(Bild* record, std::uint16_t* image, std::uint32_t flags,
                         std::uint32_t* flags_out, int wait, std::uint16_t arg, void* reserved,
                         int reserved2) {
  return guarded([&]() -> int {
    // Dispatch order: plug-in session, then container writer, then video, and last the stored
    // error of an ended job.
    if (write_plugin_ != nullptr) {
      if (!host::is_bound(write_plugin_)) return kImgioFailed;
      const int r = static_cast<int>(write_plugin_->MultiSave(session_, record, image, flags,
                                                              flags_out, wait, arg, reserved,
                                                              reserved2));
      // Images behind a lost one would stand in the wrong place: the job ends with it.
      if (r != 0) EndWriteJob(kImgioFailed);
      return r;
    }
    if (saver_ != nullptr && (job_kind_ == kJobTiff || job_kind_ == kJobWekraw)) {
      // With kSaveNoRecord the record may be null, and the image goes out without a header.
      if (image == nullptr || (record == nullptr && !(flags & kSaveNoRecord))) {
        return kImgioBadArgument;
      }
      const void* header = (flags & kSaveNoRecord) ? nullptr : bild_header(record);
      const int r = saver_->SaveImage(image, wait != 0, header, header ? kRecordSize : 0, nullptr);
      // The count rises even for a failed save. The save that reaches the limit has already handed
      // its image to the writer, and EndWriteJob then writes what the writer still holds; with a
      // limit of 1746, the 1746th save returns kImgioDiskFull.
      ++images_written_;
      if (images_written_ >= image_limit_) {
        EndWriteJob(kImgioDiskFull);
        return kImgioDiskFull;
      }
      if (r != 0) {
        EndWriteJob(kImgioFailed);
        return kImgioFailed;
      }
      return 0;
    }
    if (video_ != nullptr && (video_->is_open() || is_video_job(job_kind_))) {
      const int r = video_->save(record, image, flags);
      // A full disk closed the video; CloseMulti tells whether it could be finished.
      if (r == video::kResultDiskFull) type_[0] = '\0';
      return r;
    }
    // A job that failed keeps its error until CloseMulti; without any write job no image can
    // be taken.
    return ended_error_ != 0 ? ended_error_ : kImgioFailed;
  });
}

void CWEKImgio::ReleaseContainer() {
  // The reader is closed before it is deleted. The saver is only deleted here, because both
  // callers close it first.
  if (reader_ != nullptr) reader_->Close();
  delete reader_;
  reader_ = nullptr;
  delete read_info_;
  read_info_ = nullptr;
  delete saver_;
  saver_ = nullptr;
  delete write_info_;
  write_info_ = nullptr;
  if (expander_ != nullptr) expander_->Reset();
}

int CWEKImgio::CloseMulti() {
  return guarded([&]() -> int {
    // A job that failed is reported once, by the close that ends it.
    if (ended_error_ != 0) return std::exchange(ended_error_, 0);
    if (write_plugin_ != nullptr || read_plugin_ != nullptr) {
      // A session belongs to either a write plug-in or a read plug-in, and the write one is
      // checked first.
      PLUGIN* p = write_plugin_ != nullptr ? write_plugin_ : read_plugin_;
      // A plug-in unloaded since the job began cannot be called any more.
      const int r = host::is_bound(p) ? static_cast<int>(p->MultiClose(session_)) : kImgioFailed;
      write_plugin_ = read_plugin_ = nullptr;
      session_ = nullptr;
      job_kind_ = kJobNone;
      return r;
    }
    if (video_ != nullptr && (video_->is_open() || is_video_job(job_kind_))) {
      // Type and job kind are cleared before the close, so the object is idle whatever the video
      // close returns.
      type_[0] = '\0';
      job_kind_ = kJobNone;
      return video_->close();
    }
    // With no job at all this path returns 0, so closing twice gives 0 the second time.
    int r = 0;
    if (saver_ != nullptr) {
      // A recording that lost images or ran out of disk at its end says so.
      if (saver_->Close(true) != 0) r = kImgioFailed;
    }
    ReleaseContainer();
    job_kind_ = kJobNone;
    return r;
  });
}

int CWEKImgio::LoadFile(Bild* record, std::uint16_t* buffer, int format, const char* type,
                        int, const char* file, std::uint32_t flags, void* extra, int* check) {
  return guarded([&]() -> int {
    if (record == nullptr || file == nullptr) return kImgioBadArgument;
    std::string t = type != nullptr ? type : "";
    // Without a type, the extension of the file name is used; a name without a dot is refused.
    if (t.empty()) {
      const std::string name = fs::path(file).filename().string();
      const std::size_t dot = name.find_last_of('.');
      if (dot == std::string::npos) return kImgioBadArgument;
      t = name.substr(dot + 1);
    }
    // Only format 2 is accepted here.
    if (format != 2) return kImgioBadArgument;
    host::HostState& s = host::state();
    PLUGIN* p = GetPlug(t.c_str(), 0, s.load_cache);
    if (p == nullptr) return kImgioNoPlugin;
    // The cache is set before the load, so a plug-in whose load then fails still stays cached.
    s.load_cache = p;

    Bild loaded{};
    loaded.pixels = buffer;
    int info_out = 0;
    // GetFileInfo gives the file's size first; a header-only call returns it with the caller's
    // buffer kept in pixels.
    int r = static_cast<int>(p->GetFileInfo(&loaded, file, extra, &info_out));
    if (r != 0) return r;
    if (flags & kHeaderOnly) {
      *record = loaded;
      record->pixels = buffer;
      return 0;
    }
    if (buffer == nullptr) return kImgioBadArgument;
    const bool same = loaded.width == record->width && loaded.height == record->height;
    if (loaded.width <= 0 || loaded.height <= 0) return kImgioBadArgument;
    std::vector<std::uint16_t> temp;
    std::uint16_t* target = buffer;
    if (!same) {
      // The temporary buffer holds width * height 16-bit values of the file's own size.
      temp.assign(pixels_of(loaded.width, loaded.height), 0);
      target = temp.data();
    }
    loaded.pixels = target;
    loaded.upperAligned = record->upperAligned;
    // Each retry starts from this copy, so changes made to the record by a plug-in that failed do
    // not carry over.
    const Bild before_load = loaded;
    const int check_before = check != nullptr ? *check : 0;
    r = static_cast<int>(p->LoadFile(&loaded, 2, target, file, extra, check));
    const std::string lt = host::lower(t);
    // With "ext@?", a refused load is tried again with every other plug-in of the same extension
    // in list order, and the cache follows the one that succeeds.
    if (r != 0 && host::ends_with_any_handler(lt)) {
      for (auto pos = s.plugins.GetHeadPosition(); pos && r != 0; pos.node = pos.node->next) {
        PLUGIN* other = pos.node->data;
        if (other == p || host::key_for(*other, lt) != lt) continue;
        loaded = before_load;
        r = static_cast<int>(other->LoadFile(&loaded, 2, target, file, extra, check));
        if (r == 0) s.load_cache = other;
      }
    }
    if (r != 0) return r;
    // A plug-in that changes *check makes the load fail even after it returned 0.
    if (check != nullptr && *check != check_before) return kImgioBadArgument;

    if (same) {
      std::memcpy(bild_header(record), bild_header(&loaded), kBildHeaderSize);
      record->pixels = buffer;
      return 0;
    }
    const int cw = record->width;
    const int ch = record->height;
    // The caller's width, height and doubleImage are kept; the rest of the header comes from the
    // file.
    const std::uint8_t dbl = record->doubleImage;
    std::memcpy(bild_header(record), bild_header(&loaded), kBildHeaderSize);
    record->width = cw;
    record->height = ch;
    record->doubleImage = dbl;
    record->pixels = buffer;
    // The frame is cleared at two bytes per pixel, so the margins around the centred image are
    // zero.
    std::memset(buffer, 0, pixels_of(cw, ch) * 2);
    // The plug-in may have told a different size than it loaded; copy what the buffer holds.
    copy_centred(reinterpret_cast<const std::uint8_t*>(temp.data()), before_load.width,
                 before_load.height, reinterpret_cast<std::uint8_t*>(buffer), cw, ch, 2, dbl != 0);
    return 0;
  });
}

int CWEKImgio::SaveFile(Bild* record, void* image, int format, const char* type, int,
                        const char* file, std::uint32_t* flags, void* reserved, int reserved2) {
  return guarded([&]() -> int {
    host::HostState& s = host::state();
    // A null type makes lookup fail, which gives kImgioNoPlugin.
    PLUGIN* p = GetPlug(type, 0, s.save_cache);
    if (p == nullptr) return kImgioNoPlugin;
    s.save_cache = p;
    return static_cast<int>(p->SaveFile(record, format, image, file, flags, reserved, reserved2));
  });
}

int CWEKImgio::GetCapList(CapList** list, const char* type, int) {
  return guarded([&]() -> int {
    host::HostState& s = host::state();
    PLUGIN* p = GetPlug(type, 0, s.option_cache);
    // The output is cleared before the lookup result is checked, so a caller whose type finds no
    // plug-in gets a null list.
    if (list != nullptr) *list = nullptr;
    if (p == nullptr) return kImgioNoPlugin;
    s.option_cache = p;
    return static_cast<int>(p->GetCapList(list));
  });
}

int CWEKImgio::GetDialogData(char** html, int* count, const char* type, int) {
  return guarded([&]() -> int {
    host::HostState& s = host::state();
    PLUGIN* p = GetPlug(type, 0, s.option_cache);
    // Both outputs are cleared first, as in GetCapList, so a failed lookup returns null text and a
    // count of 0.
    if (html != nullptr) *html = nullptr;
    if (count != nullptr) *count = 0;
    if (p == nullptr) return kImgioNoPlugin;
    s.option_cache = p;
    return static_cast<int>(p->GetDialogData(html, count));
  });
}

int CWEKImgio::SetDialogData(char* html, int length, const char* type, int) {
  return guarded([&]() -> int {
    host::HostState& s = host::state();
    PLUGIN* p = GetPlug(type, 0, s.option_cache);
    if (p == nullptr) return kImgioNoPlugin;
    s.option_cache = p;
    return static_cast<int>(p->SetDialogData(html, length));
  });
}

// Returns 1 with the free byte count filled in, or 0 for a null path, a failed query or any
// exception. The count is the smaller of what the caller may use and the total free.
int CWEKImgio::GetFreeDiskSpace(const char* path, long long* free_bytes, bool delete_files,
                                const char* pattern) {
  try {
    if (path == nullptr) return 0;
    const fs::path target(path);
    // Only the continuation files of the target are ever deleted; the file name is never
    // taken as a pattern.
    if (delete_files && pattern != nullptr && std::strcmp(pattern, "@*") == 0) {
      // Deletion happens before the space query and takes place even when that query later fails.
      host::delete_continuation_files(target);
    }
    fs::path folder = target.parent_path();
    std::error_code ec;
    // A path without a folder, or with one that is not a directory, is measured in the current
    // working folder.
    if (folder.empty() || !fs::is_directory(folder, ec)) folder = fs::current_path(ec);
    const auto space = wek::platform::disk_space(folder);
    if (!space) return 0;
    if (free_bytes != nullptr) {
      *free_bytes = static_cast<long long>(std::min(space->free_to_caller, space->free_total));
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int CWEKImgio::GetFileTypes(char* buffer, int buffer_size, int format_mask, int mode) {
  // file_types does the work, and guarded turns any exception into a result code.
  return guarded([&] { return host::file_types(buffer, buffer_size, format_mask, mode); });
}
