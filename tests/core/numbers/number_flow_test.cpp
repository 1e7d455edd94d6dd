// The number page against the simulated platform: acquisition, code polling, release,
// blacklist and reuse, the frame workers and the project pickers. Pauses run on a
// ManualClock, so nothing here waits for the 200/400/500/5000 ms of the real flows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/net/platform_reply.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/numbers/acquisition.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/frame_workers.h"
#include "core/numbers/number_page.h"
#include "core/numbers/project_pickers.h"
#include "core/numbers/row_commands.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::LoggedRequest;
using test::SimServer;
using namespace std::chrono_literals;

// The requests take only the bracketed number from this text: the tests expect id=1234 on the
// wire, while the name and the price never appear there.
const std::string kProject = "[1234]某应用 - {价格}：0.50";

// What the page model told its window, in order, and what the commands gave to show.
struct PageLog {
  // Guards entries alone. messages is appended without it, so shown() belongs on the test's own
  // thread, while watch() may report from another.
  std::mutex mutex;
  std::vector<std::string> entries;
  std::vector<std::string> messages;
  // The fields arrive as bits, and one notification can set several. The checks are therefore
  // independent and add their entries in a fixed order: buttons, hint, specified number.
  void watch(NumberPageModel& model) {
    model.setObserver([this](const NumberPageState& s, unsigned fields) {
      if (fields & kNumberActions) add(s.actionsEnabled ? "buttons on" : "buttons off");
      if (fields & kNumberHint) add("hint " + s.hint);
      if (fields & kNumberSpecifiedCleared) add("specified cleared");
    });
  }
  // Accepts any result type that has a message and hands it back, so a command can be wrapped and
  // still be checked in one expression. An empty message is not recorded, which lets a silent
  // outcome be tested as an empty messages list.
  template <class Result>
  Result shown(Result r) {
    if (!r.message.empty()) messages.push_back(r.message);
    return r;
  }
  void add(const std::string& s) {
    std::lock_guard lock(mutex);
    entries.push_back(s);
  }
};

// Shared setup for the whole page: commands and pollers work on the rows held by model, their
// requests go to sim, and page records what the window would have seen. gtest builds a new fixture
// for each test, so rows, request log and clock never carry over.
class NumbersFlow : public ::testing::Test {
 protected:
  // The context is made here because it needs the running simulator. A project is selected from
  // the start, since a poller without one asks nothing; a test of that case has to replace the
  // selection itself.
  NumbersFlow() {
    context = test::demoContext(sim);
    selected.set(kProject);
    page.watch(model);
  }

  // Runs a full acquisition on the calling thread and records its message. The count is handed
  // over as a callable, as the command expects, and here gives the same text at each call.
  AcquireResult acquire(const std::string& count, FilterControls filters = {},
                        std::string project = kProject, std::string loop = "1") {
    AcquireInput input;
    input.projectText = std::move(project);
    input.countText = [count] { return count; };
    input.filters = std::move(filters);
    input.loopFlag = std::move(loop);
    return page.shown(commands.acquire(input, stop));
  }

  // A raw reply for the next `times` requests to the endpoint ("" = the connection closes).
  void replyWith(const std::string& endpoint, const std::string& raw, int times = -1) {
    // With the default of -1 a fault stays in force until clearFaults(), so a test that goes on to
    // expect the simulator's own replies must clear it or pass a count.
    if (raw.empty())
      sim.injectFault({{"endpoint", endpoint}, {"mode", "close"}, {"times", times}});
    else
      sim.injectFault({{"endpoint", endpoint}, {"mode", "raw"}, {"raw", raw}, {"times", times}});
  }

  // The age is subtracted from the manual clock. Tests that use an age first advance the clock by
  // 1000 s, so a row aged 500 s is still taken 500 s after the clock's start and not before it.
  RowId addRow(const std::string& number, std::chrono::seconds age) {
    return list.append(number, "2024-01-01 00:00:00", clock.now() - age, "1234");
  }

  SimServer sim;
  RequestContext context;
  NumberPageModel model;
  // A reference into model, not a copy: a row added or removed here is at once what the commands
  // see. It must stay declared after model.
  NumberList& list = model.rows();
  ManualClock clock;
  // Uses model, context and clock, so it has to follow them in the declaration order. The lambda
  // hands out a copy of context at each call, so a later change to the member would reach the next
  // command.
  NumberPageCommands commands{model, [this] { return context; }, clock};
  StopSignal stop;
  SharedText selected;
  PageLog page;
};

// Reduces the log to endpoint names in arrival order, so the sequence of calls across different
// endpoints can be compared in one step.
std::vector<std::string> endpoints(const std::vector<LoggedRequest>& log) {
  std::vector<std::string> out;
  for (const auto& r : log) out.push_back(r.endpoint);
  return out;
}

