// What the number page, the send page and the channel windows record in the history, against the
// simulated platform: every way a number is taken, its code (kept before the window shows it), and
// every way it ends.
#include "core/history/history_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/channels/channel_model.h"
#include "core/channels/channel_replies.h"
#include "core/net/service_addresses.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/number_page.h"
#include "core/projects/send_page.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::SimServer;
using namespace std::chrono_literals;

// Runs the pages and the channel windows against a simulated server and compares what they report
// to a history recorder with the exact lines expected. The fake recorder turns each call into one
// line of text, and while a code is being reported it also looks at whether the list or window
// already displays it, which would change the line and fail the comparison. Time comes from a
// manual clock, so timeouts need no waiting. One test puts the real writer in place of the fake
// and reads its file back through a second store.
const std::string kProject = "[1234]某应用 - {价格}：0.50";

// Records what it is told, one line each, and what the number list showed at each code.
class FakeRecorder : public HistoryRecorder {
 public:
  // Without a list there is nothing to look at, and codeArrived leaves out the check for a code
  // already shown.
  explicit FakeRecorder(NumberList* list = nullptr) : list_(list) {}
  void numberTaken(const TakenNumber& t) override {
    add("taken " + t.projectId + " " + t.projectName + " " + t.number + " " + t.source);
  }
  // Looks for a row with the same number and a code that is not empty. Finding one means the row
  // was filled before the recorder was told, and the added words make the line differ from the
  // expected one.
  void codeArrived(const TakenNumber& t, const std::string& sms, const std::string& code) override {
    std::string shown;
    if (list_)
      for (const auto& row : list_->rows())
        if (row.number == t.number && !row.code.empty()) shown = " (already shown)";
    add("code " + t.projectId + " " + t.number + " " + code + " " + sms + shown);
  }
  void numberEnded(const std::string& number, const std::string& projectId,
                   HistoryEnd end) override {
    add("ended " + projectId + " " + number + " " + std::string(historyEndWord(end)));
  }
  // Returns a copy made under the lock, so the caller can go through it while further calls add
  // lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  NumberList* list_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The order of the members matters: `list` and the recorder refer to the rows of `model`, and
// `commands` is built from the model and the clock, so those have to be declared first.
class HistoryRecording : public ::testing::Test {
 protected:
  HistoryRecording() {
    context = test::demoContext(sim);
    selected.set(kProject);
    // The word given here comes back as the source at the end of each "taken" line.
    model.setHistory({recorder, "取号"});
  }

  AcquireResult acquire(const std::string& count) {
    AcquireInput input;
    input.projectText = kProject;
    input.countText = [count] { return count; };
    return commands.acquire(input, stop);
  }

