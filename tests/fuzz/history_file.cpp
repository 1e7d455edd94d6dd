// A history file's bytes opened by the store and read back: a damaged or hostile file is
// moved aside or read, never a crash; what is read back prints as CSV and JSON. The same
// input as a --since date.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/history/history_csv.h"
#include "core/history/history_store.h"
#include "fuzz_support.h"

using namespace smsdesk;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::textOf(data, size);
  if (const auto day = localDayStart(bytes)) FUZZ_CHECK(bytes.size() == 10);

  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-history-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove(entry.path(), ec);
  const std::string path = (dir / "history.sqlite3").string();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));

  HistoryStore store;
  const HistoryStore::Opened opened = store.open(path);
  if (opened == HistoryStore::Opened::Failed) return 0;
  if (opened == HistoryStore::Opened::Replaced) FUZZ_CHECK(store.count() == 0);
  const auto all = store.search({});
  for (const HistoryEntry& e : all) {
    const std::string_view word = historyEndWord(e.end);
    FUZZ_CHECK(historyEndFromWord(word) == e.end);
  }
  const std::string csv = historyCsv(all, true);
  FUZZ_CHECK(csv.rfind("\xEF\xBB\xBF", 0) == 0);
  (void)historyJson(all);
  (void)store.search(
      {.number = "1", .project = "1", .text = "1", .since = 1, .until = 0, .user = "", .limit = 3});
  // A store read from any file still takes an entry.
  HistoryEntry e;
  e.number = "13800000000";
  (void)store.addEntry(e);
  return 0;
}
