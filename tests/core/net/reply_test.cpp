// Reading the platform's bar and list replies.
#include "core/net/reply.h"

#include <gtest/gtest.h>

#include "core/net/text.h"

using namespace smsdesk;

namespace {

TEST(Replies, BarAndList) {
  // Fields are numbered from 1, and one past the end reads as empty. Success needs a first field
  // of exactly 1, so 10 doesn't count.
  BarReply bar("1|13800138000");
  EXPECT_TRUE(bar.flagSuccess());
  EXPECT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar.field(2), "13800138000");
  EXPECT_EQ(bar.field(3), "");
  EXPECT_FALSE(BarReply("").flagSuccess());
  EXPECT_FALSE(BarReply("10|x").flagSuccess());
  ListReply list("#c+1#c-微 信#c-0.5#c+2#c-QQ#c+", ListReply::Spaces::RemoveAscii);
  // The argument is the least number of fields: the QQ row has two, so it is dropped here and kept
  // by rows(2).
  const auto rows = list.rows(3);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "微信");
  EXPECT_EQ(list.rows(2).size(), 2u);
}

}  // namespace
