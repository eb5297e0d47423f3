/*
 * Drives the fake CUDA driver library through the conversion library's own binding: contexts are
 * really created, a PTX module declaring the six copy kernels is loaded and device images are
 * allocated. The fake's control functions read and set the context stack and read back launches.
 * driver_binding() is the entry every helper goes through, binding and initialising the driver
 * once. Each context, module or image is made with its context alone current, and the
 * application's stack is put back afterwards.
 */
#include "denoiser_test_support.h"

#include <dlfcn.h>

#include <stdexcept>
#include <type_traits>

#include "develop_api.h"
#include "gpu_backends.h"
#include "wek/legacylog/modlog.h"

namespace wek::develop::cuda::test {
namespace {

// Turns any driver result other than kSuccess into an exception naming the call and the code.
void check(CUresult rc, const char* what) {
  if (rc != kSuccess) throw std::runtime_error(std::string(what) + " failed with " + std::to_string(rc));
}

// The denoiser's copy kernels and how many integer parameters follow their two buffers.
struct CopyKernel {
  Kernel kernel;
  int ints;
};
constexpr CopyKernel kCopyKernels[] = {
    {Kernel::copy_1_byte_to_floatbuf, 3}, {Kernel::copy_1_byte_from_floatbuf, 3},
    {Kernel::copy_3_byte_to_floatbuf, 4}, {Kernel::copy_3_byte_from_floatbuf, 4},
    {Kernel::copy_1_word_to_floatbuf, 4}, {Kernel::copy_1_word_from_floatbuf, 4},
};

const char* name_of(Kernel k) { return kKernelNames[static_cast<std::size_t>(k)]; }

// PTX text declaring the copy kernels with their parameters (the bodies are the host runner's).
std::string copy_kernels_module() {
  // Each kernel gets an empty body and two 64-bit buffer parameters, then as many 32-bit ones as
  // ints: i0 to i2 for the 1-byte kernels, i0 to i3 for the others.
  std::string text = ".version 7.0\n.target sm_75\n.address_size 64\n";
  for (const CopyKernel& k : kCopyKernels) {
    text += std::string(".visible .entry ") + name_of(k.kernel) + "(.param .u64 dst, .param .u64 src";
    for (int i = 0; i < k.ints; ++i) text += ", .param .u32 i" + std::to_string(i);
    text += ")\n{\n\tret;\n}\n";
  }
  return text;
}

// Makes `context` the only current one for the object's lifetime, as an application would.
class CurrentFor {
 public:
  // Saves the whole stack and replaces it with the one context; the destructor puts the saved
  // stack back, and copying is deleted so it is restored once.
  explicit CurrentFor(CUcontext context) : saved_(context_stack()) { set_context_stack({context}); }
  ~CurrentFor() { set_context_stack(saved_); }
  CurrentFor(const CurrentFor&) = delete;
  CurrentFor& operator=(const CurrentFor&) = delete;

