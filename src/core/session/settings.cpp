/*
 * Builds a full set of settings by starting from built-in values and overwriting the ones a text
 * names. Control runs from defaultSettingsPath to loadSettings, which reads the whole file and
 * hands its text to parseSettings. No step reports an error: input that cannot be used leaves the
 * value already held.
 */
#include "core/session/settings.h"

#include <fstream>
#include <sstream>

#include "core/common/user_dirs.h"

#ifndef SMSDESK_UPDATE_PUBLIC_KEY
#define SMSDESK_UPDATE_PUBLIC_KEY ""
#endif

namespace smsdesk {

namespace {

// Blanks go first and one matching pair of quotes second, so blanks inside the quotes survive.
std::string trim(std::string s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(blanks);
  s = s.substr(b, e - b + 1);
  if (s.size() >= 2 &&
      ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
    s = s.substr(1, s.size() - 2);
  return s;
}

// A whole number of days from 0 to 100 years; anything else keeps the default.
int historyDaysFrom(const std::string& value, int fallback) {
  // At most five characters keep the sum within int (99999 at the largest). "36500" passes;
  // "36501", "-1" and "7d" fall back.
  if (value.empty() || value.size() > 5) return fallback;
  int days = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return fallback;
    days = days * 10 + (c - '0');
  }
  return days <= 36500 ? days : fallback;
}

}  // namespace

Settings Settings::defaults() {
  Settings s;
  s.line1 = "203.0.113.10";
  s.line2 = "203.0.113.20";
  s.websiteHost = "www.smsdesk.example";
  s.customerServiceUrl = "http://www.smsdesk.example/kefu.html";
  s.segmentServiceUrl = "https://tcc.taobao.com/cc/json/mobile_tel_segment.htm?tel=";
  s.updatePublicKey = SMSDESK_UPDATE_PUBLIC_KEY;
  return s;
}

Settings parseSettings(const std::string& iniText) {
  Settings s = Settings::defaults();
  std::istringstream in(iniText);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    // The first "=" splits the line, so a value may hold more of them: a=b=c gives key a and value
    // b=c.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // A key with nothing after "=" counts as missing and cannot blank out a default. When a key is
    // repeated, its last usable value stays.
    if (value.empty()) continue;
    if (key == "line1")
      s.line1 = value;
    else if (key == "line2")
      s.line2 = value;
    else if (key == "websiteHost")
      s.websiteHost = value;
    else if (key == "customerServiceUrl")
      s.customerServiceUrl = value;
    else if (key == "segmentServiceUrl")
      s.segmentServiceUrl = value;
    else if (key == "updatePublicKey")
      s.updatePublicKey = value;
    else if (key == "historyDays")
      s.historyDays = historyDaysFrom(value, s.historyDays);
  }
  return s;
}

Settings loadSettings(const std::string& path) {
  if (path.empty()) return Settings::defaults();
  std::ifstream f(path, std::ios::binary);
  if (!f) return Settings::defaults();
  std::ostringstream text;
  text << f.rdbuf();
  return parseSettings(text.str());
}

std::string defaultSettingsPath() {
  const std::string base = xdgBaseDirectory("XDG_CONFIG_HOME", ".config");
  if (base.empty()) return {};
  return base + "/smsdesk/smsdesk.ini";
}

}  // namespace smsdesk
