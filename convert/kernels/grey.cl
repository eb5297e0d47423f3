// Grey and pseudo-colour conversion on the device. Every kernel computes the step the CPU
// frame computes from the same values, in the same order of float operations, so the results
// agree: exactly where the arithmetic is integer or a plain division, within one step of the
// 8-bit output where the device's exp, log or pow round differently from the host's.
// OpenCL C 1.2. Each work item checks its coordinates: the runtime may round a range up.
// The display curve and display values come from display_math.h, which precedes this text.

// Sample moved right by `shift` (data aligned to the most significant bit).
__kernel void shift_bits(__global const ushort* in, __global ushort* out, int shift, int w, int h) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t i = (size_t)y * w + x;
  out[i] = (ushort)(in[i] >> shift);
}

// Raw images of 8 bits or fewer: one byte per pixel.
__kernel void copy_8to16bits(__global const uchar* in, __global ushort* out, int w, int h) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t i = (size_t)y * w + x;
  out[i] = in[i];
}

// The 8-bit value of every sample value, made once per conversion so the curve is evaluated
// 65536 times rather than once per pixel.
__kernel void grey_table(__global uchar* table, int lo, int hi, float k, float gamma_exponent, int flags,
                         int max_value) {
  const int v = get_global_id(0);
  if (v >= 65536) return;
  table[v] = wek_grey_value(v, lo, hi, k, gamma_exponent, flags, max_value);
}

// Output pixel (x, y) shows input pixel (mirror ? w-1-x : x, flip ? h-1-y : y). Rows of the
// output are `stride` bytes; the padding at the end of a row is zeroed by its last pixel.
// Returns the sample value, or -1 outside the image.
int grey_pixel(__global const ushort* in, __global uchar* out, int w, int h, int stride, int flip, int mirror,
               __global const uchar* table) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return -1;
  const int sx = mirror ? w - 1 - x : x;
  const int sy = flip ? h - 1 - y : y;
  const int v = in[(size_t)sy * w + sx];
  __global uchar* row = out + (size_t)y * stride;
  row[x] = table[v];
  if (x == w - 1)
    for (int p = w; p < stride; ++p) row[p] = 0;
  return v;
}

__kernel void set_offset_and_gain_16to8bits_bw(__global const ushort* in, __global uchar* out, int w, int h,
                                               int stride, int flip, int mirror, __global const uchar* table) {
  grey_pixel(in, out, w, h, stride, flip, mirror, table);
}

// The same with the raw and output counts. Groups of 16 x 16 count their output values in
// local memory first, so the few output bins are not fought over by every pixel.
__kernel __attribute__((reqd_work_group_size(16, 16, 1))) void set_offset_and_gain_16to8bits_bw_hist(
    __global const ushort* in, __global uchar* out, int w, int h, int stride, int flip, int mirror,
    __global const uchar* table, __global int* raw_hist, __global int* out_hist) {
  __local int counts[256];
  const int lid = get_local_id(1) * 16 + get_local_id(0);
  counts[lid] = 0;
  barrier(CLK_LOCAL_MEM_FENCE);
  const int v = grey_pixel(in, out, w, h, stride, flip, mirror, table);
  if (v >= 0) {
    atomic_inc(raw_hist + v);
    atomic_inc(counts + table[v]);
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  if (counts[lid]) atomic_add(out_hist + lid, counts[lid]);
}

// 8-bit grey rows (`in_stride` bytes) to 3 or 4 bytes per pixel: grey as g, g, g (then 0),
// pseudo colour as bytes 2, 1, 0 of the table entry (then 0).
__kernel void copy_pixels_bw(__global const uchar* in, __global uchar* out, __global const uchar* table, int w,
                             int h, int in_stride, int out_stride, int pixel_bytes, int pseudo) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= w || y >= h) return;
  wek_grey_display_pixel(out + (size_t)y * out_stride, x, w, pixel_bytes, (size_t)out_stride,
                         in[(size_t)y * in_stride + x], pseudo, table);
}
