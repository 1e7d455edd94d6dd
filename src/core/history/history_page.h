// The window "历史记录" without its widgets: the filters as typed turned into a search, the
// export, and "再次取号", which goes through the specified-number path of the window an
// entry came from (each window hands in its own way, keyed by its name).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/platform_rules.h"
#include "core/history/history_recorder.h"
#include "core/history/history_store.h"
#include "core/net/clock.h"
#include "core/numbers/acquisition.h"

namespace smsdesk {

inline constexpr std::string_view kHistoryBadDate = "日期请按 YYYY-MM-DD 填写";
inline constexpr std::string_view kHistoryOff = "历史记录已关闭（historyDays=0）";
inline constexpr std::string_view kHistoryNoRetake = "该记录的来源窗口不能再次取号";
// The page shows the newest this many matches; filters find the older ones.
inline constexpr std::size_t kHistoryPageRows = 2000;
inline constexpr std::string_view kHistoryMore = "只显示最新 2000 条，请用筛选缩小范围";

// The filter boxes as typed; the dates are whole days, both included.
struct HistoryQuery {
  std::string number{};
  std::string project{};
  std::string text{};
  std::string since{};  // "" or YYYY-MM-DD
  std::string until{};  // "" or YYYY-MM-DD
};

// The query as a store filter (spaces around each box removed); nothing for a bad date.
std::optional<HistoryFilter> historyFilterOf(const HistoryQuery& query);

struct HistorySearch {
  std::shared_ptr<const std::vector<HistoryEntry>> entries;
  std::string message;  // what the user must see, "" for nothing
};

// What "再次取号" says for the specified-number path's result.
std::string retakeMessage(const SpecifiedResult& result, const std::string& number);

// Takes an entry's number again for its project; returns what the user must see. Blocks:
// runs on a worker.
using HistoryRetake = std::function<std::string(const HistoryEntry&, const StopSignal&)>;
// Runs on the window's thread when "再次取号" is clicked: makes the entry's window ready (a
// channel window is opened, or brought to the front) and gives the take to run on a worker;
// an empty one when that window cannot take the number again.
using HistoryRetakeOpener = std::function<HistoryRetake(const HistoryEntry&)>;

class HistoryCommands {
 public:
  // `enabled` false: the history is off, searches find nothing and say so.
  HistoryCommands(std::string path, std::string user, bool enabled);

  // The newest `limit` matches (0: all). Any worker may run it: searches share one
  // connection of their own, one search at a time. With more matches than the limit the
  // message says so.
  HistorySearch search(const HistoryQuery& query, std::size_t limit = kHistoryPageRows) const;
  // Writes every match of the query as CSV (UTF-8 with BOM); the notice says how many, or why
  // not.
  Notice exportCsv(const HistoryQuery& query, const std::string& path) const;

  // The writer the windows record through: a search first waits for what it has queued, so
  // an entry recorded before the search was asked is found by it.
  void setWriter(std::shared_ptr<HistoryWriter> writer);

  // The entries of `source` are taken again by `retake` (a page that is always there).
  void setRetake(const std::string& source, HistoryRetake retake);
  // The entries of `source` are taken again through the window `open` makes ready.
  void setRetakeOpener(const std::string& source, HistoryRetakeOpener open);
  // On the window's thread: the take for this entry; one that says why not when its window
  // has none.
  HistoryRetake prepareRetake(const HistoryEntry& entry) const;
  // prepareRetake, then the take; for callers with no window to open.
  std::string retake(const HistoryEntry& entry, const StopSignal& stop) const;

 private:
  std::string path_;
  std::string user_;
  bool enabled_;
  mutable std::mutex mutex_;
  std::map<std::string, HistoryRetakeOpener> retakes_;
  std::shared_ptr<HistoryWriter> writer_;
  // Kept open between searches: the file's pages stay mapped and its schema read.
  mutable std::mutex readerMutex_;
  mutable std::unique_ptr<HistoryStore> reader_;
};

}  // namespace smsdesk
