// The steps of the CPU colour pipeline and of the white-balance measurement. Each step works
// on whole images in memory the frame owns: raw images are one 16-bit sample per pixel,
// intermediate images three 16-bit channels per pixel, rows one after another (3w samples).
// The frame (proces_frame_cpu_color.cpp) chains them; they are kept apart so each can be
// read and checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wek::develop {

// Colour of each raw position of a quad: index (row & 1) * 2 + (column & 1).
enum BayerColour : std::uint8_t { kRed = 0, kGreen = 1, kBlue = 2 };
const std::uint8_t* bayer_layout(int code);  // code 0..3 (taken modulo 4)

// Every sample moved right by `shift`.
void shift_bits(std::uint16_t* dst, const std::uint16_t* src, std::size_t count, int shift);
// Raw images of 8 bits or fewer are one byte per pixel; widened to 16-bit samples.
void widen_bytes(std::uint16_t* dst, const std::uint8_t* src, std::size_t count);

// Edge-preserving noise filter on the 2 x 2 quads of a raw image. Only pattern 0 is known;
// other patterns filter the same way. A last odd row or column is copied unchanged.
void denoise_filter(std::uint16_t* dst, const std::uint16_t* src, int w, int h, int pattern, float strength,
                    float read_noise, float threshold_factor);

struct DemosaicOptions {
  int bayer_code = 0;
  bool strong = false;    // sharpening weight 1.7 instead of 0.8
  bool adaptive = false;  // sharpening softened in smooth neighbourhoods
  float edge_gain = 0.4f;
};

// The demosaicking below one output row at a time, rows 0 .. h - 1 in order, so later steps
// can take each row while it is still in the cache. `ring` as below; it and `src` must
// outlive the object.
class DemosaicRows {
 public:
  DemosaicRows(const std::uint16_t* src, int w, int h, const DemosaicOptions& opt, std::int32_t (*histograms)[65536],
               std::uint16_t* const ring[4]);
  // Writes the next row: 3w samples, red, green, blue per pixel.
  void next(std::uint16_t* dst);
  // The same row as three planes of w floats, red, green, blue; `scratch` holds 3w samples.
  void next_planes(float* const planes[3], std::uint16_t* scratch);

 private:
  void next_row(std::uint16_t* dst, float* const planes[3]);
  const std::uint16_t* src_;
  int w_, h_;
  DemosaicOptions opt_;
  std::int32_t (*histograms_)[65536];
  const std::uint8_t* layout_;
  int red_row_parity_ = 0, red_col_parity_ = 0;
  int row_ = 0;
  std::uint16_t* slot_[4];
  std::vector<std::int32_t> sums_;
  std::vector<float> edge_;
};

// Colour at the centre of every raw 2 x 2 quad, with sharpening, into red, green, blue.
// `ring` is four rows of at least w + 3 samples of scratch. Counts every raw sample once in the
// raw histogram of its position (0 red, 1 green in red rows, 2 green in blue rows, 3 blue),
// after clearing all four; `histograms` may be null.
void demosaicking(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                  std::int32_t (*histograms)[65536], std::uint16_t* const ring[4]);

// Everything the per-pixel colour correction needs, taken from the frame's snapshot and tables.
struct ColourCorrection {
  float matrix[9];
  float dark;
  float white[3];    // channel white levels r, g, b
  float factor[3];   // channel factors r, g, b (0 taken as 1)
  float saturation;
  float chroma_saturation;
  float max_value;   // 2^bits - 1
  bool tone;         // 16-bit channels: the mean goes through the tone curve
  bool tone_identity;
  float contrast;
  float gamma_exponent;
  int tone_flags;
};

// The colour of one pixel: dark offset, white levels, colour matrix at constant brightness,
// white balance, saturation. Results limited to 0 .. max_value.
void color_pixel(const ColourCorrection& c, int red, int green, int blue, int out[3]);

// color_pixel over a row of red, green, blue samples; `out` takes 3w values.
void color_row(const ColourCorrection& c, const std::uint16_t* src, int w, int* out);
// The same (without the tone curve) on planes of n red, green, blue values (whole numbers as
// floats) into planes of results.
void color_planes(const ColourCorrection& c, const float* r, const float* g, const float* b, int n, int* out_r,
                  int* out_g, int* out_b);

// One row of red, green, blue through color_row (without the tone curve), stored back blue,
// green, red. `scratch` holds 3w int.
void color_row_bgr(const ColourCorrection& c, std::uint16_t* row, int w, int* scratch);

// Demosaicking for the 32-bit output: each pixel through color_pixel (without the tone
// curve) and stored blue, green, red. `scratch` holds 3w int.
void demosaicking_rgb32(std::uint16_t* dst, const std::uint16_t* src, int w, int h, const DemosaicOptions& opt,
                        const ColourCorrection& c, std::int32_t (*histograms)[65536], std::uint16_t* const ring[4],
                        int* scratch);

