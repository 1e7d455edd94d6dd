/*
 * Checks the text helpers that take replies apart and prepare values: splitting, conversion
 * between GBK and UTF-8, search between markers, number parsing, random values and the removal of
 * spaces and failure marks. Splitting and marker search run from tables, where each row is a test
 * of its own; the rest are plain tests. The tests share no state of their own and can run in any
 * order.
 */
#include "core/net/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/net/api_request.h"
#include "core/net/clock.h"
#include "core/net/reply.h"
#include "core/net/service_addresses.h"

using namespace smsdesk;

namespace {

struct SplitCase {
  const char* text;
  const char* separator;
  std::vector<std::string> fields;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SplitCase; otherwise a failing case is shown as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" by \"" << c.separator << '"';
}

class SplitRule : public ::testing::TestWithParam<SplitCase> {};

// A separator ends a field, so a trailing one adds no empty field, while leading and doubled ones
// do: "a||b|" gives a, an empty field and b. Empty text gives no fields at all.
TEST_P(SplitRule, FieldsFollowTheOneRule) {
  const auto& c = GetParam();
  EXPECT_EQ(splitText(c.text, c.separator), c.fields) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Separators, SplitRule,
    ::testing::Values(
        SplitCase{"", "|", {}}, SplitCase{"1|", "|", {"1"}}, SplitCase{"|x", "|", {"", "x"}},
        SplitCase{"a||b|", "|", {"a", "", "b"}}, SplitCase{"|", "|", {""}},
        SplitCase{"||", "|", {"", ""}}, SplitCase{"abc", "|", {"abc"}},
        SplitCase{"#c+1#c-a#c+2#c-b#c+", "#c+", {"", "1#c-a", "2#c-b"}},
        SplitCase{"8001:8002", ":", {"8001", "8002"}}, SplitCase{"8001", ":", {"8001"}},
        SplitCase{"a</br>b</br>", "</br>", {"a", "b"}}, SplitCase{"a\r\nb", "\r\n", {"a", "b"}},
        SplitCase{"号码|验证码|", "|", {"号码", "验证码"}},
        SplitCase{"甲,乙,,丙", ",", {"甲", "乙", "", "丙"}}));

TEST(Gbk, RoundTripAndLengths) {
  const std::string yonghu = "用户";
  EXPECT_EQ(utf8ToGbk(yonghu), std::string("\xD3\xC3\xBB\xA7"));
  EXPECT_EQ(gbkToUtf8("\xD3\xC3\xBB\xA7"), yonghu);
  EXPECT_EQ(gbkLength("abc"), 3u);
  // The length is in GBK bytes: two letters and two double-byte characters make 2 + 4 = 6, where
  // UTF-8 would take 8.
  EXPECT_EQ(gbkLength("ab用户"), 6u);
  EXPECT_EQ(gbkLength("空"), 2u);
  EXPECT_EQ(utf8ToGbk("空"), std::string("\xBF\xD5"));
  const std::string mixed = "【某应用】验证码：123456，5分钟内有效。";
  EXPECT_EQ(gbkToUtf8(utf8ToGbk(mixed)), mixed);
}

TEST(Gbk, BadBytesNeverCrash) {
  // A truncated double-byte character at the end, and an invalid lead byte.
  EXPECT_EQ(gbkToUtf8("ab\xD3"), "ab\xEF\xBF\xBD");
  // The literal is in two parts because a hex escape takes in every hex digit that follows, and
  // "a" is one.
  EXPECT_EQ(gbkToUtf8("\xFF"
                      "a"),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(utf8ToGbk("a\xC3"), "a?");            // cut UTF-8
  EXPECT_EQ(utf8ToGbk("\xF0\x9F\x98\x80"), "?");  // emoji: not in GBK
  // A GBK trail byte that is "|" must not split a field once decoded.
  const std::string gbkWithBarTrail = "\x81\x7C|x";  // 0x81 0x7C is one GBK character
  // Decoding has to come before splitting. Split as raw bytes, this text would break inside the
  // first character and give three fields.
  const auto fields = splitText(gbkToUtf8(gbkWithBarTrail), "|");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1], "x");
}

TEST(Gbk, ReplyIsCutAtTheFirstZeroByte) {
  // The explicit length of 9 keeps the zero byte and the tail in the string; built from the
  // literal alone, it would already end at the zero.
  EXPECT_EQ(replyBytesToText(std::string("1|\xD3\xC3\0tail", 9)), "1|用");
}

