// Colour conversion on the device: noise filter, the two demosaics, the chroma filters,
// colour correction and the writers of 24-, 32- and 48-bit pixels. Images of three channels
// hold red, green, blue per pixel (blue, green, red after the 32-bit colour step), rows one
// after another. The arithmetic follows the CPU frame's steps operation by operation.

// The colour parameters, one float array per conversion (see the frame's ColourArgs).
#define P_MATRIX 0
#define P_DARK 9
#define P_WHITE 10
#define P_FACTOR 13
#define P_SATURATION 16
#define P_CHROMA_SATURATION 17
#define P_MAX_VALUE 18
#define P_CONTRAST 19
#define P_GAMMA 20
#define P_TABLE_CONTRAST 21
#define P_TABLE_GAMMA 22

__constant uchar kLayouts[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};

// The raw histogram of a position: 0 red, 1 green in red rows, 2 green in blue rows, 3 blue.
int histogram_of(int code, int x, int y) {
  const uchar c = kLayouts[code & 3][(y & 1) * 2 + (x & 1)];
  if (c == 0) return 0;
  if (c == 2) return 3;
  int red_pos = 0;
  while (kLayouts[code & 3][red_pos] != 0) ++red_pos;
  return (y & 1) == (red_pos >> 1) ? 1 : 2;
}

void count_raw(__global int* h0, __global int* h1, __global int* h2, __global int* h3, int which, int v) {
  __global int* h = which == 0 ? h0 : which == 1 ? h1 : which == 2 ? h2 : h3;
  atomic_inc(h + v);
}

// ---- noise filter (filter_pixels.h) ----

__kernel void denoise_filter(__global const ushort* src, __global ushort* dst, int w, int h, float strength,
                             float read_noise, float threshold_factor) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  wek_denoise_pixel(dst, src, w, h, x, y, strength, read_noise, threshold_factor);
}

// ---- directional demosaic (demosaic_pixel.h) ----

void demosaic_pixel(__global const ushort* src, __global ushort* dst, int w, int h, int code, int strong,
                    int adaptive, float edge_gain, __global int* h0, __global int* h1, __global int* h2,
                    __global int* h3) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  ushort rgb[3];
  wek_directional_pixel(src, w, h, x, y, code, strong, adaptive, edge_gain, rgb);
  __global ushort* d = dst + 3 * ((size_t)y * w + x);
  d[0] = rgb[0];
  d[1] = rgb[1];
  d[2] = rgb[2];
  if (h0) count_raw(h0, h1, h2, h3, histogram_of(code, x, y), src[(size_t)y * w + x]);
}

__kernel void wekdebayer(__global const ushort* src, __global ushort* dst, int w, int h, int code, int strong,
                         int adaptive, float edge_gain) {
  demosaic_pixel(src, dst, w, h, code, strong, adaptive, edge_gain, 0, 0, 0, 0);
}

__kernel void wekdebayer_hist(__global const ushort* src, __global ushort* dst, int w, int h, int code, int strong,
                              int adaptive, float edge_gain, __global int* h0, __global int* h1, __global int* h2,
                              __global int* h3) {
  demosaic_pixel(src, dst, w, h, code, strong, adaptive, edge_gain, h0, h1, h2, h3);
}

// ---- three-pass demosaic (directional filtering with a posteriori decision) ----
// The Bayer image lies 2 sites in from the left and top of a grid of w' x h' sites (w' = w + 4
// rounded down to even, h' = h + 4) whose border repeats the nearest rows and columns of the
// same Bayer colour; the passes are demosaic_pixel.h's.

int grid_source(int g, int n) { return g < 2 ? g : (g >= n + 2 ? g - 4 : g - 2); }

__kernel void zorv_border(__global const ushort* src, __global ushort* grid, int w, int h, int gw, int gh) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= gw || y >= gh) return;
  grid[(size_t)y * gw + x] = src[(size_t)grid_source(y, h) * w + grid_source(x, w)];
}

