// Account care and funds against smsdesk-sim: the local checks of each window in their order
// (nothing sent on a refusal), each request's parameters in order, the reply readers, and the
// platform's state after a password change, a recharge, a withdrawal and a key made.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/account/account_security.h"
#include "core/account/funds.h"
#include "core/account/recharge.h"
#include "core/account/registration.h"
#include "core/net/text.h"
#include "core/session/session.h"
#include "param_text.h"
#include "sim_fixture.h"

using namespace smsdesk;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// These values must match the account the sim starts with: the password signs it in, kAnswer is
// the answer it accepts, and kTradeNumber and kCardKey are worth 20 and 50 to its balance.
// kTradeNumber is exactly 32 characters, the one length the local check lets through.
const char* const kUser = "demo01";
const char* const kPassword = "demo123456";
const char* const kAnswer = "环游世界";
const char* const kQuestion = "你的梦想是什么？";
const char* const kTradeNumber = "20261214200040011100990012345678";
const char* const kCardKey = "SIMKEY50A1B2C3D4";

// A signed-in session on a fresh sim.
class AccountSim : public testing::Test {
 protected:
  // The probe comes before the sign-in, and the log is cleared last, so a test that counts
  // requests sees only its own. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    probeSignIn(session_, ServerLine{sim_.line(), sim_.line()}, true, kUser, kPassword);
    ASSERT_TRUE(signIn(session_, kUser, kPassword).success);
    sim_.clearLog();
  }
  // Built from a new snapshot at each call, so a context taken after a change carries what the
  // session holds by then.
  AccountContext context() const { return accountContextOf(session_.snapshot()); }
  // Reads the platform's own figure and not the session's copy, so a test can show that money
  // really moved. A missing account records a failure and gives -1.
  double simBalance(const char* field = "balance") {
    const nlohmann::json state = sim_.state();
    for (const auto& a : state["accounts"])
      if (a["user"] == kUser) return a[field].get<double>();
    ADD_FAILURE() << "no account";
    return -1;
  }
  // Demands exactly one request to the endpoint since the last clearLog. Call it before a test
  // repeats the request, or clear the log in between. ASSERT cannot be used in a function that
  // returns a value, hence ADD_FAILURE and an empty list.
  Params paramsOf(const std::string& endpoint) {
    const auto logged = sim_.requests(endpoint);
    if (logged.size() != 1) {
      ADD_FAILURE() << endpoint << " sent " << logged.size() << " times";
      return {};
    }
    return logged[0].params;
  }
  // Puts username and password ahead of the rest. The lists are compared as vectors, so a
  // parameter in another place fails the test just as a wrong value does.
  Params withAccount(Params rest, const std::string& password = kPassword) {
    Params p = {{"username", kUser}, {"password", password}};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  }

  // Declared before the session so that it is destroyed after it: the server outlives its client.
  test::SimServer sim_;
  Session session_;
};

// ---------- account security: the checks ----------

struct CheckCase {
  const char* name;
  int window;  // 0 password, 1 personal data, 2 security settings
  // In the order of the form's members. Window 1 needs four entries and the other windows three,
  // because problemOf indexes them without looking at the size.
  std::vector<std::string> fields;
  const char* message;  // nullptr: passes
};
// Found by googletest through the argument's namespace; a failing case is then printed by name.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Cleans the form before checking it, so the checks see the text with its spaces removed: "abc 12"
// is judged as five characters.
std::optional<std::string> problemOf(const CheckCase& c) {
  const auto& f = c.fields;
  switch (c.window) {
    case 0:
      return formProblem(cleanedForm(PasswordChangeForm{f[0], f[1], f[2]}));
    case 1:
      return formProblem(cleanedForm(PersonalDataForm{f[0], f[1], f[2], f[3]}));
    default:
      return formProblem(cleanedForm(SecuritySettingsForm{f[0], f[1], f[2]}));
  }
}

class SecurityChecks : public testing::TestWithParam<CheckCase> {};

// The optional is asserted before it is read. In the passing branch *problem is evaluated only
// when the expectation has failed, and then it holds a value.
TEST_P(SecurityChecks, FirstFailingCheckGivesItsMessage) {
  const auto problem = problemOf(GetParam());
  if (GetParam().message) {
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, GetParam().message);
  } else {
    EXPECT_FALSE(problem.has_value()) << *problem;
  }
}

