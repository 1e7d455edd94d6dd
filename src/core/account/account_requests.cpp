/*
 * Flattens session data into the few values an account request needs: the credentials and the
 * service addresses. The result holds its own strings, so a request built from it does not follow
 * later session changes.
 */
#include "core/account/account_requests.h"

#include "core/session/session.h"

namespace smsdesk {

AccountContext accountContextOf(const SessionData& s) {
  AccountContext c;
  c.credentials = Credentials{s.user, s.password};
  c.accountAddress = s.services.accountAddress;
  c.codeServerAddress = s.codeServerAddress;
  c.dockingAddress = s.dockingAddress;
  c.withdrawAddress = s.services.withdrawAddress;
  c.scanPay1Address = s.services.scanPay1Address;
  c.scanPay2Address = s.services.scanPay2Address;
  c.scanPay3Address = s.services.scanPay3Address;
  c.keyTradeAddress = s.services.keyTradeAddress;
  c.keyRecordAddress = s.services.keyRecordAddress;
  return c;
}

}  // namespace smsdesk
