/*
 * Sets up one OpenCL platform, its devices, a context and a queue, then gets the conversion
 * program either by loading cached binaries or by building it from source. initialize() picks the
 * platform from the kinds its names map to, checks the version and the device type, records the
 * device texts and makes the context and queue. createProgram() then runs program_for(), which
 * tries the binaries kept in memory, then the cache file, then a source build. Each step marks
 * guard bits before and after it. The start lock taken in initialize is held until createProgram
 * returns, so a crash in a step leaves begun-without-done bits and no lock holder.
 */
#include "opencl_env.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "develop_log.h"
#include "gpu_settings.h"
#include "opencl_program_text.h"

namespace wek::develop {
namespace {

// A text property of a platform or device, cut at its terminating zero.
template <typename Handle, typename Info, typename Get>
std::string info_text(Get get, Handle handle, Info what) {
  // The size is asked for first and a buffer of that size is then filled. Any failed query or a
  // size of zero gives an empty string. The strlen cut drops the terminating zero that the size
  // counts.
  std::size_t size = 0;
  if (get(handle, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  std::string s(size, '\0');
  if (get(handle, what, size, s.data(), nullptr) != CL_SUCCESS) return {};
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string platform_text(cl_platform_id p, cl_platform_info what) { return info_text(clGetPlatformInfo, p, what); }
std::string device_text(cl_device_id d, cl_device_info what) { return info_text(clGetDeviceInfo, d, what); }

// Build log of device 0, written unchanged to the standard output stream.
void print_build_log(cl_program program, cl_device_id device) {
  std::size_t size = 0;
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS || size == 0)
    return;
  std::string log(size, '\0');
  // Only the bytes up to the first zero are written, so the terminating zero the size counts is
  // not printed.
  if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) == CL_SUCCESS)
    std::fwrite(log.data(), 1, std::strlen(log.c_str()), stdout);
}

// The binaries of a built program, one per device; empty when they cannot be read.
std::vector<Binary> program_binaries(cl_program program, std::size_t devices) {
  // The sizes are read first so each buffer can be allocated; the runtime then writes each binary
  // through the pointer array into its buffer. An empty result tells build_from_source not to
  // write the cache.
  std::vector<std::size_t> sizes(devices);
  if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(std::size_t), sizes.data(),
                       nullptr) != CL_SUCCESS)
    return {};
  std::vector<Binary> bins(devices);
  std::vector<unsigned char*> ptrs(devices);
  for (std::size_t i = 0; i < devices; ++i) {
    // A single binary of zero size, or one above kMaxBinaryBytes, makes the whole result empty.
    if (sizes[i] == 0 || sizes[i] > kMaxBinaryBytes) return {};
    bins[i].resize(sizes[i]);
    ptrs[i] = bins[i].data();
  }
  if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, ptrs.size() * sizeof(unsigned char*), ptrs.data(), nullptr) !=
      CL_SUCCESS)
    return {};
  return bins;
}

}  // namespace

// Names are matched by substring in this order, so a name holding several markers takes the first
// match. Example: with test_kind 3 the portable runtime is reported as kAmdVendor; with test_kind
// 0 or 7 it stays kCpuVendor.
int platform_kind(const std::string& name, int test_kind) {
  if (name.find("CUDA") != std::string::npos) return kNvidiaVendor;
  if (name.find("AMD") != std::string::npos) return kAmdVendor;
  if (name.find("Intel") != std::string::npos) return kCpuVendor;
  if (name.find("Portable Computing Language") != std::string::npos)
    return test_kind >= kCpuVendor && test_kind <= kAmdVendor ? test_kind : kCpuVendor;
  return 0;
}

// last[k] holds the index of the last platform of kind k; kind 0 is never recorded. Example: with
// kinds {1,3,0,3} and kAnyVendor requested, the result is index 3, kind 3. With kNvidiaVendor
// requested, the result is index 0, kind 1, because the CPU kind is taken whatever was requested.
PlatformChoice choose_platform(const std::vector<int>& kinds, int requested) {
  int last[4] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] >= kCpuVendor && kinds[i] <= kAmdVendor) last[kinds[i]] = static_cast<int>(i);
  auto wants = [&](int kind) { return requested == kAnyVendor || requested == kind; };
  if (last[kNvidiaVendor] >= 0 && wants(kNvidiaVendor)) return {last[kNvidiaVendor], kNvidiaVendor};
  if (last[kAmdVendor] >= 0 && wants(kAmdVendor)) return {last[kAmdVendor], kAmdVendor};
  if (last[kCpuVendor] >= 0) return {last[kCpuVendor], kCpuVendor};
  return {};
}

