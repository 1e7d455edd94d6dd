// The recharge window's replies: the card shops ("/kamidizhi/") and purchase address
// ("/jiaoyidizhi/") tables, the transfer account ("/cx/"), the QR reply (a picture, or a
// message behind its marker), the card key's reply; and the typed amount and trade number.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/account/recharge.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

void checkCell(std::string_view row) {
  const std::string cell = tableCell(row);
  FUZZ_CHECK(cell.find("</tb>") == std::string::npos);
  if (!cell.empty()) FUZZ_CHECK(row.find("<tb>" + cell + "</tb>") != std::string_view::npos);
}

void checkTables(std::string_view input) {
  const auto rows = tableRows(input);
  for (const auto& row : rows) {
    FUZZ_CHECK(row.find("<tr>") == std::string::npos);
    checkCell(row);
  }
  const bool table = input.find("<tr>") != std::string_view::npos;
  const CardShopReply shops = readCardShopReply(input);
  FUZZ_CHECK(shops.table == table);
  if (table) {
    FUZZ_CHECK(shops.message.empty());
    FUZZ_CHECK(shops.addresses.size() == std::min<std::size_t>(3, rows.size() - 1));
  } else {
    FUZZ_CHECK(shops.message == input && shops.addresses.empty());
  }
  const PurchaseAddressReply purchase = readPurchaseAddressReply(input);
  FUZZ_CHECK(purchase.table == table);
  if (!table) FUZZ_CHECK(purchase.text == input && !purchase.opensBrowser());
  if (purchase.opensBrowser()) FUZZ_CHECK(purchase.text == tableCell(rows[1]));
}

void checkTransfer(std::string_view input) {
  const auto account = readTransferAccount(input);
  if (!account) return;
  FUZZ_CHECK(account->note.find('|') == std::string::npos);
  FUZZ_CHECK(account->account.find('|') == std::string::npos);
  FUZZ_CHECK(input.starts_with(account->note + "|" + account->account));
  const std::string label = account->label();
  FUZZ_CHECK(label.find(account->account) != std::string::npos);
}

// The amount a box holds reads as the C library reads a float, for the characters a number
// can have (the library also takes "inf", "nan" and hex, which a box amount does not).
void checkAmount(std::string_view input) {
  const float amount = amountOf(input);
  FUZZ_CHECK(!std::isnan(amount));
  FUZZ_CHECK(amountAtLeastOne(input) == (static_cast<double>(amount) - 1.0 >= -1e-7));
  FUZZ_CHECK(!qrAmountProblem(input).has_value() == amountAtLeastOne(input));
  for (const char c : input)
    if (std::string_view(" \t+-.0123456789eE").find(c) == std::string_view::npos) return;
  const std::string copy(input);
  const float expected = std::strtof(copy.c_str(), nullptr);
  // Values too small for a normal float may come out as 0.
  FUZZ_CHECK(amount == expected || (std::fabs(amount) < FLT_MIN && std::fabs(expected) < FLT_MIN));
}

void checkQr(std::string_view bytes) {
  const QrReply qr = splitQrReply(bytes);
  if (qr.picture) {
    FUZZ_CHECK(qr.bytes == bytes && qr.message.empty());
    return;
  }
  FUZZ_CHECK(qr.bytes.empty() && isValidUtf8(qr.message));
  const auto at = bytes.find(kQrMessageMarker);
  FUZZ_CHECK(at != std::string_view::npos);
  const auto start = at + kQrMessageMarker.size();
  const auto end = bytes.find(kQrMessageMarker, start);
  FUZZ_CHECK(qr.message == replyBytesToText(bytes.substr(start, end - start)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const std::string_view input : {std::string_view(text), raw}) {
    checkTables(input);
    checkTransfer(input);
    checkAmount(input);
    const auto problem = tradeNumberProblem(input);
    FUZZ_CHECK(!problem == (!input.empty() && gbkLength(input) == kTradeNumberBytes));
  }
  checkQr(raw);
  // Decoding never invents the success word.
  if (keyReplySucceeded(text)) FUZZ_CHECK(raw.find(utf8ToGbk("成功")) != std::string_view::npos);
  return 0;
}
