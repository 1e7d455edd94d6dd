// The page "发短信": send projects, taking numbers, submitting, the result watcher.
#include "core/projects/send_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/net/clock.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/projects/send_projects.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::SimServer;

// Makes the simulator answer `endpoint` with `text` word for word instead of its own reply. The
// tests call clearFaults before giving the same endpoint a second text.
void replyWith(SimServer& sim, const std::string& endpoint, const std::string& text) {
  sim.injectFault({{"endpoint", endpoint}, {"mode", "raw"}, {"raw", text}});
}

// A manual clock that records every pause and asks the worker to stop after `limit` of them.
class RecordingClock final : public Clock {
 public:
  // A limit of 0 means the clock itself never asks for a stop.
  explicit RecordingClock(StopSignal& stop, std::size_t limit = 0) : stop_(stop), limit_(limit) {}
  TimePoint now() const override { return inner_.now(); }
  // Records the pause first, then runs the hook, then moves the inner clock. The hook therefore
  // acts as something that happens while the caller is still waiting.
  bool pause(Millis d, const StopSignal* stop) override {
    pauses.push_back(d);
    if (onPause) onPause(d);
    const bool ok = inner_.pause(d, stop);
    // The pause is already in the list, so with a limit of 3 the third pause is the one that
    // raises the signal.
    if (limit_ != 0 && pauses.size() >= limit_) stop_.requestStop();
    // The signal is read again because the line above may just have raised it, after the inner
    // clock gave its answer. A caller waiting on the same signal then learns of the stop from this
    // very pause.
    return ok && !(stop && stop->stopRequested());
  }
  void advance(Millis d) { inner_.advance(d); }
  std::vector<Millis> pauses;
  std::function<void(Millis)> onPause;

 private:
  ManualClock inner_;
  StopSignal& stop_;
  std::size_t limit_;
};

// The page commands and the watcher work on one model and one manual clock, as in the program:
// what a take writes is what the watcher reads. Members are initialised in the order of
// declaration, so context, model and clock must stay above the two objects built from them. The
// lookup passed in answers "北京" for any number.
struct Page {
  explicit Page(SimServer& sim)
      : context(test::demoContext(sim)),
        page(model, fixedRequestContext(context), clock,
             [](const std::string&, const StopSignal*) { return std::string("北京"); }),
        watcher(model, fixedRequestContext(context), clock) {}
  RequestContext context;
  SendPageModel model;
  ManualClock clock;
  SendPageCommands page;
  SendResultWatcher watcher;

  // Loads the favourites and takes a number for the first send project.
  void takeNumber(SimServer& sim) {
    // A failed ASSERT only leaves this helper, not the test that called it, so the calling test
    // would still run on.
    page.loadSendProjects();
    ASSERT_GT(projectIdOf(model.snapshot().projectText()), 1000);
    const auto notice = page.takeSendNumber(SendFilters{});
    // The notice is dereferenced only when the check fails, which is exactly when it holds a text.
    ASSERT_FALSE(notice) << *notice;
    ASSERT_FALSE(model.snapshot().takenTime.empty());
    // Drops the requests of the load and the take, so a test that counts requests afterwards sees
    // just its own.
    sim.clearLog();
  }
};

// --- send projects ----------------------------------------------------------------------

TEST(SendProjects, ShortNameAndSendNumbersOfAFullName) {
  // The short name is the part before the bracket; the send numbers are the part after "发送号码:",
  // split at "#".
  EXPECT_EQ(sendProjectShortName("某应用(发送号码:N1#N2)"), "某应用");
  EXPECT_EQ(sendNumbersOf("某应用(发送号码:N1#N2)"), (std::vector<std::string>{"N1", "N2"}));
  EXPECT_EQ(sendProjectItemText("2001", "某应用", "1.50"),
            "[2001]某应用 - {价格}：1.50 - (发短信)");
}

