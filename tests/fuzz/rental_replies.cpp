// The rental replies of the foreign channel ("<br/>" rows of "|" fields), every list read
// from them, and the rental window's local count and apply rules.
#include "core/channels/rental_replies.h"

#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;
using namespace smsdesk::channels;

namespace {

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// A count as "+" and "-" write it: an optional "-" and digits.
bool countText(const std::string& text) {
  if (text.empty() || text.size() > 20) return false;
  const std::size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void checkList(const ListRows& rows, std::size_t columns, std::size_t rowCount) {
  FUZZ_CHECK(rows.size() <= rowCount);
  for (const auto& row : rows) {
    FUZZ_CHECK(row.size() == columns);
    FUZZ_CHECK(!row.front().empty());  // each of these lists keys on its first column
  }
}

void readReply(std::string_view reply) {
  const std::vector<RentalRow> rows = parseRentalRows(reply);
  if (!has(reply, kRentalRowMark)) FUZZ_CHECK(rows.empty());
  for (const RentalRow& row : rows) {
    FUZZ_CHECK(!row.fields.empty());
    FUZZ_CHECK(row.field(0).empty());
    FUZZ_CHECK(row.field(row.fields.size() + 1).empty());
    for (const std::string& field : row.fields) {
      FUZZ_CHECK(!has(field, "|"));
      FUZZ_CHECK(!has(field, kRentalRowMark));
    }
  }

  const std::vector<std::string> numbers = rentedNumberItems(reply);
  if (!has(reply, kRentalRowMark)) {
    FUZZ_CHECK(numbers.size() == 1 && numbers[0] == reply);
  } else {
    FUZZ_CHECK(numbers.size() <= rows.size());
    for (const std::string& item : numbers) {
      FUZZ_CHECK(item.front() == '[');
      FUZZ_CHECK(rentedNumberOf(item).has_value());
    }
  }
  const std::vector<std::string> durations = rentalDurationItems(reply);
  FUZZ_CHECK(durations.size() == rows.size());
  for (const std::string& item : durations) {
    // What "申请租用" reads back from the item it made: never the broken-duration refusal.
    std::string key;
    const auto refusal = checkRentalApply("英国号", item, "1", key);
    FUZZ_CHECK(!refusal);
    FUZZ_CHECK(!has(key, "|"));
  }

  // The rentals list keys on its number (f3), shown in its second column.
  const ListRows rentals = rentalRecordRows(reply);
  FUZZ_CHECK(rentals.size() <= rows.size());
  for (const auto& row : rentals) FUZZ_CHECK(row.size() == 3 && !row[1].empty());
  checkList(rentedSmsRows(reply), 3, rows.size());
  checkList(smsRecordRows(reply), 3, rows.size());
  checkList(applicationRows(reply), 7, rows.size());
  checkList(renewalRows(reply), 5, rows.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  readReply(text);
  readReply(raw);

  // The count box and the apply checks, with whatever the first lines hold.
  const auto [first, rest] = fuzz::twoParts(text);
  const auto [second, third] = fuzz::twoParts(rest);
  const std::string plus = countPlus(first);
  const std::string minus = countMinus(first);
  FUZZ_CHECK(countText(plus));
  FUZZ_CHECK(countText(minus));
  if (first.empty() || first == "0") FUZZ_CHECK(minus == "0");
  std::string key;
  const auto refusal = checkRentalApply(first, second, third, key);
  if (!refusal) {
    FUZZ_CHECK(first != kCountryPrompt && has(second, "[") && !third.empty() && third != "0");
  } else if (*refusal == kNoticeCountEmpty) {
    FUZZ_CHECK(third.empty());
  }
  if (const auto number = rentedNumberOf(first)) FUZZ_CHECK(number->size() < first.size());
  return 0;
}
