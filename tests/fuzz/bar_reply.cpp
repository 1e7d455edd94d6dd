// "|"-separated replies, as the bytes come off the wire and as text.
#include "core/net/reply.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

// Joining the fields gives the text back, less a trailing separator.
void check(std::string_view text, std::string_view separator) {
  const BarReply reply(text, separator);
  std::string joined;
  for (std::size_t i = 1; i <= reply.size(); ++i) {
    if (i > 1) joined += separator;
    joined += reply.field(i);
  }
  if (text.ends_with(separator) && !text.empty() && reply.size() > 0) joined += separator;
  FUZZ_CHECK(joined == text || (text == separator && reply.size() == 1));
  FUZZ_CHECK(reply.field(0).empty() && reply.field(reply.size() + 1).empty());
  FUZZ_CHECK(reply.flagSuccess() == (reply.size() >= 1 && reply.field(1) == "1"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  FUZZ_CHECK(isValidUtf8(text));
  check(text, "|");
  check(raw, "|");
  check(text, "#c-");
  return 0;
}