// --- acquisition ---------------------------------------------------------------------

TEST_F(NumbersFlow, RefusalWithAnEmptyListIsShownAndEndsTheLoop) {
  replyWith("yh_qh", "0|余额不足,请充值0|");
  const AcquireResult r = acquire("3");
  EXPECT_EQ(r.kind, AcquireResult::Kind::Refused);
  // The words are shown without the reply's leading flag and without the "0|" that follows them.
  EXPECT_EQ(page.messages, std::vector<std::string>{"余额不足,请充值"});
  // Three numbers were wanted, but a refusal while no row is listed ends the loop at the first
  // request.
  EXPECT_EQ(sim.requests("yh_qh").size(), 1u);
  EXPECT_TRUE(list.empty());
  // The buttons must come back on after a refusal too, or the page would stay locked.
  EXPECT_EQ(page.entries.front(), "buttons off");
  EXPECT_EQ(page.entries.back(), "buttons on");
}

TEST_F(NumbersFlow, SuccessFlagWithoutANumberAddsNoRow) {
  // The flag says success, but the field for the number is empty. Such a reply counts as a
  // refusal, so no blank row enters the list.
  replyWith("yh_qh", "1|");
  const AcquireResult r = acquire("2");
  EXPECT_EQ(r.kind, AcquireResult::Kind::Refused);
  EXPECT_TRUE(page.messages.empty());  // no number and no words: nothing to show
  EXPECT_TRUE(list.empty());
}

TEST_F(NumbersFlow, RefusalWithRowsPresentIsSilentAndTheLoopGoesOn) {
  // This fault changes nothing in the reply; it only uses up the first request. The refusal
  // injected next then meets the second one, when a row is already listed. Without it the refusal
  // would come first and end the loop.
  sim.injectFault({{"endpoint", "yh_qh"}, {"mode", "delay"}, {"delayMs", 0}, {"times", 1}});
  replyWith("yh_qh", "0|暂无号码,请稍后再试", 1);
  const AcquireResult r = acquire("3");
  EXPECT_EQ(r.kind, AcquireResult::Kind::Done);
  EXPECT_TRUE(page.messages.empty());
  EXPECT_EQ(sim.requests("yh_qh").size(), 3u);
  const auto rows = list.rows();
  ASSERT_EQ(rows.size(), 2u);
  // Sequence numbers count rows, not attempts: attempts 1 and 3 succeed and become rows 1 and 2.
  EXPECT_EQ(rows[0].sequence, "1");
  EXPECT_EQ(rows[1].sequence, "2");
  EXPECT_EQ(rows[1].projectId, "1234");
  EXPECT_FALSE(rows[1].takenText.empty());
  // Each attempt is followed by a pause, the refused one and the last one included: 3 × 500 ms =
  // 1500 ms.
  EXPECT_EQ(clock.paused(), 3 * 500ms);
}

TEST_F(NumbersFlow, NewAcquisitionReleasesTheListedNumbersFirst) {
  ASSERT_EQ(acquire("2").added, 2);
  const auto before = list.rows();
  // Drops the requests of the first acquisition, so that the exact sequence below belongs to the
  // second alone.
  sim.clearLog();
  ASSERT_EQ(acquire("1").added, 1);
  const auto log = sim.requests();
  // Both old numbers are released, in list order, before the new one is requested.
  EXPECT_EQ(endpoints(log), (std::vector<std::string>{"yh_sf", "yh_sf", "yh_qh"}));
  EXPECT_EQ(log[0].param("id"), "1234");
  EXPECT_EQ(log[0].param("phone"), before[0].number);
  EXPECT_EQ(log[1].param("phone"), before[1].number);
  ASSERT_EQ(list.size(), 1u);
  // Numbering starts again at 1 because the release emptied the list before the new row was added.
  EXPECT_EQ(list.at(0)->sequence, "1");
  EXPECT_TRUE(std::find(page.entries.begin(), page.entries.end(),
                        "hint " + std::string(kReleasingHint)) != page.entries.end());
  EXPECT_EQ(page.entries.back(), "buttons on");
}

TEST_F(NumbersFlow, CountZeroReleasesAndAsksNothing) {
  ASSERT_EQ(acquire("2").added, 2);
  sim.clearLog();
  // The release comes before the request loop, so a count of zero still empties the list; the loop
  // then runs no times and the result is Done, not an error.
  EXPECT_EQ(acquire("0").kind, AcquireResult::Kind::Done);
  EXPECT_EQ(endpoints(sim.requests()), (std::vector<std::string>{"yh_sf", "yh_sf"}));
  EXPECT_TRUE(list.empty());
}

