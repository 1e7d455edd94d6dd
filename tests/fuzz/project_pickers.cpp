// The number page's project combo box, filled from the favourites and the catalogue replies.
#include "core/numbers/project_pickers.h"

#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

// Accepts two shapes of list: the placeholder alone, or items that each open with "[" and carry
// the price label.
void checkItems(const std::vector<std::string>& items, std::string_view placeholder) {
  FUZZ_CHECK(!items.empty());
  // A placeholder beside other items does not return here, so it must pass the item checks below
  // like the rest.
  if (items.size() == 1 && items[0] == placeholder) return;
  for (const auto& item : items) {
    FUZZ_CHECK(item.starts_with("["));
    FUZZ_CHECK(item.find(" - {价格}：") != std::string::npos);
    (void)projectIdOf(item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const std::string_view input : {std::string_view(text), raw}) {
    // Both parsers get the same input, whichever reply it resembles, and each must fall back to
    // its own placeholder.
    checkItems(favouriteItemsFromReply(input), kNoFavouritesItem);
    checkItems(searchItemsFromReply(input), kNothingFoundItem);
    (void)projectKindOf(input);
  }
  return 0;
}
