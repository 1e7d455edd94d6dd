// Sign-in and the probe against the simulated platform: the local checks and their order,
// the sign reply's shapes, and what each leaves in the Session.
#include "core/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/net/reply.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/session/settings.h"
#include "sim_fixture.h"

using namespace smsdesk;
using nlohmann::json;

namespace {

std::string portOf(const std::string& address) { return address.substr(address.rfind(':') + 1); }

// GoogleTest builds a new fixture for each test, so the simulator, the session and the remembered
// list start fresh. The constructor body runs after the members are built, which is why it can
// already ask sim_ for its line.
class SignInTest : public testing::Test {
 protected:
  SignInTest() { pointAt(sim_.line()); }

  // Sets the line and the service addresses built from it in one update, so the two agree when a
  // test starts.
  void pointAt(const std::string& line) {
    session_.update([&](SessionData& d) {
      d.lineAddress = line;
      d.services = ServiceAddresses::build(line);
    });
  }

  // Runs the real sign-in with a callback that records the account instead of storing it, so a
  // test can tell whether the callback ran, how often and with which values.
  SignInOutcome signInAs(const std::string& user, const std::string& password) {
    return signIn(session_, user, password, [this](const std::string& u, const std::string& p) {
      remembered_.emplace_back(u, p);
    });
  }

  test::SimServer sim_;
  Session session_;
  // User and password pairs in callback order; empty means that sign-in never asked for the
  // account to be remembered.
  std::vector<std::pair<std::string, std::string>> remembered_;
};

// ---------- local checks: no request goes out ----------

struct CheckCase {
  // Becomes the suffix of the test's name, so it must be unique in its table and hold only
  // letters, digits or underscores.
  const char* name;
  const char* user;
  const char* password;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because SignInTest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class SignInChecks : public SignInTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(SignInChecks, StopBeforeTheRequestWithTheirMessage) {
  const auto& c = GetParam();
  const SignInOutcome out = signInAs(c.user, c.password);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.message, c.message);
  // The simulator's own request log shows that the check stopped the sign-in locally; the message
  // alone could not prove that.
  EXPECT_TRUE(sim_.requests("sign").empty());
  EXPECT_FALSE(session_.snapshot().signedIn);
  EXPECT_TRUE(remembered_.empty());
}

// Cases that break several rules fix the order of the checks. "a#" with "1" is also too short in
// both boxes, yet the character message wins. A 17-character user with a 17-character password
// gets the password message, so that upper limit is tested before the user's. In BrokenUtf8 the
// literal is split because a hex escape takes in all hex digits after it, and "\xfe01" would be
// read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Order, SignInChecks,
    testing::Values(CheckCase{"Chinese", "用户abc123", "demo123456", "用户名不支持中文或字符"},
                    CheckCase{"Underscore", "demo_01", "demo123456", "用户名不支持中文或字符"},
                    CheckCase{"BrokenUtf8",
                              "demo\xff\xfe"
                              "01",
                              "demo123456", "用户名不支持中文或字符"},
                    CheckCase{"CharactersBeforeLength", "a#", "1", "用户名不支持中文或字符"},
                    CheckCase{"UserFive", "demo1", "demo123456", "用户名长度少于6位。"},
                    CheckCase{"PasswordFive", "demo01", "12345", "密码长度少于6位。"},
                    CheckCase{"OneChineseCountsTwo", "demo01", "密12", "密码长度少于6位。"},
                    CheckCase{"PasswordSeventeenBeforeLongUser", "abcdefghijklmnopq",
                              "12345678901234567", "密码长度大于16位。"},
                    CheckCase{"UserSeventeen", "abcdefghijklmnopq", "demo123456",
                              "用户长度大于16位。"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SignInTest, SpacesAreRemovedAndBoundaryLengthsPass) {
  // Six-character user, sixteen-byte password: both at their limits.
  sim_.admin("POST", "/account", {{"user", "demo01"}, {"password", "1234567890123456"}});
  // With its blank the password is 17 characters, one over the limit, so passing shows that spaces
  // go before the lengths are checked. The user has blanks in front, inside and behind, which
  // covers more than trimming the ends.
  const SignInOutcome out = signInAs(" de mo 01 ", "12345678 90123456");
  EXPECT_TRUE(out.success) << out.message;
  EXPECT_EQ(out.user, "demo01");
  EXPECT_EQ(out.password, "1234567890123456");
  const auto logged = sim_.requests("sign");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].param("username"), "demo01");
  EXPECT_EQ(logged[0].param("password"), "1234567890123456");
}

