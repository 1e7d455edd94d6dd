// The log: a line per request with endpoint, duration and outcome, workers' start and stop,
// the rotating file's size limit, and never a password (not even in debug lines).
#include "core/common/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

// The directory is named by process id, so tests in one process share it. It is emptied both
// before and after each test, and a leftover from a crashed run can't satisfy a search.
class Log : public ::testing::Test {
 protected:
  Log() {
    dir = fs::temp_directory_path() / ("smsdesk-log-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  ~Log() override {
    // Default options replace this test's path before its directory is removed, so the settings
    // don't carry over to the next test.
    log::configure({});
    fs::remove_all(dir);
  }
  std::string text(const std::string& name = "smsdesk.log") {
    // Written lines may still be buffered, so the file is read only after a flush. A missing file
    // reads as an empty string.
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
  EXPECT_FALSE(fs::exists(dir / "smsdesk"));
  log::info("first");
  EXPECT_NE(text().find("first"), std::string::npos);
}

TEST_F(Log, RequestsAndWorkersAreLoggedWithoutThePassword) {
  test::SimServer sim;
  log::configure({file(), /*toStderr=*/true});  // debug lines as well
  Session session;
  session.update([&](SessionData& d) {
    d.lineAddress = sim.line();
    d.services = ServiceAddresses::build(sim.line());
  });
  // One accepted and one refused sign-in, so that both passwords have passed through a request
  // before the log is searched for them.
  ASSERT_TRUE(signIn(session, "demo01", "demo123456").success);
  EXPECT_FALSE(signIn(session, "demo01", "wrongpass1").success);
  {
    // Declared before the worker so that it is destroyed after it: the worker's function holds a
    // reference to it.
    std::promise<void> asked;
    BackgroundWorker worker("balance check");
    worker.start([&](const StopSignal& stop) {
      const RequestContext c = requestContextOf(session.snapshot());
      askPlatform(ApiRequest(c.dockingAddress, "yh_gx", c.credentials), RequestKind::Query, &stop);
      asked.set_value();
    });
    // Without this wait the block could end while the request is still running, and the request
    // might be logged as stopped, which is checked against below. The end of the block then
    // destroys the worker, which gives the stop line.
    asked.get_future().wait();
  }
  const std::string log = text();
  EXPECT_NE(log.find("worker balance check started"), std::string::npos) << log;
  EXPECT_NE(log.find("worker balance check stopped"), std::string::npos);
  EXPECT_NE(log.find("request sign "), std::string::npos);
  EXPECT_NE(log.find("request yh_gx "), std::string::npos);
  EXPECT_NE(log.find(" ms reply "), std::string::npos);
  EXPECT_EQ(log.find(" ms stopped"), std::string::npos);
  EXPECT_NE(log.find("password=***"), std::string::npos);  // the redacted URL, debug level
  EXPECT_EQ(log.find("demo123456"), std::string::npos);
  EXPECT_EQ(log.find("wrongpass1"), std::string::npos);
}

TEST_F(Log, AnUnansweredRequestIsAWarning) {
  log::configure({file(), false});
  // Nothing listens on this loopback port.
  askPlatform(ApiRequest("127.0.0.1:9", "yh_gx", Credentials{"demo01", "secret99"}),
              RequestKind::Query, nullptr, AskOptions{.phaseTimeoutMs = 2000});
  const std::string log = text();
  // The whole log is printed if the check fails.
  EXPECT_NE(log.find("[warning]"), std::string::npos) << log;
  EXPECT_NE(log.find("request yh_gx "), std::string::npos);
  EXPECT_NE(log.find("no reply"), std::string::npos);
}

TEST_F(Log, TheFileRotatesWithinItsLimit) {
  log::Options options{file(), false};
  options.fileBytes = 4096;
  options.fileCount = 3;
  log::configure(options);
  // Each message has 46 to 48 characters, 23890 in all before any prefix. Three files of 4096
  // bytes hold 12288, so the oldest lines have to be dropped.
  for (int i = 0; i < 500; ++i) log::info("line " + std::to_string(i) + std::string(40, 'x'));
  log::flush();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "smsdesk")) {
    ++files;
    // The 200 bytes are slack, so a file may end slightly above the limit.
    EXPECT_LE(entry.file_size(), 4096u + 200u) << entry.path();
  }
  // The count includes the current file, smsdesk.log, which must hold the newest line.
  EXPECT_EQ(files, 3);
  EXPECT_NE(text().find("line 499"), std::string::npos);
}

}  // namespace
}  // namespace smsdesk
