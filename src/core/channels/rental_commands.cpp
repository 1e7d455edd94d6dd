#include "core/channels/rental_commands.h"

#include "core/channels/channel_replies.h"
#include "core/net/api_request.h"
#include "core/net/platform_reply.h"
#include "core/net/text.h"
#include "core/session/platform_call.h"
#include "core/session/request_context.h"

namespace smsdesk::channels {

namespace {

// One foreign endpoint with `params`, typed and platform text alike escaped whole (one value
// each). Lists are read only when they are the platform's own reply.
ApiRequest foreignRequest(const ChannelContext& context, const std::string& endpoint,
                          const std::vector<std::pair<std::string, std::string>>& params = {}) {
  ApiRequest r(context.channelAddress, endpoint, context.credentials);
  for (const auto& [key, value] : params) r.add(key, Typed{value});
  return r;
}

std::string askList(const ChannelContext& context, const std::string& endpoint,
                    const StopSignal* stop,
                    const std::vector<std::pair<std::string, std::string>>& params = {}) {
  return askPlatform(foreignRequest(context, endpoint, params), RequestKind::Poll, stop)
      .value_or("");
}

}  // namespace

std::vector<std::string> loadCountryList(const ChannelContext& context, const StopSignal* stop) {
  return parseBreakList(askAddress("/jmss/", ApiRequest::bareUrl(context.channelAddress, "/jmss/"),
                                   RequestKind::Poll, stop)
                            .value_or(""));
}

std::string loadSiteNotice(const ChannelContext& context, std::string_view path,
                           const StopSignal* stop) {
  // The notice files are UTF-8.
  return sanitizeUtf8(askAddress(path, ApiRequest::bareUrl(context.websiteHost, path),
                                 RequestKind::Poll, stop, AskOptions{.form = ReplyForm::Bytes})
                          .value_or(""));
}

std::vector<std::string> loadRentedNumbers(const ChannelContext& context, const StopSignal* stop) {
  const std::string reply = askList(context, "zyhm", stop);
  if (reply.empty()) return {};
  return rentedNumberItems(reply);
}

std::vector<std::string> loadRentalDurations(const ChannelContext& context,
                                             const StopSignal* stop) {
  return rentalDurationItems(askList(context, "cxzyhm", stop));
}

RentedSms fetchRentedSms(const ChannelContext& context, const std::string& number,
                         const StopSignal* stop) {
  const std::string reply = askList(context, "syzyhm", stop, {{"numer", number}});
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
  out.message =
      askPlatform(foreignRequest(context, "qdzyhm",
                                 {{"zyname", country}, {"yfname", key}, {"number", count}}),
                  RequestKind::Action, stop)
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
      askPlatform(
          foreignRequest(context, "xfzyhm",
                         {{"numer", number}, {"yfname", textBetween(durationItem, "[", "]")}}),
          RequestKind::Action, stop)
          .value_or("");
  out.fromPlatform = true;
  if (!(stop && stop->stopRequested())) out.rentals = loadRentalRecords(context, stop);
  return out;
}

ListRows loadRentalRecords(const ChannelContext& context, const StopSignal* stop) {
  return rentalRecordRows(askList(context, "zyhm", stop));
}
ListRows loadRentedSmsRecords(const ChannelContext& context, const StopSignal* stop) {
  return smsRecordRows(askList(context, "cxdxjl", stop));
}
ListRows loadApplications(const ChannelContext& context, const StopSignal* stop) {
  return applicationRows(askList(context, "cxsqjl", stop));
}
ListRows loadRenewals(const ChannelContext& context, const StopSignal* stop) {
  return renewalRows(askList(context, "cxzdxfjl", stop));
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
