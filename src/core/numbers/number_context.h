// What the number page's operations and workers need from the signed-in state, as plain
// values, plus the small thread-safe holders through which a window hands its current
// control texts to workers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "net/api_request.h"

namespace smsdesk {

struct NumberContext {
  Credentials credentials;
  std::string numberServerAddress;  // "/yh_qh/"
  std::string codeServerAddress;    // "/yh_qm/"
  std::string releaseAddress;       // "/yh_sf/", "/yh_lh/"
  std::string dockingAddress;       // "/yh_gx/"
  std::string projectAddress;       // "/xiangmu_ysc/", "/liebiao_xm/"
};

// Workers call this before each request, so a server picked in a combo box meanwhile
// takes effect on the next request. Must be callable from any thread.
using ContextProvider = std::function<NumberContext()>;

inline ContextProvider fixedContext(NumberContext context) {
  return [context = std::move(context)] { return context; };
}

struct SessionData;
class Session;
NumberContext numberContextOf(const SessionData& session);
// Reads a fresh snapshot of the session for every request; the session must outlive it.
ContextProvider sessionContext(const Session& session);

// A text a window keeps up to date from its thread (on every change of a control) and
// workers read from theirs, e.g. the selected project item or the count box.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text) : text_(std::move(text)) {}
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The standard time-out of every platform request, for each of the four phases.
inline constexpr int kPlatformTimeoutMs = 15000;

}  // namespace smsdesk