// The outcome is ignored on purpose of the check: one logged request shows that the local checks
// let capitals through, and its parameter shows that they were not lowered.
TEST_F(SignInTest, UpperCaseLettersPassAndAreSentAsTyped) {
  signInAs("DEMO01", "demo123456");
  const auto logged = sim_.requests("sign");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].param("username"), "DEMO01");
}

// ---------- the sign reply ----------

TEST_F(SignInTest, FullReplyFillsTheSessionAndRemembersTheAccount) {
  const SignInOutcome out = signInAs("demo01", "demo123456");
  ASSERT_TRUE(out.success) << out.message;
  const SessionData d = session_.snapshot();
  EXPECT_TRUE(d.signedIn);
  EXPECT_EQ(d.user, "demo01");
  EXPECT_EQ(d.password, "demo123456");
  EXPECT_EQ(toWholeNumber(d.balance), 100);
  EXPECT_EQ(d.securityQuestion, "你的梦想是什么？");
  EXPECT_EQ(d.contactQq, "10001");
  EXPECT_EQ(d.fullName, "张三");
  EXPECT_EQ(d.alipayAccount, "demo01@example.com");
  EXPECT_EQ(d.announcement, "欢迎使用短信验证码平台。\r\n请勿用于违法用途，发现违规帐号一律封停。");
  EXPECT_EQ(d.serviceQq, "800012345");
  EXPECT_EQ(d.numberPorts, (std::vector<std::string>{"8101", "8102", "8103"}));
  EXPECT_EQ(d.codePorts, (std::vector<std::string>{"8201", "8202"}));
  EXPECT_EQ(d.dockingPorts, (std::vector<std::string>{"8301", "8302"}));
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with the
  // line and a colon". The same idiom serves as the prefix test further down.
  EXPECT_EQ(d.numberServerAddress.rfind(sim_.line() + ":", 0), 0u);
  // The address may use whichever port of its list was picked, so the test asks for membership and
  // not for a particular port.
  EXPECT_TRUE(std::set<std::string>({"8101", "8102", "8103"}).count(portOf(d.numberServerAddress)));
  EXPECT_TRUE(std::set<std::string>({"8201", "8202"}).count(portOf(d.codeServerAddress)));
  EXPECT_TRUE(std::set<std::string>({"8301", "8302"}).count(portOf(d.dockingAddress)));
  ASSERT_EQ(remembered_.size(), 1u);
  EXPECT_EQ(remembered_[0], std::make_pair(std::string("demo01"), std::string("demo123456")));
}

TEST_F(SignInTest, FailureReplyIsShownAsItCameAndChangesNothing) {
  // Ten characters pass the local length checks, so the refusal has to come from the simulator and
  // its "0|" text reaches the message.
  const SignInOutcome out = signInAs("demo01", "wrongpass1");
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.message.rfind("0|", 0), 0u) << out.message;
  EXPECT_FALSE(session_.snapshot().signedIn);
  EXPECT_TRUE(session_.snapshot().user.empty());
  EXPECT_TRUE(remembered_.empty());
}

// Unlike the other refusals, this one comes after the reply has been stored: the user is already
// in the session. A filled user therefore does not prove a successful sign-in; only the outcome
// and the callback tell.
TEST_F(SignInTest, MerchantIsRefusedAfterTheSessionIsFilledAndNotRemembered) {
  const SignInOutcome out = signInAs("merchant01", "merchant123");
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.message, "商户帐号禁止登录客户端");
  EXPECT_EQ(session_.snapshot().user, "merchant01");
  EXPECT_TRUE(remembered_.empty());
}

TEST_F(SignInTest, FourteenFieldsPassAndKeepTheDockingAddress) {
  // Seeds an address that no simulator reply would give, so finding it afterwards proves that it
  // was kept. The port lists are fields 12, 13 and 16 counted from 1, so a 14-field reply carries
  // number and code ports but no docking ports.
  session_.update([](SessionData& d) { d.dockingAddress = "10.0.0.1:7000"; });
  sim_.admin("POST", "/account", {{"user", "demo01"}, {"signFields", 14}});
  const SignInOutcome out = signInAs("demo01", "demo123456");
  ASSERT_TRUE(out.success) << out.message;
  const SessionData d = session_.snapshot();
  EXPECT_EQ(d.dockingAddress, "10.0.0.1:7000");
  EXPECT_TRUE(d.dockingPorts.empty());
  EXPECT_FALSE(d.numberServerAddress.empty());
}

