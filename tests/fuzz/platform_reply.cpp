// What counts as the platform's answer (a body with no control bytes that is not an HTML
// page) and the clipped text that goes into a message box or a cell.
#include "core/net/platform_reply.h"

#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  if (isPlatformReplyBody(raw)) {
    for (const char c : raw) {
      const auto u = static_cast<unsigned char>(c);
      FUZZ_CHECK(u != 0x7f && (u >= 0x20 || c == '\r' || c == '\n' || c == '\t'));
    }
    FUZZ_CHECK(raw.find_first_not_of(" \t\r\n") == std::string_view::npos ||
               raw[raw.find_first_not_of(" \t\r\n")] != '<');
  }
  const std::string text = replyBytesToText(raw);
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{40}, kShownPlatformTextChars}) {
    const std::string clipped = clipPlatformText(text, limit);
    // The text itself when short enough, else its first `limit` characters and "…".
    if (characterCount(text) <= limit) {
      FUZZ_CHECK(clipped == text);
    } else {
      FUZZ_CHECK(clipped.ends_with("…") && isValidUtf8(clipped));
      const std::string kept = clipped.substr(0, clipped.size() - std::string_view("…").size());
      FUZZ_CHECK(text.starts_with(kept) && characterCount(kept) == limit);
    }
    (void)clipPlatformText(raw, limit);
  }
  return 0;
}
