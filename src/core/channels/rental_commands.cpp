#include "core/channels/rental_commands.h"

#include "core/channels/channel_replies.h"
#include "core/net/api_request.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/session/request_context.h"

namespace smsdesk::channels {

std::string askForeign(const ChannelContext& context, const std::string& endpoint,
                       const std::vector<std::pair<std::string, std::string>>& params,
                       const StopSignal* stop) {
  ApiRequest r(context.channelAddress, endpoint, context.credentials);
  // Typed and platform text alike is escaped whole: one value each.
  for (const auto& [key, value] : params) r.add(key, Typed{value});
  WebClient client;
  client.setTimeouts(kPlatformTimeoutMs, kPlatformTimeoutMs, kPlatformTimeoutMs,
                     kPlatformTimeoutMs);
  client.setStopSignal(stop);
  client.open("GET", r.url());
  const bool ok = client.sendText();
  std::string text = replyBytesToText(client.responseBody());
  if (!ok || !isPlatformReply(client.status(), text)) return {};
  return text;
}

std::vector<std::string> loadRentedNumbers(const ChannelContext& context, const StopSignal* stop) {
  const std::string reply = askForeign(context, "zyhm", {}, stop);
  if (reply.empty()) return {};
  return rentedNumberItems(reply);
}

std::vector<std::string> loadRentalDurations(const ChannelContext& context,
                                             const StopSignal* stop) {
  return rentalDurationItems(askForeign(context, "cxzyhm", {}, stop));
}

RentedSms fetchRentedSms(const ChannelContext& context, const std::string& number,
                         const StopSignal* stop) {
  const std::string reply = askForeign(context, "syzyhm", {{"numer", number}}, stop);
  RentedSms out;
  if (reply.find(kRentalRowMark) == std::string::npos)
    out.message = reply;
  else
    out.rows = rentedSmsRows(reply);
  return out;
}

std::string applyRental(const ChannelContext& context, const std::string& country,
                        const std::string& durationItem, const std::string& count,
                        const StopSignal* stop) {
  std::string key;
  if (auto refusal = checkRentalApply(country, durationItem, count, key)) return *refusal;
  return askForeign(context, "qdzyhm", {{"zyname", country}, {"yfname", key}, {"number", count}},
                    stop);
}

Notice renewRental(const ChannelContext& context, const std::string& number,
                   const std::string& durationItem, const StopSignal* stop) {
  if (number.empty()) return std::nullopt;
  if (durationItem.find('[') == std::string::npos) return std::string(kNoticeDurationBroken);
  return askForeign(context, "xfzyhm",
                    {{"numer", number}, {"yfname", textBetween(durationItem, "[", "]")}}, stop);
}

ListRows loadRentalRecords(const ChannelContext& context, const StopSignal* stop) {
  return rentalRecordRows(askForeign(context, "zyhm", {}, stop));
}
ListRows loadRentedSmsRecords(const ChannelContext& context, const StopSignal* stop) {
  return smsRecordRows(askForeign(context, "cxdxjl", {}, stop));
}
ListRows loadApplications(const ChannelContext& context, const StopSignal* stop) {
  return applicationRows(askForeign(context, "cxsqjl", {}, stop));
}
ListRows loadRenewals(const ChannelContext& context, const StopSignal* stop) {
  return renewalRows(askForeign(context, "cxzdxfjl", {}, stop));
}

}  // namespace smsdesk::channels
