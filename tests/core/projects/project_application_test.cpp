// The project application window's request against the simulated platform.
#include "core/projects/project_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/clock.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/numbers/project_pickers.h"
#include "core/projects/catalogue.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::SimServer;

// Makes the next replies of `endpoint` the given text, as GBK bytes.
void replyWith(SimServer& sim, const std::string& endpoint, const std::string& text) {
  sim.injectFault({{"endpoint", endpoint}, {"mode", "raw"}, {"raw", text}});
}

// --- project application ----------------------------------------------------------------

TEST(ProjectApplication, EmptyBoxesAreRefusedBeforeSending) {
  SimServer sim;
  const auto context = test::demoContext(sim);
  // The flag picks the function under test, and detail is the sending number for a send project or
  // the SMS template for a receive project.
  struct Case {
    bool send;
    const char* name;
    const char* detail;
    const char* message;
  };
  // The name is checked first: with both boxes empty, the message asks for the name and does not
  // mention the second box.
  const Case cases[] = {
      {false, "", "", "请输入项目名称"},
      {false, "火山", "", "请输入短信模板"},
      {true, "", "106", "请输入项目名称"},
      {true, "火山", "", "请输入发送号码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto out = c.send ? applySendProject(context, c.name, c.detail)
                            : applyReceiveProject(context, c.name, c.detail);
    EXPECT_FALSE(out.sent);
    EXPECT_FALSE(out.clearBoxes);
    EXPECT_EQ(out.message, c.message);
  }
  // Checked once after the loop, so it covers all four refusals together.
  EXPECT_TRUE(sim.requests("sq_dx").empty());
}

TEST(ProjectApplication, OnlyTheExactReviewReplyEmptiesTheBoxes) {
  SimServer sim;
  const auto context = test::demoContext(sim);
  struct Case {
    const char* reply;
    bool clear;
  };
  // The reply is compared whole. A full stop after it or a word before it is enough to keep the
  // boxes filled, so the user can correct the text and send it again.
  const Case cases[] = {
      {"审核中", true},        {"审核中。", false}, {"项目审核中", false},
      {"0|项目已存在", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Removes the reply of the previous pass so that the one set next is the only one in force.
    sim.clearFaults();
    replyWith(sim, "sq_dx", c.reply);
    const auto out = applyReceiveProject(context, "火山", "【火山】验证码：545503");
    // Sent means that the request went out, not that it was accepted; it holds for a refusal and
    // for an empty reply as well.
    EXPECT_TRUE(out.sent);
    EXPECT_EQ(out.clearBoxes, c.clear);
    EXPECT_EQ(out.message, c.reply);
  }
}

TEST(ProjectApplication, TextsReachThePlatformAsTyped) {
  SimServer sim;
  const auto context = test::demoContext(sim);

  // The spaces around the name are part of what the user typed and must arrive, unlike those
  // around a docking code, which are trimmed.
  const auto send = applySendProject(context, " XXX注册-登录 ", "106001#106002");
  EXPECT_TRUE(send.sent);
  const auto receive = applyReceiveProject(context, "火山", "【火山】验证码：545503&x=1");
  EXPECT_TRUE(receive.sent);

  const auto sent = sim.requests("sq_dx");
  ASSERT_EQ(sent.size(), 2u);
  // Both kinds of application use one endpoint, and l tells them apart: "2" comes with the number
  // in hm, "1" with the template in dx.
  EXPECT_EQ(sent[0].param("m"), " XXX注册-登录 ");
  EXPECT_EQ(sent[0].param("hm"), "106001#106002");
  EXPECT_EQ(sent[0].param("l"), "2");
  EXPECT_EQ(sent[1].param("dx"), "【火山】验证码：545503&x=1");
  EXPECT_EQ(sent[1].param("l"), "1");
  // The template ends in "&x=1", which would show up as a sixth parameter if it were not encoded.
  EXPECT_EQ(sent[1].params.size(), 5u);
  // The sim takes a fresh application in.
  EXPECT_TRUE(send.clearBoxes) << send.message;
}

}  // namespace
}  // namespace smsdesk
