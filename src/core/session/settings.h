// The client's few settings: one INI file, every key optional.
#pragma once

#include <string>

namespace smsdesk {

struct Settings {
  std::string line1;
  std::string line2;
  std::string websiteHost;
  std::string customerServiceUrl;
  std::string segmentServiceUrl;
  // Ed25519 public key (hex or base64) that update packages must be signed with; the build's
  // own key by default, empty when the build has none (then no update is ever downloaded).
  std::string updatePublicKey;
  // Days the local history of numbers and codes keeps an entry; 0 keeps nothing and turns
  // the history off.
  int historyDays = 180;

  static Settings defaults();
};

// Reads "key=value" lines (sections, comments and unknown keys are ignored); a missing file
// or key, and an empty path, leave the built-in defaults. Values are trimmed; surrounding
// quotes are removed.
Settings loadSettings(const std::string& path);
Settings parseSettings(const std::string& iniText);

// $XDG_CONFIG_HOME/smsdesk/smsdesk.ini (an absolute XDG_CONFIG_HOME only), else
// ~/.config/smsdesk/smsdesk.ini; "" (built-in defaults, no file) when no home is known.
std::string defaultSettingsPath();

// The client version compared with the published one.
inline constexpr const char* kClientVersion = "12.2";

}  // namespace smsdesk
