// The channel windows without widgets: the five variants against the
// simulated platform (what each sends, in which order, with which codes), the poll with its
// time-out and stale replies, and release on the wire. Pauses run on a ManualClock.
#include "core/channels/channel_model.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/channels/channel_replies.h"
#include "core/net/platform_reply.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "sim_fixture.h"

namespace smsdesk::channels {
namespace {

using test::LoggedRequest;
using test::SimServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// ---- Against the sim ----------------------------------------------------------------------

ChannelContextProvider contextFor(const SimServer& sim, const ChannelVariant& v) {
  ChannelContext c;
  c.credentials = {"demo01", "demo123456"};
  c.channelAddress = ServiceAddresses::build(sim.line()).*(v.address);
  c.websiteHost = sim.websiteHost();
  return [c] { return c; };
}

// The channels' SMS arrive only when the test says so.
void smsOnDemand(SimServer& sim) {
  nlohmann::json scenario = sim.admin("GET", "/scenario");
  scenario["channels"] = {{"smsDelaySeconds", nullptr}};
  sim.loadScenario(scenario);
}

void arrive(SimServer& sim, const std::string& number, const std::string& text = "") {
  const nlohmann::json reply =
      sim.admin("POST", "/channels/sms", {{"number", number}, {"text", text}});
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
}

Pairs paramsAfterAccount(const LoggedRequest& r) {
  Pairs out;
  for (const auto& kv : r.params)
    if (kv.first != "username" && kv.first != "password") out.push_back(kv);
  return out;
}

LoggedRequest last(SimServer& sim, const std::string& endpoint) {
  auto list = sim.requests(endpoint);
  if (list.empty()) return {};
  return list.back();
}

class ChannelSim : public ::testing::Test {
 protected:
  void SetUp() override { smsOnDemand(sim); }
  SimServer sim;
  ManualClock clock;
  StopSignal stop;
};

// One row per window: the filters chosen, and every request it then sends, parameters in
// order after the account.
struct VariantCase {
  const ChannelVariant* variant;
  std::vector<std::string> filters;
  Pairs take;  // "" stands for the number where it is one
  Pairs poll;  // "N" the number, "O" the order id
  Pairs release;
  std::string takeTail;  // how the take's raw path ends
};

std::string subst(const std::string& v, const std::string& number, const std::string& order) {
  if (v == "N") return number;
  if (v == "O") return order;
  return v;
}

TEST_F(ChannelSim, EachVariantSendsItsRequestsInOrder) {
  const VariantCase cases[] = {
      {&channel5(),
       {"实卡"},
       {{"itemid", "1001"}, {"phonetype", "1"}, {"phone", ""}},
       {{"project_id", "1001"}, {"phone_num", "N"}, {"order", "O"}},
       {{"project_id", "1001"}, {"phone_num", "N"}},
       "&itemid=1001&phonetype=1&phone="},
      {&channel2(),
       {"实卡", "重庆"},
       {{"itemid", "1001"}, {"phonetype", "2"}, {"phone", ""}, {"Province", "50"}},
       {{"project_id", "1001"}, {"phone_num", "N"}, {"order", "O"}},
       {{"project_id", "1001"}, {"phone_num", "N"}},
       "&phone=&Province=50"},
      {&channel2(),
       {"默认", "默认"},
       {{"itemid", "1001"}, {"phonetype", "0"}, {"phone", ""}, {"Province", ""}},
       {{"project_id", "1001"}, {"phone_num", "N"}, {"order", "O"}},
       {{"project_id", "1001"}, {"phone_num", "N"}},
       "&phone=&Province="},
      {&channel6(),
       {"联通", "虚拟号段", "广东"},
       {{"itemid", "1001"}, {"isp", "2"}, {"card", "1"}, {"area", "广东"}, {"phone", ""}},
       {{"project_id", "1001"}, {"phone_num", "N"}, {"order", "O"}},
       {{"project_id", "1001"}, {"phone_num", "N"}},
       "&area=%E5%B9%BF%E4%B8%9C&phone="},
      {&channel4(),
       {"虚卡"},
       {{"project_id", "1001"}, {"operator", "5"}},
       {{"project_id", "1001"}, {"phone_num", "N"}},
       {{"phone_num", "N"}},
       "&project_id=1001&operator=5"},
      {&channel3(),
       {"上海", "虚拟卡"},
       {{"phone", ""}, {"province", "上海"}, {"cardType", "虚拟卡"}},
       {{"phone", "N"}, {"keyWord", "青竹论坛"}},
       {{"phone", "N"}},
       ""},
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.variant->caption);
    sim.clearLog();
    ChannelModel w(*c.variant, contextFor(sim, *c.variant), clock);
    ChannelInput in;
    in.filterTexts = c.filters;
    if (c.variant->kind != ChannelKind::Keyword) {
      in.searchBox = " 微 信 ";
      EXPECT_EQ(w.search(in, stop), std::nullopt);
      ASSERT_FALSE(w.snapshot().projects.empty());
      EXPECT_EQ(w.snapshot().status, "搜索完毕");
      EXPECT_EQ(w.snapshot().projects.front(), "[1001]《微信》 - {价格}：0.8");
      EXPECT_EQ(paramsAfterAccount(last(sim, "jm_ssxm")), (Pairs{{"ss", "微信"}}));
      in.projectItem = w.snapshot().projects.front();
      w.setSelection(in.projectItem, "");
    } else {
      in.searchBox = "青竹论坛";
    }
    EXPECT_EQ(w.take(in, stop), std::nullopt);
    const ChannelState held = w.snapshot();
    ASSERT_TRUE(held.locked) << held.status;
    const std::string number = held.numberBox;
    EXPECT_TRUE(isMobileNumber(number)) << number;
    const LoggedRequest take = last(sim, "jm_hqhm");
    EXPECT_EQ(paramsAfterAccount(take), c.take);
    if (!c.takeTail.empty()) {
      EXPECT_TRUE(take.rawPath.size() >= c.takeTail.size() &&
                  take.rawPath.substr(take.rawPath.size() - c.takeTail.size()) == c.takeTail)
          << take.rawPath;
    }
    in.numberBox = number;

    Pairs poll;
    for (const auto& [k, v] : c.poll) poll.emplace_back(k, subst(v, number, held.number.orderId));
    arrive(sim, number, "【青竹论坛】验证码987654。");
    if (c.variant->kind == ChannelKind::Keyword) {
      w.collect(in, stop);
      EXPECT_EQ(paramsAfterAccount(last(sim, "qm_xm")), poll);
      EXPECT_EQ(w.snapshot().status, "【青竹论坛】验证码987654。");
      EXPECT_TRUE(w.snapshot().locked);  // collected by hand; the hold ends with a release
    } else {
      EXPECT_EQ(w.tick(stop), 1);
      EXPECT_EQ(paramsAfterAccount(last(sim, "qm_xm")), poll);
      EXPECT_EQ(w.snapshot().status, "获取成功|【青竹论坛】验证码987654。");
      EXPECT_FALSE(w.snapshot().locked);
      EXPECT_EQ(w.tick(stop), 0);  // polling has ended
    }

    Pairs release;
    for (const auto& [k, v] : c.release) release.emplace_back(k, subst(v, number, ""));
    EXPECT_EQ(w.release(in, stop), std::nullopt);
    EXPECT_EQ(paramsAfterAccount(last(sim, "jm_sfhm")), release);
    EXPECT_EQ(w.snapshot().numberBox, "");
    // The keyword channel answers "SUCCESS" and shows its own words; the others show the
    // platform's reply, which is the same text.
    EXPECT_EQ(w.snapshot().status, "释放成功");
    EXPECT_FALSE(w.snapshot().locked);
  }
}

TEST_F(ChannelSim, SpecifiedNumbersPerVariant) {
  struct Case {
    const ChannelVariant* variant;
    std::string typed;
    std::optional<std::string> notice;
    Pairs sent;  // empty: nothing sent
  };
  const std::string item = "[1001]《微信》 - {价格}：0.8";
  const Case cases[] = {
      {&channel5(),
       "138 0005 9999",
       std::nullopt,
       {{"itemid", "1001"}, {"phonetype", "0"}, {"phone", "13800059999"}}},
      {&channel5(), "1380005999", "请填写正确的手机号码", {}},
      {&channel5(), "12800059999", "请填写正确的手机号码", {}},
      {&channel2(),
       "13800059998",
       std::nullopt,
       {{"itemid", "1001"}, {"phonetype", "0"}, {"phone", "13800059998"}}},
      {&channel6(),
       "13800059997",
       std::nullopt,
       {{"itemid", "1001"}, {"isp", "0"}, {"card", "0"}, {"area", ""}, {"phone", "13800059997"}}},
      {&channel4(), "", "请填写要指定的号码", {}},
      {&channel4(),
       "13800059996",
       std::nullopt,
       {{"project_id", "1001"}, {"operator", "0"}, {"phone_num", "13800059996"}}},
      {&channel3(), "", "请填写要指定的手机号码", {}},
      {&channel3(),
       "13800059995",
       std::nullopt,
       {{"phone", "13800059995"}, {"province", "全部归属地"}, {"cardType", "全部"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant->caption + " " + c.typed);
    sim.clearLog();
    ChannelModel w(*c.variant, contextFor(sim, *c.variant), clock);
    ChannelInput in;
    for (const Filter& f : c.variant->filters) in.filterTexts.push_back(f.choices.front().text);
    in.projectItem = c.variant->kind == ChannelKind::Keyword ? "" : item;
    in.searchBox = "青竹论坛";
    in.numberBox = c.typed;
    EXPECT_EQ(w.takeSpecified(in, stop), c.notice);
    const auto sent = sim.requests();
    std::vector<LoggedRequest> takes;
    for (const auto& r : sent)
      if (r.endpoint.rfind("jm_", 0) == 0) takes.push_back(r);
    if (c.sent.empty()) {
      EXPECT_TRUE(takes.empty());
      EXPECT_FALSE(w.snapshot().locked);
    } else {
      ASSERT_EQ(takes.size(), 1u);
      EXPECT_EQ(paramsAfterAccount(takes.front()), c.sent);
      EXPECT_TRUE(w.snapshot().locked) << w.snapshot().status;
      EXPECT_EQ(w.snapshot().numberBox, removeAllSpaces(c.typed));
    }
  }
}

// "再次取号" of the history: each window takes the entry's number again through its own
// "指定号码", for the project (or keyword) the entry names, every filter at its first choice,
// and shows what it chose as if the user had.
TEST_F(ChannelSim, ARetakeRunsEachWindowsSpecifiedTakeForTheEntry) {
  struct Case {
    const ChannelVariant* variant;
    std::string projectId, projectName, number;
    std::string endpoint;
    Pairs sent;
    bool exclusiveMode = false;  // 收短信4 in its exclusive mode
  };
  const Case cases[] = {
      {&channel4(),
       "50012",
       "专属微信",
       "13800059993",
       "jm_zszdhqhm",
       {{"project_id", "50012"}, {"phone_num", "13800059993"}},
       true},
      {&channel5(),
       "1001",
       "《微信》",
       "13800059999",
       "jm_hqhm",
       {{"itemid", "1001"}, {"phonetype", "0"}, {"phone", "13800059999"}}},
      {&channel2(),
       "1001",
       "《微信》",
       "13800059998",
       "jm_hqhm",
       {{"itemid", "1001"}, {"phonetype", "0"}, {"phone", "13800059998"}}},
      {&channel6(),
       "1001",
       "《微信》",
       "13800059997",
       "jm_hqhm",
       {{"itemid", "1001"}, {"isp", "0"}, {"card", "0"}, {"area", ""}, {"phone", "13800059997"}}},
      {&channel4(),
       "1001",
       "《微信》",
       "13800059996",
       "jm_zdhqhm",
       {{"project_id", "1001"}, {"operator", "0"}, {"phone_num", "13800059996"}}},
      {&channel3(),
       "",
       "青竹论坛",
       "13800059995",
       "jm_hqhm",
       {{"phone", "13800059995"}, {"province", "全部归属地"}, {"cardType", "全部"}}},
      {&channel5Exclusive(),
       "1001-2",
       "微信",
       "13800059994",
       "jm_zshqhm",
       {{"itemid", "1001-2"}, {"phonetype", "0"}, {"phone", "13800059994"}}},
      // The country is the one whose prefix the number has.
      {&foreignChannel(),
       "",
       "Telegram",
       "447700900101",
       "zdjm_hqhm",
       {{"keywords", "Telegram"}, {"cardType", "英国号"}, {"number", "447700900101"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant->caption);
    ChannelModel w(*c.variant, contextFor(sim, *c.variant), clock);
    if (c.exclusiveMode) w.setExclusiveMode(true);
    sim.clearLog();
    EXPECT_EQ(w.retake(c.projectId, c.projectName, c.number, stop), "取号成功：" + c.number);
    const auto sent = sim.requests(c.endpoint);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(paramsAfterAccount(sent.front()), c.sent);
    const ChannelState s = w.snapshot();
    EXPECT_TRUE(s.locked) << s.status;
    EXPECT_EQ(s.numberBox, c.number);
    const std::string item = "[" + c.projectId + "]" + c.projectName;
    switch (c.variant->kind) {
      case ChannelKind::Keyword:
      case ChannelKind::Foreign:
        EXPECT_EQ(s.searchBox, c.projectName);
        break;
      case ChannelKind::Exclusive:
        EXPECT_EQ(s.exclusives, std::vector<std::string>{item});
        break;
      case ChannelKind::Modes:
        EXPECT_EQ(c.exclusiveMode ? s.exclusives : s.projects, std::vector<std::string>{item});
        break;
      default:
        EXPECT_EQ(s.projects, std::vector<std::string>{item});
    }

    // Holding it, the window takes no other number.
    sim.clearLog();
    EXPECT_EQ(w.retake(c.projectId, c.projectName, "13800059990", stop),
              "本窗口正持有号码 " + c.number + "，请先释放");
    EXPECT_TRUE(sim.requests(c.endpoint).empty());
  }
}

TEST_F(ChannelSim, ARetakeSaysWhatTheWindowShows) {
  const struct {
    const char* name;
    std::string projectId, number;
    std::optional<std::string> reply;  // what the platform answers; nullopt: no request
    std::string said;
  } cases[] = {
      {"refused", "1001", "13800059989", "该号码已被他人使用", "该号码已被他人使用"},
      {"no answer", "1001", "13800059988", "", std::string(kRetakeNoAnswer)},
      {"not a mobile number", "1001", "12800059987", std::nullopt, std::string(kNoticeBadNumber)},
      {"no project", "", "13800059986", std::nullopt, std::string(kRetakeNothing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.clearFaults();
    sim.clearLog();
    if (c.reply) sim.injectFault({{"endpoint", "jm_hqhm"}, {"mode", "raw"}, {"raw", *c.reply}});
    ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
    EXPECT_EQ(w.retake(c.projectId, "《微信》", c.number, stop), c.said);
    EXPECT_EQ(sim.requests("jm_hqhm").size(), c.reply ? 1u : 0u);
    EXPECT_FALSE(w.snapshot().locked);
  }
}

TEST_F(ChannelSim, TakeWithoutProjectOrKeywordAsksForIt) {
  ChannelModel five(channel5(), contextFor(sim, channel5()), clock);
  EXPECT_EQ(five.take(ChannelInput{}, stop), "请先选择项目");
  ChannelInput placeholder;
  placeholder.searchBox = "输入要搜索的项目名称";
  EXPECT_EQ(five.search(placeholder, stop), "请输入要搜索的项目");
  placeholder.searchBox = "   ";
  EXPECT_EQ(five.search(placeholder, stop), "请输入要搜索的项目");
  ChannelModel three(channel3(), contextFor(sim, channel3()), clock);
  placeholder.searchBox = "输入关键字";
  EXPECT_EQ(three.take(placeholder, stop), "未设置项目关键词，请先填写项目关键词");
  EXPECT_EQ(three.release(ChannelInput{}, stop), "无号码可释放");
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(ChannelSim, SearchTextReachesThePlatformAsOneValue) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  in.searchBox = "a&b=c #d?e%f+g 微信ð";
  w.search(in, stop);
  const LoggedRequest r = last(sim, "jm_ssxm");
  EXPECT_EQ(paramsAfterAccount(r), (Pairs{{"ss", "a&b=c#d?e%f+g微信ð"}}));
  EXPECT_EQ(r.rawPath.find('#'), std::string::npos);
  EXPECT_EQ(r.rawPath.find('?'), std::string::npos);
  EXPECT_EQ(w.snapshot().projects, std::vector<std::string>{"未搜索到相关项目"});
  // The project name with "&" comes back and goes out again as one value.
  in.searchBox = "淘宝";
  w.search(in, stop);
  in.projectItem = w.snapshot().projects.front();
  EXPECT_EQ(in.projectItem, "[1004]《淘宝&天猫》 - {价格}：0.5");
}

TEST_F(ChannelSim, SearchThatIsNotJsonShowsTheReply) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  in.searchBox = "微信";
  sim.injectFault({{"endpoint", "jm_ssxm"}, {"mode", "raw"}, {"raw", "系统维护中"}, {"times", 1}});
  w.search(in, stop);
  EXPECT_EQ(w.snapshot().status, "系统维护中");
  EXPECT_EQ(w.snapshot().projects, std::vector<std::string>{"未搜索到相关项目"});
  sim.injectFault({{"endpoint", "jm_ssxm"}, {"mode", "status"}, {"status", 502}, {"times", 1}});
  w.search(in, stop);
  EXPECT_EQ(w.snapshot().status, "");  // an error page is no answer, not text to show
  EXPECT_EQ(w.snapshot().projects, std::vector<std::string>{"未搜索到相关项目"});
}

// Takes a number on "通道5" and returns it.
std::string takeOn(ChannelModel& w, const StopSignal& stop, ChannelInput& in) {
  in.searchBox = "微信";
  w.search(in, stop);
  in.projectItem = w.snapshot().projects.front();
  in.filterTexts = {"默认"};
  w.take(in, stop);
  in.numberBox = w.snapshot().numberBox;
  return in.numberBox;
}

TEST_F(ChannelSim, PollTimesOutAfterFiveMinutesAndKeepsTheNumber) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  const std::string number = takeOn(w, stop, in);
  ASSERT_FALSE(number.empty());
  EXPECT_EQ(w.snapshot().status, "正在获取手机号...");
  EXPECT_EQ(w.tick(stop), 1);
  EXPECT_EQ(w.snapshot().status, "等待短信中,请稍后...");
  clock.advance(299s);
  EXPECT_EQ(w.tick(stop), 1);
  EXPECT_TRUE(w.snapshot().locked);
  clock.advance(1s);
  sim.clearLog();
  EXPECT_EQ(w.tick(stop), 0);
  EXPECT_TRUE(sim.requests("qm_xm").empty());
  EXPECT_FALSE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().status, "获取短信超时,请更换一个号码尝试[s]");
  EXPECT_EQ(w.snapshot().numberBox, number);
  EXPECT_EQ(w.tick(stop), 0);
  // Released afterwards with the project id kept from the take.
  w.release(in, stop);
  EXPECT_EQ(paramsAfterAccount(last(sim, "jm_sfhm")),
            (Pairs{{"project_id", "1001"}, {"phone_num", number}}));
  EXPECT_EQ(w.snapshot().status, "释放成功");
}

TEST_F(ChannelSim, RunPollerTicksOnceASecondUntilTheTimeOut) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  takeOn(w, stop, in);
  sim.clearLog();
  StopSignal poller;
  std::thread t([&] { w.runPoller(poller); });
  // The manual clock runs as fast as the polls: five minutes pass in 300 ticks.
  for (int i = 0; i < 3000 && w.snapshot().locked; ++i) std::this_thread::sleep_for(10ms);
  poller.requestStop();
  t.join();
  EXPECT_FALSE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().status, "获取短信超时,请更换一个号码尝试[s]");
  const auto polls = sim.requests("qm_xm").size();
  EXPECT_GE(polls, 295u);
  EXPECT_LE(polls, 300u);
  EXPECT_EQ(w.pollStats().maxInFlight, 1);
}

TEST_F(ChannelSim, ReplyForANumberNoLongerHeldIsDropped) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  const std::string first = takeOn(w, stop, in);
  // The poll's answer is a success, but it comes only after the number was released and
  // another one taken.
  sim.injectFault({{"endpoint", "qm_xm"},
                   {"mode", "raw"},
                   {"raw", "获取成功|【旧】验证码111111"},
                   {"delayMs", 3000},
                   {"times", 1}});
  std::thread poll([&] { w.tick(stop); });
  for (int i = 0; i < 1000 && sim.requests("qm_xm").empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(sim.requests("qm_xm").size(), 1u);
  w.release(in, stop);
  EXPECT_EQ(w.snapshot().status, "释放成功");
  const std::string second = takeOn(w, stop, in);
  ASSERT_NE(second, first);
  poll.join();
  EXPECT_TRUE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().numberBox, second);
  EXPECT_EQ(w.snapshot().status, "正在获取手机号...");
  // The new number is still polled.
  EXPECT_EQ(w.tick(stop), 1);
  EXPECT_EQ(last(sim, "qm_xm").param("phone_num"), second);
}

TEST_F(ChannelSim, SuccessShownIsNeverOverwritten) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  const std::string number = takeOn(w, stop, in);
  // A slow poll sent before the success answers "waiting" after it.
  sim.injectFault({{"endpoint", "qm_xm"},
                   {"mode", "raw"},
                   {"raw", "等待短信中"},
                   {"delayMs", 1500},
                   {"times", 1}});
  std::thread slow([&] { w.tick(stop); });
  for (int i = 0; i < 500 && sim.requests("qm_xm").empty(); ++i) std::this_thread::sleep_for(5ms);
  arrive(sim, number, "验证码222222");
  EXPECT_EQ(w.tick(stop), 1);
  slow.join();
  EXPECT_EQ(w.snapshot().status, "获取成功|验证码222222");
  EXPECT_FALSE(w.snapshot().locked);
}

