// The endless worker every page relies on.
#include "core/common/background_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace smsdesk {
namespace {

using namespace std::chrono_literals;

// The first body is held in an hour-long wait, so the second start is certain to meet a running
// worker.
TEST(BackgroundWorker, StartingAgainNeverCutsShortTheRunningBody) {
  BackgroundWorker worker;
  std::promise<void> started;
  std::atomic<bool> firstStopped{false};
  std::atomic<bool> secondRan{false};
  ASSERT_TRUE(worker.start([&](const StopSignal& stop) {
    started.set_value();
    while (!stop.waitFor(1h)) {
    }
    firstStopped = true;
  }));
  // Once the promise is set, the body itself is running, not just its thread.
  started.get_future().wait();
  EXPECT_FALSE(worker.start([&](const StopSignal&) { secondRan = true; }));
  EXPECT_FALSE(firstStopped);
  EXPECT_TRUE(worker.running());
  // The check right after this passes only if stop() wakes the wait and returns after the body has
  // ended.
  worker.stop();
  EXPECT_TRUE(firstStopped);
  EXPECT_FALSE(secondRan);
  // Once stopped it starts again.
  EXPECT_TRUE(worker.start([&](const StopSignal&) { secondRan = true; }));
  worker.stop();
  EXPECT_TRUE(secondRan);
}

}  // namespace
}  // namespace smsdesk
