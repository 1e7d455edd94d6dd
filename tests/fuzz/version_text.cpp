// The published version file ("/dadaz.txt").
#include "core/account/update_check.h"
#include "core/net/text.h"
#include "core/session/settings.h"
#include "fuzz_support.h"

using namespace smsdesk;

// Decodes the bytes as a reply and asks whether an update is due; text without the version marker
// must not report one. The remaining calls just have to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  const bool due = updateDue(text, kClientVersion);
  if (text.find("版本号") == std::string::npos) FUZZ_CHECK(!due);
  (void)updateDue(raw, kClientVersion);
  (void)textAfterLast(text, "版本号:", -3);
  return 0;
}
