#include "core/account/update_check.h"

#include "core/net/api_request.h"
#include "core/net/text.h"
#include "core/session/platform_call.h"

namespace smsdesk {

bool updateDue(std::string_view versionFileText, std::string_view clientVersion) {
  const auto announced = announcedVersion(versionFileText);
  return announced && *announced != clientVersion;
}

std::optional<std::string> announcedVersion(std::string_view versionFileText) {
  if (versionFileText.find("版本号") == std::string_view::npos) return std::nullopt;
  return textAfterLast(versionFileText, "版本号:");
}

std::string fetchVersionFile(const std::string& websiteHost, const StopSignal* stop,
                             int timeoutMs) {
  return askAddress("/dadaz.txt", ApiRequest::bareUrl(websiteHost, "/dadaz.txt"),
                    RequestKind::Query, stop, AskOptions{.phaseTimeoutMs = timeoutMs})
      .value_or("");
}

bool checkForUpdate(const std::string& websiteHost, std::string_view clientVersion,
                    const StopSignal* stop, int timeoutMs) {
  return updateDue(fetchVersionFile(websiteHost, stop, timeoutMs), clientVersion);
}

}  // namespace smsdesk