// Rows that break two rules fix the order of the checks: {"a", "abc", "x"} gets the message about
// the new password's length, not the one about the confirmation. The new password passes with 6 to
// 15 units, and four Chinese characters are enough, so characters are not what is counted. The QQ
// check looks at length alone: "abcdef" passes, while "123 45" shrinks to five and fails. "abc
// 123" and "abc123 " are equal once cleaned.
const CheckCase kSecurityCases[] = {
    {"PasswordValid", 0, {"a", "abc123", "abc123"}, nullptr},
    {"PasswordFifteen", 0, {"a", "abcdefghij12345", "abcdefghij12345"}, nullptr},
    {"PasswordNoAnswer", 0, {"", "x", "y"}, "请输入安全答案"},
    {"PasswordAnswerOnlySpaces", 0, {"   ", "abc123", "abc123"}, "请输入安全答案"},
    {"PasswordFive", 0, {"a", "abc12", "abc12"}, "新密码长度不够或新密码长度过长"},
    {"PasswordSixteen",
     0,
     {"a", "abcdefghij123456", "abcdefghij123456"},
     "新密码长度不够或新密码长度过长"},
    {"PasswordSpacesRemovedBeforeLength",
     0,
     {"a", "abc 12", "abc12"},
     "新密码长度不够或新密码长度过长"},
    {"PasswordChineseCountsTwo", 0, {"a", "密码密码", "密码密码"}, nullptr},
    {"ConfirmationShort", 0, {"a", "abc123", "abc12"}, "确认码长度不够"},
    {"LengthBeforeConfirmation", 0, {"a", "abc", "x"}, "新密码长度不够或新密码长度过长"},
    {"ConfirmationDiffers", 0, {"a", "abc123", "abc124"}, "输入的新密码与确认码不一致"},
    {"ConfirmationSameWithoutSpaces", 0, {"a", "abc 123", "abc123 "}, nullptr},
    {"DataValid", 1, {"a", "123456", "张三", "z@x.cn"}, nullptr},
    {"DataNoAnswer", 1, {"", "1", "", ""}, "请输入安全答案"},
    {"DataQqFiveDigits", 1, {"a", "12345", "张三", "z"}, "请输入正确的联系QQ"},
    {"DataQqEmpty", 1, {"a", "", "张三", "z"}, "请输入正确的联系QQ"},
    {"DataQqSixLettersPass", 1, {"a", "abcdef", "张三", "z"}, nullptr},
    {"DataQqSpacesRemoved", 1, {"a", "123 45", "张三", "z"}, "请输入正确的联系QQ"},
    {"DataQqBeforeName", 1, {"a", "1", "", ""}, "请输入正确的联系QQ"},
    {"DataNoName", 1, {"a", "123456", " ", "z"}, "请输入真实姓名"},
    {"DataNoAlipay", 1, {"a", "123456", "张三", ""}, "请输入支付宝"},
    {"SettingsValid", 2, {"a", kQuestion, "b"}, nullptr},
    {"SettingsNoCurrentAnswer", 2, {" ", kQuestion, ""}, "请输入旧的安全答案"},
    {"SettingsNoNewAnswer", 2, {"a", kQuestion, "  "}, "请输入新的安全答案"},
};

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Account, SecurityChecks, testing::ValuesIn(kSecurityCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---------- account security: against the platform ----------

TEST_F(AccountSim, RefusedFormsSendNothing) {
  // Each form breaks one rule of its own window and is otherwise filled in, so the message shows
  // which check stopped it.
  auto a = changePassword(session_, {"", "abc123", "abc123"});
  auto b = changePersonalData(session_, {kAnswer, "12345", "张三", "z"});
  auto c = changeSecuritySettings(session_, {kAnswer, kQuestion, ""});
  for (const auto& out : {a, b, c}) {
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->sent);
    EXPECT_FALSE(out->succeeded);
  }
  EXPECT_EQ(a->message, "请输入安全答案");
  EXPECT_EQ(b->message, "请输入正确的联系QQ");
  EXPECT_EQ(c->message, "请输入新的安全答案");
  // Without an endpoint the whole log is meant. SetUp has removed the sign-in traffic, so one
  // stray request of any kind would show here.
  EXPECT_TRUE(sim_.requests().empty());
}

