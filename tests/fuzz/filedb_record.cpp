// A record file's bytes read as each value type.
#include <cmath>

#include "core/filedb/file_db.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

// Decodes one input as a series of value types. The results cast to void have no rule to check, so
// those calls can only fail by crashing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::textOf(data, size));
  (void)decodeRecord<std::uint8_t>(bytes);
  (void)decodeRecord<std::int16_t>(bytes);
  (void)decodeRecord<std::int32_t>(bytes);
  (void)decodeRecord<std::int64_t>(bytes);
  (void)decodeRecord<float>(bytes);
  (void)decodeRecord<double>(bytes);
  (void)decodeRecord<bool>(bytes);
  (void)decodeRecord<Routine>(bytes);
  const DateTime when = decodeRecord<DateTime>(bytes);
  // NaN fails both comparisons, so it has to be let through by name; the two bounds themselves are
  // allowed.
  FUZZ_CHECK(std::isnan(when.days) || (when.days >= -657434.0 && when.days <= 2958465.0));
  const std::string text = decodeRecord<std::string>(bytes);
  FUZZ_CHECK(isValidUtf8(text));
  // A NUL byte is valid UTF-8, so the check above would not catch one.
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(decodeRecord<Bytes>(bytes).bytes == bytes);
  return 0;
}
