#include "core/common/log.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/common/user_dirs.h"

namespace smsdesk::log {
namespace {

struct State {
  std::mutex mutex;
  Options options;
  bool configured = false;
  std::shared_ptr<spdlog::logger> logger;  // made at the first line after configure()
};

State& state() {
  static State s;
  return s;
}

spdlog::level::level_enum toSpd(Level level) {
  switch (level) {
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

// The log's directory belongs to the user alone: made 0700 (parents as well, when missing),
// and an existing one is narrowed to 0700. False when it cannot be had.
bool makePrivateDirectory(const std::filesystem::path& dir) {
  if (dir.empty()) return true;  // a bare file name: the current directory, as it is
  std::error_code ec;
  const auto parent = dir.parent_path();
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) makePrivateDirectory(parent);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 07777) != 0700 && st.st_uid == ::geteuid()) ::chmod(dir.c_str(), 0700);
  return true;
}

// Every file the sink opens, the first one and each made by a rotation, is 0600 whatever the
// umask: created that way before the sink opens it, and narrowed once it is open (a file
// left by an older build).
spdlog::file_event_handlers privateFileHandlers() {
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& name) {
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
  };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
    if (file) ::fchmod(::fileno(file), 0600);
  };
  return handlers;
}

std::shared_ptr<spdlog::logger> makeLogger(const Options& options) {
  std::vector<spdlog::sink_ptr> sinks;
  if (!options.file.empty() &&
      makePrivateDirectory(std::filesystem::path(options.file).parent_path())) {
    try {
      auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          options.file, options.fileBytes, options.fileCount - 1, false, privateFileHandlers());
      // The file a user may attach to a report keeps to info and above, verbose or not.
      file->set_level(spdlog::level::info);
      sinks.push_back(std::move(file));
    } catch (const spdlog::spdlog_ex&) {
      // An unwritable state directory leaves the file out; the client runs on.
    }
  }
  if (options.toStderr) {
    auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    err->set_level(spdlog::level::debug);
    sinks.push_back(std::move(err));
  }
  auto logger = std::make_shared<spdlog::logger>("smsdesk", sinks.begin(), sinks.end());
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v");
  logger->set_level(options.toStderr ? spdlog::level::debug : spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return logger;
}

std::shared_ptr<spdlog::logger> currentLogger() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.configured) return nullptr;
  if (!s.logger) s.logger = makeLogger(s.options);
  return s.logger;
}

}  // namespace

std::string defaultLogPath() {
  const std::string base = xdgBaseDirectory("XDG_STATE_HOME", ".local/state");
  if (base.empty()) return {};
  return base + "/smsdesk/smsdesk.log";
}

void configure(Options options) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The rotating sink keeps fileCount - 1 old files beside the current one.
  if (options.fileCount < 1) options.fileCount = 1;
  s.options = std::move(options);
  s.configured = true;
  if (s.logger) s.logger->flush();
  s.logger.reset();
}

void write(Level level, std::string_view text) {
  if (auto logger = currentLogger()) {
    try {
      logger->log(toSpd(level), "{}", text);
    } catch (...) {
      // A log line never ends the program.
    }
  }
}

void flush() {
  if (auto logger = currentLogger()) logger->flush();
}

}  // namespace smsdesk::log
