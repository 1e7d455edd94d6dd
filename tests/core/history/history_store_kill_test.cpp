// The client killed (SIGKILL) while codes arrive: every code it had shown is in the history
// afterwards, and the file opens as it is (never moved aside as damaged). The client is
// tests/helpers/history_code_writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/history/history_store.h"

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

// A history_code_writer run with `args`.
class Writer : public test::ChildProcess {
 public:
  explicit Writer(const std::vector<std::string>& args)
      : ChildProcess(SMSDESK_HISTORY_CODE_WRITER, args) {}
};

std::optional<long long> shownNumber(const std::string& line) {
  constexpr std::string_view kShown = "shown ";
  if (!line.starts_with(kShown)) return std::nullopt;
  return std::stoll(line.substr(kShown.size()));
}

TEST(HistoryKill, EveryShownCodeSurvivesAKill) {
  std::string pattern = (fs::temp_directory_path() / "history-kill-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const std::string path = (dir / "history.sqlite3").string();

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> shownBeforeKill(1, 4);
  std::uniform_int_distribution<int> delayMicros(0, 3000);

  constexpr int kKills = 120;
  std::set<long long> shown;
  long long next = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Writer writer({path, std::to_string(next)});
    ASSERT_TRUE(writer.started());
    for (int seen = 0, wanted = shownBeforeKill(random); seen < wanted;) {
      const auto line = writer.line();
      ASSERT_TRUE(line.has_value()) << "the writer stopped on its own";
      if (const auto n = shownNumber(*line)) {
        shown.insert(*n);
        next = *n + 1;
        ++seen;
      }
    }
    // The kill lands anywhere in the next code's writing.
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ASSERT_EQ(::kill(writer.pid(), SIGKILL), 0);
    while (const auto line = writer.line()) {
      if (const auto n = shownNumber(*line)) {
        shown.insert(*n);
        next = *n + 1;
      }
    }
    const int status = writer.wait();
    ASSERT_TRUE(test::killedBySigkill(status)) << "status " << status;
    // Codes taken but not yet shown may be there too; those numbers are not used again.
    next += 100;
  }

  HistoryStore store;
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing) << "the kills damaged the file";
  std::set<long long> kept;
  for (const HistoryEntry& e : store.search({}))
    for (const HistorySms& m : e.messages) kept.insert(std::stoll(m.code));
  std::vector<long long> lost;
  for (const long long n : shown)
    if (!kept.count(n)) lost.push_back(n);
  EXPECT_TRUE(lost.empty()) << lost.size() << " shown codes are not in the history, the first "
                            << lost.front();
  std::cout << "[ kill test ] " << kKills << " kills, " << shown.size() << " codes shown, "
            << kept.size() << " kept (seed " << seed << ")\n";
  store.close();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
