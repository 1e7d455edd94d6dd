// The update manifest ("/dadaz.zip.sig"), the key setting and version texts.
#include "core/account/update_manifest.h"
#include "core/account/update_package.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  (void)decodePublicKey(text);
  (void)decodeSecretKey(text);
  const auto [a, b] = fuzz::twoParts(text);
  if (const auto order = compareVersions(a, b)) {
    FUZZ_CHECK(versionWellFormed(a) && versionWellFormed(b));
    FUZZ_CHECK(compareVersions(b, a) == -*order);
  }
  // With the simulator's test key (the seed corpus holds one manifest it signed): whatever
  // opens is a whole manifest whose version reads as one.
  if (const auto manifest = openUpdateManifest(
          text, "ba4e1017e555cd49ae61abd19c2b398309a1e7048f885488c86c6b936625160b")) {
    FUZZ_CHECK(versionWellFormed(manifest->version));
    FUZZ_CHECK(compareVersions(manifest->version, manifest->version) == 0);
  }
  return 0;
}
