// The host side of the three-pass demosaic: the bordered Bayer image in a pitched buffer under
// a texture object, three passes on 8 x 8 blocks, and the colour image copied back without
// its border.
#include <cstdio>

#include "cuda/proces_frame_cuda.h"
#include "develop_log.h"

namespace wek::develop {
namespace {

using cuda::kSuccess;

// A failed driver call of the demosaic: its error and a place on the standard output.
int failed(int rc, int line) {
  std::printf("Cuda Error %04x in demosaicking3 line %d\r\n", static_cast<unsigned>(rc), line);
  std::fflush(stdout);
  return rc;
}

cuda::Memcpy2D device_copy(cuda::CUdeviceptr src, std::size_t src_pitch, cuda::CUdeviceptr dst, std::size_t dst_pitch,
                           std::size_t width_bytes, std::size_t height) {
  cuda::Memcpy2D c;
  c.srcMemoryType = c.dstMemoryType = cuda::kMemoryDevice;
  c.srcDevice = src;
  c.srcPitch = src_pitch;
  c.dstDevice = dst;
  c.dstPitch = dst_pitch;
  c.WidthInBytes = width_bytes;
  c.Height = height;
  return c;
}

}  // namespace

int Proces_frame_CUDA_impl::make_three_pass_images(int gw, int gh) {
  ThreePassImages& t = three_pass_;
  const std::size_t w = static_cast<std::size_t>(gw), h = static_cast<std::size_t>(gh);
  struct Image {
    cuda::CUdeviceptr& pointer;
    std::size_t& pitch;
    std::size_t row_bytes;
    const char* log;
    int line;
  };
  const Image images[] = {
      {t.bayer, t.bayer_pitch, 2 * w + 2,
       "Device GPU ZORV mem alloc 1 (%d * %d); CUDA output free before %zd, after %zd (%zd)\r\n", 1966},
      {t.colour, t.colour_pitch, 6 * w + 2,
       "Device GPU ZORV mem alloc 2 (%d * %d); CUDA output free before %zd, after %zd (%zd)\r\n", 1978},
      {t.map, t.map_pitch, w + 2,
       "Device GPU ZORV mem alloc 3 (%d * %d); CUDA output free before %zd, after %zd (%zd)\r\n", 1990},
  };
  std::size_t total = 0, first_free = 0, before = 0, after = 0;
  fun_.mcuMemGetInfo(&first_free, &total);
  before = first_free;
  for (const Image& i : images) {
    int rc = fun_.mcuMemAllocPitch(&i.pointer, &i.pitch, i.row_bytes, h, 4);
    if (rc != kSuccess) {
      i.pointer = 0;
      return failed(rc, i.line);
    }
    if ((rc = fun_.mcuMemsetD2D8(i.pointer, i.pitch, 0, w, h)) != kSuccess) return failed(rc, i.line + 4);
    fun_.mcuMemGetInfo(&after, &total);
    log_info(i.log, gw, gh, before, after, before - after);
    before = after;
  }
  log_info("Device GPU ZORV mem alloc (%d * %d); CUDA output free before %zd, after %zd (%zd)\r\n", gw, gh, first_free,
           after, first_free - after);

  cuda::ResourceDesc resource;
  resource.resType = cuda::kResourcePitch2D;
  resource.res.pitch2D.devPtr = t.bayer;
  resource.res.pitch2D.format = cuda::kFormatUnsignedInt16;
  resource.res.pitch2D.numChannels = 1;
  resource.res.pitch2D.width = w;
  resource.res.pitch2D.height = h;
  resource.res.pitch2D.pitchInBytes = t.bayer_pitch;
  cuda::TextureDesc texture;
  texture.addressMode[0] = texture.addressMode[1] = texture.addressMode[2] = cuda::kAddressClamp;
  texture.filterMode = cuda::kFilterPoint;
  texture.flags = cuda::kReadAsInteger;
  const int rc = fun_.mcuTexObjectCreate(&t.texture, &resource, &texture, nullptr);
  if (rc != kSuccess) {
    t.texture = 0;
    return failed(rc, 2010);
  }
  return kSuccess;
}

int Proces_frame_CUDA_impl::three_pass_demosaic(cuda::CUdeviceptr source, cuda::CUdeviceptr target, bool with_hist,
                                                 unsigned char region) {
  int rc;
  if (with_hist)
    for (cuda::CUdeviceptr h : buffers_.raw_hist)
      if ((rc = fun_.mcuMemsetD32(h, 0, 65536)) != kSuccess) return failed(rc, 2120);
  // The bordered grid: w + 4 rounded down to even by h + 4 sites, the image 2 sites in.
  const int gw = (width_ + 4) & ~1, gh = height_ + 4;
  if (!three_pass_.made() && (rc = make_three_pass_images(gw, gh)) != kSuccess) return rc;
  const ThreePassImages& t = three_pass_;
  const std::size_t w = static_cast<std::size_t>(width_), h = static_cast<std::size_t>(height_);
  const std::size_t row = 2 * w;

  // The image and its border: rows 0-1 and h-2, h-1 repeated above and below, then columns
  // w, w + 1 and 2, 3 of the grid repeated on the right and the left, so every border site
  // holds a sample of its own Bayer colour.
  cuda::Memcpy2D copies[5] = {
      device_copy(source, row, t.bayer, t.bayer_pitch, row, h),
      device_copy(source, row, t.bayer, t.bayer_pitch, row, 2),
      device_copy(source, row, t.bayer, t.bayer_pitch, row, 2),
      device_copy(t.bayer, t.bayer_pitch, t.bayer, t.bayer_pitch, 4, h + 4),
      device_copy(t.bayer, t.bayer_pitch, t.bayer, t.bayer_pitch, 4, h + 4),
  };
  copies[0].dstXInBytes = 4, copies[0].dstY = 2;
  copies[1].dstXInBytes = 4;
  copies[2].srcY = h - 2, copies[2].dstXInBytes = 4, copies[2].dstY = h + 2;
  copies[3].srcXInBytes = 2 * w, copies[3].dstXInBytes = 2 * (w + 2);
  copies[4].srcXInBytes = 4;
  for (int i = 0; i < 5; ++i)
    if ((rc = fun_.mcuMemcpy2DUnaligned(&copies[i])) != kSuccess) return failed(rc, 2130 + i);

  const int code = params_.bayer_code & 3;
  const auto phase = [code](cuda::Kernel first) { return static_cast<cuda::Kernel>(static_cast<int>(first) + code); };
  const cuda::LaunchShape shape = cuda::tiles(gw, gh, 8, 8);
  const int stride16 = static_cast<int>(t.colour_pitch / 2), map_stride = static_cast<int>(t.map_pitch);
  const int lo = 0, hi = 65535;
  // The counting form also takes the image's width: for an odd width w' alone cannot tell
  // the last image column from the border.
  if (with_hist)
    rc = cuda::launch(fun_, fn(phase(cuda::Kernel::kernel_dfpd_1_RGGB_h)), shape, t.colour, t.texture, gw, gh, stride16,
                      t.map, map_stride, lo, hi, buffers_.raw_hist[0], buffers_.raw_hist[1], buffers_.raw_hist[2],
                      buffers_.raw_hist[3], region, width_);
  else
    rc = cuda::launch(fun_, fn(phase(cuda::Kernel::kernel_dfpd_1_RGGB)), shape, t.colour, t.texture, gw, gh, stride16,
                      t.map, map_stride, lo, hi);
  if (rc == kSuccess)
    rc = cuda::launch(fun_, fn(phase(cuda::Kernel::kernel_dfpd_2_RGGB)), shape, t.colour, gw, gh, stride16, lo, hi);
  if (rc == kSuccess)
    rc = cuda::launch(fun_, fn(phase(cuda::Kernel::kernel_dfpd_3_RGGB)), shape, t.colour, gw, gh, stride16, t.map,
                      map_stride, lo, hi);
  if (rc == kSuccess) rc = fun_.mcuCtxSynchronize();
  if (rc != kSuccess) {
    log_info("Demosaicking3 CUDA error\r\n");
    return failed(rc, 2160);
  }

  cuda::Memcpy2D out = device_copy(t.colour, t.colour_pitch, target, w * 6, w * 6, h);
  out.srcXInBytes = 12;
  out.srcY = 2;
  if ((rc = fun_.mcuMemcpy2DUnaligned(&out)) != kSuccess) return failed(rc, 2170);
  return kSuccess;
}

}  // namespace wek::develop
