// Endless workers (pollers, refreshers): a stoppable thread the window owns. start() runs
// the body with the worker's own StopSignal; stop() (also run by the destructor) requests
// the stop and waits for the body to return. Bodies pause through a Clock with that signal
// and pass it to their requests, so stop() returns promptly. Declare workers after
// everything their bodies report to, so they are joined first.
//
// One-shot work (a click's requests) is not a BackgroundWorker: see gui/common/command.h.
// Results reach a window through gui/common/gui_post.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/common/log.h"
#include "core/net/clock.h"

namespace smsdesk {

class BackgroundWorker {
 public:
  BackgroundWorker() = default;
  // The name its start and stop are logged under.
  explicit BackgroundWorker(std::string name) : name_(std::move(name)) {}
  ~BackgroundWorker() { stop(); }
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Starts the body. A worker that is running keeps running and the call returns false:
  // starting never cuts short what runs (stop() first to restart).
  bool start(std::function<void(const StopSignal&)> body) {
    if (thread_.joinable()) return false;
    stop_ = std::make_unique<StopSignal>();
    thread_ = std::thread([body = std::move(body), signal = stop_.get(), name = name_] {
      log::info("worker " + name + " started");
      body(*signal);
      log::info("worker " + name + " stopped");
    });
    return true;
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
  std::string name_ = "worker";
  std::unique_ptr<StopSignal> stop_;
  std::thread thread_;
};

}  // namespace smsdesk