bool platform_version_ok(const std::string& version) {
  // Any text containing "3.0" passes at once. Otherwise the text must begin with "OpenCL "
  // followed by two numbers: "OpenCL 3.1 x" passes, while "OpenCL 2.1 x" fails with major 2.
  if (version.find("3.0") != std::string::npos) return true;
  // "OpenCL <major>.<minor> ...": later versions pass as well.
  int major = 0, minor = 0;
  return std::sscanf(version.c_str(), "OpenCL %d.%d", &major, &minor) == 2 && major >= 3;
}

int test_vendor_kind() {
  const char* v = std::getenv("WEK_DEVELOP_OPENCL_TEST_KIND");
  // atoi gives 0 for text that is not a number, and platform_kind ignores 0 like any value outside
  // 1..3.
  return v ? std::atoi(v) : 0;
}

OpenCL_env::~OpenCL_env() {
  release();
  start_lock_.leave();
}

// The queue is released before the context, and every handle is cleared, so a second call, such as
// the one initialize makes on entry, does nothing.
void OpenCL_env::release() {
  if (queue_) clReleaseCommandQueue(queue_);
  if (context_) clReleaseContext(context_);
  for (cl_device_id d : devices_) clReleaseDevice(d);
  queue_ = nullptr;
  context_ = nullptr;
  devices_.clear();
}

bool OpenCL_env::initialize() {
  release();
  // A failed start leaves no kind selected; each failure path after the choice resets it again.
  selected_kind_ = -1;

  // Unfinished start-up bits are a crash only when no other start is running: while one is,
  // they are its own.
  const bool alone = start_lock_.enter();
  // A stored 0 is a first start or a reset by the user, and only kStartBegun is set.
  // Begun-without-done found while alone means the last start-up crashed, so this start is refused
  // and the lock dropped. Otherwise only kStartDone is cleared, marking this start-up unfinished
  // until it ends.
  const std::uint32_t stored = read_opencl_state();
  if (stored == 0) {
    update_opencl_state(kStartBegun, 0);
  } else if (alone && (stored & kStartBegun) && !(stored & kStartDone)) {
    log_guard_refusal("init", stored);
    start_lock_.leave();
    return false;
  } else {
    update_opencl_state(0, kStartDone);
  }
  // The exclusive lock becomes shared only after the guard has been read and marked. A start that
  // enters meanwhile therefore waits in enter() and afterwards sees this start as running.
  if (alone) start_lock_.share();
  crash_point("init");

  // An orderly end is a finished start-up: only a crash may leave the guard saying so.
  auto orderly_end = [this](const char* message) {
    if (message) log_gpu_error(message, 0);
    update_opencl_state(kStartDone, 0);
    start_lock_.leave();
    return false;
  };

  cl_uint count = 0;
  if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
    return orderly_end(" No platforms found. Check OpenCL installation!\n");
  platforms_.assign(count, nullptr);
  if (clGetPlatformIDs(count, platforms_.data(), nullptr) != CL_SUCCESS)
    return orderly_end(" No platforms found. Check OpenCL installation!\n");

  std::vector<int> kinds;
  const int test_kind = test_vendor_kind();
  for (cl_platform_id p : platforms_) kinds.push_back(platform_kind(platform_text(p, CL_PLATFORM_NAME), test_kind));
  const PlatformChoice choice = choose_platform(kinds, requested_kind_);
  // No platform of a known kind was found: the start ends and nothing is logged.
  if (choice.index < 0) return orderly_end(nullptr);
  cl_platform_id platform = platforms_[static_cast<std::size_t>(choice.index)];
  selected_kind_ = choice.kind;

  cl_uint devices = 0;
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) != CL_SUCCESS || devices == 0) {
    selected_kind_ = -1;
    return orderly_end(" No devices found. Check OpenCL installation!\n");
  }
  devices_.assign(devices, nullptr);
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, devices, devices_.data(), nullptr) != CL_SUCCESS) {
    devices_.clear();
    selected_kind_ = -1;
    return orderly_end(" No devices found. Check OpenCL installation!\n");
  }

  if (!platform_version_ok(platform_text(platform, CL_PLATFORM_VERSION))) {
    selected_kind_ = -1;
    return orderly_end(" Check OpenCL version! Must be >= 3.0\n");
  }

  if (!device_allowed()) {
    devices_.clear();
    selected_kind_ = -1;
    return orderly_end(nullptr);
  }

  // The name and driver of device 0 key the cache file and the origin. The result of the memory
  // query is not checked.
  device_name_ = device_text(devices_[0], CL_DEVICE_NAME);
  driver_version_ = device_text(devices_[0], CL_DRIVER_VERSION);
  cl_ulong memory = 0;
  clGetDeviceInfo(devices_[0], CL_DEVICE_GLOBAL_MEM_SIZE, sizeof memory, &memory, nullptr);
  set_opencl_device_texts(device_name_.c_str(), driver_version_.c_str(), memory);

  cl_int err = CL_SUCCESS;
  // The context covers every device found, but the queue serves only device 0.
  context_ = clCreateContext(nullptr, devices, devices_.data(), nullptr, nullptr, &err);
  if (context_) queue_ = clCreateCommandQueueWithProperties(context_, devices_[0], nullptr, &err);
  if (!queue_) {
    // The fall-back: a context of the platform's GPU devices and a queue without properties.
    if (context_) clReleaseContext(context_);
    const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                           0};
    context_ = clCreateContextFromType(props, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &err);
    if (context_) queue_ = clCreateCommandQueue(context_, devices_[0], 0, &err);
  }
  if (!context_ || !queue_) {
    release();
    selected_kind_ = -1;
    return orderly_end("clCreateCommandQueue");
  }
  // Only a full success returns with the lock still held; createProgram drops it after the program
  // step.
  update_opencl_state(kStartDone, 0);
  return true;
}

