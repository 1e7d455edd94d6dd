/*
 * Carries a stop request to waiting workers and supplies real and manual time. A system clock
 * pause given a StopSignal waits on its condition variable, so requestStop() ends it early; the
 * manual clock just adds the pause to its own time.
 */
#include "core/net/clock.h"

#include <ctime>
#include <thread>

namespace smsdesk {

void StopSignal::requestStop() {
  std::vector<std::pair<int, std::function<void()>>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a waiter cannot check the flag, miss the notify and sleep on. Later
    // calls return here, perhaps before the first has run its callbacks.
    if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
    callbacks.swap(callbacks_);
  }
  cv_.notify_all();
  // Runs unlocked, so a callback may call removeOnStop() without deadlock.
  for (auto& [id, cb] : callbacks) cb();
}

bool StopSignal::waitFor(Millis d) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, d, [this] { return stopRequested(); });
}

int StopSignal::onStop(std::function<void()> callback) const {
  {
    std::lock_guard lock(mutex_);
    // Shares the lock with the swap in requestStop(), so a callback is either in the swapped list
    // or run below on the caller's thread.
    if (!stopRequested()) {
      const int id = nextId_++;
      callbacks_.emplace_back(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

void StopSignal::removeOnStop(int id) const {
  std::lock_guard lock(mutex_);
  std::erase_if(callbacks_, [id](const auto& p) { return p.first == id; });
}

std::string localDateTimeText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool pause(Millis d, const StopSignal* stop) override {
    if (stop) return !stop->waitFor(d);
    std::this_thread::sleep_for(d);
    return true;
  }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::pause(Millis d, const StopSignal* stop) {
  // A stop requested beforehand leaves time and sum unchanged.
  if (stop && stop->stopRequested()) return false;
  {
    std::lock_guard lock(mutex_);
    now_ += d;
    paused_ += d;
  }
  // Let other threads run, so a loop of pauses does not starve the test thread.
  std::this_thread::yield();
  return !(stop && stop->stopRequested());
}

void ManualClock::advance(Millis d) {
  std::lock_guard lock(mutex_);
  now_ += d;
}

Millis ManualClock::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

}  // namespace smsdesk
