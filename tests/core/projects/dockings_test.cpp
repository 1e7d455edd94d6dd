// Exclusive dockings: the reply readers, the find, the client-side checks, and the commands
// against the simulated platform with their effect on its state.
#include "core/projects/dockings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/net/clock.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::SimServer;

// Builds the nine fields a listed row needs, in wire order: state, code, project, price, then five
// more, of which the "500" is shown. The closing "#c+" is left to the caller, so a last row
// without it gets tested too.
std::string row9(const std::string& state, const std::string& code, const std::string& project) {
  return state + "#c-" + code + "#c-" + project + "#c-0.40#c-m#c-500#c-t#c-0#c-0";
}

// --- reply readers ------------------------------------------------------------------------

TEST(DockingReply, RowsAsShown) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<DockingRow> rows;
  };
  // The expected rows are in display order: code, name, price, type, state and the sixth wire
  // field. Spaces survive here, unlike in the catalogue's reader. The refusal "0|暂无对接" needs no
  // rule of its own, because it splits into a single field and falls to the nine-field minimum.
  const Case cases[] = {
      {"receive project",
       row9("正常", "ZS2026A0001MOU", "某应用") + "#c+",
       {{"ZS2026A0001MOU", "某应用", "0.40", "收短信", "正常", "500"}}},
      {"send project shows the name before (发送",
       row9("暂停", "ZS2026A0002FAS", "某应用(发送号码:N1)"),
       {{"ZS2026A0002FAS", "某应用", "0.40", "发短信", "暂停", "500"}}},
      {"spaces are kept",
       row9(" 正常", "ZS 2026", "某 应用"),
       {{"ZS 2026", "某 应用", "0.40", "收短信", " 正常", "500"}}},
      {"a row of 8 fields is skipped",
       "正常#c-ZS2026A0001MOU#c-某应用#c-0.40#c-m#c-500#c-t#c-0#c+" +
           row9("正常", "ZS2026A0003SHP", "某购物"),
       {{"ZS2026A0003SHP", "某购物", "0.40", "收短信", "正常", "500"}}},
      {"a refusal has no rows", "0|暂无对接", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseDockingReply(c.reply), c.rows);
  }
}

TEST(DockingReply, PublicListCapsAtFiftyWithoutFilterAndFiltersWholeRowsOtherwise) {
  std::string reply;
  // Every third of the 120 rows carries the keyword, which makes 40 matches spread over the whole
  // reply.
  for (int i = 1; i <= 120; ++i)
    reply += row9("正常", "GK2026PUBLIC" + std::to_string(i),
                  i % 3 == 0 ? "某应用" + std::to_string(i) : "Other" + std::to_string(i)) +
             "#c+";
  reply += "正常#c-SHORT-某应用-CODE#c-某应用#c+";  // short: taken by the filter, not listed

  // An empty filter lists the rows in reply order and stops at the cap, so rows 51 to 120 are left
  // out.
  const auto all = parsePublicDockingReply(reply, "");
  ASSERT_EQ(all.size(), kPublicDockingCap);
  EXPECT_EQ(all.front().code, "GK2026PUBLIC1");
  EXPECT_EQ(all.back().code, "GK2026PUBLIC50");
  EXPECT_EQ(all.front().state, "正常");  // the hidden column

  // The first 50 rows hold just 16 matches (3, 6, up to 48), so 40 proves that the filter runs
  // over the whole reply and not over the capped list. The short row contains the keyword too but
  // does not add to the count.
  EXPECT_EQ(parsePublicDockingReply(reply, "某应用").size(), 40u);
  // Case-sensitive, and the separators belong to the row text.
  EXPECT_EQ(parsePublicDockingReply(reply, "other").size(), 0u);
  // The separator pins the name's end: "Other1" alone would also match Other10, Other11 and more,
  // while "Other1#c-" fits one row.
  EXPECT_EQ(parsePublicDockingReply(reply, "Other1#c-").size(), 1u);
  EXPECT_EQ(parsePublicDockingReply(reply, "GK2026PUBLIC11").size(), 11u);  // 11, 110..119
}

