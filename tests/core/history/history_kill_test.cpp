// The client killed (SIGKILL) while codes arrive: every code it had shown is in the history
// afterwards, and the file opens as it is (never moved aside as damaged). The client is
// tests/helpers/history_code_writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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

#include "core/history/history_store.h"

// Checks that the history survives its writer dying at a random moment. Each round spawns a child
// process with its stdout on a pipe, waits for a few "shown N" lines, kills the child after a
// random delay, then drains the pipe and collects the numbers announced. The rounds share one
// database file, so damage left by one kill would meet the next child. At the end this process
// opens the file itself and looks up the collected numbers among the stored codes.
extern char** environ;

using namespace smsdesk;
namespace fs = std::filesystem;

namespace {

// A running history_code_writer with its stdout on a pipe; killed and reaped when dropped.
class Writer {
 public:
  explicit Writer(const std::vector<std::string>& args) {
    int fds[2];
    // The pipe ends close on exec, so the child keeps only the copy that dup2 puts on its stdout.
    // On failure both members stay -1 and started() is false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> all{SMSDESK_HISTORY_CODE_WRITER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must not change or go away before
    // posix_spawn returns.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end has to be closed as well, or read() would never report the end after
    // the child dies and line() would hang.
    out_ = fds[0];
  }
  ~Writer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool started() const { return pid_ > 0 && out_ >= 0; }
  pid_t pid() const { return pid_; }

  // The next line the writer printed; nothing once it is gone and everything is read.
  std::optional<std::string> line() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // A last piece without its newline stays in the buffer and is not returned, so a line cut
      // short by the kill does not count as shown.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgetting the pid keeps the destructor from signalling or waiting for a process that is
    // already reaped.
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// "shown 42" gives 42; a line with another beginning gives nothing and the caller skips it.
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
    // What the child printed before it died is still in the pipe and counts as shown, so it is
    // read to the end before the file is judged.
    while (const auto line = writer.line()) {
      if (const auto n = shownNumber(*line)) {
        shown.insert(*n);
        next = *n + 1;
      }
    }
    const int status = writer.wait();
    // A writer that exited or crashed by itself would not test the kill, so another status fails
    // the round.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // Codes taken but not yet shown may be there too; those numbers are not used again.
    next += 100;
  }

  HistoryStore store;
  ASSERT_EQ(store.open(path), HistoryStore::Opened::Existing) << "the kills damaged the file";
  std::set<long long> kept;
  for (const HistoryEntry& e : store.search({}))
    for (const HistorySms& m : e.messages) kept.insert(std::stoll(m.code));
  std::vector<long long> lost;
  // Only shown codes missing from the file are errors; the file may hold more than was shown.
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
