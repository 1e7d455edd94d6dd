// Registration: the form's checks and the request.
#include "core/account/registration.h"

#include <gtest/gtest.h>

#include <string>

#include "core/net/service_addresses.h"
#include "param_text.h"
#include "sim_fixture.h"

using namespace smsdesk;

namespace {

// ---------- registration ----------

RegistrationForm validForm() {
  // Passes every check as it stands, so a case that changes one field shows the effect of that
  // field alone.
  RegistrationForm f;
  f.user = "newuser01";
  f.password = "pass123456";
  f.confirmation = "pass123456";
  f.qq = "123456";
  f.fullName = "张三";
  f.alipayAccount = "zs@example.com";
  f.question = kSecurityQuestions[1];
  f.answer = "蓝色";
  f.referrer = "";
  return f;
}

struct RegistrationCase {
  const char* name;
  // A plain function pointer: the lambdas in the table capture nothing and convert to it.
  void (*change)(RegistrationForm&);
  const char* message;  // nullptr: passes
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class RegistrationChecks : public testing::TestWithParam<RegistrationCase> {};

TEST_P(RegistrationChecks, FirstFailingCheckGivesItsMessage) {
  // Each case starts from a fresh valid form. The change is made before the cleaning, so spaces a
  // case adds are removed before the checks run.
  RegistrationForm f = validForm();
  GetParam().change(f);
  const auto problem = registrationProblem(cleanedRegistrationForm(f));
  if (GetParam().message) {
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, GetParam().message);
  } else {
    EXPECT_FALSE(problem.has_value()) << *problem;
  }
}

// "a_" is both too short and badly spelled, and the character message wins. "ab cd e" becomes five
// characters and is too short. Seventeen characters are too many for a user name or password;
// PasswordSeventeen sets the confirmation as well, so that the mismatch check does not answer
// first. One Chinese character is too short for an answer, two are enough. Five QQ digits pass
// here, although the personal data form refuses them.
const RegistrationCase kRegistrationCases[] = {
    {"Valid", [](RegistrationForm&) {}, nullptr},
    {"MixedCaseAtDotPasses", [](RegistrationForm& f) { f.user = "Ab.C@d9"; }, nullptr},
    {"ChineseUser", [](RegistrationForm& f) { f.user = "用户"; }, "注册不支持中文或字符"},
    {"Underscore", [](RegistrationForm& f) { f.user = "a_b123"; }, "注册不支持中文或字符"},
    {"BrokenUtf8",
     [](RegistrationForm& f) {
       // The literal is split because "def" consists of hex digits and would be read as part of
       // the escape before it.
       f.user =
           "abc\xff\xfe"
           "def";
     },
     "注册不支持中文或字符"},
    {"CharacterCheckBeforeLength", [](RegistrationForm& f) { f.user = "a_"; },
     "注册不支持中文或字符"},
    {"UserFive", [](RegistrationForm& f) { f.user = "abcde"; }, "用户名长度必须大于6位。"},
    {"UserSpacesRemoved", [](RegistrationForm& f) { f.user = "ab cd e"; },
     "用户名长度必须大于6位。"},
    {"PasswordShort", [](RegistrationForm& f) { f.password = "12345"; }, "密码长度必须大于6位。"},
    {"ConfirmationShort", [](RegistrationForm& f) { f.confirmation = "12345"; },
     "确认密码长度必须大于6位。"},
    {"Mismatch", [](RegistrationForm& f) { f.confirmation = "pass1234567"; },
     "密码与确认密码不一致。"},
    {"AnswerOneChinese", [](RegistrationForm& f) { f.answer = "蓝"; }, "安全答案必须大于3位。"},
    {"AnswerTwoChinesePass", [](RegistrationForm& f) { f.answer = "蓝色"; }, nullptr},
    {"UserSeventeen", [](RegistrationForm& f) { f.user = "abcdefghijklmnopq"; },
     "用户名长度必须大于16位。"},
    {"PasswordSeventeen",
     [](RegistrationForm& f) { f.password = f.confirmation = "12345678901234567"; },
     "密码长度必须大于16位。"},
    {"QqFourDigits", [](RegistrationForm& f) { f.qq = "1234"; }, "QQ号位数必须大于6位"},
    {"QqFiveDigitsPass", [](RegistrationForm& f) { f.qq = "12345"; }, nullptr},
    {"NoFullName", [](RegistrationForm& f) { f.fullName = "  "; },
     "请输入支付宝姓名[用于开发者提现]"},
    {"NoAlipay", [](RegistrationForm& f) { f.alipayAccount = ""; },
     "请输入支付宝账号[用于开发者提现]"},
    {"ReferrerMayBeEmpty", [](RegistrationForm& f) { f.referrer = ""; }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Registration, RegistrationChecks, testing::ValuesIn(kRegistrationCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(Registration, SendsEveryFieldAndTheNewAccountCanSignIn) {
  test::SimServer sim;
  RegistrationForm f = validForm();
  // Given a value so that the request can be seen to carry it; the valid form leaves it empty.
  f.referrer = "7";
  const std::string address = ServiceAddresses::build(sim.line()).accountAddress;
  EXPECT_EQ(registerAccount(address, f), "注册成功");

  // The log is read before the second registration below, while it still holds a single request.
  const auto logged = sim.requests("ZC");
  ASSERT_EQ(logged.size(), 1u);
  const auto& r = logged[0];
  EXPECT_EQ(r.param("username"), "newuser01");
  EXPECT_EQ(r.param("password"), "pass123456");
  EXPECT_EQ(r.param("password1"), "pass123456");
  EXPECT_EQ(r.param("QQ"), "123456");
  EXPECT_EQ(r.param("Fullname"), "张三");
  EXPECT_EQ(r.param("account"), "zs@example.com");
  EXPECT_EQ(r.param("Referee"), "7");
  EXPECT_EQ(r.param("problem"), kSecurityQuestions[1]);
  EXPECT_EQ(r.param("Answer"), "蓝色");
  // No field of the form supplies this one; it is sent along with them.
  EXPECT_EQ(r.param("type"), "1");

  // The same name again is the platform's business; its text comes back unchanged.
  const std::string again = registerAccount(address, f);
  // The user name is taken by now, so the reply must be some text other than the success word.
  EXPECT_FALSE(registrationSucceeded(again));
  EXPECT_FALSE(again.empty());
}

TEST(Registration, OnlyTheExactWordCountsAsSuccess) {
  EXPECT_TRUE(registrationSucceeded("注册成功"));
  // One extra character is enough to fail: the whole reply is compared, whereas the account
  // changes only look for "成功" somewhere in it.
  EXPECT_FALSE(registrationSucceeded("注册成功!"));
  EXPECT_FALSE(registrationSucceeded(""));
}

}  // namespace
