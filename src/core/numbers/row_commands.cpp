/*
 * Runs the commands on the number list against the platform and builds the texts its menu copies.
 * A row command looks its row up by id, blocks in askPlatform, then records the outcome in the
 * history and the list. Release and blacklist share endRow and differ only in the endpoint, while
 * reuse keeps the row and renews it. The list can change while a request runs, so rows are named
 * by id and never by position.
 */
#include "core/numbers/row_commands.h"

#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/code_poller.h"
#include "core/numbers/number_page.h"
#include "core/session/platform_call.h"

namespace smsdesk {

// The reply is not looked at: once askPlatform returns, a row that was found goes into the history
// and out of the list, whatever the platform said. Without a row the request still goes out with
// empty id and phone, and the result is false.
bool NumberPageCommands::endRow(std::string_view endpoint, std::optional<RowId> selected,
                                const StopSignal& stop) {
  NumberList& list = model_.rows();
  // Holds the row's values from before the request, so they can still be used after it even if the
  // list has changed.
  const auto row = selected ? list.find(*selected) : std::nullopt;
  const RequestContext context = context_();
  ApiRequest request(context.releaseAddress, std::string(endpoint), context.credentials);
  request.add("id", Composed{row ? row->projectId : ""})
      .add("phone", Composed{row ? row->number : ""});
  askPlatform(request, RequestKind::Action, &stop);
  // The endpoint text also picks the history entry: "yh_lh" means Blacklisted, anything else
  // Released.
  if (row)
    model_.history().ended(row->number, row->projectId,
                           endpoint == "yh_lh" ? HistoryEnd::Blacklisted : HistoryEnd::Released);
  return row && list.remove(row->id);
}

// Sends the same two parameters as endRow but touches neither list nor history; the caller judges
// the reply with endNumberSucceeded.
std::optional<std::string> endTypedNumber(const RequestContext& context, std::string_view endpoint,
                                          std::string_view number, std::string_view projectId,
                                          const StopSignal* stop) {
  ApiRequest request(context.releaseAddress, std::string(endpoint), context.credentials);
  request.add("id", Typed{std::string(projectId)}).add("phone", Typed{std::string(number)});
  return askPlatform(request, RequestKind::Action, stop);
}

bool NumberPageCommands::release(std::optional<RowId> selected, const StopSignal& stop) {
  return endRow("yh_sf", selected, stop);
}

bool NumberPageCommands::blacklist(std::optional<RowId> selected, const StopSignal& stop) {
  return endRow("yh_lh", selected, stop);
}

ReuseResult NumberPageCommands::reuse(std::optional<RowId> selected, const std::string& projectText,
                                      const StopSignal& stop) {
  ReuseResult result;
  NumberList& list = model_.rows();
  // Each early return up to the request leaves the kind at NotRun, which tells the caller that
  // nothing was sent.
  if (!requestableProject(projectText) || !selected) return result;
  const auto row = list.find(*selected);
  if (!row || row->number.empty()) return result;

  const RequestContext context = context_();
  ApiRequest request(context.numberServerAddress, "yh_qh", context.credentials);
  request.add("id", Composed{std::to_string(projectIdOf(projectText))})
      .add("phone", Composed{row->number});
  const auto text = askPlatform(request, RequestKind::Action, &stop);
  // A stopped request and an empty answer both arrive here as empty text and end as NoAnswer.
  const BarReply reply(text.value_or(std::string()));
  if (reply.size() == 0) {
    result.kind = ReuseResult::Kind::NoAnswer;
    return result;
  }
  if (!reply.flagSuccess()) {
    result.kind = ReuseResult::Kind::Refused;
    result.message = withoutFailureMarks(reply.text());
    return result;
  }
  // A success without a number keeps the one the row has rather than blanking it.
  const std::string number = reply.field(2).empty() ? row->number : reply.field(2);
  const std::string takenText = localDateTimeText();
  const auto takenAt = clock_.now();
  // The history is told before the list is touched, so the entry does not depend on the row still
  // being there.
  model_.history().taken(std::to_string(projectIdOf(projectText)), projectNameOfItem(projectText),
                         number);
  // The id and the number from before the request are passed along with the change. With number A
  // in the row and B in field(2), the row ends with B and no attribution; with field(2) empty it
  // keeps A and its attribution, but status and time are still renewed.
  list.updateIf(row->id, row->number, [&](NumberRow& r) {
    if (r.number != number) r.attribution.clear();  // another number: look it up again
    r.number = number;
    r.status = std::string(kStatusWaiting);
    r.takenText = takenText;
    r.takenAt = takenAt;
  });
  result.kind = ReuseResult::Kind::Reused;
  return result;
}

void NumberPageCommands::releaseAll(const StopSignal& stop) {
  // Must stay a named object so that it lasts until endList returns; a temporary would be
  // destroyed before the work starts.
  ActionsOff actions(model_);
  endList("yh_sf", context_(), stop);
}

void NumberPageCommands::blacklistAll(const StopSignal& stop) {
  ActionsOff actions(model_);
  endList("yh_lh", context_(), stop);
}

std::vector<std::string> NumberPageCommands::loadFavourites(const StopSignal* stop) {
  return loadNumberPageFavourites(context_(), stop);
}

ProjectSearch NumberPageCommands::searchProjects(std::string_view keyword, const StopSignal* stop) {
  return searchNumberPageProjects(context_(), keyword, stop);
}

bool contextMenuAvailable(std::string_view projectText) { return projectAboveFirstId(projectText); }

std::optional<std::string> copyText(const std::optional<NumberRow>& selected, CopyColumn column,
                                    std::string_view projectText) {
  // Checked before the selection, so an unsuitable project gives nullopt even when no row is
  // selected.
  if (!projectAboveFirstId(projectText)) return std::nullopt;
  if (!selected) return std::string();
  switch (column) {
    case CopyColumn::Number:
      return selected->number;
    case CopyColumn::Code:
      return selected->code;
    case CopyColumn::Sms:
      return selected->sms;
  }
  return std::string();
}

std::string copyAllNumbersText(const std::vector<NumberRow>& rows) {
  std::string out;
  // Numbers "a", "" and "b" give "a\r\nb\r\n": the last line is ended too.
  for (const auto& row : rows) {
    if (row.number.empty()) continue;
    out += row.number;
    out += "\r\n";
  }
  return out;
}

std::string doubleClickText(const NumberRow& row) {
  return row.code.empty() ? row.number : row.code;
}

}  // namespace smsdesk