// --- checks, menus, find ------------------------------------------------------------------

TEST(DockingRules, JoinCodeNeedsMoreThanTwelveGbkBytesAfterTrimming) {
  struct Case {
    const char* box;
    bool refused;
  };
  // The length is taken after trimming and in GBK, where each of these Chinese characters is two
  // bytes: six of them make 12 and are refused, and one more digit makes 13 and passes. In UTF-8
  // the same six would be 18 bytes and slip through. Twelve digits with four spaces around them
  // are 16 bytes as typed, but still refused.
  const Case cases[] = {
      {"123456789012", true},
      {"1234567890123", false},
      {"  123456789012  ", true},
      {" 1234567890123 ", false},
      {"对接码对接码", true},
      {"对接码对接码1", false},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    // An empty string means there is no problem.
    EXPECT_EQ(joinCodeProblem(c.box), c.refused ? std::string(kDockingCodeWrong) : "");
  }
  EXPECT_EQ(trimSpaces("\u3000 ab c \u3000"), "ab c");
}

TEST(DockingRules, MenuAndSwitchChecksFollowTheRowState) {
  // Without a code there is no row to act on, so refreshing is all that is offered, whatever the
  // state. "暂停" leads to Resume; the other states tested, even "审核中", lead to Pause.
  EXPECT_EQ(dockingMenuFor("", "暂停"), DockingMenu::Refresh);
  EXPECT_EQ(dockingMenuFor("ZS2026A0001MOU", "暂停"), DockingMenu::Resume);
  EXPECT_EQ(dockingMenuFor("ZS2026A0001MOU", "正常"), DockingMenu::Pause);
  EXPECT_EQ(dockingMenuFor("ZS2026A0001MOU", "审核中"), DockingMenu::Pause);

  // The flag is true for pausing. Pausing needs the state "正常" and otherwise ends without a word,
  // while resuming goes ahead from "审核中". The menu does offer Pause for such a row, so this check
  // is what stops it.
  DockingRow row{"ZS2026A0001MOU", "某应用", "0.40", "收短信", "审核中", "5"};
  EXPECT_EQ(switchCheck(&row, true), SwitchCheck::Silent);
  EXPECT_EQ(switchCheck(&row, false), SwitchCheck::Go);
  row.state = "正常";
  EXPECT_EQ(switchCheck(&row, true), SwitchCheck::Go);
  // A code that is too short is refused although the state would allow the switch, and so is a
  // missing row.
  row.code = "SHORT";
  EXPECT_EQ(switchCheck(&row, true), SwitchCheck::Refuse);
  EXPECT_EQ(switchCheck(nullptr, false), SwitchCheck::Refuse);
  // The row still has the code "SHORT" here, so deleting treats a short code and a missing row
  // alike.
  EXPECT_EQ(deleteProblem(&row), kDockingDeleteNone);
  EXPECT_EQ(deleteProblem(nullptr), kDockingDeleteNone);
}

TEST(DockingFind, IgnoresCaseNeverWrapsAndKeepsTheMovedIndex) {
  // Rows 1 and 4 both contain "ab" in some letter case. The start row is included in the search,
  // and a start outside the list, -1 or 99, finds nothing instead of being pulled back into range.
  const std::vector<std::string> names = {"x", "AB", "y", "z", "ab1", "w", "q"};
  EXPECT_EQ(findRow(names, "ab", 0), 1u);
  EXPECT_EQ(findRow(names, "ab", 2), 4u);
  EXPECT_EQ(findRow(names, "ab", 5), std::nullopt);
  // Backwards from 3 the search passes "z" and "y" and stops at row 1.
  EXPECT_EQ(findRow(names, "ab", 3, true), 1u);
  EXPECT_EQ(findRow(names, "ab", -1), std::nullopt);
  EXPECT_EQ(findRow(names, "ab", 99, true), std::nullopt);

  // A miss keeps the index where that search began instead of returning to the last hit. From 4,
  // next() goes to 5 and then 6 without finding anything. previous() then searches from 5 down and
  // lands on 4 again, and the one after it starts at 3 and lands on 1.
  DockingFinder finder;
  EXPECT_EQ(finder.find(names, "ab1"), 4u);
  EXPECT_EQ(finder.next(names, "ab1"), std::nullopt);  // searched from 5
  EXPECT_EQ(finder.index(), 5);
  EXPECT_EQ(finder.next(names, "ab1"), std::nullopt);  // from 6
  EXPECT_EQ(finder.index(), 6);
  EXPECT_EQ(finder.previous(names, "AB"), 4u);  // from 5 backwards
  EXPECT_EQ(finder.previous(names, "AB"), 1u);  // from 3
  EXPECT_EQ(finder.index(), 1);
}

