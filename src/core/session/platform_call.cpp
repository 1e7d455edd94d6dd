#include "core/session/platform_call.h"

#include "core/net/platform_reply.h"

namespace smsdesk {

std::optional<std::string> askPlatform(const ApiRequest& request, const StopSignal* stop,
                                       int phaseTimeoutMs) {
  const PlatformReply reply =
      fetchPlatformReply(request.url(), phaseTimeoutMs, stop, request.isAction());
  if (stop && stop->stopRequested()) return std::nullopt;
  return reply.text();
}

std::optional<std::string> pollPlatform(const ApiRequest& request, const StopSignal* stop,
                                        int phaseTimeoutMs) {
  const PlatformReply reply =
      fetchPlatformReply(request.url(), phaseTimeoutMs, stop, request.isAction());
  if (stop && stop->stopRequested()) return std::nullopt;
  if (!isPlatformReply(reply)) return std::string();
  return reply.text();
}

}  // namespace smsdesk