TEST_F(AccountSim, PasswordChangeSendsInOrderAndAsksForANewSignIn) {
  // The spaces are placed differently in the new password and its confirmation: both must become
  // "new12345", or the form would be refused as a mismatch before anything is sent.
  const auto out = changePassword(session_, {" 环游 世界", "new 12345", "new12345 "});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->succeeded);
  EXPECT_EQ(out->message, kPasswordChangedMessage);
  // Spaces gone; the old password signs the request, the question is not sent.
  EXPECT_EQ(paramsOf("xg_mm"), withAccount({{"w", kAnswer}, {"p", "new12345"}}));
  // The session keeps the password it signed in with: the user signs in again.
  EXPECT_EQ(session_.snapshot().password, kPassword);

  // The platform takes only the new password now.
  Session other;
  // A second session is needed because the first still holds the old password. Trying both
  // passwords shows that the new one replaced the old and was not merely added.
  probeSignIn(other, ServerLine{sim_.line(), sim_.line()}, true, kUser, kPassword);
  EXPECT_FALSE(signIn(other, kUser, kPassword).success);
  EXPECT_TRUE(signIn(other, kUser, "new12345").success);
}

// Success is containment of "成功": a refusal worded "修改不成功" counts as one and shows the
// success message, but must not switch the session to a password the platform refused.
TEST_F(AccountSim, PasswordRefusalHoldingTheWordKeepsTheSessionPassword) {
  // The fault answers in the platform's place, so the password stays as it was although the reply
  // reads as a success.
  sim_.injectFault({{"endpoint", "xg_mm"}, {"mode", "raw"}, {"raw", "修改不成功"}});
  const auto out = changePassword(session_, {kAnswer, "new12345", "new12345"});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->succeeded);
  EXPECT_EQ(out->message, kPasswordChangedMessage);
  EXPECT_EQ(session_.snapshot().password, kPassword);
  // Signed with the session's password: a label comes back only if that is still the one the
  // platform accepts.
  EXPECT_TRUE(fetchKeyBalanceLabel(context()).has_value());
}

TEST_F(AccountSim, WrongAnswerIsShownAndChangesNothing) {
  // A wrong answer is not empty, so it passes the local checks and the refusal comes from the
  // platform: sent is true and succeeded is false, unlike a form stopped locally.
  const auto out = changePassword(session_, {"错的", "new12345", "new12345"});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->sent);
  EXPECT_FALSE(out->succeeded);
  EXPECT_EQ(out->message, "安全答案错误");
  EXPECT_EQ(session_.snapshot().password, kPassword);

  const auto data = changePersonalData(session_, {"错的", "654321", "李四", "l@x.cn"});
  ASSERT_TRUE(data.has_value());
  EXPECT_FALSE(data->succeeded);
  // "10001" is the number the account started with. The session takes over the form's values only
  // after a reply that counts as success.
  EXPECT_EQ(session_.snapshot().contactQq, "10001");
}

TEST_F(AccountSim, PersonalDataSendsInOrderAndUpdatesTheSession) {
  const auto out = changePersonalData(session_, {kAnswer, "654 321", "李 四", "l4@x.cn"});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->succeeded);
  EXPECT_EQ(out->message, "个人资料修改成功");  // the reply itself is shown
  EXPECT_EQ(paramsOf("xg_zl"),
            withAccount({{"w", kAnswer}, {"q", "654321"}, {"z", "李四"}, {"f", "l4@x.cn"}}));
  // The session must receive the cleaned values, the same ones that went over the wire: "654 321"
  // is kept as "654321".
  const SessionData s = session_.snapshot();
  EXPECT_EQ(s.contactQq, "654321");
  EXPECT_EQ(s.fullName, "李四");
  EXPECT_EQ(s.alipayAccount, "l4@x.cn");
}

TEST_F(AccountSim, SecuritySettingsSendsInOrderAndTheNewQuestionHolds) {
  // The current answer travels as "w" and the new one as "w1". The new answer is typed with a
  // space to show that it is cleaned too.
  const auto out = changeSecuritySettings(session_, {kAnswer, kSecurityQuestions[1], "蓝 色"});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->succeeded);
  EXPECT_EQ(paramsOf("xg_aq"),
            withAccount({{"w", kAnswer}, {"xt", kSecurityQuestions[1]}, {"w1", "蓝色"}}));
  EXPECT_EQ(session_.snapshot().securityQuestion, kSecurityQuestions[1]);
  // The old answer no longer proves the user.
  const auto again = changeSecuritySettings(session_, {kAnswer, kQuestion, "x"});
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->succeeded);
  // The refused call asked for kQuestion, so finding the earlier choice here shows that a failure
  // leaves the session's question alone.
  EXPECT_EQ(session_.snapshot().securityQuestion, kSecurityQuestions[1]);
}