  SimServer sim;
  RequestContext context;
  NumberPageModel model;
  NumberList& list = model.rows();
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>(&model.rows());
  ManualClock clock;
  // The context is read when a command asks for it, not when the member is built, because the
  // constructor body fills it in only after all members exist.
  NumberPageCommands commands{model, [this] { return context; }, clock};
  StopSignal stop;
  SharedText selected;
};

// Each step adds its lines in the order of the calls, and the whole list is compared, so a
// missing, doubled or misplaced record fails. Taking the third number again through reuse adds a
// second "taken" line with no end in between, while the specified path writes an end first.
TEST_F(HistoryRecording, EveryWayANumberIsTakenAndEnds) {
  ASSERT_EQ(acquire("2").added, 2);
  const std::string first = list.at(0)->number;
  const std::string second = list.at(1)->number;
  ASSERT_TRUE(commands.release(list.at(0)->id, stop));
  // The released row has left the list, so index 0 is now the second number.
  ASSERT_TRUE(commands.blacklist(list.at(0)->id, stop));
  ASSERT_EQ(acquire("1").added, 1);
  const std::string third = list.at(0)->number;
  ASSERT_EQ(commands.reuse(list.at(0)->id, kProject, stop).kind, ReuseResult::Kind::Reused);
  // The specified path releases the list first, then takes the same number again.
  ASSERT_EQ(commands.acquireSpecified(kProject, third, stop).kind, SpecifiedResult::Kind::Added);
  commands.blacklistAll(stop);

  EXPECT_EQ(recorder->lines(), (std::vector<std::string>{
                                   "taken 1234 某应用 " + first + " 取号",
                                   "taken 1234 某应用 " + second + " 取号",
                                   "ended 1234 " + first + " released",
                                   "ended 1234 " + second + " blacklisted",
                                   "taken 1234 某应用 " + third + " 取号",
                                   "taken 1234 某应用 " + third + " 取号",
                                   "ended 1234 " + third + " released",
                                   "taken 1234 某应用 " + third + " 取号",
                                   "ended 1234 " + third + " blacklisted",
                               }));
}

// Two numbers are taken and only the first gets an SMS. The first pass of the poller delivers its
// code, and the second pass, after the clock has moved, gives up on the other.
TEST_F(HistoryRecording, ACodeIsRecordedBeforeItsRowShowsItAndAGiveUpIsAnEnd) {
  ASSERT_EQ(acquire("2").added, 2);
  const std::string first = list.at(0)->number;
  const std::string second = list.at(1)->number;
  CodePoller poller(list, fixedRequestContext(context), selected, clock, {}, model.history());
  sim.deliverSms(first, "【某应用】验证码：482913，5分钟内有效。");
  poller.runPass(stop);
  ASSERT_EQ(list.at(0)->code, "482913");
  // One second past the limit of 180 seconds that the status text below names.
  clock.advance(181s);
  poller.runPass(stop);
  ASSERT_EQ(list.at(1)->status, "已停止获取原因：180秒内未取到短信");

  const auto lines = recorder->lines();
  // Two takes, one code and one end. The number that got its code has no end recorded, since it
  // was neither released nor given up.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "code 1234 " + first + " 482913 【某应用】验证码：482913，5分钟内有效。");
  EXPECT_EQ(lines[3], "ended 1234 " + second + " timed-out");
}

TEST_F(HistoryRecording, ThePageWithAWriterKeepsTheCodeInTheFile) {
  // The process id in the name keeps test processes that run at the same time away from each
  // other's file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("history-recording-" + std::to_string(::getpid()) + ".sqlite3"))
                               .string();
  {
    auto writer = std::make_shared<HistoryWriter>(path, "demo01", 180);
    model.setHistory({writer, "取号"});
    ASSERT_EQ(acquire("1").added, 1);
    CodePoller poller(list, fixedRequestContext(context), selected, clock, {}, model.history());
    sim.deliverSms(list.at(0)->number, "验证码 246810");
    poller.runPass(stop);
    ASSERT_EQ(list.at(0)->code, "246810");
    // No flush: the code is in the file once the row shows it.
    HistoryStore reader;
    ASSERT_NE(reader.open(path), HistoryStore::Opened::Failed);
    const auto found = reader.search({.text = "246810"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].number, list.at(0)->number);
    EXPECT_EQ(found[0].projectName, "某应用");
    EXPECT_EQ(found[0].source, "取号");
  }
  // In WAL mode SQLite keeps two side files next to the database, and they go with it; removing a
  // file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

TEST(ChannelHistory, ATakeItsCodeAndItsEndAreRecordedAndTheCodeBeforeItShows) {
  using namespace channels;
  SimServer sim;
  nlohmann::json scenario = sim.admin("GET", "/scenario");
  // The test counts on no message but the one it posts itself: the second number has to stay
  // without an answer to time out.
  scenario["channels"] = {{"smsDelaySeconds", nullptr}};
  sim.loadScenario(scenario);
  ManualClock clock;
  StopSignal stop;
  const auto contextOf = [&sim](const ChannelVariant& v) {
    ChannelContext c{{"demo01", "demo123456"},
                     ServiceAddresses::build(sim.line()).*(v.address),
                     sim.websiteHost()};
    return [c] { return c; };
  };

  ChannelModel w(channel5(), contextOf(channel5()), clock);
  // The recorder looks at the window when the code comes: it must not show it yet.
  struct Recorder : FakeRecorder {
    ChannelModel* window = nullptr;
    void codeArrived(const TakenNumber& t, const std::string& sms,
                     const std::string& code) override {
      const bool shown = window->snapshot().status.find(sms) != std::string::npos;
      FakeRecorder::codeArrived(t, sms, code + (shown ? " (already shown)" : ""));
    }
  };
  auto recorder = std::make_shared<Recorder>();
  // The window has to be known before the first code arrives, because codeArrived follows the
  // pointer without a check.
  recorder->window = &w;
  w.setHistory({recorder, "通道5"});

  ChannelInput in;
  in.searchBox = "微信";
  w.search(in, stop);
  ASSERT_FALSE(w.snapshot().projects.empty());
  in.projectItem = w.snapshot().projects.front();
  in.filterTexts = {"默认"};
  w.take(in, stop);
  const std::string first = w.snapshot().numberBox;
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(sim.admin("POST", "/channels/sms", {{"number", first}, {"text", "验证码 135790"}})
                  .value("ok", false));
  EXPECT_EQ(w.tick(stop), 1);
  // Now the text is on display. This shows that the check in the recorder looked in the right
  // place, and that a missing mark means the order was right.
  ASSERT_NE(w.snapshot().status.find("135790"), std::string::npos) << w.snapshot().status;
  in.numberBox = first;
  w.release(in, stop);

  // The next number is never answered and times out.
  w.take(in, stop);
  const std::string second = w.snapshot().numberBox;
  ASSERT_FALSE(second.empty());
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(w.tick(stop), 0);

  // The project is whichever one the search put first, so the expected id and name are taken from
  // its item text.
  const std::string id = itemId(in.projectItem);
  const std::string name = projectNameOfItem(in.projectItem);
  EXPECT_EQ(recorder->lines(),
            (std::vector<std::string>{"taken " + id + " " + name + " " + first + " 通道5",
                                      "code " + id + " " + first + " 135790 验证码 135790",
                                      "ended " + id + " " + first + " released",
                                      "taken " + id + " " + name + " " + second + " 通道5",
                                      "ended " + id + " " + second + " timed-out"}));
}

// 收短信4 holds exclusive-project ids in its exclusive mode: its numbers are kept under that
// mode, so that taking one again goes through the same mode.
TEST(ChannelHistory, ANumberOfTheExclusiveModeIsKeptUnderThatMode) {
  using namespace channels;
  SimServer sim;
  nlohmann::json scenario = sim.admin("GET", "/scenario");
  scenario["channels"] = {{"smsDelaySeconds", nullptr}};
  sim.loadScenario(scenario);
  ManualClock clock;
  StopSignal stop;
  const ChannelContext context{{"demo01", "demo123456"},
                               ServiceAddresses::build(sim.line()).channel4Address,
                               sim.websiteHost()};
  // Keeps only the source of each call, because that is what differs between the two modes; ends
  // are ignored.
  struct Sources : HistoryRecorder {
    std::vector<std::string> seen;
    void numberTaken(const TakenNumber& t) override { seen.push_back("taken " + t.source); }
    void codeArrived(const TakenNumber& t, const std::string&, const std::string&) override {
      seen.push_back("code " + t.source);
    }
    void numberEnded(const std::string&, const std::string&, HistoryEnd) override {}
  };
  for (const bool exclusiveMode : {false, true}) {
    SCOPED_TRACE(exclusiveMode);
    ChannelModel w(
        channel4(), [context] { return context; }, clock);
    auto recorder = std::make_shared<Sources>();
    // Both rounds hand over the same source word. The suffix for the exclusive mode has to come
    // from the model, which is why the expected source below differs.
    w.setHistory({recorder, "收短信4"});
    w.setExclusiveMode(exclusiveMode);
    const std::string number = exclusiveMode ? "13800059981" : "13800059982";
    // Each mode gets a project id and a number of its own, so the second round does not depend on
    // what the first left in the simulator.
    ASSERT_EQ(w.retake(exclusiveMode ? "50012" : "1001", "微信", number, stop),
              "取号成功：" + number);
    ASSERT_TRUE(sim.admin("POST", "/channels/sms", {{"number", number}, {"text", "验证码 246810"}})
                    .value("ok", false));
    EXPECT_EQ(w.tick(stop), 1);
    const std::string source = exclusiveMode ? "收短信4[专属项目]" : "收短信4";
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"taken " + source, "code " + source}));
  }
}

