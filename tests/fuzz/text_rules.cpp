// The text helpers every reply goes through: GBK decoding, the marker searches, numbers and
// project ids. Input: text, line break, marker.
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

// Runs raw bytes through the text helpers, checking the results of the encoding conversions and
// calling the searches and number readers just to see that they return. The whole input goes to
// the conversions first, then two splits turn it into text, start and end marks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string utf8 = gbkToUtf8(raw);
  FUZZ_CHECK(isValidUtf8(utf8));
  FUZZ_CHECK(isValidUtf8(sanitizeUtf8(raw)));
  const std::string gbk = utf8ToGbk(raw);
  FUZZ_CHECK(gbkLength(raw) == gbk.size());
  // A '?' in the GBK text may replace a character GBK lacks, so such input cannot be expected to
  // survive the round trip.
  if (isValidUtf8(raw) && gbk.find('?') == std::string::npos &&
      raw.find('\0') == std::string_view::npos)
    FUZZ_CHECK(gbkToUtf8(gbk) == raw);
  (void)characterCount(raw);
  (void)toWholeNumber(raw);
  (void)projectIdOf(raw);
  (void)removeAllSpaces(raw);

  const auto [text, marker] = fuzz::twoParts(raw);
  const auto [start, end] = fuzz::twoParts(marker);
  // Gives offsets from -3 to 3: 10 bytes give 3 - 3 = 0.
  const long position = static_cast<long>(size % 7) - 3;
  (void)textBetween(text, start, end, position, size % 2 == 0);
  (void)textBetween(text, start, end);
  (void)textAfterLast(text, start);
  (void)textAfterLast(text, start, position);
  (void)replaceAll(text, start, end);
  return 0;
}