TEST_F(AccountSim, SuccessIsTheWordAnywhereInTheReply) {
  // This text holds the word for failure as well as the one for success, and the second decides.
  // The session then takes the new name, whereas a password change never alters the session.
  sim_.injectFault({{"endpoint", "xg_zl"}, {"mode", "raw"}, {"raw", "修改失败,但成功了一半"}});
  const auto out = changePersonalData(session_, {kAnswer, "654321", "李四", "l@x.cn"});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->succeeded);
  EXPECT_EQ(session_.snapshot().fullName, "李四");
}

TEST_F(AccountSim, NoReplyIsAnEmptyMessage) {
  // The connection closes without a reply. The result still holds a value, so a caller recognises
  // this case by the empty message and not by an empty optional.
  sim_.injectFault({{"endpoint", "xg_mm"}, {"mode", "close"}});
  const auto out = changePassword(session_, {kAnswer, "new12345", "new12345"});
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->succeeded);
  EXPECT_EQ(out->message, "");
  EXPECT_EQ(session_.snapshot().password, kPassword);
}

// ---------- recharge: pure readers ----------

TEST(RechargeReplies, TableRowsAndCells) {
  // The text is split at "<tr>", so whatever precedes the first tag is row 0 and the data starts
  // at row 1.
  EXPECT_EQ(tableRows("head<tr>a<tr>b"), (std::vector<std::string>{"head", "a", "b"}));
  // A cell ends at the first "</tb>" after its opening tag, and a cell that is never closed gives
  // an empty string instead of the remaining text.
  EXPECT_EQ(tableCell("x<tb>cell</tb>y</tb>"), "cell");
  EXPECT_EQ(tableCell("<tb>open"), "");
  EXPECT_EQ(tableCell("no cell"), "");

  const auto two = readCardShopReply("地址<tr><tb>http://a/</tb>");
  EXPECT_TRUE(two.table);
  EXPECT_EQ(two.addresses, (std::vector<std::string>{"http://a/"}));
  // Only rows 1 to 3 are read: the heading "h" is skipped and the fourth address is dropped.
  const auto five = readCardShopReply("h<tr><tb>1</tb><tr><tb>2</tb><tr><tb>3</tb><tr><tb>4</tb>");
  EXPECT_EQ(five.addresses, (std::vector<std::string>{"1", "2", "3"}));
  // With no "<tr>" in it the reply is not a table, and the whole text becomes the message, its
  // "0|" included.
  const auto error = readCardShopReply("0|用户名或密码错误");
  EXPECT_FALSE(error.table);
  EXPECT_EQ(error.message, "0|用户名或密码错误");
}

TEST(RechargeReplies, PurchaseAddress) {
  const auto open = readPurchaseAddressReply("h<tr><tb>http://t/</tb>");
  EXPECT_TRUE(open.opensBrowser());
  EXPECT_EQ(open.text, "http://t/");
  // Row 2 without "</tb>": an empty address, still handed on.
  const auto unclosed = readPurchaseAddressReply("h<tr><tb>http://t/");
  EXPECT_TRUE(unclosed.opensBrowser());
  EXPECT_EQ(unclosed.text, "");
  // A tag with nothing after it gives no second row, so the fixed notice is shown and no browser
  // opens. The empty reply below has no tag at all and is passed on as an empty message, not as
  // that notice.
  const auto oneRow = readPurchaseAddressReply("h<tr>");
  EXPECT_FALSE(oneRow.opensBrowser());
  EXPECT_EQ(oneRow.text, kNoPurchaseAddress);
  const auto message = readPurchaseAddressReply("");
  EXPECT_FALSE(message.opensBrowser());
  EXPECT_EQ(message.text, "");
}

TEST(RechargeReplies, TransferAccount) {
  // The parts are divided by "|": the note first, then the account, with the rest ignored. The
  // label turns them round and puts the account in front. Text without a "|" gives no account,
  // which is how an error reply is recognised.
  const auto t = readTransferAccount("备注用户名|pay@x.cn|more");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->label(), "转账支付宝：pay@x.cn （备注用户名）");
  EXPECT_FALSE(readTransferAccount("用户名或密码错误").has_value());
  EXPECT_FALSE(readTransferAccount("").has_value());
}

