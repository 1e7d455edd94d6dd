// The platform's service addresses.
#include "core/net/service_addresses.h"

#include <gtest/gtest.h>

using namespace smsdesk;

namespace {

TEST(ServiceAddresses, TableInOrder) {
  const auto a = ServiceAddresses::build("10.0.0.1");
  const auto e = a.entries();
  // Callers can rely on the order of the entries, so the first, third and last are checked by
  // position.
  ASSERT_EQ(e.size(), 18u);
  EXPECT_EQ(e.front().second, "10.0.0.1:82");
  EXPECT_EQ(e[2].second, "10.0.0.1:108");
  EXPECT_EQ(e.back().second, "10.0.0.1:18907");
  EXPECT_EQ(a.sendSmsAddress, "10.0.0.1:1780");
  EXPECT_EQ(a.foreignAddress, "10.0.0.1:19001");
}

TEST(ServiceAddresses, ChosenPorts) {
  EXPECT_EQ(chooseAddress("1.2.3.4", splitPortList("8001")), "1.2.3.4:8001");
  // With no port to choose, the colon stays with nothing after it.
  EXPECT_EQ(chooseAddress("1.2.3.4", splitPortList("")), "1.2.3.4:");
  std::set<std::string> seen;
  // The port is drawn at random. With equal chances, 300 draws miss one of the three with a
  // probability below 1e-50.
  for (int i = 0; i < 300; ++i) seen.insert(chooseAddress("h", splitPortList("1:2:3")));
  EXPECT_EQ(seen, (std::set<std::string>{"h:1", "h:2", "h:3"}));
}

}  // namespace
