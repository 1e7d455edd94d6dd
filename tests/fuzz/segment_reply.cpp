// The phone-segment service: its reply (the province in "province:'...',") and the address
// taken from the setting.
#include "core/net/text.h"
#include "core/numbers/frame_workers.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  const std::string province = attributionFromReply(text);
  FUZZ_CHECK(!province.empty());
  FUZZ_CHECK(province == kUnknownAttribution || text.find(province) != std::string::npos);
  FUZZ_CHECK(province.find('\n') == std::string::npos);
  (void)attributionFromReply(raw);
  const std::string address = segmentServiceAddress(raw);
  FUZZ_CHECK(address.size() <= raw.size());
  return 0;
}