// A poll that gets no answer, or a page that is not the platform's, is an empty reply: the
// status box is emptied and polling goes on with the number held.
TEST_F(ChannelSim, PollRepliesThatAreNotThePlatformsEmptyTheStatusAndPollingGoesOn) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  const std::string number = takeOn(w, stop, in);
  EXPECT_EQ(w.tick(stop), 1);
  const std::string waiting = w.snapshot().status;
  const nlohmann::json faults[] = {
      {{"endpoint", "qm_xm"}, {"mode", "status"}, {"status", 500}, {"times", 1}},
      {{"endpoint", "qm_xm"},
       {"mode", "status"},
       {"status", 200},
       {"body", "<html><body>获取成功</body></html>"},
       {"times", 1}},
      {{"endpoint", "qm_xm"}, {"mode", "raw"}, {"rawBase64", "AAEC/w=="}, {"times", 1}},
      {{"endpoint", "qm_xm"}, {"mode", "close"}, {"times", 1}},
      {{"endpoint", "qm_xm"},
       {"mode", "status"},
       {"status", 404},
       {"body", "获取成功|假的"},
       {"times", 1}},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.dump());
    sim.injectFault(fault);
    EXPECT_EQ(w.tick(stop), 1);
    EXPECT_TRUE(w.snapshot().locked);
    EXPECT_EQ(w.snapshot().numberBox, number);
    EXPECT_EQ(w.snapshot().status, "");
    EXPECT_EQ(w.tick(stop), 1);  // and the next poll goes out
    EXPECT_EQ(w.snapshot().status, waiting);
  }
  arrive(sim, number, "验证码333333");
  w.tick(stop);
  EXPECT_EQ(w.snapshot().status, "获取成功|验证码333333");
}

