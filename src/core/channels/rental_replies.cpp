#include "core/channels/rental_replies.h"

#include "core/net/text.h"

namespace smsdesk::channels {
namespace {

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// A count read as a number: an optional "-" and the digits that follow; no digits read as 0.
long long countValue(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 1000000000000LL; ++i)
    v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

}  // namespace

std::vector<RentalRow> parseRentalRows(std::string_view reply) {
  std::vector<RentalRow> out;
  if (!has(reply, kRentalRowMark)) return out;
  for (const std::string& piece : splitText(reply, kRentalRowMark))
    if (has(piece, "|")) out.push_back(RentalRow{splitText(piece, "|")});
  return out;
}

std::vector<std::string> rentedNumberItems(std::string_view reply) {
  if (!has(reply, kRentalRowMark)) return {std::string(reply)};
  std::vector<std::string> out;
  for (const RentalRow& r : parseRentalRows(reply))
    if (r.field(4) != kRentalExpired) out.push_back("[" + r.field(2) + "]" + r.field(3));
  return out;
}

std::vector<std::string> rentalDurationItems(std::string_view reply) {
  std::vector<std::string> out;
  for (const RentalRow& r : parseRentalRows(reply))
    out.push_back("[" + r.field(2) + "]" + r.field(4));
  return out;
}

ListRows rentalListRows(std::string_view reply, std::size_t keyField,
                        const std::vector<std::size_t>& columns) {
  ListRows out;
  for (const RentalRow& r : parseRentalRows(reply)) {
    if (r.field(keyField).empty()) continue;
    std::vector<std::string> row;
    for (std::size_t c : columns) row.push_back(r.field(c));
    out.push_back(std::move(row));
  }
  return out;
}

ListRows rentedSmsRows(std::string_view reply) { return rentalListRows(reply, 2, {2, 3, 4}); }
ListRows rentalRecordRows(std::string_view reply) { return rentalListRows(reply, 3, {2, 3, 4}); }
ListRows smsRecordRows(std::string_view reply) { return rentalListRows(reply, 2, {2, 3, 4}); }
ListRows applicationRows(std::string_view reply) {
  return rentalListRows(reply, 2, {2, 4, 5, 6, 7, 8, 9});
}
ListRows renewalRows(std::string_view reply) { return rentalListRows(reply, 2, {2, 4, 5, 6, 7}); }

std::optional<std::string> rentedNumberOf(std::string_view item) {
  const std::size_t close = item.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(item.substr(close + 1));
}

std::string countPlus(std::string_view count) { return std::to_string(countValue(count) + 1); }

std::string countMinus(std::string_view count) {
  // An empty count becomes "0", and "0" stays.
  if (count.empty() || count == "0") return "0";
  return std::to_string(countValue(count) - 1);
}

std::optional<std::string> checkRentalApply(std::string_view country, std::string_view durationItem,
                                            std::string_view count, std::string& durationKey) {
  if (country == kCountryPrompt) return std::string(country);
  if (!has(durationItem, "[")) return std::string(kNoticeDurationBroken);
  durationKey = textBetween(durationItem, "[", "]");
  if (count.empty()) return std::string(kNoticeCountEmpty);
  if (count == "0") return std::string(kNoticeCountZero);
  return std::nullopt;
}

}  // namespace smsdesk::channels