void zorv_pass1(__global ushort* rgb, __global const ushort* g, int gw, int gh, __global uchar* map, int code, int w,
                int h, __global int* h0, __global int* h1, __global int* h2, __global int* h3) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= gw || y >= gh) return;
  const size_t at = (size_t)y * gw + x;
  __global ushort* out = rgb + 3 * at;
  const int s = g[at];
  if (wek_site_colour(code, x, y) == 1) {
    out[0] = out[1] = out[2] = (ushort)s;
  } else {
    float lines[6 * WEK_LINE_SAMPLES];
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < WEK_LINE_SAMPLES; ++k) {
        int sx, sy;
        wek_line_site(x, y, gw, gh, j, k, &sx, &sy);
        lines[j * WEK_LINE_SAMPLES + k] = (float)g[(size_t)sy * gw + sx];
      }
    float green;
    const int vertical = wek_three_pass_green(lines, &green);
    map[at] = (uchar)vertical;
    out[0] = out[2] = (ushort)wek_clamp_site((float)s, 0, 65535);
    out[1] = (ushort)wek_clamp_site(green, 0, 65535);
  }
  if (h0 && x >= 2 && x < w + 2 && y >= 2 && y < h + 2)
    count_raw(h0, h1, h2, h3, histogram_of(code, x - 2, y - 2), s);
}

__kernel void zorvdebayer_1(__global ushort* rgb, __global const ushort* g, int gw, int gh, __global uchar* map,
                            int code, int w, int h) {
  zorv_pass1(rgb, g, gw, gh, map, code, w, h, 0, 0, 0, 0);
}

__kernel void zorvdebayer_1_hist(__global ushort* rgb, __global const ushort* g, int gw, int gh, __global uchar* map,
                                 int code, int w, int h, __global int* h0, __global int* h1, __global int* h2,
                                 __global int* h3) {
  zorv_pass1(rgb, g, gw, gh, map, code, w, h, h0, h1, h2, h3);
}

// The colour grid holds red, green, blue per site; passes 2 and 3 run on every site.
__kernel void zorvdebayer_2(__global ushort* rgb, int gw, int gh, int code) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= gw || y >= gh) return;
  wek_three_pass_fill_green_site(rgb, 3 * gw, gw, gh, x, y, code, 0, 0, 65535);
}

__kernel void zorvdebayer_3(__global ushort* rgb, int gw, int gh, int code, __global const uchar* map) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= gw || y >= gh) return;
  wek_three_pass_fill_outer_site(rgb, 3 * gw, gw, gh, x, y, code, 0, map[(size_t)y * gw + x], 0, 65535);
}

// The image without its border, red, green, blue per pixel.
__kernel void zorv_unborder(__global const ushort* rgb, __global ushort* dst, int w, int h, int gw) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  __global const ushort* s = rgb + 3 * ((size_t)(y + 2) * gw + x + 2);
  __global ushort* d = dst + 3 * ((size_t)y * w + x);
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

// ---- chroma filters (filter_pixels.h) ----

__kernel void color_lowpass_filter3x3(__global const ushort* src, __global ushort* dst, int w, int h) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  wek_lowpass_pixel(dst, src, w, h, x, y);
}

__kernel void blurr_cr_cb(__global const ushort* src, __global ushort* dst, int w, int h) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  wek_blur_pixel(dst, src, w, h, x, y);
}

// ---- colour correction and the writers ----

float clamp_level(float x, float hi) {
  x = x > 0.0f ? x : 0.0f;
  return x < hi ? x : hi;
}

