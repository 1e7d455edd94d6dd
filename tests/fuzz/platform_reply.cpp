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
    // A page opens with a tag; the platform's own separators ("</br>", "<br/>") may open a
    // list, but nothing that opens like "<html" or "<!DOCTYPE" passes.
    const std::size_t first = raw.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && raw[first] == '<' && first + 1 < raw.size()) {
      const char next = raw[first + 1];
      const bool tag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                       next == '!' || next == '?';
      const bool lineBreak = first + 2 < raw.size() && (next == 'b' || next == 'B') &&
                             (raw[first + 2] == 'r' || raw[first + 2] == 'R');
      FUZZ_CHECK(!tag || lineBreak);
    }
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
