// The update package's entry-name check: a name it lets through stays inside the target
// directory, whichever slash the package was made with.
#include <filesystem>

#include "core/account/update_package.h"
#include "fuzz_support.h"

using namespace smsdesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = fuzz::textOf(data, size);
  if (!packageEntryNameSafe(name)) return 0;
  std::string normal(name);
  for (char& c : normal)
    if (c == '\\') c = '/';
  const std::filesystem::path path(normal);
  FUZZ_CHECK(!path.is_absolute() && !path.has_root_name());
  const auto lexical = path.lexically_normal();
  FUZZ_CHECK(lexical.empty() || *lexical.begin() != "..");
  return 0;
}