// --- commands against the sim -------------------------------------------------------------

class DockingCommandsTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared and destroyed in reverse. The commands
  // are built from the sim, the models and the clock, so they have to stay last.
  SimServer sim;
  ManualClock clock;
  DockingListModel own, published;
  DockingCommands commands{own, published, fixedRequestContext(test::demoContext(sim)), clock};

  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& r : own.snapshot().rows) out.push_back(r.code);
    return out;
  }
  // The sim's state of a docking for demo01: "" when not a member.
  std::string memberState(const std::string& code) {
    const nlohmann::json state = sim.state();  // the loop reads into it: keep it alive
    for (const auto& d : state["dockings"])
      if (d["code"] == code) return d["members"].value("demo01", std::string());
    // A code the sim does not know gives "?", so a mistyped code cannot pass for a docking that
    // demo01 has simply not joined.
    return "?";
  }
  // A missing code gives the size of the list, which is past the last row. The index holds until
  // the list is next loaded, so the tests ask for it again after each change.
  std::size_t indexOf(const std::string& code) const {
    const auto c = codes();
    return static_cast<std::size_t>(std::find(c.begin(), c.end(), code) - c.begin());
  }
};

TEST_F(DockingCommandsTest, JoinPauseResumeDeleteOnTheWireAndInTheSim) {
  commands.loadDockings(nullptr);
  EXPECT_EQ(codes(), (std::vector<std::string>{"ZS2026A0001MOU", "ZS2026A0002FAS"}));
  // The second docking is a send project: its type comes from the project text, and the name shown
  // stops before the "(发送" part.
  EXPECT_EQ(own.snapshot().rows[1].type, "发短信");
  EXPECT_EQ(own.snapshot().rows[1].name, "某应用");
  EXPECT_EQ(own.snapshot().barPosition, 100);

  // Drops the first load from the log, so the single list request counted further down is the
  // reload caused by the join.
  sim.clearLog();
  const JoinOutcome joined = commands.joinDocking("  ZS2026A0003SHP ", nullptr);
  EXPECT_TRUE(joined.joined);
  // A successful join carries no message at all; the platform's text is kept for refusals.
  EXPECT_FALSE(joined.message);
  const auto joins = sim.requests("yh_zs_jr");
  ASSERT_EQ(joins.size(), 1u);
  // The spaces around the typed code are gone before it is sent.
  EXPECT_EQ(joins[0].param("d"), "ZS2026A0003SHP");
  EXPECT_EQ(memberState("ZS2026A0003SHP"), "正常");
  EXPECT_EQ(codes().size(), 3u);  // reloaded after the join
  EXPECT_EQ(sim.requests("yh_zs_lb").size(), 1u);

  // Pause, then resume: the same request flips the state both here and there.
  auto generation = own.generation();
  // The join reloaded the list, so both the index and the generation are read after it.
  std::size_t index = indexOf("ZS2026A0003SHP");
  // No message means success. The row is updated in place without a reload, which is why the same
  // generation and index still serve for the resume below.
  EXPECT_FALSE(commands.switchDocking(generation, index, true, nullptr));
  EXPECT_EQ(memberState("ZS2026A0003SHP"), "暂停");
  EXPECT_EQ(own.snapshot().rows[index].state, "暂停");
  EXPECT_FALSE(commands.switchDocking(generation, index, false, nullptr));
  EXPECT_EQ(memberState("ZS2026A0003SHP"), "正常");
  EXPECT_EQ(own.snapshot().rows[index].state, "正常");
  // Pausing and resuming send the same endpoint the same code. The platform toggles the state, so
  // a request sent for a row already in the wanted state would flip it the wrong way.
  const auto switches = sim.requests("yh_zs_fhzt");
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[1].param("d"), "ZS2026A0003SHP");

  // Pausing a paused row stops silently, without a request.
  generation = own.generation();
  index = indexOf("ZS2026A0002FAS");
  EXPECT_FALSE(commands.switchDocking(generation, index, true, nullptr));
  // The count is still two, so the silent stop came before the request and not from the platform's
  // answer.
  EXPECT_EQ(sim.requests("yh_zs_fhzt").size(), 2u);

  EXPECT_FALSE(commands.deleteDocking(generation, index, nullptr));
  // at(0) throws when no request was made, which fails the test cleanly instead of reading past
  // the end.
  EXPECT_EQ(sim.requests("yh_zs_sc").at(0).param("d"), "ZS2026A0002FAS");
  EXPECT_EQ(memberState("ZS2026A0002FAS"), "");
  EXPECT_EQ(codes(), (std::vector<std::string>{"ZS2026A0001MOU", "ZS2026A0003SHP"}));
}

