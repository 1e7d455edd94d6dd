/*
 * Decides from a small text on the web site whether a different client version is announced.
 * Versions are compared as text, so an older announced version counts as an update too.
 */
#include "core/account/update_check.h"

#include "core/net/api_request.h"
#include "core/net/text.h"
#include "core/session/platform_call.h"

namespace smsdesk {

bool updateDue(std::string_view versionFileText, std::string_view clientVersion) {
  if (versionFileText.find("版本号") == std::string_view::npos) return false;
  return textAfterLast(versionFileText, "版本号:") != clientVersion;
}

bool checkForUpdate(const std::string& websiteHost, std::string_view clientVersion,
                    const StopSignal* stop, int timeoutMs) {
  // No reply becomes empty text, which lacks the marker, so updateDue returns false.
  const std::string text =
      askAddress("/dadaz.txt", ApiRequest::bareUrl(websiteHost, "/dadaz.txt"), RequestKind::Query,
                 stop, AskOptions{.phaseTimeoutMs = timeoutMs})
          .value_or("");
  return updateDue(text, clientVersion);
}

}  // namespace smsdesk
