// The log: a line per request with endpoint, duration and outcome, workers' start and stop,
// the rotating file's size limit, and never a password (not even in debug lines).
#include "core/common/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "core/common/background_worker.h"
#include "core/session/platform_call.h"
#include "core/session/session.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;

// Everything written to stderr (fd 2) while it lives.
class StderrCapture {
 public:
  // Stdio is flushed before descriptor 2 is swapped, so text buffered earlier goes to the old
  // stderr and not into the file. The duplicate in saved_ is the only way back to that stderr.
  explicit StderrCapture(fs::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    // O_TRUNC starts each capture empty, so two captures may use the same file one after the
    // other. open() creates the file but not its directory, which is why the tests create dir
    // first.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture before reading, so the file is complete. What is written to stderr after this
  // call is no longer caught.
  std::string text() {
    restore();
    std::ifstream in(file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  // Runs from both text() and the destructor. saved_ at -1 marks the descriptor as already put
  // back, so the second call does nothing and closes no descriptor twice.
  void restore() {
    if (saved_ < 0) return;
    // Text still buffered belongs to the capture and has to reach the file before descriptor 2
    // points elsewhere.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

// Gives the permission bits, with setuid, setgid and sticky included. A failed stat gives 0, which
// differs from the 0600 and 0700 the tests expect, so a missing path fails the check.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The log is configured for the whole process, so each test sets its own options and the
// destructor puts empty ones back. The constructor only clears dir; a test that needs it before
// the first log line creates it.
class Log : public ::testing::Test {
 protected:
  Log() {
    // The process id keeps test programs running side by side apart. Removing the directory clears
    // what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("smsdesk-log-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  ~Log() override {
    // The test's options go before its directory does, so that nothing logged afterwards is aimed
    // at the removed path.
    log::configure({});
    fs::remove_all(dir);
  }
  // Flushes before reading, as the latest lines may not have reached the file yet. A file that is
  // not there reads as empty text.
  std::string text(const std::string& name = "smsdesk.log") {
    log::flush();
    std::ifstream in(dir / "smsdesk" / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string file() const { return (dir / "smsdesk" / "smsdesk.log").string(); }

  fs::path dir;
};

TEST_F(Log, NothingIsOpenedBeforeTheFirstLine) {
  log::configure({file(), false});
  // configure() alone must leave no trace on disk; the directory appears with the first line.
  EXPECT_FALSE(fs::exists(dir / "smsdesk"));
  log::info("first");
  EXPECT_NE(text().find("first"), std::string::npos);
}

TEST_F(Log, RequestsAndWorkersAreLoggedWithoutThePassword) {
  test::SimServer sim;
  fs::create_directories(dir);
  // In place before the log is configured for stderr, so that the debug lines of the requests
  // below all land in stderr.txt.
  StderrCapture err(dir / "stderr.txt");
  log::configure({file(), /*toStderr=*/true});  // debug lines as well
  Session session;
  session.update([&](SessionData& d) {
    d.lineAddress = sim.line();
    d.services = ServiceAddresses::build(sim.line());
  });
  // The worker below asks with the credentials this sign-in leaves in the session, so the test
  // stops here if it fails.
  ASSERT_TRUE(signIn(session, "demo01", "demo123456").success);
  // A refused sign-in sends a password too, so both passwords have to be missing from the output.
  EXPECT_FALSE(signIn(session, "demo01", "wrongpass1").success);
  {
    // Declared before the worker and so destroyed after it: the thread can't be left with a dead
    // promise. The inner block ends the worker's life before the log is read, which is what puts
    // its "stopped" line there in time.
    std::promise<void> asked;
    BackgroundWorker worker("balance check");
    worker.start([&](const StopSignal& stop) {
      const RequestContext c = requestContextOf(session.snapshot());
      askPlatform(ApiRequest(c.dockingAddress, "yh_gx", c.credentials), RequestKind::Query, &stop);
      asked.set_value();
    });
    // Waits until the request is over. Leaving the block earlier could stop the worker in the
    // middle of it, and its line would then end in "stopped" instead of "reply".
    asked.get_future().wait();
  }
  const std::string log = text();
  const std::string debugLines = err.text();
  EXPECT_NE(log.find("worker balance check started"), std::string::npos) << log;
  EXPECT_NE(log.find("worker balance check stopped"), std::string::npos);
  EXPECT_NE(log.find("request sign "), std::string::npos);
  EXPECT_NE(log.find("request yh_gx "), std::string::npos);
  EXPECT_NE(log.find(" ms reply "), std::string::npos);
  EXPECT_EQ(log.find(" ms stopped"), std::string::npos);
  // The redacted URL is a debug line: on stderr with --verbose, never in the file.
  EXPECT_NE(debugLines.find("/sign/username=***&password=***"), std::string::npos) << debugLines;
  EXPECT_EQ(log.find("password=***"), std::string::npos);
  for (const std::string& out : {log, debugLines}) {
    EXPECT_EQ(out.find("demo123456"), std::string::npos);
    EXPECT_EQ(out.find("wrongpass1"), std::string::npos);
  }
}

TEST_F(Log, VerboseSendsDebugLinesToStderrAndKeepsTheFileAtInfo) {
  fs::create_directories(dir);
  // The quiet round comes first and both rounds use the same log file.
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    StderrCapture err(dir / "stderr.txt");
    log::configure({file(), verbose});
    // Each round writes its own words. Lines of the quiet round that are still in the log file
    // therefore can't satisfy or upset the checks of the verbose one.
    log::debug(verbose ? "debug-verbose" : "debug-quiet");
    log::info(verbose ? "info-verbose" : "info-quiet");
    const std::string onStderr = err.text();
    const std::string inFile = text();
    const std::string tag = verbose ? "verbose" : "quiet";
    EXPECT_EQ(inFile.find("debug-" + tag), std::string::npos) << inFile;
    EXPECT_NE(inFile.find("info-" + tag), std::string::npos) << inFile;
    // Comparing "found" with verbose checks both directions: the line must be there in the verbose
    // round and absent in the quiet one.
    EXPECT_EQ(onStderr.find("debug-" + tag) != std::string::npos, verbose) << onStderr;
    EXPECT_EQ(onStderr.find("info-" + tag) != std::string::npos, verbose) << onStderr;
  }
}

// The log may hold what a user would rather not share with others on the machine: its
// directory is 0700 and every file 0600 whatever the umask, rotated ones included, and a
// directory or file left wider by an older build is narrowed.
TEST_F(Log, TheDirectoryAndEveryFileAreTheUsersAlone) {
  struct Case {
    const char* name;
    unsigned oldDirMode;   // 0: no directory yet
    unsigned oldFileMode;  // 0: no file yet
  };
  for (const Case& c : {Case{"Fresh", 0, 0}, Case{"LeftWide", 0755, 0644}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    if (c.oldDirMode) {
      fs::create_directories(dir / "smsdesk");
      ::chmod((dir / "smsdesk").c_str(), c.oldDirMode);
    }
    if (c.oldFileMode) {
      std::ofstream(file()) << "old line\n";
      ::chmod(file().c_str(), c.oldFileMode);
    }
    // A umask of 0 takes no bits away, so the modes found below are the log's own doing. Under
    // 022, for example, a directory made with 0755 and one made with 0777 would look alike. The
    // umask belongs to the whole process and is put back after the flush.
    const mode_t saved = ::umask(0);
    log::Options options{file(), false};
    options.fileBytes = 2048;
    options.fileCount = 3;
    log::configure(options);
    for (int i = 0; i < 200; ++i) log::info("line " + std::to_string(i) + std::string(40, 'x'));
    log::flush();
    ::umask(saved);

    EXPECT_EQ(modeOf(dir / "smsdesk"), 0700u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir / "smsdesk")) {
      ++files;
      EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
    }
    // Without this count the mode checks could pass on a single file and say nothing about rotated
    // ones.
    EXPECT_EQ(files, 3) << "the rotation ran";
    // Ends logging to this directory before the next round removes it.
    log::configure({});
  }
}

// The null stop signal leaves the request to end by itself, and the phase timeout of 2000 ms keeps
// the test short if the connection is not refused at once.
TEST_F(Log, AnUnansweredRequestIsAWarning) {
  log::configure({file(), false});
  // Nothing listens on this loopback port.
  askPlatform(ApiRequest("127.0.0.1:9", "yh_gx", Credentials{"demo01", "secret99"}),
              RequestKind::Query, nullptr, AskOptions{.phaseTimeoutMs = 2000});
  const std::string log = text();
  EXPECT_NE(log.find("[warning]"), std::string::npos) << log;
  EXPECT_NE(log.find("request yh_gx "), std::string::npos);
  EXPECT_NE(log.find("no reply"), std::string::npos);
}

TEST_F(Log, TheFileRotatesWithinItsLimit) {
  log::Options options{file(), false};
  // 500 lines of at least 46 characters make over 23000 bytes against 3 files of 4096, which is
  // 12288. The limit on the number of files is therefore reached as well as the one on their size.
  options.fileBytes = 4096;
  options.fileCount = 3;
  log::configure(options);
  for (int i = 0; i < 500; ++i) log::info("line " + std::to_string(i) + std::string(40, 'x'));
  log::flush();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "smsdesk")) {
    ++files;
    // Up to 200 bytes over the limit are accepted, more than the 48 characters of text in the
    // longest line.
    EXPECT_LE(entry.file_size(), 4096u + 200u) << entry.path();
  }
  EXPECT_EQ(files, 3);
  // The newest line has to be in smsdesk.log itself, not in one of the rotated files.
  EXPECT_NE(text().find("line 499"), std::string::npos);
}

}  // namespace
}  // namespace smsdesk