TEST_F(NumbersFlow, CountAboveTenOrNoProjectSendsNothing) {
  EXPECT_EQ(acquire("11").kind, AcquireResult::Kind::TooMany);
  EXPECT_EQ(page.messages, std::vector<std::string>{std::string(kCountLimitMessage)});
  // The limit is checked before the page is touched.
  EXPECT_TRUE(page.entries.empty());  // buttons untouched
  // A bracketed number alone is not enough: 999 counts as no project, while 1000 is accepted at
  // the end of this test.
  for (const std::string& project :
       {std::string(kNoFavouritesItem), std::string(""), std::string("[999]x - {价格}：1")})
    EXPECT_EQ(acquire("1", {}, project).kind, AcquireResult::Kind::NoProject);
  // Covers all four refused calls above. None of them reached the simulator, so they did not go as
  // far as a release either.
  EXPECT_TRUE(sim.requests().empty());
  // A project of exactly 1000 is a project.
  EXPECT_EQ(acquire("1", {}, "[1000]测试项目 - {价格}：0.10").added, 1);
}

struct WireCase {
  FilterControls filters;
  std::string loop;
  std::vector<std::pair<std::string, std::string>> params;  // after id
  // The end of the path as sent, still escaped. params holds decoded values and so cannot show
  // whether a character was escaped.
  std::string rawTail;
};

// gtest finds this by argument-dependent lookup and uses it to describe a failing case, so it has
// to stay in the namespace of WireCase.
void PrintTo(const WireCase& c, std::ostream* os) {
  *os << c.filters.operatorText << '/' << c.filters.regionText << '/' << c.filters.cardText
      << " loop " << c.loop;
}

class AcquisitionWire : public NumbersFlow, public ::testing::WithParamInterface<WireCase> {};

// The whole parameter list is compared as an ordered vector, so a missing, extra or moved
// parameter fails, and an empty filter must still be sent with its name.
TEST_P(AcquisitionWire, FilterParametersInOrder) {
  const WireCase& c = GetParam();
  acquire("1", c.filters, kProject, c.loop);
  const auto log = sim.requests("yh_qh");
  ASSERT_EQ(log.size(), 1u);
  std::vector<std::pair<std::string, std::string>> expected{
      {"username", "demo01"}, {"password", "demo123456"}, {"id", "1234"}};
  expected.insert(expected.end(), c.params.begin(), c.params.end());
  EXPECT_EQ(log[0].params, expected);
  const std::string& raw = log[0].rawPath;
  // If the path were shorter than the expected tail, the subtraction would wrap round and substr
  // would throw std::out_of_range, which gtest also reports as a failure.
  EXPECT_EQ(raw.substr(raw.size() - c.rawTail.size()), c.rawTail);
}

// The first case leaves all filters unset and still sends each name. The second sends the chosen
// positions, operator=2 and card=2, and turns the exclusion placeholder into an empty value. The
// third shows that the region goes out as text, and that the reserved characters in "180|189&x=1"
// become %7C, %26 and %3D, so it stays one value.
INSTANTIATE_TEST_SUITE_P(
    Filters, AcquisitionWire,
    ::testing::Values(
        WireCase{{},
                 "1",
                 {{"operator", ""}, {"region", ""}, {"card", ""}, {"loop", "1"}, {"filer", ""}},
                 "&operator=&region=&card=&loop=1&filer="},
        WireCase{{"联通", 2, "默认", "实卡", 2, std::string(kExclusionsPlaceholder)},
                 "2",
                 {{"operator", "2"}, {"region", ""}, {"card", "2"}, {"loop", "2"}, {"filer", ""}},
                 "&operator=2&region=&card=2&loop=2&filer="},
        WireCase{{"默认", 0, "上海", "默认", 0, "180|189&x=1"},
                 "1",
                 {{"operator", ""},
                  {"region", "上海"},
                  {"card", ""},
                  {"loop", "1"},
                  {"filer", "180|189&x=1"}},
                 "&region=%E4%B8%8A%E6%B5%B7&card=&loop=1&filer=180%7C189%26x%3D1"}));