// One row of set_offset_and_gain: every pixel of `src` (red, green, blue) through
// color_pixel, written blue, green, red (red first when asked), mirrored when asked, each
// sample moved left by `shift`. `scratch` holds 3w int.
void set_offset_and_gain_row(std::uint16_t* dst, const std::uint16_t* src, int w, const ColourCorrection& c,
                             bool mirror, bool red_first, int shift, int* scratch);
// The same from three planes of w values (whole numbers as floats); only without the tone
// curve (ColourCorrection::tone clear or tone_identity set). `results` are three planes of w int.
void set_offset_and_gain_planes(std::uint16_t* dst, const float* const values[3], int w, const ColourCorrection& c,
                                bool mirror, bool red_first, int shift, int* const results[3]);
// The whole image; destination rows are 3w + pad samples apart, flipped when asked.
void set_offset_and_gain(std::uint16_t* dst, const std::uint16_t* src, int w, int h, int pad,
                         const ColourCorrection& c, bool mirror, bool flip, bool red_first, int shift, int* scratch);

// Chroma low-pass: colour differences to green averaged over 3 x 3. Each ring holds three
// rows of w int32 (one for each difference).
void color_lowpass_filter3x3(std::uint16_t* dst, const std::uint16_t* src, int w, int h, std::int32_t* const ring[2]);
// Chroma blur: chroma around the mean averaged over 3 x 3; one ring of three rows of w
// int32 per channel.
void blurr_cr_cb(std::uint16_t* dst, const std::uint16_t* src, int w, int h, std::int32_t* const ring[3]);

// Display mapping of the 8-bit channel writers.
struct DisplayMapping {
  const float* linear;      // 65536 entries: (v - min) * 255 / range above the minimum, else 0
  const float* tone_delta;  // 90000 entries, for the 32-bit writer
  bool tone_identity;       // no contrast, gamma 1, no transfer curve: the tone step adds 0
  bool tone_delta_zero;     // every tone-delta entry is 0: the 32-bit writer adds nothing
  float contrast;
  float gamma_exponent;
  int tone_flags;
};

// One row of the 24-bit writer: `src` holds the three channels in output order.
// `out_hist` are the red, green and blue output histograms.
void write_rgb24_row(std::uint8_t* out, const std::uint16_t* src, int w, const DisplayMapping& m, bool red_first,
                     std::int32_t (*out_hist)[256]);
// With no tone step (DisplayMapping::tone_identity) a channel's output byte depends on its
// value alone: `table` holds it for the values 0 .. count - 1, and one row of the 24-bit
// output is written straight from color_row's results (red, green, blue, each below
// count), in output order and placement. Odd pixels are counted in `odd_hist`, which may
// be `out_hist`.
void display_bytes(const DisplayMapping& m, std::uint8_t* table, std::size_t count);
void write_rgb24_row_direct(std::uint8_t* out, const int* rgb, int w, const std::uint8_t* table, bool mirror,
                            bool red_first, std::int32_t (*out_hist)[256], std::int32_t (*odd_hist)[256]);
// One row of the 24-bit (pixel_bytes 3) or 32-bit output from three planes of colour
// results through display_bytes' table, as write_rgb24_row_direct; for the 32-bit output
// when DisplayMapping::tone_delta_zero (the 32-bit writer would add nothing).
void write_row_direct_planes(std::uint8_t* row, const int* const rgb[3], int w, int pixel_bytes,
                             const std::uint8_t* table, bool mirror, bool red_first, std::uint8_t fourth,
                             std::int32_t (*out_hist)[256], std::int32_t (*odd_hist)[256]);
// One row of the 32-bit writer: `src` holds blue, green, red per pixel.
void write_rgb32_row(std::uint8_t* row, const std::uint16_t* src, int w, const DisplayMapping& m, bool mirror,
                     bool red_first, std::uint8_t fourth, std::int32_t (*out_hist)[256]);
// The 32-bit writer: `src` holds blue, green, red per pixel, rows 3w samples apart.
void write_rgb32(std::uint8_t* out, const std::uint16_t* src, int w, int h, const DisplayMapping& m, bool mirror,
                 bool flip, bool red_first, std::uint8_t fourth, std::int32_t (*out_hist)[256]);

// White balance: the colour matrix applied in place of demosaicked samples, offsets kept.
void apply_color_matrix(std::uint16_t* dst, const std::uint16_t* src, std::size_t pixels, const float m[9],
                        int dark, int max_value);

// Mean colour of the brightest unsaturated pixels of a region (columns x0 .. x1 - 1, rows
// y0 .. y1 - 1); all zero when the region holds nothing usable.
struct WhiteAverages {
  double r, g, b;
};
WhiteAverages find_white(const std::uint16_t* img, int w, int x0, int y0, int x1, int y1, int max_value);

}  // namespace wek::develop
