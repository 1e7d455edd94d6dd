#include "numbers/number_context.h"

#include "session/session.h"

namespace smsdesk {

NumberContext numberContextOf(const SessionData& s) {
  NumberContext c;
  c.credentials = Credentials{s.user, s.password};
  c.numberServerAddress = s.numberServerAddress;
  c.codeServerAddress = s.codeServerAddress;
  c.releaseAddress = s.services.releaseAddress;
  c.dockingAddress = s.dockingAddress;
  c.projectAddress = s.services.projectAddress;
  return c;
}

ContextProvider sessionContext(const Session& session) {
  return [&session] { return numberContextOf(session.snapshot()); };
}

}  // namespace smsdesk
