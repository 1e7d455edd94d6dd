// The number page's pure rules: code cut, status classes, filters, count box,
// placeholder, copy texts, project item texts and the pickers' reply readers.
#include <gtest/gtest.h>

#include "core/net/text.h"
#include "core/numbers/acquisition.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/frame_workers.h"
#include "core/numbers/project_pickers.h"
#include "core/numbers/row_commands.h"

namespace smsdesk {
namespace {

// The literals outlive the run, so the parameter generator can copy a case freely without owning
// any text.
struct CutCase {
  const char* sms;
  const char* code;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// CutCase. It prints just the SMS, which is enough to tell which case failed.
void PrintTo(const CutCase& c, std::ostream* os) { *os << '"' << c.sms << '"'; }

class CodeCutTest : public ::testing::TestWithParam<CutCase> {};

// The first unbroken run of ASCII digits wins, whatever its length: "a1b22c333" gives "1", not the
// longer "333". A text without digits and an empty text both give an empty code.
TEST_P(CodeCutTest, FirstRunOfDigits) { EXPECT_EQ(cutCode(GetParam().sms), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(
    Table, CodeCutTest,
    ::testing::Values(CutCase{"【某应用】验证码：123456，5分钟内有效。", "123456"},
                      CutCase{"654321 is your code", "654321"},
                      CutCase{"【12306】验证码 8899，勿泄露", "12306"},  // sender's digits first
                      CutCase{"没有数字的短信", ""}, CutCase{"", ""}, CutCase{"code:7", "7"},
                      CutCase{"验证码１２３４ then 56", "56"},  // full-width digits are no match
                      CutCase{"a1b22c333", "1"}));

// Waiting is a match on part of the text: the phrase still counts with a prefix and a suffix
// around it. The two classes are not opposites: "号码已释放" is neither waiting nor final, so one
// cannot be derived by negating the other.
TEST(StatusRules, WhichStatusesArePolledAndWhichAreFinal) {
  EXPECT_TRUE(statusWaiting(""));
  EXPECT_TRUE(statusWaiting("没有收到短信"));
  EXPECT_TRUE(statusWaiting("提示:没有收到短信,请稍候"));
  EXPECT_FALSE(statusWaiting("读取中"));
  EXPECT_FALSE(statusWaiting("号码已释放"));
  EXPECT_TRUE(statusFinal("短信已达到"));
  EXPECT_TRUE(statusFinal("已停止获取原因：180秒内未取到短信"));
  EXPECT_FALSE(statusFinal("号码已释放"));
}

// Aggregate initialisation fills both members by position, so reordering fields in either struct
// silently shifts the values in the table below.
struct FilterCase {
  FilterControls controls;
  NumberFilters expected;
};

TEST(Filters, CodesFromTheControls) {
  // In the second case the operator's index 2 becomes "2", the card's index 1 becomes "1", and
  // region and exclusions pass through as text. A default choice becomes an empty string, whether
  // it is index 0 or the region "默认". The hint text left in the exclusions box also reads as
  // empty, so it never goes out as a filter.
  const FilterCase cases[] = {
      {{}, {"", "", "", ""}},
      {{"联通", 2, "北京", "虚拟", 1, "180|189"}, {"2", "北京", "1", "180|189"}},
      {{"移动", 1, "默认", "实卡", 2, "多个号段请用|分割，例：180|189"}, {"1", "", "2", ""}},
      {{"电信", 3, "辽宁", "默认", 0, ""}, {"3", "辽宁", "", ""}},
  };
  for (const auto& c : cases) {
    const NumberFilters f = readFilters(c.controls);
    EXPECT_EQ(f.operatorCode, c.expected.operatorCode);
    EXPECT_EQ(f.region, c.expected.region);
    EXPECT_EQ(f.card, c.expected.card);
    EXPECT_EQ(f.exclusions, c.expected.exclusions);
  }
  // The flag is "2" for on and "1" for off, not the usual 1 and 0.
  EXPECT_EQ(numberLoopFlag(true), "2");
  EXPECT_EQ(numberLoopFlag(false), "1");
}

// The check bounds the count from above and does nothing else: empty text, "0" and "abc" come back
// unchanged and unclamped, so an unclamped result is not proof of a usable count. "10" is there
// because a comparison as text would sort it before "5" and let it through.
TEST(CountBox, AboveFiveBecomesFive) {
  const struct {
    const char* typed;
    bool clamped;
    const char* after;
  } cases[] = {{"5", false, "5"}, {"6", true, "5"},  {"10", true, "5"},
               {"", false, ""},   {"0", false, "0"}, {"abc", false, "abc"}};
  for (const auto& c : cases) {
    const CountBoxCheck r = checkCountBox(c.typed);
    EXPECT_EQ(r.clamped, c.clamped) << c.typed;
    EXPECT_EQ(r.text, c.after) << c.typed;
  }
}

// Focus-in clears the box only when it holds exactly the hint, and focus-out puts the hint back
// only into an empty box, so typed text survives both events.
TEST(ExclusionsPlaceholder, ClearedOnFocusAndRestoredWhenEmpty) {
  const std::string placeholder(kExclusionsPlaceholder);
  EXPECT_EQ(exclusionsOnFocusIn(placeholder), "");
  EXPECT_EQ(exclusionsOnFocusIn("180"), "180");
  EXPECT_EQ(exclusionsOnFocusOut(""), placeholder);
  EXPECT_EQ(exclusionsOnFocusOut("180|189"), "180|189");
}

// Sets the three texts these rules read and leaves every other field of the row at its default.
NumberRow row(std::string number, std::string code, std::string sms) {
  NumberRow r;
  r.number = std::move(number);
  r.code = std::move(code);
  r.sms = std::move(sms);
  return r;
}

TEST(CopyTexts, MenuNeedsAProjectAboveThousand) {
  // Thousand itself is excluded: "[1000]" has no menu and "[1001]" has one. The item shown when
  // there are no favourites reads as id 0, so it falls under the same rule.
  const auto selected = std::optional<NumberRow>(row("13800138000", "1234", "验证码1234"));
  EXPECT_FALSE(contextMenuAvailable("[1000]测试项目 - {价格}：0.10"));
  EXPECT_TRUE(contextMenuAvailable("[1001]x - {价格}：1"));
  EXPECT_FALSE(contextMenuAvailable(kNoFavouritesItem));
  // No value means the project does not allow copying at all. An empty string, as in the last
  // check, means the project is fine but no row is selected. Callers have to keep the two apart.
  EXPECT_EQ(copyText(selected, CopyColumn::Number, "[1000]测试项目"), std::nullopt);
  EXPECT_EQ(copyText(selected, CopyColumn::Number, "[1234]a"), "13800138000");
  EXPECT_EQ(copyText(selected, CopyColumn::Code, "[1234]a"), "1234");
  EXPECT_EQ(copyText(selected, CopyColumn::Sms, "[1234]a"), "验证码1234");
  EXPECT_EQ(copyText(std::nullopt, CopyColumn::Sms, "[1234]a"), "");
}

TEST(CopyTexts, AllNumbersAndDoubleClick) {
  // The second row has no number and must leave no blank line in the copied text. Every number is
  // followed by CRLF, the last one too.
  const std::vector<NumberRow> rows{row("1", "", ""), row("", "", ""), row("2", "", ""),
                                    row("3", "", "")};
  EXPECT_EQ(copyAllNumbersText(rows), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(copyAllNumbersText({}), "");
  // A double click prefers the code and falls back to the number while no code has arrived. The
  // SMS text "x" is not used in either case.
  EXPECT_EQ(doubleClickText(row("13800138000", "4321", "x")), "4321");
  EXPECT_EQ(doubleClickText(row("13800138000", "", "x")), "13800138000");
}

TEST(ProjectItems, TextKindAndIdReadBack) {
  // The text built here is also what the page reads the id back from, so changing the bracket
  // format breaks projectIdOf() and the copy rules that depend on it.
  const std::string text = ProjectItemText{"1234", "某应用", "0.50"}.text();
  EXPECT_EQ(text, "[1234]某应用 - {价格}：0.50");
  EXPECT_EQ(projectIdOf(text), 1234);
  EXPECT_EQ(projectIdOf(kNoFavouritesItem), 0);
  // The kind hangs on the longer phrase "发送号码". "发送" alone, as in "发送验证", still counts as
  // receiving.
  EXPECT_EQ(projectKindOf("短信发送号码测试"), ProjectKind::SendSms);
  EXPECT_EQ(projectKindOf("发送验证"), ProjectKind::ReceiveSms);
  EXPECT_EQ(projectKindText(ProjectKind::SendSms), "发短信");
  EXPECT_EQ(projectKindText(ProjectKind::ReceiveSms), "收短信");
}

TEST(ProjectPickers, FavouritesLastFirstWithoutSendProjects) {
  // The rows arrive as 1001, 1002, 1003 and are listed in reverse. The space inside "B 2" is
  // dropped, giving "B2", and three fields are enough for a row.
  EXPECT_EQ(favouriteItemsFromReply("1001#c-A#c-1#c+1002#c-B 2#c-2#c+1003#c-C#c-3#c+"),
            (std::vector<std::string>{"[1003]C - {价格}：3", "[1002]B2 - {价格}：2",
                                      "[1001]A - {价格}：1"}));
  // "发送验证" is left out by the pickers' looser test; a short row is skipped.
  EXPECT_EQ(favouriteItemsFromReply("2001#c-发送验证#c-1#c+1005#c-X#c+"),
            std::vector<std::string>{std::string(kNoFavouritesItem)});
  // An empty reply still gives one entry, so a caller may take the front of the list without
  // checking for emptiness.
  EXPECT_EQ(favouriteItemsFromReply(""), std::vector<std::string>{std::string(kNoFavouritesItem)});
}

TEST(ProjectPickers, SearchInReplyOrderNeedsFiveFields) {
  EXPECT_EQ(searchItemsFromReply("1001#c-A#c-1#c-x#c-0#c+1002#c-B#c-2#c-x#c+"
                                 "1003#c-C　D#c-3#c-x#c-1#c+2001#c-某(发送号码:1)#c-1#c-x#c-0"),
            (std::vector<std::string>{"[1001]A - {价格}：1", "[1003]CD - {价格}：3"}));
  // A reply that is not in the row format counts as no result and gives the search's own item, not
  // the favourites' one.
  EXPECT_EQ(searchItemsFromReply("<html>error</html>"),
            std::vector<std::string>{std::string(kNothingFoundItem)});
}

TEST(Attribution, ProvinceFromTheSegmentReply) {
  // The key matches in any letter case, and the value ends at a quote followed by a comma. An
  // empty value is treated like a missing one and gives "未知".
  const struct {
    const char* reply;
    const char* province;
  } cases[] = {
      {"__GetZoneResult_ = {\n mts:'1380013',\n province:'北京',\n catName:'中国移动'}", "北京"},
      {"PROVINCE:'湖北',x:'y',", "湖北"},
      {"province:'',", "未知"},
      {"", "未知"},
      {"province:'上海'", "未知"},  // no comma after it: no match
  };
  for (const auto& c : cases) EXPECT_EQ(attributionFromReply(c.reply), c.province) << c.reply;
}

// A long reply line (a hostile or broken service) once overflowed the stack of the matcher.
TEST(Attribution, LongReplyLinesAreReadWithoutCrashing) {
  // One MiB in a single value: it must come back whole when it is closed and give "未知" when it is
  // not.
  const std::string longValue(1 << 20, 'x');
  EXPECT_EQ(attributionFromReply("province:'" + longValue + "',"), longValue);
  EXPECT_EQ(attributionFromReply("province:'" + longValue), "未知");
  // Each of the 100000 openings starts a possible value that is never closed on its line. The line
  // is a million characters long, so searching to its end from every opening would take some 50
  // billion steps. The real value on the next line must still be found.
  std::string markers;
  for (int i = 0; i < 100000; ++i) markers += "Province:'";
  EXPECT_EQ(attributionFromReply(markers + "\nprovince:'江苏',"), "江苏");
}

// A long reply line costs a plain search, not one stack frame per character.
TEST(Attribution, SixtyKilobyteLine) {
  const std::string junk(60 * 1024, 'x');
  const struct {
    // The replies own their text because they are concatenated here, while the expected province
    // may point into junk, which therefore has to outlive the table.
    std::string reply;
    const char* province;
  } cases[] = {
      {"province:'" + junk, "未知"},
      {"province:'" + junk + "',", junk.c_str()},
      {junk + "province:'广东',", "广东"},
      {"province:'a\n" + junk + "', province:'浙江',", "浙江"},  // no value across a line
  };
  // Cutting the reply to 40 bytes keeps a failure message from printing the whole 60 KB line.
  for (const auto& c : cases)
    EXPECT_EQ(attributionFromReply(c.reply), c.province) << c.reply.substr(0, 40);
}

}  // namespace
}  // namespace smsdesk