struct QrCase {
  const char* name;
  // A std::string because the bytes include zeros; a plain C string would end at the first one.
  std::string bytes;
  bool picture;
  const char* message;
};
void PrintTo(const QrCase& c, std::ostream* os) { *os << c.name; }
class QrSplit : public testing::TestWithParam<QrCase> {};

TEST_P(QrSplit, PictureOrMessage) {
  const QrReply r = splitQrReply(GetParam().bytes);
  // The branch below follows the result and not the case, so this line is the one that catches a
  // reply put in the wrong class.
  EXPECT_EQ(r.picture, GetParam().picture);
  if (r.picture)
    EXPECT_EQ(r.bytes, GetParam().bytes);
  else
    EXPECT_EQ(r.message, GetParam().message);
}

// The marker is the three bytes FF 7B E7. "Picture" ends in the first two only, so it stays a
// picture and is returned whole. Otherwise the message is the part after the first marker, up to
// the next one or a zero byte, turned from GBK into UTF-8: "x", marker, text, marker, "tail" gives
// just the text. The lengths 12 and 8 keep the embedded zeros. The last literal is split because
// "ab" would be read as more digits of the hex escape.
const QrCase kQrCases[] = {
    {"Picture", std::string("\x89PNG\r\n\x1a\n\0\0\xFF\x7B", 12), true, ""},
    {"Message", "\xFF\x7B\xE7" + utf8ToGbk("充值金额最低10元"), false, "充值金额最低10元"},
    {"TextBeforeMarker", "x\xFF\x7B\xE7" + utf8ToGbk("错误") + "\xFF\x7B\xE7tail", false, "错误"},
    // Nothing after the marker: one part only, so the whole reply is taken as the picture.
    {"MarkerAtTheEnd", "abc\xFF\x7B\xE7", true, ""},
    {"MarkerThenEmptyPart", "\xFF\x7B\xE7\xFF\x7B\xE7x", false, ""},
    {"Empty", "", true, ""},
    {"MessageCutAtZeroByte",
     std::string("\xFF\x7B\xE7"
                 "ab\0cd",
                 8),
     false, "ab"},
};
INSTANTIATE_TEST_SUITE_P(Recharge, QrSplit, testing::ValuesIn(kQrCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(RechargeChecks, Amounts) {
  // Amounts are judged as floats: "0.99999999" rounds to 1 and passes, 0.99 does not. The leading
  // number counts, so "1abc" is 1, while text with no number, "nan" and hexadecimal are refused.
  // "1e99" exceeds a float and still passes; "1e-99" is too small and fails.
  struct {
    const char* text;
    bool passes;
  } cases[] = {{"1", true},          {"1.0", true},   {" 10", true},   {"0.99", false},
               {"0.99999999", true}, {"abc", false},  {"", false},     {"-5", false},
               {"1abc", true},       {"1e1", true},   {"1e-1", false}, {".5", false},
               {"nan", false},       {"0x10", false}, {"1e99", true},  {"1e-99", false}};
  for (const auto& c : cases) {
    // The message function and the plain test must agree on each text.
    EXPECT_EQ(!qrAmountProblem(c.text).has_value(), c.passes) << c.text;
    EXPECT_EQ(amountAtLeastOne(c.text), c.passes) << c.text;
  }
  // Beyond a float's range both ways: told apart by the value, not by the exponent's sign.
  const std::string tiny = "0." + std::string(50, '0') + "1";
  const std::string huge = "1" + std::string(51, '0');
  // tiny is 1e-51, and "e+3" makes it 1e-48, still below what a float can hold, so it fails
  // despite the positive exponent. huge is 1e51, and "e-3" leaves 1e48, above the largest float,
  // so it passes despite the negative one.
  const std::pair<std::string, bool> farCases[] = {
      {tiny, false}, {tiny + "e+3", false}, {huge + "e-3", true}, {"-" + huge + "e-3", false}};
  for (const auto& [text, passes] : farCases) EXPECT_EQ(amountAtLeastOne(text), passes) << text;
  EXPECT_EQ(*qrAmountProblem("0.5"), "充值金额不能少于1");
  EXPECT_FLOAT_EQ(amountOf("12.5元"), 12.5f);
}

TEST(RechargeChecks, TradeNumber) {
  EXPECT_EQ(*tradeNumberProblem(""), "请输入支付宝订单交易号");
  EXPECT_EQ(*tradeNumberProblem(std::string(31, '1')), "支付宝订单交易号长度不符合");
  EXPECT_EQ(*tradeNumberProblem(std::string(33, '1')), "支付宝订单交易号长度不符合");
  // Only the length is checked, not that the characters are digits: 32 letters pass. In UTF-8 the
  // sixteen Chinese characters below would be 48 bytes and fail.
  EXPECT_FALSE(tradeNumberProblem(std::string(32, 'a')).has_value());
  // GBK bytes: sixteen Chinese characters make 32.
  EXPECT_FALSE(tradeNumberProblem("一二三四五六七八九十一二三四五六").has_value());
}

// ---------- recharge: against the platform ----------

TEST_F(AccountSim, TradeNumberRefusedLocallySendsNothing) {
  // Nothing at all, one character too few and one too many: the three ways to miss a length of 32.
  for (const std::string& t : {std::string(), std::string(31, '2'), std::string(33, '2')}) {
    const auto out = submitTradeNumber(context(), t);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->sent);
  }
  EXPECT_TRUE(sim_.requests().empty());
}

TEST_F(AccountSim, TradeNumberRaisesTheBalanceOnce) {
  // Read first so that the test rests on the difference of 20 and not on the starting balance.
  const double before = simBalance();
  const auto out = submitTradeNumber(context(), kTradeNumber);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->sent);
  EXPECT_NE(out->message.find("成功"), std::string::npos);
  EXPECT_EQ(paramsOf("cz_tj"), withAccount({{"d", kTradeNumber}}));
  // One submission, one request on the wire: the balance rises once whatever the platform
  // would do with a repeat.
  EXPECT_EQ(sim_.requests("cz_tj").size(), 1u);
  EXPECT_DOUBLE_EQ(simBalance(), before + 20);
  // The repeat has to follow the checks of the log above, which allow one request only.
  const auto again = submitTradeNumber(context(), kTradeNumber);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->message.find("成功"), std::string::npos);
  EXPECT_DOUBLE_EQ(simBalance(), before + 20);
  // Thirty-two nines satisfy the local check, so this refusal is the platform's, and its text
  // arrives unchanged with the "0|" in front.
  const auto unknown = submitTradeNumber(context(), std::string(32, '9'));
  EXPECT_EQ(unknown->message, "0|未查询到该订单,请确认已付款");
}

