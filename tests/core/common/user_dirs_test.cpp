// The per-user places (settings, data, log) come from the XDG variables only when these are
// absolute, else from the home directory; never from the current directory or "/".
#include "core/common/user_dirs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "core/common/log.h"
#include "core/filedb/remembered_account.h"
#include "core/session/settings.h"
#include "env_var.h"

namespace smsdesk {
namespace {

using test::EnvVar;

struct Place {
  const char* name;
  const char* variable;
  const char* underHome;  // below the home directory
  const char* leaf;       // below the base directory
  std::function<std::string()> path;
};

const Place kPlaces[] = {
    {"Settings", "XDG_CONFIG_HOME", "/.config", "/smsdesk/smsdesk.ini", defaultSettingsPath},
    {"Data", "XDG_DATA_HOME", "/.local/share", "/smsdesk", defaultDataRoot},
    {"Log", "XDG_STATE_HOME", "/.local/state", "/smsdesk/smsdesk.log", log::defaultLogPath},
};

std::string accountHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(UserDirs, EveryPlaceFollowsTheSameRules) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.name);
    {
      EnvVar home("HOME", "/home/someone");
      EnvVar xdg(p.variable, "/srv/xdg");
      EXPECT_EQ(p.path(), std::string("/srv/xdg") + p.leaf);
    }
    for (const char* relative : {"relative/dir", "", "./x"}) {
      EnvVar home("HOME", "/home/someone");
      EnvVar xdg(p.variable, std::string(relative));
      EXPECT_EQ(p.path(), std::string("/home/someone") + p.underHome + p.leaf) << relative;
    }
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>("relative/home")}) {
      EnvVar homeVar("HOME", home);
      EnvVar xdg(p.variable, std::nullopt);
      const std::string path = p.path();
      // The account's home from the password database, or no place at all.
      if (accountHome().empty() || accountHome().front() != '/')
        EXPECT_EQ(path, "");
      else
        EXPECT_EQ(path, accountHome() +
                            (accountHome().back() == '/' ? p.underHome + 1 : p.underHome) + p.leaf);
    }
  }
}

}  // namespace
}  // namespace smsdesk
