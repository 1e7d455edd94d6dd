// The channel windows' reply readers.
#include "core/channels/channel_replies.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/channels/channel_model.h"
#include "core/net/platform_reply.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "sim_fixture.h"

namespace smsdesk::channels {
namespace {

using test::LoggedRequest;
using test::SimServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// ---- Reply readers -------------------------------------------------------------------------

TEST(ChannelReplies, SearchReplyItems) {
  struct Case {
    std::string reply;
    bool withPrice;
    std::optional<std::vector<std::string>> items;
  };
  // A price nested a million levels deep: within the reply size limit, far too deep to print.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const Case cases[] = {
      {R"({"list":[{"project_id":1001,"project_name":"微信","price":0.8}]})", true,
       std::vector<std::string>{"[1001]《微信》 - {价格}：0.8"}},
      // Quotes leave id and name (an escaped one leaves its backslash, as the JSON text
      // has it); a price sent as text keeps its quotes.
      {R"({"list":[{"project_id":"7","project_name":"a\"b","price":"1.20"}]})", true,
       std::vector<std::string>{"[7]《a\\b》 - {价格}：\"1.20\""}},
      {R"({"list":[{"project_id":5,"project_name":"x","price":12}]})", false,
       std::vector<std::string>{"[5]《x》 "}},
      {R"({"list":[{"project_name":"无编号"}]})", true,
       std::vector<std::string>{"[]《无编号》 - {价格}："}},
      {R"({"list":[]})", true, std::vector<std::string>{}},
      {R"({"code":1})", true, std::vector<std::string>{}},        // no list
      {R"({"list":{"a":1}})", true, std::vector<std::string>{}},  // not an array
      {"123", true, std::vector<std::string>{}},
      {"null", true, std::nullopt},
      {"用户名或密码错误", true, std::nullopt},
      {"", true, std::nullopt},
      {R"({"list":[{"project_id":1,"project_name":"x","price":)" + deep + "}]}", true,
       std::nullopt},
      {R"({"list":[{"project_id":1,"project_name":"x","price":[[[1]]]}]})", true,
       std::vector<std::string>{"[1]《x》 - {价格}：[[[1]]]"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseSearchReply(c.reply, c.withPrice), c.items) << c.reply.substr(0, 80);
}

TEST(ChannelReplies, MobileNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"13800138000", true},
      {" 13800138000 ", true},
      {"1380013800", false},
      {"12800138000", false},
      {"19412345678", false},
      {"19512345678", true},
      {"15412345678", false},
      {"16612345678", true},
      {"16312345678", false},
      {"138001380001", false},
      {"138 0013 8000", false},
      // A comma is no digit, whatever a careless character class says.
      {"15,12345678", false},
      {"16,12345678", false},
      {"1380013800a", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(isMobileNumber(text), ok) << text;
}

TEST(ChannelReplies, ExclusiveListsRecordsAndIds) {
  ExclusiveList three = parseExclusiveList("[50011]共享商UID:1 a</br></br>[50012]共享商UID:2 b");
  EXPECT_EQ(three.kind, ExclusiveList::Kind::Items);
  EXPECT_EQ(three.items,
            (std::vector<std::string>{"[50011]共享商UID:1 a", "[50012]共享商UID:2 b"}));
  EXPECT_EQ(parseExclusiveList("共享商UID</br>").items, std::vector<std::string>{"共享商UID"});
  EXPECT_EQ(parseExclusiveList("</br></br>共享商UID").items, std::vector<std::string>{"共享商UID"});
  EXPECT_EQ(parseExclusiveList("没有专属项目").kind, ExclusiveList::Kind::Message);
  EXPECT_EQ(parseExclusiveList("").kind, ExclusiveList::Kind::NoAnswer);

  EXPECT_EQ(parseRecords("b|2</tf>a|1</tf>"), (std::vector<std::string>{"b|2", "a|1"}));
  EXPECT_EQ(parseRecords("暂无短信记录"), std::vector<std::string>{"暂无短信记录"});
  EXPECT_EQ(parseRecords(""), std::vector<std::string>{""});

  EXPECT_EQ(itemId("[1001]《微信》 - {价格}：0.8"), "1001");
  EXPECT_EQ(itemId("未搜索到相关项目"), "");

  const TakeReply take = parseTakeReply("获取成功|1001|13800050000|D1");
  EXPECT_TRUE(take.success);
  EXPECT_EQ(take.field(2), "1001");
  EXPECT_EQ(take.field(3), "13800050000");
  EXPECT_EQ(take.field(4), "D1");
  EXPECT_FALSE(parseTakeReply("暂无号码").success);
}