// The release unlocks in any case: no answer is an empty reply, shown, and the number goes.
TEST_F(ChannelSim, ReleaseWithoutAnAnswerEmptiesTheNumberAndUnlocks) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  const std::string number = takeOn(w, stop, in);
  ASSERT_FALSE(number.empty());
  sim.injectFault({{"endpoint", "jm_sfhm"}, {"mode", "close"}, {"times", 1}});
  w.release(in, stop);
  EXPECT_EQ(w.snapshot().numberBox, "");
  EXPECT_EQ(w.snapshot().status, "");
  EXPECT_FALSE(w.snapshot().locked);
  EXPECT_EQ(w.tick(stop), 0);  // nothing held, nothing polled
  in.numberBox = takeOn(w, stop, in);
  ASSERT_FALSE(in.numberBox.empty());
  // A refusal is the platform's answer: shown, and the window lets the number go.
  sim.injectFault({{"endpoint", "jm_sfhm"}, {"mode", "raw"}, {"raw", "释放失败"}, {"times", 1}});
  w.release(in, stop);
  EXPECT_EQ(w.snapshot().status, "释放失败");
  EXPECT_EQ(w.snapshot().numberBox, "");
  EXPECT_FALSE(w.snapshot().locked);
  // Empty box: nothing is sent.
  sim.clearLog();
  in.numberBox.clear();
  EXPECT_EQ(w.release(in, stop), std::nullopt);
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(ChannelSim, TakeRepliesWithoutSuccessOrNumberHoldNothing) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  in.searchBox = "微信";
  w.search(in, stop);
  in.projectItem = w.snapshot().projects.front();
  in.filterTexts = {"默认"};
  // A success word without the number field: nothing to poll or release.
  for (const char* reply : {"获取成功|1001", "获取成功|1001||D1", "暂无号码,请稍后再试"}) {
    sim.injectFault({{"endpoint", "jm_hqhm"}, {"mode", "raw"}, {"raw", reply}, {"times", 1}});
    w.take(in, stop);
    EXPECT_FALSE(w.snapshot().locked) << reply;
    EXPECT_EQ(w.snapshot().status, reply);
    EXPECT_EQ(w.snapshot().numberBox, "");
  }
  // The no-result item sends an empty id and shows the platform's answer.
  in.projectItem = "未搜索到相关项目";
  w.take(in, stop);
  EXPECT_EQ(last(sim, "jm_hqhm").param("itemid"), "");
  EXPECT_EQ(w.snapshot().status, "项目不存在");
}

