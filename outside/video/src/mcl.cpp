// Video-writing library over FFmpeg. See mcl/mcl.h for the numbers it understands.
#define MCL_BUILDING 1
#include "mcl/mcl.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "wek/legacylog/modlog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kMaxSide = 32768;
constexpr int kMaxCodedSide = 4094;
constexpr std::int64_t kMaxMpegBitRate = 100'000'000;  // what the sequence header can carry
// Video buffer of the MPEG decoder model: the sequence header holds its size in 10 bits of
// 16 kbit units; the smallest is what a video CD player has.
constexpr std::int64_t kMinMpegBuffer = 40 * 1024 * 8;
constexpr std::int64_t kMaxMpegBuffer = 1023LL * 16384;

// The last error text of each thread. Kept in an object of the library rather than in
// thread-local storage: a library that is loaded at run time and may be unloaded must leave
// no dynamic thread-local blocks behind in the threads that called it. Entries are never
// erased, so the text a thread was handed stays valid until that thread fails again.
class ErrorTexts {
 public:
  void set(const char* text) {
    std::lock_guard lock(mutex_);
    texts_[std::this_thread::get_id()] = text;
  }
  const char* get() {
    std::lock_guard lock(mutex_);
    return texts_[std::this_thread::get_id()].c_str();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::thread::id, std::string> texts_;
};

// The library's own registries live as long as the process (the library is never unloaded):
// objects a caller did not free may still reach them while the process ends.
ErrorTexts& error_texts() {
  static auto* texts = new ErrorTexts;
  return *texts;
}

int fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail(int code, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  try {
    error_texts().set(text);
  } catch (...) {
    // Out of memory for the text: the code still tells the caller what happened.
  }
  return code;
}

// FFmpeg's messages go to this library's log ("libmcl", off until the user creates its
// file), never to the host's standard error. FFmpeg keeps one message callback for the whole
// process: it is set once, while the log is first opened, and put back to FFmpeg's own when
// this library's statics go, before the log itself goes.
constexpr const char* kLogModule = "libmcl";

}  // namespace

// The version the log names in its header: this library's own.
extern "C" const char* wek_legacylog_product_version() { return "7.0.1.0"; }

namespace {

void ffmpeg_message(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_INFO) return;  // verbose and debug output is not for a log
  char line[1024];
  int print_prefix = 1;
  if (av_log_format_line2(object, level, format, args, line, sizeof line, &print_prefix) < 0) return;
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (n > 0) wek::legacylog::modlog_write(0, line, 0);
}

class MessageRoute {
 public:
  MessageRoute() { av_log_set_callback(&ffmpeg_message); }
  ~MessageRoute() { av_log_set_callback(&av_log_default_callback); }
  MessageRoute(const MessageRoute&) = delete;
  MessageRoute& operator=(const MessageRoute&) = delete;
};

// The log is open while video writers exist; each first writer opens it anew, so a log file
// created since the last video is found.
class LogUsers {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    if (users_++ == 0) {
      wek::legacylog::modlog_open(kLogModule, nullptr, 0);
      static MessageRoute route;  // made after the log's state, so it goes before it
    }
  }
  void remove() {
    std::lock_guard lock(mutex_);
    if (users_ > 0 && --users_ == 0) wek::legacylog::modlog_close(0);
  }

 private:
  std::mutex mutex_;
  int users_ = 0;
};

LogUsers& log_users() {
  static auto* users = new LogUsers;
  return *users;
}