// A row ends with "#c+" and its fields are parted by "#c-".
TEST(SendProjects, LoadListsOnlySendProjectsLastFirstWithAllTheirNumbers) {
  SimServer sim;
  // Two of the four rows must go: 1234 names no send numbers and 2003 has neither send numbers nor
  // a price. The remaining two come out reversed, 2002 before 2001.
  replyWith(sim, "xiangmu_ysc",
            "1234#c-某应用#c-0.50#c+"
            "2001#c-某应用(发送号码:N1#N2)#c-1.50#c+"
            "2002#c-某银行 (发送号码:N3)#c-2.00#c+"
            "2003#c-短#c+");
  Page p(sim);
  p.page.loadSendProjects();

  const auto s = p.model.snapshot();
  EXPECT_EQ(s.projectItems, (std::vector<std::string>{"[2002]某银行 - {价格}：2.00 - (发短信)",
                                                      "[2001]某应用 - {价格}：1.50 - (发短信)"}));
  EXPECT_EQ(s.projectIndex, 0);
  // The space before the bracket in the reply's "某银行 (" is gone here, and each name ends with CR
  // LF.
  EXPECT_EQ(s.sendProjectNames, "某银行(发送号码:N3)\r\n某应用(发送号码:N1#N2)\r\n");
  // The selection made by the loader is not a choice: every project's numbers stay offered.
  EXPECT_EQ(s.sendNumbers, (std::vector<std::string>{"N3", "N1", "N2"}));
  EXPECT_EQ(s.sendNumberText(), "N3");
  // Time passes only on the manual clock, so the test does not really wait. A load pauses 300 ms
  // in all, a search 100 ms.
  EXPECT_EQ(p.clock.paused(), Millis(300));

  const auto sent = sim.requests("xiangmu_ysc");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("l"), "1");
}

// Names are matched by containment, not equality: "A" is found in "AB" too, so choosing A also
// offers N3, while "AB" is not found in "A".
TEST(SendProjects, ChoosingAProjectOffersEveryProjectContainingItsShortName) {
  SimServer sim;
  replyWith(sim, "xiangmu_ysc", "2001#c-A(发送号码:N1#N2)#c-1#c+2002#c-AB(发送号码:N3)#c-1#c+");
  Page p(sim);
  p.page.loadSendProjects();
  const auto items = p.model.snapshot().projectItems;
  ASSERT_EQ(items.size(), 2u);  // AB first (last-first), then A

  p.page.chooseProject(1);  // A: its own numbers and AB's, in list order
  EXPECT_EQ(p.model.snapshot().sendNumbers, (std::vector<std::string>{"N3", "N1", "N2"}));
  p.page.chooseProject(0);  // AB
  EXPECT_EQ(p.model.snapshot().sendNumbers, std::vector<std::string>{"N3"});
  // The new list starts again at its first entry, whatever was selected before.
  EXPECT_EQ(p.model.snapshot().sendNumberIndex, 0);
}