TEST_F(ChannelSim, KeywordChannelTakesAndReleases) {
  ChannelInput in;
  in.searchBox = "青竹论坛";
  in.filterTexts = {"全部归属地", "全部"};
  {
    // No answer is an empty reply, and any reply without "ERROR" is the number: the box is
    // emptied and held (a window opened anew starts idle).
    ChannelModel first(channel3(), contextFor(sim, channel3()), clock);
    sim.injectFault({{"endpoint", "jm_hqhm"}, {"mode", "close"}, {"times", 1}});
    first.take(in, stop);
    EXPECT_TRUE(first.snapshot().locked);
    EXPECT_EQ(first.snapshot().numberBox, "");
  }
  ChannelModel w(channel3(), contextFor(sim, channel3()), clock);
  sim.injectFault(
      {{"endpoint", "jm_hqhm"}, {"mode", "raw"}, {"raw", "ERROR:暂无号码"}, {"times", 1}});
  w.take(in, stop);
  EXPECT_FALSE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().status, "ERROR:暂无号码");
  w.take(in, stop);
  ASSERT_TRUE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().status, "点击下方\"收取短信\"按钮收取短信内容");
  in.numberBox = w.snapshot().numberBox;
  // Collect with a number that is not one: nothing is sent.
  sim.clearLog();
  ChannelInput bad = in;
  bad.numberBox = "12345";
  w.collect(bad, stop);
  EXPECT_TRUE(sim.requests().empty());
  w.collect(in, stop);
  EXPECT_EQ(w.snapshot().status, "暂未收到短信,请稍后再试");
  // Only the exact word is a success.
  for (const char* reply : {"success", " SUCCESS", "SUCCESS!"}) {
    sim.injectFault({{"endpoint", "jm_sfhm"}, {"mode", "raw"}, {"raw", reply}, {"times", 1}});
    w.release(in, stop);
    EXPECT_EQ(w.snapshot().status, reply);
    EXPECT_EQ(w.snapshot().numberBox, in.numberBox);
  }
  w.release(in, stop);
  EXPECT_EQ(w.snapshot().status, "释放成功");
  EXPECT_EQ(w.snapshot().numberBox, "");
}

