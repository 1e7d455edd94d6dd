/*
 * Copies the credentials and service addresses out of the session data, and offers a provider that
 * takes one snapshot per call, so all the values in a context belong to the same moment.
 */
#include "core/session/request_context.h"

#include "core/session/session.h"

namespace smsdesk {

RequestContext requestContextOf(const SessionData& s) {
  RequestContext c;
  c.credentials = Credentials{s.user, s.password};
  c.numberServerAddress = s.numberServerAddress;
  c.codeServerAddress = s.codeServerAddress;
  c.dockingAddress = s.dockingAddress;
  c.releaseAddress = s.services.releaseAddress;
  c.projectAddress = s.services.projectAddress;
  c.sendSmsAddress = s.services.sendSmsAddress;
  c.statementAddress = s.services.statementAddress;
  return c;
}

RequestContextProvider sessionRequestContext(const Session& session) {
  return [&session] { return requestContextOf(session.snapshot()); };
}

}  // namespace smsdesk
