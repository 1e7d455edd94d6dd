// The rental replies of the foreign channel read as values, and the local checks of the
// rental windows.
#include "core/channels/rental_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/channels/rental_commands.h"
#include "core/channels/rented_numbers_model.h"
#include "sim_fixture.h"

namespace smsdesk::channels {
namespace {

using Items = std::vector<std::string>;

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
  EXPECT_EQ(rentalDurationItems("1|m1|x|一个月<br/>1|m3|x|三个月<br/>"),
            (Items{"[m1]一个月", "[m3]三个月"}));
  EXPECT_EQ(rentalDurationItems("时长读取失败"), Items{});
}

// Every list's grammar: which rows count, which fields go into which column.
TEST(RentalReplies, EachListTakesItsFields) {
  using Reader = ListRows (*)(std::string_view);
  const struct {
    const char* list;
    Reader read;
    std::string reply;
    ListRows rows;
  } cases[] = {
      // 租用记录: expired rentals listed; a row without a number (f3) is not.
      {"zyhm",
       rentalRecordRows,
       "1|英国号|447700900100|2026-12-20<br/>1|波兰号|48500100100|已到期<br/>1|美国号||x<br/>",
       {{"英国号", "447700900100", "2026-12-20"}, {"波兰号", "48500100100", "已到期"}}},
      {"zyhm", rentalRecordRows, "|<br/>", {}},
      // The SMS of a rented number: a row without its number (f2) is skipped.
      {"syzyhm",
       rentedSmsRows,
       "1|447700900100|Code 1|10:00<br/>1||skip|x<br/>",
       {{"447700900100", "Code 1", "10:00"}}},
      // An SMS that holds the row mark's neighbours keeps them; missing fields are empty.
      {"syzyhm", rentedSmsRows, "1|447700900100|a</br>b<br/>", {{"447700900100", "a</br>b", ""}}},
      {"cxdxjl",
       smsRecordRows,
       "1|447700900100|Code 2|11:00<br/>no bar<br/>",
       {{"447700900100", "Code 2", "11:00"}}},
      {"cxdxjl", smsRecordRows, "1|447700900100|Code 2|11:00", {}},  // no "<br/>": nothing
      {"cxsqjl",
       applicationRows,
       "1|D100|hidden|英国号|1|2|30.00|已完成|2026-12-14<br/>",
       {{"D100", "英国号", "1", "2", "30.00", "已完成", "2026-12-14"}}},
      {"cxsqjl", applicationRows, "1|D101|x|英国号<br/>", {{"D101", "英国号", "", "", "", "", ""}}},
      {"cxsqjl", applicationRows, "暂无申请记录", {}},
      {"cxzdxfjl",
       renewalRows,
       "1|demo01|hidden|英国号|447700900100|m1|2026-12-14<br/>",
       {{"demo01", "英国号", "447700900100", "m1", "2026-12-14"}}},
      {"cxzdxfjl", renewalRows, "1||hidden|英国号|447700900100|m1|2026-12-14<br/>", {}},
      {"cxzdxfjl", renewalRows, "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.reply), c.rows) << c.list << ": " << c.reply;
}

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
    std::string key;
    EXPECT_EQ(checkRentalApply(a.country, a.duration, a.count, key), a.notice) << a.count;
    EXPECT_EQ(key, a.key);
  }
  EXPECT_EQ(rentedNumberOf("[英国号]447700900100"), "447700900100");
  EXPECT_EQ(rentedNumberOf("没有租用号码"), std::nullopt);
}

}  // namespace
}  // namespace smsdesk::channels