TEST_F(ChannelSim, ModesChannelExclusiveProjects) {
  ChannelModel w(channel4(), contextFor(sim, channel4()), clock);
  ChannelInput in;
  in.filterTexts = {"默认"};
  w.setExclusiveMode(true);
  in.searchBox = "微信";
  w.search(in, stop);
  const ChannelState s = w.snapshot();
  EXPECT_EQ(s.projects.front(), "[1001]《微信》 ");
  // The exclusive list of the first item was loaded at once.
  EXPECT_EQ(paramsAfterAccount(last(sim, "jm_zsssxm")), (Pairs{{"id", "1001"}}));
  ASSERT_EQ(s.exclusives.size(), 2u);
  EXPECT_EQ(itemId(s.exclusives[0]), "50011");
  EXPECT_EQ(s.status, "搜索完毕");
  in.projectItem = s.projects.front();
  in.exclusiveItem = s.exclusives[1];
  w.setSelection(in.projectItem, in.exclusiveItem);
  w.take(in, stop);
  ASSERT_TRUE(w.snapshot().locked);
  EXPECT_EQ(paramsAfterAccount(last(sim, "jm_zshqhm")), (Pairs{{"project_id", "50012"}}));
  // Switching the mode empties the lists: a running poll then sends nothing.
  w.setExclusiveMode(false);
  EXPECT_TRUE(w.snapshot().projects.empty());
  EXPECT_TRUE(w.snapshot().exclusives.empty());
  w.setSelection("", "");
  sim.clearLog();
  EXPECT_EQ(w.tick(stop), 0);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_TRUE(w.snapshot().locked);
}

