// smsdesk-cli run as a program against smsdesk-sim, as a script would run it: sign-in with a
// password file, take, wait-code (code, time-out, refusal), release, blacklist, balance,
// projects, --json. The log it writes is checked for the password afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;
using test::SimServer;

// One finished run of the program. The status stays -1 if the pipe could not be opened or the
// command did not exit normally. Trailing newlines are cut from out but kept in err.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Makes one shell word that is taken literally. Inside single quotes only the quote itself is
// special, so each one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Tests pass values with & and #, which the shell would otherwise act on.
std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test its own simulator and an empty directory tree. Every run() is a new process, so
// what one command leaves for the next must lie in files under root or in the simulator.
class Cli : public ::testing::Test {
 protected:
  Cli() {
    // The process id keeps test programs running side by side apart. Tests within one process get
    // the same path, so the tree is removed before use as well as after.
    root = fs::temp_directory_path() / ("smsdesk-cli-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    // Both lines point at the same simulator, so its request log sees the traffic whichever line
    // is used. The temporary stream closes at the end of the statement, which puts the file on
    // disk before a command reads it.
    std::ofstream(root / "smsdesk.ini") << "line1=" << sim.line() << "\nline2=" << sim.line()
                                        << "\nwebsiteHost=" << sim.websiteHost() << "\n";
    std::ofstream(root / "password") << "demo123456\n";
  }
  ~Cli() override { fs::remove_all(root); }

  // Runs the program with the test's settings, data and state directories; stdin empty.
  Outcome run(const std::vector<std::string>& args) {
    // The variable is set for this one command and moves the program's state under root, where
    // logText() looks for the log.
    std::string command = "XDG_STATE_HOME=" + quoted((root / "state").string()) + " " +
                          quoted(SMSDESK_CLI_BINARY) + " --config " +
                          quoted((root / "smsdesk.ini").string()) + " --data-dir " +
                          quoted((root / "data").string());
    for (const auto& a : args) command += " " + quoted(a);
    // popen in read mode hands over stdout alone, so stderr goes to a file, which the shell
    // empties at each run. With stdin at end of file, a prompt could not leave the test hanging.
    command += " </dev/null 2>" + quoted((root / "stderr").string());
    Outcome r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // pclose waits for the command to end, so the stderr file is complete when it is read below.
    // Its result is a wait status, from which the exit code must be extracted.
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    std::ifstream err(root / "stderr");
    std::stringstream e;
    e << err.rdbuf();
    r.err = e.str();
    return r;
  }

  // A failed ASSERT returns from this helper only. The calling test is marked as failed but runs
  // on, so later failures in it may just follow from the sign-in.
  void signIn() {
    const Outcome r =
        run({"sign-in", "--user", "demo01", "--password-file", (root / "password").string()});
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // A missing log gives an empty string, not an error. A check that something is absent from the
  // log therefore needs another one showing that the log was written.
  std::string logText() {
    std::ifstream in(root / "state" / "smsdesk" / "smsdesk.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  SimServer sim;
  fs::path root;
};

TEST_F(Cli, TakeThenWaitCodeGivesTheCodeAndTheLogHoldsNoPassword) {
  signIn();
  const Outcome taken = run({"take", "1234", "--json"});
  ASSERT_EQ(taken.status, 0) << taken.out;
  const auto numbers = nlohmann::json::parse(taken.out).at("numbers");
  ASSERT_EQ(numbers.size(), 1u);
  const std::string number = numbers[0].at("number");

  // The SMS is delivered before the wait begins, so the time-out is only a ceiling and not time
  // the test normally spends.
  sim.deliverSms(number, "【某应用】验证码：481516，5分钟内有效。");
  const Outcome code = run({"wait-code", number, "--timeout", "30"});
  EXPECT_EQ(code.status, 0);
  // The text holds another digit, the 5 of the validity period, which must not end up in the
  // output.
  EXPECT_EQ(code.out, "481516");

  // The platform let the number go once its code was fetched: the release is refused.
  const Outcome released = run({"release", number});
  EXPECT_EQ(released.status, 3);
  EXPECT_NE(released.err.find("已释放"), std::string::npos) << released.err;
  // One request on record shows that the refusal came from the platform's reply, and that the
  // program neither declined by itself nor tried again.
  ASSERT_EQ(sim.requests("yh_sf").size(), 1u);
  EXPECT_EQ(sim.requests("yh_sf")[0].param("phone"), number);

  const std::string log = logText();
  // These three finds prove that the log exists and covers the sign-in and the later requests.
  // Without them the password check would also pass on an empty log.
  EXPECT_NE(log.find("request sign "), std::string::npos) << log;
  EXPECT_NE(log.find("request yh_qh "), std::string::npos);
  EXPECT_NE(log.find("request yh_qm "), std::string::npos);
  EXPECT_EQ(log.find("demo123456"), std::string::npos) << "the password reached the log";
}

TEST_F(Cli, WaitCodeEndsWithTwoOnTimeOutAndThreeOnRefusal) {
  signIn();
  const Outcome taken = run({"take", "1234"});
  ASSERT_EQ(taken.status, 0) << taken.out;
  // Without --json, stdout is the bare number. Since run() has cut the newline, it can be passed
  // on as an argument as it stands.
  const std::string number = taken.out;

  // No SMS was delivered for this number, so the wait runs out. Stdout must stay empty, or a
  // script capturing it could take a message for a code.
  const Outcome late = run({"wait-code", number, "--timeout", "1"});
  EXPECT_EQ(late.status, 2) << late.out;
  EXPECT_EQ(late.out, "");

  // The fault replaces the platform's reply with this raw text. Its third field is what the
  // program must report as the message.
  sim.injectFault({{"endpoint", "yh_qm"}, {"mode", "raw"}, {"raw", "0|0|号码已释放"}});
  const Outcome refused = run({"wait-code", number, "--json"});
  EXPECT_EQ(refused.status, 3) << refused.out;
  EXPECT_EQ(nlohmann::json::parse(refused.out).at("message"), "号码已释放");
}

// Status 1 stands for what the program itself turns down, such as a missing sign-in or a bad
// option, while 3 is the platform's refusal, as for the wrong password at the end.
TEST_F(Cli, CommandsNeedASignInAndNeverTakeThePasswordAsAnArgument) {
  EXPECT_EQ(run({"balance"}).status, 1);
  EXPECT_EQ(run({"sign-in", "--user", "demo01", "--password", "demo123456"}).status, 1);
  // In any spelling, even beside a password file, and saying why.
  const std::string file = (root / "password").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sign-in", "--user", "demo01", "--password=demo123456"},
        std::vector<std::string>{"sign-in", "--user", "demo01", "--password-file", file,
                                 "--password=demo123456"},
        std::vector<std::string>{"sign-in", "--user=demo01", "--password-file=" + file,
                                 "--password", "demo123456"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_NE(r.err.find("never an argument"), std::string::npos) << r.err;
  }
  // After five failed runs no sign request has gone out, so the password arguments were turned
  // down before anything was sent.
  EXPECT_TRUE(sim.requests("sign").empty());
  // The "=" spelling of the other options works.
  EXPECT_EQ(run({"sign-in", "--user=demo01", "--password-file=" + file}).status, 0);
  // The sign-in just above succeeded, so this status 1 comes from the option and not from a
  // missing sign-in.
  const Outcome unknown = run({"balance", "--passwd=demo123456"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unknown option --passwd"), std::string::npos) << unknown.err;
  // A wrong password is the platform's refusal.
  std::ofstream(root / "wrong") << "wrong12345\n";
  EXPECT_EQ(
      run({"sign-in", "--user", "demo01", "--password-file", (root / "wrong").string()}).status, 3);
}

TEST_F(Cli, BalanceProjectsAndBlacklistAnswerInJson) {
  signIn();
  const Outcome balance = run({"balance", "--json"});
  ASSERT_EQ(balance.status, 0) << balance.out;
  EXPECT_TRUE(nlohmann::json::parse(balance.out).at("ok").get<bool>());
  // The balance is a JSON string, not a number; get would throw on any other type.
  EXPECT_FALSE(nlohmann::json::parse(balance.out).at("balance").get<std::string>().empty());

  const Outcome projects = run({"projects", "--json"});
  ASSERT_EQ(projects.status, 0) << projects.out;
  EXPECT_FALSE(nlohmann::json::parse(projects.out).at("projects").empty());

  const Outcome taken = run({"take", "1234"});
  ASSERT_EQ(taken.status, 0);
  // No project is given here, yet the request must carry id 1234. The program has to recall it
  // from the earlier take, which was another process.
  EXPECT_EQ(run({"blacklist", taken.out, "--json"}).status, 0);
  ASSERT_EQ(sim.requests("yh_lh").size(), 1u);
  EXPECT_EQ(sim.requests("yh_lh")[0].param("id"), "1234");
}

// Release and blacklist tell what the platform said: 0 only for its "成功", 3 for a refusal or
// no answer at all. The typed number goes out escaped, as one parameter.
TEST_F(Cli, ReleaseAndBlacklistReportThePlatformsAnswer) {
  // Two numbers are taken because releasing uses up the first, and blacklisting needs one that is
  // still held.
  signIn();
  const Outcome taken = run({"take", "1234"});
  ASSERT_EQ(taken.status, 0) << taken.out;
  const Outcome taken2 = run({"take", "1234"});
  ASSERT_EQ(taken2.status, 0) << taken2.out;

  struct Case {
    const char* name;
    std::string command;
    std::string number;
    nlohmann::json fault;  // null: the platform as it is
    int status;
    std::string said;  // in stdout (0) or stderr (3)
  };
  // The rows run in order against one simulator and build on each other: ReleasedAgain is refused
  // only because Released came before it.
  const Case cases[] = {
      {"Released", "release", taken.out, nullptr, 0, "释放成功"},
      {"ReleasedAgain", "release", taken.out, nullptr, 3, "释放失败,号码不存在或已释放"},
      {"Blacklisted", "blacklist", taken2.out, nullptr, 0, "加黑成功"},
      {"BlacklistUnknown", "blacklist", "13900000000", nullptr, 3, "加黑失败"},
      {"NoAnswer",
       "release",
       "13900000001",
       {{"endpoint", "yh_sf"}, {"mode", "raw"}, {"raw", ""}},
       3,
       "did not answer"},
      {"ClosedConnection",
       "blacklist",
       "13900000002",
       {{"endpoint", "yh_lh"}, {"mode", "close"}},
       3,
       "did not answer"},
      {"HtmlPage",
       "release",
       "13900000003",
       {{"endpoint", "yh_sf"}, {"mode", "status"}, {"status", 502}},
       3,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults are cleared before each row so that one cannot leak into the next; the empty yh_sf
    // reply of NoAnswer must not answer a later release.
    sim.clearFaults();
    if (!c.fault.is_null()) sim.injectFault(c.fault);
    const Outcome r = run({c.command, c.number});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // An empty text is found in any string, so for HtmlPage only the status is really checked.
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos)
        << "out: " << r.out << " err: " << r.err;
  }
  sim.clearFaults();

  sim.clearLog();
  // Sent raw, the first value would break into phone=139 and id=1, with the rest cut off at the #,
  // and the second would add a parameter y=2. The checks below look for both values whole and for
  // no y.
  EXPECT_EQ(run({"release", "139&id=1#x", "--project", "1234&y=2"}).status, 3);
  const auto sent = sim.requests("yh_sf");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("phone"), "139&id=1#x");
  EXPECT_EQ(sent[0].param("id"), "1234&y=2");
  EXPECT_EQ(sent[0].param("y"), "");
}

// What the platform says is shown, but it cannot drive the terminal: escape and control
// characters are replaced, on stdout and stderr; JSON keeps them as escapes.
TEST_F(Cli, PlatformTextCannotDriveTheTerminal) {
  signIn();
  // Holds a sequence that sets the window title, one that clears the screen, and a carriage return
  // and backspace, which can overwrite text already shown.
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\r\b";
  sim.injectFault({{"endpoint", "yh_gx"}, {"mode", "raw"}, {"raw", "12" + hostile + "|5"}});
  const Outcome balance = run({"balance"});
  EXPECT_EQ(balance.status, 0) << balance.err;
  sim.clearFaults();
  sim.injectFault({{"endpoint", "yh_sf"}, {"mode", "raw"}, {"raw", "0|失败" + hostile}});
  const Outcome refused = run({"release", "13900000000"});
  EXPECT_EQ(refused.status, 3);
  // The yh_sf fault is still in place, so the same hostile refusal is now seen through --json,
  // which puts it on stdout.
  const Outcome refusedJson = run({"release", "13900000000", "--json"});
  EXPECT_EQ(refusedJson.status, 3);

  EXPECT_NE(balance.out.find("余额:12"), std::string::npos) << balance.out;
  EXPECT_NE(refused.err.find("失败"), std::string::npos) << refused.err;
  for (const std::string& text : {balance.out, refused.err, refusedJson.out}) {
    for (const char control : {'\x1b', '\x07', '\r', '\b'})
      EXPECT_EQ(text.find(control), std::string::npos) << text;
  }
  // Parsing gives back the exact original text, so the JSON output escapes the control characters
  // without losing them.
  EXPECT_EQ(nlohmann::json::parse(refusedJson.out).at("message"), "失败" + hostile);
}

// Values the command line hands on unescaped are held to plain text.
TEST_F(Cli, TypedValuesThatTravelAsTheyAreAreChecked) {
  signIn();
  sim.clearLog();
  // Sent as typed, this region would smuggle in an operator parameter. Status 1 and the empty
  // request lists below show that both values are stopped before anything is sent.
  EXPECT_EQ(run({"take", "1234", "--region", "上海&operator=3"}).status, 1);
  EXPECT_EQ(run({"wait-code", "13800138000&id=1", "--project", "1234"}).status, 1);
  EXPECT_TRUE(sim.requests("yh_qh").empty());
  EXPECT_TRUE(sim.requests("yh_qm").empty());
  const Outcome region = run({"take", "1234", "--region", "上海"});
  EXPECT_EQ(region.status, 0) << region.err;
  // The log was cleared after the sign-in and the refused take sent nothing, so the single request
  // is the one with the plain region.
  ASSERT_EQ(sim.requests("yh_qh").size(), 1u);
  EXPECT_EQ(sim.requests("yh_qh")[0].param("region"), "上海");
}

TEST_F(Cli, HistoryHoldsWhatTakeAndWaitCodeGot) {
  signIn();
  const Outcome taken = run({"take", "1234"});
  ASSERT_EQ(taken.status, 0) << taken.out;
  const std::string number = taken.out;
  sim.deliverSms(number, "【某应用】验证码：271828，5分钟内有效。");
  ASSERT_EQ(run({"wait-code", number, "--timeout", "30"}).out, "271828");

  Outcome history = run({"history", "--json"});
  ASSERT_EQ(history.status, 0) << history.out;
  auto entries = nlohmann::json::parse(history.out);
  ASSERT_EQ(entries.size(), 1u) << history.out;
  EXPECT_EQ(entries[0].at("number"), number);
  EXPECT_EQ(entries[0].at("projectId"), "1234");
  EXPECT_EQ(entries[0].at("user"), "demo01");
  EXPECT_EQ(entries[0].at("source"), "smsdesk-cli");
  EXPECT_EQ(entries[0].at("code"), "271828");
  EXPECT_EQ(entries[0].at("end"), "held");
  ASSERT_EQ(entries[0].at("messages").size(), 1u);
  EXPECT_EQ(entries[0].at("messages")[0].at("sms"), "【某应用】验证码：271828，5分钟内有效。");

  // The platform let that number go when its code was read: the release is refused, and the
  // entry keeps what the platform last confirmed. A number released while held is released.
  EXPECT_EQ(run({"release", number}).status, 3);
  entries = nlohmann::json::parse(run({"history", "--json", "--number", number}).out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("end"), "held");
  const Outcome second = run({"take", "1234"});
  ASSERT_EQ(second.status, 0) << second.out;
  ASSERT_EQ(run({"release", second.out}).status, 0);
  entries = nlohmann::json::parse(run({"history", "--json", "--number", second.out}).out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("end"), "released");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::size_t entries;
  };
  // Two entries exist by now, so the filters keep both or none, and a limit of 1 cuts one off. The
  // dates lie far to either side, so the day of the run does not matter.
  const Case cases[] = {
      {{"history", "--json", "--project", "1234"}, 0, 2},
      {{"history", "--json", "--project", "9999"}, 0, 0},
      {{"history", "--json", "--since", "2000-01-01"}, 0, 2},
      {{"history", "--json", "--since", "2999-01-01"}, 0, 0},
      {{"history", "--json", "--limit", "1"}, 0, 1},
      {{"history", "--json", "--since", "yesterday"}, 1, 0},
      {{"history", "--json", "--limit", "0"}, 1, 0},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    // A refused run need not print JSON, and parsing its output could throw. The entry count in
    // the rows with status 1 is therefore never compared.
    if (r.status == 0) {
      EXPECT_EQ(nlohmann::json::parse(r.out).size(), c.entries) << c.args.back();
    }
  }
  const Outcome csv = run({"history", "--csv"});
  ASSERT_EQ(csv.status, 0);
  // rfind from position 0 can match only at the very start, so this tests that the output begins
  // with the header row.
  EXPECT_EQ(csv.out.rfind("取号时间,手机号码,", 0), 0u) << csv.out;
  EXPECT_NE(csv.out.find(number + ",1234,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("271828"), std::string::npos);
}

TEST_F(Cli, HistoryDaysZeroKeepsNothing) {
  // Opened for appending, since a plain open would wipe the line and host settings the fixture
  // wrote.
  std::ofstream(root / "smsdesk.ini", std::ios::app) << "historyDays=0\n";
  signIn();
  const Outcome taken = run({"take", "1234"});
  ASSERT_EQ(taken.status, 0) << taken.out;
  // With zero days the take must not even create the database, and history still has to answer
  // with an empty array when the file is absent.
  EXPECT_FALSE(fs::exists(root / "data" / "history.sqlite3"));
  EXPECT_EQ(run({"history", "--json"}).out, "[]");
}

}  // namespace
}  // namespace smsdesk