TEST_F(NumbersFlow, SpecifiedNumber) {
  ASSERT_EQ(acquire("1").added, 1);
  // Remembered because the next call releases this number, which leaves it free to be asked for by
  // name further down.
  const std::string held = list.at(0)->number;

  // A refusal is shown although the list has just been emptied; the box is not cleared.
  const auto refused = page.shown(commands.acquireSpecified(kProject, "13900000000", stop));
  EXPECT_EQ(refused.kind, SpecifiedResult::Kind::Refused);
  EXPECT_EQ(refused.message, "指定号码不存在或已下线");
  EXPECT_EQ(page.messages.back(), "指定号码不存在或已下线");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(std::count(page.entries.begin(), page.entries.end(), "specified cleared"), 1);

  // The typed number travels as one escaped value.
  sim.clearLog();
  page.shown(commands.acquireSpecified(kProject, held + "&id=1", stop));
  auto log = sim.requests("yh_qh");
  ASSERT_EQ(log.size(), 1u);
  // Unescaped, the "&id=1" would have arrived as a second parameter. Here it is still part of
  // phone, and id keeps the project's value.
  EXPECT_EQ(log[0].param("phone"), held + "&id=1");
  EXPECT_EQ(log[0].param("id"), "1234");

  EXPECT_EQ(page.shown(commands.acquireSpecified(kProject, held, stop)).kind,
            SpecifiedResult::Kind::Added);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0)->number, held);

  sim.clearLog();
  // An empty number is rejected before the release step, so unlike a count of zero it leaves the
  // listed row in place.
  EXPECT_EQ(commands.acquireSpecified(kProject, "", stop).kind, SpecifiedResult::Kind::NotRun);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(list.size(), 1u);
}

// --- code polling ----------------------------------------------------------------------

class Arrivals {
 public:
  // The callback captures this object, so it must outlive the poller; the tests declare it before
  // the poller for that reason. The lock is needed because a pass may run on a worker thread.
  CodePoller::Events events() {
    return {[this](const CodeArrived& a) {
      std::lock_guard lock(mutex_);
      arrived_.push_back(a);
    }};
  }
  // Returns a copy made under the lock, so the caller can look through it while further arrivals
  // are added.
  std::vector<CodeArrived> all() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::vector<CodeArrived> arrived_;
};

TEST_F(NumbersFlow, TheRoadOfOneNumber) {
  ASSERT_EQ(acquire("1").added, 1);
  const std::string number = list.at(0)->number;
  Arrivals arrivals;
  CodePoller poller(list, fixedRequestContext(context), selected, clock, arrivals.events());

  // A pass returns how many rows it asked about: 1 while the row waits, also on the pass that
  // brings the code, and 0 once the row is final.
  EXPECT_EQ(poller.runPass(stop), 1);
  EXPECT_EQ(list.at(0)->status, "没有收到短信");
  sim.deliverSms(number, "【某应用】验证码：482913，5分钟内有效。");
  EXPECT_EQ(poller.runPass(stop), 1);
  const NumberRow row = *list.at(0);
  EXPECT_EQ(row.status, "短信已达到");
  EXPECT_EQ(row.sms, "【某应用】验证码：482913，5分钟内有效。");
  // The text holds two numbers, 482913 and the 5 of the five minutes; the code is the first of
  // them.
  EXPECT_EQ(row.code, "482913");
  const auto a = arrivals.all();
  ASSERT_EQ(a.size(), 1u);
  // The number and the message are joined with nothing between them.
  EXPECT_EQ(a[0].clipboardText(), number + "【某应用】验证码：482913，5分钟内有效。");
  EXPECT_EQ(a[0].code, "482913");
  EXPECT_EQ(poller.runPass(stop), 0);  // final

  const auto log = sim.requests("yh_qm");
  // Three passes, two requests: the last pass skipped the finished row.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(
      log[1].params,
      (std::vector<std::pair<std::string, std::string>>{
          {"username", "demo01"}, {"password", "demo123456"}, {"id", "1234"}, {"phone", number}}));
}

TEST_F(NumbersFlow, OneHundredEightySecondsAskedOnceMoreOneMoreSecondStopped) {
  // The limit is inclusive. At 180 s the row is still asked about once and takes the status from
  // the reply; at 181 s it gets the stopped status without a request.
  const struct {
    int age;
    std::size_t requests;
    const char* status;
  } cases[] = {{180, 1, "没有收到短信"}, {181, 0, "已停止获取原因：180秒内未取到短信"}};
  clock.advance(1000s);
  replyWith("yh_qm", "0|x|没有收到短信");
  for (const auto& c : cases) {
    list.clear();
    sim.clearLog();
    addRow("13800138000", std::chrono::seconds(c.age));
    CodePoller poller(list, fixedRequestContext(context), selected, clock);
    poller.runPass(stop);
    EXPECT_EQ(sim.requests("yh_qm").size(), c.requests) << c.age;
    EXPECT_EQ(list.at(0)->status, c.status) << c.age;
  }
}

