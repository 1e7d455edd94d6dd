// The platform's rules every page relies on.
#include "core/common/platform_rules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace smsdesk {
namespace {

using namespace std::chrono_literals;

// 1000 is the boundary: it can be requested but is not above the first id, while 999 is neither
// and 1234 is both. Text without a number in leading brackets counts as neither.
TEST(PlatformRules, ProjectIdThresholds) {
  struct Case {
    const char* item;
    bool requestable;
    bool aboveFirst;
  } cases[] = {
      {"[1234]某应用 - {价格}：0.50", true, true},
      {"[1000]测试项目 - {价格}：1", true, false},
      {"[999]x - {价格}：1", false, false},
      {"", false, false},
      {"您未收藏[短信项目]，可通过关键字或项目ID进行搜索。", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requestableProject(c.item), c.requestable) << c.item;
    EXPECT_EQ(projectAboveFirstId(c.item), c.aboveFirst) << c.item;
  }
}

TEST(PlatformRules, TheWaitEndsAfter180WholeSeconds) {
  const Clock::TimePoint taken{};
  // Only whole seconds count and there must be more than 180 of them: 180.999 s is cut to 180 and
  // still waits, 181 s is over.
  EXPECT_FALSE(waitExpired(taken, taken + 180s));
  EXPECT_FALSE(waitExpired(taken, taken + 180s + 999ms));
  EXPECT_TRUE(waitExpired(taken, taken + 181s));
  EXPECT_TRUE(statusWaiting(""));
  EXPECT_TRUE(statusWaiting("没有收到短信[a]"));
  EXPECT_FALSE(statusWaiting("短信已达到"));
}

}  // namespace
}  // namespace smsdesk