 private:
  std::vector<CUcontext> saved_;
};

}  // namespace

const nvcuda_fun& driver_binding() {
  // Kept for the process, as the library keeps it.
  static CudaBinding* const binding = [] {
    CudaBinding* b = cuda_binding_create();
    // An incomplete binding means the fake driver was not found.
    if (!b->complete) throw std::runtime_error("the test CUDA driver is not on the library path");
    check(cuda_init(b), "cuInit");
    return b;
  }();
  return *binding->fun;
}

DeviceContext::DeviceContext() {
  const nvcuda_fun& f = driver_binding();
  // cuCtxCreate makes the new context current; popping it leaves the thread's stack as before, so
  // tests choose when it is current.
  check(f.mcuCtxCreate(&context_, 0, 0), "cuCtxCreate");
  CUcontext popped = nullptr;
  check(f.mcuCtxPopCurrent(&popped), "cuCtxPopCurrent");
}

DeviceContext::~DeviceContext() { driver_binding().mcuCtxDetach(context_); }

FrameContext::FrameContext() {
  const nvcuda_fun& f = driver_binding();
  record_.context = context_.get();
  // The module is loaded and its functions looked up with the frame's context alone current, since
  // the driver binds a module to the current context.
  CurrentFor current(record_.context);
  const std::string text = copy_kernels_module();
  check(f.mcuModuleLoadData(&record_.module, text.c_str()), "cuModuleLoadData");
  // Only the six copy kernels' slots in functions are filled.
  for (const CopyKernel& k : kCopyKernels) {
    check(f.mcuModuleGetFunction(&record_.functions[static_cast<std::size_t>(k.kernel)], record_.module,
                                 name_of(k.kernel)),
          "cuModuleGetFunction");
  }
}

FrameContext::~FrameContext() { driver_binding().mcuModuleUnload(record_.module); }

std::vector<CUcontext> context_stack() {
  // Starts with room for 8; when the fake reports a deeper stack the buffer grows to that depth
  // and it asks again, so a depth of 11 takes two calls.
  std::vector<void*> stack(8);
  for (;;) {
    const int depth = fake_cuda().wek_fake_cuda_context_stack(stack.data(), static_cast<int>(stack.size()));
    if (static_cast<std::size_t>(depth) <= stack.size()) {
      std::vector<CUcontext> contexts;
      for (int i = 0; i < depth; ++i) contexts.push_back(static_cast<CUcontext>(stack[static_cast<std::size_t>(i)]));
      return contexts;
    }
    stack.resize(static_cast<std::size_t>(depth));
  }
}

void set_context_stack(const std::vector<CUcontext>& stack) {
  const std::vector<void*> contexts(stack.begin(), stack.end());
  fake_cuda().wek_fake_cuda_set_context_stack(contexts.data(), static_cast<int>(contexts.size()));
}

long driver_calls(const char* call) { return fake_cuda().wek_fake_cuda_calls(call); }

std::vector<Launch> recorded_launches() {
  std::vector<Launch> launches;
  const long count = fake_cuda().wek_fake_cuda_launch_count();
  for (long i = 0; i < count; ++i) {
    wek_fake_cuda::LaunchRecord r;
    // Stops at the first record the fake will not give, so the list can be shorter than the count.
    if (!fake_cuda().wek_fake_cuda_launch_record(i, &r)) break;
    Launch l;
    l.kernel_name = r.kernel;
    // A name not among kKernelNames leaves known false and kernel at its default.
    for (std::size_t k = 0; k < kKernelCount; ++k) {
      if (l.kernel_name == kKernelNames[k]) {
        l.kernel = static_cast<Kernel>(k);
        l.known = true;
      }
    }
    l.context = r.context;
    l.shape = {r.grid[0], r.grid[1], r.block[0], r.block[1]};
    l.grid_z = r.grid[2];
    l.block_z = r.block[2];
    l.shared_bytes = r.shared_bytes;
    // Buffers and their room are filled only for launches of at least two parameters; every
    // parameter after those is read as an int.
    if (r.parameter_count >= 2) {
      l.dst = r.parameters[0];
      l.src = r.parameters[1];
      l.dst_room = r.room[0];
      l.src_room = r.room[1];
    }
    for (int p = 2; p < r.parameter_count; ++p) l.ints.push_back(r.int_parameter(p));
    launches.push_back(l);
  }
  return launches;
}

// h rows of pitch bytes, allocated with the context alone current and filled with (37 i + 11) mod
// 256: byte 0 is 11, byte 1 is 48, byte 7 is 14.
DeviceImage::DeviceImage(CUcontext context, int h, std::size_t pitch) : context_(context), bytes_(h * pitch) {
  CurrentFor current(context_);
  check(driver_binding().mcuMemAlloc(&pointer_, bytes_), "cuMemAlloc");
  for (std::size_t i = 0; i < bytes_; ++i) data()[i] = static_cast<std::uint8_t>(i * 37 + 11);
}

DeviceImage::~DeviceImage() {
  // Freed under the same context it was allocated in.
  CurrentFor current(context_);
  driver_binding().mcuMemFree(pointer_);
}

std::string FakeOptix::broken_rule() const {
  char text[256];
  violation(text, sizeof text);
  return text;
}

const FakeOptix* fake_optix() {
  static const FakeOptix* fake = []() -> const FakeOptix* {
    void* library = dlopen("libnvoptix.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // current_context is not bound here; as f has static storage it stays null.
    static FakeOptix f;
    bool complete = true;
    const auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
      complete = complete && slot;
    };
    bind(f.fail, "wek_fake_optix_fail");
    bind(f.omit, "wek_fake_optix_omit");
    bind(f.calls, "wek_fake_optix_calls");
    bind(f.live, "wek_fake_optix_live");
    bind(f.violation, "wek_fake_optix_violation");
    bind(f.reset, "wek_fake_optix_reset");
    return complete ? &f : nullptr;
  }();
  return fake;
}

std::string log_text() {
  // The first call prepares the settings folder and opens the library's log; later calls only read
  // the text.
  static const bool opened = [] {
    develop::test::programdata();  // the settings folder with logging on and an empty log
    legacylog::modlog_open("wek_develop", nullptr, 0);
    return true;
  }();
  (void)opened;
  return develop::test::log_text();
}

}  // namespace wek::develop::cuda::test
