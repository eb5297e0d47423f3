/*
 * Supplies the conversion module's PTX text by inflating the compressed stream linked into the
 * library, and reports the size of that stream.
 */
#include "cuda/cuda_module.h"

#include <cstddef>

#include "stored_text.h"

extern const unsigned char wek_cuda_module[];
extern const std::size_t wek_cuda_module_size;

namespace wek::develop::cuda {

std::string module_text() { return inflate_stored(wek_cuda_module, wek_cuda_module_size); }

std::size_t stored_module_bytes() { return wek_cuda_module_size; }

}  // namespace wek::develop::cuda
