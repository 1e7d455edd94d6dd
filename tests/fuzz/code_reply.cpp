// The code poll's reply ("/yh_qm/": flag|number|SMS or status) and the code cut from the SMS;
// the take's reply ("/yh_qh/": flag|number) and its refusal text.
#include "core/common/platform_rules.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/numbers/code_poller.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = replyBytesToText(fuzz::textOf(data, size));
  const BarReply reply(text);
  const std::string& sms = reply.field(3);
  const std::string code = cutCode(sms);
  FUZZ_CHECK(sms.find(code) != std::string::npos);
  for (const char c : code) FUZZ_CHECK(c >= '0' && c <= '9');
  (void)cutCode(text);
  (void)statusWaiting(sms);
  (void)statusFinal(text);
  FUZZ_CHECK(withoutFailureMarks(text).size() <= text.size());
  return 0;
}