TEST(SendProjects, NothingFoundAddsThePlaceholderAndKeepsTheSendNumbers) {
  SimServer sim;
  Page p(sim);
  p.page.loadSendProjects();
  // These come from the simulator's own favourites and are the reference for the checks that
  // nothing below touches them.
  const auto numbersBefore = p.model.snapshot().sendNumbers;
  ASSERT_FALSE(numbersBefore.empty());

  // The ideographic space U+3000 counts as blank just like ordinary spaces, so this is refused
  // locally.
  EXPECT_EQ(p.page.searchSendProjects("  \u3000"),
            std::optional<std::string>("请输入项目ID或关键字"));
  EXPECT_TRUE(sim.requests("liebiao_xm").empty());

  // The row has its five fields, but its name carries no send numbers, so the search ends up with
  // no project to list.
  replyWith(sim, "liebiao_xm", "1234#c-某应用#c-0.50#c-x#c-0#c+");
  // No notice is returned although nothing was found; the placeholder in the list is what tells
  // the user. Spaces inside the keyword are removed as well as those around it.
  EXPECT_FALSE(p.page.searchSendProjects(" 某 应用 "));
  const auto s = p.model.snapshot();
  EXPECT_EQ(s.projectItems, std::vector<std::string>{std::string(kNoSendProjectItem)});
  EXPECT_EQ(s.sendNumbers, numbersBefore);
  EXPECT_EQ(sim.requests("liebiao_xm").at(0).param("ss"), "某应用");

  // Picking the placeholder changes nothing and no command runs for it.
  p.page.chooseProject(0);
  EXPECT_EQ(p.model.snapshot().sendNumbers, numbersBefore);
  sim.clearLog();
  // An empty result does not prove a take: it is also what comes back when nothing was asked. The
  // request log checked next tells the two apart.
  EXPECT_FALSE(p.page.takeSendNumber(SendFilters{}));
  EXPECT_TRUE(sim.requests("yh_qh").empty());
}

