// Proces_frame: the base of every processing frame (CPU, OpenCL, CUDA). It holds the image
// geometry, the pointers of the current call and a snapshot of the conversion parameters
// taken from the object's WEK_Convert record, so a pipeline never reads the record while it
// runs.
#pragma once

#include <cstdint>

#include "wek/convert/wek_develop.h"

namespace wek::develop {

// Parameters a frame reads, taken from the record by take_params.
struct FrameParams {
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::uint8_t bayer_code = 0;
  bool colour_output = false;
  bool noise_filter = false;
  bool denoiser_ready = false;  // kept by the CUDA frame
  bool ai_denoise = false;
  bool gpu_mode_positive = false;
  bool strong_sharpening = false;
  bool mode_bit22 = false;
  bool edge_sharpening = false;
  bool chroma_blur = false;
  std::int32_t scale_min = 0;
  std::int32_t scale_max = 0;
  bool vertical_flip = false;
  bool mirror = false;
  std::int32_t red_first = 0;
  std::uint8_t fourth_byte = 0;
  std::int32_t dark_offset = 0;
  float saturation = 1;
  float chroma_saturation = 1;
  float temperature = 6500;
  float tint_factor = 1;
  float contrast = 0;
  float gamma_exponent = 1;
  std::int32_t tone_curve_flags = 0;
  std::uint8_t data_bits = 0;
  std::uint8_t shift = 0;
  std::uint8_t output_pixel_bytes = 0;
  std::uint8_t output_channel_bytes = 0;
  float noise_strength = 0;
  std::int32_t pseudo_colour = 0;
  std::int32_t convert_type = 0;
};

// The gamma exponent of the display tables (100 / gamma). The snapshot's exponent,
// 1 / (gamma / 100), differs from it in the last bit for some gammas, so every back end that
// must give the tables' results bit for bit computes its curve with this one.
inline float table_gamma_exponent(const WEK_Display& display) {
  return display.iGamma == 0 ? 1.0f : 100.0f / static_cast<float>(display.iGamma);
}

class Proces_frame {
 public:
  Proces_frame(int width, int height, WEK_Convert* record);
  virtual ~Proces_frame();
  Proces_frame(const Proces_frame&) = delete;
  Proces_frame& operator=(const Proces_frame&) = delete;

  virtual int make_proces();
  // Fills the frame's pseudo-colour table (null: the grey ramp); 0 on success.
  virtual int set_pseudo_lut(const std::uint8_t* table, int bytes_per_entry);

  void reset_frame(int width, int height, int reserved_value, int pixel_bytes);
  // Takes the snapshot; the only write to the record is a gamma of 0 corrected to 100.
  void take_params(WEK_Convert* record);
  bool same_geometry(int width, int height, int pixel_bytes) const {
    return width == width_ && height == height_ && pixel_bytes == pixel_bytes_;
  }
  void set_input(const std::uint16_t* raw) { raw_ = raw; }
  void set_output8(std::uint8_t* out) { out8_ = out; }
  void set_output16(std::uint16_t* out) { out16_ = out; }

  int width() const { return width_; }
  int height() const { return height_; }
  int pixel_bytes() const { return pixel_bytes_; }
  int row_padding() const { return row_padding_; }
  const FrameParams& params() const { return params_; }

 protected:
  static int padding_for(int width, int pixel_bytes);

  std::int32_t reserved_value_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t pixel_bytes_ = 4;
  std::int32_t row_padding_ = 0;
  void* scratch_ = nullptr;  // a derived frame frees it when set
  std::int32_t noise_pattern_ = 0;
  const std::uint16_t* raw_ = nullptr;
  std::uint8_t* out8_ = nullptr;
  std::uint16_t* out16_ = nullptr;
  std::uint16_t* work_a_ = nullptr;  // colour work images (CPU frame)
  std::uint16_t* work_b_ = nullptr;
  std::uint8_t* rows_[4] = {};  // colour row buffers (CPU frame)
  FrameParams params_;
};

// The frames of one conversion object. A missing frame is null.
class Proces_frame_CPU;
class Proces_frame_GPU_CUDA;
class Proces_frame_OpenCL;

struct Proces_frame_set {
  WEK_Convert* record = nullptr;
  Proces_frame_GPU_CUDA* cuda = nullptr;
  Proces_frame_CPU* cpu = nullptr;
  Proces_frame_OpenCL* opencl = nullptr;
};

}  // namespace wek::develop
