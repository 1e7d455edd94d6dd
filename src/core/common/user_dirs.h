// Where the client keeps its per-user files: the XDG base directories, resolved the same way
// for the settings, the data and the log.
#pragma once

#include <string>
#include <string_view>

namespace smsdesk {

// $variable when it holds an absolute path (a relative one is ignored), else the home
// directory joined with homeRelative. The home directory is $HOME when absolute, else the
// account's entry in the password database. "" when none of them is known: the caller then
// uses no file at all rather than one in the current directory.
std::string xdgBaseDirectory(const char* variable, std::string_view homeRelative);

}  // namespace smsdesk