// One field below the shortest reply accepted above. Splitting the message gives 13 fields again,
// which shows that the reply was passed on uncut.
TEST_F(SignInTest, ThirteenFieldsAreAFailureShownWhole) {
  sim_.admin("POST", "/account", {{"user", "demo01"}, {"signFields", 13}});
  const SignInOutcome out = signInAs("demo01", "demo123456");
  EXPECT_FALSE(out.success);
  EXPECT_EQ(BarReply(out.message).size(), 13u);
  EXPECT_FALSE(session_.snapshot().signedIn);
}

struct BadReplyCase {
  const char* name;
  // Handed unchanged to injectFault: the endpoint it applies to, the mode, and that mode's own
  // value.
  json fault;
};

void PrintTo(const BadReplyCase& c, std::ostream* os) { *os << c.name; }

class BadSignReplies : public SignInTest, public testing::WithParamInterface<BadReplyCase> {};

TEST_P(BadSignReplies, ShowTheTextAndChangeNothing) {
  // The fault has to be in place before the sign-in, because the request goes out inside that
  // call.
  sim_.injectFault(GetParam().fault);
  const SignInOutcome out = signInAs("demo01", "demo123456");
  EXPECT_FALSE(out.success);
  EXPECT_FALSE(session_.snapshot().signedIn);
  EXPECT_TRUE(session_.snapshot().numberServerAddress.empty());
  EXPECT_TRUE(remembered_.empty());
  // The message is meant for display, so it must be valid UTF-8 even when the reply's bytes could
  // not be converted.
  EXPECT_TRUE(isValidUtf8(out.message));
}