TEST_F(AccountSim, QrPagesAskTheirOwnAddressWithTheAmountAsTyped) {
  const auto c = context();
  for (ScanPage page : {ScanPage::First, ScanPage::Second, ScanPage::Third}) {
    // All three pages are logged under "sc", so the log is cleared for each page, and the port
    // below is what tells them apart.
    sim_.clearLog();
    const auto reply = requestQr(c, page, "12.50");
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->picture);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // bytes begin with the PNG signature.
    EXPECT_EQ(reply->bytes.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    const auto logged = sim_.requests("sc");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params, withAccount({{"j", "12.50"}}));
    EXPECT_EQ(":" + std::to_string(logged[0].port),
              scanPayAddress(c, page).substr(scanPayAddress(c, page).rfind(':')));
    // The amount must travel as the typed text: passed through a number, "12.50" could go out as
    // 12.5.
    EXPECT_NE(logged[0].rawPath.find("&j=12.50"), std::string::npos) << logged[0].rawPath;
  }
  // If two pages shared an address, the port check in the loop could not show that each page asks
  // its own.
  EXPECT_NE(c.scanPay1Address, c.scanPay2Address);
  EXPECT_NE(c.scanPay2Address, c.scanPay3Address);
}

TEST_F(AccountSim, QrBelowThePlatformMinimumIsItsMessage) {
  // 5 is above the local minimum of 1, so it is sent, and the platform's higher minimum of 10
  // answers with text in place of a picture.
  const auto reply = requestQr(context(), ScanPage::Second, "5");
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->picture);
  EXPECT_EQ(reply->message, "充值金额最低10.00元");
}

