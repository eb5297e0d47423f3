// What the parts of the test-only CUDA driver share: fault injection, the record of violations
// tests read back, the current context of the calling thread and the allocation registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#define WEK_EXPORT extern "C" __attribute__((visibility("default")))

namespace wek_fake_cuda {

constexpr int kSuccess = 0;
constexpr int kInvalidValue = 1;
constexpr int kOutOfMemory = 2;
constexpr int kNotInitialized = 3;
constexpr int kNoDevice = 100;
constexpr int kInvalidImage = 200;
constexpr int kInvalidContext = 201;
constexpr int kInvalidHandle = 400;
constexpr int kNotFound = 500;
constexpr int kLaunchOutOfResources = 701;
constexpr int kNotSupported = 801;

// The injected result of a call (0: none); throws when a negative result was injected.
int injected(const char* call);

// Counts a misuse a real driver would refuse or crash on, and says what it was on stderr.
void violation(const std::string& what);

bool initialised();

// A context of the pretend device.
struct Context;
// The context current on the calling thread, or null.
Context* current_context();
// Whether `c` is a live context.
bool live_context(Context* c);

// Whether [address, address + bytes) lies inside one live allocation.
bool inside_allocation(std::uint64_t address, std::size_t bytes);
// Whether `address` is inside a live allocation (a pointer a kernel may be given).
bool points_into_allocation(std::uint64_t address);
// The bytes from `address` to the end of the live allocation it lies in; 0 when in none.
std::size_t room_in_allocation(std::uint64_t address);
// Whether a texture object is live.
bool live_texture(std::uint64_t object);

// The pitch a pitched allocation rows get, and the texture pitch alignment reported.
constexpr std::size_t kPitchAlignment = 512;
constexpr int kTexturePitchAlignment = 32;

}  // namespace wek_fake_cuda
