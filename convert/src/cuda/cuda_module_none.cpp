// The stored CUDA module of a build made without the CUDA compiler: nothing.
#include <cstddef>

extern const unsigned char wek_cuda_module[];
extern const std::size_t wek_cuda_module_size;
const unsigned char wek_cuda_module[1] = {0};
const std::size_t wek_cuda_module_size = 0;