TEST_F(DockingCommandsTest, RefusalsAreShownAndChangeNothing) {
  commands.loadDockings(nullptr);
  sim.clearLog();

  const JoinOutcome shortCode = commands.joinDocking("123456789012", nullptr);
  EXPECT_FALSE(shortCode.joined);
  EXPECT_EQ(shortCode.message, std::string(kDockingCodeWrong));
  EXPECT_TRUE(sim.requests("yh_zs_jr").empty());

  // Fourteen characters pass the local length check, so this refusal comes from the platform and
  // is shown word for word.
  const JoinOutcome unknown = commands.joinDocking("NO-SUCH-CODE-1", nullptr);
  EXPECT_FALSE(unknown.joined);
  EXPECT_EQ(unknown.message, std::string("0|对接码不存在"));
  EXPECT_TRUE(sim.requests("yh_zs_lb").empty());  // no reload after a refusal

  // The canned refusal keeps the sim from deleting anything, and the list must then keep both of
  // its rows.
  sim.injectFault({{"endpoint", "yh_zs_sc"}, {"mode", "raw"}, {"raw", "0|删除失败,请联系卡商"}});
  EXPECT_EQ(commands.deleteDocking(own.generation(), 0, nullptr),
            std::string("0|删除失败,请联系卡商"));
  EXPECT_EQ(codes().size(), 2u);
  sim.injectFault({{"endpoint", "yh_zs_fhzt"}, {"mode", "raw"}, {"raw", "0|操作太频繁"}});
  EXPECT_EQ(commands.switchDocking(own.generation(), 0, true, nullptr),
            std::string("0|操作太频繁"));
  // The shown state follows a confirmed switch, so after a refusal the row and the sim still agree
  // on "正常".
  EXPECT_EQ(own.snapshot().rows[0].state, "正常");
  EXPECT_EQ(memberState("ZS2026A0001MOU"), "正常");

  // A row that went meanwhile (another generation) is refused without a request.
  sim.clearLog();
  // Row 0 exists, so the generation that does not match is the sole reason for the refusal.
  EXPECT_EQ(commands.deleteDocking(own.generation() + 1, 0, nullptr),
            std::string(kDockingDeleteNone));
  EXPECT_TRUE(sim.requests("yh_zs_sc").empty());
}

