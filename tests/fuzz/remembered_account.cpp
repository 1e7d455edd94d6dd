// The remembered-account record: user name, "|", the sealed password.
#include "core/filedb/remembered_account.h"

#include <filesystem>

#include "core/filedb/file_db.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

// A data directory with a sealing key, so that sealed fields are really opened.
const std::string& root() {
  static const fuzz::ScratchDir dir;
  static const bool keyMade = !sealPassword(dir.path(), "seed").empty();
  FUZZ_CHECK(keyMade);
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = decodeRecord<std::string>(std::string(fuzz::textOf(data, size)));
  const RememberedAccount account = rememberedAccountFromRecord(root(), text);
  if (account.action == RememberedAccount::Action::Fill) {
    FUZZ_CHECK(account.user.find('|') == std::string::npos);
    FUZZ_CHECK(isValidUtf8(account.password));
  } else {
    FUZZ_CHECK(account.user.empty() && account.password.empty());
  }
  (void)unsealPassword(root(), fuzz::textOf(data, size));
  return 0;
}
