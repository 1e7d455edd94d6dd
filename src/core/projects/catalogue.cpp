/*
 * Fetches the project catalogue and the favourites, parses them into rows, and keeps the page's
 * list in step with the commands run on it. The free functions each make at most one blocking
 * request and know nothing of the page. CatalogueCommands calls them and puts the results into
 * CatalogueModel, which changes its state under a lock and notifies from inside it. A generation
 * number ties them together: clearRows issues it, a command carries it through its request, and
 * the model refuses a result whose generation is no longer current.
 */
#include "core/projects/catalogue.h"

#include "core/common/platform_rules.h"
#include "core/net/api_request.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/project_pickers.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

// CatalogueModel::markFavourite writes the same mark as a literal, so change both together.
constexpr std::string_view kFavouriteMark = "√";

// Reads fields 0 to 2 unchecked; the callers ensure they exist by asking ListReply for rows of at
// least 3 or 5 fields. The type is worked out from the name, not taken from the reply.
CatalogueRow rowOf(const std::vector<std::string>& fields, bool favourite) {
  return CatalogueRow{fields[0], fields[1], fields[2], catalogueTypeText(fields[1]),
                      favourite ? std::string(kFavouriteMark) : std::string()};
}

ApiRequest catalogueRequest(const RequestContext& context, std::string_view keyword) {
  ApiRequest r(context.projectAddress, "liebiao_xm", context.credentials);
  r.add("lx", Composed{"1"}).add("ss", Typed{std::string(keyword)});
  return r;
}

std::vector<CatalogueRow> fetchCatalogue(const RequestContext& context, std::string_view keyword,
                                         const StopSignal* stop,
                                         const std::function<void(int)>& progress) {
  const std::string reply =
      askPlatform(catalogueRequest(context, keyword), RequestKind::Query, stop).value_or("");
  // Reported even when no text came, since a missing reply has already become an empty one.
  if (progress) progress(kCatalogueArrivedPosition);
  return parseCatalogueReply(reply);
}

}  // namespace

bool isSendProjectName(std::string_view name) {
  return projectKindOf(name) == ProjectKind::SendSms;
}

std::string catalogueTypeText(std::string_view name) {
  return std::string(projectKindText(projectKindOf(name)));
}

// Anything but exactly "0" in the fifth field marks the row as a favourite. Send-SMS projects stay
// in the list, unlike in searchItemsFromReply.
std::vector<CatalogueRow> parseCatalogueReply(std::string_view reply) {
  std::vector<CatalogueRow> out;
  for (const auto& f : ListReply(reply, ListReply::Spaces::RemoveAll).rows(5))
    out.push_back(rowOf(f, f[4] != "0"));
  return out;
}

// Keeps the reply's order, whereas the number page's favouriteItemsFromReply reverses it.
std::vector<CatalogueRow> parseFavouritesReply(std::string_view reply) {
  std::vector<CatalogueRow> out;
  for (const auto& f : ListReply(reply, ListReply::Spaces::RemoveAll).rows(3))
    out.push_back(rowOf(f, true));
  return out;
}

std::vector<CatalogueRow> loadCatalogue(const RequestContext& context, const StopSignal* stop,
                                        const std::function<void(int)>& progress) {
  return fetchCatalogue(context, "", stop, progress);
}

// Only a truly empty keyword is refused; a single space passes and is sent.
std::string catalogueKeywordProblem(std::string_view keyword) {
  return keyword.empty() ? std::string(kCatalogueKeywordMissing) : std::string();
}

// Either the message is set or a request was made. No message and no rows can mean no match, no
// answer or a stop.
CatalogueOutcome searchCatalogue(const RequestContext& context, std::string_view keyword,
                                 const StopSignal* stop, const std::function<void(int)>& progress) {
  CatalogueOutcome out;
  out.message = catalogueKeywordProblem(keyword);
  if (out.message.empty()) out.rows = fetchCatalogue(context, keyword, stop, progress);
  return out;
}

std::vector<CatalogueRow> loadFavourites(const RequestContext& context, const StopSignal* stop) {
  const ApiRequest r(context.projectAddress, "xiangmu_ysc", context.credentials);
  return parseFavouritesReply(askPlatform(r, RequestKind::Query, stop).value_or(""));
}

