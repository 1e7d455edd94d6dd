// The settings file: "key=value" lines, sections and comments.
#include "core/session/settings.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Settings s = parseSettings(std::string(fuzz::textOf(data, size)));
  for (const std::string* value :
       {&s.line1, &s.line2, &s.websiteHost, &s.customerServiceUrl, &s.segmentServiceUrl}) {
    FUZZ_CHECK(!value->empty());
    FUZZ_CHECK(value->find('\n') == std::string::npos);
  }
  // The update key is empty unless the build or the file names one.
  FUZZ_CHECK(s.updatePublicKey.find('\n') == std::string::npos);
  return 0;
}
