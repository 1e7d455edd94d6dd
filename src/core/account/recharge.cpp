#include "core/account/recharge.h"

#include <charconv>
#include <limits>

#include "core/net/text.h"

namespace smsdesk {

std::vector<std::string> tableRows(std::string_view reply) { return splitText(reply, "<tr>"); }

std::string tableCell(std::string_view row) {
  const auto open = row.find("<tb>");
  if (open == std::string_view::npos) return {};
  const auto start = open + 4;
  const auto close = row.find("</tb>", start);
  if (close == std::string_view::npos) return {};
  return std::string(row.substr(start, close - start));
}

CardShopReply readCardShopReply(std::string_view reply) {
  CardShopReply out;
  if (reply.find("<tr>") == std::string_view::npos) {
    out.message = std::string(reply);
    return out;
  }
  out.table = true;
  const auto rows = tableRows(reply);
  for (std::size_t i = 1; i < rows.size() && i <= 3; ++i)
    out.addresses.push_back(tableCell(rows[i]));
  return out;
}

PurchaseAddressReply readPurchaseAddressReply(std::string_view reply) {
  PurchaseAddressReply out;
  if (reply.find("<tr>") == std::string_view::npos) {
    out.text = std::string(reply);
    return out;
  }
  out.table = true;
  const auto rows = tableRows(reply);
  out.text = rows.size() >= 2 ? tableCell(rows[1]) : std::string(kNoPurchaseAddress);
  return out;
}

std::optional<TransferAccount> readTransferAccount(std::string_view reply) {
  const auto fields = splitText(reply, "|");
  if (fields.size() < 2) return std::nullopt;
  return TransferAccount{fields[0], fields[1]};
}

float amountOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const auto digits = [&] {
    std::size_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++n;
    return n;
  };
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  std::size_t end = i;
  bool smallExponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) smallExponent = text[i++] == '-';
    if (digits() > 0) end = i;
  }
  std::string number(text.substr(start, end - start));
  if (end != i) smallExponent = false;  // the exponent was not part of the number
  const bool negative = number[0] == '-';
  if (number[0] == '+') number.erase(0, 1);
  float value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (smallExponent) return 0;
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  return result.ec == std::errc() ? value : 0;
}

bool amountAtLeastOne(std::string_view text) {
  return static_cast<double>(amountOf(text)) - 1.0 >= -1e-7;
}

std::optional<std::string> tradeNumberProblem(std::string_view tradeNumber) {
  if (tradeNumber.empty()) return "请输入支付宝订单交易号";
  if (gbkLength(tradeNumber) != kTradeNumberBytes) return "支付宝订单交易号长度不符合";
  return std::nullopt;
}

std::optional<std::string> qrAmountProblem(std::string_view amount) {
  if (!amountAtLeastOne(amount)) return std::string(kQrAmountMessage);
  return std::nullopt;
}

QrReply splitQrReply(std::string_view replyBytes) {
  QrReply out;
  const auto parts = splitText(replyBytes, kQrMessageMarker);
  if (parts.size() < 2) {
    out.picture = true;
    out.bytes = std::string(replyBytes);
    return out;
  }
  out.message = replyBytesToText(parts[1]);
  return out;
}

std::string scanPayAddress(const AccountContext& c, ScanPage page) {
  switch (page) {
    case ScanPage::First:
      return c.scanPay1Address;
    case ScanPage::Second:
      return c.scanPay2Address;
    case ScanPage::Third:
      return c.scanPay3Address;
  }
  return c.scanPay1Address;
}

ApiRequest cardShopRequest(const AccountContext& c) {
  return ApiRequest(c.keyTradeAddress, "kamidizhi", c.credentials);
}

ApiRequest transferAccountRequest(const AccountContext& c) {
  return ApiRequest(c.scanPay2Address, "cx", c.credentials);
}

ApiRequest tradeNumberRequest(const AccountContext& c, std::string_view tradeNumber) {
  ApiRequest request(c.codeServerAddress, "cz_tj", c.credentials);
  request.add("d", Typed{std::string(tradeNumber)});
  return request;
}

ApiRequest qrRequest(const AccountContext& c, ScanPage page, std::string_view amount) {
  ApiRequest request(scanPayAddress(c, page), "sc", c.credentials);
  request.add("j", Typed{std::string(amount)});
  return request;
}

ApiRequest cardKeyRequest(const AccountContext& c, std::string_view key) {
  ApiRequest request(c.keyTradeAddress, "key", c.credentials);
  request.add("key", Typed{std::string(key)});
  return request;
}

ApiRequest purchaseAddressRequest(const AccountContext& c) {
  return ApiRequest(c.keyTradeAddress, "jiaoyidizhi", c.credentials);
}

std::optional<CardShopReply> fetchCardShops(const AccountContext& c, const StopSignal* stop) {
  auto reply = askAccount(cardShopRequest(c), RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return readCardShopReply(*reply);
}

std::optional<std::string> fetchTransferAccount(const AccountContext& c, const StopSignal* stop) {
  return askAccount(transferAccountRequest(c), RequestKind::Query, stop);
}

std::optional<RechargeOutcome> submitTradeNumber(const AccountContext& c,
                                                 std::string_view tradeNumber,
                                                 const StopSignal* stop) {
  if (auto problem = tradeNumberProblem(tradeNumber))
    return RechargeOutcome{false, false, *problem};
  auto reply = askAccount(tradeNumberRequest(c, tradeNumber), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  return RechargeOutcome{true, reply->find("成功") != std::string::npos, *reply};
}

std::optional<QrReply> requestQr(const AccountContext& c, ScanPage page, std::string_view amount,
                                 const StopSignal* stop) {
  auto bytes = askAccountBytes(qrRequest(c, page, amount), RequestKind::Query, stop);
  if (!bytes) return std::nullopt;
  return splitQrReply(*bytes);
}

std::optional<RechargeOutcome> redeemCardKey(const AccountContext& c, std::string_view key,
                                             const StopSignal* stop) {
  auto reply = askAccount(cardKeyRequest(c, key), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  const bool ok = keyReplySucceeded(*reply);
  return RechargeOutcome{true, ok, ok ? std::string(kKeyRedeemedMessage) : *reply};
}

std::optional<PurchaseAddressReply> fetchPurchaseAddress(const AccountContext& c,
                                                         const StopSignal* stop) {
  auto reply = askAccount(purchaseAddressRequest(c), RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return readPurchaseAddressReply(*reply);
}

}  // namespace smsdesk
