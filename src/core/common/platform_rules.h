// Rules of the platform that several pages share, so each is written once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/clock.h"
#include "core/net/text.h"

namespace smsdesk {

// What a command gives the window to show the user (question icon); nullopt: nothing.
using Notice = std::optional<std::string>;

// Project ids below 1000 are not the platform's projects (placeholder items, "0" rows):
// nothing is requested for them.
inline constexpr long long kFirstProjectId = 1000;
inline bool requestableProjectId(long long id) { return id >= kFirstProjectId; }
// For a combo-box item "[id]name - {价格}：price".
inline bool requestableProject(std::string_view itemText) {
  return requestableProjectId(projectIdOf(itemText));
}
// The number list's menu and copy items, and the send-result watcher, want an id above 1000.
inline bool projectAboveFirstId(std::string_view itemText) {
  return projectIdOf(itemText) > kFirstProjectId;
}

// Waiting for something to arrive for a taken number (its SMS, a send result): each ask
// comes 400 ms after its turn, a round every 5 s, and the wait ends 180 whole seconds after
// the number was taken.
inline constexpr Millis kBeforeWaitRequest{400};
inline constexpr Millis kBetweenWaitRounds{5000};
inline constexpr std::chrono::seconds kWaitGiveUp{180};
inline bool waitExpired(Clock::TimePoint takenAt, Clock::TimePoint now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - takenAt) > kWaitGiveUp;
}

// The platform's word for "nothing yet": a status that is empty or holds it is still waiting.
inline constexpr std::string_view kStatusWaiting = "没有收到短信";
inline bool statusWaiting(std::string_view status) {
  return status.empty() || status.find(kStatusWaiting) != std::string_view::npos;
}

inline constexpr std::string_view kBlacklistQuestion = "拉黑号码";  // Yes/No before blacklisting

}  // namespace smsdesk