// The exclusive-project windows: search, the exclusive list of the chosen project, a take
// for an exclusive project, its poll and release, each request as the window sends it.
TEST_F(ChannelSim, ExclusiveWindowsTakeForAnExclusiveProject) {
  const struct {
    const ChannelVariant* variant;
    std::vector<std::string> filters;
    std::string searchEndpoint, firstItem, listKey;
    Pairs take;
    std::string takeTail;
    std::string releaseProject;
  } cases[] = {
      {&channel2Exclusive(),
       {"实卡", "重庆"},
       "jm_zsssgjz",
       "[1001]微信",
       "1001",
       {{"itemid", "1001-2"}, {"phonetype", "2"}, {"phone", ""}, {"Province", "50"}},
       "&phone=&Province=50",
       "1001"},
      {&channel5Exclusive(),
       {"实卡"},
       "jm_ssxm",
       "[1001]《微信》 ",
       "[1001]《微信》 ",  // the whole item, marks and trailing space included
       {{"itemid", "1001-2"}, {"phonetype", "1"}, {"phone", ""}},
       "&phonetype=1&phone=",
       "1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant->caption);
    sim.clearLog();
    ChannelModel w(*c.variant, contextFor(sim, *c.variant), clock);
    w.openChannel(stop);
    EXPECT_TRUE(sim.requests().empty());  // no notice box: nothing is fetched on opening
    ChannelInput in;
    in.filterTexts = c.filters;
    in.searchBox = "微信";
    EXPECT_EQ(w.search(in, stop), std::nullopt);
    EXPECT_EQ(paramsAfterAccount(last(sim, c.searchEndpoint)), (Pairs{{"ss", "微信"}}));
    ChannelState s = w.snapshot();
    EXPECT_EQ(s.status, "搜索完毕");
    ASSERT_FALSE(s.projects.empty());
    EXPECT_EQ(s.projects.front(), c.firstItem);
    EXPECT_TRUE(s.exclusives.empty());  // loaded only on request
    EXPECT_TRUE(sim.requests("jm_zsssxm").empty());

    in.projectItem = s.projects.front();
    w.loadExclusiveProjects(in.projectItem, stop);
    EXPECT_EQ(paramsAfterAccount(last(sim, "jm_zsssxm")), (Pairs{{"ss", c.listKey}}));
    s = w.snapshot();
    EXPECT_EQ(s.status, "搜索完毕");
    ASSERT_GE(s.exclusives.size(), 2u);
    EXPECT_EQ(itemId(s.exclusives[1]), "1001-2");

    in.exclusiveItem = s.exclusives[1];
    w.setSelection(in.projectItem, in.exclusiveItem);
    EXPECT_EQ(w.take(in, stop), std::nullopt);
    const ChannelState held = w.snapshot();
    ASSERT_TRUE(held.locked) << held.status;
    const std::string number = held.numberBox;
    const LoggedRequest take = last(sim, "jm_zshqhm");
    EXPECT_EQ(paramsAfterAccount(take), c.take);
    EXPECT_EQ(take.rawPath.substr(take.rawPath.size() - c.takeTail.size()), c.takeTail);

    in.numberBox = number;
    arrive(sim, number, "【微信】验证码123456。");
    EXPECT_EQ(w.tick(stop), 1);
    EXPECT_EQ(
        paramsAfterAccount(last(sim, "zsqm_xm")),
        (Pairs{{"project_id", "1001"}, {"phone_num", number}, {"order", held.number.orderId}}));
    EXPECT_EQ(w.snapshot().status, "获取成功|【微信】验证码123456。");
    EXPECT_FALSE(w.snapshot().locked);

    EXPECT_EQ(w.release(in, stop), std::nullopt);
    EXPECT_EQ(paramsAfterAccount(last(sim, "zsjm_sfhm")),
              (Pairs{{"project_id", c.releaseProject}, {"phone_num", number}}));
    EXPECT_EQ(w.snapshot().status, "释放成功");
  }
}

TEST_F(ChannelSim, ExclusiveWindowsRefuseAndReportNothingFound) {
  for (const ChannelVariant* v : {&channel2Exclusive(), &channel5Exclusive()}) {
    SCOPED_TRACE(v->caption);
    sim.clearLog();
    ChannelModel w(*v, contextFor(sim, *v), clock);
    ChannelInput in;
    in.filterTexts = v->filters.size() == 2 ? std::vector<std::string>{"默认", "默认"}
                                            : std::vector<std::string>{"默认"};
    // Nothing chosen: a message, nothing sent.
    EXPECT_EQ(w.take(in, stop),
              Notice(v == &channel5Exclusive() ? "请先选择专属项目" : "请先选择项目"));
    EXPECT_EQ(w.takeSpecified(in, stop), w.take(in, stop));
    w.loadExclusiveProjects("", stop);
    in.searchBox = "输入要搜索的项目名称";
    EXPECT_EQ(w.search(in, stop), Notice("请输入要搜索的项目"));
    EXPECT_TRUE(sim.requests().empty());

    // A project without exclusive ones: the platform's text is not shown.
    w.loadExclusiveProjects("[9999]《无》 ", stop);
    EXPECT_EQ(w.snapshot().exclusives, std::vector<std::string>{"未搜索到相关专属项目"});
    EXPECT_EQ(w.snapshot().status, "搜索完毕");

    // A search that finds nothing.
    in.searchBox = "没有这个项目";
    w.search(in, stop);
    EXPECT_EQ(w.snapshot().projects, std::vector<std::string>{"未搜索到相关项目"});
    EXPECT_TRUE(w.snapshot().exclusives.empty());

    // A specified number is checked after the status and the pause, before any request.
    in.exclusiveItem = "[1001-1]微信专属一";
    in.numberBox = "12345";
    sim.clearLog();
    EXPECT_EQ(w.takeSpecified(in, stop), Notice("请填写正确的手机号码"));
    EXPECT_EQ(w.snapshot().status, "正在获取手机号...");
    EXPECT_TRUE(sim.requests().empty());
  }
}

bool endsWithStamp(const std::string& status, const std::string& reply) {
  return status.rfind(reply + "[", 0) == 0 && status.size() > reply.size() + 2 &&
         status.back() == ']' && status.find("年") != std::string::npos;
}

// "国外号": the country list without the account, a take by keyword and country, the
// time-stamped polls, the time-out that keeps the last reply, and the release.
TEST_F(ChannelSim, ForeignNumberOnTheWire) {
  ChannelModel w(foreignChannel(), contextFor(sim, foreignChannel()), clock);
  w.openChannel(stop);
  EXPECT_EQ(w.snapshot().countries,
            (std::vector<std::string>{"点我选择国家代号", "英国号", "波兰号", "美国号"}));
  const LoggedRequest countries = last(sim, "jmss");
  EXPECT_EQ(countries.rawPath, "/jmss/");

  ChannelInput in;
  in.filterTexts = {"英国号", "不过滤"};
  sim.clearLog();
  for (const char* keyword : {"", "输入关键字"}) {
    in.searchBox = keyword;
    EXPECT_EQ(w.take(in, stop), Notice("未设置项目关键词，请先填写项目关键词"));
  }
  EXPECT_EQ(w.release(in, stop), Notice("无号码可释放"));
  EXPECT_TRUE(sim.requests().empty());

  in.searchBox = "Telegram";
  EXPECT_EQ(w.take(in, stop), std::nullopt);
  EXPECT_EQ(paramsAfterAccount(last(sim, "jm_hqhm")),
            (Pairs{{"keywords", "Telegram"}, {"cardType", "英国号"}, {"filterate", "0"}}));
  const ChannelState held = w.snapshot();
  ASSERT_TRUE(held.locked) << held.status;
  EXPECT_EQ(held.numberBox, "447700900100");  // the reply's space is gone
  EXPECT_EQ(held.status, "");                 // no status before or after the take

  in.numberBox = held.numberBox;
  EXPECT_EQ(w.tick(stop), 1);
  EXPECT_EQ(paramsAfterAccount(last(sim, "qm_xm")), (Pairs{{"phone", "447700900100"}}));
  EXPECT_TRUE(endsWithStamp(w.snapshot().status, "暂未收到短信,请稍后再试")) << w.snapshot().status;
  EXPECT_TRUE(w.snapshot().locked);
  // Five minutes without the SMS: the window lets go and keeps the last reply in sight.
  const std::string last_reply = w.snapshot().status;
  clock.advance(kHoldTimeout);
  sim.clearLog();
  EXPECT_EQ(w.tick(stop), 0);
  EXPECT_FALSE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().status, last_reply);
  EXPECT_TRUE(sim.requests().empty());

  // Again, and this time the SMS comes.
  in.filterTexts = {"波兰号", "过滤"};
  w.take(in, stop);
  EXPECT_EQ(last(sim, "jm_hqhm").param("filterate"), "1");
  const std::string number = w.snapshot().numberBox;
  const nlohmann::json sent =
      sim.admin("POST", "/foreign/sms", {{"number", number}, {"text", "Telegram code 55555"}});
  ASSERT_TRUE(sent.value("ok", false)) << sent.dump();
  w.tick(stop);
  EXPECT_TRUE(endsWithStamp(w.snapshot().status, "获取成功|Telegram code 55555"))
      << w.snapshot().status;
  EXPECT_FALSE(w.snapshot().locked);

  in.numberBox = number;
  EXPECT_EQ(w.release(in, stop), std::nullopt);
  EXPECT_EQ(paramsAfterAccount(last(sim, "jm_sfhm")), (Pairs{{"phone", number}}));
  EXPECT_EQ(w.snapshot().status, "释放成功");
  EXPECT_EQ(w.snapshot().numberBox, "");
}

