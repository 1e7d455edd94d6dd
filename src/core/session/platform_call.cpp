/*
 * Sends a request, settles what counts as its answer and logs how it ended. Both public entry
 * points meet in one helper, which fetches the reply, reduces it to text, bytes or an empty
 * answer, and discards it when a stop was requested. Platform requests also leave a debug line,
 * with the redacted address, before they start.
 */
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

// One line per request: what was asked, how long it took, how it ended.
void logRequest(std::string_view what, std::chrono::steady_clock::time_point start,
                const std::optional<std::string>& answer) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::string line = "request ";
  line += what;
  line += " ";
  line += std::to_string(ms);
  line += " ms ";
  line += outcomeText(answer);
  if (answer && answer->empty())
    log::warn(line);
  else
    log::info(line);
}

std::optional<std::string> ask(std::string_view label, std::string_view url, RequestKind kind,
                               const StopSignal* stop, const AskOptions& options) {
  // The steady clock keeps the duration right even if the system time is changed during the
  // request.
  const auto start = std::chrono::steady_clock::now();
  const PlatformReply reply = fetchPlatformReply(url, options.phaseTimeoutMs, stop,
                                                 kind == RequestKind::Action, options.bodyLimit);
  std::optional<std::string> answer;
  // This test comes before the choice of form, so a poll asking for bytes also gets "" for a
  // foreign reply. emplace() makes an empty string, not nullopt, which would mean stopped.
  if (kind == RequestKind::Poll && !isPlatformReply(reply))
    answer.emplace();
  else if (options.form == ReplyForm::Bytes)
    answer = reply.answered ? reply.bytes : std::string();
  else
    answer = reply.text();
  // Checked after the fetch, so a stop overrides even a complete reply. It must also precede the
  // logging, which reports a missing answer as "stopped".
  if (stop && stop->stopRequested()) answer.reset();
  logRequest(label, start, answer);
  return answer;
}

}  // namespace

std::optional<std::string> askPlatform(const ApiRequest& request, RequestKind kind,
                                       const StopSignal* stop, AskOptions options) {
  log::debug("request " + request.endpoint() + " " + request.redactedUrl());
  return ask(request.endpoint(), request.url(), kind, stop, options);
}

std::optional<std::string> askAddress(std::string_view label, std::string_view url,
                                      RequestKind kind, const StopSignal* stop,
                                      AskOptions options) {
  return ask(label, url, kind, stop, options);
}

}  // namespace smsdesk