TEST_F(AccountSim, CardKeyRaisesTheBalanceOnce) {
  const double before = simBalance();
  const auto out = redeemCardKey(context(), kCardKey);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->succeeded);
  EXPECT_EQ(out->message, kKeyRedeemedMessage);
  EXPECT_EQ(paramsOf("key"), withAccount({{"key", kCardKey}}));
  EXPECT_EQ(sim_.requests("key").size(), 1u);
  EXPECT_DOUBLE_EQ(simBalance(), before + 50);

  // From here on the log holds more than one "key" request, so the checks of the parameters and
  // the count must stay above.
  const auto used = redeemCardKey(context(), kCardKey);
  EXPECT_FALSE(used->succeeded);
  EXPECT_EQ(used->message, "卡密已被使用");
  // Sent as typed: a space around the key makes it another key.
  const auto spaced = redeemCardKey(context(), std::string(" ") + kCardKey);
  EXPECT_EQ(spaced->message, "卡密不存在");
  // An empty key is not stopped locally either; the platform answers it like any unknown key.
  const auto empty = redeemCardKey(context(), "");
  EXPECT_EQ(empty->message, "卡密不存在");
  EXPECT_DOUBLE_EQ(simBalance(), before + 50);
}

TEST_F(AccountSim, AddressesComeFromTheKeyTradeService) {
  const auto shops = fetchCardShops(context());
  ASSERT_TRUE(shops.has_value());
  ASSERT_TRUE(shops->table);
  EXPECT_EQ(shops->addresses.size(), 3u);
  EXPECT_EQ(paramsOf("kamidizhi"), withAccount({}));
  // This returns the raw reply, and readTransferAccount decides whether it holds an account.
  const auto transfer = fetchTransferAccount(context());
  ASSERT_TRUE(transfer.has_value());
  EXPECT_TRUE(readTransferAccount(*transfer).has_value());
  const auto purchase = fetchPurchaseAddress(context());
  ASSERT_TRUE(purchase.has_value());
  EXPECT_TRUE(purchase->opensBrowser());

  // The current scenario is fetched and only its funds part replaced, so the accounts stay and the
  // signed-in session can go on asking. An empty address then gives the fixed notice, and an empty
  // shop list gives a reply that is no table.
  nlohmann::json scenario = sim_.admin("GET", "/scenario");
  scenario["funds"] = {{"purchaseAddress", ""}, {"cardShops", nlohmann::json::array()}};
  sim_.loadScenario(scenario);
  EXPECT_EQ(fetchPurchaseAddress(context())->text, kNoPurchaseAddress);
  EXPECT_FALSE(fetchCardShops(context())->table);
}

// ---------- withdrawal and trading hall ----------

TEST_F(AccountSim, WithdrawalAboveTheWithdrawableIsRefusedByThePlatform) {
  // 100 is more than the 12.50 that can be withdrawn. The amount is unchanged after the refusal,
  // so nothing was taken in part.
  const auto refused = withdraw(context(), "100");
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->accepted);
  EXPECT_EQ(refused->message, "可提现金额不足,当前可提现12.50元");
  EXPECT_DOUBLE_EQ(simBalance("withdrawable"), 12.5);

  // The refused request is still in the log, and paramsOf accepts only one.
  sim_.clearLog();
  const auto taken = withdraw(context(), "2.50");
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->accepted);
  EXPECT_EQ(paramsOf("tj"), withAccount({{"j", "2.50"}}));
  EXPECT_DOUBLE_EQ(simBalance("withdrawable"), 10.0);

  // No local check: whatever is typed goes out, escaped as one value.
  sim_.clearLog();
  // Unescaped, the "&" would end the value, and the platform would read j=1 followed by a second
  // j=9.
  const auto odd = withdraw(context(), "1&j=9");
  EXPECT_FALSE(odd->accepted);
  EXPECT_EQ(paramsOf("tj"), withAccount({{"j", "1&j=9"}}));
}

// The answer is checked first, then whether an amount is there, then whether it reaches 1. The
// placeholder texts count as empty, so an untouched field is refused like a blank one. "x" is no
// number and gets the message about the minimum.
TEST(TradingHallChecks, InOrder) {
  struct {
    KeyConversionForm form;
    const char* message;
  } cases[] = {
      {{"", "", kQuestion}, "安全答案不能为空"},
      {{std::string(kAnswerPlaceholder), "5", kQuestion}, "安全答案不能为空"},
      {{"a", "", kQuestion}, "不能为空"},
      {{"a", std::string(kAmountPlaceholder), kQuestion}, "不能为空"},
      {{"a", "0.5", kQuestion}, "转换金额不能少于1元"},
      {{"a", "x", kQuestion}, "转换金额不能少于1元"},
      {{"a", "1", kQuestion}, nullptr},
  };
  for (const auto& c : cases) {
    const auto problem = keyConversionProblem(c.form);
    if (c.message) {
      ASSERT_TRUE(problem.has_value()) << c.form.amount;
      EXPECT_EQ(*problem, c.message);
    } else {
      EXPECT_FALSE(problem.has_value());
    }
  }
}