TEST(SendProjects, SearchTakesFiveFieldRowsInReplyOrder) {
  SimServer sim;
  // The third row has only four fields and is dropped. The other two keep the order of the reply,
  // unlike the favourites, which are reversed.
  replyWith(sim, "liebiao_xm",
            "2001#c-甲(发送号码:1)#c-1#c-x#c-0#c+2002#c-乙(发送号码:2)#c-1#c-x#c-1#c+"
            "2003#c-丙(发送号码:3)#c-1#c-x#c+");
  Page p(sim);
  EXPECT_FALSE(p.page.searchSendProjects("发送"));
  const auto s = p.model.snapshot();
  ASSERT_EQ(s.projectItems.size(), 2u);
  EXPECT_EQ(projectIdOf(s.projectItems[0]), 2001);
  EXPECT_EQ(s.sendNumbers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(p.clock.paused(), Millis(100));
}

// --- taking numbers ---------------------------------------------------------------------

TEST(SendNumbers, RequestsCarryTheFiltersAndTheLoopFlag) {
  SimServer sim;
  Page p(sim);
  p.page.loadSendProjects();

  // The first three values go into SendFilters::fromSelection. Index 0 and the text "默认" mean no
  // filter and must arrive as empty parameters.
  struct Case {
    int op;
    const char* region;
    int card;
    bool noFilterClicked, checked;
    const char *wantOp, *wantRegion, *wantCard, *wantLoop;
  };
  // All cases run on one page, so their order matters: the first must come before any call of
  // setNoFilter. Ticking gives loop "2", and unticking afterwards brings back "1".
  const Case cases[] = {
      {0, "默认", 0, false, false, "", "", "", "1"},  // before any click the loop is "1"
      {1, "默认", 2, true, true, "1", "", "2", "2"},
      {3, "上海", 1, true, false, "3", "上海", "1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantOp);
    // Without this the requests of the earlier cases would still be counted.
    sim.clearLog();
    if (c.noFilterClicked) p.model.setNoFilter(c.checked);
    p.page.takeSendNumber(SendFilters::fromSelection(c.op, c.region, c.card));
    const auto sent = sim.requests("yh_qh");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("id"), "2001");
    EXPECT_EQ(sent[0].param("operator"), c.wantOp);
    EXPECT_EQ(sent[0].param("region"), c.wantRegion);
    EXPECT_EQ(sent[0].param("card"), c.wantCard);
    EXPECT_EQ(sent[0].param("loop"), c.wantLoop);
  }
}

TEST(SendNumbers, ATakeFillsTheNumberAttributionAndTime) {
  SimServer sim;
  Page p(sim);
  p.page.loadSendProjects();
  // Text left from an earlier message, which a successful take has to empty.
  p.model.setSendContent("old text");
  ASSERT_FALSE(p.page.takeSendNumber(SendFilters{}));
  const auto s = p.model.snapshot();
  // The same bound as for a specified number, which must be longer than six bytes.
  EXPECT_GT(gbkLength(s.number), 6u);
  EXPECT_EQ(s.attributionLine, "号码归属地: 北京");
  EXPECT_FALSE(s.takenTime.empty());
  EXPECT_TRUE(s.sendContent.empty());
  EXPECT_EQ(p.page.numberToCopy(), s.number);
  // Nothing has been polled yet, so there is no result to copy.
  EXPECT_FALSE(p.page.resultToCopy());
}

TEST(SendNumbers, ARefusalIsShownWholeAndLeavesTheWatcherIdle) {
  SimServer sim;
  Page p(sim);
  p.page.loadSendProjects();
  replyWith(sim, "yh_qh", "0|暂无号码");
  // The leading flag "0|" stays in the notice; the text is not cut down to its message.
  EXPECT_EQ(p.page.takeSendNumber(SendFilters{}), std::optional<std::string>("0|暂无号码"));
  EXPECT_TRUE(p.model.snapshot().takenTime.empty());
  // With no taken time the watcher has nothing to ask about, and its cycle returns false.
  EXPECT_FALSE(p.watcher.runCycle());

  // No answer at all shows nothing.
  sim.clearFaults();
  replyWith(sim, "yh_qh", "");
  EXPECT_FALSE(p.page.takeSendNumber(SendFilters{}));
  // A success flag without a number is no number.
  sim.clearFaults();
  replyWith(sim, "yh_qh", "1|");
  EXPECT_FALSE(p.page.takeSendNumber(SendFilters{}));  // and nothing to show either
  EXPECT_TRUE(p.model.snapshot().takenTime.empty());
  // The log is not cleared anywhere in this test, so this covers the cycle run after the refusal.
  EXPECT_TRUE(sim.requests("yh_qm").empty());
}

TEST(SendNumbers, ASpecifiedNumberNeedsMoreThanSixBytes) {
  SimServer sim;
  Page p(sim);
  p.page.loadSendProjects();

  // Spaces do not count towards the length: "138 001" is seven bytes as typed but six without the
  // space, which is one too few.
  p.model.setSpecifiedNumber("138 001");
  EXPECT_EQ(p.page.takeSpecifiedSendNumber(SendFilters{}),
            std::optional<std::string>("指定手机号码错误"));
  EXPECT_TRUE(sim.requests("yh_qh").empty());

  // The space is ignored for the check only. The request carries the number as typed, with its
  // leading space.
  p.model.setSpecifiedNumber(" 13800138001");
  p.page.takeSpecifiedSendNumber(SendFilters::fromSelection(2, "默认", 0));
  const auto sent = sim.requests("yh_qh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("phone"), " 13800138001");
  EXPECT_EQ(sent[0].param("operator"), "2");
  EXPECT_EQ(sent[0].param("loop"), "1");
}

// "再次取号" of the history: the page's specified take for the entry's project and number,
// the project chosen first (searched by its id when the list does not hold it).
TEST(SendNumbers, ARetakeChoosesTheProjectAndTakesTheNumberAsSpecified) {
  using Kind = SpecifiedResult::Kind;
  // `message` is the notice expected back, empty when the take works. `searched` says whether
  // exactly one search request must go out before the take.
  struct Case {
    const char* name;
    bool favouritesLoaded;
    std::string projectId;
    std::string platformReply;  // "" for the simulator's own answer
    Kind kind;
    std::string message;
    bool searched;
  };
  const std::string number = "13800138001";
  const Case cases[] = {
      {"listed", true, "2001", "", Kind::Added, "", false},
      {"not listed: found by its id", false, "2001", "", Kind::Added, "", true},
      {"unknown project", true, "9999", "", Kind::Refused, "发短信页找不到项目[9999]", true},
      {"refused", true, "2001", "0|号码已被占用", Kind::Refused, "0|号码已被占用", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh simulator and page for each case, so injected replies, taken numbers and logs cannot
    // carry over.
    SimServer sim;
    Page p(sim);
    if (c.favouritesLoaded) p.page.loadSendProjects();
    // Left from an earlier take: the retake uses none of them.
    p.model.setSpecifiedNumber("13900000000");
    // Drops the requests made by loading the favourites; what is counted below belongs to the
    // retake.
    sim.clearLog();
    if (!c.platformReply.empty()) replyWith(sim, "yh_qh", c.platformReply);

    const SpecifiedResult result = p.page.retakeSpecified(c.projectId, number);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.message, c.message);
    const auto searches = sim.requests("liebiao_xm");
    ASSERT_EQ(searches.size(), c.searched ? 1u : 0u);
    if (c.searched) {
      EXPECT_EQ(searches[0].param("ss"), c.projectId);
    }
    const auto takes = sim.requests("yh_qh");
    // A message that begins with "发短信页" is the page's own refusal, made before any take request.
    // The other refusal is the platform's and does have a request to check.
    if (c.message.rfind("发短信页", 0) == 0) {
      EXPECT_TRUE(takes.empty());
      continue;
    }
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].param("id"), c.projectId);
    EXPECT_EQ(takes[0].param("phone"), number);
    for (const char* filter : {"operator", "region", "card"}) EXPECT_EQ(takes[0].param(filter), "");
    const SendPageState s = p.model.snapshot();
    // The specified number is replaced even when the platform refuses the take, whereas the taken
    // number and the time are set only on success.
    EXPECT_EQ(s.specifiedNumber, number);
    EXPECT_EQ(projectIdOf(s.projectText()), std::stoll(c.projectId));
    EXPECT_FALSE(s.sendNumbers.empty());  // the chosen project's, to send to
    EXPECT_EQ(s.number, c.kind == Kind::Added ? number : "");
    EXPECT_EQ(s.takenTime.empty(), c.kind != Kind::Added);
  }
}

