// Whether the web site publishes another client version ("/dadaz.txt").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/net/clock.h"

namespace smsdesk {

// True when the text holds "版本号" and what follows the last "版本号:" is not exactly the
// client version (a trailing line break, or no "版本号:" at all, counts as different).
bool updateDue(std::string_view versionFileText, std::string_view clientVersion);

// The text after the last "版本号:" (empty without one) when the text holds "版本号"; the
// version an update package must carry.
std::optional<std::string> announcedVersion(std::string_view versionFileText);

// The text of "http://" websiteHost "/dadaz.txt" ("" when no reply came).
std::string fetchVersionFile(const std::string& websiteHost, const StopSignal* stop = nullptr,
                             int timeoutMs = 15000);

// GETs "http://" websiteHost "/dadaz.txt"; no reply means no update.
bool checkForUpdate(const std::string& websiteHost, std::string_view clientVersion,
                    const StopSignal* stop = nullptr, int timeoutMs = 15000);

}  // namespace smsdesk
