// Pauses: the manual clock and a stoppable system pause.
#include "core/net/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace smsdesk;

namespace {

TEST(Clock, ManualClockPausesWithoutWaiting) {
  ManualClock clock;
  const auto t0 = clock.now();
  StopSignal stop;
  // True means the pause ran to its end. The manual clock moves forward by exactly the 181 seconds
  // asked for.
  EXPECT_TRUE(clock.pause(std::chrono::seconds(181), &stop));
  EXPECT_EQ(clock.now() - t0, std::chrono::seconds(181));
  stop.requestStop();
  EXPECT_FALSE(clock.pause(Millis(1), &stop));
}

TEST(Clock, StopCutsASystemPauseShort) {
  StopSignal stop;
  std::thread t([&] {
    std::this_thread::sleep_for(Millis(20));
    stop.requestStop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(Clock::system().pause(std::chrono::seconds(30), &stop));
  // The bound is loose for slow machines, yet well below the 30 seconds of a full pause.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // The thread uses stop by reference, so it must end before stop goes out of scope.
  t.join();
}

}  // namespace
