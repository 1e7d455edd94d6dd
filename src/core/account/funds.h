// Moving money out: the referral withdrawal and the trading hall, which turns balance into a
// transferable key. The reply readers are pure functions of the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/account/account_requests.h"
#include "core/net/clock.h"

namespace smsdesk {

// ---- withdrawal ----

inline bool withdrawalAccepted(std::string_view reply) {
  return reply.find("处理中") != std::string_view::npos;
}
ApiRequest withdrawalRequest(const AccountContext& context, std::string_view amount);

struct WithdrawalOutcome {
  bool accepted = false;  // the window closes and the withdrawal list is refreshed
  std::string message;    // the reply, shown either way
};
// The amount goes out as typed: the platform decides what it takes.
std::optional<WithdrawalOutcome> withdraw(const AccountContext& context, std::string_view amount,
                                          const StopSignal* stop = nullptr);

// ---- trading hall ----

inline constexpr std::string_view kAnswerPlaceholder = "输入安全答案";
inline constexpr std::string_view kAmountPlaceholder = "输入需要转换为密钥的金额";

// "可生成密钥的余额:" + field 1 + "元" from a "/yh_gx/" reply of more than one field.
std::optional<std::string> keyBalanceLabel(std::string_view reply);
ApiRequest keyBalanceRequest(const AccountContext& context);
// nullopt: stopped, or a reply that leaves the label as it is.
std::optional<std::string> fetchKeyBalanceLabel(const AccountContext& context,
                                                const StopSignal* stop = nullptr);

struct KeyConversionForm {
  std::string answer;  // the box text; empty or the placeholder means untouched
  std::string amount;
  std::string question;
};
std::optional<std::string> keyConversionProblem(const KeyConversionForm& form);
ApiRequest keyConversionRequest(const AccountContext& context, const KeyConversionForm& form);
inline bool keyConversionSucceeded(std::string_view reply) {
  return reply.find("成功") != std::string_view::npos;
}

struct KeyConversionOutcome {
  bool sent = false;       // false: `text` is a local check's message (a message box)
  bool succeeded = false;  // the balance label is then refreshed
  std::string text;        // sent: the whole reply, for the key box
  std::optional<std::string> balanceLabel;  // after a success, when the refresh gave one
};
std::optional<KeyConversionOutcome> convertToKey(const AccountContext& context,
                                                 const KeyConversionForm& form,
                                                 const StopSignal* stop = nullptr);

// The record list's lines: the whole reply as one line without "<tr>", otherwise every piece
// between "<tr>" marks, the one before the first included.
std::vector<std::string> keyRecordLines(std::string_view reply);
ApiRequest keyRecordRequest(const AccountContext& context);
std::optional<std::vector<std::string>> fetchKeyRecords(const AccountContext& context,
                                                        const StopSignal* stop = nullptr);
// The key in a record line: after the first "密钥:" up to the next "--KRW币:" ("" without).
std::string keyOfRecord(std::string_view line);

enum class TradingHall { Web, Android };
std::string tradingHallUrl(const AccountContext& context, TradingHall which);
std::optional<std::string> fetchTradingHallAddress(const AccountContext& context, TradingHall which,
                                                   const StopSignal* stop = nullptr);

}  // namespace smsdesk
