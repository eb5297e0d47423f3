// Colour pipeline and white-balance measurement of the CPU frame.
//
// Not built yet: until the demosaicking pipeline is in place, colour conversions and the
// white-balance measurement report that they could not run.
#include "proces_frame_cpu.h"

namespace wek::develop {

int Proces_frame_CPU::proces_color_frame(WEK_Convert*) { return WEK_CONVERT_ERR_ARGUMENT; }

int Proces_frame_CPU::measure_white_balance(int*, int*, int, int, int, int, int, int) { return -1; }

}  // namespace wek::develop