TEST_F(NumbersFlow, ReplyFormsSetTheStatusAndDecideTheNextPass) {
  // In these cases a row stays in the queue when its reply contains 没有收到短信, with or without the
  // field separators, or when there is no answer at all. Other texts are final. A reply with fewer
  // than three fields is shown whole, as in the third and fourth cases.
  const struct {
    std::string reply;  // "" : no answer
    std::string status;
    bool askedAgain;
  } cases[] = {
      {"0|x|没有收到短信", "没有收到短信", true},       {"0|x|号码已释放", "号码已释放", false},
      {"1|13800138000", "1|13800138000", false},  // positive, but no third field
      {"提示:没有收到短信", "提示:没有收到短信", true}, {"", "", true},
  };
  clock.advance(1000s);
  for (const auto& c : cases) {
    list.clear();
    // The fault of the previous case has no limit on its uses and would otherwise still be active
    // here.
    sim.clearFaults();
    sim.clearLog();
    addRow("13800138000", 10s);
    replyWith("yh_qm", c.reply);
    CodePoller poller(list, fixedRequestContext(context), selected, clock);
    poller.runPass(stop);
    EXPECT_EQ(list.at(0)->status, c.status) << c.reply;
    EXPECT_EQ(list.at(0)->sms, "") << c.reply;
    poller.runPass(stop);
    // The first pass always asks, so two requests mean the row was still waiting and one means it
    // had become final.
    EXPECT_EQ(sim.requests("yh_qm").size(), c.askedAgain ? 2u : 1u) << c.reply;
  }
}

// A reply that is not the platform's is no answer: the row keeps waiting (within its 180 s)
// and the code that comes later still reaches it.
TEST_F(NumbersFlow, ReplyThatIsNotThePlatformsKeepsTheRowWaiting) {
  // Several bodies carry 号码已释放, which would end the polling if it were believed, so an empty
  // status proves that the reply was discarded. In UTF-8 the last body is 19 bytes repeated 400000
  // times, about 7.6 MB.
  const struct {
    const char* name;
    nlohmann::json fault;
  } cases[] = {
      {"HTML page with 200",
       {{"mode", "raw"}, {"raw", "<html><body>502 Bad Gateway</body></html>"}}},
      {"HTML page after blanks", {{"mode", "raw"}, {"raw", "\r\n <!DOCTYPE html><p>维护中</p>"}}},
      {"server error with a platform-like body",
       {{"mode", "status"},
        {"status", 500},
        {"body", "0|x|号码已释放"},
        {"contentType", "text/plain"}}},
      {"server error page", {{"mode", "status"}, {"status", 502}}},
      {"binary garbage", {{"mode", "raw"}, {"rawBase64", "AAECAwT/Dh8gIQ=="}}},
      {"a body far over the size limit",
       {{"mode", "raw"}, {"raw", "0|x|号码已释放"}, {"repeat", 400000}}},
  };
  clock.advance(1000s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list.clear();
    sim.clearFaults();
    sim.clearLog();
    ASSERT_EQ(acquire("1").added, 1);
    const std::string number = list.at(0)->number;
    nlohmann::json fault = c.fault;
    fault["endpoint"] = "yh_qm";
    // Only the first poll is disturbed. The second gets the simulator's real reply with the code.
    fault["times"] = 1;
    sim.injectFault(fault);
    Arrivals arrivals;
    CodePoller poller(list, fixedRequestContext(context), selected, clock, arrivals.events());
    poller.runPass(stop);
    EXPECT_EQ(list.at(0)->status, "");
    EXPECT_EQ(list.at(0)->sms, "");
    sim.deliverSms(number, "验证码：482913");
    poller.runPass(stop);
    EXPECT_EQ(sim.requests("yh_qm").size(), 2u);
    EXPECT_EQ(list.at(0)->status, "短信已达到");
    EXPECT_EQ(list.at(0)->code, "482913");
  }
}

// A long platform text reaches a cell cut to a length a cell can show.
TEST_F(NumbersFlow, LongStatusIsCutForItsCell) {
  clock.advance(1000s);
  addRow("13800138000", 10s);
  replyWith("yh_qm", "0|x|" + std::string(200000, 'a'));
  CodePoller poller(list, fixedRequestContext(context), selected, clock);
  poller.runPass(stop);
  EXPECT_EQ(characterCount(list.at(0)->status), kShownPlatformTextChars + 1);  // and the "…"
}

