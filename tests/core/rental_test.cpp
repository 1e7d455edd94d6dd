// The rental replies of the foreign channel read as values, and the local checks of the
// rental windows.
#include <gtest/gtest.h>

#include "core/channels/rental_commands.h"
#include "core/channels/rental_replies.h"
#include "core/net/service_addresses.h"
#include "sim_fixture.h"

namespace smsdesk::channels {
namespace {

using Items = std::vector<std::string>;

// Rows end with "<br/>" and fields are parted by "|": the second field is the name, the third the
// number and the fourth the end time or "已到期". A line without bars is kept only when it is the
// whole reply; next to real rows it is dropped.
TEST(RentalReplies, RentedNumbersSkipExpiredRentalsAndKeepMessages) {
  const struct {
    std::string reply;
    Items items;
  } cases[] = {
      {"1|英国号|447700900100|2026-12-20 10:00:00<br/>1|波兰号|48500100100|已到期<br/>",
       {"[英国号]447700900100"}},
      {"没有租用号码", {"没有租用号码"}},  // the platform's message is the one item
      {"<br/>", {}},
      {"无竖线的一行<br/>1|美国号|1202555100|2027-01-01<br/>", {"[美国号]1202555100"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rentedNumberItems(c.reply), c.items) << c.reply;
  // The second field becomes the bracketed key and the fourth the text; the third is not shown.
  EXPECT_EQ(rentalDurationItems("1|m1|x|一个月<br/>1|m3|x|三个月<br/>"),
            (Items{"[m1]一个月", "[m3]三个月"}));
  // Unlike the number list, a plain message gives no item here.
  EXPECT_EQ(rentalDurationItems("时长读取失败"), Items{});
}

TEST(RentalReplies, EachListTakesItsFields) {
  // The third rental has no number and must be left out.
  const std::string rentals =
      "1|英国号|447700900100|2026-12-20<br/>1|波兰号|48500100100|已到期<br/>1|美国号||x<br/>";
  EXPECT_EQ(rentalRecordRows(rentals),
            (ListRows{{"英国号", "447700900100", "2026-12-20"},
                      {"波兰号", "48500100100", "已到期"}}));  // expired ones listed, empty f3 not
  EXPECT_EQ(rentedSmsRows("1|447700900100|Code 1|10:00<br/>1||skip|x<br/>"),
            (ListRows{{"447700900100", "Code 1", "10:00"}}));
  EXPECT_EQ(smsRecordRows("1|447700900100|Code 2|11:00<br/>"),
            (ListRows{{"447700900100", "Code 2", "11:00"}}));
  // The third field, "hidden", is skipped, so the eight fields after the flag give seven columns.
  EXPECT_EQ(applicationRows("1|D100|hidden|英国号|1|2|30.00|已完成|2026-12-14<br/>"),
            (ListRows{{"D100", "英国号", "1", "2", "30.00", "已完成", "2026-12-14"}}));
  EXPECT_EQ(renewalRows("1|demo01|hidden|英国号|447700900100|m1|2026-12-14<br/>"),
            (ListRows{{"demo01", "英国号", "447700900100", "m1", "2026-12-14"}}));
  for (const char* reply : {"暂无记录", "", "a|b|c"})  // no "<br/>": nothing listed
    EXPECT_TRUE(applicationRows(reply).empty()) << reply;
}

// An empty count is read as 0, and counting down stops at "0". Text that is no number gives "1"
// and "-1".
TEST(RentalReplies, CountAndApplyChecks) {
  const struct {
    const char* count;
    const char* plus;
    const char* minus;
  } counts[] = {
      {"", "1", "0"}, {"0", "1", "0"}, {"1", "2", "0"}, {"9", "10", "8"}, {"abc", "1", "-1"}};
  for (const auto& c : counts) {
    EXPECT_EQ(countPlus(c.count), c.plus) << c.count;
    EXPECT_EQ(countMinus(c.count), c.minus) << c.count;
  }
  // The checks run in the order country, duration, count. The key is filled as soon as the
  // duration has passed, so a refused count still leaves "m1" in it.
  const struct {
    const char *country, *duration, *count;
    std::optional<std::string> notice;
    const char* key;
  } applies[] = {
      {"点我选择国家代号", "[m1]一个月", "1", "点我选择国家代号", ""},
      {"英国号", "一个月", "1", "窗口获取时长租用异常，请关闭窗口重新打开", ""},
      {"英国号", "[m1]一个月", "", "租用数量不能为空", "m1"},
      {"英国号", "[m1]一个月", "0", "租用数量不能为0", "m1"},
      {"英国号", "[m3]三个月", "2", std::nullopt, "m3"},
  };
  for (const auto& a : applies) {
    // New for each case, so a key from the case before cannot satisfy the check.
    std::string key;
    EXPECT_EQ(checkRentalApply(a.country, a.duration, a.count, key), a.notice) << a.count;
    EXPECT_EQ(key, a.key);
  }
  // The number is what follows the bracket; an item without one, such as the platform's message,
  // gives nothing.
  EXPECT_EQ(rentedNumberOf("[英国号]447700900100"), "447700900100");
  EXPECT_EQ(rentedNumberOf("没有租用号码"), std::nullopt);
}

class RentalSim : public ::testing::Test {
 protected:
  ChannelContext context() const {
    ChannelContext c;
    c.credentials = {"demo01", "demo123456"};
    c.channelAddress = ServiceAddresses::build(sim.line()).foreignAddress;
    return c;
  }
  // A reply without "ok" counts as a failure. The ASSERT leaves only this helper, not the test.
  void admin(const nlohmann::json& body) {
    const nlohmann::json reply = sim.admin("POST", "/foreign/rental", body);
    ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  }
  test::SimServer sim;
};

// A rental applied, listed, renewed (the end moves on the sim), its SMS listed, and the
// three record lists.
TEST_F(RentalSim, ApplyListRenewAndReadSms) {
  const ChannelContext c = context();
  const Items durations = loadRentalDurations(c);
  ASSERT_EQ(durations, (Items{"[m1]一个月", "[m3]三个月"}));
  // With nothing rented, the platform's message is the single item.
  EXPECT_EQ(loadRentedNumbers(c), Items{"暂无租用号码"});

  // Local refusals send nothing.
  sim.clearLog();
  EXPECT_EQ(applyRental(c, "点我选择国家代号", durations[0], "1"), "点我选择国家代号");
  EXPECT_EQ(applyRental(c, "英国号", "一个月", "1"), "窗口获取时长租用异常，请关闭窗口重新打开");
  EXPECT_EQ(applyRental(c, "英国号", durations[0], ""), "租用数量不能为空");
  EXPECT_EQ(applyRental(c, "英国号", durations[0], "0"), "租用数量不能为0");
  // Without a number the renewal ends silently, with no notice at all.
  EXPECT_EQ(renewRental(c, "", durations[0]), std::nullopt);
  EXPECT_EQ(renewRental(c, "447700900100", "x"),
            Notice("窗口获取时长租用异常，请关闭窗口重新打开"));
  EXPECT_TRUE(sim.requests().empty());

  // The text comes back in every case, success or refusal. Of the item "[m1]一个月" only the key "m1"
  // is sent.
  EXPECT_EQ(applyRental(c, "英国号", durations[0], "2"), "申请成功,已租用2个号码");
  const auto apply = sim.requests("qdzyhm").back();
  EXPECT_EQ(apply.param("zyname"), "英国号");
  EXPECT_EQ(apply.param("yfname"), "m1");
  EXPECT_EQ(apply.param("number"), "2");
  // A platform refusal comes back as its text.
  EXPECT_EQ(applyRental(c, "英国号", durations[0], "99"), "库存不足,请减少租用数量");

  const Items rented = loadRentedNumbers(c);
  ASSERT_EQ(rented, (Items{"[英国号]447700900100", "[英国号]447700900101"}));
  const ListRows before = loadRentalRecords(c);
  // Still two: the refused request for 99 added nothing.
  ASSERT_EQ(before.size(), 2u);
  // Dereferenced without a check because the assertion above fixed the item's form.
  const std::string number = *rentedNumberOf(rented[0]);

  // Renewal moves the end time on.
  const Notice renewed = renewRental(c, number, durations[1]);
  ASSERT_TRUE(renewed);
  // Only the beginning is compared, as the rest of the text may vary.
  EXPECT_EQ(renewed->rfind("续费成功", 0), 0u) << *renewed;
  EXPECT_EQ(sim.requests("xfzyhm").back().param("numer"), number);
  EXPECT_EQ(sim.requests("xfzyhm").back().param("yfname"), "m3");
  const ListRows after = loadRentalRecords(c);
  EXPECT_GT(after[0][2], before[0][2]);  // "YYYY-MM-DD hh:mm:ss" orders as text
  // Only the renewed rental moves; the other keeps its end time.
  EXPECT_EQ(after[1][2], before[1][2]);

  // An expired rental leaves the number combo, stays in the records.
  admin({{"number", "447700900101"}, {"expire", true}});
  EXPECT_EQ(loadRentedNumbers(c), Items{"[英国号]447700900100"});
  EXPECT_EQ(loadRentalRecords(c)[1][2], "已到期");

  // SMS on the rented number.
  RentedSms none = fetchRentedSms(c, number);
  // A message is set when there is nothing to show, and is absent once rows are returned.
  EXPECT_EQ(none.message, "暂无短信");
  admin({{"number", number}, {"text", "Your code 777"}});
  RentedSms sms = fetchRentedSms(c, number);
  EXPECT_EQ(sms.message, std::nullopt);
  ASSERT_EQ(sms.rows.size(), 1u);
  EXPECT_EQ(sms.rows[0][0], number);
  EXPECT_EQ(sms.rows[0][1], "Your code 777");
  EXPECT_EQ(sim.requests("syzyhm").back().param("numer"), number);

  EXPECT_EQ(loadRentedSmsRecords(c).size(), 1u);
  const ListRows applications = loadApplications(c);
  // One application covers both numbers, with the count "2" in its own column, and the refused one
  // is not recorded.
  ASSERT_EQ(applications.size(), 1u);
  EXPECT_EQ(applications[0][1], "英国号");
  EXPECT_EQ(applications[0][3], "2");
  const ListRows renewals = loadRenewals(c);
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(renewals[0][0], "demo01");
  EXPECT_EQ(renewals[0][2], number);
}

}  // namespace
}  // namespace smsdesk::channels
