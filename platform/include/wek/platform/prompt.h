// Questions to the user. A library asks through prompt_user (or ask_user, which also says who
// answered): a host program may answer every question itself through a process-wide hook.
// Without a hook, where a window can be shown, the question is a modal message box that the
// user answers; the box comes from the GUI library (wek_gui), loaded only then, so that no
// library pulls in Qt for it. Where no window can be shown, the question is answered with the
// caller's safe answer: the one that loses no data and blocks nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "wek/platform/export.h"

namespace wek::platform {

// The values cross to the GUI library as plain integers: keep them.
enum class PromptButtons { ok = 0, ok_cancel = 1, yes_no = 2, yes_no_cancel = 3, retry_cancel = 4 };
enum class PromptAnswer { ok = 0, cancel = 1, yes = 2, no = 3, retry = 4 };
enum class PromptIcon { none = 0, information = 1, warning = 2, error = 3, question = 4 };

struct PromptRequest {
  std::string caption;
  std::string text;
  PromptButtons buttons = PromptButtons::ok;
  PromptAnswer safe_answer = PromptAnswer::ok;  // taken when nobody answers
  PromptIcon icon = PromptIcon::none;
};

// Who gave the answer: the user in a message box, the host's hook (which may or may not have
// asked anyone), or nobody (no window could be shown: the safe answer was taken).
enum class PromptAnsweredBy { user, host, nobody };

struct PromptReply {
  PromptAnswer answer = PromptAnswer::ok;
  PromptAnsweredBy by = PromptAnsweredBy::nobody;
};

using PromptHook = std::function<PromptAnswer(const PromptRequest&)>;

// Installs the hook (an empty function removes it); returns the previous one.
WEK_EXPORT PromptHook set_prompt_hook(PromptHook hook);
// Asks the hook, else the user in a box, else takes the safe answer. A box keeps the calling
// thread waiting as long as the user takes.
WEK_EXPORT PromptReply ask_user(const PromptRequest& request);
WEK_EXPORT PromptAnswer prompt_user(const PromptRequest& request);
// The hook's answer; empty without a hook. For callers that show a window of their own when no
// host answers.
WEK_EXPORT std::optional<PromptAnswer> ask_host(const PromptRequest& request);

// "Yes", "No", ... as the box's buttons say.
WEK_EXPORT const char* answer_name(PromptAnswer answer);
// One line for a log: which question was answered how, and by whom, e.g.
//   question "WEK_Capture.dll: An active recorder instance found ..." answered "No": no window
//   can be shown, nobody was asked (the safe answer)
WEK_EXPORT std::string describe_reply(const PromptRequest& request, const PromptReply& reply);

}  // namespace wek::platform
