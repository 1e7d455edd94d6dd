#include "core/numbers/acquisition.h"

#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/net/web_client.h"

namespace smsdesk {
namespace {

void setButtons(const PageEvents& events, bool enabled) {
  if (events.actionButtonsEnabled) events.actionButtonsEnabled(enabled);
}
void setHint(const PageEvents& events, const std::string& text) {
  if (events.hint) events.hint(text);
}
void showMessage(const PageEvents& events, const std::string& text) {
  if (events.message) events.message(text);
}

// Re-enables the buttons on every way out.
struct ButtonsDisabled {
  explicit ButtonsDisabled(const PageEvents& e) : events(e) { setButtons(events, false); }
  ~ButtonsDisabled() { setButtons(events, true); }
  const PageEvents& events;
};

bool projectUsable(const std::string& projectText) {
  return !projectText.empty() && projectIdOf(projectText) >= 1000;
}

}  // namespace

NumberFilters readFilters(const FilterControls& c) {
  NumberFilters f;
  if (c.operatorText != kDefaultItem) f.operatorCode = std::to_string(c.operatorIndex);
  if (c.regionText != kDefaultItem) f.region = c.regionText;
  if (c.cardText != kDefaultItem) f.card = std::to_string(c.cardIndex);
  if (c.exclusionsText != kExclusionsPlaceholder) f.exclusions = c.exclusionsText;
  return f;
}

std::string numberLoopFlag(bool noFilterTicked) { return noFilterTicked ? "2" : "1"; }

CountBoxCheck checkCountBox(std::string_view text) {
  if (toWholeNumber(text) > 5) return {true, "5"};
  return {false, std::string(text)};
}

std::string exclusionsOnFocusIn(std::string_view text) {
  if (text == kExclusionsPlaceholder) return {};
  return std::string(text);
}

std::string exclusionsOnFocusOut(std::string_view text) {
  if (text.empty()) return std::string(kExclusionsPlaceholder);
  return std::string(text);
}

void releaseList(NumberList& list, const RequestContext& context, const PageEvents& events,
                 Clock& clock, const StopSignal& stop) {
  setHint(events, std::string(kReleasingHint));
  std::vector<RowId> released;
  for (const RowId id : list.ids()) {
    if (stop.stopRequested()) break;
    const auto row = list.find(id);
    if (!row) continue;  // released or blacklisted meanwhile by the window
    ApiRequest request(context.releaseAddress, "yh_sf", context.credentials);
    request.add("id", Composed{row->projectId}).add("phone", Composed{row->number});
    getText(request.url(), kPlatformTimeoutMs, &stop);
    released.push_back(id);
    if (!clock.pause(Millis(200), &stop)) break;
  }
  list.removeAll(released);
  setHint(events, {});
}

namespace {

// One "/yh_qh/" answer turned into a row. True when a row was added. A "1|" without a
// number is no number: listing it would poll and release an empty number.
bool appendFromReply(NumberList& list, const BarReply& reply, const std::string& projectId,
                     Clock& clock) {
  if (reply.field(1) != "1" || reply.field(2).empty()) return false;
  list.append(reply.field(2), localDateTimeText(), clock.now(), projectId);
  return true;
}

}  // namespace

AcquireResult acquireNumbers(NumberList& list, const RequestContextProvider& contextProvider,
                             const AcquireInput& input, const PageEvents& events, Clock& clock,
                             const StopSignal& stop) {
  AcquireResult result;
  const auto readCount = [&] { return input.countText ? toWholeNumber(input.countText()) : 0; };
  if (readCount() > 10) {
    result.kind = AcquireResult::Kind::TooMany;
    result.message = std::string(kCountLimitMessage);
    showMessage(events, result.message);
    return result;
  }
  ButtonsDisabled buttons(events);
  if (!projectUsable(input.projectText)) {
    result.kind = AcquireResult::Kind::NoProject;
    return result;
  }
  const std::string projectId = std::to_string(projectIdOf(input.projectText));

  releaseList(list, contextProvider(), events, clock, stop);
  if (events.specifiedBoxCleared) events.specifiedBoxCleared();
  if (stop.stopRequested()) {
    result.kind = AcquireResult::Kind::Stopped;
    return result;
  }

  const NumberFilters filters = readFilters(input.filters);
  const long long count = readCount();
  for (long long i = 0; i < count; ++i) {
    if (stop.stopRequested()) {
      result.kind = AcquireResult::Kind::Stopped;
      return result;
    }
    const RequestContext context = contextProvider();
    ApiRequest request(context.numberServerAddress, "yh_qh", context.credentials);
    request.add("id", Composed{projectId})
        .add("operator", Composed{filters.operatorCode})
        .add("region", Composed{filters.region})
        .add("card", Composed{filters.card})
        .add("loop", Composed{input.loopFlag})
        .add("filer", Typed{filters.exclusions});
    const BarReply reply(getText(request.url(), kPlatformTimeoutMs, &stop));
    if (reply.size() > 0) {
      if (appendFromReply(list, reply, projectId, clock)) {
        ++result.added;
      } else if (list.empty()) {
        result.kind = AcquireResult::Kind::Refused;
        result.message = withoutFailureMarks(reply.text());
        showMessage(events, result.message);
        return result;
      }
    }
    if (!clock.pause(Millis(500), &stop)) {
      result.kind = AcquireResult::Kind::Stopped;
      return result;
    }
  }
  return result;
}

SpecifiedResult acquireSpecifiedNumber(NumberList& list,
                                       const RequestContextProvider& contextProvider,
                                       const std::string& projectText,
                                       const std::string& specifiedNumber, const PageEvents& events,
                                       Clock& clock, const StopSignal& stop) {
  SpecifiedResult result;
  ButtonsDisabled buttons(events);
  if (!projectUsable(projectText) || specifiedNumber.empty()) return result;
  const std::string projectId = std::to_string(projectIdOf(projectText));

  releaseList(list, contextProvider(), events, clock, stop);
  if (stop.stopRequested()) {
    result.kind = SpecifiedResult::Kind::Stopped;
    return result;
  }
  const RequestContext context = contextProvider();
  ApiRequest request(context.numberServerAddress, "yh_qh", context.credentials);
  request.add("id", Composed{projectId}).add("phone", Typed{specifiedNumber});
  const BarReply reply(getText(request.url(), kPlatformTimeoutMs, &stop));
  if (reply.size() == 0) {
    result.kind =
        stop.stopRequested() ? SpecifiedResult::Kind::Stopped : SpecifiedResult::Kind::NoAnswer;
    return result;
  }
  if (appendFromReply(list, reply, projectId, clock)) {
    result.kind = SpecifiedResult::Kind::Added;
  } else {
    result.kind = SpecifiedResult::Kind::Refused;
    result.message = withoutFailureMarks(reply.text());
    showMessage(events, result.message);
  }
  return result;
}

}  // namespace smsdesk
