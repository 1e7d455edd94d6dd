#include "core/session/platform_call.h"

#include "core/net/web_client.h"

namespace smsdesk {

std::optional<std::string> askPlatform(const ApiRequest& request, const StopSignal* stop,
                                       int phaseTimeoutMs) {
  std::string reply = getText(request.url(), phaseTimeoutMs, stop);
  if (stop && stop->stopRequested()) return std::nullopt;
  return reply;
}

}  // namespace smsdesk
