#include "core/numbers/row_commands.h"

#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"
#include "core/numbers/code_poller.h"

namespace smsdesk {
namespace {

bool endRow(std::string_view endpoint, NumberList& list, std::optional<RowId> selected,
            const RequestContext& context, const StopSignal& stop) {
  const auto row = selected ? list.find(*selected) : std::nullopt;
  ApiRequest request(context.releaseAddress, std::string(endpoint), context.credentials);
  request.add("id", Composed{row ? row->projectId : ""})
      .add("phone", Composed{row ? row->number : ""});
  getText(request.url(), kPlatformTimeoutMs, &stop);
  return row && list.remove(row->id);
}

void walkList(std::string_view endpoint, NumberList& list,
              const RequestContextProvider& contextProvider, const PageEvents& events, Clock& clock,
              const StopSignal& stop) {
  if (events.actionButtonsEnabled) events.actionButtonsEnabled(false);
  const RequestContext context = contextProvider();
  if (endpoint == "yh_sf") {
    releaseList(list, context, events, clock, stop);
  } else {
    if (events.hint) events.hint(std::string(kReleasingHint));
    std::vector<RowId> done;
    for (const RowId id : list.ids()) {
      if (stop.stopRequested()) break;
      const auto row = list.find(id);
      if (!row) continue;
      ApiRequest request(context.releaseAddress, std::string(endpoint), context.credentials);
      request.add("id", Composed{row->projectId}).add("phone", Composed{row->number});
      getText(request.url(), kPlatformTimeoutMs, &stop);
      done.push_back(id);
      if (!clock.pause(Millis(200), &stop)) break;
    }
    list.removeAll(done);
    if (events.hint) events.hint({});
  }
  if (events.actionButtonsEnabled) events.actionButtonsEnabled(true);
}

}  // namespace

bool releaseNumber(NumberList& list, std::optional<RowId> selected, const RequestContext& context,
                   const StopSignal& stop) {
  return endRow("yh_sf", list, selected, context, stop);
}

bool blacklistNumber(NumberList& list, std::optional<RowId> selected, const RequestContext& context,
                     const StopSignal& stop) {
  return endRow("yh_lh", list, selected, context, stop);
}

ReuseResult reuseNumber(NumberList& list, std::optional<RowId> selected,
                        const std::string& projectText, const RequestContext& context, Clock& clock,
                        const StopSignal& stop) {
  ReuseResult result;
  const long long projectId = projectIdOf(projectText);
  if (projectText.empty() || projectId < 1000 || !selected) return result;
  const auto row = list.find(*selected);
  if (!row || row->number.empty()) return result;

  ApiRequest request(context.numberServerAddress, "yh_qh", context.credentials);
  request.add("id", Composed{std::to_string(projectId)}).add("phone", Composed{row->number});
  const BarReply reply(getText(request.url(), kPlatformTimeoutMs, &stop));
  if (reply.size() == 0) {
    result.kind = ReuseResult::Kind::NoAnswer;
    return result;
  }
  if (reply.field(1) != "1") {
    result.kind = ReuseResult::Kind::Refused;
    result.message = withoutFailureMarks(reply.text());
    return result;
  }
  // A success without a number keeps the one the row has rather than blanking it.
  const std::string number = reply.field(2).empty() ? row->number : reply.field(2);
  const std::string takenText = localDateTimeText();
  const auto takenAt = clock.now();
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

void releaseAll(NumberList& list, const RequestContextProvider& context, const PageEvents& events,
                Clock& clock, const StopSignal& stop) {
  walkList("yh_sf", list, context, events, clock, stop);
}

void blacklistAll(NumberList& list, const RequestContextProvider& context, const PageEvents& events,
                  Clock& clock, const StopSignal& stop) {
  walkList("yh_lh", list, context, events, clock, stop);
}

bool contextMenuAvailable(std::string_view projectText) { return projectIdOf(projectText) > 1000; }

std::optional<std::string> copyText(const std::optional<NumberRow>& selected, CopyColumn column,
                                    std::string_view projectText) {
  if (projectIdOf(projectText) <= 1000) return std::nullopt;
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
