// Process-wide state of the conversion library: the handle registry (the conversion list and
// the frame-set list, always changed together), the CPU texts, the GPU preference, the
// conversion lock and the GPU start-up state.
#pragma once

#include <cstdint>
#include <mutex>

#include "clist.h"
#include "gpu_backends.h"
#include "proces_frame.h"

namespace wek::develop {

struct DevelopState {
  CListCh<WEK_Convert> conversions;
  CListCh<Proces_frame_set> frame_sets;
  char cpu_name[60] = "CPU";
  char memory_text[60] = "CPU";
  int gpu_preference = 2;
  // Held by every export for its whole call, so no call finds a handle that another thread is
  // deleting, and no two calls work on an object's frames at once. Recursive: some exports
  // call others.
  std::recursive_mutex conversion_lock;

  CudaBinding* cuda = nullptr;
  bool cuda_usable = false;
  int cuda_device_count = 0;
  bool cuda_started = false;
  bool opencl_usable = false;
};

DevelopState& state();

// The registered record, or null when `handle` is not a live conversion object.
WEK_Convert* find_record(const void* handle);
// The frame set of a record, or null.
Proces_frame_set* find_frame_set(const WEK_Convert* record);

// Copies a text into a fixed 60-byte field, always terminated.
void copy_text(char (&field)[60], const char* text);

}  // namespace wek::develop
