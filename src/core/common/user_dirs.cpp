/*
 * Takes the first absolute path among the variable, HOME and the account's password entry, and
 * creates no directory itself.
 */
#include "core/common/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace smsdesk {

std::string xdgBaseDirectory(const char* variable, std::string_view homeRelative) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid());
        entry && entry->pw_dir && entry->pw_dir[0] == '/')
      home = entry->pw_dir;
  }
  if (home.empty()) return {};
  // home is not empty here, so back() is valid; "/home/u" and "/home/u/" give the same result.
  if (home.back() != '/') home += '/';
  return home + std::string(homeRelative);
}

}  // namespace smsdesk
