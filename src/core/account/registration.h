// Creating an account: the local checks in their fixed order and the "/ZC/" request.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/net/clock.h"

namespace smsdesk {

struct RegistrationForm {
  std::string user;
  std::string password;
  std::string confirmation;
  std::string qq;
  std::string fullName;
  std::string alipayAccount;
  std::string question;
  std::string answer;
  std::string referrer;
};

inline const std::array<const char*, 4> kSecurityQuestions = {
    "你初中的老师叫什么？", "你喜欢的颜色？", "你小学的学号是多少？", "你的梦想是什么？"};

// Removes every space from the typed fields (the question is left alone).
RegistrationForm cleanedRegistrationForm(const RegistrationForm& form);

// The first failing check's message for a cleaned form, or nothing when all pass.
std::optional<std::string> registrationProblem(const RegistrationForm& form);

// The request URL on the account address (holds the password: never log or show it).
std::string registrationUrl(const std::string& accountAddress, const RegistrationForm& form);

// Sends the request and returns the reply text ("" when nothing came back).
std::string registerAccount(const std::string& accountAddress, const RegistrationForm& form,
                            const StopSignal* stop = nullptr, int timeoutMs = 15000);

inline bool registrationSucceeded(const std::string& reply) { return reply == "注册成功"; }

}  // namespace smsdesk
