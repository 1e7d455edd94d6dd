// A redirect's "Location:" value resolved against the request URL, and the origin it leads
// to. Input: URL, line break, Location value.
#include <cctype>

#include "core/net/web_client.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [url, location] = fuzz::twoParts(fuzz::textOf(data, size));
  const std::string resolved = resolveLocation(url, location);
  bool blank = true;
  for (const char c : location) blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  if (blank) {
    FUZZ_CHECK(resolved.empty());
  } else {
    // Whatever the value, the result is an absolute http or https URL.
    std::string scheme = resolved.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(scheme.starts_with("http://") || scheme.starts_with("https://"));
  }
  (void)resolveLocation(location, url);
  // The origin a redirect is judged by: "scheme://host:port", the same when read again (for
  // URLs without blanks or control bytes, which the ends of a URL lose when it is read).
  for (const std::string_view target : {std::string_view(resolved), url}) {
    const std::string origin = urlOrigin(target);
    FUZZ_CHECK(origin.starts_with("http://") || origin.starts_with("https://"));
    bool printable = true;
    for (const char c : target) printable = printable && static_cast<unsigned char>(c) > ' ';
    if (printable) FUZZ_CHECK(urlOrigin(origin) == origin);
  }
  return 0;
}
