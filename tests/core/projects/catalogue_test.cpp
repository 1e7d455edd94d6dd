// The catalogue page against the simulated platform.
#include "core/projects/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/clock.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/numbers/project_pickers.h"
#include "core/projects/project_application.h"
#include "demo_context.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using test::SimServer;

// Makes the next replies of `endpoint` the given text, as GBK bytes.
void replyWith(SimServer& sim, const std::string& endpoint, const std::string& text) {
  sim.injectFault({{"endpoint", endpoint}, {"mode", "raw"}, {"raw", text}});
}

// --- pure rules -------------------------------------------------------------------------

TEST(CatalogueRules, TypeRuleDiffersFromThePickers) {
  // The last member tells whether the number page's favourites picker lists a project of that
  // name, which does not always follow from the type.
  struct Case {
    const char* name;
    const char* type;
    bool inNumberPicker;
  };
  const Case cases[] = {
      {"短信发送号码测试", "发短信", false},
      {"发送验证", "收短信", false},  // listed as receive, yet the picker leaves it out
      {"某应用", "收短信", true},
      {"某应用(发送号码:1069001)", "发短信", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogueTypeText(c.name), c.type);
    // Three fields and no closing "#c+": the favourites reader takes the last row without its
    // terminator.
    const std::string reply = std::string("1234#c-") + c.name + "#c-0.5";
    const auto items = favouriteItemsFromReply(reply);
    // The reply holds a single row, so the front item is the "no favourites" text exactly when the
    // picker left that row out.
    EXPECT_EQ(items.front() != kNoFavouritesItem, c.inNumberPicker);
  }
}

// Here 1000 is already a real id, whereas the number page's context menu starts at 1001. Text that
// is not a number and an empty id give no menu in the views tested. For a valid id the view alone
// decides between adding and removing.
TEST(CatalogueRules, MenuOpensOnlyForRealProjectIds) {
  struct Case {
    const char* id;
    bool favouritesView;
    FavouriteMenu menu;
  };
  const Case cases[] = {
      {"999", false, FavouriteMenu::None},   {"abc", false, FavouriteMenu::None},
      {"", true, FavouriteMenu::None},       {"1000", false, FavouriteMenu::Add},
      {"1000", true, FavouriteMenu::Remove}, {"2001", true, FavouriteMenu::Remove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(favouriteMenuFor(c.id, c.favouritesView), c.menu);
  }
}

TEST(CatalogueRules, BusyPulseStepsThroughTheBarWithPauses) {
  // The manual clock adds up the pauses instead of waiting, so the test takes no real time. Five
  // steps with 500 ms in total make an average of 100 ms a step.
  ManualClock clock;
  std::vector<int> positions;
  EXPECT_TRUE(busyPulse(clock, nullptr, [&](int p) { positions.push_back(p); }));
  EXPECT_EQ(positions, (std::vector<int>{20, 40, 60, 80, 100}));
  EXPECT_EQ(clock.paused(), Millis(500));

  // With the stop already requested the pulse reports false, which tells the caller that it did
  // not run to its end. The progress callback may be left empty.
  StopSignal stop;
  stop.requestStop();
  EXPECT_FALSE(busyPulse(clock, &stop, {}));
}

// --- catalogue and favourites against the sim -------------------------------------------

TEST(Catalogue, RowsNeedFiveFieldsAndTheFifthIsTheFavouriteFlag) {
  SimServer sim;
  // Spaces, ASCII and ideographic, vanish before splitting, even inside names and prices.
  replyWith(sim, "liebiao_xm",
            "1234#c-某 应用#c-0.5 0#c-x#c-0#c+"
            "1235#c-短信发送号码测试#c-1.00#c-x#c-1#c+"
            "1236#c-某\u3000购物#c-2#c-x#c-是#c+"
            "1237#c-四个字段#c-1#c-x#c+");
  std::vector<int> progress;
  const auto rows =
      loadCatalogue(test::demoContext(sim), nullptr, [&](int p) { progress.push_back(p); });

  // In the first row "0.5 0" closes up to "0.50" and the flag "0" becomes an empty mark. The flags
  // "1" and "是" both become "√", so the flag is not compared with "1" alone. 1237 has four fields
  // and is dropped. The fourth field is not carried into the row.
  const std::vector<CatalogueRow> expected = {
      {"1234", "某应用", "0.50", "收短信", ""},
      {"1235", "短信发送号码测试", "1.00", "发短信", "√"},
      {"1236", "某购物", "2", "收短信", "√"},
  };
  EXPECT_EQ(rows, expected);
  // Progress is reported exactly once in the whole load.
  EXPECT_EQ(progress, std::vector<int>{kCatalogueArrivedPosition});

  // The full list and the search share one endpoint; an empty ss asks for everything.
  const auto sent = sim.requests("liebiao_xm");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("lx"), "1");
  EXPECT_EQ(sent[0].param("ss"), "");
}