TEST(TradingHallReplies, RecordsAndKeys) {
  // The piece before the first "<tr>" is kept even when it is empty: "<tr>a<tr>b" gives three
  // lines, and an empty reply gives one empty line, not an empty list.
  EXPECT_EQ(keyRecordLines("暂无记录"), (std::vector<std::string>{"暂无记录"}));
  EXPECT_EQ(keyRecordLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(keyRecordLines("<tr>a<tr>b"), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(keyRecordLines("h<tr>a"), (std::vector<std::string>{"h", "a"}));
  // The key lies between "密钥:" and the dashes. With either of them absent the result is empty, not
  // a partial key.
  EXPECT_EQ(keyOfRecord("t 密钥:ABC--KRW币:7.00"), "ABC");
  EXPECT_EQ(keyOfRecord("密钥:ABC"), "");
  EXPECT_EQ(keyOfRecord("nothing"), "");
  // Only the part before the "|" is shown. A reply without one, such as an error text, gives no
  // label.
  EXPECT_EQ(keyBalanceLabel("88.50|1.00"), "可生成密钥的余额:88.50元");
  EXPECT_FALSE(keyBalanceLabel("用户名或密码错误").has_value());
  EXPECT_FALSE(keyBalanceLabel("").has_value());
}

TEST_F(AccountSim, ConvertedKeyIsListedAndRedeemableByAnotherAccount) {
  // The refusal comes first, while the log is still empty, so the check that nothing was sent
  // needs no clearing.
  const auto refusedLocally = convertToKey(context(), {"", "", kQuestion});
  ASSERT_TRUE(refusedLocally.has_value());
  EXPECT_FALSE(refusedLocally->sent);
  EXPECT_TRUE(sim_.requests().empty());

  const auto out = convertToKey(context(), {kAnswer, "10", kQuestion});
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->succeeded) << out->text;
  // The request's order is amount, question, answer, while the form lists answer, amount,
  // question.
  EXPECT_EQ(paramsOf("jezh"),
            withAccount({{"je", "10"}, {"problem", kQuestion}, {"answer", kAnswer}}));
  EXPECT_EQ(out->balanceLabel, "可生成密钥的余额:90.00元");
  // The new key is whatever follows the last colon of the reply. It is compared with the listed
  // record and then redeemed, so a wrong cut would fail both.
  const std::string key = out->text.substr(out->text.rfind(':') + 1);

  const auto lines = fetchKeyRecords(context());
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 2u);  // the empty piece before the first "<tr>", then the record
  EXPECT_EQ(keyOfRecord(lines->back()), key);

  // Another account redeems the key, which shows that it is not tied to the account that made it.
  // The label is then read with that account's own context.
  Session poor;
  probeSignIn(poor, ServerLine{sim_.line(), sim_.line()}, true, "poor01", "poor123456");
  ASSERT_TRUE(signIn(poor, "poor01", "poor123456").success);
  EXPECT_TRUE(redeemCardKey(accountContextOf(poor.snapshot()), key)->succeeded);
  EXPECT_EQ(fetchKeyBalanceLabel(accountContextOf(poor.snapshot())), "可生成密钥的余额:7.00元");
}

TEST_F(AccountSim, TradingHallAddressesAreBareRequests) {
  const auto web = fetchTradingHallAddress(context(), TradingHall::Web);
  const auto android = fetchTradingHallAddress(context(), TradingHall::Android);
  ASSERT_TRUE(web && android);
  EXPECT_EQ(*web, "http://trade.sms-platform.example/");
  EXPECT_EQ(*android, "http://trade.sms-platform.example/app.apk");
  // The path includes the query, so a password sent as a parameter would be found here. Both halls
  // ask the same endpoint, which is why two requests are expected and paramsOf cannot be used.
  for (const auto& r : sim_.requests("jydz"))
    EXPECT_EQ(r.rawPath.find("password"), std::string::npos);
  EXPECT_EQ(sim_.requests("jydz").size(), 2u);
}

}  // namespace
