/*
 * Takes phone numbers from the platform for the number page and hands back the ones listed before.
 * Both acquire paths first release the rows still in the list through endList, then send "yh_qh"
 * requests and turn each usable reply into a history entry and a list row through appendFromReply.
 * The outcome goes back in a result struct, while hints, enabled actions and rows go through
 * NumberPageModel. A StopSignal is passed down to the requests and pauses, so a stop leaves early
 * with the rows added so far still listed.
 */
#include "core/numbers/acquisition.h"

#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/number_page.h"
#include "core/session/platform_call.h"

namespace smsdesk {

// A control left on its default item or placeholder sets nothing, so that filter keeps its initial
// value. Operator and card are passed on by index, region by its text: operatorIndex 2 under a
// non-default text gives operatorCode "2".
NumberFilters readFilters(const FilterControls& c) {
  NumberFilters f;
  if (c.operatorText != kDefaultItem) f.operatorCode = std::to_string(c.operatorIndex);
  if (c.regionText != kDefaultItem) f.region = c.regionText;
  if (c.cardText != kDefaultItem) f.card = std::to_string(c.cardIndex);
  if (c.exclusionsText != kExclusionsPlaceholder) f.exclusions = c.exclusionsText;
  return f;
}

std::string numberLoopFlag(bool noFilterTicked) { return noFilterTicked ? "2" : "1"; }

// Five is the most the box keeps: "6" gives {true, "5"}, while "5" comes back unchanged with
// false. acquire has its own, higher limit.
CountBoxCheck checkCountBox(std::string_view text) {
  if (toWholeNumber(text) > 5) return {true, "5"};
  return {false, std::string(text)};
}

// The placeholder is real text in the box, so focus-in removes it and exclusionsOnFocusOut puts it
// back when nothing was typed. readFilters relies on the same constant to tell it from input.
std::string exclusionsOnFocusIn(std::string_view text) {
  if (text == kExclusionsPlaceholder) return {};
  return std::string(text);
}

std::string exclusionsOnFocusOut(std::string_view text) {
  if (text.empty()) return std::string(kExclusionsPlaceholder);
  return std::string(text);
}

// --- the model ------------------------------------------------------------------------

void NumberPageModel::setHint(std::string text) {
  update(kNumberHint, [&](NumberPageState& s) { s.hint = std::move(text); });
}

void NumberPageModel::setActionsEnabled(bool enabled) {
  update(kNumberActions, [&](NumberPageState& s) { s.actionsEnabled = enabled; });
}

void NumberPageModel::setHistory(HistoryTap history) {
  std::lock_guard lock(historyMutex_);
  history_ = std::move(history);
}

// Returns a copy made under the lock, so callers use it without holding historyMutex_ and a later
// setHistory does not affect them.
HistoryTap NumberPageModel::history() const {
  std::lock_guard lock(historyMutex_);
  return history_;
}

// A counter rather than a flag: two clears in a row still give two different states.
void NumberPageModel::clearSpecified() {
  update(kNumberSpecifiedCleared, [](NumberPageState& s) { ++s.specifiedClears; });
}

// --- taking numbers ----------------------------------------------------------------------

namespace {

// One "/yh_qh/" answer turned into a row. True when a row was added. A "1|" without a
// number is no number: listing it would poll and release an empty number.
bool appendFromReply(NumberPageModel& model, const BarReply& reply, const std::string& projectId,
                     const std::string& projectText, Clock& clock) {
  if (!reply.flagSuccess() || reply.field(2).empty()) return false;
  model.history().taken(projectId, projectNameOfItem(projectText), reply.field(2));
  model.rows().append(reply.field(2), localDateTimeText(), clock.now(), projectId);
  return true;
}

// A refusal's words; a success flag without a number has none to show.
std::string refusalText(const BarReply& reply) {
  return reply.flagSuccess() ? std::string() : withoutFailureMarks(reply.text());
}

}  // namespace

NumberPageCommands::NumberPageCommands(NumberPageModel& model, RequestContextProvider context,
                                       Clock& clock)
    : model_(model), context_(std::move(context)), clock_(clock) {}

// Ends the listed numbers one request at a time; the endpoint also decides how the history records
// it, "yh_lh" as blacklisted and others as released.
void NumberPageCommands::endList(std::string_view endpoint, const RequestContext& context,
                                 const StopSignal& stop) {
  NumberList& list = model_.rows();
  model_.setHint(std::string(kReleasingHint));
  // Taken once, so the whole pass reports to the same history even if setHistory runs meanwhile.
  const HistoryTap history = model_.history();
  const HistoryEnd end = endpoint == "yh_lh" ? HistoryEnd::Blacklisted : HistoryEnd::Released;
  std::vector<RowId> done;
  for (const RowId id : list.ids()) {
    if (stop.stopRequested()) break;
    const auto row = list.find(id);
    if (!row) continue;  // released or blacklisted meanwhile by the window
    ApiRequest request(context.releaseAddress, std::string(endpoint), context.credentials);
    request.add("id", Composed{row->projectId}).add("phone", Composed{row->number});
    // The answer is not examined: the row counts as ended whatever comes back.
    askPlatform(request, RequestKind::Action, &stop);
    history.ended(row->number, row->projectId, end);
    // Noted before the pause, so a stop during the pause still removes this row.
    done.push_back(id);
    if (!clock_.pause(Millis(200), &stop)) break;
  }
  // Also reached after a stop. Rows not yet handled stay listed: a stop in the pause after the
  // second of five leaves three.
  list.removeAll(done);
  model_.setHint({});
}

AcquireResult NumberPageCommands::acquire(const AcquireInput& input, const StopSignal& stop) {
  AcquireResult result;
  NumberList& list = model_.rows();
  // Reads the box afresh at each call; without a callback the count is 0 and the request loop does
  // not run.
  const auto readCount = [&] { return input.countText ? toWholeNumber(input.countText()) : 0; };
  // 10 passes and 11 is refused, before any number is released or ActionsOff is created.
  if (readCount() > 10) {
    result.kind = AcquireResult::Kind::TooMany;
    result.message = std::string(kCountLimitMessage);
    return result;
  }
  ActionsOff actions(model_);
  if (!requestableProject(input.projectText)) {
    result.kind = AcquireResult::Kind::NoProject;
    return result;
  }
  const std::string projectId = std::to_string(projectIdOf(input.projectText));

  endList("yh_sf", context_(), stop);
  model_.clearSpecified();
  // endList returns nothing, so a stop during the release has to be checked here before new
  // numbers are requested.
  if (stop.stopRequested()) {
    result.kind = AcquireResult::Kind::Stopped;
    return result;
  }

  const NumberFilters filters = readFilters(input.filters);
  // Read again because the release can take a while, at 200 ms or more per row; the loop then
  // keeps this value.
  const long long count = readCount();
  for (long long i = 0; i < count; ++i) {
    // Fetched for each request, so a changed address or changed credentials apply from the next
    // one.
    const RequestContext context = context_();
    ApiRequest request(context.numberServerAddress, "yh_qh", context.credentials);
    request.add("id", Composed{projectId})
        .add("operator", Composed{filters.operatorCode})
        .add("region", Composed{filters.region})
        .add("card", Composed{filters.card})
        .add("loop", Composed{input.loopFlag})
        .add("filer", Typed{filters.exclusions});
    const auto text = askPlatform(request, RequestKind::Action, &stop);
    if (!text) {
      result.kind = AcquireResult::Kind::Stopped;
      return result;
    }
    const BarReply reply(*text);
    // An empty reply adds nothing and gives no message, but uses up one of the count's turns.
    if (reply.size() > 0) {
      // A refusal ends the run only while the list is empty. With a count of 3, a refused first
      // request returns Refused at once; if the first gave a row that is still listed, a refused
      // second is passed over and the third is still sent.
      if (appendFromReply(model_, reply, projectId, input.projectText, clock_)) {
        ++result.added;
      } else if (list.empty()) {
        result.kind = AcquireResult::Kind::Refused;
        result.message = refusalText(reply);
        return result;
      }
    }
    // Runs after the last request too, so a stop at that point reports Stopped although
    // result.added may be above zero.
    if (!clock_.pause(Millis(500), &stop)) {
      result.kind = AcquireResult::Kind::Stopped;
      return result;
    }
  }
  return result;
}

SpecifiedResult NumberPageCommands::acquireSpecified(const std::string& projectText,
                                                     const std::string& specifiedNumber,
                                                     const StopSignal& stop) {
  SpecifiedResult result;
  ActionsOff actions(model_);
  // Leaves with the default result before endList, so the current rows stay untouched.
  if (!requestableProject(projectText) || specifiedNumber.empty()) return result;
  const std::string projectId = std::to_string(projectIdOf(projectText));

  endList("yh_sf", context_(), stop);
  if (stop.stopRequested()) {
    result.kind = SpecifiedResult::Kind::Stopped;
    return result;
  }
  const RequestContext context = context_();
  ApiRequest request(context.numberServerAddress, "yh_qh", context.credentials);
  request.add("id", Composed{projectId}).add("phone", Typed{specifiedNumber});
  const auto text = askPlatform(request, RequestKind::Action, &stop);
  if (!text) {
    result.kind = SpecifiedResult::Kind::Stopped;
    return result;
  }
  const BarReply reply(*text);
  // No text at all means Stopped above; a reply without fields means NoAnswer, kept apart from a
  // refusal because it has no words to show.
  if (reply.size() == 0) {
    result.kind = SpecifiedResult::Kind::NoAnswer;
    return result;
  }
  if (appendFromReply(model_, reply, projectId, projectText, clock_)) {
    result.kind = SpecifiedResult::Kind::Added;
  } else {
    result.kind = SpecifiedResult::Kind::Refused;
    result.message = refusalText(reply);
  }
  return result;
}

}  // namespace smsdesk
