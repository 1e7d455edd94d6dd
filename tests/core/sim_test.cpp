// The simulated platform answers in the forms the client reads.
#include <gtest/gtest.h>

#include "http_probe.h"
#include "net/reply.h"
#include "net/text.h"
#include "sim_fixture.h"

namespace smsdesk::test {
namespace {

const std::string kAuth = "username=demo01&password=demo123456";

std::string get(const std::string& url, long timeoutMs = 10000) {
  HttpOptions o;
  o.timeoutMs = timeoutMs;
  return httpRequest(url, o).body;
}

// The reply of an endpoint on a port, decoded from GBK.
std::string ask(SimServer& sim, int port, const std::string& endpoint, const std::string& params) {
  return gbkToUtf8(get("http://" + sim.line() + ":" + std::to_string(port) + "/" + endpoint + "/" + params));
}

TEST(SimServer, StartsAndSignsIn) {
  SimServer sim;
  std::string reply = ask(sim, 82, "sign", kAuth);
  BarReply bar(reply);
  ASSERT_EQ(bar.size(), 16u) << reply;
  EXPECT_EQ(bar.field(1), "100.00");
  EXPECT_EQ(bar.field(12), "8101:8102:8103");
  EXPECT_EQ(bar.field(13), "8201:8202");
  EXPECT_EQ(bar.field(16), "8301:8302");
}

}  // namespace
}  // namespace smsdesk::test