// --- submitting -------------------------------------------------------------------------

TEST(SendSubmit, ChecksComeBeforeTheRequest) {
  SimServer sim;
  Page p(sim);
  p.page.loadSendProjects();
  // The taken number is checked first, then the chosen send number, then the content. Each step
  // below satisfies one check to reach the next.
  EXPECT_EQ(p.page.submitSendContent(), std::optional<std::string>("手机号码错"));

  p.takeNumber(sim);
  // Index -1 stands for no selection.
  p.model.selectSendNumber(-1);
  EXPECT_EQ(p.page.submitSendContent(), std::optional<std::string>("请选择发送号码"));
  p.model.selectSendNumber(0);
  p.model.setSendContent(" \u3000 ");
  EXPECT_EQ(p.page.submitSendContent(), std::optional<std::string>("请输入发送内容"));
  EXPECT_TRUE(sim.requests("fdx_tj").empty());
}

TEST(SendSubmit, RoundTripFromTakeToResult) {
  SimServer sim;
  Page p(sim);
  p.takeNumber(sim);
  // Kept from before the submission, as the request must carry the number and send number that
  // were on the page then.
  const auto s = p.model.snapshot();
  // The "&", the space and the Chinese text must reach the server unchanged; an unescaped "&"
  // would cut the parameter short.
  p.model.setSendContent("注册 abc&1");

  const auto reply = p.page.submitSendContent();
  // An accepted submission also returns a text, so a value here does not mean a refusal.
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->empty());
  const auto sent = sim.requests("fdx_tj");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("id"), "2001");
  EXPECT_EQ(sent[0].param("send"), s.sendNumberText());
  EXPECT_EQ(sent[0].param("phone"), s.number);
  EXPECT_EQ(sent[0].param("content"), "注册 abc&1");

  // The card merchant has not sent yet: the watcher keeps asking.
  EXPECT_TRUE(p.watcher.runCycle());
  EXPECT_NE(p.model.snapshot().status.find("没有收到短信"), std::string::npos);
  // "没有收到短信" does not end the wait: the second cycle asks again.
  EXPECT_TRUE(p.watcher.runCycle());

  // Makes the simulator report the message as sent, so the next poll gets the final answer.
  sim.admin("POST", "/send-result", {{"number", s.number}, {"status", "success"}});
  EXPECT_TRUE(p.watcher.runCycle());
  const auto after = p.model.snapshot();
  EXPECT_EQ(after.status, "成功");
  EXPECT_EQ(after.statusLine, "发送成功");
  EXPECT_FALSE(p.watcher.runCycle());  // final
  const auto polled = sim.requests("yh_qm");
  // Two cycles without a result and one with it. The fourth cycle found the status final and sent
  // nothing.
  ASSERT_EQ(polled.size(), 3u);
  EXPECT_EQ(polled[0].param("phone"), s.number);
  EXPECT_EQ(polled[0].param("id"), "2001");
}

