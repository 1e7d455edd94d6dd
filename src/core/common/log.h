// The client's log: one rotating file a user can send with a problem report (info and above,
// in a directory and files of the user's alone), and with --verbose stderr as well, with the
// debug lines. Nothing is opened until the first line is written, so a start that logs
// nothing pays nothing. Lines never hold a typed value: a request goes in only as
// ApiRequest::redactedUrl(), which shows parameter names and harmless values alone.
#pragma once

#include <string>
#include <string_view>

namespace smsdesk::log {

enum class Level { debug, info, warn, error };

struct Options {
  std::string file;       // "" writes no file
  bool toStderr = false;  // --verbose: every line, debug included, also on stderr
  std::size_t fileBytes = 1024 * 1024;
  std::size_t fileCount = 3;
};

// $XDG_STATE_HOME/smsdesk/smsdesk.log (~/.local/state/... when unset or relative); "" (no
// file) when no home directory is known.
std::string defaultLogPath();

// Sets where lines go; takes effect at the next line. Without it nothing is written.
void configure(Options options);

void write(Level level, std::string_view text);
inline void debug(std::string_view text) { write(Level::debug, text); }
inline void info(std::string_view text) { write(Level::info, text); }
inline void warn(std::string_view text) { write(Level::warn, text); }
inline void error(std::string_view text) { write(Level::error, text); }

// Writes out what is buffered (also done after every line of level info and above).
void flush();

}  // namespace smsdesk::log
