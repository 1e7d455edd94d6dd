#include "core/numbers/frame_workers.h"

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

std::string attributionFromReply(std::string_view reply) {
  // The text between "province:'" (any letter case) and the next "'," on the same line; a
  // plain search, so a long reply costs time in proportion to its length and nothing more.
  constexpr std::string_view kStart = "province:'";
  constexpr std::string_view kEnd = "',";
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i + kStart.size() <= reply.size(); ++i) {
    std::size_t k = 0;
    while (k < kStart.size() && lower(reply[i + k]) == kStart[k]) ++k;
    if (k < kStart.size()) continue;
    const std::size_t from = i + kStart.size();
    const std::size_t end = reply.find(kEnd, from);
    const std::size_t lineEnd = reply.find_first_of("\r\n", from);
    if (end == std::string_view::npos) break;  // no later start can find an end either
    if (lineEnd < end) continue;
    if (end == from) break;
    return std::string(reply.substr(from, end - from));
  }
  return std::string(kUnknownAttribution);
}

std::string lookupAttribution(std::string_view serviceAddress, std::string_view number,
                              const StopSignal* stop) {
  std::string url(serviceAddress);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += kSegmentServicePath;
  url += escapeTyped(number);  // the number must not be able to change the query
  return attributionFromReply(
      fetchPlatformReply(url, kAttributionTimeoutMs, stop, false, kSegmentReplyLimit).text());
}

BalanceRefresher::BalanceRefresher(RequestContextProvider context, Clock& clock, Events events)
    : context_(std::move(context)), clock_(clock), events_(std::move(events)) {}

bool BalanceRefresher::refreshOnce(const StopSignal& stop) {
  const RequestContext context = context_();
  const ApiRequest request(context.dockingAddress, "yh_gx", context.credentials);
  const BarReply reply(askPlatform(request, &stop).value_or(std::string()));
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