// --- the result watcher -----------------------------------------------------------------

TEST(SendWatcher, RepliesSetStatusLineAndResult) {
  // `linePattern` is a regular expression because some status lines end in a bracketed letter that
  // is not fixed. `asksAgain` is what the second cycle must return.
  struct Case {
    const char* reply;
    const char* status;
    const char* linePattern;
    const char* result;
    bool asksAgain;
  };
  // Flag 1 with a known ending gives the short status "成功" or "失败" and ends the wait. Flag 1 with
  // another text, such as "等待发送", fills only the result and goes on. With flag 0 the text becomes
  // the status, and only "没有收到短信" keeps the watcher asking. A bare "ERR" is taken as a status and
  // ends the wait; an empty reply changes nothing.
  const Case cases[] = {
      {"1|x|发送成功", "成功", "发送成功", "", false},
      {"1|x|发送失败", "失败", "发送失败", "", false},
      {"0|x|没有收到短信", "没有收到短信", "没有收到短信 \\[[a-z]\\]", "", true},
      {"0|x|号码已释放", "号码已释放", "号码已释放 \\[[a-z]\\]", "", false},
      {"ERR", "ERR", "ERR", "", false},
      {"", "", "", "", true},
      {"1|x|等待发送", "", "", "等待发送", true},
      // Not the platform's reply: no answer, the wait goes on.
      {"<html><body>502 Bad Gateway</body></html>", "", "", "", true},
      {"1|x|\x01\x02binary", "", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    SimServer sim;
    Page p(sim);
    p.takeNumber(sim);
    replyWith(sim, "yh_qm", c.reply);
    // The first cycle returns true whatever the reply is; only the next one shows whether the
    // reply was final.
    EXPECT_TRUE(p.watcher.runCycle());
    const auto s = p.model.snapshot();
    EXPECT_EQ(s.status, c.status);
    // regex_match needs the whole line to match, so an empty pattern accepts only an empty line.
    EXPECT_TRUE(std::regex_match(s.statusLine, std::regex(c.linePattern))) << s.statusLine;
    EXPECT_EQ(s.resultText, c.result);
    EXPECT_EQ(p.watcher.runCycle(), c.asksAgain);
  }
}

TEST(SendWatcher, GivesUpAfter180Seconds) {
  SimServer sim;
  Page p(sim);
  p.takeNumber(sim);
  // runCycle is called directly, so the 5000 ms that run adds after each cycle are not part of the
  // sum: 180 s here, 0.4 s inside the cycle and 0.6 s below make 181 s.
  p.clock.advance(std::chrono::seconds(180));
  EXPECT_TRUE(p.watcher.runCycle());  // exactly 180 s: asked once more
  EXPECT_EQ(sim.requests("yh_qm").size(), 1u);

  p.clock.advance(Millis(600));  // 181 s with the 400 ms before the request
  EXPECT_FALSE(p.watcher.runCycle());
  const auto s = p.model.snapshot();
  // The reason stands in both fields unchanged, without the bracketed letter of a waiting line.
  EXPECT_EQ(s.status, kSendStoppedReason);
  EXPECT_EQ(s.statusLine, kSendStoppedReason);
  // Still the one request from before: the limit is checked before asking.
  EXPECT_EQ(sim.requests("yh_qm").size(), 1u);
  EXPECT_FALSE(p.watcher.runCycle());
}

TEST(SendWatcher, PausesBetweenCyclesEvenWithoutANumber) {
  SimServer sim;
  StopSignal stop;
  RecordingClock clock(stop, 3);
  SendPageModel model;
  SendPageCommands page(model, fixedRequestContext(test::demoContext(sim)), clock, {});
  page.loadSendProjects();
  // Also restarts the count towards the limit, which is compared with the size of this list. The
  // pauses of the load would otherwise use up part of the three.
  clock.pauses.clear();

  SendResultWatcher watcher(model, fixedRequestContext(test::demoContext(sim)), clock);
  // Runs on the test's own thread and comes back only because the clock raises the stop signal at
  // its third pause.
  watcher.run(stop);
  // No 400 ms entries: that wait belongs to a request, and without a number there is none.
  EXPECT_EQ(clock.pauses, (std::vector<Millis>{Millis(5000), Millis(5000), Millis(5000)}));
  EXPECT_TRUE(sim.requests("yh_qm").empty());
}

TEST(SendWatcher, WaitsBeforeEachRequestAndAfterEachCycle) {
  SimServer sim;
  StopSignal stop;
  // Four pauses are two full cycles, each with 400 ms before its request and 5000 ms after it.
  RecordingClock clock(stop, 4);
  SendPageModel model;
  SendPageCommands page(model, fixedRequestContext(test::demoContext(sim)), clock, {});
  page.loadSendProjects();
  ASSERT_FALSE(page.takeSendNumber(SendFilters{}));
  // This page was given an empty lookup function, so the attribution falls back to "未知".
  EXPECT_EQ(model.snapshot().attributionLine, "号码归属地: 未知");
  clock.pauses.clear();
  // A reply that is not final, so the second cycle asks again.
  replyWith(sim, "yh_qm", "0|x|没有收到短信");

  SendResultWatcher watcher(model, fixedRequestContext(test::demoContext(sim)), clock);
  watcher.run(stop);
  EXPECT_EQ(clock.pauses,
            (std::vector<Millis>{Millis(400), Millis(5000), Millis(400), Millis(5000)}));
  EXPECT_EQ(sim.requests("yh_qm").size(), 2u);
}

TEST(SendWatcher, AResultForAReplacedNumberIsDropped) {
  SimServer sim;
  StopSignal stop;
  RecordingClock clock(stop);
  SendPageModel model;
  SendPageCommands page(model, fixedRequestContext(test::demoContext(sim)), clock, {});
  page.loadSendProjects();
  ASSERT_FALSE(page.takeSendNumber(SendFilters{}));
  // With the number still held this reply would set the status "成功", so an empty status below
  // shows that it was dropped.
  replyWith(sim, "yh_qm", "1|x|发送成功");

  // While the watcher waits before its request, the user releases the number.
  SendResultWatcher watcher(model, fixedRequestContext(test::demoContext(sim)), clock);
  // The clearing is done for the current generation, so it takes effect; the watcher's cycle began
  // with the take that this ends.
  clock.onPause = [&](Millis) { model.clearAfterRelease(model.currentTake().generation); };
  watcher.runCycle();
  EXPECT_TRUE(model.snapshot().status.empty());
  EXPECT_TRUE(model.snapshot().statusLine.empty());
}

// --- release and blacklist --------------------------------------------------------------

TEST(SendRelease, AcceptedReleaseOrBlacklistEmptiesThePage) {
  // Both commands must leave the page in the same state; only the endpoint differs, yh_sf for a
  // release and yh_lh for the blacklist.
  for (const bool blacklist : {false, true}) {
    SCOPED_TRACE(blacklist ? "blacklist" : "release");
    SimServer sim;
    Page p(sim);
    p.takeNumber(sim);
    // Must be read before the command, which empties it.
    const std::string number = p.model.snapshot().number;
    p.model.setSpecifiedNumber("13800138000");
    p.model.setSendContent("text");

    const auto notice = blacklist ? p.page.blacklistSendNumber() : p.page.releaseSendNumber();
    EXPECT_FALSE(notice) << *notice;
    const auto sent = sim.requests(blacklist ? "yh_lh" : "yh_sf");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("phone"), number);
    EXPECT_EQ(sent[0].param("id"), "2001");

    const auto s = p.model.snapshot();
    EXPECT_TRUE(s.number.empty());
    EXPECT_TRUE(s.specifiedNumber.empty());
    // Only the send numbers go. The project list stays, which is why choosing entry 0 again can
    // refill them.
    EXPECT_TRUE(s.sendNumbers.empty());
    EXPECT_TRUE(s.sendContent.empty());
    EXPECT_TRUE(s.takenTime.empty());
    EXPECT_FALSE(p.watcher.runCycle());
    // Picking the project again brings its send numbers back.
    p.page.chooseProject(0);
    EXPECT_FALSE(p.model.snapshot().sendNumbers.empty());
  }
}

