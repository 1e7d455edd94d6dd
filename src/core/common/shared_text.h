// A text a window keeps up to date from its thread (on every change of a control) and
// workers read from theirs, e.g. the selected project item or the count box.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace smsdesk {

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
