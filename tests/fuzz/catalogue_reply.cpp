// The catalogue page's lists: "/liebiao_xm/" rows and "/xiangmu_ysc/" favourites.
#include "core/net/text.h"
#include "core/projects/catalogue.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

// The rules hold for both lists; favourites adds that every row carries the mark, where the plain
// list may leave it empty.
void checkRows(const std::vector<CatalogueRow>& rows, bool favourites) {
  for (const auto& row : rows) {
    FUZZ_CHECK(row.type == "发短信" || row.type == "收短信");
    FUZZ_CHECK(row.favourite == "√" || row.favourite.empty());
    if (favourites) FUZZ_CHECK(row.favourite == "√");
    FUZZ_CHECK(row.id.find(' ') == std::string::npos);
    (void)favouriteMenuFor(row.id, favourites);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  // Each input is read by both parsers, whichever list it resembles, as decoded text and as raw
  // bytes. Calls cast to void are made only to see that they return.
  for (const std::string_view input : {std::string_view(text), raw}) {
    checkRows(parseCatalogueReply(input), false);
    checkRows(parseFavouritesReply(input), true);
    (void)catalogueKeywordProblem(input);
  }
  return 0;
}
