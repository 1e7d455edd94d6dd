// The local history of numbers and codes: one SQLite file per user data directory,
// history.sqlite3, readable by the user alone. One entry per number taken, with every SMS
// that came for it and how it ended. Nothing of the session besides the user name is kept.
//
// A HistoryStore is one connection, used by one thread at a time. Several connections (the
// window's writer, a search on a worker, a CLI run) may use the same file at once: the file
// is in WAL mode and a busy file is waited for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace smsdesk {

enum class HistoryEnd { Held, Released, Blacklisted, TimedOut };
// The stored word ("held", "released", ...) and back; an unknown word reads as Held.
std::string_view historyEndWord(HistoryEnd end);
HistoryEnd historyEndFromWord(std::string_view word);
// What the window shows.
std::string_view historyEndCaption(HistoryEnd end);

struct HistorySms {
  std::int64_t at = 0;  // seconds since the epoch
  std::string text;
  std::string code;
};

struct HistoryEntry {
  std::int64_t id = 0;
  std::string user;
  std::string projectId;
  std::string projectName;
  std::string number;
  std::string source;        // the window the number was taken in (its caption)
  std::int64_t takenAt = 0;  // seconds since the epoch
  HistoryEnd end = HistoryEnd::Held;
  std::int64_t endedAt = 0;
  std::vector<HistorySms> messages;  // oldest first

  // The newest SMS's code and text, "" without one.
  std::string lastCode() const { return messages.empty() ? std::string() : messages.back().code; }
  std::string lastText() const { return messages.empty() ? std::string() : messages.back().text; }
};

struct HistoryFilter {
  std::string number{};    // part of the number
  std::string project{};   // the project id, or part of its name
  std::string text{};      // part of a code or of an SMS
  std::int64_t since = 0;  // taken at or after (0: no bound)
  std::int64_t until = 0;  // taken before (0: no bound)
  std::string user{};      // "" for every user
  std::size_t limit = 0;   // 0: every match
};

// "YYYY-MM-DD" as local midnight in seconds since the epoch; nothing for any other text.
std::optional<std::int64_t> localDayStart(std::string_view date);
// Seconds since the epoch as local "YYYY-MM-DD HH:MM:SS".
std::string localTimeText(std::int64_t seconds);
std::int64_t nowSeconds();

// $XDG_DATA_HOME/smsdesk/history.sqlite3 (or under another data root).
std::string historyPathIn(std::string_view dataRoot);

class HistoryStore {
 public:
  static constexpr int kSchemaVersion = 2;

  enum class Opened {
    Existing,  // the file was there and is used
    Created,   // a new file
    Replaced,  // the file could not be used: it was moved aside and a new one made
    Failed,    // no store (the directory cannot be written, or the file is from a newer client)
  };

  HistoryStore() = default;
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens (or makes) the file, bringing an older schema up to date. A file that cannot be
  // opened or read is renamed to PATH.damaged-TIME (with its journal files) and a new one
  // started, with one line in the log.
  Opened open(const std::string& path);
  bool isOpen() const { return db_ != nullptr; }
  void close();
  const std::string& path() const { return path_; }
  // Where the last replaced file was moved ("" when none was).
  const std::string& movedAside() const { return movedAside_; }

  // Each call is one transaction, committed when it returns true.
  std::optional<std::int64_t> addEntry(const HistoryEntry& entry);
  bool addSms(std::int64_t entryId, const HistorySms& sms);
  bool setEnd(std::int64_t entryId, HistoryEnd end, std::int64_t at);
  // Several entries in one transaction (tests and the benchmark fill big stores this way).
  bool addEntries(const std::vector<HistoryEntry>& entries);

  // The newest entry of this user for the number (and project, when given).
  std::optional<std::int64_t> latestEntry(std::string_view user, std::string_view number,
                                          std::string_view projectId);
  // Newest first.
  std::vector<HistoryEntry> search(const HistoryFilter& filter);
  std::size_t count();
  // Removes entries taken before `before`; returns how many.
  std::size_t prune(std::int64_t before);

 private:
  Opened openFile(const std::string& path, bool mayCreate);
  bool prepareSchema();
  bool exec(const char* sql);

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string movedAside_;
};

}  // namespace smsdesk