// Dark offset, white levels, colour matrix at constant brightness, white balance and
// saturation; with `tone` the brightness goes through the display curve first.
int3 color_pixel(__global const float* p, int red, int green, int blue, int tone, int tone_flags) {
  const float d = p[P_DARK];
  const float x = clamp_level((float)red - d, p[P_WHITE]);
  const float y = clamp_level((float)green - d, p[P_WHITE + 1]);
  const float z = clamp_level((float)blue - d, p[P_WHITE + 2]);
  float t = (x + y + z) / 3.0f;
  __global const float* m = p + P_MATRIX;
  const float R = m[0] * x + m[1] * y + m[2] * z;
  const float Gc = m[3] * x + m[4] * y + m[5] * z;
  const float B = m[6] * x + m[7] * y + m[8] * z;
  if (tone) t = wek_tone_curve(t, p[P_CONTRAST], p[P_GAMMA], p[P_MAX_VALUE], tone_flags);
  const float mean = (R + Gc + B) / 3.0f;
  const float k1 = t / (1.0f < mean ? mean : 1.0f);
  const float R2 = (k1 * R + d) / p[P_FACTOR], G2 = (k1 * Gc + d) / p[P_FACTOR + 1], B2 = (k1 * B + d) / p[P_FACTOR + 2];
  float hi = R2, lo = R2;
  hi = hi < G2 ? G2 : hi;
  hi = hi < B2 ? B2 : hi;
  lo = G2 < lo ? G2 : lo;
  lo = B2 < lo ? B2 : lo;
  const float q = (hi - lo) / hi;
  const float f = hi == 0.0f ? 0.0f : q;
  const float gain = ((p[P_CHROMA_SATURATION] - 1.0f) * f + 1.0f) * p[P_SATURATION];
  const float top = p[P_MAX_VALUE];
  return (int3)((int)clamp_level((R2 - t) * gain + t, top), (int)clamp_level((G2 - t) * gain + t, top),
                (int)clamp_level((B2 - t) * gain + t, top));
}

// 32-bit colour: the colour of each pixel stored blue, green, red, before the chroma filters.
__kernel void color_bgr(__global const ushort* src, __global ushort* dst, int w, int h, __global const float* p) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t at = 3 * ((size_t)y * w + x);
  const int3 c = color_pixel(p, src[at], src[at + 1], src[at + 2], 0, 0);
  dst[at] = (ushort)c.z;
  dst[at + 1] = (ushort)c.y;
  dst[at + 2] = (ushort)c.x;
}

void hist3(__global int* out_hist, uchar r, uchar g, uchar b) {
  if (!out_hist) return;
  atomic_inc(out_hist + r);
  atomic_inc(out_hist + 256 + g);
  atomic_inc(out_hist + 512 + b);
}

// 24-bit colour: colour, display range, the display curve on the pixel mean added to every
// channel; rows `stride` bytes, the padding zeroed by a row's last pixel.
void colour24(__global const ushort* src, __global uchar* out, int w, int h, int stride, int lo, int hi, int flip,
              int mirror, int red_first, int tone_identity, int tone_flags, __global const float* p,
              __global int* out_hist) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t at = 3 * ((size_t)y * w + x);
  const int3 c = color_pixel(p, src[at], src[at + 1], src[at + 2], 0, 0);
  const float r = wek_linear_value(c.x, lo, hi), g = wek_linear_value(c.y, lo, hi), b = wek_linear_value(c.z, lo, hi);
  float delta = 0.0f;
  if (!tone_identity) {
    // The mean in the order the row holds the channels.
    const float mean = red_first ? (r + g + b) / 3.0f : (b + g + r) / 3.0f;
    delta = wek_tone_curve(mean, p[P_CONTRAST], p[P_GAMMA], 255.0f, tone_flags) - mean;
  }
  const uchar rb = wek_channel_byte(r + delta), gb = wek_channel_byte(g + delta), bb = wek_channel_byte(b + delta);
  __global uchar* row = out + (size_t)(flip ? h - 1 - y : y) * stride;
  __global uchar* o = row + 3 * (size_t)(mirror ? w - 1 - x : x);
  o[red_first ? 0 : 2] = rb;
  o[1] = gb;
  o[red_first ? 2 : 0] = bb;
  if (x == w - 1)
    for (int k = 3 * w; k < stride; ++k) row[k] = 0;
  hist3(out_hist, rb, gb, bb);
}

