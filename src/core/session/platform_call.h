// The one way a command asks the platform: the request as formed, the standard time-out,
// and the stop checked after the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/net/api_request.h"
#include "core/net/clock.h"
#include "core/net/platform_reply.h"
#include "core/session/request_context.h"

namespace smsdesk {

// The reply text ("" when nothing came), or nullopt when `stop` was requested meanwhile:
// a cut-short request is no answer and the command ends without acting on it.
// An action (ApiRequest::markAction) goes out on a connection of its own, exactly once.
std::optional<std::string> askPlatform(const ApiRequest& request, const StopSignal* stop,
                                       int phaseTimeoutMs = kPlatformTimeoutMs);

// A GET to an address without credentials (version file, number attribution): the reply text
// ("" when nothing came), logged under `label`, as platform requests are.
std::string askAddress(std::string_view label, std::string_view url, int phaseTimeoutMs,
                       const StopSignal* stop, std::size_t bodyLimit = kPlatformReplyLimit);

// For waits that ask again until something arrives (the code poll, the send-result watcher,
// the channel polls): a reply that is not the platform's (isPlatformReply: another status
// than 200, an HTML page, garbage, a body over the limit) is no answer and comes back as "",
// so the wait goes on. nullopt when `stop` was requested meanwhile.
std::optional<std::string> pollPlatform(const ApiRequest& request, const StopSignal* stop,
                                        int phaseTimeoutMs = kPlatformTimeoutMs);

}  // namespace smsdesk
