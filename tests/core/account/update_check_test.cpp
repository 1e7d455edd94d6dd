// The version check: what the site publishes against this build.
#include "core/account/update_check.h"

#include <gtest/gtest.h>

#include <string>

#include "param_text.h"
#include "sim_fixture.h"

using namespace smsdesk;

namespace {

// ---------- version check ----------

struct VersionCase {
  const char* text;
  bool due;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// VersionCase; without it a failing case is shown as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { test::printQuoted(c.text, os); }

class VersionCheck : public testing::TestWithParam<VersionCase> {};

// The rule is difference, not order: a last label followed by 12.1 is due against 12.2, and so is
// 12.2 with a line break after it. With two labels the later one counts, and a text with no label
// gives no update.
TEST_P(VersionCheck, ComparesWhatFollowsTheLastLabel) {
  EXPECT_EQ(updateDue(GetParam().text, "12.2"), GetParam().due) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Update, VersionCheck,
    testing::Values(VersionCase{"用户端最新版本号:12.2", false}, VersionCase{"版本号:12.3", true},
                    VersionCase{"版本号:12.2\r\n", true}, VersionCase{"版本号12.2", true},
                    VersionCase{"版本号:11.0 版本号:12.2", false},
                    VersionCase{"版本号:12.2 版本号:12.1", true}, VersionCase{"", false},
                    VersionCase{"<html>404</html>", false}));

TEST(VersionCheckOnSite, FollowsThePublishedText) {
  test::SimServer sim;
  sim.setVersion("用户端最新版本号:12.2");
  EXPECT_FALSE(checkForUpdate(sim.websiteHost(), "12.2"));
  sim.setVersion("用户端最新版本号:12.3");
  EXPECT_TRUE(checkForUpdate(sim.websiteHost(), "12.2"));
}

TEST(VersionCheckOnSite, NoAnswerMeansNoUpdate) {
  // A closed port on the loopback: nothing answers.
  EXPECT_FALSE(checkForUpdate("127.0.0.1:9", "12.2", nullptr, 2000));
}

}  // namespace