// An empty body and an HTTP error look the same to the caller: no rows and no exception. The first
// fault is cleared so that the second load meets the status fault alone.
TEST(Catalogue, EmptyOrFailedReplyLeavesTheListEmpty) {
  SimServer sim;
  replyWith(sim, "liebiao_xm", "");
  EXPECT_TRUE(loadCatalogue(test::demoContext(sim)).empty());
  sim.clearFaults();
  sim.injectFault({{"endpoint", "liebiao_xm"}, {"mode", "status"}, {"status", 500}});
  EXPECT_TRUE(loadCatalogue(test::demoContext(sim)).empty());
}

TEST(Catalogue, SearchSendsTheKeywordAsTypedAndRefusesAnEmptyOne) {
  SimServer sim;
  const auto context = test::demoContext(sim);

  // The refusal happens before any request, because an empty ss would ask for the whole catalogue
  // instead of a search.
  const auto refused = searchCatalogue(context, "");
  EXPECT_EQ(refused.message, kCatalogueKeywordMissing);
  EXPECT_TRUE(sim.requests("liebiao_xm").empty());

  // Leading and inner spaces must arrive untrimmed. "a&b=c" has to be encoded, or the platform
  // would read b as a parameter of its own; the count of four catches that.
  for (const std::string keyword : {" 12 3", "a&b=c", "某应用"}) {
    // The log is emptied on every pass so that the size check counts this keyword's request alone.
    sim.clearLog();
    const auto found = searchCatalogue(context, keyword);
    EXPECT_TRUE(found.message.empty());
    const auto sent = sim.requests("liebiao_xm");
    ASSERT_EQ(sent.size(), 1u) << keyword;
    EXPECT_EQ(sent[0].param("ss"), keyword);
    EXPECT_EQ(sent[0].params.size(), 4u) << keyword;  // username, password, lx, ss
  }
}

// Favourites come from another endpoint than the catalogue, and the rows loaded from it all have
// to carry the mark.
TEST(Catalogue, FavouritesAreAllMarked) {
  SimServer sim;
  const auto rows = loadFavourites(test::demoContext(sim));
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) EXPECT_EQ(row.favourite, "√") << row.id;
  const auto sent = sim.requests("xiangmu_ysc");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("l"), "");
}

TEST(Catalogue, AddedFavouriteArrivesWholeAndReachesTheNumberPageLastFirst) {
  SimServer sim;
  const auto context = test::demoContext(sim);
  // Taken before the add, so that the size check below measures the change and does not depend on
  // how many favourites the sim starts with.
  const auto before = loadNumberPageFavourites(test::demoContext(sim));

  // The id parameter carries id, name and price joined by "#c-", not just the id. The type and the
  // mark stay out of it.
  const auto outcome = addFavourite(context, CatalogueRow{"1236", "某购物", "1.00", "收短信", ""});
  EXPECT_TRUE(outcome.sent);
  EXPECT_TRUE(outcome.added) << outcome.message;
  const auto sent = sim.requests("xiangmu_shouchan");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("id"), "1236#c-某购物#c-1.00");

  // The number page's picker lists favourites last-first, so the new one comes first.
  const auto after = loadNumberPageFavourites(test::demoContext(sim));
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(projectIdOf(after.front()), 1236);
}