TEST(SendRelease, ARefusalIsShownAndKeepsTheNumber) {
  SimServer sim;
  Page p(sim);
  EXPECT_FALSE(p.page.releaseSendNumber());  // no number: nothing sent
  p.takeNumber(sim);
  replyWith(sim, "yh_sf", "0|号码不存在");
  EXPECT_EQ(p.page.releaseSendNumber(), std::optional<std::string>("0|号码不存在"));
  EXPECT_FALSE(p.model.snapshot().number.empty());
}

TEST(SendRelease, ALateAcceptanceLeavesANumberTakenMeanwhile) {
  SimServer sim;
  Page p(sim);
  p.takeNumber(sim);
  // The context is read after the release has noted its take: a take lands right there,
  // while the release's request is still to come back.
  bool tookMeanwhile = false;
  // A second command object on the same model and clock. Its context function doubles as the hook
  // that slips the other take in.
  SendPageCommands releasing(p.model,
                             [&] {
                               // Only the first read of the context makes a take, however often
                               // the function is called.
                               if (!tookMeanwhile) {
                                 tookMeanwhile = true;
                                 // beginTake starts a new generation, and updateTake writes the
                                 // number under it. The release still holds the older one.
                                 const auto generation = p.model.beginTake(false);
                                 p.model.updateTake(generation, kSendNumber, [](SendPageState& s) {
                                   s.number = "17000000001";
                                 });
                               }
                               return p.context;
                             },
                             p.clock, {});
  // The platform accepts, so there is no notice, but the clearing is meant for the older
  // generation and leaves the new number alone.
  EXPECT_FALSE(releasing.releaseSendNumber());
  ASSERT_TRUE(tookMeanwhile);
  ASSERT_EQ(sim.requests("yh_sf").size(), 1u);
  EXPECT_EQ(p.model.snapshot().number, "17000000001");
}

TEST(SendPageModel, ObserverIsToldWhatChanged) {
  SendPageModel model;
  std::vector<unsigned> told;
  model.setObserver([&](const SendPageState&, unsigned fields) { told.push_back(fields); });
  model.setNoFilter(true);
  model.setSendContent("x");
  EXPECT_EQ(model.snapshot().loopFlag, "2");
  // Each setter reports just the field it changed, in the order of the calls, and before it
  // returns, as the list is read right away.
  EXPECT_EQ(told, (std::vector<unsigned>{kSendLoopFlag, kSendContent}));
}

}  // namespace
}  // namespace smsdesk
