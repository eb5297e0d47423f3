// Questions to the user. A library never opens a blocking box itself: it asks through a
// process-wide hook that a host program may set. With no hook, the question is answered with
// the caller's safe answer: the one that loses no data and blocks nothing.
#pragma once

#include <functional>
#include <string>

#include "wek/platform/export.h"

namespace wek::platform {

enum class PromptButtons { ok, ok_cancel, yes_no, yes_no_cancel, retry_cancel };
enum class PromptAnswer { ok, cancel, yes, no, retry };

struct PromptRequest {
  std::string caption;
  std::string text;
  PromptButtons buttons = PromptButtons::ok;
  PromptAnswer safe_answer = PromptAnswer::ok;  // taken when no host answers
};

using PromptHook = std::function<PromptAnswer(const PromptRequest&)>;

// Installs the hook (an empty function removes it); returns the previous one.
WEK_EXPORT PromptHook set_prompt_hook(PromptHook hook);
WEK_EXPORT PromptAnswer prompt_user(const PromptRequest& request);

}  // namespace wek::platform
