// The history store: what goes in comes back, searches, retention, the schema step from
// the older form, damaged and unusable files, and two writers on one file at once.
#include "core/history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/history/history_csv.h"
#include "core/history/history_page.h"
#include "core/history/history_recorder.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

// Tests the history from the file up to the page: the store on its own, the writer that feeds it,
// the commands that search and export, and the CSV text. Each test that needs a file works in its
// own temporary directory, which is removed when the object goes out of scope. Writers are mostly
// closed in an inner block before a fresh store opens the same path, so the checks see what
// reached the file and not what a live object remembers. Some checks go around the store and read
// the file through SQLite or as plain bytes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in the string itself, so it needs a buffer it may write to.
    std::string pattern = (fs::temp_directory_path() / "history-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // The name may contain directories. They are not made here, so the code under test has to make
  // them or fail.
  std::string file(const std::string& name = "history.sqlite3") const {
    return (path_ / name).string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The end and its time keep their defaults, so an entry counts as still held until a test sets
// them.
HistoryEntry entry(std::string number, std::string projectId, std::string projectName,
                   std::int64_t takenAt, std::vector<HistorySms> messages = {},
                   std::string user = "demo01") {
  HistoryEntry e;
  e.user = std::move(user);
  e.projectId = std::move(projectId);
  e.projectName = std::move(projectName);
  e.number = std::move(number);
  e.source = "取号";
  e.takenAt = takenAt;
  e.messages = std::move(messages);
  return e;
}

// Keeps the order of the entries, so comparing the result also checks how a search sorted them.
std::vector<std::string> numbersOf(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.number);
  return out;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks SQLite directly and read-only, so the answer does not depend on the store and the file is
// not changed. A file that cannot be read gives -1, which is no version a test expects.
int userVersion(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  const int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  // The statement has to go first, because sqlite3_close refuses to close a connection that still
  // has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return version;
}

TEST(HistoryStore, AnEntryComesBackWithItsMessagesInAUserOnlyWalFile) {
  TempDir dir;
  // Neither directory exists yet, so open() has to create them along with the file.
  const std::string path = dir.file("data/smsdesk/history.sqlite3");
  HistoryStore store;
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Created);
  auto e = entry("13800000001", "1001", "某某网", 1'700'000'000,
                 {{1'700'000'010, "【某某】验证码 123456，5分钟内有效", "123456"},
                  {1'700'000'070, "【某某】验证码 654321", "654321"}});
  e.source = "收短信2";
  const auto id = store.addEntry(e);
  ASSERT_TRUE(id);
  ASSERT_TRUE(store.setEnd(*id, HistoryEnd::Blacklisted, 1'700'000'100));

  const auto found = store.search({});
  ASSERT_EQ(found.size(), 1u);
  const HistoryEntry& got = found.front();
  EXPECT_EQ(got.user, "demo01");
  EXPECT_EQ(got.projectId, "1001");
  EXPECT_EQ(got.projectName, "某某网");
  EXPECT_EQ(got.number, "13800000001");
  EXPECT_EQ(got.source, "收短信2");
  EXPECT_EQ(got.takenAt, 1'700'000'000);
  EXPECT_EQ(got.end, HistoryEnd::Blacklisted);
  EXPECT_EQ(got.endedAt, 1'700'000'100);
  ASSERT_EQ(got.messages.size(), 2u);
  EXPECT_EQ(got.messages[0].code, "123456");
  // The last code and text belong to the message added last, here the second of two.
  EXPECT_EQ(got.lastCode(), "654321");
  EXPECT_EQ(got.lastText(), "【某某】验证码 654321");

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Checked while the store is open: SQLite normally deletes the -wal file when the last
  // connection closes.
  EXPECT_TRUE(fs::exists(path + "-wal")) << "the file is not in WAL mode";
  if (fs::exists(path + "-wal")) {
    ASSERT_EQ(::stat((path + "-wal").c_str(), &info), 0);
    // Only the bits for group and others are tested here, while the database itself must have
    // exactly mode 0600.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the journal is readable by others";
  }
}

TEST(HistoryStore, SearchesFilterByEveryFieldNewestFirst) {
  TempDir dir;
  HistoryStore store;
  ASSERT_NE(store.open(dir.file()), HistoryStore::Opened::Failed);
  const std::int64_t day = 24 * 3600;
  // Local midnight. Each entry is taken 10 seconds into its own day, so the day limits in the
  // cases fall clearly between two entries.
  const std::int64_t t0 = *localDayStart("2026-03-01");
  ASSERT_TRUE(store.addEntries({
      entry("13800000001", "1001", "某某网", t0 + 10, {{t0 + 20, "验证码 111111", "111111"}}),
      entry("13900000002", "1002", "快递100%", t0 + day + 10,
            {{t0 + day + 20, "您的取件码是 222222", "222222"}}),
      entry("13800000003", "1001", "某某网", t0 + 2 * day + 10),
      entry("15000000004", "2001", "别家", t0 + 3 * day + 10, {{t0 + 3 * day, "333 abc", "333"}},
            "other"),
  }));
  struct Case {
    const char* name;
    HistoryFilter filter;
    std::vector<std::string> numbers;
  };
  // The percent cases guard against the search text being used as a LIKE pattern: a bare "%" would
  // then match all four numbers instead of none. The one-day case takes t0 + day up to t0 + 2 *
  // day, which holds only the entry at t0 + day + 10.
  const Case cases[] = {
      {"everything, newest first",
       {},
       {"15000000004", "13800000003", "13900000002", "13800000001"}},
      {"part of the number",
       {.number = "0000000"},
       {"15000000004", "13800000003", "13900000002", "13800000001"}},
      {"number ending", {.number = "0002"}, {"13900000002"}},
      {"project id", {.project = "1001"}, {"13800000003", "13800000001"}},
      {"part of the project name", {.project = "某某"}, {"13800000003", "13800000001"}},
      {"a literal percent sign", {.project = "100%"}, {"13900000002"}},
      {"a percent sign is no wildcard", {.number = "%"}, {}},
      {"code", {.text = "111111"}, {"13800000001"}},
      {"SMS text", {.text = "取件码"}, {"13900000002"}},
      {"since a day", {.since = t0 + day}, {"15000000004", "13800000003", "13900000002"}},
      {"until a day", {.until = t0 + day}, {"13800000001"}},
      {"one day", {.since = t0 + day, .until = t0 + 2 * day}, {"13900000002"}},
      {"one user", {.user = "other"}, {"15000000004"}},
      {"limit", {.limit = 2}, {"15000000004", "13800000003"}},
      {"nothing matches", {.number = "999"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbersOf(store.search(c.filter)), c.numbers) << c.name;
}

TEST(HistoryStore, ManyMatchesKeepTheirOwnMessages) {
  // Beyond a few entries the messages are read in one walk; each still lands on its entry.
  TempDir dir;
  HistoryStore store;
  ASSERT_NE(store.open(dir.file()), HistoryStore::Opened::Failed);
  std::vector<HistoryEntry> many;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(13000000000LL + i);
    std::vector<HistorySms> sms;
    // Every third entry has no message, so 100 of the 300 must come back empty; a message that
    // slipped to a neighbour would show. For i = 7 the number is 13000000007 and the code is
    // "000007".
    if (i % 3 != 0) sms.push_back({1000 + i, "code " + n, n.substr(5)});
    many.push_back(entry(n, "1001", "x", 1000 + i, sms));
  }
  ASSERT_TRUE(store.addEntries(many));
  // A limit of 0 means no limit, so all 300 are expected. The other two give a small and a large
  // result.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{10}, std::size_t{200}}) {
    const auto found = store.search({.limit = limit});
    ASSERT_EQ(found.size(), limit == 0 ? 300u : limit);
    for (const auto& e : found) {
      // The index is worked out from the number, so the check does not rely on the order of the
      // results.
      const long long i = std::stoll(e.number) - 13000000000LL;
      ASSERT_EQ(e.messages.size(), i % 3 != 0 ? 1u : 0u) << e.number;
      if (!e.messages.empty()) {
        EXPECT_EQ(e.messages[0].text, "code " + e.number);
      }
    }
  }
}

TEST(HistoryStore, DatesAreWholeLocalDays) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The cases cover a leap day in a year with and without one, a month that does not exist, a
  // missing zero, wrong separators, text of the right length but the wrong shape, and a day before
  // 1970.
  const Case cases[] = {{"2026-12-14", true},  {"2026-02-29", false}, {"2024-02-29", true},
                        {"2026-13-01", false}, {"2026-1-01", false},  {"2026/01/01", false},
                        {"", false},           {"20260101x0", false}, {"1969-12-31", false}};
  for (const Case& c : cases) {
    const auto start = localDayStart(c.text);
    EXPECT_EQ(start.has_value(), c.valid) << c.text;
    if (start) {
      // Turning the result back into text shows that it is midnight in local time and that the
      // date was not moved to another day.
      EXPECT_EQ(localTimeText(*start), std::string(c.text) + " 00:00:00");
    }
  }
}

TEST(HistoryStore, PruneRemovesOldEntriesAndTheirMessages) {
  TempDir dir;
  HistoryStore store;
  ASSERT_NE(store.open(dir.file()), HistoryStore::Opened::Failed);
  ASSERT_TRUE(store.addEntries({entry("1", "1001", "a", 100, {{110, "old 1", "1"}}),
                                entry("2", "1001", "a", 200, {{210, "new 2", "2"}})}));
  // The limit itself is kept: the entry taken at 200 stays and only the one at 100 goes. The
  // result counts entries, not messages.
  EXPECT_EQ(store.prune(200), 1u);
  EXPECT_EQ(numbersOf(store.search({})), std::vector<std::string>{"2"});
  EXPECT_TRUE(store.search({.text = "old"}).empty());
}

TEST(HistoryStore, AnOlderFileIsBroughtUpToDateKeepingItsEntries) {
  TempDir dir;
  const std::string path = dir.file();
  {
    // The first form of the file: no end times.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The version number is written along with the tables. It tells the store which form it has in
    // front of it and that a step is needed.
    const char* v1 =
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, user TEXT NOT NULL,"
        " project_id TEXT NOT NULL, project_name TEXT NOT NULL, number TEXT NOT NULL,"
        " source TEXT NOT NULL, taken_at INTEGER NOT NULL, ended TEXT NOT NULL DEFAULT 'held');"
        "CREATE TABLE sms (id INTEGER PRIMARY KEY, entry_id INTEGER NOT NULL,"
        " at INTEGER NOT NULL, text TEXT NOT NULL, code TEXT NOT NULL);"
        "INSERT INTO entries VALUES(1,'demo01','1001','某某网','13800000001','取号',500,"
        " 'released');"
        "INSERT INTO sms VALUES(1,1,510,'验证码 4321','4321');"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the store opens the path, so that no second connection is around while the
    // schema changes.
    sqlite3_close(db);
  }
  HistoryStore store;
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing);
  EXPECT_EQ(userVersion(path), HistoryStore::kSchemaVersion);
  auto found = store.search({.text = "4321"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].end, HistoryEnd::Released);
  // The old form did not hold when a number ended, so the time reads 0 although the end itself is
  // kept.
  EXPECT_EQ(found[0].endedAt, 0);
  // Setting an end on the updated entry shows that the new column can be written, and that a later
  // end replaces an earlier one.
  EXPECT_TRUE(store.setEnd(found[0].id, HistoryEnd::Blacklisted, 600));
  EXPECT_EQ(store.search({})[0].endedAt, 600);
  store.close();
  // Opening again changes nothing.
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing);
  EXPECT_EQ(store.count(), 1u);
}

TEST(HistoryStore, AnUnusableFileIsMovedAsideAndANewOneBegun) {
  struct Case {
    const char* name;
    std::string content;
  };
  std::string truncatedHeader = "SQLite format 3";
  // The literal stops before its zero byte, so it is added by hand. That completes the 16 bytes
  // every SQLite file starts with, and the 200 bytes after them make no usable header. The file is
  // thus recognised as a database but cannot be opened as one.
  truncatedHeader.push_back('\0');
  truncatedHeader += std::string(200, '\x7f');
  const Case cases[] = {
      {"not a database", "this is not a database file at all, just some text\n"},
      {"a damaged header", truncatedHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the store looks at the file.
    std::ofstream(path, std::ios::binary) << c.content;
    HistoryStore store;
    ASSERT_EQ(store.open(path), HistoryStore::Opened::Replaced);
    ASSERT_FALSE(store.movedAside().empty());
    EXPECT_EQ(readAll(store.movedAside()), c.content) << "the old file is kept as it was";
    // The replacement has to work at once: an entry can be added, and it is the only one there.
    ASSERT_TRUE(store.addEntry(entry("13800000001", "1001", "a", 1)));
    EXPECT_EQ(store.count(), 1u);
  }
}

TEST(HistoryStore, AFileOfANewerClientIsLeftAloneAndNoPlaceIsNoCrash) {
  TempDir dir;
  const std::string path = dir.file();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future(x); PRAGMA user_version=99;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  HistoryStore store;
  // A higher version is a failure and not damage: the file is neither moved aside nor rewritten,
  // and the version read below is still 99.
  EXPECT_EQ(store.open(path), HistoryStore::Opened::Failed);
  EXPECT_FALSE(store.isOpen());
  EXPECT_EQ(userVersion(path), 99);
  // A store that did not open turns down entries and finds nothing, so callers need no check of
  // their own before each call.
  EXPECT_FALSE(store.addEntry(entry("1", "1001", "a", 1)));
  EXPECT_TRUE(store.search({}).empty());

  // A data directory that is a file: nothing can be made there.
  std::ofstream(dir.file("blocker")) << "x";
  // The writer's constructor cannot report a failure. It shows only in enabled(), and the calls in
  // between must do no harm.
  HistoryWriter writer(dir.file("blocker/history.sqlite3"), "demo01", 180);
  writer.numberTaken({"1001", "a", "13800000001", "取号"});
  writer.codeArrived({"1001", "a", "13800000001", "取号"}, "code 1", "1");
  EXPECT_FALSE(writer.enabled());
}

TEST(HistoryWriter, CodesJoinTheNumbersEntryAndEndsAreKept) {
  TempDir dir;
  const std::string path = dir.file();
  {
    HistoryWriter writer(path, "demo01", 180);
    ASSERT_TRUE(writer.enabled());
    writer.numberTaken({"1001", "某某网", "13800000001", "取号"});
    // The same number under a second project. An entry is found by number and project together, so
    // the code for 1001 and the end for 1002 must not land on each other's entry.
    writer.numberTaken({"1002", "别家", "13800000001", "取号"});
    writer.codeArrived({"1001", "某某网", "13800000001", "取号"}, "验证码 1111", "1111");
    writer.numberEnded("13800000001", "1002", HistoryEnd::Released);
    // A code for a number the history has not seen gets an entry of its own.
    writer.codeArrived({"1003", "新项目", "13900000009", "取号"}, "验证码 9999", "9999");
    writer.flush();
  }
  HistoryStore store;
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing);
  const auto p1001 = store.search({.project = "1001"});
  ASSERT_EQ(p1001.size(), 1u);
  EXPECT_EQ(p1001[0].lastCode(), "1111");
  // No end was recorded for this project, so the end of the other one has not spilled over.
  EXPECT_EQ(p1001[0].end, HistoryEnd::Held);
  const auto p1002 = store.search({.project = "1002"});
  ASSERT_EQ(p1002.size(), 1u);
  EXPECT_TRUE(p1002[0].messages.empty());
  EXPECT_EQ(p1002[0].end, HistoryEnd::Released);
  const auto p1003 = store.search({.project = "1003"});
  ASSERT_EQ(p1003.size(), 1u);
  EXPECT_EQ(p1003[0].projectName, "新项目");
  EXPECT_EQ(p1003[0].lastCode(), "9999");
}

TEST(HistoryWriter, RetentionDropsOldEntriesAndZeroKeepsNothing) {
  TempDir dir;
  const std::string path = dir.file();
  const std::int64_t now = nowSeconds();
  {
    HistoryStore store;
    ASSERT_NE(store.open(path), HistoryStore::Opened::Failed);
    // One day on either side of the 30 days the writer is given, so the seconds the test takes
    // cannot change the outcome.
    ASSERT_TRUE(store.addEntries({entry("old", "1001", "a", now - 31 * 24 * 3600),
                                  entry("new", "1001", "a", now - 29 * 24 * 3600)}));
  }
  {
    // Nothing is recorded here; opening and closing the writer is enough to drop the old entry.
    HistoryWriter writer(path, "demo01", 30);
    ASSERT_TRUE(writer.enabled());
  }
  {
    HistoryStore store;
    ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing);
    EXPECT_EQ(numbersOf(store.search({})), std::vector<std::string>{"new"});
  }
  {
    // Zero days switches the history off and also removes the file left by the earlier blocks,
    // entry included.
    HistoryWriter off(path, "demo01", 0);
    EXPECT_FALSE(off.enabled());
    off.numberTaken({"1001", "a", "13800000001", "取号"});
    off.codeArrived({"1001", "a", "13800000001", "取号"}, "code 1", "1");
    off.flush();
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(HistoryWriter, TwoWritersOnOneFileLoseNothing) {
  // The window and a CLI run at once: two connections, each its own thread.
  TempDir dir;
  const std::string path = dir.file();
  constexpr int kEach = 150;
  const auto write = [&](const std::string& user) {
    // There is no flush: the writer goes out of scope before the thread ends, so after join() what
    // it still held has to be in the file.
    HistoryWriter writer(path, user, 180);
    for (int i = 0; i < kEach; ++i) {
      const std::string number = std::to_string(13800000000LL + i);
      // Both threads use the same numbers and project, so only the user keeps their entries apart.
      // Each user must end up with 150 entries, and the text carries the user's name to show a
      // message that went to the wrong one.
      writer.numberTaken({"1001", "a", number, "取号"});
      writer.codeArrived({"1001", "a", number, "取号"}, user + " " + number, number);
    }
  };
  std::thread gui(write, "gui");
  std::thread cli(write, "cli");
  gui.join();
  cli.join();
  HistoryStore store;
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing);
  for (const char* user : {"gui", "cli"}) {
    const auto found = store.search({.user = user});
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kEach)) << user;
    for (const auto& e : found) {
      ASSERT_EQ(e.messages.size(), 1u) << user << " " << e.number;
      EXPECT_EQ(e.messages[0].text, std::string(user) + " " + e.number);
    }
  }
}

TEST(HistoryWriter, ProjectNamesComeFromTheItemText) {
  struct Case {
    const char* item;
    const char* name;
  };
  // The name is what lies between the bracketed id and the price part. Without a bracket the whole
  // text is the name, and an id alone gives an empty one.
  const Case cases[] = {{"[1001]某某网 - {价格}：0.5", "某某网"},
                        {"[1001]某某网", "某某网"},
                        {"[1001]", ""},
                        {"某某网", "某某网"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(projectNameOfItem(c.item), c.name) << c.item;
}

TEST(HistoryCommands, ThePageShowsTheNewestAndSaysSoAndTheExportHoldsEveryMatch) {
  TempDir dir;
  const std::string path = dir.file();
  {
    HistoryStore store;
    ASSERT_NE(store.open(path), HistoryStore::Opened::Failed);
    ASSERT_TRUE(store.addEntries({entry("13800000001", "1001", "a", 100),
                                  entry("13800000002", "1001", "a", 200),
                                  entry("13800000003", "1001", "a", 300),
                                  entry("13800000004", "1001", "a", 400, {}, "other")}));
  }
  // The commands work for one user, so the entry of "other" must not appear although it is the
  // newest.
  HistoryCommands commands(path, "demo01", true);
  const HistorySearch page = commands.search({}, 2);
  EXPECT_EQ(numbersOf(*page.entries), (std::vector<std::string>{"13800000003", "13800000002"}));
  // Three entries match and two are shown, so the page says there are more. With a limit of 3 they
  // fit exactly and the message is empty.
  EXPECT_EQ(page.message, kHistoryMore);
  EXPECT_EQ(commands.search({}, 3).message, "");
  EXPECT_EQ(commands.search({.since = "2026-2-1"}).message, kHistoryBadDate);
  EXPECT_EQ(HistoryCommands(path, "demo01", false).search({}).message, kHistoryOff);

  const std::string csv = dir.file("out.csv");
  EXPECT_EQ(commands.exportCsv({}, csv), "已导出 3 条记录");
  const std::string text = readAll(csv);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // text begins with the UTF-8 byte order mark.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  for (const char* n : {"13800000001", "13800000002", "13800000003"})
    EXPECT_NE(text.find(n), std::string::npos) << n;
  EXPECT_EQ(text.find("13800000004"), std::string::npos) << "another user's entry";
  struct stat info {};
  ASSERT_EQ(::stat(csv.c_str(), &info), 0);
  // The export holds the same numbers and messages as the database, so it gets the same access for
  // its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(commands.exportCsv({}, dir.file("no/such/dir/out.csv")), "已导出 3 条记录");
}

TEST(HistoryCommands, ASearchFindsWhatWasRecordedBeforeItWasAsked) {
  // The page searches right after a take or a retake; the writer may still hold the entries.
  TempDir dir;
  auto writer = std::make_shared<HistoryWriter>(dir.file(), "demo01", 180);
  HistoryCommands commands(dir.file(), "demo01", true);
  // With the writer known, a search can have it store what it still holds before reading the file.
  commands.setWriter(writer);
  // An empty answer first, so that the later one must come from the takes below and not from an
  // earlier result.
  ASSERT_TRUE(commands.search({}).entries->empty());
  constexpr int kTaken = 200;
  for (int i = 0; i < kTaken; ++i)
    writer->numberTaken({"1234", "某应用", std::to_string(13800000000 + i), "取号"});
  // The limit of 0 lifts the page size; otherwise a full page could hide missing entries.
  EXPECT_EQ(commands.search({}, 0).entries->size(), std::size_t{kTaken});
}

TEST(HistoryCsv, CellsAreQuotedAndFormulasDefused) {
  HistoryEntry e =
      entry("+8613800000001", "1001", "a,b", 0, {{0, "=HYPERLINK(\"x\")\r\n第二行", "@1"}});
  const std::string csv = historyCsv({e}, false);
  // A cell starting with +, = or @ could be run as a formula by a spreadsheet, so an apostrophe
  // goes in front to make it text.
  EXPECT_NE(csv.find(",'+8613800000001,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"a,b\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'@1,"), std::string::npos) << csv;
  // Both rules apply to one cell: the apostrophe comes first inside the quotes, each inner quote
  // is doubled, and the line break stays as it is because the cell is quoted.
  EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"x\"\")\r\n第二行\""), std::string::npos) << csv;
}

}  // namespace
