// Statements: the three reply grammars, the pager's page arithmetic and search mode on the
// wire, and the whole lists, against the simulated platform.
#include "core/statements/statements.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core/net/clock.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::SimServer;

// --- reply grammars -----------------------------------------------------------------------

TEST(StatementReply, PagedRepliesAsShown) {
  // Fields on the wire run id, app, number, price, SMS, time, joined by "#c-". The listed cells
  // put a running number first and swap the last two, so this row becomes "1", "1234", "某应用",
  // "13800138000", "0.50", "2026-01-01", "验证码1".
  const std::string a = "1234#c-某应用#c-13800138000#c-0.50#c-验证码1#c-2026-01-01";
  const std::string b = "1235#c-某视频#c-13900139000#c-0.80#c-验证码2#c-2026-01-02";
  struct Case {
    const char* name;
    std::string reply;
    bool shown;
    std::vector<StatementCells> rows;
  };
  // Rows end at "#c+", with or without one after the last row. In the "|" case the third field
  // stops after "1235#c-某", which leaves a row of two fields, so it is skipped like the row of
  // five. The count field is not checked against the rows: "61" comes with two of them.
  const Case cases[] = {
      {"two rows, time before the SMS",
       "61|37.50|" + a + "#c+" + b + "#c+",
       true,
       {{"1", "1234", "某应用", "13800138000", "0.50", "2026-01-01", "验证码1"},
        {"2", "1235", "某视频", "13900139000", "0.80", "2026-01-02", "验证码2"}}},
      {"a row of 5 fields is skipped, 序号 counts rows listed",
       "2|1.30|1234#c-某应用#c-138#c-0.50#c-x#c+" + b,
       true,
       {{"1", "1235", "某视频", "13900139000", "0.80", "2026-01-02", "验证码2"}}},
      {"a | inside a row cuts the page",
       "2|1.30|" + a + "#c+1235#c-某|视频#c-139",
       true,
       {{"1", "1234", "某应用", "13800138000", "0.50", "2026-01-01", "验证码1"}}},
      {"count 0 shows nothing even with rows", "0|0|" + a, false, {}},
      {"two fields", "61|37.50", false, {}},
      {"a refusal", "0|用户名或密码错误", false, {}},
      {"empty", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StatementPageReply page = parseStatementPage(c.reply);
    // A page that is not shown is told apart from a shown page without rows, so both members are
    // compared.
    EXPECT_EQ(page.shown, c.shown);
    EXPECT_EQ(page.rows, c.rows);
  }
  // Count and total are kept as the text received; the number used for paging is a separate
  // member, countValue.
  const StatementPageReply page = parseStatementPage("61|37.50|" + a);
  EXPECT_EQ(page.count, "61");
  EXPECT_EQ(page.total, "37.50");
}

TEST(StatementReply, WithdrawalAndRechargeGrammars) {
  // Records are split at "," and their fields at "|". The sixth field ("1", "2") must be there but
  // is not listed: the last record has only five fields and is dropped.
  EXPECT_EQ(parseWithdrawalReply("张三|acc|10.00|2026-01-05|已到账|1,李四|acc2|5|t|处理中|2,"
                                 "short|a|b|c|d"),
            (std::vector<StatementCells>{{"1", "张三", "acc", "10.00", "2026-01-05", "已到账"},
                                         {"2", "李四", "acc2", "5", "t", "处理中"}}));
  // Here the separators trade places: records end at "|", fields at ",". The third field is left
  // out and the order is reversed before numbering, so C, the last complete record, becomes "1".
  // "D,4,x" is too short and uses up no number.
  EXPECT_EQ(parseRechargeReply("A,1,x,ta,ok|B,2,x,tb,ok|C,3,x,tc,wait|D,4,x"),
            (std::vector<StatementCells>{{"1", "C", "3", "tc", "wait"},
                                         {"2", "B", "2", "tb", "ok"},
                                         {"3", "A", "1", "ta", "ok"}}));
  EXPECT_TRUE(parseWithdrawalReply("").empty());
  // A refusal splits into "0" and "无记录", neither of which has enough fields, so it gives an empty
  // list and not an error.
  EXPECT_TRUE(parseRechargeReply("0|无记录").empty());
}

TEST(StatementPaging, PageCountAndLabel) {
  // Thirty rows fill a page and a started page counts as one: 30 gives 1, 31 gives 2, and no rows
  // give no pages.
  const std::pair<long long, long long> counts[] = {{0, 0},  {1, 1},  {30, 1},
                                                    {31, 2}, {60, 2}, {61, 3}};
  for (const auto& [rows, pages] : counts) EXPECT_EQ(statementPageCount(rows), pages) << rows;
  // The largest count a reply can carry.
  EXPECT_EQ(statementPageCount(LLONG_MAX), LLONG_MAX / 30 + 1);
  // A count too large for long long is held at LLONG_MAX instead of wrapping. Rounding up by
  // adding 29 first would overflow there; LLONG_MAX leaves a remainder of 7 when divided by 30,
  // hence the quotient plus one above.
  EXPECT_EQ(parseStatementPage("99999999999999999999999|0|x").countValue, LLONG_MAX);

  EXPECT_EQ(PageLabel::parse("3/12").current, 3);
  EXPECT_EQ(PageLabel::parse("3/12").total, 12);
  EXPECT_EQ(PageLabel::parse("0/0").text(), "0/0");
  EXPECT_EQ(PageLabel::parse("2/x/5").total, 5);  // after the last "/"
  // An empty label reads as no pages, so a model that was never filled can still be parsed.
  EXPECT_EQ(PageLabel::parse("").total, 0);
}

// --- the pager against the sim ------------------------------------------------------------

// The default scenario gives demo01 75 SMS rows (3 pages) and 40 referral rows (2 pages).
class StatementPagerTest : public ::testing::Test {
 protected:
  // Declaration order matters: the pagers' initializers use the server, the clock, the mode and
  // the models, so these must be constructed before the pagers and destroyed after them.
  SimServer sim;
  ManualClock clock;
  // One mode object is handed to both pagers, so a search in one list changes the endpoint the
  // other asks next.
  StatementSearchMode mode;
  StatementModel sms, referral;
  StatementPager smsPager{kSmsDetailsList, sms, mode, fixedRequestContext(test::demoContext(sim)),
                          clock};
  StatementPager referralPager{kReferralDetailsList, referral, mode,
                               fixedRequestContext(test::demoContext(sim)), clock};

  // An EXPECT does not stop the helper, so an empty log needs its own return value; back() on an
  // empty vector is undefined.
  test::LoggedRequest lastRequest() {
    const auto all = sim.requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? test::LoggedRequest{} : all.back();
  }
};

TEST_F(StatementPagerTest, PagesThroughTheSmsDetails) {
  smsPager.refresh(nullptr);
  StatementState s = sms.snapshot();
  EXPECT_EQ(s.label, "1/3");
  EXPECT_EQ(s.count, "75");
  EXPECT_EQ(s.total, "37.50");
  ASSERT_EQ(s.rows.size(), 30u);
  EXPECT_EQ(lastRequest().endpoint, "yh_mx");
  // The first page is asked for without a page number; later pages carry theirs in "y".
  EXPECT_EQ(lastRequest().param("y"), "");

  // A page turn returns a text only when it is refused; a turn that was carried out returns
  // nothing.
  EXPECT_EQ(smsPager.previousPage("", nullptr), std::string(kFirstPageAlready));

  EXPECT_FALSE(smsPager.nextPage("", nullptr));
  s = sms.snapshot();
  EXPECT_EQ(s.label, "2/3");
  EXPECT_EQ(lastRequest().endpoint, "yh_mx");
  EXPECT_EQ(lastRequest().param("y"), "2");
  ASSERT_EQ(s.rows.size(), 30u);
  EXPECT_EQ(s.rows[0][0], "1");  // "序号" restarts on every page

  EXPECT_FALSE(smsPager.nextPage("", nullptr));
  EXPECT_EQ(sms.snapshot().rows.size(), 15u);
  // With the log cleared, an empty log afterwards proves that the refusal on page 3 of 3 comes
  // from the label alone, without a request.
  sim.clearLog();
  EXPECT_EQ(smsPager.nextPage("", nullptr), std::string(kLastPageAlready));
  EXPECT_TRUE(sim.requests().empty());

  EXPECT_FALSE(smsPager.previousPage("", nullptr));
  EXPECT_EQ(sms.snapshot().label, "2/3");
  EXPECT_EQ(lastRequest().param("y"), "2");

  smsPager.lastPage("", nullptr);
  EXPECT_EQ(sms.snapshot().label, "3/3");
  EXPECT_EQ(lastRequest().param("y"), "3");

  smsPager.firstPage("", nullptr);
  EXPECT_EQ(sms.snapshot().label, "1/3");
  EXPECT_EQ(lastRequest().param("y"), "");
}

TEST_F(StatementPagerTest, SearchModeIsSharedByBothPagers) {
  referralPager.refresh(nullptr);
  EXPECT_EQ(referral.snapshot().label, "1/2");
  EXPECT_EQ(referral.snapshot().total, "2.00");

  // The search matches 25 of the 75 rows, which fit on one page, so the label falls from "1/3" to
  // "1/1".
  smsPager.search("1235", nullptr);
  EXPECT_TRUE(mode.on());
  EXPECT_EQ(lastRequest().endpoint, "yh_mx_s");
  EXPECT_EQ(lastRequest().param("n"), "1235");
  EXPECT_EQ(sms.snapshot().count, "25");
  EXPECT_EQ(sms.snapshot().label, "1/1");

  // The referral page's next page now asks its search endpoint with its own box's text.
  EXPECT_FALSE(referralPager.nextPage("13800138", nullptr));
  const auto request = lastRequest();
  EXPECT_EQ(request.endpoint, "tj_mx_s");
  EXPECT_EQ(request.param("n"), "13800138");
  EXPECT_EQ(request.param("y"), "2");
  // The raw path pins the order of the parameters, which looking them up by name cannot show.
  EXPECT_NE(request.rawPath.find("&n=13800138&y=2"), std::string::npos);

  // A search that finds nothing leaves the mode on and shows the empty state.
  smsPager.search("no-such", nullptr);
  EXPECT_TRUE(mode.on());
  EXPECT_EQ(sms.snapshot().label, "0/0");
  EXPECT_EQ(sms.snapshot().count, "0");
  EXPECT_TRUE(sms.snapshot().rows.empty());

  // A refresh of either pager ends search mode for both, and its own request already goes to the
  // plain endpoint.
  referralPager.refresh(nullptr);
  EXPECT_FALSE(mode.on());
  EXPECT_EQ(lastRequest().endpoint, "tj_mx");
}

TEST_F(StatementPagerTest, EmptySearchAndLastPageOfNothingGoOnTheWire) {
  smsPager.search("", nullptr);
  const auto request = lastRequest();
  EXPECT_EQ(request.endpoint, "yh_mx_s");
  ASSERT_EQ(request.params.size(), 3u);
  // Comparing the whole pair shows that "n" is sent with an empty value and not left out.
  EXPECT_EQ(request.params[2], (std::pair<std::string, std::string>{"n", ""}));

  StatementModel fresh;
  // The fixture's mode is still on after the search above, so this pager gets its own mode, which
  // starts off, and asks the plain endpoint.
  StatementSearchMode off;
  StatementPager pager(kSmsDetailsList, fresh, off, fixedRequestContext(test::demoContext(sim)),
                       clock);
  // The model was never refreshed, so its page total is 0 and that number is sent as it is.
  pager.lastPage("", nullptr);
  EXPECT_EQ(lastRequest().endpoint, "yh_mx");
  EXPECT_EQ(lastRequest().param("y"), "0");
}

// No answer is an empty reply: the operations that rewrite the labels show an empty list,
// "0", "0" and "0/0"; a page turn keeps its new page number over an empty list, totals kept.
TEST_F(StatementPagerTest, NoAnswerIsAnEmptyReply) {
  using Op = std::function<void(StatementPager&)>;
  struct Case {
    const char* name;
    Op before;  // with the platform answering
    Op op;      // with no answer
    const char* label;
    const char* count;
  };
  const Op nothing = [](StatementPager&) {};
  const Case cases[] = {
      {"refresh", nothing, [](StatementPager& p) { p.refresh(nullptr); }, "0/0", "0"},
      {"search", nothing, [](StatementPager& p) { p.search("1235", nullptr); }, "0/0", "0"},
      {"first page", nothing, [](StatementPager& p) { p.firstPage("", nullptr); }, "0/0", "0"},
      {"last page", nothing, [](StatementPager& p) { p.lastPage("", nullptr); }, "0/0", "0"},
      {"next page", nothing, [](StatementPager& p) { EXPECT_FALSE(p.nextPage("", nullptr)); },
       "2/3", "75"},
      {"previous page", [](StatementPager& p) { EXPECT_FALSE(p.nextPage("", nullptr)); },
       [](StatementPager& p) { EXPECT_FALSE(p.previousPage("", nullptr)); }, "1/3", "75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Server, mode and model outlive a case, so each one starts again from an answering platform,
    // search off and a filled first page.
    sim.clearFaults();
    mode.set(false);
    smsPager.refresh(nullptr);
    ASSERT_EQ(sms.snapshot().label, "1/3");
    ASSERT_FALSE(sms.snapshot().rows.empty());
    // This runs before the fault is set, so that the "previous page" case really stands on page 2
    // when the answers stop.
    c.before(smsPager);
    sim.injectFault({{"endpoint", "*"}, {"mode", "close"}});
    c.op(smsPager);
    const StatementState s = sms.snapshot();
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.label, c.label);
    EXPECT_EQ(s.count, c.count);
    // The total goes with the count: both are reset to "0" or both are kept. The std::string makes
    // this a comparison of contents, not of pointers.
    EXPECT_EQ(s.total, std::string(c.count) == "0" ? "0" : "37.50");
  }

  // An answer without rows on a page turn: the same.
  sim.clearFaults();
  smsPager.refresh(nullptr);
  // The reply itself says count 0 and total 0, yet a page turn takes only rows from it, so "2/3"
  // and "75" stay.
  sim.injectFault({{"endpoint", "yh_mx"}, {"mode", "raw"}, {"raw", "0|0|"}});
  EXPECT_FALSE(smsPager.nextPage("", nullptr));
  EXPECT_EQ(sms.snapshot().label, "2/3");
  EXPECT_TRUE(sms.snapshot().rows.empty());
  EXPECT_EQ(sms.snapshot().count, "75");
}

TEST_F(StatementPagerTest, NoAnswerEmptiesTheWithdrawalsAndRecharges) {
  StatementModel withdrawals, recharges;
  StatementRecords w(StatementRecords::Kind::Withdrawals, withdrawals,
                     fixedRequestContext(test::demoContext(sim)), clock);
  StatementRecords r(StatementRecords::Kind::Recharges, recharges,
                     fixedRequestContext(test::demoContext(sim)), clock);
  w.refresh(nullptr);
  r.refresh(nullptr);
  // Both lists must hold rows first, or their being empty later would prove nothing.
  ASSERT_FALSE(withdrawals.snapshot().rows.empty());
  ASSERT_FALSE(recharges.snapshot().rows.empty());
  sim.injectFault({{"endpoint", "*"}, {"mode", "close"}});
  w.refresh(nullptr);
  r.refresh(nullptr);
  EXPECT_TRUE(withdrawals.snapshot().rows.empty());
  EXPECT_TRUE(recharges.snapshot().rows.empty());
}

TEST_F(StatementPagerTest, WithdrawalsAndRechargesFromTheSim) {
  StatementModel withdrawals, recharges;
  StatementRecords w(StatementRecords::Kind::Withdrawals, withdrawals,
                     fixedRequestContext(test::demoContext(sim)), clock);
  StatementRecords r(StatementRecords::Kind::Recharges, recharges,
                     fixedRequestContext(test::demoContext(sim)), clock);
  w.refresh(nullptr);
  r.refresh(nullptr);
  ASSERT_EQ(withdrawals.snapshot().rows.size(), 2u);
  EXPECT_EQ(withdrawals.snapshot().rows[1],
            (StatementCells{"2", "张三", "demo01@example.com", "20.00", "2026-02-05 09:00:00",
                            "处理中"}));
  ASSERT_EQ(recharges.snapshot().rows.size(), 3u);
  EXPECT_EQ(recharges.snapshot().rows[0][1], "CZ202603010003");  // newest first
  EXPECT_EQ(recharges.snapshot().rows[2][1], "CZ202601010001");
  // The port cannot be seen in the model, so it is read from the request log; at(0) throws, and so
  // fails the test, if the list was never asked for.
  EXPECT_EQ(sim.requests("tx_mx").at(0).port, 130);
}

}  // namespace
}  // namespace smsdesk
