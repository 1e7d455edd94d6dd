// What counts as the platform's answer, and how much of one the client takes and shows.
//
// Waits (the code poll, the send-result watcher, the channel polls) ask again when nothing
// came; a reply that is not the platform's (a server error page, a proxy's HTML, garbage, a
// body too large to be a reply) must count the same, or it ends a wait the user has paid for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/net/clock.h"

namespace smsdesk {

// Reply bodies above these sizes are cut and count as no answer.
inline constexpr std::size_t kPlatformReplyLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kSegmentReplyLimit = 64 * 1024;
// At most this many characters of platform text go into a message box or a cell.
inline constexpr std::size_t kShownPlatformTextChars = 3000;

struct PlatformReply {
  bool answered = false;     // a reply came, within the size limit
  int status = 0;            // HTTP status
  std::string bytes;         // body bytes as received
  std::string text() const;  // the body read as the platform writes it (GBK), UTF-8
};

// One GET with the standard time-outs and a body limit; `action` sends it on a connection of
// its own (see WebClient::setAction).
PlatformReply fetchPlatformReply(std::string_view url, int phaseTimeoutMs,
                                 const StopSignal* stop = nullptr, bool action = false,
                                 std::size_t bodyLimit = kPlatformReplyLimit);

// True when the reply is the platform's: status 200, within the limit, a text with no control
// bytes other than line breaks and tabs, and not an HTML page. Everything else is no answer.
bool isPlatformReply(const PlatformReply& reply);
bool isPlatformReplyBody(std::string_view bytes);

// The first `maxChars` characters of a UTF-8 text, with "…" when it was longer.
std::string clipPlatformText(std::string_view utf8, std::size_t maxChars = kShownPlatformTextChars);

}  // namespace smsdesk
