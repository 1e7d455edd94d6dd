#include "core/account/account_requests.h"

#include "core/net/platform_reply.h"
#include "core/session/platform_call.h"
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

std::optional<std::string> askAccount(const ApiRequest& request, RequestKind kind,
                                      const StopSignal* stop) {
  ApiRequest sent = request;
  sent.markAction(kind == RequestKind::Action);
  return askPlatform(sent, stop);
}

std::optional<std::string> askAccountBare(const std::string& url, const StopSignal* stop) {
  std::string reply = askAddress("address", url, kPlatformTimeoutMs, stop);
  if (stop && stop->stopRequested()) return std::nullopt;
  return reply;
}

std::optional<std::string> askAccountBytes(const ApiRequest& request, RequestKind kind,
                                           const StopSignal* stop) {
  const PlatformReply reply =
      fetchPlatformReply(request.url(), kPlatformTimeoutMs, stop, kind == RequestKind::Action);
  if (stop && stop->stopRequested()) return std::nullopt;
  return reply.bytes;
}

}  // namespace smsdesk