TEST_F(NumbersFlow, PollerAsksWithTheProjectSelectedNowAndNothingWithoutOne) {
  clock.advance(1000s);
  replyWith("yh_qm", "0|x|没有收到短信");
  addRow("13800138000", 10s);
  // At 500 s this row is far over the limit, so its status shows whether the time rule ran in a
  // given pass.
  const RowId old = addRow("13800138001", 500s);
  CodePoller poller(list, fixedRequestContext(context), selected, clock);

  selected.set(std::string(kNoFavouritesItem));
  EXPECT_EQ(poller.runPass(stop), 0);
  EXPECT_EQ(list.find(old)->status, "");  // no project: not even the 180 s rule runs

  // The poller already exists when the selection changes, so it has to read the selected project
  // at each pass and not keep the one it began with.
  selected.set("[1235]某视频 - {价格}：0.80");
  poller.runPass(stop);
  const auto log = sim.requests("yh_qm");
  ASSERT_EQ(log.size(), 1u);
  // The row was taken under 1234. Polling uses the project selected now, not the one stored in the
  // row.
  EXPECT_EQ(log[0].param("id"), "1235");
  EXPECT_EQ(list.find(old)->status, "已停止获取原因：180秒内未取到短信");
}

TEST_F(NumbersFlow, ResultIsDroppedWhenItsRowWasDeletedMidRequest) {
  ASSERT_EQ(acquire("2").added, 2);
  const NumberRow first = *list.at(0);
  const NumberRow second = *list.at(1);
  sim.deliverSms(first.number, "验证码：111222");
  // Only the first reply is held back, for 1500 ms, which leaves time to delete its row while the
  // request is open; the second row is answered at once.
  sim.injectFault({{"endpoint", "yh_qm"}, {"mode", "delay"}, {"delayMs", 1500}, {"times", 1}});

  Arrivals arrivals;
  CodePoller poller(list, fixedRequestContext(context), selected, clock, arrivals.events());
  std::thread worker([&] { poller.runPass(stop); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits until the simulator has logged the request, so the deletion surely falls after it was
  // sent. The deadline keeps a poller that never asks from hanging the test.
  while (sim.requests("yh_qm").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  // Not an ASSERT: returning from the test while worker is still joinable would call
  // std::terminate.
  EXPECT_FALSE(sim.requests("yh_qm").empty());
  list.remove(first.id);  // the window releases it while the reply is on its way
  worker.join();

  ASSERT_EQ(list.size(), 1u);
  // The second row has moved up to index 0. A result stored by position would have landed here;
  // instead this row holds only the answer to its own request.
  const NumberRow now = *list.at(0);
  EXPECT_EQ(now.number, second.number);
  EXPECT_EQ(now.sms, "");
  EXPECT_EQ(now.code, "");
  EXPECT_EQ(now.status, "没有收到短信");
  EXPECT_TRUE(arrivals.all().empty());
}

TEST_F(NumbersFlow, StoppingThePollerEndsARequestInFlight) {
  // Taken from the same system clock that the poller is given, so the row counts as new and is
  // asked about.
  list.append("13800138000", "t", Clock::system().now(), "1234");
  // The reply is held for 60 s, far longer than the 5 s allowed below, so the test can pass only
  // if the stop breaks off the open request.
  sim.injectFault({{"endpoint", "yh_qm"}, {"mode", "hang"}, {"holdMs", 60000}});
  CodePoller poller(list, fixedRequestContext(context), selected, Clock::system());
  StopSignal pollerStop;
  std::thread worker([&] { poller.run(pollerStop); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (sim.requests("yh_qm").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  const bool asked = !sim.requests("yh_qm").empty();
  // The thread is stopped and joined before the ASSERT, because leaving the test with a joinable
  // thread would terminate the whole program.
  if (!asked) {
    pollerStop.requestStop();
    worker.join();
  }
  ASSERT_TRUE(asked);
  const auto stopAt = std::chrono::steady_clock::now();
  pollerStop.requestStop();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s);
  EXPECT_EQ(list.at(0)->status, "");  // not left at "读取中"
  sim.clearFaults();
}

// --- release, blacklist, reuse -----------------------------------------------------------

TEST_F(NumbersFlow, ReleaseAndBlacklistRemoveTheRowWhateverTheReply) {
  const struct {
    const char* endpoint;
    std::string reply;  // "" = the sim's own
  } cases[] = {{"yh_sf", ""},
               {"yh_sf", "0|释放失败"},
               {"yh_sf", "<html>500</html>"},
               {"yh_lh", ""},
               {"yh_lh", "0|加黑失败"}};
  for (const auto& c : cases) {
    list.clear();
    sim.clearFaults();
    ASSERT_EQ(acquire("2").added, 2);
    sim.clearLog();
    if (!c.reply.empty()) replyWith(c.endpoint, c.reply);
    // The second row is the target, so a command that removed the first row regardless of the id
    // would be noticed.
    const NumberRow target = *list.at(1);
    // Both commands return whether a row was removed, not whether the platform agreed: the result
    // is true even for a failure reply or an HTML page.
    const bool removed = std::string(c.endpoint) == "yh_sf" ? commands.release(target.id, stop)
                                                            : commands.blacklist(target.id, stop);
    EXPECT_TRUE(removed) << c.endpoint << c.reply;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list.at(0)->number, target.number);
    const auto log = sim.requests(c.endpoint);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].param("id"), "1234");
    EXPECT_EQ(log[0].param("phone"), target.number);
  }
  // No row selected: the request still goes out, empty; nothing is removed.
  sim.clearLog();
  EXPECT_FALSE(commands.release(std::nullopt, stop));
  EXPECT_EQ(list.size(), 1u);
  ASSERT_EQ(sim.requests("yh_sf").size(), 1u);
  EXPECT_EQ(sim.requests("yh_sf")[0].param("phone"), "");
}

TEST_F(NumbersFlow, ReuseKeepsCodeAndSmsAndStartsAnother180Seconds) {
  ASSERT_EQ(acquire("1").added, 1);
  const std::string number = list.at(0)->number;
  CodePoller poller(list, fixedRequestContext(context), selected, clock);
  sim.deliverSms(number, "验证码：555666");
  poller.runPass(stop);
  ASSERT_EQ(list.at(0)->status, "短信已达到");
  // 300 s is past the polling limit, so without a new start time the next pass would stop this row
  // instead of asking.
  clock.advance(300s);
  const RowId id = list.at(0)->id;

  const ReuseResult r = commands.reuse(id, kProject, stop);
  EXPECT_EQ(r.kind, ReuseResult::Kind::Reused);
  NumberRow row = *list.find(id);
  EXPECT_EQ(row.number, number);
  // Going back to this status puts the finished row in the queue again, while the old code and
  // message stay until a new one arrives.
  EXPECT_EQ(row.status, "没有收到短信");
  EXPECT_EQ(row.code, "555666");
  EXPECT_EQ(row.sms, "验证码：555666");
  EXPECT_EQ(row.projectId, "1234");
  EXPECT_EQ(row.takenAt, clock.now());

  sim.clearLog();
  poller.runPass(stop);  // polled again, not stopped
  EXPECT_EQ(sim.requests("yh_qm").size(), 1u);
  row = *list.find(id);
  EXPECT_EQ(row.status, "没有收到短信");
  EXPECT_EQ(row.code, "555666");

  replyWith("yh_qh", "0|号码已被占用0|");
  const ReuseResult refused = commands.reuse(id, kProject, stop);
  EXPECT_EQ(refused.kind, ReuseResult::Kind::Refused);
  EXPECT_EQ(refused.message, "号码已被占用");
  sim.clearFaults();
  replyWith("yh_qh", "");
  EXPECT_EQ(commands.reuse(id, kProject, stop).kind, ReuseResult::Kind::NoAnswer);
  // Neither the refusal nor the missing answer changed the row, so it keeps waiting as before.
  EXPECT_EQ(list.find(id)->status, "没有收到短信");
  sim.clearFaults();
  EXPECT_EQ(commands.reuse(id, "[1000]测试项目", stop).kind,
            ReuseResult::Kind::Reused);  // 1000 is enough for reuse
}

TEST_F(NumbersFlow, ReleaseAllAndBlacklistAll) {
  for (const char* endpoint : {"yh_sf", "yh_lh"}) {
    ASSERT_EQ(acquire("3").added, 3);
    const auto before = list.rows();
    sim.clearLog();
    page.entries.clear();
    // The acquisition above has already used the clock for its own pauses, so only the difference
    // belongs to the command under test.
    const Millis pausedBefore = clock.paused();
    replyWith(endpoint, "0|失败");
    if (std::string(endpoint) == "yh_sf")
      commands.releaseAll(stop);
    else
      commands.blacklistAll(stop);
    sim.clearFaults();
    const auto log = sim.requests(endpoint);
    ASSERT_EQ(log.size(), 3u) << endpoint;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(log[i].param("phone"), before[i].number);
    EXPECT_TRUE(list.empty());
    // One pause of 200 ms for each row, the last included: 600 ms for three rows.
    EXPECT_EQ(clock.paused() - pausedBefore, 3 * 200ms);
    // The entry with nothing after "hint " is the hint being cleared; it comes before the buttons
    // are switched back on.
    EXPECT_EQ(page.entries,
              (std::vector<std::string>{"buttons off", "hint " + std::string(kReleasingHint),
                                        "hint ", "buttons on"}));
  }
}

// --- frame workers -------------------------------------------------------------------------

TEST_F(NumbersFlow, BalanceRefresherReadsTwoFieldsAndIgnoresOne) {
  std::vector<std::pair<std::string, std::string>> seen;
  BalanceRefresher refresher(
      fixedRequestContext(context), clock,
      {[&](const std::string& b, const std::string& w) { seen.emplace_back(b, w); }});
  EXPECT_TRUE(refresher.refreshOnce(stop));
  // A reply with a single field is an error text, not a balance. refreshOnce() returns false and
  // does not call the callback, so the values shown before stay.
  replyWith("yh_gx", "用户名或密码错误", 1);
  EXPECT_FALSE(refresher.refreshOnce(stop));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"100.00", "12.50"}));
  EXPECT_EQ(sim.requests("yh_gx")[0].port, 8301);
}

