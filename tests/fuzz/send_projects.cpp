// The send-SMS page's projects and their send numbers.
#include "core/projects/send_projects.h"

#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

void checkList(const SendProjectList& list) {
  FUZZ_CHECK(!list.items.empty());
  FUZZ_CHECK(list.found == (list.items[0] != kNoSendProjectItem));
  (void)allSendNumbers(list.names);
  for (const auto& item : list.items) {
    // Every item of a found project names numbers of its own line (maybe none).
    const auto numbers = sendNumbersForChoice(item, list.names);
    if (list.found) FUZZ_CHECK(numbers.has_value() || textBetween(item, "]", " -").empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const std::string_view input : {std::string_view(text), raw}) {
    checkList(sendProjectsFromFavourites(input));
    checkList(sendProjectsFromSearch(input));
    (void)sendNumbersOf(input);
    (void)allSendNumbers(input);
    const auto [item, names] = fuzz::twoParts(input);
    (void)sendNumbersForChoice(item, names);
  }
  return 0;
}
