// What the account-care and funds windows need from the signed-in state. Their requests go
// through askPlatform: those that change something on the platform (a password, a withdrawal,
// a redeemed key, a submitted trade number) as actions, the rest as queries.
#pragma once

#include <optional>
#include <string>

#include "core/net/api_request.h"
#include "core/net/clock.h"
#include "core/session/platform_call.h"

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

}  // namespace smsdesk
