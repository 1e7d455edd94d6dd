/*
 * Reads the platform's docking lists into rows, checks codes and row states before a request goes
 * out, and runs the join, delete, pause and resume requests. A load notes the list's generation,
 * pulses the progress bar, asks the platform and hands the parsed rows back with that generation;
 * the model turns them away if the list changed meanwhile. Delete and pause or resume copy the row
 * out first, send its code, and touch the list only after a reply that reports success. The
 * keyword search works on plain name vectors and shares nothing with the models.
 */
#include "core/projects/dockings.h"

#include "core/net/api_request.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/projects/catalogue.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

// The bracket is left open, so whatever follows these characters in the project field still
// matches.
constexpr std::string_view kSendMark = "(发送";

bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds A to Z only; the bytes of multi-byte characters pass through unchanged and so must match
// exactly.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Tries each start position in turn. For text "abC1" and keyword "c1", positions 0 and 1 fail at
// the first character and position 2 matches both.
bool containsIgnoringCase(std::string_view text, std::string_view keyword) {
  // An empty keyword matches any name, so a find without a keyword stops at its starting row.
  if (keyword.empty()) return true;
  if (keyword.size() > text.size()) return false;
  for (std::size_t i = 0; i + keyword.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < keyword.size() && lowerAscii(text[i + k]) == lowerAscii(keyword[k])) ++k;
    if (k == keyword.size()) return true;
  }
  return false;
}

ApiRequest dockingRequest(const RequestContext& context, std::string endpoint) {
  return ApiRequest(context.dockingAddress, std::move(endpoint), context.credentials);
}

// A code travels as exactly one value, whether typed or read from a list the platform sent:
// a listed code holding "&" must not add a parameter.
ApiRequest codeRequest(const RequestContext& context, std::string endpoint, std::string_view code) {
  ApiRequest r = dockingRequest(context, std::move(endpoint));
  r.add("d", Typed{std::string(code)});
  return r;
}

}  // namespace

// Fields are read up to index 5 without a bounds check, so a caller must pass at least six. Both
// readers below require kDockingFields, which is nine.
DockingRow dockingRowOf(const std::vector<std::string>& f) {
  DockingRow row;
  row.state = f[0];
  row.code = f[1];
  const std::string& project = f[2];
  // "abc(发送1)" gives the name "abc" and the type "发短信"; plain "abc" keeps its full text and
  // becomes "收短信".
  const auto mark = project.find(kSendMark);
  row.name = mark == std::string::npos ? project : project.substr(0, mark);
  row.type = mark == std::string::npos ? "收短信" : "发短信";
  row.price = f[3];
  row.supply = f[5];
  return row;
}

std::vector<DockingRow> parseDockingReply(std::string_view reply) {
  std::vector<DockingRow> out;
  for (const auto& f : ListReply(reply).rows(kDockingFields)) out.push_back(dockingRowOf(f));
  return out;
}

std::vector<DockingRow> parsePublicDockingReply(std::string_view reply, std::string_view filter) {
  std::vector<DockingRow> out;
  for (const std::string& rowText : splitText(reply, "#c+")) {
    // The cap is tested against the rows already accepted, before the next one is split. A
    // non-empty filter has no cap.
    if (filter.empty()) {
      if (out.size() >= kPublicDockingCap) break;
    } else if (rowText.find(filter) == std::string::npos) {
      // The filter is compared with the unsplit row, so it can match a field that is not
      // displayed, or even the "#c-" separator.
      continue;
    }
    const std::vector<std::string> fields = splitText(rowText, "#c-");
    if (fields.size() >= kDockingFields) out.push_back(dockingRowOf(fields));
  }
  return out;
}

// Each pass removes one space from one end and starts over, so mixed runs of ASCII and ideographic
// spaces go in whatever order they stand. Text made only of spaces ends up empty.
std::string trimSpaces(std::string_view text) {
  constexpr std::string_view kIdeographic = "\u3000";
  for (;;) {
    if (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographic)) {
      // The ideographic space takes several bytes and must go as a whole, or a broken character
      // would be left behind.
      text.remove_prefix(kIdeographic.size());
    } else if (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.back()))) {
      text.remove_suffix(1);
    } else if (text.ends_with(kIdeographic)) {
      text.remove_suffix(kIdeographic.size());
    } else {
      return std::string(text);
    }
  }
}

// The limit is strict: a code of 12 ASCII characters is refused and one of 13 passes. Six Chinese
// characters also measure 12 and are refused. Nothing is trimmed here; the join paths trim first.
bool dockingCodeAcceptable(std::string_view code) { return gbkLength(code) > 12; }

