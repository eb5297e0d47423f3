// Texture objects of the test-only driver: a pitched 2D resource of one unsigned 16-bit
// channel, checked against its allocation and the device's pitch alignment; the host kernel
// runner reads it through the resolver set here.
#include <cstring>
#include <map>
#include <mutex>

#include "cuda/cuda_driver.h"
#include "fake_state.h"
#include "host_kernels.h"

namespace wek_fake_cuda {
namespace {

namespace cu = wek::develop::cuda;

std::mutex g_mutex;
std::map<std::uint64_t, TextureView> g_textures;
std::uint64_t g_next = 1;

TextureView resolve(std::uint64_t object) {
  std::lock_guard lock(g_mutex);
  auto it = g_textures.find(object);
  if (it == g_textures.end()) {
    violation("a kernel read texture object " + std::to_string(object) + ", which is not live");
    return {};
  }
  return it->second;
}

// The host runner finds textures through this driver from the start.
const bool g_resolver_set = [] {
  set_texture_resolver(&resolve);
  return true;
}();

}  // namespace

bool live_texture(std::uint64_t object) {
  std::lock_guard lock(g_mutex);
  return g_textures.count(object) != 0;
}

}  // namespace wek_fake_cuda

using namespace wek_fake_cuda;

WEK_EXPORT int wek_fake_cuda_live_textures() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_textures.size());
}

WEK_EXPORT int cuTexObjectCreate(std::uint64_t* object, const cu::ResourceDesc* r, const cu::TextureDesc* t,
                                 const void* view) {
  if (const int rc = injected("cuTexObjectCreate")) return rc;
  if (!object || !r || !t || view) return kInvalidValue;
  if (!current_context()) {
    violation("cuTexObjectCreate without a current context");
    return kInvalidContext;
  }
  if (r->resType != cu::kResourcePitch2D) return kNotSupported;
  const auto& p = r->res.pitch2D;
  if (p.format != cu::kFormatUnsignedInt16 || p.numChannels != 1 || p.width == 0 || p.height == 0 ||
      p.pitchInBytes % kTexturePitchAlignment != 0 || p.width * 2 > p.pitchInBytes) {
    violation("cuTexObjectCreate with a resource the device cannot sample");
    return kInvalidValue;
  }
  if (!inside_allocation(p.devPtr, (p.height - 1) * p.pitchInBytes + p.width * 2)) {
    violation("cuTexObjectCreate over memory outside every allocation");
    return kInvalidValue;
  }
  if (t->filterMode != cu::kFilterPoint || t->addressMode[0] != cu::kAddressClamp ||
      t->addressMode[1] != cu::kAddressClamp || (t->flags & cu::kNormalizedCoordinates) ||
      !(t->flags & cu::kReadAsInteger)) {
    violation("cuTexObjectCreate with a sampling other than point, clamped, integer reads");
    return kInvalidValue;
  }
  std::lock_guard lock(g_mutex);
  const std::uint64_t id = g_next++;
  g_textures[id] = TextureView{reinterpret_cast<const unsigned char*>(p.devPtr), p.pitchInBytes,
                               static_cast<int>(p.width), static_cast<int>(p.height)};
  *object = id;
  return kSuccess;
}

WEK_EXPORT int cuTexObjectDestroy(std::uint64_t object) {
  if (const int rc = injected("cuTexObjectDestroy")) return rc;
  std::lock_guard lock(g_mutex);
  if (!g_textures.erase(object)) {
    violation("cuTexObjectDestroy of an unknown texture object");
    return kInvalidValue;
  }
  return kSuccess;
}

// Sample (x, y) of the texture object made last, read as a kernel reads it (clamped to the
// grid); -1 when no texture object is live.
WEK_EXPORT int wek_fake_cuda_latest_texture_sample(int x, int y) {
  std::lock_guard lock(g_mutex);
  if (g_textures.empty()) return -1;
  const TextureView& t = g_textures.rbegin()->second;
  x = x < 0 ? 0 : x >= t.width ? t.width - 1 : x;
  y = y < 0 ? 0 : y >= t.height ? t.height - 1 : y;
  std::uint16_t v;
  std::memcpy(&v, t.base + static_cast<std::size_t>(y) * t.pitch + 2 * static_cast<std::size_t>(x), sizeof v);
  return v;
}

// The size of the texture object made last (0 x 0 when none is live).
WEK_EXPORT void wek_fake_cuda_latest_texture_size(int* width, int* height) {
  std::lock_guard lock(g_mutex);
  *width = g_textures.empty() ? 0 : g_textures.rbegin()->second.width;
  *height = g_textures.empty() ? 0 : g_textures.rbegin()->second.height;
}
