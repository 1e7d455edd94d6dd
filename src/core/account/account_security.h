// Changing the password, the personal data and the security question: each proven by the
// answer to the account's security question, checked locally in a fixed order, sent on the
// account address, and the session changed only when the platform reports success.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/account/account_requests.h"
#include "core/net/api_request.h"
#include "core/net/clock.h"
#include "core/session/session.h"

namespace smsdesk {

struct PasswordChangeForm {
  std::string answer;
  std::string newPassword;
  std::string confirmation;
};

struct PersonalDataForm {
  std::string answer;
  std::string qq;
  std::string fullName;
  std::string alipayAccount;
};

struct SecuritySettingsForm {
  std::string currentAnswer;
  std::string newQuestion;  // one of kSecurityQuestions, sent as it stands
  std::string newAnswer;
};

// Every space removed from the typed fields.
PasswordChangeForm cleanedForm(const PasswordChangeForm& form);
PersonalDataForm cleanedForm(const PersonalDataForm& form);
SecuritySettingsForm cleanedForm(const SecuritySettingsForm& form);

// The first failing check's message for a cleaned form, or nothing when all pass.
std::optional<std::string> formProblem(const PasswordChangeForm& form);
std::optional<std::string> formProblem(const PersonalDataForm& form);
std::optional<std::string> formProblem(const SecuritySettingsForm& form);

// The requests, for cleaned forms (they hold the password: never log or show their URLs).
ApiRequest formRequest(const AccountContext& context, const PasswordChangeForm& form);
ApiRequest formRequest(const AccountContext& context, const PersonalDataForm& form);
ApiRequest formRequest(const AccountContext& context, const SecuritySettingsForm& form);

inline bool securityReplySucceeded(std::string_view reply) {
  return reply.find("成功") != std::string_view::npos;
}

inline constexpr std::string_view kPasswordChangedMessage = "修改成功,请重新登录。";

struct SecurityOutcome {
  bool sent = false;       // false: a local check refused the form (message says why)
  bool succeeded = false;  // the reply holds "成功"
  std::string message;     // what to show (question icon)
};

// The three "确定" buttons on typed forms. Nothing is sent when a check fails; nullopt when
// stopped meanwhile.
//
// The session keeps the password it signed in with, and the remembered account stays as it
// is: success is only the word "成功" somewhere in the reply, so a refusal such as "修改不成功"
// counts too, and taking the new password then would lock the client out with a password the
// platform never accepted. The message asks the user to sign in again.
std::optional<SecurityOutcome> changePassword(Session& session, const PasswordChangeForm& typed,
                                              const StopSignal* stop = nullptr);
std::optional<SecurityOutcome> changePersonalData(Session& session, const PersonalDataForm& typed,
                                                  const StopSignal* stop = nullptr);
std::optional<SecurityOutcome> changeSecuritySettings(Session& session,
                                                      const SecuritySettingsForm& typed,
                                                      const StopSignal* stop = nullptr);

}  // namespace smsdesk
