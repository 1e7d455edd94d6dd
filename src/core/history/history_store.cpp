#include "core/history/history_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "core/common/log.h"

namespace smsdesk {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyWaitMs = 5000;
// Opening attempts while another connection holds the file (10, 20, ... ms apart: ~5 s).
constexpr int kOpenAttempts = 30;

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return ok_; }
  bool commit() {
    if (!ok_) return false;
    done_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
  }

 private:
  sqlite3* db_;
  bool ok_ = false;
  bool done_ = false;
};

// A deferred transaction that only reads: ended when it goes.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    ok_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ReadTransaction() {
    if (ok_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
  bool ok_ = false;
};

// Version 1 kept no end time; version 2 adds it and an index for looking numbers up.
constexpr const char* kSchemaV1 =
    "CREATE TABLE IF NOT EXISTS entries ("
    " id INTEGER PRIMARY KEY,"
    " user TEXT NOT NULL, project_id TEXT NOT NULL, project_name TEXT NOT NULL,"
    " number TEXT NOT NULL, source TEXT NOT NULL, taken_at INTEGER NOT NULL,"
    " ended TEXT NOT NULL DEFAULT 'held');"
    "CREATE TABLE IF NOT EXISTS sms ("
    " id INTEGER PRIMARY KEY,"
    " entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,"
    " at INTEGER NOT NULL, text TEXT NOT NULL, code TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS entries_taken ON entries(taken_at);"
    "CREATE INDEX IF NOT EXISTS sms_entry ON sms(entry_id);";
constexpr const char* kMigrateV1ToV2 =
    "ALTER TABLE entries ADD COLUMN ended_at INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX IF NOT EXISTS entries_number ON entries(number, project_id);";

std::string timestampSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
  return buffer;
}

// Makes the file (mode 0600) before SQLite opens it, so it is never readable by others;
// an existing file is brought to 0600 too. False when the file cannot be written.
bool prepareFile(const std::string& path) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    ::chmod(parent.c_str(), 0700);
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  ::close(fd);
  return true;
}

}  // namespace

std::string_view historyEndWord(HistoryEnd end) {
  switch (end) {
    case HistoryEnd::Held:
      return "held";
    case HistoryEnd::Released:
      return "released";
    case HistoryEnd::Blacklisted:
      return "blacklisted";
    case HistoryEnd::TimedOut:
      return "timed-out";
  }
  return "held";
}

HistoryEnd historyEndFromWord(std::string_view word) {
  for (const HistoryEnd end : {HistoryEnd::Released, HistoryEnd::Blacklisted, HistoryEnd::TimedOut})
    if (word == historyEndWord(end)) return end;
  return HistoryEnd::Held;
}

std::string_view historyEndCaption(HistoryEnd end) {
  switch (end) {
    case HistoryEnd::Held:
      return "持有中";
    case HistoryEnd::Released:
      return "已释放";
    case HistoryEnd::Blacklisted:
      return "已拉黑";
    case HistoryEnd::TimedOut:
      return "已超时";
  }
  return "";
}

