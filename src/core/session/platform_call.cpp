#include "core/session/platform_call.h"

#include <chrono>

#include "core/common/log.h"
#include "core/net/platform_reply.h"

namespace smsdesk {

namespace {

std::string outcomeText(const std::optional<std::string>& answer) {
  if (!answer) return "stopped";
  if (answer->empty()) return "no reply";
  return "reply " + std::to_string(answer->size()) + " bytes";
}

// One line per request: what was asked, how long it took, how it ended. Never the URL itself
// unless redacted by the caller.
void logRequest(std::string_view what, std::chrono::steady_clock::time_point start,
                const std::optional<std::string>& answer) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const bool failed = answer && answer->empty();
  std::string line = "request ";
  line += what;
  line += " ";
  line += std::to_string(ms);
  line += " ms ";
  line += outcomeText(answer);
  if (failed)
    log::warn(line);
  else
    log::info(line);
}

}  // namespace

std::optional<std::string> askPlatform(const ApiRequest& request, const StopSignal* stop,
                                       int phaseTimeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  log::debug("request " + request.endpoint() + " " + request.redactedUrl());
  const PlatformReply reply =
      fetchPlatformReply(request.url(), phaseTimeoutMs, stop, request.isAction());
  std::optional<std::string> answer = reply.text();
  if (stop && stop->stopRequested()) answer.reset();
  logRequest(request.endpoint(), start, answer);
  return answer;
}

std::optional<std::string> pollPlatform(const ApiRequest& request, const StopSignal* stop,
                                        int phaseTimeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  log::debug("request " + request.endpoint() + " " + request.redactedUrl());
  const PlatformReply reply =
      fetchPlatformReply(request.url(), phaseTimeoutMs, stop, request.isAction());
  std::optional<std::string> answer = isPlatformReply(reply) ? reply.text() : std::string();
  if (stop && stop->stopRequested()) answer.reset();
  logRequest(request.endpoint(), start, answer);
  return answer;
}

std::string askAddress(std::string_view label, std::string_view url, int phaseTimeoutMs,
                       const StopSignal* stop, std::size_t bodyLimit) {
  const auto start = std::chrono::steady_clock::now();
  std::string reply = fetchPlatformReply(url, phaseTimeoutMs, stop, false, bodyLimit).text();
  const bool stopped = stop && stop->stopRequested();
  logRequest(label, start, stopped ? std::nullopt : std::optional<std::string>(reply));
  return reply;
}

}  // namespace smsdesk