TEST(SendPageHistory, ATakeAndItsReleaseOrBlacklistAreRecorded) {
  SimServer sim;
  const RequestContext context = test::demoContext(sim);
  SendPageModel model;
  ManualClock clock;
  SendPageCommands page(model, fixedRequestContext(context), clock, {});
  auto recorder = std::make_shared<FakeRecorder>();
  page.setHistory({recorder, "发短信"});
  page.loadSendProjects();
  // The page selects a project when the list is loaded, and the expected lines are built from that
  // selection.
  const std::string project = model.snapshot().projectText();
  const std::string id = std::to_string(projectIdOf(project));
  std::vector<std::string> want;
  for (const bool blacklist : {false, true}) {
    // The page calls return something that tests false when they succeed, hence ASSERT_FALSE here
    // and for the release and the blacklisting.
    ASSERT_FALSE(page.takeSendNumber(SendFilters{}));
    const std::string number = model.snapshot().number;
    ASSERT_FALSE(number.empty());
    ASSERT_FALSE(blacklist ? page.blacklistSendNumber() : page.releaseSendNumber());
    // The expected lines are gathered while the loop runs, as the numbers are known only once they
    // are taken. Both rounds go into one list, so the order across rounds is checked too.
    want.push_back("taken " + id + " " + projectNameOfItem(project) + " " + number + " 发短信");
    want.push_back("ended " + id + " " + number + (blacklist ? " blacklisted" : " released"));
  }
  EXPECT_EQ(recorder->lines(), want);
}

}  // namespace
}  // namespace smsdesk
