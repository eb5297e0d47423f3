#include "wek/platform/prompt.h"

#include <mutex>

namespace wek::platform {
namespace {
std::mutex hook_mutex;
PromptHook& hook() {
  static PromptHook h;
  return h;
}
}  // namespace

PromptHook set_prompt_hook(PromptHook h) {
  std::lock_guard lock(hook_mutex);
  std::swap(hook(), h);
  return h;
}

PromptAnswer prompt_user(const PromptRequest& request) {
  PromptHook h;
  {
    std::lock_guard lock(hook_mutex);
    h = hook();
  }
  return h ? h(request) : request.safe_answer;
}

}  // namespace wek::platform