__kernel void set_offset_and_gain_color24(__global const ushort* src, __global uchar* out, int w, int h, int stride,
                                          int lo, int hi, int flip, int mirror, int red_first, int tone_identity,
                                          int tone_flags, __global const float* p) {
  colour24(src, out, w, h, stride, lo, hi, flip, mirror, red_first, tone_identity, tone_flags, p, 0);
}

__kernel void set_offset_and_gain_color24_hist(__global const ushort* src, __global uchar* out, int w, int h,
                                               int stride, int lo, int hi, int flip, int mirror, int red_first,
                                               int tone_identity, int tone_flags, __global const float* p,
                                               __global int* out_hist) {
  colour24(src, out, w, h, stride, lo, hi, flip, mirror, red_first, tone_identity, tone_flags, p, out_hist);
}

// 32-bit colour from blue, green, red: the display curve in steps of whole levels of the
// pixel mean, as the host's tone-delta table holds it.
void colour32(__global const ushort* src, __global uchar* out, int w, int h, int lo, int hi, int flip, int mirror,
              int red_first, int fourth, __global const float* p, __global int* out_hist) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t at = 3 * ((size_t)y * w + x);
  const float b = wek_linear_value(src[at], lo, hi), g = wek_linear_value(src[at + 1], lo, hi),
              r = wek_linear_value(src[at + 2], lo, hi);
  const float mean = (b + g + r) / 3.0f;
  const float k = p[P_TABLE_CONTRAST], gamma = p[P_TABLE_GAMMA];
  float delta = 0.0f;
  if (!(k == 0.0f && gamma == 1.0f)) {
    int index = 0;
    if (mean > 0.0f) index = mean >= 900.0f ? 89999 : min(89999, (int)mean * 100);
    delta = 255.0f * wek_tone_curve((float)index / 25500.0f, k, gamma, 1.0f, 0) - (float)index / 100.0f;
  }
  const uchar bb = wek_channel_byte(b + delta), gb = wek_channel_byte(g + delta), rb = wek_channel_byte(r + delta);
  __global uchar* o = out + (size_t)(flip ? h - 1 - y : y) * 4 * w + 4 * (size_t)(mirror ? w - 1 - x : x);
  o[0] = red_first ? rb : bb;
  o[1] = gb;
  o[2] = red_first ? bb : rb;
  o[3] = (uchar)fourth;
  hist3(out_hist, rb, gb, bb);
}

__kernel void set_offset_and_gain_color32(__global const ushort* src, __global uchar* out, int w, int h, int lo,
                                          int hi, int flip, int mirror, int red_first, int fourth,
                                          __global const float* p) {
  colour32(src, out, w, h, lo, hi, flip, mirror, red_first, fourth, p, 0);
}

__kernel void set_offset_and_gain_color32_hist(__global const ushort* src, __global uchar* out, int w, int h, int lo,
                                               int hi, int flip, int mirror, int red_first, int fourth,
                                               __global const float* p, __global int* out_hist) {
  colour32(src, out, w, h, lo, hi, flip, mirror, red_first, fourth, p, out_hist);
}

// 48-bit colour: blue, green, red (red first when asked), each moved left by `shift`.
__kernel void post_processing_for16bits_output(__global const ushort* src, __global ushort* dst, int w, int h,
                                               int flip, int mirror, int red_first, int shift, int tone,
                                               int tone_flags, __global const float* p) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t at = 3 * ((size_t)y * w + x);
  const int3 c = color_pixel(p, src[at], src[at + 1], src[at + 2], tone, tone_flags);
  __global ushort* d = dst + 3 * ((size_t)(flip ? h - 1 - y : y) * w + (mirror ? w - 1 - x : x));
  d[0] = (ushort)((red_first ? c.x : c.z) << shift);
  d[1] = (ushort)(c.y << shift);
  d[2] = (ushort)((red_first ? c.z : c.x) << shift);
}
