// The CUDA conversion module the build compiled from kernels/cuda: PTX text for compute
// capability 7.5 with 64-bit addresses, stored compressed in the library.
#pragma once

#include <cstddef>
#include <string>

namespace wek::develop::cuda {

// The PTX text, inflated; empty in a build made without the CUDA compiler (the back end is
// then not available) or when the stored stream is damaged.
std::string module_text();
// The size of the stored (compressed) stream.
std::size_t stored_module_bytes();

}  // namespace wek::develop::cuda
