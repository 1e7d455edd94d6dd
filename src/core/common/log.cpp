#include "core/common/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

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

std::shared_ptr<spdlog::logger> makeLogger(const Options& options) {
  std::vector<spdlog::sink_ptr> sinks;
  if (!options.file.empty()) {
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          options.file, options.fileBytes, options.fileCount - 1));
    } catch (const spdlog::spdlog_ex&) {
      // An unwritable state directory leaves the file out; the client runs on.
    }
  }
  if (options.toStderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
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
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && *state == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/state";
  }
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
