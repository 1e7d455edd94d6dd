/*
 * Checks a registration form locally and sends the sign-up request to the platform. Cleaning,
 * checking and sending are separate steps that don't call each other, so a caller must clean
 * first, then check, and send only when no problem came back. The URL and the sent request come
 * from one builder, so their fields can't drift apart.
 */
#include "core/account/registration.h"

#include "core/net/api_request.h"
#include "core/net/platform_reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"
#include "core/session/session.h"

namespace smsdesk {

// Works on a copy through pointers to its fields, so the caller's form keeps its spaces. A new
// typed field has to join this list to be cleaned.
RegistrationForm cleanedRegistrationForm(const RegistrationForm& form) {
  RegistrationForm c = form;
  for (std::string* field : {&c.user, &c.password, &c.confirmation, &c.answer, &c.referrer, &c.qq,
                             &c.fullName, &c.alipayAccount})
    *field = removeSpaces(*field);
  return c;
}

std::optional<std::string> registrationProblem(const RegistrationForm& f) {
  // Runs before the length checks, so a name with bad characters gets this message whatever its
  // length.
  if (!userNameCharactersValid(f.user)) return "注册不支持中文或字符";
  const auto user = gbkLength(f.user);
  const auto password = gbkLength(f.password);
  const auto confirmation = gbkLength(f.confirmation);
  if (user < 6) return "用户名长度必须大于6位。";
  if (password < 6) return "密码长度必须大于6位。";
  if (confirmation < 6) return "确认密码长度必须大于6位。";
  if (f.password != f.confirmation) return "密码与确认密码不一致。";
  if (gbkLength(f.answer) < 3) return "安全答案必须大于3位。";
  // Upper limits come after the answer check: a 17-long name with a 2-long answer is told about
  // the answer first.
  if (user > 16) return "用户名长度必须大于16位。";
  if (password > 16) return "密码长度必须大于16位。";
  if (confirmation > 16) return "确认密码长度必须大于16位。";
  if (gbkLength(f.qq) < 5) return "QQ号位数必须大于6位";
  if (f.fullName.empty()) return "请输入支付宝姓名[用于开发者提现]";
  if (f.alipayAccount.empty()) return "请输入支付宝账号[用于开发者提现]";
  return std::nullopt;
}

namespace {

ApiRequest registrationRequest(const std::string& accountAddress, const RegistrationForm& f) {
  ApiRequest request(accountAddress, "ZC", Credentials{f.user, f.password});
  request.add("password1", Typed{f.password})
      .add("QQ", Typed{f.qq})
      .add("Fullname", Typed{f.fullName})
      .add("account", Typed{f.alipayAccount})
      .add("Referee", Typed{f.referrer})
      .add("problem", Typed{f.question})
      .add("Answer", Typed{f.answer})
      .add("type", Composed{"1"});
  return request;
}

}  // namespace

std::string registrationUrl(const std::string& accountAddress, const RegistrationForm& f) {
  return registrationRequest(accountAddress, f).url();
}

std::string registerAccount(const std::string& accountAddress, const RegistrationForm& form,
                            const StopSignal* stop, int timeoutMs) {
  // Creates the account: sent once, on a connection of its own.
  return askPlatform(registrationRequest(accountAddress, form), RequestKind::Action, stop,
                     AskOptions{.phaseTimeoutMs = timeoutMs})
      .value_or("");
}

}  // namespace smsdesk
