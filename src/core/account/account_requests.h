// What the account-care and funds windows need from the signed-in state, and the one place
// their requests leave through.
//
// Requests that change something on the platform (a password, a withdrawal, a redeemed key,
// a submitted trade number) are actions; the rest are queries. Every command names its kind
// here, so a transport that treats actions apart needs a change in this one place only.
#pragma once

#include <optional>
#include <string>

#include "core/net/api_request.h"
#include "core/net/clock.h"

namespace smsdesk {

struct SessionData;

struct AccountContext {
  Credentials credentials;
  std::string accountAddress;     // ":82"
  std::string codeServerAddress;  // "/cz_tj/"
  std::string dockingAddress;     // "/yh_gx/"
  std::string withdrawAddress;    // ":38123"
  std::string scanPay1Address;    // ":16899"
  std::string scanPay2Address;    // ":16888"
  std::string scanPay3Address;    // ":16877"
  std::string keyTradeAddress;    // ":16866"
  std::string keyRecordAddress;   // ":16900"
};

AccountContext accountContextOf(const SessionData& session);

enum class RequestKind { Query, Action };

// The reply text ("" when nothing came), or nullopt when `stop` was requested meanwhile.
std::optional<std::string> askAccount(const ApiRequest& request, RequestKind kind,
                                      const StopSignal* stop);
// A request without a user part ("/jydz/lx=wy"): the reply text, nullopt when stopped.
std::optional<std::string> askAccountBare(const std::string& url, const StopSignal* stop);
// The reply bytes as they came ("" when nothing came), nullopt when stopped.
std::optional<std::string> askAccountBytes(const ApiRequest& request, RequestKind kind,
                                           const StopSignal* stop);

}  // namespace smsdesk
