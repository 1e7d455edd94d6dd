// The channel windows' replies: the JSON search reply, the take reply, the exclusive-project
// list, the SMS records, the keyword release, what counts as the platform's answer, the notice
// text; and the values the windows read out of them (item ids, numbers, filter codes).
#include <cstring>

#include "core/channels/channel_replies.h"
#include "core/channels/channel_variant.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;
using namespace smsdesk::channels;

namespace {

std::size_t count(std::string_view text, std::string_view mark) {
  std::size_t n = 0;
  for (auto at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) ++n;
  return n;
}

void checkSearch(std::string_view input) {
  const auto priced = parseSearchReply(input, true);
  const auto plain = parseSearchReply(input, false);
  FUZZ_CHECK(priced.has_value() == plain.has_value());
  if (!priced) return;
  FUZZ_CHECK(priced->size() == plain->size());
  for (std::size_t i = 0; i < priced->size(); ++i) {
    const std::string& item = (*priced)[i];
    // "[id]《name》 " is where both forms start; the price follows in one of them.
    FUZZ_CHECK(item.starts_with((*plain)[i]));
    FUZZ_CHECK(item.starts_with("[") && (*plain)[i].ends_with("》 "));
    FUZZ_CHECK(item.find(" - {价格}：") != std::string::npos);
    FUZZ_CHECK(isValidUtf8(item) || !isValidUtf8(input));
    const std::string id = itemId(item);
    FUZZ_CHECK(id.find(']') == std::string::npos);
    FUZZ_CHECK(id.find('"') == std::string::npos);
  }
}

void checkTake(std::string_view input) {
  const TakeReply take = parseTakeReply(input);
  FUZZ_CHECK(take.success == (input.find(kTakeSuccess) != std::string_view::npos));
  FUZZ_CHECK(take.field(0).empty() && take.field(take.fields.size() + 1).empty());
  std::size_t bytes = 0;
  for (const auto& field : take.fields) {
    FUZZ_CHECK(field.find('|') == std::string::npos);
    bytes += field.size();
  }
  FUZZ_CHECK(bytes + count(input, "|") == input.size());
}

void checkExclusive(std::string_view input) {
  const ExclusiveList list = parseExclusiveList(input);
  switch (list.kind) {
    case ExclusiveList::Kind::NoAnswer:
      FUZZ_CHECK(input.empty());
      break;
    case ExclusiveList::Kind::Message:
      FUZZ_CHECK(list.message == input && list.items.empty());
      FUZZ_CHECK(input.find(kExclusiveMarker) == std::string_view::npos);
      break;
    case ExclusiveList::Kind::Items:
      FUZZ_CHECK(!list.items.empty() && input.find(kExclusiveMarker) != std::string_view::npos);
      for (const auto& item : list.items) {
        FUZZ_CHECK(!item.empty() && item.find("</br>") == std::string::npos);
        FUZZ_CHECK(item == kNoExclusiveItem || input.find(item) != std::string_view::npos);
        (void)itemId(item);
      }
      break;
  }
}

void checkRecords(std::string_view input) {
  const auto records = parseRecords(input);
  if (input.find(kRecordSeparator) == std::string_view::npos) {
    FUZZ_CHECK(records.size() == 1 && records[0] == input);
    return;
  }
  std::size_t bytes = 0;
  for (const auto& record : records) {
    FUZZ_CHECK(record.find(kRecordSeparator) == std::string::npos);
    bytes += record.size();
  }
  FUZZ_CHECK(records.size() <= count(input, kRecordSeparator) + 1);
  FUZZ_CHECK(bytes + count(input, kRecordSeparator) * kRecordSeparator.size() == input.size());
}

// Whatever the text, a mobile number is eleven ASCII digits starting with "1", spaces aside.
void checkNumber(std::string_view input) {
  if (!isMobileNumber(input)) return;
  while (!input.empty() && input.front() == ' ') input.remove_prefix(1);
  while (!input.empty() && input.back() == ' ') input.remove_suffix(1);
  FUZZ_CHECK(input.size() == 11 && input[0] == '1');
  for (const char c : input) FUZZ_CHECK(c >= '0' && c <= '9');
}

// A filter's code is one of its choices' codes, or "" for a text it does not list.
void checkFilters(const std::string& text) {
  const std::string province = ProvinceCodeTable::codeOf(text);
  FUZZ_CHECK(province.empty() || (province.size() == 2 && province[0] >= '1'));
  for (const ChannelVariant* variant : allChannels()) {
    for (const Filter& filter : variant->filters) {
      const std::string code = filter.codeOf(text);
      bool listed = false;
      for (const Choice& choice : filter.choices) listed = listed || choice.text == text;
      if (!listed) FUZZ_CHECK(code.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const std::string_view input : {std::string_view(text), raw}) {
    checkSearch(input);
    checkTake(input);
    checkExclusive(input);
    checkRecords(input);
    checkNumber(input);
    if (keywordReleaseSucceeded(input)) FUZZ_CHECK(input == "SUCCESS");
  }
  checkFilters(text);
  // The notice file is UTF-8 as it stands; what is shown is always well-formed.
  FUZZ_CHECK(isValidUtf8(sanitizeUtf8(raw)));
  return 0;
}