std::string joinCodeProblem(std::string_view boxText) {
  return dockingCodeAcceptable(trimSpaces(boxText)) ? std::string()
                                                    : std::string(kDockingCodeWrong);
}

// Any state other than "暂停" opens the pause menu, even an unknown one; switchCheck then decides
// whether the pause goes ahead.
DockingMenu dockingMenuFor(std::string_view code, std::string_view state) {
  if (code.empty()) return DockingMenu::Refresh;
  return state == kDockingPaused ? DockingMenu::Resume : DockingMenu::Pause;
}

// The start is signed so that callers can pass -1 or the list size: the loop condition fails at
// once and the result is nullopt. The same condition ends the search at either end of the list.
std::optional<std::size_t> findRow(const std::vector<std::string>& names, std::string_view keyword,
                                   long long start, bool backward) {
  const long long size = static_cast<long long>(names.size());
  for (long long i = start; i >= 0 && i < size; i += backward ? -1 : 1)
    if (containsIgnoringCase(names[static_cast<std::size_t>(i)], keyword))
      return static_cast<std::size_t>(i);
  return std::nullopt;
}

std::optional<std::size_t> DockingFinder::from(const std::vector<std::string>& names,
                                               std::string_view keyword, long long start,
                                               bool backward) {
  // Stored before the search, so repeated misses keep moving the index. In a list of 3 with the
  // last hit at row 2, two misses forward leave it at 4; going back then tries 3, which misses,
  // and after that row 2.
  index_ = start;
  const auto hit = findRow(names, keyword, start, backward);
  if (hit) index_ = static_cast<long long>(*hit);
  return hit;
}

std::optional<std::size_t> DockingFinder::find(const std::vector<std::string>& names,
                                               std::string_view keyword) {
  // Unlike next and previous, a miss here leaves the index at its earlier value.
  const auto hit = findRow(names, keyword, 0);
  if (hit) index_ = static_cast<long long>(*hit);
  return hit;
}

std::optional<std::size_t> DockingFinder::next(const std::vector<std::string>& names,
                                               std::string_view keyword) {
  return from(names, keyword, index_ + 1, false);
}

std::optional<std::size_t> DockingFinder::previous(const std::vector<std::string>& names,
                                                   std::string_view keyword) {
  return from(names, keyword, index_ - 1, true);
}

std::string deleteProblem(const DockingRow* row) {
  return row && dockingCodeAcceptable(row->code) ? std::string() : std::string(kDockingDeleteNone);
}

// The code is checked before the state, so a missing row or a short code is refused whatever its
// state. Resume has no state condition: with a usable code it always goes ahead.
SwitchCheck switchCheck(const DockingRow* row, bool pause) {
  if (!row || !dockingCodeAcceptable(row->code)) return SwitchCheck::Refuse;
  if (pause && row->state != kDockingActive) return SwitchCheck::Silent;
  return SwitchCheck::Go;
}

// --- DockingListModel -------------------------------------------------------------------

unsigned long long DockingListModel::generation() const {
  return locked([](const DockingListState& s) { return s.generation; });
}

// Comparison and replacement happen under one lock. If two loads both start at generation 4, the
// first reply to arrive shows its rows and moves the list to 5, and the second returns false.
bool DockingListModel::showRows(unsigned long long generation, std::vector<DockingRow> rows) {
  return locked([&](DockingListState& s) {
    if (generation != s.generation) return false;
    s.rows = std::move(rows);
    ++s.generation;
    notify(kDockingRows, -1);
    return true;
  });
}

bool DockingListModel::setState(unsigned long long generation, std::size_t index,
                                std::string state) {
  return locked([&](DockingListState& s) {
    if (generation != s.generation || index >= s.rows.size()) return false;
    // The generation stays as it is because no row moves, so indexes held by other commands remain
    // valid.
    s.rows[index].state = std::move(state);
    notify(kDockingRow, static_cast<int>(index));
    return true;
  });
}

bool DockingListModel::removeRow(unsigned long long generation, std::size_t index) {
  return locked([&](DockingListState& s) {
    if (generation != s.generation || index >= s.rows.size()) return false;
    s.rows.erase(s.rows.begin() + static_cast<std::ptrdiff_t>(index));
    // Later rows have moved up by one, so an index taken before the removal could name a different
    // row. The new generation makes such pairs fail.
    ++s.generation;
    notify(kDockingRows, -1);
    return true;
  });
}

// Returns a copy, which the caller can go on using during a blocking request after the lock is
// released.
std::optional<DockingRow> DockingListModel::rowAt(unsigned long long generation,
                                                  std::size_t index) const {
  return locked([&](const DockingListState& s) -> std::optional<DockingRow> {
    if (generation != s.generation || index >= s.rows.size()) return std::nullopt;
    return s.rows[index];
  });
}

