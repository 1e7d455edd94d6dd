/*
 * Withdraws money, turns balance into a key, and looks up the balance, the key records and the
 * trading hall's address. Most operations split into a request builder, a reader that works on the
 * reply alone, and a function joining the two through askPlatform. Calls that move money go as
 * actions, lookups as queries. Nothing here touches the session: the caller passes an
 * AccountContext in and applies the outcome itself.
 */
#include "core/account/funds.h"

#include "core/account/recharge.h"
#include "core/net/text.h"

namespace smsdesk {

ApiRequest withdrawalRequest(const AccountContext& c, std::string_view amount) {
  ApiRequest request(c.withdrawAddress, "tj", c.credentials);
  request.add("j", Typed{std::string(amount)});
  return request;
}

std::optional<WithdrawalOutcome> withdraw(const AccountContext& c, std::string_view amount,
                                          const StopSignal* stop) {
  auto reply = askPlatform(withdrawalRequest(c, amount), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  return WithdrawalOutcome{withdrawalAccepted(*reply), *reply};
}

std::optional<std::string> keyBalanceLabel(std::string_view reply) {
  const auto fields = splitText(reply, "|");
  // A reply without a separator is a single field and carries no balance: "12.5|x" gives a label
  // with 12.5, "busy" gives none.
  if (fields.size() <= 1) return std::nullopt;
  return "可生成密钥的余额:" + fields[0] + "元";
}

ApiRequest keyBalanceRequest(const AccountContext& c) {
  return ApiRequest(c.dockingAddress, "yh_gx", c.credentials);
}

std::optional<std::string> fetchKeyBalanceLabel(const AccountContext& c, const StopSignal* stop) {
  auto reply = askPlatform(keyBalanceRequest(c), RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return keyBalanceLabel(*reply);
}

std::optional<std::string> keyConversionProblem(const KeyConversionForm& f) {
  if (f.answer.empty() || f.answer == kAnswerPlaceholder) return "安全答案不能为空";
  if (f.amount.empty() || f.amount == kAmountPlaceholder) return "不能为空";
  // Text that does not start with a number reads as 0, so "abc" gets this message too.
  if (!amountAtLeastOne(f.amount)) return "转换金额不能少于1元";
  return std::nullopt;
}

ApiRequest keyConversionRequest(const AccountContext& c, const KeyConversionForm& f) {
  ApiRequest request(c.keyTradeAddress, "jezh", c.credentials);
  // The typed text goes out, not the parsed number, which serves only the check.
  request.add("je", Typed{f.amount})
      .add("problem", Typed{f.question})
      .add("answer", Typed{f.answer});
  return request;
}

std::optional<KeyConversionOutcome> convertToKey(const AccountContext& c,
                                                 const KeyConversionForm& form,
                                                 const StopSignal* stop) {
  if (auto problem = keyConversionProblem(form))
    return KeyConversionOutcome{false, false, *problem, std::nullopt};
  auto reply = askPlatform(keyConversionRequest(c, form), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  KeyConversionOutcome out{true, keyConversionSucceeded(*reply), *reply, std::nullopt};
  // The conversion is already done at this point, so a stop or an unusable balance reply only
  // leaves the label empty; the outcome still carries the reply with the key.
  if (out.succeeded) out.balanceLabel = fetchKeyBalanceLabel(c, stop);
  return out;
}

std::vector<std::string> keyRecordLines(std::string_view reply) {
  if (reply.find("<tr>") == std::string_view::npos) return {std::string(reply)};
  return splitText(reply, "<tr>");
}

ApiRequest keyRecordRequest(const AccountContext& c) {
  return ApiRequest(c.keyRecordAddress, "cxjl", c.credentials);
}

std::optional<std::vector<std::string>> fetchKeyRecords(const AccountContext& c,
                                                        const StopSignal* stop) {
  auto reply = askPlatform(keyRecordRequest(c), RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return keyRecordLines(*reply);
}

std::string keyOfRecord(std::string_view line) {
  constexpr std::string_view kKey = "密钥:";
  constexpr std::string_view kEnd = "--KRW币:";
  const auto at = line.find(kKey);
  if (at == std::string_view::npos) return {};
  const auto start = at + kKey.size();
  // Searching from the key's start skips an end mark standing earlier in the line and keeps the
  // length below from going negative. "密钥:AB12--KRW币:5" gives "AB12".
  const auto end = line.find(kEnd, start);
  if (end == std::string_view::npos) return {};
  return std::string(line.substr(start, end - start));
}

std::string tradingHallUrl(const AccountContext& c, TradingHall which) {
  // Unlike the requests above, this URL is built without handing over the credentials. The halls
  // differ only in the "lx" value.
  return ApiRequest::bareUrl(c.keyTradeAddress,
                             which == TradingHall::Web ? "/jydz/lx=wy" : "/jydz/lx=az");
}

std::optional<std::string> fetchTradingHallAddress(const AccountContext& c, TradingHall which,
                                                   const StopSignal* stop) {
  return askAddress("/jydz/", tradingHallUrl(c, which), RequestKind::Query, stop);
}

}  // namespace smsdesk