TEST(ChannelReplies, PollTimeStamps) {
  const struct {
    int y, mo, d, h, mi, s;
    const char* text;
  } cases[] = {
      {2026, 3, 5, 9, 7, 4, "2026年3月5日9时7分4秒"},
      {2026, 12, 14, 3, 20, 0, "2026年12月14日3时20分"},
      {2026, 12, 14, 3, 0, 0, "2026年12月14日3时"},
      {2026, 1, 1, 0, 0, 0, "2026年1月1日"},
      {2026, 1, 1, 0, 0, 9, "2026年1月1日0时0分9秒"},
  };
  for (const auto& c : cases) EXPECT_EQ(pollTimeStamp(c.y, c.mo, c.d, c.h, c.mi, c.s), c.text);
}

TEST(ChannelReplies, BreakListsAndReleaseIds) {
  using List = std::vector<std::string>;
  const struct {
    std::string reply;
    List items;
  } cases[] = {
      {"[1]a</br>[2]b", List{"[1]a", "[2]b"}},
      {"[1]a</br></br>[2]b", List{"[1]a", "", "[2]b"}},  // empty pieces stay
      {"[1]a", List{}},                                  // one item without a mark: none
      {"未找到该项目的专属项目", List{}},
      {"", List{}},
  };
  for (const auto& c : cases) {
    const List got = parseBreakList(c.reply);
    // A trailing mark may leave an empty last piece; the pieces before it are the items.
    List front(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), c.items.size())));
    EXPECT_EQ(front, c.items) << c.reply;
    if (c.items.empty()) {
      EXPECT_TRUE(got.empty()) << c.reply;
    }
  }
  EXPECT_EQ(beforeDash("1001-2"), "1001");
  EXPECT_EQ(beforeDash("1001-2-x"), "1001");
  EXPECT_EQ(beforeDash("1001"), "1001");
  EXPECT_EQ(beforeDash(""), "");
}

TEST(ChannelReplies, ProvinceCodes) {
  EXPECT_EQ(ProvinceCodeTable::entries().size(), 31u);
  EXPECT_EQ(ProvinceCodeTable::codeOf("北京"), "11");
  EXPECT_EQ(ProvinceCodeTable::codeOf("重庆"), "50");
  EXPECT_EQ(ProvinceCodeTable::codeOf("新疆"), "65");
  EXPECT_EQ(ProvinceCodeTable::codeOf("默认"), "");
  EXPECT_EQ(ProvinceCodeTable::codeOf("香港"), "");
  std::string last;
  for (const auto& e : ProvinceCodeTable::entries()) {
    EXPECT_LT(last, std::string(e.code));  // in the order of their codes
    last = e.code;
  }
}

// The channel windows read polls, searches and lists by the one rule every poll uses; a reply
// with a byte that GBK cannot read is still the platform's (a take's number must not be lost).
TEST(ChannelReplies, WhatCountsAsThePlatformsReply) {
  struct Case {
    int status;
    std::string body;
    bool platforms;
  };
  const Case cases[] = {
      {200, utf8ToGbk("等待短信中"), true},
      {200, "a</tf>b</tf>", true},
      {200, utf8ToGbk("获取成功|1001|13800138000|D1") + "\x80", true},
      {200, utf8ToGbk("短信内容：<a>验证码</a>"), true},
      {500, utf8ToGbk("等待短信中"), false},
      {200, "<!DOCTYPE html><html><body>502</body></html>", false},
      {200, "<HTML><BODY>x</BODY></HTML>", false},
      {200, std::string("ab\0\x01", 4), false},
      // Lists may open with their own separator: an empty first piece, not a page.
      {200, "</br>[50011]x</br>", true},
      {200, "<br/>1|a|b", true},
      {200, "\r\n</tf>a|1", true},
      {200, "<h1>502 Bad Gateway</h1>", false},
      {200, "<?xml version=\"1.0\"?><error/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PlatformReply reply;
    reply.answered = true;
    reply.status = c.status;
    reply.bytes = c.body;
    EXPECT_EQ(isPlatformReply(reply), c.platforms);
  }
}

}  // namespace
}  // namespace smsdesk::channels
