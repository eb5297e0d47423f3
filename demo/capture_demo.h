// The recorder part of the demo: simulated cameras recorded through wek_capture into files and
// into memory, read back, and the last image converted for display.
#pragma once

#include <filesystem>

// 0 when everything matched; prints what it did.
int run_capture_demo(const std::filesystem::path& out);
