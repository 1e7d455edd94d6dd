#include "core/channels/rental_commands.h"

#include "core/channels/channel_replies.h"
#include "core/net/api_request.h"
#include "core/net/platform_reply.h"
#include "core/net/text.h"
#include "core/session/platform_call.h"
#include "core/session/request_context.h"

namespace smsdesk::channels {

std::optional<std::string> askForeign(
    const ChannelContext& context, const std::string& endpoint,
    const std::vector<std::pair<std::string, std::string>>& params, const StopSignal* stop,
    bool action) {
  ApiRequest r(context.channelAddress, endpoint, context.credentials);
  // Typed and platform text alike is escaped whole: one value each.
  for (const auto& [key, value] : params) r.add(key, Typed{value});
  r.markAction(action);
  // A page that is not the platform's (an error page, garbage) is no reply: lists stay empty
  // and no box shows a proxy's HTML.
  return pollPlatform(r, stop);
}

std::vector<std::string> loadCountryList(const ChannelContext& context, const StopSignal* stop) {
  const PlatformReply reply = fetchPlatformReply(
      ApiRequest::bareUrl(context.channelAddress, "/jmss/"), kPlatformTimeoutMs, stop);
  if (!isPlatformReply(reply)) return {};
  return parseBreakList(reply.text());
}

std::string loadSiteNotice(const ChannelContext& context, std::string_view path,
                           const StopSignal* stop) {
  const PlatformReply reply =
      fetchPlatformReply(ApiRequest::bareUrl(context.websiteHost, path), kPlatformTimeoutMs, stop);
  if (!reply.answered || reply.status != 200) return {};
  return sanitizeUtf8(reply.bytes);
}

std::vector<std::string> loadRentedNumbers(const ChannelContext& context, const StopSignal* stop) {
  const std::string reply = askForeign(context, "zyhm", {}, stop).value_or("");
  if (reply.empty()) return {};
  return rentedNumberItems(reply);
}

std::vector<std::string> loadRentalDurations(const ChannelContext& context,
                                             const StopSignal* stop) {
  return rentalDurationItems(askForeign(context, "cxzyhm", {}, stop).value_or(""));
}

RentedSms fetchRentedSms(const ChannelContext& context, const std::string& number,
                         const StopSignal* stop) {
  const std::string reply = askForeign(context, "syzyhm", {{"numer", number}}, stop).value_or("");
  RentedSms out;
  if (reply.find(kRentalRowMark) == std::string::npos)
    out.message = reply;
  else
    out.rows = rentedSmsRows(reply);
  return out;
}

RentalApplyOutcome applyRental(const ChannelContext& context, const std::string& country,
                               const std::string& durationItem, const std::string& count,
                               const StopSignal* stop) {
  RentalApplyOutcome out;
  std::string key;
  if (auto refusal = checkRentalApply(country, durationItem, count, key)) {
    out.message = *refusal;
    out.reloadRented = *refusal == kNoticeCountZero;
    return out;
  }
  out.message = askForeign(context, "qdzyhm",
                           {{"zyname", country}, {"yfname", key}, {"number", count}}, stop, true)
                    .value_or("");
  out.fromPlatform = true;
  out.reloadRented = true;
  return out;
}

RenewalOutcome renewRental(const ChannelContext& context, const std::string& number,
                           const std::string& durationItem, const StopSignal* stop) {
  RenewalOutcome out;
  if (number.empty()) return out;
  if (durationItem.find('[') == std::string::npos) {
    out.message = std::string(kNoticeDurationBroken);
    return out;
  }
  out.message =
      askForeign(context, "xfzyhm",
                 {{"numer", number}, {"yfname", textBetween(durationItem, "[", "]")}}, stop, true)
          .value_or("");
  out.fromPlatform = true;
  if (!(stop && stop->stopRequested())) out.rentals = loadRentalRecords(context, stop);
  return out;
}

ListRows loadRentalRecords(const ChannelContext& context, const StopSignal* stop) {
  return rentalRecordRows(askForeign(context, "zyhm", {}, stop).value_or(""));
}
ListRows loadRentedSmsRecords(const ChannelContext& context, const StopSignal* stop) {
  return smsRecordRows(askForeign(context, "cxdxjl", {}, stop).value_or(""));
}
ListRows loadApplications(const ChannelContext& context, const StopSignal* stop) {
  return applicationRows(askForeign(context, "cxsqjl", {}, stop).value_or(""));
}
ListRows loadRenewals(const ChannelContext& context, const StopSignal* stop) {
  return renewalRows(askForeign(context, "cxzdxfjl", {}, stop).value_or(""));
}

const RentalList& rentedSmsRecordsList() {
  static const RentalList list{
      "短信记录", 662, 370, {"手机号", "短信内容", "时间"}, &loadRentedSmsRecords};
  return list;
}
const RentalList& applicationsList() {
  static const RentalList list{
      "申请记录",
      679,
      370,
      {"订单号", "国家", "月份", "订购数量", "支付金额", "状态", "申请时间"},
      &loadApplications};
  return list;
}
const RentalList& renewalsList() {
  static const RentalList list{
      "续费记录", 613, 450, {"账号", "国家", "手机号", "续费时长", "续费时间"}, &loadRenewals};
  return list;
}
const RentalList& rentalRecordsList() {
  static const RentalList list{
      "租用记录", 461, 518, {"国家", "手机号", "到期时间"}, &loadRentalRecords};
  return list;
}

}  // namespace smsdesk::channels