FavouriteMenu favouriteMenuFor(std::string_view idCell, bool favouritesView) {
  // The cell is turned into a number only for this check, so a cell of "999" opens no menu in
  // either view.
  if (!requestableProjectId(toWholeNumber(idCell))) return FavouriteMenu::None;
  return favouritesView ? FavouriteMenu::Remove : FavouriteMenu::Add;
}

AddFavouriteOutcome addFavourite(const RequestContext& context, const CatalogueRow& row,
                                 const StopSignal* stop) {
  AddFavouriteOutcome out;
  if (row.id.empty()) return out;
  ApiRequest r(context.projectAddress, "xiangmu_shouchan", context.credentials);
  // Composed from the row's cells; its "#" separators are escaped so the value arrives whole.
  r.add("id", Composed{row.id + "#c-" + row.name + "#c-" + row.price});
  const std::string reply = askPlatform(r, RequestKind::Action, stop).value_or("");
  // Set once askPlatform returns, whether or not an answer came. With no answer, sent is true,
  // added is false and the message is empty.
  out.sent = true;
  out.added = reply.find("成功") != std::string::npos;
  if (!out.added) out.message = reply;
  return out;
}

// False covers an id that was not sent, a refusal, a stop and no answer alike; the caller cannot
// tell them apart.
bool removeFavourite(const RequestContext& context, std::string_view idCell,
                     const StopSignal* stop) {
  if (!requestableProjectId(toWholeNumber(idCell))) return false;
  ApiRequest r(context.projectAddress, "xiangmu_qxsc", context.credentials);
  r.add("id", Composed{std::string(idCell)});
  return askPlatform(r, RequestKind::Action, stop).value_or("").find("成功") != std::string::npos;
}

// Takes about half a second when not stopped. The position is set before each pause, so a stop
// during the third pause leaves the bar at 60.
bool busyPulse(Clock& clock, const StopSignal* stop, const std::function<void(int)>& setPosition) {
  for (int position = 20; position <= 100; position += 20) {
    // Calling an empty std::function throws, so a caller without a bar may pass one only because
    // of this test.
    if (setPosition) setPosition(position);
    if (!clock.pause(Millis(100), stop)) return false;
  }
  return true;
}

// --- CatalogueModel -----------------------------------------------------------------------

unsigned long long CatalogueModel::clearRows(std::optional<bool> favouritesView) {
  // Emptying, counting up and notifying happen under one lock, so the returned generation belongs
  // to exactly this clearing. If one click gets 5 and the next gets 6, the late showRows(5, ...)
  // returns false and the newer list is untouched.
  return locked([&](CatalogueState& s) {
    s.rows.clear();
    ++s.generation;
    unsigned fields = kCatalogueRows;
    // Without a value the view stays as it is; with one, rows and view are told in a single
    // notification.
    if (favouritesView) {
      s.favouritesView = *favouritesView;
      fields |= kCatalogueView;
    }
    notify(fields, -1);
    return s.generation;
  });
}

// Leaves the generation unchanged, so the number from clearRows also addresses the rows shown
// here.
bool CatalogueModel::showRows(unsigned long long generation, std::vector<CatalogueRow> rows) {
  return locked([&](CatalogueState& s) {
    if (generation != s.generation) return false;
    s.rows = std::move(rows);
    notify(kCatalogueRows, -1);
    return true;
  });
}

bool CatalogueModel::markFavourite(unsigned long long generation, std::size_t index) {
  return locked([&](CatalogueState& s) {
    // The index check also covers a list that has been cleared but not yet filled, where the
    // generation already matches.
    if (generation != s.generation || index >= s.rows.size()) return false;
    s.rows[index].favourite = "√";
    notify(kCatalogueRow, static_cast<int>(index));
    return true;
  });
}

// With rows A, B and C, removing index 1 moves C from 2 to 1. A second removal with the old
// generation is refused instead of hitting the wrong row, and a load still running with it is
// dropped too.
bool CatalogueModel::removeRow(unsigned long long generation, std::size_t index) {
  return locked([&](CatalogueState& s) {
    if (generation != s.generation || index >= s.rows.size()) return false;
    s.rows.erase(s.rows.begin() + static_cast<std::ptrdiff_t>(index));
    // Indices after it have moved: rows handed out before are no longer addressable.
    ++s.generation;
    notify(kCatalogueRows, -1);
    return true;
  });
}