// Only device 0 is checked, and a failed type query refuses it. The static flag is shared by every
// environment of the process, so the CPU notice is logged once per process.
bool OpenCL_env::device_allowed() {
  cl_device_type type = 0;
  if (clGetDeviceInfo(devices_[0], CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) return false;
  if (type & (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR)) return true;
  if (read_gpu_setting("OpenCLOnCPU", 0) == 1) return true;
  static std::atomic<bool> told{false};
  if (!told.exchange(true))
    log_gpu_error(" OpenCL device is a CPU: converting on the CPU back end. To use OpenCL on it, set "
                  "OpenCLOnCPU = 1 in wek_develop_GPU.ini",
                  0);
  return false;
}

}  // namespace wek::develop

namespace wek::develop {

cl_program OpenCL_env::createProgram(const std::string& text) {
  cl_program program = program_for(text);
  // The lock is dropped whether program_for succeeded, failed or was refused, which ends this
  // start for the guards of other starts.
  start_lock_.leave();  // this start is over, ready or not
  return program;
}

cl_program OpenCL_env::program_for(const std::string& text) {
  if (!context_ || devices_.empty()) return nullptr;
  // key holds the hash and the origin a cache must match. Its binaries stay empty;
  // build_from_source fills them in its own copy.
  CacheContents key;
  key.hash = program_hash(text);
  key.origin = cache_origin(device_name_, driver_version_, text);
  const std::string path = program_cache_file(selected_kind_, device_name_, driver_version_);
  // A cache fits only with the same program hash, the same origin (device, driver and text) and
  // one binary per current device.
  auto fits = [&](const CacheContents& c) {
    return c.hash == key.hash && c.origin == key.origin && c.binaries.size() == devices_.size();
  };

  // Built earlier in this process where the file could not be replaced: the file is not read.
  if (const auto kept = kept_in_memory(path); kept && fits(*kept)) {
    if (cl_program p = load_binaries(kept->binaries)) return p;
    // Kept binaries the runtime refuses lead to a source build, and nothing is logged.
    return build_from_source(text, path, key);
  }

  // The message is logged only once per file and process; the build that follows rewrites the
  // file.
  auto miss = [&](const char* why) {
    if (first_miss_of(path)) {
      const std::string line = "OpenCL program cache " + path + " " + why + ": built from source";
      log_gpu_error(line.c_str(), 0);
    }
    return build_from_source(text, path, key);
  };
  // A missing, foreign or unreadable file is built anew, whatever the guard says.
  const auto file = read_cache_file(path);
  if (!file) {
    std::error_code ec;
    // A file that does not exist at all is the normal first run and is built silently; anything
    // else that cannot be read is logged.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
      return build_from_source(text, path, key);
    return miss("is not a readable file of this user");
  }

  // Unfinished bits are a crash only when no other start is running; while one is, they may
  // be its own, and its cache file is as good as any.
  const bool alone = start_lock_.alone();
  // When alone, the stored state is read afresh; otherwise the process copy left by initialize's
  // updates is used.
  const std::uint32_t state = alone ? read_opencl_state() : opencl_state();
  // alone() takes the exclusive lock when it succeeds, so the lock is turned back to shared here.
  if (alone) start_lock_.share();
  if (alone && (state & kBuildBegun) && !(state & kBuildDone)) {
    // A build from source was started and never finished: it may crash the process again.
    log_guard_refusal("program build", state);
    set_opencl_error(-12);
    return nullptr;
  }
  // A load that began but never reached kProgramReady, found while alone, means the cached
  // binaries may have crashed the runtime. They are not tried again, and the build rewrites the
  // file.
  const bool load_unfinished = alone && (state & kLoadBegun) && !(state & kProgramReady);
  if (load_unfinished) return build_from_source(text, path, key);
  // Without kBuildBegun, no build is recorded in the guard, for example right after the user reset
  // the key to 0. The file is then rebuilt before it is trusted.
  if (!(state & kBuildBegun)) return build_from_source(text, path, key);
  // The header check is cheap, and it turns away a file of another program before any binary is
  // decoded and checksummed.
  const auto header = cache_header(*file);
  if (!header || header->first != key.hash || header->second != devices_.size())
    return miss("is of another program or device");
  const auto contents = decode_cache(selected_kind_, *file);
  if (!contents) return miss("is damaged");
  if (!fits(*contents)) return miss("is of another program or device");
  if (cl_program p = load_binaries(contents->binaries)) return p;
  // A cache the runtime refuses is not trusted again: built anew and rewritten.
  return miss("was refused by the runtime");
}

cl_program OpenCL_env::build_from_source(const std::string& text, const std::string& cache_path,
                                         const CacheContents& key) {
  // Build-begun is set and build-done cleared before the compiler runs, so a crash inside the
  // compiler leaves begun-without-done, which program_for refuses.
  update_opencl_state(kBuildBegun, kBuildDone);
  crash_point("build");
  const char* sources[] = {text.c_str()};
  // The length counts the terminating zero of the text.
  const std::size_t lengths[] = {text.size() + 1};
  cl_int err = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context_, 1, sources, lengths, &err);
  if (program) err = clBuildProgram(program, static_cast<cl_uint>(devices_.size()), devices_.data(), "", nullptr, nullptr);
  if (!program || err != CL_SUCCESS) {
    if (program) {
      print_build_log(program, devices_[0]);
      clReleaseProgram(program);
    }
    set_opencl_error(-11);
    // The build ended without a crash: the next start may try again.
    update_opencl_state(kBuildDone, 0);
    return nullptr;
  }
  // The file is written only when the binaries could be read. A failed write keeps the binaries in
  // memory, so this process never reads that file again; a successful write drops any copy kept
  // earlier.
  CacheContents contents = key;
  contents.binaries = program_binaries(program, devices_.size());
  if (!contents.binaries.empty()) {
    if (write_cache_file(cache_path, encode_cache(selected_kind_, contents)))
      forget_in_memory(cache_path);
    else
      keep_in_memory(cache_path, contents);
  }
  update_opencl_state(kBuildDone | kProgramReady, 0);
  return program;
}

