#include "develop_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "develop_log.h"
#include "gpu_backends.h"
#include "gpu_settings.h"
#include "proces_frame_cpu.h"
#include "wek/legacylog/modlog.h"
#include "wek/platform/system_info.h"

namespace wek::develop {
namespace {

// The processor's name as the kernel reports it; empty when it cannot be read.
std::string processor_name() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) break;
    auto name = line.substr(colon + 1);
    const auto first = name.find_first_not_of(" \t");
    return first == std::string::npos ? std::string{} : name.substr(first);
  }
  return {};
}

DevelopState g_state;

void free_object(WEK_Convert* record, Proces_frame_set* set) {
  if (set) {
    delete set->cpu;
    delete set->cuda;
    delete set->opencl;
    delete set;
  }
  if (record) {
    std::free(record->strDisplay.pHistogram);
    std::free(record);
  }
}

// Library load and unload: the module log, the CPU texts and the GPU preference at load;
// at unload the log ends and objects the caller did not delete are freed.
struct LibraryLifetime {
  LibraryLifetime() {
    legacylog::modlog_open("wek_develop", nullptr, 1);
    char text[60];
    std::snprintf(text, sizeof text, "%s\r\n", processor_name().c_str());
    copy_text(g_state.cpu_name, text);
    const auto total = platform::total_memory().value_or(0);
    std::snprintf(text, sizeof text, "-;RAM %dMB\r\n", static_cast<int>(total / 1000000));
    copy_text(g_state.memory_text, text);
    g_state.gpu_preference = static_cast<int>(read_gpu_setting("GPU_Processing", 2));
  }
  ~LibraryLifetime() {
    legacylog::modlog_close(0);
    DevelopState& st = g_state;
    // Objects still listed were never deleted; free them with their frames, since nothing
    // else can reach them once the library is gone.
    while (auto* node = st.conversions.First()) {
      WEK_Convert* record = node->data;
      Proces_frame_set* set = find_frame_set(record);
      if (set) st.frame_sets.Remove(st.frame_sets.Find(set));
      st.conversions.Remove(node);
      free_object(record, set);
    }
    while (auto* node = st.frame_sets.First()) {  // sets whose record went missing
      Proces_frame_set* set = node->data;
      st.frame_sets.Remove(node);
      free_object(nullptr, set);
    }
    if (st.cuda) cuda_binding_release(st.cuda);
    st.cuda = nullptr;
  }
};

LibraryLifetime g_lifetime;  // after g_state: built after it, destroyed before it

}  // namespace

DevelopState& state() { return g_state; }

WEK_Convert* find_record(const void* handle) {
  if (!handle) return nullptr;
  auto* node = g_state.conversions.Find(static_cast<const WEK_Convert*>(handle));
  return node ? node->data : nullptr;
}

Proces_frame_set* find_frame_set(const WEK_Convert* record) {
  if (!record) return nullptr;
  return g_state.frame_sets.FindIf([record](const Proces_frame_set* s) { return s && s->record == record; });
}

void copy_text(char (&field)[60], const char* text) {
  std::snprintf(field, sizeof field, "%s", text ? text : "");
}

}  // namespace wek::develop
