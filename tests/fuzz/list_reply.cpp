// "#c+" rows of "#c-" fields, with each of the three space rules.
#include "core/net/reply.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const auto spaces :
       {ListReply::Spaces::Keep, ListReply::Spaces::RemoveAscii, ListReply::Spaces::RemoveAll}) {
    // The decoded text and the undecoded bytes both go in, so the parser also meets input that
    // need not be valid UTF-8.
    for (const std::string_view input : {std::string_view(text), raw}) {
      const ListReply list(input, spaces);
      std::size_t total = 0;
      for (const auto& row : list.allRows()) {
        for (const auto& field : row) {
          FUZZ_CHECK(field.find("#c-") == std::string::npos);
          FUZZ_CHECK(field.find("#c+") == std::string::npos);
          total += field.size();
        }
      }
      // Splitting drops separators and may drop spaces, but must not add or repeat bytes:
      // "a#c-b#c+" is 8 bytes and its fields hold at most 2.
      FUZZ_CHECK(total <= input.size());
      for (std::size_t min : {0u, 1u, 3u, 5u}) {
        const auto rows = list.rows(min);
        FUZZ_CHECK(rows.size() <= list.allRows().size());
        // With a minimum of 0 the size test is always true, so only the second test rejects an
        // empty row.
        for (const auto& row : rows) FUZZ_CHECK(row.size() >= min && !row.empty());
      }
    }
  }
  return 0;
}