cl_program OpenCL_env::load_binaries(const std::vector<Binary>& binaries) {
  // kLoadBegun is set and kProgramReady cleared before the binaries reach the runtime, so a crash
  // here leaves a load begun without a ready program.
  update_opencl_state(kLoadBegun, kProgramReady);
  crash_point("load");
  std::vector<std::size_t> lengths;
  std::vector<const unsigned char*> ptrs;
  for (const Binary& b : binaries) {
    lengths.push_back(b.size());
    ptrs.push_back(b.data());
  }
  cl_int err = CL_SUCCESS;
  // One binary per device, in the order of devices_; both callers check fits first, so the counts
  // match.
  cl_program program = clCreateProgramWithBinary(context_, static_cast<cl_uint>(devices_.size()), devices_.data(),
                                                 lengths.data(), ptrs.data(), nullptr, &err);
  if (!program || err != CL_SUCCESS) {
    if (program) clReleaseProgram(program);
    // A null program returned with a success status is recorded as CL_INVALID_BINARY.
    set_opencl_error(err != CL_SUCCESS ? err : CL_INVALID_BINARY);
    return nullptr;
  }
  // A program made from binaries must still be built before use; a failure here records the same
  // -11 as a failed source build.
  if (clBuildProgram(program, static_cast<cl_uint>(devices_.size()), devices_.data(), "", nullptr, nullptr) !=
      CL_SUCCESS) {
    clReleaseProgram(program);
    set_opencl_error(-11);
    return nullptr;
  }
  update_opencl_state(kProgramReady, 0);
  return program;
}

}  // namespace wek::develop
