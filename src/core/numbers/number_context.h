// The small thread-safe holder through which a window hands its current control texts to
// the number page's workers, and the request context they all read.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "session/request_context.h"

namespace smsdesk {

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

}  // namespace smsdesk
