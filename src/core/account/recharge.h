// Recharge: the manual transfer confirmed by its trade number, the scan-to-pay QR pages, the
// card key, and the card shops' and trading hall's purchase addresses. The reply readers are
// pure functions of the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/account/account_requests.h"
#include "core/net/clock.h"

namespace smsdesk {

// ---- table replies ("/kamidizhi/", "/jiaoyidizhi/") ----

// The rows of a table reply: the text cut at every "<tr>" (row 1 is what stands before the
// first one).
std::vector<std::string> tableRows(std::string_view reply);
// A row's cell: the text after its first "<tb>" up to the next "</tb>" ("" when either is
// missing).
std::string tableCell(std::string_view row);

struct CardShopReply {
  bool table = false;  // false: `message` is the platform's text, shown as it is
  std::string message;
  // The cells of rows 2, 3 and 4, as many as the reply has (at most three).
  std::vector<std::string> addresses;
};
CardShopReply readCardShopReply(std::string_view reply);

inline constexpr std::string_view kNoPurchaseAddress = "未开通地址";
struct PurchaseAddressReply {
  bool table = false;  // false: `text` is the platform's message
  std::string text;    // the address, kNoPurchaseAddress, or the message
  bool opensBrowser() const { return table && text != kNoPurchaseAddress; }
};
PurchaseAddressReply readPurchaseAddressReply(std::string_view reply);

// ---- "/cx/": the account to transfer to ----

struct TransferAccount {
  std::string note;     // field 1, shown in parentheses
  std::string account;  // field 2
  std::string label() const { return "转账支付宝：" + account + " （" + note + "）"; }
};
// nullopt when the reply has fewer than two fields (it is then shown as a message).
std::optional<TransferAccount> readTransferAccount(std::string_view reply);

// ---- amounts ----

// The amount a box holds as a single-precision number: an optional sign, digits, a decimal
// point and an exponent, after leading blanks; 0 when the text does not start with a number.
float amountOf(std::string_view text);
// amount - 1 at least -1e-7.
bool amountAtLeastOne(std::string_view text);

// ---- the manual transfer ----

inline constexpr std::size_t kTradeNumberBytes = 32;
std::optional<std::string> tradeNumberProblem(std::string_view tradeNumber);

// ---- scan to pay ----

inline constexpr std::string_view kQrMessageMarker = "\xFF\x7B\xE7";
inline constexpr std::string_view kQrAmountMessage = "充值金额不能少于1";
std::optional<std::string> qrAmountProblem(std::string_view amount);

struct QrReply {
  bool picture = false;
  std::string bytes;    // the picture's bytes (the whole reply)
  std::string message;  // the text after the marker, UTF-8
};
// The reply bytes split at the marker: fewer than two parts, the whole reply is the picture;
// otherwise part 2 is a GBK message.
QrReply splitQrReply(std::string_view replyBytes);

// ---- card key ----

inline constexpr std::string_view kKeyRedeemedMessage = "充值成功！";
inline bool keyReplySucceeded(std::string_view reply) {
  return reply.find("成功") != std::string_view::npos;
}

// ---- commands (each returns nullopt when stopped meanwhile) ----

enum class ScanPage { First = 1, Second = 2, Third = 3 };
std::string scanPayAddress(const AccountContext& context, ScanPage page);

ApiRequest cardShopRequest(const AccountContext& context);
ApiRequest transferAccountRequest(const AccountContext& context);
ApiRequest tradeNumberRequest(const AccountContext& context, std::string_view tradeNumber);
ApiRequest qrRequest(const AccountContext& context, ScanPage page, std::string_view amount);
ApiRequest cardKeyRequest(const AccountContext& context, std::string_view key);
ApiRequest purchaseAddressRequest(const AccountContext& context);

std::optional<CardShopReply> fetchCardShops(const AccountContext& context,
                                            const StopSignal* stop = nullptr);
std::optional<std::string> fetchTransferAccount(const AccountContext& context,
                                                const StopSignal* stop = nullptr);

struct RechargeOutcome {
  bool sent = false;  // false: refused locally, nothing went out
  bool succeeded = false;
  std::string message;
};
std::optional<RechargeOutcome> submitTradeNumber(const AccountContext& context,
                                                 std::string_view tradeNumber,
                                                 const StopSignal* stop = nullptr);
// The amount goes out as typed.
std::optional<QrReply> requestQr(const AccountContext& context, ScanPage page,
                                 std::string_view amount, const StopSignal* stop = nullptr);
// The key goes out as typed: no trimming, no emptiness check.
std::optional<RechargeOutcome> redeemCardKey(const AccountContext& context, std::string_view key,
                                             const StopSignal* stop = nullptr);
std::optional<PurchaseAddressReply> fetchPurchaseAddress(const AccountContext& context,
                                                         const StopSignal* stop = nullptr);

}  // namespace smsdesk
