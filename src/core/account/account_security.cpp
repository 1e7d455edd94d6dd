/*
 * Carries out three account changes along one path: a typed form is stripped of spaces, checked
 * locally, turned into a request and sent as an action, and the reply decides whether a callback
 * for that form runs. Overloads under shared names, one per form type, let a single template serve
 * all three. The session is read through a snapshot before the send and written, if at all, only
 * after a reply that counts as success.
 */
#include "core/account/account_security.h"

#include "core/net/text.h"

namespace smsdesk {

PasswordChangeForm cleanedForm(const PasswordChangeForm& form) {
  return {removeSpaces(form.answer), removeSpaces(form.newPassword),
          removeSpaces(form.confirmation)};
}

PersonalDataForm cleanedForm(const PersonalDataForm& form) {
  return {removeSpaces(form.answer), removeSpaces(form.qq), removeSpaces(form.fullName),
          removeSpaces(form.alipayAccount)};
}

SecuritySettingsForm cleanedForm(const SecuritySettingsForm& form) {
  return {removeSpaces(form.currentAnswer), form.newQuestion, removeSpaces(form.newAnswer)};
}

std::optional<std::string> formProblem(const PasswordChangeForm& f) {
  if (f.answer.empty()) return "请输入安全答案";
  // Lengths are counted in GBK, where a Chinese character takes two bytes: three of them reach the
  // minimum of 6, while eight make 16 and are refused.
  const auto length = gbkLength(f.newPassword);
  if (length < 6 || length > 15) return "新密码长度不够或新密码长度过长";
  // Tested before the comparison, so an empty or short confirmation is reported as too short and
  // not as a mismatch.
  if (gbkLength(f.confirmation) < 6) return "确认码长度不够";
  if (f.newPassword != f.confirmation) return "输入的新密码与确认码不一致";
  return std::nullopt;
}

std::optional<std::string> formProblem(const PersonalDataForm& f) {
  if (f.answer.empty()) return "请输入安全答案";
  // A QQ number has six digits or more; a short text is refused whatever it holds.
  if (gbkLength(f.qq) <= 5 && toWholeNumber(f.qq) < 100000) return "请输入正确的联系QQ";
  if (f.fullName.empty()) return "请输入真实姓名";
  if (f.alipayAccount.empty()) return "请输入支付宝";
  return std::nullopt;
}

std::optional<std::string> formProblem(const SecuritySettingsForm& f) {
  if (f.currentAnswer.empty()) return "请输入旧的安全答案";
  if (f.newAnswer.empty()) return "请输入新的安全答案";
  return std::nullopt;
}

ApiRequest formRequest(const AccountContext& c, const PasswordChangeForm& f) {
  ApiRequest request(c.accountAddress, "xg_mm", c.credentials);
  // The confirmation is not sent: it serves only the local comparison in formProblem.
  request.add("w", Typed{f.answer}).add("p", Typed{f.newPassword});
  return request;
}

ApiRequest formRequest(const AccountContext& c, const PersonalDataForm& f) {
  ApiRequest request(c.accountAddress, "xg_zl", c.credentials);
  request.add("w", Typed{f.answer})
      .add("q", Typed{f.qq})
      .add("z", Typed{f.fullName})
      .add("f", Typed{f.alipayAccount});
  return request;
}

ApiRequest formRequest(const AccountContext& c, const SecuritySettingsForm& f) {
  ApiRequest request(c.accountAddress, "xg_aq", c.credentials);
  // As in the other two requests, "w" proves the user with the present answer; the new answer
  // travels apart as "w1".
  request.add("w", Typed{f.currentAnswer})
      .add("xt", Typed{f.newQuestion})
      .add("w1", Typed{f.newAnswer});
  return request;
}

namespace {

// Checks, sends, and runs `onSuccess` (under the session's lock) when the reply says so.
template <class Form, class OnSuccess>
std::optional<SecurityOutcome> submit(Session& session, const Form& typed, const StopSignal* stop,
                                      OnSuccess onSuccess) {
  // From here on only the cleaned form is used, so the checks, the request and the callback work
  // on the same text.
  const Form form = cleanedForm(typed);
  if (auto problem = formProblem(form)) return SecurityOutcome{false, false, *problem};
  const AccountContext context = accountContextOf(session.snapshot());
  std::optional<std::string> reply =
      askPlatform(formRequest(context, form), RequestKind::Action, stop);
  // The callback is skipped here, so a stopped call leaves the session as it was, whatever the
  // platform did with the request.
  if (!reply) return std::nullopt;
  // The message starts as the whole reply; the callback gets the outcome by reference and may
  // replace it.
  SecurityOutcome out{true, securityReplySucceeded(*reply), *reply};
  if (out.succeeded) onSuccess(form, context, out);
  return out;
}

}  // namespace

std::optional<SecurityOutcome> changePassword(Session& session, const PasswordChangeForm& typed,
                                              const StopSignal* stop) {
  return submit(session, typed, stop,
                [](const PasswordChangeForm&, const AccountContext&, SecurityOutcome& out) {
                  out.message = std::string(kPasswordChangedMessage);
                });
}

std::optional<SecurityOutcome> changePersonalData(Session& session, const PersonalDataForm& typed,
                                                  const StopSignal* stop) {
  return submit(session, typed, stop,
                [&](const PersonalDataForm& form, const AccountContext&, SecurityOutcome&) {
                  // Stores the cleaned values, the same ones that were sent, in a single update.
                  session.update([&](SessionData& d) {
                    d.contactQq = form.qq;
                    d.fullName = form.fullName;
                    d.alipayAccount = form.alipayAccount;
                  });
                });
}

std::optional<SecurityOutcome> changeSecuritySettings(Session& session,
                                                      const SecuritySettingsForm& typed,
                                                      const StopSignal* stop) {
  return submit(session, typed, stop,
                [&](const SecuritySettingsForm& form, const AccountContext&, SecurityOutcome&) {
                  // Only the question is kept in the session; the new answer is not.
                  session.update([&](SessionData& d) { d.securityQuestion = form.newQuestion; });
                });
}

}  // namespace smsdesk