std::optional<std::int64_t> localDayStart(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = date[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  if (parts[0] < 1970 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31)
    return std::nullopt;
  std::tm local{};
  local.tm_year = parts[0] - 1900;
  local.tm_mon = parts[1] - 1;
  local.tm_mday = parts[2];
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  // A day the month does not have (2026-02-30) comes back as another date.
  if (t == -1 || local.tm_mday != parts[2] || local.tm_mon != parts[1] - 1) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::string localTimeText(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string historyPathIn(std::string_view dataRoot) {
  return (fs::path(dataRoot) / "history.sqlite3").string();
}

HistoryStore::~HistoryStore() { close(); }

void HistoryStore::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool HistoryStore::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

HistoryStore::Opened HistoryStore::openFile(const std::string& path, bool mayCreate) {
  close();
  const bool existed = fs::exists(path);
  if (!prepareFile(path)) return Opened::Failed;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (mayCreate ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    close();
    return Opened::Failed;
  }
  sqlite3_busy_timeout(db_, kBusyWaitMs);
  return existed ? Opened::Existing : Opened::Created;
}

bool HistoryStore::prepareSchema() {
  // Reading the version is the first read of the file: a damaged one fails here.
  int found = 0;
  {
    Statement version(db_, "PRAGMA user_version");
    if (!version.ok() || version.step() != SQLITE_ROW) return false;
    found = static_cast<int>(version.integer(0));
  }
  if (found > kSchemaVersion) return false;
  // WAL: readers never wait for the writer; NORMAL: a commit is safe from the process dying,
  // and costs no flush to the disk.
  {
    Statement wal(db_, "PRAGMA journal_mode=WAL");
    if (!wal.ok() || wal.step() != SQLITE_ROW || wal.text(0) != "wal") return false;
  }
  if (!exec("PRAGMA synchronous=NORMAL") || !exec("PRAGMA foreign_keys=ON")) return false;
  // Searches read the file through the page cache rather than copying every page.
  exec("PRAGMA mmap_size=268435456");
  if (found == kSchemaVersion) {
    // Catches a file whose header is sound but whose tables are not.
    Statement probe(db_, "SELECT id, ended_at FROM entries LIMIT 1");
    return probe.ok() && probe.step() != SQLITE_CORRUPT;
  }
  Transaction t(db_);
  if (!t.ok() || !exec(kSchemaV1)) return false;
  if (found < 2) {
    const bool hasEndedAt = [&] {
      Statement probe(db_, "SELECT ended_at FROM entries LIMIT 0");
      return probe.ok();
    }();
    if (!hasEndedAt && !exec(kMigrateV1ToV2)) return false;
    if (hasEndedAt &&
        !exec("CREATE INDEX IF NOT EXISTS entries_number ON entries(number, project_id)"))
      return false;
  }
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (!exec(setVersion.c_str())) return false;
  return t.commit();
}

HistoryStore::Opened HistoryStore::open(const std::string& path) {
  path_ = path;
  movedAside_.clear();
  Opened opened = openFile(path, true);
  for (int attempt = 1; opened != Opened::Failed; ++attempt) {
    if (prepareSchema()) return opened;
    // Another connection making or changing the file at this moment (the window and the CLI
    // at once) answers "busy" without waiting, to avoid a deadlock. That is no damage: look
    // again shortly rather than move a sound file aside.
    const int code = sqlite3_errcode(db_) & 0xff;
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt >= kOpenAttempts) break;
    close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    opened = openFile(path, true);
  }

  // A file from a newer client is left for it.
  if (db_) {
    Statement version(db_, "PRAGMA user_version");
    if (version.ok() && version.step() == SQLITE_ROW && version.integer(0) > kSchemaVersion) {
      close();
      log::error("history: " + path + " is of a newer version; history is off for this run");
      return Opened::Failed;
    }
  }
  close();
  std::error_code ec;
  const std::string aside = path + ".damaged-" + timestampSuffix();
  if (!fs::exists(path, ec)) {
    log::error("history: cannot make " + path + "; history is off for this run");
    return Opened::Failed;
  }
  fs::rename(path, aside, ec);
  if (ec) {
    log::error("history: cannot use or move aside " + path + " (" + ec.message() +
               "); history is off for this run");
    return Opened::Failed;
  }
  for (const char* journal : {"-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    if (fs::exists(path + journal, ignored)) fs::rename(path + journal, aside + journal, ignored);
  }
  movedAside_ = aside;
  opened = openFile(path, true);
  if (opened == Opened::Failed || !prepareSchema()) {
    close();
    log::error("history: " + path + " could not be used and no new one could be made");
    return Opened::Failed;
  }
  log::warn("history: " + path + " could not be used; moved to " + aside + ", a new one begun");
  return Opened::Replaced;
}

std::optional<std::int64_t> HistoryStore::addEntry(const HistoryEntry& entry) {
  if (!db_) return std::nullopt;
  Transaction t(db_);
  if (!t.ok()) return std::nullopt;
  Statement insert(db_,
                   "INSERT INTO entries(user, project_id, project_name, number, source, taken_at,"
                   " ended, ended_at) VALUES(?,?,?,?,?,?,?,?)");
  insert.bind(1, entry.user)
      .bind(2, entry.projectId)
      .bind(3, entry.projectName)
      .bind(4, entry.number)
      .bind(5, entry.source)
      .bind(6, entry.takenAt)
      .bind(7, historyEndWord(entry.end))
      .bind(8, entry.endedAt);
  if (insert.step() != SQLITE_DONE) return std::nullopt;
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  Statement sms(db_, "INSERT INTO sms(entry_id, at, text, code) VALUES(?,?,?,?)");
  for (const HistorySms& m : entry.messages) {
    sms.bind(1, id).bind(2, m.at).bind(3, m.text).bind(4, m.code);
    if (sms.step() != SQLITE_DONE) return std::nullopt;
    sms.reset();
  }
  if (!t.commit()) return std::nullopt;
  return id;
}

bool HistoryStore::addEntries(const std::vector<HistoryEntry>& entries) {
  if (!db_) return false;
  Transaction t(db_);
  if (!t.ok()) return false;
  Statement insert(db_,
                   "INSERT INTO entries(user, project_id, project_name, number, source, taken_at,"
                   " ended, ended_at) VALUES(?,?,?,?,?,?,?,?)");
  Statement sms(db_, "INSERT INTO sms(entry_id, at, text, code) VALUES(?,?,?,?)");
  for (const HistoryEntry& entry : entries) {
    insert.bind(1, entry.user)
        .bind(2, entry.projectId)
        .bind(3, entry.projectName)
        .bind(4, entry.number)
        .bind(5, entry.source)
        .bind(6, entry.takenAt)
        .bind(7, historyEndWord(entry.end))
        .bind(8, entry.endedAt);
    if (insert.step() != SQLITE_DONE) return false;
    insert.reset();
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    for (const HistorySms& m : entry.messages) {
      sms.bind(1, id).bind(2, m.at).bind(3, m.text).bind(4, m.code);
      if (sms.step() != SQLITE_DONE) return false;
      sms.reset();
    }
  }
  return t.commit();
}

bool HistoryStore::addSms(std::int64_t entryId, const HistorySms& m) {
  if (!db_) return false;
  // A window that lists a number's SMS anew each time (the rented numbers) tells the same SMS
  // again: it is kept once.
  Statement sms(db_,
                "INSERT INTO sms(entry_id, at, text, code) SELECT ?1,?2,?3,?4 WHERE NOT EXISTS"
                " (SELECT 1 FROM sms WHERE entry_id=?1 AND text=?3)");
  sms.bind(1, entryId).bind(2, m.at).bind(3, m.text).bind(4, m.code);
  // One statement outside a transaction commits on its own.
  return sms.step() == SQLITE_DONE;
}

bool HistoryStore::setEnd(std::int64_t entryId, HistoryEnd end, std::int64_t at) {
  if (!db_) return false;
  Statement update(db_, "UPDATE entries SET ended = ?, ended_at = ? WHERE id = ?");
  update.bind(1, historyEndWord(end)).bind(2, at).bind(3, entryId);
  return update.step() == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

std::optional<std::int64_t> HistoryStore::latestEntry(std::string_view user,
                                                      std::string_view number,
                                                      std::string_view projectId) {
  if (!db_) return std::nullopt;
  Statement find(db_,
                 "SELECT id FROM entries WHERE number = ?1 AND user = ?2"
                 " AND (?3 = '' OR project_id = ?3) ORDER BY taken_at DESC, id DESC LIMIT 1");
  find.bind(1, number).bind(2, user).bind(3, projectId);
  if (find.step() != SQLITE_ROW) return std::nullopt;
  return find.integer(0);
}

std::vector<HistoryEntry> HistoryStore::search(const HistoryFilter& filter) {
  std::vector<HistoryEntry> out;
  if (!db_) return out;
  // One read transaction for the entries and all their messages: one snapshot, and the
  // locks of the write-ahead log are taken once instead of once per statement.
  ReadTransaction read(db_);
  // Only the filters in use go into the query, so SQLite can use an index for the dates.
  // instr() rather than LIKE: the typed text is matched as it is, '%' and '_' included.
  // Newest first by id: entries are written as numbers are taken, and the table is walked
  // backwards without an index lookup per row, ending as soon as the limit is reached.
  std::string sql =
      "SELECT id, user, project_id, project_name, number, source, taken_at, ended, ended_at"
      " FROM entries WHERE 1";
  if (!filter.number.empty()) sql += " AND instr(number, ?1) > 0";
  if (!filter.project.empty()) sql += " AND (project_id = ?2 OR instr(project_name, ?2) > 0)";
  if (!filter.text.empty())
    sql += " AND id IN (SELECT entry_id FROM sms WHERE instr(code, ?3) > 0 OR instr(text, ?3) > 0)";
  if (filter.since != 0) sql += " AND taken_at >= ?4";
  if (filter.until != 0) sql += " AND taken_at < ?5";
  if (!filter.user.empty()) sql += " AND user = ?6";
  sql += " ORDER BY id DESC LIMIT ?7";
  Statement query(db_, sql.c_str());
  if (!filter.number.empty()) query.bind(1, filter.number);
  if (!filter.project.empty()) query.bind(2, filter.project);
  if (!filter.text.empty()) query.bind(3, filter.text);
  if (filter.since != 0) query.bind(4, filter.since);
  if (filter.until != 0) query.bind(5, filter.until);
  if (!filter.user.empty()) query.bind(6, filter.user);
  query.bind(7, filter.limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(filter.limit));
  std::unordered_map<std::int64_t, std::size_t> position;
  while (query.step() == SQLITE_ROW) {
    HistoryEntry e;
    e.id = query.integer(0);
    e.user = query.text(1);
    e.projectId = query.text(2);
    e.projectName = query.text(3);
    e.number = query.text(4);
    e.source = query.text(5);
    e.takenAt = query.integer(6);
    e.end = historyEndFromWord(query.text(7));
    e.endedAt = query.integer(8);
    position.emplace(e.id, out.size());
    out.push_back(std::move(e));
  }
  if (out.empty()) return out;
  const auto addMessage = [&](const Statement& s) {
    const auto it = position.find(s.integer(0));
    if (it == position.end()) return;
    out[it->second].messages.push_back({s.integer(1), s.text(2), s.text(3)});
  };
  std::int64_t low = out.front().id, high = out.front().id;
  for (const HistoryEntry& e : out) {
    low = std::min(low, e.id);
    high = std::max(high, e.id);
  }
  if (high - low < 4 * static_cast<std::int64_t>(out.size())) {
    // The entries lie close together (the newest ones, one day): one walk of the index.
    Statement messages(db_,
                       "SELECT entry_id, at, text, code FROM sms WHERE entry_id BETWEEN ? AND ?"
                       " ORDER BY entry_id, id");
    messages.bind(1, low).bind(2, high);
    while (messages.step() == SQLITE_ROW) addMessage(messages);
  } else {
    // Scattered entries: each one's messages through the index.
    Statement messages(db_,
                       "SELECT entry_id, at, text, code FROM sms WHERE entry_id = ? ORDER BY id");
    for (std::size_t i = 0; i < out.size(); ++i) {
      messages.bind(1, out[i].id);
      while (messages.step() == SQLITE_ROW) addMessage(messages);
      messages.reset();
    }
  }
  return out;
}

std::size_t HistoryStore::count() {
  if (!db_) return 0;
  Statement query(db_, "SELECT count(*) FROM entries");
  return query.step() == SQLITE_ROW ? static_cast<std::size_t>(query.integer(0)) : 0;
}

std::size_t HistoryStore::prune(std::int64_t before) {
  if (!db_) return 0;
  Transaction t(db_);
  if (!t.ok()) return 0;
  Statement sms(db_,
                "DELETE FROM sms WHERE entry_id IN (SELECT id FROM entries WHERE taken_at < ?)");
  sms.bind(1, before);
  if (sms.step() != SQLITE_DONE) return 0;
  Statement entries(db_, "DELETE FROM entries WHERE taken_at < ?");
  entries.bind(1, before);
  if (entries.step() != SQLITE_DONE) return 0;
  const auto removed = static_cast<std::size_t>(sqlite3_changes(db_));
  return t.commit() ? removed : 0;
}

}  // namespace smsdesk
