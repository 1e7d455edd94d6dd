#include "core/numbers/frame_workers.h"

#include <cctype>

#include "core/net/api_request.h"
#include "core/net/platform_reply.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"

namespace smsdesk {

std::string segmentServiceAddress(std::string_view setting) {
  if (setting.ends_with(kSegmentServicePath)) setting.remove_suffix(kSegmentServicePath.size());
  return std::string(setting);
}

namespace {

// Where `marker` (lower-case ASCII) next occurs from `from` on, ASCII case ignored.
std::size_t findNoCase(std::string_view text, std::string_view marker, std::size_t from) {
  for (std::size_t i = from; i + marker.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < marker.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == marker[k])
      ++k;
    if (k == marker.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// The first match of "province:'(.*?)'," (ECMAScript, case ignored), read by hand: the regex
// engine recurses once per character and a long reply line overflowed the stack.
std::string attributionFromReply(std::string_view reply) {
  constexpr std::string_view kMarker = "province:'";
  std::size_t at = findNoCase(reply, kMarker, 0);
  while (at != std::string_view::npos) {
    const std::size_t start = at + kMarker.size();
    std::size_t i = start;
    // The group holds no line break; it ends at the first "',".
    for (; i < reply.size() && reply[i] != '\n' && reply[i] != '\r'; ++i) {
      if (reply[i] == '\'' && i + 1 < reply.size() && reply[i + 1] == ',') {
        if (i == start) return std::string(kUnknownAttribution);
        return std::string(reply.substr(start, i - start));
      }
    }
    // A later marker before this line's end would find no "'," either.
    at = findNoCase(reply, kMarker, i);
  }
  return std::string(kUnknownAttribution);
}

std::string lookupAttribution(std::string_view serviceAddress, std::string_view number,
                              const StopSignal* stop) {
  std::string url(serviceAddress);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += kSegmentServicePath;
  url += escapeTyped(number);  // the number must not be able to change the query
  return attributionFromReply(askAddress("attribution", url, RequestKind::Query, stop,
                                         AskOptions{.phaseTimeoutMs = kAttributionTimeoutMs,
                                                    .bodyLimit = kSegmentReplyLimit})
                                  .value_or(std::string()));
}

BalanceRefresher::BalanceRefresher(RequestContextProvider context, Clock& clock, Events events)
    : context_(std::move(context)), clock_(clock), events_(std::move(events)) {}

bool BalanceRefresher::refreshOnce(const StopSignal& stop) {
  const RequestContext context = context_();
  const ApiRequest request(context.dockingAddress, "yh_gx", context.credentials);
  const BarReply reply(askPlatform(request, RequestKind::Query, &stop).value_or(std::string()));
  if (reply.size() <= 1) return false;
  if (events_.balance) events_.balance(reply.field(1), reply.field(2));
  return true;
}

void BalanceRefresher::run(const StopSignal& stop) {
  while (!stop.stopRequested()) {
    refreshOnce(stop);
    if (!clock_.pause(Millis(randomBetween(7000, 19000)), &stop)) break;
  }
}

AttributionWorker::AttributionWorker(NumberList& list, std::string serviceAddress, Clock& clock)
    : list_(list),
      lookup_(
          [address = std::move(serviceAddress)](const std::string& number, const StopSignal& stop) {
            return lookupAttribution(address, number, &stop);
          }),
      clock_(clock) {}

AttributionWorker::AttributionWorker(NumberList& list, Lookup lookup, Clock& clock)
    : list_(list), lookup_(std::move(lookup)), clock_(clock) {}

int AttributionWorker::runPass(const StopSignal& stop) {
  int lookups = 0;
  for (const RowId id : list_.ids()) {
    if (stop.stopRequested()) break;
    const auto row = list_.find(id);
    if (!row || row->number.empty() || !row->attribution.empty()) continue;
    const std::string attribution = lookup_(row->number, stop);
    ++lookups;
    if (stop.stopRequested()) break;  // a cut-short lookup is no answer
    list_.updateIf(id, row->number, [&](NumberRow& r) {
      if (r.attribution.empty()) r.attribution = attribution;
    });
  }
  return lookups;
}

void AttributionWorker::run(const StopSignal& stop) {
  while (!stop.stopRequested()) {
    runPass(stop);
    if (!clock_.pause(Millis(500), &stop)) break;
  }
}

}  // namespace smsdesk