TEST_F(NumbersFlow, AttributionFromTheSegmentService) {
  // Set before the first lookup, so that the simulator's certificate can be verified. setenv acts
  // on the whole process, so the value also remains for tests that run later.
  setenv("CURL_CA_BUNDLE", sim.caFile().c_str(), 1);
  const std::string url = sim.segmentServiceUrl();
  // The lookup takes the base address alone, so the path is cut from the simulator's full URL.
  const std::string service = url.substr(0, url.find(kSegmentServicePath));
  EXPECT_EQ(lookupAttribution(service, "13800138000"), "北京");
  EXPECT_EQ(lookupAttribution(service, "18912345678"), "湖北");
  EXPECT_EQ(lookupAttribution(service, "10000000000"), "未知");
  // No service is expected on port 1, so this is the connection failure: it gives the same 未知 as
  // an unknown number and throws nothing.
  EXPECT_EQ(lookupAttribution("https://127.0.0.1:1", "13800138000"), "未知");

  ASSERT_EQ(acquire("2", {"联通", 2, "默认", "默认", 0, ""}).added, 2);
  AttributionWorker worker(list, service, clock);
  // Returns the number of rows looked up, which is why the second pass, with nothing left to ask,
  // gives 0.
  EXPECT_EQ(worker.runPass(stop), 2);
  for (const auto& row : list.rows()) EXPECT_EQ(row.attribution, "广东") << row.number;
  EXPECT_EQ(worker.runPass(stop), 0);  // asked once per number
}

