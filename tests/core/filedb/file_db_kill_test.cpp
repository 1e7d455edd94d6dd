// The client killed (SIGKILL) in the middle of writing its records: afterwards every record
// holds its old or its new value, never a cut one, and the next start removes the temporary
// files the killed writes left behind. The writer is tests/helpers/record_writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/filedb/file_db.h"
#include "core/filedb/remembered_account.h"
#include "record_values.h"
#include "temp_files.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

using test::TempDir;

// A record_writer run with `args`.
class Writer : public test::ChildProcess {
 public:
  explicit Writer(const std::vector<std::string>& args)
      : ChildProcess(SMSDESK_RECORD_WRITER, args) {}
};

// "writing N" gives N; anything else nothing.
std::optional<long long> writingNumber(const std::string& line) {
  constexpr std::string_view kWriting = "writing ";
  if (!line.starts_with(kWriting)) return std::nullopt;
  return std::stoll(line.substr(kWriting.size()));
}

std::vector<fs::path> temporaries(const fs::path& directory) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".~") && name.ends_with(".tmp")) found.push_back(entry.path());
  }
  return found;
}

void touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, "half", 4), 4);
  ::close(fd);
}

// Which of the writer's values N a record holds.
enum Record { kAccount, kText, kNumber, kFraction, kRecords };
constexpr std::array<const char*, kRecords> kRecordNames = {"account", "text", "number",
                                                            "fraction"};

// The value number each record holds, or nothing when it holds none of the writer's values.
std::array<std::optional<long long>, kRecords> readValues(
    const std::string& root, const std::vector<long long>& candidates) {
  std::array<std::optional<long long>, kRecords> out;
  const RememberedAccount account = readRememberedAccount(root);
  FileDb db;
  if (!db.openDatabase(root, kSettingsDatabase)) return out;
  std::string text;
  std::int64_t number = -1;
  double fraction = -1;
  db.read(killtest::kText, text);
  db.read(killtest::kNumber, number);
  db.read(killtest::kFraction, fraction);
  for (const long long n : candidates) {
    if (account.action == RememberedAccount::Action::Fill && account.user == killtest::user(n) &&
        account.password == killtest::password(n))
      out[kAccount] = n;
    if (text == killtest::text(n)) out[kText] = n;
    if (number == n) out[kNumber] = n;
    if (fraction == killtest::fraction(n)) out[kFraction] = n;
  }
  return out;
}

TEST(FileDbKill, RecordsAreOldOrNewAfterAKillAndTheNextStartRemovesTemporaries) {
  TempDir dir;
  const std::string root = (dir.path() / "data" / "smsdesk").string();
  const fs::path database = fs::path(root) / std::string(kSettingsDatabase);

  // Value 0 of every record, written before the first kill.
  readRememberedAccount(root);
  ASSERT_TRUE(writeRememberedAccount(root, killtest::user(0), killtest::password(0)));
  {
    FileDb db;
    ASSERT_TRUE(db.openDatabase(root, kSettingsDatabase));
    ASSERT_TRUE(db.write<std::string>(killtest::kText, killtest::text(0)));
    ASSERT_TRUE(db.write<std::int64_t>(killtest::kNumber, 0));
    ASSERT_TRUE(db.write<double>(killtest::kFraction, killtest::fraction(0)));
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> writesBeforeKill(1, 3);
  std::uniform_int_distribution<int> delayMicros(0, 4000);

  constexpr int kKills = 200;
  std::array<long long, kRecords> held{};  // what each record held after the last round
  long long next = 1;
  int cutWrites = 0;  // rounds in which some record kept the value before the last one begun
  std::size_t leftByKills = 0;
  std::vector<fs::path> leftLastRound;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Writer writer({root, std::to_string(next)});
    ASSERT_TRUE(writer.started());
    // The kill lands at a random point after the writer has begun a given write.
    long long last = next - 1;
    for (int seen = 0, wanted = writesBeforeKill(random); seen < wanted;) {
      const auto line = writer.line();
      ASSERT_TRUE(line.has_value()) << "the writer stopped on its own";
      if (const auto n = writingNumber(*line)) {
        last = *n;
        // Its start has removed what the last round's kill left behind.
        if (seen++ == 0) {
          for (const auto& path : leftLastRound) EXPECT_FALSE(fs::exists(path)) << path;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ASSERT_EQ(::kill(writer.pid(), SIGKILL), 0);
    while (const auto line = writer.line())
      if (const auto n = writingNumber(*line)) last = *n;
    const int status = writer.wait();
    ASSERT_TRUE(test::killedBySigkill(status)) << "status " << status;

    // Value `last` was being written when the kill came: each record holds it, or the value
    // before it (this round's previous one, or what the record held before this round).
    std::vector<long long> candidates{last};
    if (last - 1 >= next) candidates.push_back(last - 1);
    for (const long long h : held) candidates.push_back(h);
    const auto values = readValues(root, candidates);
    bool cut = false;
    for (int r = 0; r < kRecords; ++r) {
      ASSERT_TRUE(values[r].has_value()) << kRecordNames[r] << " holds none of the values";
      const long long before = last - 1 >= next ? last - 1 : held[r];
      ASSERT_TRUE(*values[r] == last || *values[r] == before)
          << kRecordNames[r] << " holds value " << *values[r] << ", not " << last << " or "
          << before;
      cut = cut || *values[r] != last;
      held[r] = *values[r];
    }
    if (cut) ++cutWrites;
    next = last + 1;
    leftLastRound = temporaries(database);
    leftByKills += leftLastRound.size();
  }

  // Besides what the last kill left, one file of a writer that is surely gone and one of a living
  // one (this process): only the first may go.
  {
    Writer gone({root});
    ASSERT_TRUE(gone.started());
    const pid_t deadPid = gone.pid();
    gone.wait();
    touch(database / "商户信息" / (".~" + std::to_string(deadPid) + "-0.tmp"));
  }
  const fs::path living = database / "商户信息" / (".~" + std::to_string(::getpid()) + "-7.tmp");
  touch(living);
  std::cout << "[ kill test ] " << kKills << " kills, " << cutWrites
            << " of them during a write that was lost; " << leftByKills
            << " temporary files left behind by them (seed " << seed << ")\n";

  const auto before = readValues(root, {held.begin(), held.end()});
  Writer start({root});
  ASSERT_TRUE(start.started());
  const int status = start.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(temporaries(database), std::vector<fs::path>{living});
  EXPECT_EQ(readValues(root, {held.begin(), held.end()}), before) << "the start changes no record";
}

}  // namespace