// Covers replies with too few fields, bytes that do not convert, an HTTP error and a dropped
// connection. NotGbk travels as Base64 because a JSON string holds Unicode text and cannot carry
// arbitrary bytes.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadSignReplies,
    testing::Values(
        BadReplyCase{"Empty", {{"endpoint", "sign"}, {"mode", "raw"}, {"raw", ""}}},
        BadReplyCase{"Short", {{"endpoint", "sign"}, {"mode", "raw"}, {"raw", "1|2|3"}}},
        BadReplyCase{"NotGbk",
                     {{"endpoint", "sign"}, {"mode", "raw"}, {"rawBase64", "/////4GBgYE="}}},
        BadReplyCase{"ServerError", {{"endpoint", "sign"}, {"mode", "status"}, {"status", 500}}},
        BadReplyCase{"ClosedConnection", {{"endpoint", "sign"}, {"mode", "close"}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---------- port fields ----------

// The port fields are platform text put right after the line address. A port is 1 to 65535 in
// decimal digits; any other entry is dropped, and a field left without a port gives the line
// address followed by ":" alone, so every address keeps the line's host.
struct PortFieldCase {
  const char* name;
  const char* field;                  // sent as fields 12, 13 and 16
  std::vector<std::string> expected;  // the list kept
};

void PrintTo(const PortFieldCase& c, std::ostream* os) { *os << c.name; }

class HostilePortFields : public SignInTest, public testing::WithParamInterface<PortFieldCase> {};

TEST_P(HostilePortFields, NeverLeaveTheLinesHost) {
  const PortFieldCase& c = GetParam();
  // Eleven fields, each closed by a bar, so the next text appended is field 12.
  std::string reply =
      "100.00|0.00|3|4|你的梦想是什么？|10001|张三|a@example.com|公告|800012345|用户|";
  // Puts the same text into all three port fields; for "0" the tail reads "0|0|14|15|0|". One case
  // thus checks the number, code and docking lists together.
  reply += std::string(c.field) + "|" + c.field + "|14|15|" + c.field + "|";
  sim_.injectFault({{"endpoint", "sign"}, {"mode", "raw"}, {"raw", reply}});
  // Sign-in must succeed even when no port is usable: bad entries cost the port, not the login.
  ASSERT_TRUE(signInAs("demo01", "demo123456").success);

  const SessionData d = session_.snapshot();
  EXPECT_EQ(d.numberPorts, c.expected);
  EXPECT_EQ(d.codePorts, c.expected);
  EXPECT_EQ(d.dockingPorts, c.expected);
  for (const std::string& address :
       {d.numberServerAddress, d.codeServerAddress, d.dockingAddress}) {
    // Asserted first, since a port is worth comparing only once the address is known to start with
    // the line's host.
    ASSERT_EQ(address.rfind(sim_.line() + ":", 0), 0u) << address;
    const std::string port = portOf(address);
    if (c.expected.empty())
      EXPECT_EQ(port, "") << address;
    else
      EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), port), c.expected.end()) << address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HostilePortFields,
    testing::Values(PortFieldCase{"Userinfo", "80@other.host", {}},
                    PortFieldCase{"Path", "80/x", {}}, PortFieldCase{"Query", "80?x=1", {}},
                    PortFieldCase{"Blanks", " 8101 :8102: 8103", {"8102"}},
                    PortFieldCase{"Overflow", "99999999999", {}},
                    PortFieldCase{"AboveRange", "65536", {}}, PortFieldCase{"Zero", "0", {}},
                    PortFieldCase{"Sign", "+80:-81", {}}, PortFieldCase{"Empty", "", {}},
                    PortFieldCase{"HostAfterAPort", "8101:evil.example", {"8101"}},
                    PortFieldCase{
                        "GoodBesideBad", "8101:80@other.host:65535:1", {"8101", "65535", "1"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SignInTest, AProbeReplyKeepsOnlyPortsToo) {
  std::string reply = "1|2|3|4|5|6|7|8|9|800012345|11|80@other.host|8201|";
  sim_.injectFault({{"endpoint", "sign"}, {"mode", "raw"}, {"raw", reply}});
  // Both lines are the same address, so the flag does not matter here. Field 12 has no usable port
  // and yields the bare "line:", while field 13 still gives 8201.
  probeSignIn(session_, ServerLine{sim_.line(), sim_.line()}, true, "demo01", "demo123456");
  const SessionData d = session_.snapshot();
  EXPECT_TRUE(d.numberPorts.empty());
  EXPECT_EQ(d.numberServerAddress, sim_.line() + ":");
  EXPECT_EQ(d.codeServerAddress, sim_.line() + ":8201");
}

// ---------- the probe ----------

TEST_F(SignInTest, ProbeWithEmptyBoxesOnlySetsTheLine) {
  probeSignIn(session_, ServerLine{sim_.line(), "10.255.255.1"}, true, "", "");
  const SessionData d = session_.snapshot();
  EXPECT_EQ(d.lineAddress, sim_.line());
  EXPECT_EQ(d.services.accountAddress, sim_.line() + ":82");
  EXPECT_EQ(d.services.channel6Address, sim_.line() + ":18907");
  EXPECT_TRUE(d.serviceQq.empty());
  EXPECT_TRUE(d.numberServerAddress.empty());
  // A request goes out even with both boxes empty; its reply just fills in neither the service
  // contact nor a server address.
  ASSERT_EQ(sim_.requests("sign").size(), 1u);
}

// Stands outside the fixture because it needs a simulator with two lines and a session that points
// at no line yet.
TEST(Probe, SwitchingLinesRebuildsEveryAddress) {
  test::SimServer::Options options;
  options.secondLine = true;
  test::SimServer sim(options);
  Session session;
  const ServerLine lines{sim.line(), sim.line2()};

  // false selects the second line and true the first, so the two probes on one session make a real
  // switch.
  probeSignIn(session, lines, false, "demo01", "demo123456");
  SessionData d = session.snapshot();
  EXPECT_EQ(d.lineAddress, sim.line2());
  EXPECT_EQ(d.services.accountAddress, sim.line2() + ":82");
  EXPECT_EQ(d.numberServerAddress.rfind(sim.line2() + ":", 0), 0u);
  EXPECT_EQ(d.dockingAddress.rfind(sim.line2() + ":", 0), 0u);
  EXPECT_EQ(d.serviceQq, "800012345");

  probeSignIn(session, lines, true, "demo01", "demo123456");
  d = session.snapshot();
  EXPECT_EQ(d.lineAddress, sim.line());
  // Goes through the whole service table, so a single address left over from the second line fails
  // and is named.
  for (const auto& [name, address] : d.services.entries())
    EXPECT_EQ(address.rfind(sim.line() + ":", 0), 0u) << name;
  EXPECT_EQ(d.codeServerAddress.rfind(sim.line() + ":", 0), 0u);
  // The probe never signs anyone in.
  EXPECT_FALSE(d.signedIn);
  EXPECT_TRUE(d.user.empty());
}

}  // namespace
