// The key-to-path rule and the record path built from table, key and record names. Input:
// key, line break, table, line break, record.
#include <filesystem>

#include "core/filedb/file_db.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

const std::string& root() {
  static const fuzz::ScratchDir dir;
  static const bool made = std::filesystem::create_directory(dir.path() + "/db");
  (void)made;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [key, rest] = fuzz::twoParts(fuzz::textOf(data, size));
  const auto [table, record] = fuzz::twoParts(rest);

  const std::string levels = keyLevels(key);
  for (const char c : levels) FUZZ_CHECK((c >= '0' && c <= '9') || c == '/');
  FUZZ_CHECK(levels.find("//") == std::string::npos);
  FUZZ_CHECK(levels.empty() == key.empty());

  FileDb db;
  FUZZ_CHECK(db.openDatabase(root(), "db"));
  const std::string path = db.path(RecordAddress(table, key, record));
  if (!path.empty()) {
    // A record never lands outside its own table's directory.
    const auto normal = std::filesystem::path(path).lexically_normal();
    const auto inside = normal.lexically_relative(std::filesystem::path(root()) / "db");
    FUZZ_CHECK(!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".");
    FUZZ_CHECK(std::distance(inside.begin(), inside.end()) >= 3);
    FUZZ_CHECK(path.ends_with(".数据"));
  }
  return 0;
}
