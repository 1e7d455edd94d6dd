/*
 * Checks the two box texts, sends one project application and turns the reply into what the window
 * shows. Receive and send applications share one routine and differ only in the detail parameter,
 * its refusal text and the kind value.
 */
#include "core/projects/project_application.h"

#include "core/net/api_request.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

ApplicationOutcome apply(const RequestContext& context, std::string_view name,
                         std::string_view detailKey, std::string_view detail,
                         std::string_view detailMissing, std::string_view kind,
                         const StopSignal* stop) {
  ApplicationOutcome out;
  // With both boxes empty, only the message about the name appears.
  if (name.empty()) {
    out.message = "请输入项目名称";
    return out;
  }
  if (detail.empty()) {
    out.message = std::string(detailMissing);
    return out;
  }
  ApiRequest r(context.projectAddress, "sq_dx", context.credentials);
  r.add("m", Typed{std::string(name)})
      .add(detailKey, Typed{std::string(detail)})
      .add("l", Composed{std::string(kind)});
  // Set before the blocking call, so it stays true with an empty message when no reply comes.
  out.sent = true;
  out.message = askPlatform(r, RequestKind::Action, stop).value_or(std::string());
  // An exact comparison: extra text around the word keeps the boxes filled.
  out.clearBoxes = out.message == kApplicationUnderReview;
  return out;
}

}  // namespace

ApplicationOutcome applyReceiveProject(const RequestContext& context, std::string_view name,
                                       std::string_view sampleSms, const StopSignal* stop) {
  return apply(context, name, "dx", sampleSms, "请输入短信模板", "1", stop);
}

ApplicationOutcome applySendProject(const RequestContext& context, std::string_view name,
                                    std::string_view sendNumbers, const StopSignal* stop) {
  return apply(context, name, "hm", sendNumbers, "请输入发送号码", "2", stop);
}

}  // namespace smsdesk
