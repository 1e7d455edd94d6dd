// The one way every command reaches the platform (and the few public addresses the client
// reads: the web site's files, the number segment service).
//
// The contract, the same for every request:
// - The result is nullopt only when `stop` was requested meanwhile (the window is going, or
//   the user stopped the work): the command then ends without acting on anything.
// - Otherwise it is the answer. No answer — the connection failed, a time-out, a body over the
//   limit — is the empty text "", and the command handles it by its ordinary rule for an empty
//   reply (the list is emptied, the empty text shown, the number unlocked, the picture
//   cleared); it is never "nothing happened".
// - The request's kind decides how it travels and what counts as an answer:
//     Query   the reply as the server sent it (an error page included);
//     Action  changes something on the platform (takes a number, moves money, joins a
//             docking, ...): as a Query, but sent exactly once, on a connection of its own, so
//             a kept-alive connection closing as it leaves never sends it twice;
//     Poll    asked again until something arrives (the code poll, the channel polls, the
//             watchers) or read as a list: a reply that is not the platform's
//             (isPlatformReply: another status than 200, an HTML page, garbage) is no answer,
//             "", so a wait goes on and no list shows a proxy's page.
// - The reply comes as text (the platform's GBK read into UTF-8) or, with ReplyForm::Bytes,
//   as the bytes that came (pictures, UTF-8 notice files).
// Each request is logged with its endpoint, duration and outcome, never with its values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/api_request.h"
#include "core/net/clock.h"
#include "core/net/platform_reply.h"
#include "core/session/request_context.h"

namespace smsdesk {

enum class RequestKind { Query, Action, Poll };
enum class ReplyForm { Text, Bytes };

struct AskOptions {
  int phaseTimeoutMs = kPlatformTimeoutMs;
  std::size_t bodyLimit = kPlatformReplyLimit;
  ReplyForm form = ReplyForm::Text;
};

// A platform request: address, endpoint, the account and the parameters.
std::optional<std::string> askPlatform(const ApiRequest& request, RequestKind kind,
                                       const StopSignal* stop, AskOptions options = {});

// A GET of an address without the account ("/jmss/", "/dadaz.txt", a notice file, the segment
// service), logged under `label`. The same contract.
std::optional<std::string> askAddress(std::string_view label, std::string_view url,
                                      RequestKind kind, const StopSignal* stop,
                                      AskOptions options = {});

}  // namespace smsdesk
