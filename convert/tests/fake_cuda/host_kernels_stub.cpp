// Until the host kernel runner is part of the build: a runner that knows no kernel, so the
// test driver hands out no kernel function (unless a test accepts any name).
#include "host_kernels.h"

namespace wek_fake_cuda {

namespace {
TextureResolver g_resolver = nullptr;
}

void set_texture_resolver(TextureResolver resolver) { g_resolver = resolver; }
bool has_kernel(const char*) { return false; }
bool run_kernel(const char*, const Launch&, void**) { return false; }

}  // namespace wek_fake_cuda
