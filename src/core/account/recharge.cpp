/*
 * Handles putting money into the account and reads what the platform answers. Builders make
 * requests from an AccountContext, askPlatform carries them, and the readers turn replies into
 * small structs, telling a table from a plain message by its row mark. Submitting a trade number,
 * asking for a QR picture and redeeming a key go as actions, the lookups as queries. The amount
 * parser also backs the check on key conversions. requestQr does not run qrAmountProblem itself,
 * so a caller who wants that check makes it first.
 */
#include "core/account/recharge.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/net/text.h"

namespace smsdesk {

std::vector<std::string> tableRows(std::string_view reply) { return splitText(reply, "<tr>"); }

std::string tableCell(std::string_view row) {
  const auto open = row.find("<tb>");
  if (open == std::string_view::npos) return {};
  // Skips the four characters of the opening mark; the closing one is then sought behind it, so a
  // stray one earlier in the row does not match.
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
  // rows[0] is the text before the first row mark, hence the start at 1. A row without a cell
  // still adds an empty string, so positions in the list keep matching the rows.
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
  // The reply gives the note first and the account second; further fields are ignored.
  return TransferAccount{fields[0], fields[1]};
}

namespace {

// The power of ten of a number's first nonzero digit ("120" 2, "0.05" -2, "0.5e3" 2), the
// exponent held within a range far wider than any float's. For a number with such a digit.
long long leadingPower(std::string_view number) {
  const std::size_t sign = number.starts_with('-') ? 1 : 0;
  // Without an exponent the search finds nothing, and min turns that into the text's length, so
  // the mantissa runs to the end.
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(sign, e - sign);
  // A missing point counts as standing behind the last digit: 3 for "120".
  const auto point = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
  long long power = 0;
  if (const auto first = mantissa.find_first_of("123456789"); first != std::string_view::npos) {
    const auto at = static_cast<long long>(first);
    // The point takes up a position itself, so only digits before it need the extra -1: "120"
    // gives 3 - 0 - 1 = 2, "0.05" gives 1 - 3 = -2.
    power = at < point ? point - at - 1 : point - at;
  }
  std::size_t k = e + 1;
  if (k > number.size()) return power;
  const bool minus = k < number.size() && number[k] == '-';
  if (k < number.size() && (number[k] == '-' || number[k] == '+')) ++k;
  long long exponent = 0;
  // The cap applies at each digit, so an exponent of whatever length cannot overflow: the product
  // never passes ten times the cap plus 9.
  for (; k < number.size(); ++k)
    exponent = std::min(exponent * 10 + (number[k] - '0'), 1'000'000'000LL);
  return power + (minus ? -exponent : exponent);
}

}  // namespace

// Finds the longest number at the start by hand and gives only that to from_chars, which accepts
// neither leading blanks nor a plus sign and would take "inf" or "nan" as numbers. What follows
// the number is ignored: " +12.5元" reads as 12.5.
float amountOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Moves i past a run of digits and returns its length, which tells an empty run from a real one.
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
  // Digits on one side of the point are enough: "5." and ".5" pass, a lone "." does not.
  if (mantissa == 0) return 0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent counts only with a digit in it; otherwise the number ends before the "e", and
    // "5e+" reads as 5.
    if (digits() > 0) end = i;
  }
  std::string number(text.substr(start, end - start));
  const bool negative = number[0] == '-';
  if (number[0] == '+') number.erase(0, 1);
  float value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars leaves the value unchanged in this case, so the result is chosen here: "1e-60"
  // becomes 0 and "-1e60" negative infinity.
  if (result.ec == std::errc::result_out_of_range) {
    // Too small for a float when its first digit stands below the units ("0.000…1",
    // also "0.000…1e+3"), too large otherwise ("1000…0e-3"): the exponent's sign alone
    // does not tell.
    if (leadingPower(number) < 0) return 0;
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  return result.ec == std::errc() ? value : 0;
}

bool amountAtLeastOne(std::string_view text) {
  // The slack lets through the float just below 1, short by about 6e-8; the next one down, short
  // by about 1.2e-7, fails.
  return static_cast<double>(amountOf(text)) - 1.0 >= -1e-7;
}

std::optional<std::string> tradeNumberProblem(std::string_view tradeNumber) {
  if (tradeNumber.empty()) return "请输入支付宝订单交易号";
  // Nothing is trimmed first: 32 digits pasted with a trailing blank count 33 and are refused.
  if (gbkLength(tradeNumber) != kTradeNumberBytes) return "支付宝订单交易号长度不符合";
  return std::nullopt;
}

std::optional<std::string> qrAmountProblem(std::string_view amount) {
  if (!amountAtLeastOne(amount)) return std::string(kQrAmountMessage);
  return std::nullopt;
}

QrReply splitQrReply(std::string_view replyBytes) {
  QrReply out;
  // The split works on the raw bytes, before any text conversion, because a picture's bytes must
  // stay unchanged.
  const auto parts = splitText(replyBytes, kQrMessageMarker);
  if (parts.size() < 2) {
    out.picture = true;
    out.bytes = std::string(replyBytes);
    return out;
  }
  // Only the piece up to a second marker, if there is one, is converted; bytes before the first
  // marker are dropped.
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
  // Each named page returns inside the switch; this line covers a value cast from some other
  // number.
  return c.scanPay1Address;
}

ApiRequest cardShopRequest(const AccountContext& c) {
  return ApiRequest(c.keyTradeAddress, "kamidizhi", c.credentials);
}

ApiRequest transferAccountRequest(const AccountContext& c) {
  // Shares its address with the second scan page, so a change to scanPay2Address moves both.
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
  auto reply = askPlatform(cardShopRequest(c), RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return readCardShopReply(*reply);
}

std::optional<std::string> fetchTransferAccount(const AccountContext& c, const StopSignal* stop) {
  // Hands back the raw reply, since one that readTransferAccount cannot split is still needed as a
  // message.
  return askPlatform(transferAccountRequest(c), RequestKind::Query, stop);
}

std::optional<RechargeOutcome> submitTradeNumber(const AccountContext& c,
                                                 std::string_view tradeNumber,
                                                 const StopSignal* stop) {
  // A refused number returns before anything is sent, with sent false to tell it from the
  // platform's own refusal.
  if (auto problem = tradeNumberProblem(tradeNumber))
    return RechargeOutcome{false, false, *problem};
  auto reply = askPlatform(tradeNumberRequest(c, tradeNumber), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  return RechargeOutcome{true, reply->find("成功") != std::string::npos, *reply};
}

std::optional<QrReply> requestQr(const AccountContext& c, ScanPage page, std::string_view amount,
                                 const StopSignal* stop) {
  // Each one opens a payment order on the platform: sent once.
  auto bytes = askPlatform(qrRequest(c, page, amount), RequestKind::Action, stop,
                           AskOptions{.form = ReplyForm::Bytes});
  if (!bytes) return std::nullopt;
  return splitQrReply(*bytes);
}

std::optional<RechargeOutcome> redeemCardKey(const AccountContext& c, std::string_view key,
                                             const StopSignal* stop) {
  auto reply = askPlatform(cardKeyRequest(c, key), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  const bool ok = keyReplySucceeded(*reply);
  // A success shows the fixed text in place of the reply; a failure keeps the platform's wording.
  return RechargeOutcome{true, ok, ok ? std::string(kKeyRedeemedMessage) : *reply};
}

std::optional<PurchaseAddressReply> fetchPurchaseAddress(const AccountContext& c,
                                                         const StopSignal* stop) {
  auto reply = askPlatform(purchaseAddressRequest(c), RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return readPurchaseAddressReply(*reply);
}

}  // namespace smsdesk