TEST(Catalogue, FavouriteIdValueReachesThePlatformWhole) {
  SimServer sim;
  // An unencoded "#" would start a URL fragment and cut the value down to "1234". The count of
  // three shows that no piece of the value turned into a parameter either.
  addFavourite(test::demoContext(sim), CatalogueRow{"1234", "AB", "0.5", "收短信", ""});
  const auto sent = sim.requests("xiangmu_shouchan");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("id"), "1234#c-AB#c-0.5");
  EXPECT_EQ(sent[0].params.size(), 3u);
}

TEST(Catalogue, FavouriteCommandsOutcomes) {
  SimServer sim;
  const auto context = test::demoContext(sim);

  // No id: nothing is sent.
  EXPECT_FALSE(addFavourite(context, CatalogueRow{}).sent);
  // A refusal is shown as it came.
  replyWith(sim, "xiangmu_shouchan", "0|项目不存在");
  // Sent and added are separate answers: the request went out, yet the platform said no. The
  // message is then the raw reply, with its "0|" prefix.
  const auto refused = addFavourite(context, CatalogueRow{"1999", "X", "1", "收短信", ""});
  EXPECT_TRUE(refused.sent);
  EXPECT_FALSE(refused.added);
  EXPECT_EQ(refused.message, "0|项目不存在");
  // Drops the canned refusal so that the sim answers for itself again, and empties the log so that
  // the checks below count from here.
  sim.clearFaults();
  sim.clearLog();

  // An id below 1000 or one that is not a number is refused locally, by the same limit that
  // decides whether the menu opens.
  EXPECT_FALSE(removeFavourite(context, "999"));
  EXPECT_FALSE(removeFavourite(context, "abc"));
  EXPECT_TRUE(sim.requests("xiangmu_qxsc").empty());

  EXPECT_TRUE(removeFavourite(context, "1234"));
  const auto sent = sim.requests("xiangmu_qxsc");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("id"), "1234");
  // Loading the list again shows that the removal took effect on the platform and was not just
  // reported.
  for (const auto& row : loadFavourites(context)) EXPECT_NE(row.id, "1234");
}

TEST(CatalogueCommands, ALateReplyNeverTouchesARowOfAnotherList) {
  SimServer sim;
  // The commands write into this model and the test reads it afterwards, so it is declared before
  // them and outlives them.
  CatalogueModel model;
  ManualClock clock;
  CatalogueCommands commands(model, fixedRequestContext(test::demoContext(sim)), clock);
  // clearRows() empties the list and hands out a new generation. Whoever fills or marks rows later
  // has to pass that number back, and a stale one is ignored.
  const auto first = model.clearRows(false);
  commands.load(first, nullptr);
  ASSERT_FALSE(model.snapshot().rows.empty());

  // The list was replaced while the favourite was on its way: nothing is marked.
  const auto second = model.clearRows(false);
  model.showRows(second, {CatalogueRow{"1236", "某购物", "1.00", "收短信", ""}});
  // Index 0 exists in the new list as well, so the generation is the one thing that keeps the mark
  // off the wrong row.
  EXPECT_FALSE(commands.addFavourite(first, 0, nullptr));
  EXPECT_EQ(model.snapshot().rows[0].favourite, "");
  // A list that arrives after a newer one was started is dropped.
  EXPECT_FALSE(model.showRows(first, {}));
  EXPECT_EQ(model.snapshot().rows.size(), 1u);

  // The row of the list shown is marked; removing a favourite renumbers the list.
  EXPECT_FALSE(commands.addFavourite(second, 0, nullptr));
  // The add's result is false here just as it was for the stale list, so it does not tell whether
  // a row was marked; the row itself has to be checked.
  EXPECT_EQ(model.snapshot().rows[0].favourite, "√");
  // Removing a row shifts the indexes behind it, so the model moves to a new generation and any
  // command still holding the old one misses.
  commands.removeFavourite(second, 0, nullptr);
  EXPECT_TRUE(model.snapshot().rows.empty());
  EXPECT_NE(model.snapshot().generation, second);
}

}  // namespace
}  // namespace smsdesk
