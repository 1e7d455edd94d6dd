// What the project operations need from the signed-in state, as plain values, so they run
// without windows and without a session object.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "net/api_request.h"

namespace smsdesk {

struct ProjectContext {
  Credentials credentials;
  std::string projectAddress;       // ":83": catalogue, favourites, applications
  std::string numberServerAddress;  // "/yh_qh/"
  std::string codeServerAddress;    // "/yh_qm/"
  std::string releaseAddress;       // ":108": "/yh_sf/", "/yh_lh/"
  std::string sendSmsAddress;       // ":1780": "/fdx_tj/"
};

// Long-lived workers ask for the context before every request, so a server port picked
// in a combo box meanwhile is used from the next request on. Callable from any thread.
using ProjectContextProvider = std::function<ProjectContext()>;

inline ProjectContextProvider fixedProjectContext(ProjectContext context) {
  return [context = std::move(context)] { return context; };
}

struct SessionData;
class Session;
ProjectContext projectContextOf(const SessionData& session);
// Reads the session's snapshot at every call; the session must outlive the provider.
ProjectContextProvider sessionProjectContext(const Session& session);

// Time-outs of each of the four transport phases.
inline constexpr int kProjectRequestTimeoutMs = 15000;
inline constexpr int kSendSubmitTimeoutMs = 5000;

}  // namespace smsdesk
