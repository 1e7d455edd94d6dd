// What request-making operations need from the signed-in state, as plain values, so they
// run without windows and without a session object.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "core/net/api_request.h"

namespace smsdesk {

struct RequestContext {
  Credentials credentials;
  std::string numberServerAddress;  // "/yh_qh/"
  std::string codeServerAddress;    // "/yh_qm/"
  std::string dockingAddress;       // "/yh_gx/"
  std::string releaseAddress;       // ":108": "/yh_sf/", "/yh_lh/"
  std::string projectAddress;       // ":83": catalogue, favourites, applications
  std::string sendSmsAddress;       // ":1780": "/fdx_tj/"
  std::string statementAddress;     // ":130": the statements
};

// Workers call this before each request, so a server picked in a combo box meanwhile
// takes effect on the next request. Must be callable from any thread.
using RequestContextProvider = std::function<RequestContext()>;

inline RequestContextProvider fixedRequestContext(RequestContext context) {
  return [context = std::move(context)] { return context; };
}

struct SessionData;
class Session;
RequestContext requestContextOf(const SessionData& session);
// Reads a fresh snapshot of the session for every request; the session must outlive it.
RequestContextProvider sessionRequestContext(const Session& session);

// The standard time-out of every platform request, for each of the four phases.
inline constexpr int kPlatformTimeoutMs = 15000;

}  // namespace smsdesk
