// Proces_frame_CPU: the processing frame that runs every conversion the GPU frames do not
// take, and every white-balance measurement. It converts through tables rebuilt only when
// the parameters change (make_luts), never per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proces_frame.h"

namespace wek::develop {

struct ColourCorrection;
struct DemosaicOptions;
struct DisplayMapping;

class Proces_frame_CPU : public Proces_frame {
 public:
  explicit Proces_frame_CPU(WEK_Convert* record);
  ~Proces_frame_CPU() override;

  int set_pseudo_lut(const std::uint8_t* table, int bytes_per_entry) override;

  // Rebuilds the grey, linear and tone-delta tables and the white-balance factors from the
  // record; 0 or WEK_CONVERT_ERR_MEMORY.
  int make_luts(WEK_Convert* record);
  // Sets the geometry; a colour frame also (re)allocates its work images and row buffers.
  // 0 or WEK_CONVERT_ERR_MEMORY.
  int resize_frame(int width, int height, int pixel_bytes);
  void free_work_buffers();

  // Grey and pseudo-colour conversion with histograms; 0 or WEK_CONVERT_ERR_ARGUMENT.
  int proces_bw_frame(WEK_Convert* record);
  // Colour conversion of a Bayer image to 24/32-bit (set_output8) or 48-bit (set_output16).
  int proces_color_frame(WEK_Convert* record);
  // Measures the white of a region of the input image: trunc(temperature) and the display
  // tint; 0, or -1 when nothing usable was found.
  int measure_white_balance(int* temperature, int* tint, int width, int height, int x0, int y0, int x1, int y1);

  const std::uint8_t* grey_table() const { return grey_; }
  const float* linear_table() const { return linear_; }
  const float* tone_delta_table() const { return tone_delta_; }
  const std::uint8_t* pseudo_table() const { return pseudo_; }
  const float* white_levels() const { return white_levels_; }
  const float* channel_factors() const { return factors_; }

  static constexpr std::size_t kToneDeltaEntries = 90000;

 private:
  // Work images and row buffers for a w x h colour image; kept when already that size.
  int alloc_work_buffers(int w, int h);
  ColourCorrection colour_correction() const;
  DemosaicOptions demosaic_options() const;
  // The colour pipeline a row at a time, from the demosaicking to the output (no chroma
  // filter between them).
  int colour_by_rows(const std::uint16_t* src, WEK_Histogram* hist);
  DisplayMapping display_mapping() const;

  float* linear_ = nullptr;       // 65536 entries
  float* tone_delta_ = nullptr;   // 90000 entries
  std::uint8_t* grey_ = nullptr;  // 65536 entries
  std::uint8_t* pseudo_ = nullptr;  // 256 entries of 4 bytes
  // Contrast and gamma the tone-delta table was built for; it depends on nothing else, so
  // a new display range (automatic range after every conversion) does not rebuild it.
  bool tone_delta_valid_ = false;
  float tone_delta_contrast_ = 0;
  float tone_delta_gamma_ = 0;
  float white_levels_[3] = {};
  float factors_[3] = {};
  // Size the work images were allocated for; the frame's own size may move on without
  // them (a grey conversion of another size keeps them).
  int work_width_ = 0;
  int work_height_ = 0;
  // One demosaicked row, one converted row (3w samples each), 3w int of colour results and
  // 3w float, for colour_by_rows; allocated with the work images.
  std::uint8_t* line_ = nullptr;
};

struct WhiteLevels {
  float r, g, b;
};
// White levels of the three channels for a sensor of maximum `max_value` behind colour matrix
// `m` with white-balance factors r, g, b and dark offset d; the largest becomes max - d.
WhiteLevels compute_white_levels(const float m[9], float max_value, float r, float g, float b, float d);

}  // namespace wek::develop