void DockingListModel::setBarPosition(int position) {
  update(
      kDockingBar, [&](DockingListState& s) { s.barPosition = position; }, -1);
}

// --- DockingCommands --------------------------------------------------------------------

DockingCommands::DockingCommands(DockingListModel& own, DockingListModel& published,
                                 RequestContextProvider context, Clock& clock)
    : own_(own), published_(published), context_(std::move(context)), clock_(clock) {}

// The returned function holds a reference, so the model must outlive it.
std::function<void(int)> DockingCommands::bar(DockingListModel& model) {
  return [&model](int position) { model.setBarPosition(position); };
}

void DockingCommands::loadDockings(const StopSignal* stop) {
  // Read before the pulse and the request, so any change to the rows during either of them makes
  // this reply stale.
  const auto generation = own_.generation();
  own_.setBarPosition(0);
  if (!busyPulse(clock_, stop, bar(own_))) return;
  const auto reply = askPlatform(dockingRequest(context_(), "yh_zs_lb"), RequestKind::Query, stop);
  if (reply) own_.showRows(generation, parseDockingReply(*reply));
}

JoinOutcome DockingCommands::joinDocking(std::string code, const StopSignal* stop) {
  JoinOutcome out;
  // Trimmed and checked here as well, so the command does not depend on the window having called
  // joinCodeProblem.
  code = trimSpaces(code);
  if (!dockingCodeAcceptable(code)) {
    out.message = std::string(kDockingCodeWrong);
    return out;
  }
  const auto reply =
      askPlatform(codeRequest(context_(), "yh_zs_jr", code), RequestKind::Action, stop);
  if (!reply) return out;
  if (!dockingActionSucceeded(*reply)) {
    out.message = *reply;
    return out;
  }
  // Set before the reload, whose outcome does not change it: the join stands even if the new list
  // never arrives.
  out.joined = true;
  loadDockings(stop);
  return out;
}

Notice DockingCommands::deleteDocking(unsigned long long generation, std::size_t index,
                                      const StopSignal* stop) {
  const auto row = own_.rowAt(generation, index);
  // A missing row yields a refusal too, so row can be dereferenced below.
  if (const std::string problem = deleteProblem(row ? &*row : nullptr); !problem.empty())
    return problem;
  const auto reply =
      askPlatform(codeRequest(context_(), "yh_zs_sc", row->code), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  if (!dockingActionSucceeded(*reply)) return *reply;
  // Does nothing if the list changed while the request ran; the deletion on the platform stands
  // either way.
  own_.removeRow(generation, index);
  return std::nullopt;
}

Notice DockingCommands::switchDocking(unsigned long long generation, std::size_t index, bool pause,
                                      const StopSignal* stop) {
  const auto row = own_.rowAt(generation, index);
  // Refuse covers the missing row, so row->code is valid once the switch is passed.
  switch (switchCheck(row ? &*row : nullptr, pause)) {
    case SwitchCheck::Refuse:
      return std::string(kDockingSwitchNone);
    case SwitchCheck::Silent:
      return std::nullopt;
    case SwitchCheck::Go:
      break;
  }
  // Pause and resume are one toggle on the platform: sent twice, it undoes itself.
  const auto reply =
      askPlatform(codeRequest(context_(), "yh_zs_fhzt", row->code), RequestKind::Action, stop);
  if (!reply) return std::nullopt;
  if (!dockingActionSucceeded(*reply)) return *reply;
  // The new state comes from the command that was sent, not from the reply's text.
  own_.setState(generation, index, std::string(pause ? kDockingPaused : kDockingActive));
  return std::nullopt;
}

void DockingCommands::loadPublicDockings(std::string filter, const StopSignal* stop) {
  const auto generation = published_.generation();
  published_.setBarPosition(0);
  if (!busyPulse(clock_, stop, bar(published_))) return;
  const auto reply =
      askPlatform(dockingRequest(context_(), "yh_zs_gk_lb"), RequestKind::Query, stop);
  // The request carries no filter; filtering happens here, on the complete reply.
  if (reply) published_.showRows(generation, parsePublicDockingReply(*reply, filter));
}

Notice DockingCommands::joinPublicDocking(std::string code, const StopSignal* stop) {
  code = trimSpaces(code);
  // Only an empty code is stopped, without a message. There is no length check, so a short code is
  // sent and the platform's own answer is shown.
  if (code.empty()) return std::nullopt;
  return askPlatform(codeRequest(context_(), "yh_zs_jr", code), RequestKind::Action, stop);
}

}  // namespace smsdesk
