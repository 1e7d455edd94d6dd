// Time and pauses for workers. Core code never sleeps directly: it asks a Clock, so tests
// can replace time and rules like "more than 180 seconds" run without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace smsdesk {

using Millis = std::chrono::milliseconds;

// A stop request that a worker's pauses and requests can see. Thread-safe.
class StopSignal {
 public:
  void requestStop();
  bool stopRequested() const { return stopped_.load(std::memory_order_acquire); }
  // Waits up to `d`; true when the wait ended because a stop was requested.
  bool waitFor(Millis d) const;
  // Called once when a stop is requested (immediately when it already was). Returns an id.
  // Const: registering a callback does not change the stop state.
  int onStop(std::function<void()> callback) const;
  void removeOnStop(int id) const;

 private:
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable std::vector<std::pair<int, std::function<void()>>> callbacks_;
  mutable int nextId_ = 1;
};

// The local date and time as "YYYY-MM-DD HH:MM:SS", as the taken-time columns show it.
std::string localDateTimeText();

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Pauses the calling worker; false when the pause was cut short by a stop request.
  virtual bool pause(Millis d, const StopSignal* stop = nullptr) = 0;

  // The real clock.
  static Clock& system();
};

// A clock for tests: time moves only when code pauses or the test advances it.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override;
  bool pause(Millis d, const StopSignal* stop = nullptr) override;
  void advance(Millis d);
  // Sum of all pauses taken so far.
  Millis paused() const;

 private:
  mutable std::mutex mutex_;
  TimePoint now_{};
  Millis paused_{0};
};

}  // namespace smsdesk
