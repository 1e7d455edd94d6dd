// A stoppable thread for one worker: the window owns it, start() runs the body with the
// worker's own StopSignal, stop() (also run by the destructor) requests the stop and
// waits for the body to return. Bodies pause through a Clock with that signal and pass it
// to their requests, so stop() returns promptly.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "core/net/clock.h"

namespace smsdesk {

class BackgroundWorker {
 public:
  BackgroundWorker() = default;
  ~BackgroundWorker() { stop(); }
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Starts the body; a worker still running is stopped first.
  void start(std::function<void(const StopSignal&)> body) {
    stop();
    stop_ = std::make_unique<StopSignal>();
    thread_ = std::thread([body = std::move(body), signal = stop_.get()] { body(*signal); });
  }
  // Asks the body to end without waiting for it.
  void requestStop() {
    if (stop_) stop_->requestStop();
  }
  void stop() {
    requestStop();
    if (thread_.joinable()) thread_.join();
  }
  bool running() const { return thread_.joinable(); }

 private:
  std::unique_ptr<StopSignal> stop_;
  std::thread thread_;
};

}  // namespace smsdesk