struct BetweenCase {
  const char* text;
  const char* start;
  const char* end;
  // Where the search starts, counted from 1 in characters, not bytes. In 甲[乙]丙[丁] position 4 is
  // the first closing bracket, so 丁 is found; byte 4 would be the first opening bracket and give
  // 乙.
  long position;
  bool caseSensitive;
  const char* expected;
};

void PrintTo(const BetweenCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TextBetween : public ::testing::TestWithParam<BetweenCase> {};
TEST_P(TextBetween, Cases) {
  const auto& c = GetParam();
  EXPECT_EQ(textBetween(c.text, c.start, c.end, c.position, c.caseSensitive), c.expected);
}
// In a marker, #引号 stands for a double quote. A missing start or end marker gives an empty result,
// and ignoring case applies to both markers.
INSTANTIATE_TEST_SUITE_P(Markers, TextBetween,
                         ::testing::Values(BetweenCase{"某应用[1234]", "[", "]", 1, true, "1234"},
                                           BetweenCase{"no marker", "[", "]", 1, true, ""},
                                           BetweenCase{"[open", "[", "]", 1, true, ""},
                                           BetweenCase{"[a][b]", "[", "]", 3, true, "b"},
                                           BetweenCase{"{\"code\":\"42\"}", "#引号code#引号:#引号",
                                                       "#引号", 1, true, "42"},
                                           BetweenCase{"<B>x</b>", "<b>", "</B>", 1, false, "x"},
                                           BetweenCase{"<B>x</b>", "<b>", "</B>", 1, true, ""},
                                           BetweenCase{"甲[乙]丙[丁]", "[", "]", 4, true, "丁"}));

// By default the text after the last marker is returned. In "a=1a=2", position -1 gives what
// follows the first marker and -2 what follows the second.
TEST(TextAfterLast, PositionRule) {
  EXPECT_EQ(textAfterLast("版本号:12.1版本号:12.2", "版本号:"), "12.2");
  EXPECT_EQ(textAfterLast("no", "版本号:"), "");
  EXPECT_EQ(textAfterLast("a=1a=2", "a=", -1), "1a=2");
  EXPECT_EQ(textAfterLast("a=1a=2", "a=", -2), "2");
}

TEST(WholeNumber, Conversion) {
  // Leading blanks are skipped and reading stops at the first character that isn't a digit. Text
  // without a leading number gives 0, as does a blank after the sign, and a number too large is
  // held at LLONG_MAX.
  const std::vector<std::pair<const char*, long long>> cases = {
      {"123", 123}, {"  42abc", 42}, {"-7", -7},
      {"+8", 8},    {"abc", 0},      {"", 0},
      {"12.5", 12}, {"- 3", 0},      {"99999999999999999999", LLONG_MAX}};
  for (const auto& [text, value] : cases) EXPECT_EQ(toWholeNumber(text), value) << text;
}

TEST(ProjectId, FromItemText) {
  EXPECT_EQ(projectIdOf("某应用[1234]单价0.5"), 1234);
  EXPECT_EQ(projectIdOf("某应用[1234"), 0);
  // Brackets around text that isn't a number give 0, the same as an unclosed bracket.
  EXPECT_EQ(projectIdOf("您未收藏[短信项目]，可通过关键字或项目ID进行搜索。"), 0);
}

TEST(Random, BetweenEitherOrderAndLetters) {
  std::set<long long> seen;
  // Both bounds are included and may come in either order. 400 draws make it practically certain
  // that 1, 2 and 3 each turn up.
  for (int i = 0; i < 400; ++i) {
    const auto v = randomBetween(3, 1);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(randomBetween(5, 5), 5);
  const auto lower = randomLetters(50, LetterCase::Lower);
  ASSERT_EQ(lower.size(), 50u);
  for (char c : lower) EXPECT_TRUE(c >= 'a' && c <= 'z');
  for (char c : randomLetters(50, LetterCase::Upper)) EXPECT_TRUE(c >= 'A' && c <= 'Z');
  const auto mixed = randomLetters(200, LetterCase::Mixed);
  EXPECT_NE(mixed.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_NE(mixed.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  EXPECT_EQ(randomLetters(0, LetterCase::Lower), "");
}

TEST(Spaces, AndFailureMarks) {
  // Only the ASCII space goes here; the full-width one stays until removeAllSpaces.
  EXPECT_EQ(removeSpaces("a b　c"), "ab　c");
  EXPECT_EQ(removeAllSpaces("a b　c"), "abc");
  EXPECT_EQ(withoutFailureMarks("0|余额不足"), "余额不足");
  // The mark "0|" is removed wherever it stands, not just at the start, so 10| loses its zero as
  // well.
  EXPECT_EQ(withoutFailureMarks("0|错误码10|重试"), "错误码1重试");
}

}  // namespace
