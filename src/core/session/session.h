// The signed-in state and the sign requests that fill it.
//
// One Session lives for the whole process. It is written by sign-in and by the probes (both
// run on workers), changed later by the main window's server choice, and read by every
// worker that makes a platform request. So nobody holds a reference into it: readers take a
// copy (snapshot()), writers change it in one locked step (update()). A snapshot is a plain
// value and may be kept as long as wanted; it simply does not see later changes.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/clock.h"
#include "core/net/service_addresses.h"

namespace smsdesk {

class BarReply;

struct SessionData {
  std::string user;
  std::string password;
  std::string balance;
  std::string withdrawable;
  std::string securityQuestion;
  std::string contactQq;
  std::string fullName;
  std::string alipayAccount;
  std::string announcement;
  std::string serviceQq;
  std::vector<std::string> numberPorts;
  std::vector<std::string> codePorts;
  std::vector<std::string> dockingPorts;
  std::string lineAddress;
  std::string numberServerAddress;
  std::string codeServerAddress;
  std::string dockingAddress;
  ServiceAddresses services;
  bool signedIn = false;  // a sign reply passed the field-count check
  // Counts the line choices; a probe writes only while its own choice is the latest.
  unsigned long long lineChoice = 0;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SessionData snapshot() const;
  // Runs `change` on the state under the lock. Keep it short; no requests inside.
  void update(const std::function<void(SessionData&)>& change);

 private:
  mutable std::mutex mutex_;
  SessionData data_;
};

// The user-name character rule of sign-in and registration: every byte, lower-cased, is a
// digit, a letter a-z, "@" or ".". Anything else (Chinese, symbols, broken UTF-8) fails.
bool userNameCharactersValid(std::string_view user);

// The local checks of sign-in on texts whose spaces are already removed: the message to
// show for the first failing check, or nothing when all pass.
std::optional<std::string> signInInputProblem(std::string_view user, std::string_view password);

// The reply readers of the two sign requests, on a state that already holds the line address.
// A sign reply of 14 or more fields: the account fields and the port lists the reply holds.
void takeSignReply(SessionData& d, const BarReply& reply);
// A probe reply of 12 or more fields: the customer-service QQ and the port lists it holds.
void takeProbeReply(SessionData& d, const BarReply& reply);

struct SignInOutcome {
  bool success = false;
  // What to show when not successful (may be empty: an unanswered request shows an empty box).
  std::string message;
  // The box texts without spaces; the window writes them back into its boxes.
  std::string user;
  std::string password;
};

// Called after a successful sign-in to remember the account; its result is not looked at.
using RememberAccount = std::function<void(const std::string& user, const std::string& password)>;

// The login button: checks, the sign request on the session's account address, the session
// filled from the reply, merchant accounts refused, the account remembered.
// A reply with 14 or 15 fields has no docking port list: the docking address stays as it was.
SignInOutcome signIn(Session& session, std::string_view userBox, std::string_view passwordBox,
                     const RememberAccount& remember = {}, const StopSignal* stop = nullptr,
                     int timeoutMs = 15000);

// The silent sign request at start and on every line switch: sets the line address, rebuilds
// the service addresses and, from a reply of 12 or more fields, takes the customer-service QQ
// and the port lists that the reply holds (a missing list leaves its address as it was).
void probeSignIn(Session& session, const ServerLine& lines, bool line1Ticked,
                 std::string_view userBox, std::string_view passwordBox,
                 const StopSignal* stop = nullptr, int timeoutMs = 15000);

// The two halves of probeSignIn. chooseLine sets the line and its addresses at once (on the
// window's thread, so a sign-in right after goes to the ticked line) and returns the choice;
// probeChosenLine then asks that line, and does nothing, or writes nothing, once a later
// choice has been made.
unsigned long long chooseLine(Session& session, const ServerLine& lines, bool line1Ticked);
void probeChosenLine(Session& session, unsigned long long choice, std::string_view userBox,
                     std::string_view passwordBox, const StopSignal* stop = nullptr,
                     int timeoutMs = 15000);

}  // namespace smsdesk
