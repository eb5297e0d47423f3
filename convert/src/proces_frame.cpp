/*
 * Sets up the state every processing frame shares: geometry, the pointers of the current call and
 * a parameter snapshot. The constructor takes the snapshot first and then sets the size with
 * 4-byte pixels. reset_frame changes the geometry and clears the call's pointers and noise
 * pattern. take_params turns record fields into ready-to-use factors, flags and output sizes. The
 * two virtual methods here only print a message; make_proces returns 0 and set_pseudo_lut returns
 * 1.
 */
#include "proces_frame.h"

#include <cstdio>
#include <cstdlib>

namespace wek::develop {

Proces_frame::Proces_frame(int width, int height, WEK_Convert* record) {
  // With a null record take_params returns at once, so params_ keeps its defaults; row_padding_
  // stays 0, which is what 4-byte pixels need.
  take_params(record);
  width_ = width;
  height_ = height;
  pixel_bytes_ = 4;
}

Proces_frame::~Proces_frame() = default;

int Proces_frame::make_proces() {
  std::fputs("\nFunction make_proces in class Proces_frame is a virtual functon,define this function!!!", stdout);
  return 0;
}

int Proces_frame::set_pseudo_lut(const std::uint8_t*, int) {
  std::fputs("\nFunction set_pseudo_lut in class Proces_frame is a virtual functon, define this function!!!", stdout);
  return 1;
}

// Only 3-byte pixels get padding, up to the next multiple of 4 bytes. Width 5 gives row 15 and
// padding (4 - 3) % 4 = 1; width 4 gives row 12 and padding 0. The product is taken in 64 bits so
// large widths do not overflow int.
int Proces_frame::padding_for(int width, int pixel_bytes) {
  if (pixel_bytes != 3) return 0;
  const std::int64_t row = 3 * static_cast<std::int64_t>(width);
  return static_cast<int>((4 - row % 4) % 4);
}

void Proces_frame::reset_frame(int width, int height, int reserved_value, int pixel_bytes) {
  width_ = width;
  height_ = height;
  reserved_value_ = reserved_value;
  pixel_bytes_ = pixel_bytes;
  row_padding_ = padding_for(width, pixel_bytes);
  // The pointers are cleared, so each conversion needs set_input and set_output8 or set_output16
  // again; until then the CPU conversions reject the call as an argument error.
  noise_pattern_ = 0;
  raw_ = nullptr;
  out8_ = nullptr;
  out16_ = nullptr;
}

void Proces_frame::take_params(WEK_Convert* r) {
  if (!r) return;
  FrameParams& p = params_;
  const WEK_SensorInfo& s = r->strSensorInfo;
  WEK_Display& d = r->strDisplay;
  for (int i = 0; i < 9; ++i) p.matrix[i] = static_cast<float>(s.dColorMatrix[i]);
  p.bayer_code = static_cast<std::uint8_t>(r->strBayer.dwColorMode & 0xFF);
  const bool colour_sensor = (s.dwSensorFlags & 1) != 0;
  p.noise_filter = (r->strFilter.dwFilterFlags & 1) != 0;
  // take_params never writes denoiser_ready, so the value already in params_ decides whether
  // filter bit 1 has any effect.
  p.ai_denoise = p.denoiser_ready && (r->strFilter.dwFilterFlags & 2) != 0;
  p.gpu_mode_positive = r->iGpuMode > 0;
  const std::uint32_t flags = r->dwModeFlags;
  p.strong_sharpening = (flags & WEK_CONVERT_SHARPEN_STRONG) != 0;
  p.mode_bit22 = (flags & WEK_CONVERT_GPU_OPTION) != 0;
  p.edge_sharpening = (flags & WEK_CONVERT_SHARPEN_EDGE) != 0;
  p.chroma_blur = (flags & WEK_CONVERT_CHROMA_BLUR) != 0;
  p.scale_min = d.iScaleMin;
  p.scale_max = d.iScaleMax;
  p.vertical_flip = (flags & WEK_CONVERT_FLIP) != 0;
  p.mirror = (flags & WEK_CONVERT_MIRROR) != 0;
  p.red_first = (flags & WEK_CONVERT_RED_FIRST) ? 1 : 0;
  p.fourth_byte = static_cast<std::uint8_t>(r->strBayer.wFourthByte & 0xFF);
  p.dark_offset = s.iDarkOffset;
  // A percentage becomes a factor: 50 gives 1.5, 0 gives 1.0, -100 gives 0.
  p.saturation = static_cast<float>(d.iSaturation) / 100.0f + 1.0f;
  p.chroma_saturation = static_cast<float>(d.iChromaSaturation) / 100.0f + 1.0f;
  // Zero or a negative temperature falls back to 5000. This line always overwrites the field's
  // default of 6500.
  p.temperature = d.iColorTemp > 0 ? static_cast<float>(d.iColorTemp) : 5000.0f;
  // The tint scale is uneven: +50 gives 2.0, while -100 gives 0.5.
  p.tint_factor = d.iTint >= 0 ? static_cast<float>(d.iTint) / 50.0f + 1.0f : static_cast<float>(d.iTint) / 200.0f + 1.0f;
  p.contrast = static_cast<float>(d.iContrast) / 25.0f;
  if (d.iGamma == 0) d.iGamma = 100;
  // Gamma 220 gives 1 / 2.2, about 0.4545. The 0 check above keeps this away from a division by
  // zero.
  p.gamma_exponent = 1.0f / (static_cast<float>(d.iGamma) / 100.0f);
  p.tone_curve_flags = d.iToneCurveFlags;
  p.data_bits = static_cast<std::uint8_t>(s.iDataBits);
  // The shift applies only to 9- to 16-bit data whose sensor flag bit 1 is set; 12-bit data gives
  // 4.
  p.shift = (s.iDataBits > 8 && s.iDataBits <= 16 && (s.dwSensorFlags & 2)) ? static_cast<std::uint8_t>(16 - s.iDataBits) : 0;
  const float strength = static_cast<float>(s.iNoiseLevel) * 5.0f / 100.0f;
  // Noise level 10 gives 0.5; a level of 0 or below gives 33.
  p.noise_strength = strength <= 0 ? 33.0f : strength;
  p.convert_type = r->iConvertType;

  p.colour_output = colour_sensor;
  p.pseudo_colour = 0;
  // 8 bits forces one-byte grey. 24 and 32 bits use byte channels and choose pseudo colour only
  // for a mono sensor with the pseudo convert type. 48 bits forces two-byte colour channels. Any
  // other value leaves both output sizes as the last snapshot set them, which is 0 on the first
  // call.
  switch (r->dwOutputBits) {
    case 8:
      p.output_pixel_bytes = 1;
      p.output_channel_bytes = 1;
      p.colour_output = false;
      break;
    case 24:
    case 32:
      p.output_pixel_bytes = r->dwOutputBits == 24 ? 3 : 4;
      p.output_channel_bytes = 1;
      p.pseudo_colour = (!colour_sensor && r->iConvertType == WEK_PSEUDO_CONVERT) ? 1 : 0;
      break;
    case 48:
      p.output_pixel_bytes = 3;
      p.output_channel_bytes = 2;
      p.colour_output = true;
      break;
    default:
      break;
  }
}

}  // namespace wek::develop