TEST_F(ChannelSim, ForeignSpecifiedNumbersGetTheirCountryPrefix) {
  const struct {
    const char* country;
    const char* typed;
    const char* sent;  // "" : refused locally
    const char* notice;
  } cases[] = {
      {"英国号", "7700 900 101", "447700900101", nullptr},
      {"英国号", "447700900102", "447700900102", nullptr},
      {"波兰号", "500100 103", "48500100103", nullptr},
      {"美国号", "1202555104", "1202555104", nullptr},
      {"英国号", "", "", "请填写要指定的手机号码"},
      {"英国号", "   ", "", "请填写要指定的号码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ChannelModel w(foreignChannel(), contextFor(sim, foreignChannel()), clock);
    ChannelInput in;
    in.searchBox = "Telegram";
    in.filterTexts = {c.country, "过滤"};
    in.numberBox = c.typed;
    sim.clearLog();
    const Notice n = w.takeSpecified(in, stop);
    if (c.notice) {
      EXPECT_EQ(n, Notice(c.notice));
      EXPECT_TRUE(sim.requests().empty());
      continue;
    }
    EXPECT_EQ(n, std::nullopt);
    EXPECT_EQ(paramsAfterAccount(last(sim, "zdjm_hqhm")),
              (Pairs{{"keywords", "Telegram"}, {"cardType", c.country}, {"number", c.sent}}));
    EXPECT_EQ(w.snapshot().numberBox, c.sent);
    EXPECT_TRUE(w.snapshot().locked) << w.snapshot().status;
  }
}

TEST_F(ChannelSim, NoticesAndRecords) {
  for (const ChannelVariant* v : allChannels()) {
    ChannelModel w(*v, contextFor(sim, *v), clock);
    w.openChannel(stop);
    EXPECT_FALSE(w.snapshot().notice.empty()) << v->caption;
  }
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  EXPECT_EQ(loadChannelSmsRecords(contextFor(sim, channel5())()),
            std::vector<std::string>{"暂无短信记录"});
  ChannelInput in;
  const std::string first = takeOn(w, stop, in);
  arrive(sim, first, "一");
  w.tick(stop);
  const std::string second = takeOn(w, stop, in);
  arrive(sim, second, "二");
  const auto lines = loadChannelSmsRecords(contextFor(sim, channel5())());
  ASSERT_EQ(lines.size(), 2u);
  // Newest first: number, SMS and the time it came, whole.
  const auto fieldsOf = [](const std::string& line) { return splitText(line, "|"); };
  const auto newest = fieldsOf(lines[0]);
  const auto oldest = fieldsOf(lines[1]);
  ASSERT_EQ(newest.size(), 3u);
  ASSERT_EQ(oldest.size(), 3u);
  EXPECT_EQ(newest[0], second);
  EXPECT_EQ(newest[1], "二");
  EXPECT_FALSE(newest[2].empty());
  EXPECT_EQ(oldest[0], first);
  EXPECT_EQ(oldest[1], "一");
  EXPECT_FALSE(oldest[2].empty());
  // Another channel has records of its own.
  EXPECT_EQ(loadChannelSmsRecords(contextFor(sim, channel2())()),
            std::vector<std::string>{"暂无短信记录"});
}

// 国外号 lets the number go without an answer too, and says so when there is none to let go.
TEST_F(ChannelSim, ForeignReleaseWithoutAnAnswerEmptiesTheNumberAndUnlocks) {
  ChannelModel w(foreignChannel(), contextFor(sim, foreignChannel()), clock);
  ChannelInput in;
  in.searchBox = "Telegram";
  in.filterTexts = {"英国号", "不过滤"};
  w.take(in, stop);
  in.numberBox = w.snapshot().numberBox;
  ASSERT_FALSE(in.numberBox.empty());
  ASSERT_TRUE(w.snapshot().locked);
  sim.injectFault({{"endpoint", "jm_sfhm"}, {"mode", "close"}, {"times", 1}});
  EXPECT_EQ(w.release(in, stop), std::nullopt);
  EXPECT_EQ(w.snapshot().numberBox, "");
  EXPECT_FALSE(w.snapshot().locked);
  in.numberBox.clear();
  EXPECT_EQ(w.release(in, stop), std::string(kNoticeNothingToRelease));
}

// A take or poll reply with a byte that GBK cannot read is still the platform's: the number
// is held, and the code is shown.
TEST_F(ChannelSim, RepliesWithAnUnreadableByteStillCount) {
  ChannelModel w(channel5(), contextFor(sim, channel5()), clock);
  ChannelInput in;
  in.searchBox = "微信";
  w.search(in, stop);
  in.projectItem = w.snapshot().projects.front();
  in.filterTexts = {"默认"};
  sim.injectFault({{"endpoint", "jm_hqhm"},
                   {"mode", "raw"},
                   {"rawBase64", "u/HIobPJuaZ8MTAwMXwxMzgwMDA1MDAwMXxEMYA="},
                   {"times", 1}});
  w.take(in, stop);
  EXPECT_TRUE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().numberBox, "13800050001");
  sim.injectFault({{"endpoint", "qm_xm"},
                   {"mode", "raw"},
                   {"rawBase64", "u/HIobPJuaZ8OTg3NjU0gA=="},
                   {"times", 1}});
  EXPECT_EQ(w.tick(stop), 1);
  EXPECT_FALSE(w.snapshot().locked);
  EXPECT_EQ(w.snapshot().status.rfind("获取成功|987654", 0), 0u) << w.snapshot().status;
}

