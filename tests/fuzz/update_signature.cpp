// The update signature ("/dadaz.zip.sig": raw, hex or base64) and the key setting.
#include "core/account/update_package.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  (void)decodeSignature(text);
  (void)decodePublicKey(text);
  const auto [package, signature] = fuzz::twoParts(text);
  // The built-in key: nothing made up here is signed with it.
  FUZZ_CHECK(!verifyPackageBytes(
      package, signature, "ba4e1017e555cd49ae61abd19c2b398309a1e7048f885488c86c6b936625160b"));
  return 0;
}
