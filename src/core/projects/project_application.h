// The window "申请项目": applications for a receive-SMS or a send-SMS project ("/sq_dx/").
// Both calls block (run them on a worker) and return what the window shows.
#pragma once

#include <string>
#include <string_view>

#include "core/net/clock.h"
#include "core/session/request_context.h"

namespace smsdesk {

// The platform's answer to an accepted application.
inline constexpr std::string_view kApplicationUnderReview = "审核中";

struct ApplicationOutcome {
  bool sent = false;        // false: a box was empty, nothing was sent
  bool clearBoxes = false;  // the reply was exactly "审核中": empty both boxes
  // What to show in a message box (question icon): the check's message, or the reply as
  // it came (which may be empty when the platform did not answer).
  std::string message;
};

// The texts go as typed (not trimmed); a box of only spaces counts as filled.
// "&m=" name, "&dx=" sample SMS, "&l=1".
ApplicationOutcome applyReceiveProject(const RequestContext& context, std::string_view name,
                                       std::string_view sampleSms,
                                       const StopSignal* stop = nullptr);
// "&m=" name, "&hm=" send numbers ("#"-separated, arrive in one value), "&l=2".
ApplicationOutcome applySendProject(const RequestContext& context, std::string_view name,
                                    std::string_view sendNumbers, const StopSignal* stop = nullptr);

}  // namespace smsdesk