// 收短信3: any take reply without "ERROR" is the number, an empty one (no answer) too; a
// keyword of spaces is a keyword (neither the placeholder nor empty).
TEST_F(ChannelSim, KeywordChannelTakesAnEmptyReplyAsItsNumber) {
  ChannelModel w(channel3(), contextFor(sim, channel3()), clock);
  ChannelInput in;
  in.searchBox = "   ";
  in.filterTexts = {"全部归属地", "全部"};
  sim.injectFault({{"endpoint", "jm_hqhm"}, {"mode", "close"}, {"times", 1}});
  EXPECT_EQ(w.take(in, stop), std::nullopt);
  EXPECT_EQ(sim.requests("jm_hqhm").size(), 1u);
  EXPECT_EQ(w.snapshot().numberBox, "");
  EXPECT_TRUE(w.snapshot().locked);
  in.numberBox = "";
  sim.clearLog();
  EXPECT_EQ(w.release(in, stop), std::string(kNoticeNothingToRelease));
  EXPECT_TRUE(sim.requests().empty());
  // The placeholder and an empty box are refused without a request.
  for (const char* keyword : {"输入关键字", ""}) {
    in.searchBox = keyword;
    EXPECT_EQ(w.take(in, stop), std::string(kNoticeNoKeyword)) << keyword;
  }
  EXPECT_TRUE(sim.requests().empty());
}

// 收短信4: the exclusive list belongs to the project chosen last. A slow reply for an earlier
// choice is dropped, so a take never sends another project's exclusive id.
TEST_F(ChannelSim, ExclusiveListOfAnEarlierChoiceIsDropped) {
  ChannelModel w(channel4(), contextFor(sim, channel4()), clock);
  w.setExclusiveMode(true);
  sim.injectFault({{"endpoint", "jm_zsssxm"}, {"mode", "delay"}, {"delayMs", 1500}, {"times", 1}});
  std::thread earlier([&] { w.loadExclusiveProjects("[1001]《微信》 ", stop); });
  // The slow request has taken its fault once the fault is gone from the list.
  for (int i = 0; i < 2000 && !sim.admin("GET", "/faults").empty(); ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(sim.admin("GET", "/faults").empty());
  w.loadExclusiveProjects("[1002]《支付宝》 ", stop);
  earlier.join();
  const ChannelState s = w.snapshot();
  ASSERT_EQ(s.exclusives.size(), 2u);
  EXPECT_EQ(itemId(s.exclusives[0]), "50021");
  EXPECT_EQ(itemId(s.exclusives[1]), "50022");
}

// 收短信4 polls in the tick: every reply is shown, also after a success for an earlier
// number (a specified take shows no status of its own).
TEST_F(ChannelSim, TickWindowsShowEveryPollReply) {
  ChannelModel w(channel4(), contextFor(sim, channel4()), clock);
  ChannelInput in;
  in.searchBox = "微信";
  w.search(in, stop);
  in.projectItem = w.snapshot().projects.front();
  in.filterTexts = {"默认"};
  w.setSelection(in.projectItem, "");
  w.take(in, stop);
  const std::string first = w.snapshot().numberBox;
  ASSERT_FALSE(first.empty());
  arrive(sim, first, "验证码111111");
  w.tick(stop);
  ASSERT_EQ(w.snapshot().status, "获取成功|验证码111111");
  ASSERT_FALSE(w.snapshot().locked);

  in.numberBox = "13800049999";
  EXPECT_EQ(w.takeSpecified(in, stop), std::nullopt);
  ASSERT_TRUE(w.snapshot().locked);
  EXPECT_EQ(w.tick(stop), 1);
  EXPECT_EQ(w.snapshot().status, "等待短信中,请稍后...");
}

}  // namespace
}  // namespace smsdesk::channels