// Carries no generation, so a position from an older command is shown as well.
void CatalogueModel::setBarPosition(int position) {
  update(
      kCatalogueBar, [&](CatalogueState& s) { s.barPosition = position; }, -1);
}

void CatalogueModel::setFavouritesView(bool on) {
  update(
      kCatalogueView, [&](CatalogueState& s) { s.favouritesView = on; }, -1);
}

// --- CatalogueCommands ----------------------------------------------------------------------

CatalogueCommands::CatalogueCommands(CatalogueModel& model, RequestContextProvider context,
                                     Clock& clock)
    : model_(model), context_(std::move(context)), clock_(clock) {}

// The returned function captures this and must not outlive the CatalogueCommands object; here it
// is used only within a running command.
std::function<void(int)> CatalogueCommands::bar() {
  return [this](int position) { model_.setBarPosition(position); };
}

// Returns a copy, so no lock is held during the request that follows. The row may be gone by the
// time the reply arrives, which is why callers pass the generation to the model again.
std::optional<CatalogueRow> CatalogueCommands::rowAt(unsigned long long generation,
                                                     std::size_t index) const {
  const CatalogueState state = model_.snapshot();
  if (generation != state.generation || index >= state.rows.size()) return std::nullopt;
  return state.rows[index];
}

// The bar runs 0, 20 to 100, then 600 when the request returns. A stop during the pulse ends the
// command before the request and leaves the list alone.
void CatalogueCommands::load(unsigned long long generation, const StopSignal* stop) {
  model_.setBarPosition(0);
  if (!busyPulse(clock_, stop, bar())) return;
  auto rows = loadCatalogue(context_(), stop, bar());
  model_.showRows(generation, std::move(rows));
}

Notice CatalogueCommands::search(unsigned long long generation, std::string keyword,
                                 const StopSignal* stop) {
  model_.setBarPosition(0);
  if (!busyPulse(clock_, stop, bar())) return std::nullopt;
  CatalogueOutcome outcome = searchCatalogue(context_(), keyword, stop, bar());
  // An empty keyword is noticed only here, after the pulse, and leaves the rows as they are.
  if (!outcome.message.empty()) return outcome.message;
  model_.showRows(generation, std::move(outcome.rows));
  return std::nullopt;
}

void CatalogueCommands::loadFavourites(unsigned long long generation, const StopSignal* stop) {
  model_.setBarPosition(0);
  if (!busyPulse(clock_, stop, bar())) return;
  // The smsdesk:: prefix is needed because the member of the same name hides the free function. No
  // progress function is passed, so the bar stays at 100.
  model_.showRows(generation, smsdesk::loadFavourites(context_(), stop));
}

Notice CatalogueCommands::addFavourite(unsigned long long generation, std::size_t index,
                                       const StopSignal* stop) {
  const auto row = rowAt(generation, index);
  if (!row) return std::nullopt;
  const AddFavouriteOutcome outcome = smsdesk::addFavourite(context_(), *row, stop);
  if (outcome.added) {
    // Only the row the command was given, and only while it is still listed.
    model_.markFavourite(generation, index);
    return std::nullopt;
  }
  // A stopped request has no refusal to report, and a row with an empty id was never sent, so both
  // end silently. The pointer is tested first because stop may be null.
  if (outcome.sent && !(stop && stop->stopRequested())) return outcome.message;
  return std::nullopt;
}

void CatalogueCommands::removeFavourite(unsigned long long generation, std::size_t index,
                                        const StopSignal* stop) {
  const auto row = rowAt(generation, index);
  // Checked before the bar moves, so a row that cannot be removed causes no pulse and no request.
  // Passing true asks about the favourites view, but only None matters here.
  if (!row || favouriteMenuFor(row->id, true) == FavouriteMenu::None) return;
  model_.setBarPosition(0);
  if (!busyPulse(clock_, stop, bar())) return;
  // The row goes only after the platform has confirmed, and removeRow checks the generation again
  // because the pulse and the request took time.
  if (smsdesk::removeFavourite(context_(), row->id, stop)) model_.removeRow(generation, index);
}

}  // namespace smsdesk