std::string av_error_text(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

int bytes_of(int bits) {
  switch (bits) {
    case 8: return 1;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

AVPixelFormat image_pixel_format(int bits) {
  switch (bits) {
    case 8: return AV_PIX_FMT_GRAY8;
    case 24: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_RGB0;
  }
}

bool valid_size(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// A scaler kept from picture to picture: made again only when a size or format changes.
class Scaler {
 public:
  Scaler() = default;
  ~Scaler() { sws_freeContext(sws_); }
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Converts and scales between two packed pictures of the given formats.
  bool convert(const std::uint8_t* src, int src_stride, int src_w, int src_h, AVPixelFormat src_fmt,
               std::uint8_t* const dst[4], const int dst_stride[4], int dst_w, int dst_h,
               AVPixelFormat dst_fmt) {
    sws_ = sws_getCachedContext(sws_, src_w, src_h, src_fmt, dst_w, dst_h, dst_fmt,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                nullptr, nullptr);
    if (!sws_) return false;
    const std::uint8_t* src_planes[4] = {src, nullptr, nullptr, nullptr};
    const int src_strides[4] = {src_stride, 0, 0, 0};
    return sws_scale(sws_, src_planes, src_strides, 0, src_h, dst, dst_stride) == dst_h;
  }

 private:
  SwsContext* sws_ = nullptr;
};

}  // namespace

struct MclImage {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<std::uint8_t> pixels;  // top-down, stride width * bytes
  Scaler scaler;                     // for resampling
  std::mutex call;                   // one call at a time works on the image

  int stride() const { return width * bytes_of(bits); }
};

struct MclVideo {
  // settings
  std::string file;
  int file_format = MCL_FILE_AVI;
  std::uint32_t codec = MCL_CODEC_DIB;
  int width = 0;
  int height = 0;
  int bits = 24;
  int rate_avg = 0, rate_min = 0, rate_max = 0;
  double quality = 0.0;
  double fps = 25.0;
  int key_frames = 15;
  int keep_duration = 0;
  int preset = 0, preset_variant = 0;
  double splitting = 0.0;

  // writing state
  enum class State { idle, writing, closed } state = State::idle;
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t next_pts = 0;
  Scaler scaler;  // images into the encoder's frames
  // The first failure of this video's file (it could not be created, written or finished):
  // the file is lost, and closing says so.
  int lost = MCL_OK;
  std::mutex call;  // one call at a time works on the video

  MclVideo() { log_users().add(); }
  ~MclVideo() {
    release();
    log_users().remove();
  }
  MclVideo(const MclVideo&) = delete;
  MclVideo& operator=(const MclVideo&) = delete;
  void release();
  int open_output(const MclImage& first);
  int encode(AVFrame* f);
  int finish();
};

namespace {

// Same-size repacking of the image formats into the uncompressed AVI formats; exact, which
// the scaler is not for grey input.
bool repack_exact(const MclImage& img, AVFrame* out) {
  if (img.width != out->width || img.height != out->height) return false;
  const int out_bytes = out->format == AV_PIX_FMT_BGRA ? 4 : 3;
  if (out->format != AV_PIX_FMT_BGRA && out->format != AV_PIX_FMT_BGR24) return false;
  const int in_bytes = bytes_of(img.bits);
  for (int y = 0; y < img.height; ++y) {
    const std::uint8_t* s = img.pixels.data() + static_cast<std::size_t>(y) * img.stride();
    std::uint8_t* d = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
    for (int x = 0; x < img.width; ++x, s += in_bytes, d += out_bytes) {
      if (in_bytes == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
      if (out_bytes == 4) d[3] = 0xFF;  // opaque: the format declares an alpha channel
    }
  }
  return true;
}

// The MPEG frame rate nearest to fps.
AVRational legal_mpeg_rate(double fps) {
  static const AVRational rates[] = {{24000, 1001}, {24, 1},    {25, 1},    {30000, 1001},
                                     {30, 1},       {50, 1},    {60000, 1001}, {60, 1}};
  AVRational best = rates[0];
  double best_diff = 1e300;
  for (const AVRational& r : rates) {
    const double diff = std::fabs(av_q2d(r) - fps);
    if (diff < best_diff) {
      best_diff = diff;
      best = r;
    }
  }
  return best;
}

AVRational rate_of(const MclVideo& v) {
  if (v.file_format == MCL_FILE_MPEG) return legal_mpeg_rate(v.fps);
  AVRational r = av_d2q(v.fps, 65535);
  if (r.num <= 0 || r.den <= 0) r = AVRational{25, 1};
  return r;
}

// Coded size for the yuv 4:2:0 codecs: even, at most kMaxCodedSide a side, aspect kept.
void coded_size(int width, int height, int* out_w, int* out_h) {
  double w = width, h = height;
  if (w > kMaxCodedSide) {
    h = h * kMaxCodedSide / w;
    w = kMaxCodedSide;
  }
  if (h > kMaxCodedSide) {
    w = w * kMaxCodedSide / h;
    h = kMaxCodedSide;
  }
  *out_w = std::max(2, static_cast<int>(w) & ~1);
  *out_h = std::max(2, static_cast<int>(h) & ~1);
}

}  // namespace

void MclVideo::release() {
  if (encoder) avcodec_free_context(&encoder);
  if (frame) av_frame_free(&frame);
  if (packet) av_packet_free(&packet);
  if (format) {
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
  }
  stream = nullptr;
}

int MclVideo::open_output(const MclImage& first) {
  if (file.empty()) return fail(MCL_E_STATE, "no file name set");
  int w = width > 0 ? width : first.width;
  int h = height > 0 ? height : first.height;
  if (!valid_size(w, h)) return fail(MCL_E_ARGUMENT, "video size %d x %d out of range", w, h);

  const char* muxer = nullptr;
  AVCodecID codec_id = AV_CODEC_ID_NONE;
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  switch (file_format) {
    case MCL_FILE_AVI:
      if (codec != MCL_CODEC_DIB && codec != 0)
        return fail(MCL_E_CODEC, "AVI codec 0x%08X is not available", codec);
      muxer = "avi";
      codec_id = AV_CODEC_ID_RAWVIDEO;
      pix_fmt = bits == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
      break;
    case MCL_FILE_MPEG:
      if (codec == MCL_CODEC_MPEG2) {
        muxer = "vob";
        codec_id = AV_CODEC_ID_MPEG2VIDEO;
      } else if (codec == MCL_CODEC_MPEG1) {
        muxer = "mpeg";
        codec_id = AV_CODEC_ID_MPEG1VIDEO;
      } else {
        return fail(MCL_E_CODEC, "MPEG codec %u is not available", codec);
      }
      coded_size(w, h, &w, &h);
      break;
    case MCL_FILE_WMV:
      muxer = "asf";
      codec_id = AV_CODEC_ID_WMV2;
      coded_size(w, h, &w, &h);
      break;
    default:
      return fail(MCL_E_ARGUMENT, "file format %d is not available", file_format);
  }

  const AVCodec* enc = avcodec_find_encoder(codec_id);
  if (!enc) return fail(MCL_E_CODEC, "encoder %s missing", avcodec_get_name(codec_id));
  int err = avformat_alloc_output_context2(&format, nullptr, muxer, nullptr);
  if (err < 0 || !format) return fail(MCL_E_MEMORY, "no muxer %s", muxer);
  stream = avformat_new_stream(format, nullptr);
  encoder = avcodec_alloc_context3(enc);
  frame = av_frame_alloc();
  packet = av_packet_alloc();
  if (!stream || !encoder || !frame || !packet) return fail(MCL_E_MEMORY, "out of memory");

  const AVRational rate = rate_of(*this);
  encoder->width = w;
  encoder->height = h;
  encoder->pix_fmt = pix_fmt;
  encoder->time_base = av_inv_q(rate);
  encoder->framerate = rate;
  encoder->sample_aspect_ratio = AVRational{1, 1};
  if (codec_id != AV_CODEC_ID_RAWVIDEO) {
    std::int64_t bit_rate = static_cast<std::int64_t>(rate_avg > 0 ? rate_avg : 1000) * 1000;
    if (codec_id != AV_CODEC_ID_WMV2) bit_rate = std::min(bit_rate, kMaxMpegBitRate);
    encoder->bit_rate = bit_rate;
    encoder->gop_size = key_frames > 0 ? key_frames : 15;
    if (codec_id != AV_CODEC_ID_WMV2) {
      encoder->max_b_frames = 2;
      // The stream keeps the decoder's buffer model: peaks up to twice the average rate,
      // a buffer of half a second of the average, within what the header can state.
      encoder->rc_max_rate = std::min(2 * bit_rate, kMaxMpegBitRate);
      encoder->rc_buffer_size = static_cast<int>(std::clamp(bit_rate / 2, kMinMpegBuffer, kMaxMpegBuffer));
    }
    if (quality > 0.5) {
      encoder->mb_decision = FF_MB_DECISION_RD;
      encoder->trellis = 1;
    }
  }
  if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  err = avcodec_open2(encoder, enc, nullptr);
  if (err < 0) return fail(MCL_E_CODEC, "cannot open encoder: %s", av_error_text(err).c_str());
  err = avcodec_parameters_from_context(stream->codecpar, encoder);
  if (err < 0) return fail(MCL_E_CODEC, "encoder parameters: %s", av_error_text(err).c_str());
#if LIBAVCODEC_VERSION_INT < AV_VERSION_INT(60, 31, 100)
  // What the encoder tells the multiplexer about its stream (the decoder buffer size above
  // all) travels as side data of the stream; newer FFmpeg copies it with the parameters.
  for (int i = 0; i < encoder->nb_coded_side_data; ++i) {
    const AVPacketSideData& d = encoder->coded_side_data[i];
    std::uint8_t* copy = av_stream_new_side_data(stream, d.type, d.size);
    if (!copy) return fail(MCL_E_MEMORY, "out of memory");
    std::memcpy(copy, d.data, d.size);
  }
#endif
  stream->time_base = encoder->time_base;
  stream->avg_frame_rate = rate;

  frame->format = pix_fmt;
  frame->width = w;
  frame->height = h;
  err = av_frame_get_buffer(frame, 0);
  if (err < 0) return fail(MCL_E_MEMORY, "frame buffer: %s", av_error_text(err).c_str());

  // Only the local file protocol: a file name must never reach the network or another
  // protocol handler because of its spelling.
  AVDictionary* io_options = nullptr;
  av_dict_set(&io_options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + file;
  err = avio_open2(&format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &io_options);
  av_dict_free(&io_options);
  if (err < 0)
    return fail(MCL_E_FILE, "cannot create %s: %s", file.c_str(), av_error_text(err).c_str());
  // The program stream is multiplexed at a rate that carries the video's peaks with the
  // packet headers (a few per cent), so the multiplexer never lets the decoder's buffer run dry.
  AVDictionary* mux_options = nullptr;
  if (codec_id == AV_CODEC_ID_MPEG1VIDEO || codec_id == AV_CODEC_ID_MPEG2VIDEO)
    av_dict_set_int(&mux_options, "muxrate", encoder->rc_max_rate + encoder->rc_max_rate / 10, 0);
  err = avformat_write_header(format, &mux_options);
  av_dict_free(&mux_options);
  if (err < 0) return fail(MCL_E_FILE, "cannot write header: %s", av_error_text(err).c_str());
  next_pts = 0;
  state = State::writing;
  return MCL_OK;
}

int MclVideo::encode(AVFrame* f) {
  int err = avcodec_send_frame(encoder, f);
  if (err < 0) return fail(MCL_E_ENCODE, "encoding failed: %s", av_error_text(err).c_str());
  for (;;) {
    err = avcodec_receive_packet(encoder, packet);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return MCL_OK;
    if (err < 0) return fail(MCL_E_ENCODE, "encoding failed: %s", av_error_text(err).c_str());
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    err = av_interleaved_write_frame(format, packet);
    if (err < 0) return fail(MCL_E_FILE, "writing failed: %s", av_error_text(err).c_str());
  }
}

int MclVideo::finish() {
  int result = lost;
  if (state == State::writing) {
    const int flushed = encode(nullptr);
    if (result == MCL_OK) result = flushed;
    const int err = av_write_trailer(format);
    if (err < 0 && result == MCL_OK)
      result = fail(MCL_E_FILE, "cannot finish file: %s", av_error_text(err).c_str());
    if (format && format->pb) {
      const int close_err = avio_closep(&format->pb);
      if (close_err < 0 && result == MCL_OK)
        result = fail(MCL_E_FILE, "cannot close file: %s", av_error_text(close_err).c_str());
    }
  }
  release();
  state = State::closed;
  return result;
}

namespace {

template <typename F>
int guarded(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(MCL_E_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return fail(MCL_E_STATE, "%s", e.what());
  }
}

// The handles this library gave out and has not freed, each with its object. A call keeps
// the object alive until it returns, so an object whose handle another thread frees meanwhile
// ends with the last call inside it; a freed handle is unknown to every later call.
template <typename T>
class Handles {
 public:
  // A handle is a number of its own, never the object's address, and never given out twice:
  // a stale handle cannot reach an object made later at the same address.
  T* add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    next_ += kStep;
    T* handle = reinterpret_cast<T*>(next_);
    live_.emplace(handle, std::move(object));
    return handle;
  }
  std::shared_ptr<T> find(T* handle) {
    std::lock_guard lock(mutex_);
    const auto it = live_.find(handle);
    return it == live_.end() ? nullptr : it->second;
  }
  bool remove(T* handle) {
    std::shared_ptr<T> gone;  // let go of outside the lock: the object may end here
    std::lock_guard lock(mutex_);
    const auto it = live_.find(handle);
    if (it == live_.end()) return false;
    gone = std::move(it->second);
    live_.erase(it);
    return true;
  }

 private:
  static constexpr std::uintptr_t kStep = 16;
  std::mutex mutex_;
  std::uintptr_t next_ = 0;
  std::unordered_map<T*, std::shared_ptr<T>> live_;
};

template <typename T>
Handles<T>& handles() {
  static auto* live = new Handles<T>;
  return *live;
}

template <typename T>
T* create() {
  try {
    return handles<T>().add(std::make_shared<T>());
  } catch (...) {
    return nullptr;
  }
}

template <typename T>
int free_handle(T* handle) {
  return handles<T>().remove(handle) ? MCL_OK : fail(MCL_E_ARGUMENT, "unknown handle");
}

// Holds the object of a handle (as <handle>_held) for the rest of the call and works on it
// alone; an unknown handle ends the call.
#define MCL_CHECK(handle)                                                 \
  const auto handle##_held = handles<std::remove_pointer_t<decltype(handle)>>().find(handle); \
  if (!handle##_held) return fail(MCL_E_ARGUMENT, "unknown handle");      \
  std::lock_guard handle##_lock(handle##_held->call)

}  // namespace

extern "C" {

MCL_API MclVideo* MclCreate(void) { return create<MclVideo>(); }

MCL_API int MclFree(MclVideo* video) { return free_handle(video); }

MCL_API int MclVideoSetFileName(MclVideo* video, const char* file) {
  MCL_CHECK(video);
  if (!file) return fail(MCL_E_ARGUMENT, "null file name");
  return guarded([&] {
    video_held->file = file;
    return MCL_OK;
  });
}

MCL_API int MclVideoGetFileName(MclVideo* video, char* buffer, int size) {
  MCL_CHECK(video);
  if (buffer && size > 0) {
    const std::size_t n = std::min(video_held->file.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, video_held->file.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(video_held->file.size());
}

MCL_API int MclVideoSetFileFormat(MclVideo* video, int format) {
  MCL_CHECK(video);
  if (format != MCL_FILE_AVI && format != MCL_FILE_MPEG && format != MCL_FILE_WMV)
    return fail(MCL_E_ARGUMENT, "file format %d is not available", format);
  video_held->file_format = format;
  if (format == MCL_FILE_MPEG && video_held->codec == MCL_CODEC_DIB) video_held->codec = MCL_CODEC_MPEG1;
  return MCL_OK;
}

MCL_API int MclVideoSetFormat(MclVideo* video, int width, int height, int bits) {
  MCL_CHECK(video);
  if (!valid_size(width, height) || (bits != 24 && bits != 32))
    return fail(MCL_E_ARGUMENT, "video format %d x %d x %d is not available", width, height,
                bits);
  if (video_held->state == MclVideo::State::writing)
    return fail(MCL_E_STATE, "the video format cannot change while writing");
  video_held->width = width;
  video_held->height = height;
  video_held->bits = bits;
  return MCL_OK;
}

MCL_API int MclVideoGetFormat(MclVideo* video, int* width, int* height, int* bits) {
  MCL_CHECK(video);
  if (width) *width = video_held->width;
  if (height) *height = video_held->height;
  if (bits) *bits = video_held->bits;
  return MCL_OK;
}

MCL_API int MclVideoSetCodec(MclVideo* video, uint32_t codec) {
  MCL_CHECK(video);
  video_held->codec = codec;
  return MCL_OK;
}

MCL_API uint32_t MclVideoGetCodec(MclVideo* video) {
  const auto held = handles<MclVideo>().find(video);
  if (!held) return 0;
  std::lock_guard lock(held->call);
  return held->codec;
}

MCL_API int MclVideoSetBitRate(MclVideo* video, int average, int minimum, int maximum) {
  MCL_CHECK(video);
  if (average < 0 || minimum < 0 || maximum < 0)
    return fail(MCL_E_ARGUMENT, "negative bit rate");
  video_held->rate_avg = average;
  video_held->rate_min = minimum;
  video_held->rate_max = maximum;
  return MCL_OK;
}

MCL_API int MclVideoGetBitRate(MclVideo* video, int* average, int* minimum, int* maximum) {
  MCL_CHECK(video);
  if (average) *average = video_held->rate_avg;
  if (minimum) *minimum = video_held->rate_min;
  if (maximum) *maximum = video_held->rate_max;
  return MCL_OK;
}

MCL_API int MclVideoSetQuality(MclVideo* video, double quality) {
  MCL_CHECK(video);
  video_held->quality = quality;
  return MCL_OK;
}

MCL_API int MclVideoSetFrameRate(MclVideo* video, double fps) {
  MCL_CHECK(video);
  if (!(fps > 0.0 && fps <= 1000.0)) return fail(MCL_E_ARGUMENT, "frame rate out of range");
  if (video_held->state == MclVideo::State::writing)
    return fail(MCL_E_STATE, "the frame rate cannot change while writing");
  video_held->fps = fps;
  return MCL_OK;
}

MCL_API double MclVideoGetFrameRate(MclVideo* video) {
  const auto held = handles<MclVideo>().find(video);
  if (!held) return 0.0;
  std::lock_guard lock(held->call);
  return av_q2d(rate_of(*held));
}

MCL_API int MclVideoSetKeyFrameRate(MclVideo* video, int frames) {
  MCL_CHECK(video);
  if (frames < 0) return fail(MCL_E_ARGUMENT, "negative key frame distance");
  video_held->key_frames = frames;
  return MCL_OK;
}

MCL_API int MclVideoSetKeepDuration(MclVideo* video, int keep) {
  MCL_CHECK(video);
  video_held->keep_duration = keep;
  return MCL_OK;
}

MCL_API int MclSetFormatPreset(MclVideo* video, int preset, int variant) {
  MCL_CHECK(video);
  switch (preset) {
    case 5:
      video_held->file_format = MCL_FILE_MPEG;
      if (video_held->codec != MCL_CODEC_MPEG1 && video_held->codec != MCL_CODEC_MPEG2)
        video_held->codec = MCL_CODEC_MPEG1;
      if (variant > 0) video_held->key_frames = variant;
      break;
    case 10:
      video_held->file_format = MCL_FILE_WMV;
      break;
    default:
      return fail(MCL_E_ARGUMENT, "preset %d is not available", preset);
  }
  video_held->preset = preset;
  video_held->preset_variant = variant;
  return MCL_OK;
}

MCL_API int MclSetSplitting(MclVideo* video, double bytes) {
  MCL_CHECK(video);
  video_held->splitting = bytes;
  return MCL_OK;
}

MCL_API int MclVideoHasCodecDlg(MclVideo* video) {
  (void)video;
  return 0;
}

MCL_API int MclVideoShowCodecDlg(MclVideo* video, void* parent) {
  (void)video;
  (void)parent;
  return 0;
}

MCL_API int MclWriteImage(MclVideo* video, MclImage* image) {
  const auto video_held = handles<MclVideo>().find(video);
  const auto image_held = handles<MclImage>().find(image);
  if (!video_held || !image_held) return fail(MCL_E_ARGUMENT, "unknown handle");
  std::scoped_lock lock(video_held->call, image_held->call);
  if (image_held->pixels.empty()) return fail(MCL_E_ARGUMENT, "empty image");
  return guarded([&]() -> int {
    if (video_held->state == MclVideo::State::closed)
      return fail(MCL_E_STATE, "the video is closed");
    if (video_held->state == MclVideo::State::idle) {
      const int r = video_held->open_output(*image_held);
      if (r != MCL_OK) {
        video_held->release();
        video_held->state = MclVideo::State::closed;
        video_held->lost = r;
        return r;
      }
    }
    AVFrame* f = video_held->frame;
    int err = av_frame_make_writable(f);
    if (err < 0) return fail(MCL_E_MEMORY, "frame: %s", av_error_text(err).c_str());
    if (!repack_exact(*image_held, f)) {
      if (!video_held->scaler.convert(image_held->pixels.data(), image_held->stride(), image_held->width,
                                 image_held->height, image_pixel_format(image_held->bits), f->data,
                                 f->linesize, f->width, f->height,
                                 static_cast<AVPixelFormat>(f->format)))
        return fail(MCL_E_ENCODE, "cannot convert the image");
    }
    f->pts = video_held->next_pts++;
    const int r = video_held->encode(f);
    if (r != MCL_OK && video_held->lost == MCL_OK) video_held->lost = r;
    return r;
  });
}

MCL_API int MclWriteClose(MclVideo* video) {
  MCL_CHECK(video);
  return guarded([&] { return video_held->finish(); });
}

MCL_API MclImage* MclImgCreate(void) { return create<MclImage>(); }

MCL_API int MclImgFree(MclImage* image) { return free_handle(image); }

MCL_API int MclImgRedim(MclImage* image, int width, int height, int bits) {
  MCL_CHECK(image);
  if (!valid_size(width, height) || bytes_of(bits) == 0)
    return fail(MCL_E_ARGUMENT, "image format %d x %d x %d is not available", width, height,
                bits);
  return guarded([&] {
    image_held->pixels.assign(static_cast<std::size_t>(width) * height * bytes_of(bits), 0);
    image_held->width = width;
    image_held->height = height;
    image_held->bits = bits;
    return MCL_OK;
  });
}

MCL_API int MclImgSetPixels(MclImage* image, int width, int height, int bits, const void* data,
                            int stride) {
  MCL_CHECK(image);
  const int row = width * bytes_of(bits);
  if (!data || !valid_size(width, height) || row == 0 || stride < 0 ||
      (stride != 0 && stride < row))
    return fail(MCL_E_ARGUMENT, "bad pixel description");
  const int in_stride = stride == 0 ? row : stride;
  return guarded([&] {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(row) * height);
    const auto* src = static_cast<const std::uint8_t*>(data);
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels.data() + static_cast<std::size_t>(y) * row,
                  src + static_cast<std::size_t>(y) * in_stride, row);
    image_held->pixels.swap(pixels);
    image_held->width = width;
    image_held->height = height;
    image_held->bits = bits;
    return MCL_OK;
  });
}

MCL_API int MclDIBToImg(MclImage* image, const MclDib* dib) {
  MCL_CHECK(image);
  if (!dib || !dib->bits || !valid_size(dib->width, dib->height) ||
      (dib->bitsPerPixel != 24 && dib->bitsPerPixel != 32) ||
      dib->stride < dib->width * (dib->bitsPerPixel / 8))
    return fail(MCL_E_ARGUMENT, "bad bitmap description");
  return guarded([&] {
    const int bytes = dib->bitsPerPixel / 8;
    const int w = dib->width, h = dib->height;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * bytes);
    const auto* src = static_cast<const std::uint8_t*>(dib->bits);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* s = src + static_cast<std::size_t>(h - 1 - y) * dib->stride;
      std::uint8_t* d = pixels.data() + static_cast<std::size_t>(y) * w * bytes;
      for (int x = 0; x < w; ++x, s += bytes, d += bytes) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (bytes == 4) d[3] = 0xFF;
      }
    }
    image_held->pixels.swap(pixels);
    image_held->width = w;
    image_held->height = h;
    image_held->bits = dib->bitsPerPixel;
    return MCL_OK;
  });
}

MCL_API int MclImgResample(MclImage* image, int width, int height) {
  MCL_CHECK(image);
  if (!valid_size(width, height)) return fail(MCL_E_ARGUMENT, "bad size %d x %d", width, height);
  if (image_held->pixels.empty()) return fail(MCL_E_STATE, "empty image");
  if (width == image_held->width && height == image_held->height) return MCL_OK;
  return guarded([&] {
    const int bytes = bytes_of(image_held->bits);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bytes);
    std::uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {width * bytes, 0, 0, 0};
    const AVPixelFormat fmt = image_pixel_format(image_held->bits);
    if (!image_held->scaler.convert(image_held->pixels.data(), image_held->stride(), image_held->width,
                               image_held->height, fmt, dst, dst_stride, width, height, fmt))
      return fail(MCL_E_ENCODE, "cannot resample the image");
    image_held->pixels.swap(pixels);
    image_held->width = width;
    image_held->height = height;
    return MCL_OK;
  });
}

MCL_API int MclImgGetFormat(MclImage* image, int* width, int* height, int* bits) {
  MCL_CHECK(image);
  if (width) *width = image_held->width;
  if (height) *height = image_held->height;
  if (bits) *bits = image_held->bits;
  return MCL_OK;
}

MCL_API const char* MclGetErrorStr(void) {
  try {
    return error_texts().get();
  } catch (...) {
    return "out of memory";
  }
}

}  // extern "C"
