/*
 * Copies the credentials and server addresses out of the session data into a plain context, afresh
 * at each call of the provider.
 */
#include "projects/project_context.h"

#include "session/session.h"

namespace smsdesk {

ProjectContext projectContextOf(const SessionData& s) {
  ProjectContext c;
  c.credentials = Credentials{s.user, s.password};
  c.projectAddress = s.services.projectAddress;
  c.numberServerAddress = s.numberServerAddress;
  c.codeServerAddress = s.codeServerAddress;
  c.releaseAddress = s.services.releaseAddress;
  c.sendSmsAddress = s.services.sendSmsAddress;
  return c;
}

ProjectContextProvider sessionProjectContext(const Session& session) {
  // Holds a reference and keeps no copy between calls.
  return [&session] { return projectContextOf(session.snapshot()); };
}

}  // namespace smsdesk