TEST_F(NumbersFlow, AttributionIsDroppedWhenTheRowChangedMeanwhile) {
  const RowId id = addRow("13800138000", 0s);
  std::atomic<int> calls{0};
  AttributionWorker worker(
      list,
      [&](const std::string&, const StopSignal&) {
        ++calls;
        // Deleting from inside the lookup places the change exactly between the question and the
        // write, with no need for timing or a second thread.
        list.remove(id);  // deleted while its lookup runs
        return std::string("北京");
      },
      clock);
  worker.runPass(stop);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(list.empty());
}

// --- project pickers ------------------------------------------------------------------------

TEST_F(NumbersFlow, FavouritesPicker) {
  // demo01: 1234, 1235 and the send project 2001.
  EXPECT_EQ(
      loadNumberPageFavourites(context),
      (std::vector<std::string>{"[1235]某视频 - {价格}：0.80", "[1234]某应用 - {价格}：0.50"}));
  EXPECT_TRUE(sim.requests("xiangmu_ysc")[0].param("l").empty());
  // With the send project as the only favourite nothing is left for this page, and the picker gets
  // one placeholder item instead of an empty list.
  sim.admin("POST", "/account",
            {{"user", "demo01"}, {"favourites", nlohmann::json::array({2001})}});
  EXPECT_EQ(loadNumberPageFavourites(context),
            std::vector<std::string>{std::string(kNoFavouritesItem)});
}

TEST_F(NumbersFlow, SearchPicker) {
  // The keyword mixes ordinary spaces with a full-width one. Both count as blank, so the search is
  // refused before a request is made.
  EXPECT_TRUE(searchNumberPageProjects(context, " 　 ").keywordMissing);
  EXPECT_TRUE(sim.requests().empty());
  const ProjectSearch found = searchNumberPageProjects(context, " 12 3 4 ");
  EXPECT_EQ(found.items, std::vector<std::string>{"[1234]某应用 - {价格}：0.50"});
  const auto log = sim.requests("liebiao_xm");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].param("lx"), "1");
  // Spaces inside the keyword are removed as well as those around it: " 12 3 4 " is sent as 1234.
  EXPECT_EQ(log[0].param("ss"), "1234");
  // "某应用(发送号码…)" is left out; the rest in reply order.
  EXPECT_EQ(searchNumberPageProjects(context, "某").items,
            (std::vector<std::string>{"[1234]某应用 - {价格}：0.50", "[1235]某视频 - {价格}：0.80",
                                      "[1236]某购物 - {价格}：1.00"}));
  // No match also gives a placeholder item, so items is not empty and its size alone does not mean
  // that something was found.
  EXPECT_EQ(searchNumberPageProjects(context, "没有这个").items,
            std::vector<std::string>{std::string(kNothingFoundItem)});
}

}  // namespace
}  // namespace smsdesk
