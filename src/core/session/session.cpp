/*
 * Holds the signed-in state behind a lock and fills it from sign-in and probe replies. Choosing a
 * line stores its address and services first, because requests read the account address from the
 * session and the port lists are combined with the line address. Requests run outside the lock,
 * and their replies are then applied in a single update. A numbered line choice ties each probe to
 * the line it was sent for.
 */
#include "core/session/session.h"

#include "core/net/api_request.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/session/platform_call.h"

namespace smsdesk {

SessionData Session::snapshot() const {
  std::lock_guard lock(mutex_);
  return data_;
}

// The callback runs with the lock held, so its edits reach snapshot() as one step. Keep it short,
// with no requests inside.
void Session::update(const std::function<void(SessionData&)>& change) {
  std::lock_guard lock(mutex_);
  change(data_);
}

bool userNameCharactersValid(std::string_view user) {
  // Bytes are read as unsigned, so those of a multi-byte character lie above 'z' and are refused.
  // An empty name passes here and is left to the length check.
  for (unsigned char c : user) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '@' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The order decides which message appears when several rules fail: with 17 characters in both
// boxes, the password's message is returned, not the user name's.
std::optional<std::string> signInInputProblem(std::string_view user, std::string_view password) {
  if (!userNameCharactersValid(user)) return "用户名不支持中文或字符";
  const auto userLength = gbkLength(user);
  const auto passwordLength = gbkLength(password);
  if (userLength < 6) return "用户名长度少于6位。";
  if (passwordLength < 6) return "密码长度少于6位。";
  if (passwordLength > 16) return "密码长度大于16位。";
  if (userLength > 16) return "用户长度大于16位。";
  return std::nullopt;
}

namespace {

// Port lists 12, 13 and 16 with their addresses; a field the reply lacks changes nothing.
void takePortLists(SessionData& d, const BarReply& reply) {
  // The address is derived from the line address held at this moment, so the line must already be
  // set in d.
  if (reply.has(12)) {
    d.numberPorts = splitPortList(reply.field(12));
    d.numberServerAddress = chooseAddress(d.lineAddress, d.numberPorts);
  }
  if (reply.has(13)) {
    d.codePorts = splitPortList(reply.field(13));
    d.codeServerAddress = chooseAddress(d.lineAddress, d.codePorts);
  }
  if (reply.has(16)) {
    d.dockingPorts = splitPortList(reply.field(16));
    d.dockingAddress = chooseAddress(d.lineAddress, d.dockingPorts);
  }
}

ApiRequest signRequest(const Session& session, const std::string& user,
                       const std::string& password) {
  const auto address = session.snapshot().services.accountAddress;
  return ApiRequest(address, "sign", Credentials{user, password});
}

}  // namespace

void takeSignReply(SessionData& d, const BarReply& reply) {
  d.balance = reply.field(1);
  d.withdrawable = reply.field(2);
  d.securityQuestion = reply.field(5);
  d.contactQq = reply.field(6);
  d.fullName = reply.field(7);
  d.alipayAccount = reply.field(8);
  d.announcement = reply.field(9);
  d.serviceQq = reply.field(10);
  takePortLists(d, reply);
}

// Balance and personal fields are left alone, since a probe does not sign anyone in.
void takeProbeReply(SessionData& d, const BarReply& reply) {
  d.serviceQq = reply.field(10);
  takePortLists(d, reply);
}

SignInOutcome signIn(Session& session, std::string_view userBox, std::string_view passwordBox,
                     const RememberAccount& remember, const StopSignal* stop, int timeoutMs) {
  SignInOutcome out;
  // Spaces go before the checks, and the cleaned values are the ones sent and stored: "abc def"
  // counts as 6 characters.
  out.user = removeSpaces(userBox);
  out.password = removeSpaces(passwordBox);
  if (auto problem = signInInputProblem(out.user, out.password)) {
    out.message = *problem;
    return out;
  }

  // value_or gives a stop the same empty text as a failed request, and both then end in the
  // short-reply branch with an empty message.
  const std::string replyText =
      askPlatform(signRequest(session, out.user, out.password), RequestKind::Query, stop,
                  AskOptions{.phaseTimeoutMs = timeoutMs})
          .value_or("");
  const BarReply reply(replyText);
  // A short reply is not parsed further; its whole text becomes the message. A reply that passes
  // may still lack field 16, which takePortLists allows for.
  if (reply.size() < 14) {
    out.message = replyText;
    return out;
  }

  session.update([&](SessionData& d) {
    d.user = out.user;
    d.password = out.password;
    takeSignReply(d, reply);
    d.signedIn = true;
  });

  if (reply.field(11) == "商户") {
    out.message = "商户帐号禁止登录客户端";
    return out;
  }
  if (remember) remember(out.user, out.password);
  out.success = true;
  return out;
}

unsigned long long chooseLine(Session& session, const ServerLine& lines, bool line1Ticked) {
  const std::string line = lines.chosen(line1Ticked);
  unsigned long long choice = 0;
  // Line, services and choice number change under one lock, so no snapshot pairs a new number with
  // an old line. The port-based addresses change only when a reply brings ports.
  session.update([&](SessionData& d) {
    d.lineAddress = line;
    d.services = ServiceAddresses::build(line);
    choice = ++d.lineChoice;
  });
  return choice;
}

// The choice is compared before and after the request because the lock is not held while waiting.
// If choice 3 is in flight and the user moves on to 4, the reply to 3 is dropped.
void probeChosenLine(Session& session, unsigned long long choice, std::string_view userBox,
                     std::string_view passwordBox, const StopSignal* stop, int timeoutMs) {
  if (session.snapshot().lineChoice != choice) return;  // a later choice has its own probe
  const std::string replyText =
      askPlatform(signRequest(session, std::string(userBox), std::string(passwordBox)),
                  RequestKind::Query, stop, AskOptions{.phaseTimeoutMs = timeoutMs})
          .value_or("");
  const BarReply reply(replyText);
  // A failed, stopped or refused probe ends here with the session unchanged.
  if (reply.size() < 12) return;
  session.update([&](SessionData& d) {
    // Ports belong to the line asked; a stale probe must not win over a later choice.
    if (d.lineChoice != choice) return;
    takeProbeReply(d, reply);
  });
}

void probeSignIn(Session& session, const ServerLine& lines, bool line1Ticked,
                 std::string_view userBox, std::string_view passwordBox, const StopSignal* stop,
                 int timeoutMs) {
  // chooseLine runs as an argument, so the new line is stored before the probe reads the session.
  probeChosenLine(session, chooseLine(session, lines, line1Ticked), userBox, passwordBox, stop,
                  timeoutMs);
}

}  // namespace smsdesk