// No answer is an empty reply: the lists are emptied (their rows go before the request), and
// join, delete, pause and the public join show the empty message where they show a reply.
TEST_F(DockingCommandsTest, NoAnswerIsAnEmptyReply) {
  // Both lists have to be filled first, or finding them empty at the end would prove nothing.
  commands.loadDockings(nullptr);
  commands.loadPublicDockings("", nullptr);
  ASSERT_FALSE(own.snapshot().rows.empty());
  ASSERT_FALSE(published.snapshot().rows.empty());
  const auto ownBefore = own.snapshot().rows;
  // The "*" applies the fault to every endpoint, so each command below loses its connection.
  sim.injectFault({{"endpoint", "*"}, {"mode", "close"}});

  const JoinOutcome joined = commands.joinDocking("ZS2026A0003SHP", nullptr);
  EXPECT_FALSE(joined.joined);
  EXPECT_EQ(joined.message, std::string());
  // An empty message is not the same as no message: no value means the delete went through, while
  // an empty string is the reply of a platform that did not answer. Testing the text for emptiness
  // alone would mix up the two.
  EXPECT_EQ(commands.deleteDocking(own.generation(), 0, nullptr), std::string());
  EXPECT_EQ(commands.switchDocking(own.generation(), 0, true, nullptr), std::string());
  EXPECT_EQ(commands.joinPublicDocking("GK2026VIDEO0001", nullptr), std::string());
  EXPECT_EQ(own.snapshot().rows, ownBefore);  // nothing was confirmed

  // Loading differs from the commands above: those leave the rows alone when no answer comes,
  // while a failed load leaves the list empty.
  commands.loadDockings(nullptr);
  commands.loadPublicDockings("", nullptr);
  EXPECT_TRUE(own.snapshot().rows.empty());
  EXPECT_TRUE(published.snapshot().rows.empty());

  // A reply without rows empties the list too.
  sim.clearFaults();
  commands.loadDockings(nullptr);
  // The list must be filled again before the next reply, otherwise its emptiness would be left
  // over from the failed load.
  ASSERT_FALSE(own.snapshot().rows.empty());
  sim.injectFault({{"endpoint", "yh_zs_lb"}, {"mode", "raw"}, {"raw", "0|暂无对接"}});
  commands.loadDockings(nullptr);
  EXPECT_TRUE(own.snapshot().rows.empty());
}

TEST_F(DockingCommandsTest, PublicListFilterAndJoin) {
  commands.loadPublicDockings("", nullptr);
  // The sim publishes more dockings than the cap, so an unfiltered load shows exactly the cap.
  EXPECT_EQ(published.snapshot().rows.size(), kPublicDockingCap);  // the sim has 61
  commands.loadPublicDockings("某视频", nullptr);
  ASSERT_EQ(published.snapshot().rows.size(), 1u);
  EXPECT_EQ(published.snapshot().rows[0].code, "GK2026VIDEO0001");

  sim.clearLog();
  // Unlike joinDocking(), the public join returns the platform's text on success as well. The
  // typed code is trimmed here too.
  EXPECT_EQ(commands.joinPublicDocking(" GK2026VIDEO0001 ", nullptr),
            std::string("1|加入对接成功"));
  EXPECT_EQ(sim.requests("yh_zs_jr").at(0).param("d"), "GK2026VIDEO0001");
  EXPECT_EQ(memberState("GK2026VIDEO0001"), "正常");
  // A second join is refused by the platform, and that reply is shown too.
  EXPECT_EQ(commands.joinPublicDocking("GK2026VIDEO0001", nullptr),
            std::string("0|您已加入该对接"));
  commands.loadDockings(nullptr);
  // The two dockings demo01 starts with plus the one joined; the refused second join added
  // nothing.
  EXPECT_EQ(codes().size(), 3u);
}

TEST_F(DockingCommandsTest, ACodeTravelsAsOneValue) {
  sim.clearLog();
  // The code is 16 characters long, so it passes the length check and does get sent. Unencoded,
  // the "&" would begin a second d parameter and the "#" would cut off the rest. The join's
  // outcome does not matter here, just what arrived.
  commands.joinDocking("ZS2026&d=OTHER#1", nullptr);
  const auto joins = sim.requests("yh_zs_jr");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].param("d"), "ZS2026&d=OTHER#1");
  EXPECT_EQ(joins[0].params.size(), 3u);  // username, password, d
}

}  // namespace
}  // namespace smsdesk
