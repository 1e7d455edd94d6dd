/*
 * Turns the platform's statement replies into table rows and drives the buttons that page through
 * them. An operation resets the bar, waits out the busy pulse, sends one request, parses the reply
 * and writes the result into the StatementModel, whose observers see each change. The pager keeps
 * no page number of its own: it reads the position back from the model's label text, so that label
 * must stay in "current/total" form. The search mode is shared through a reference and decides
 * which endpoint the paging buttons ask.
 */
#include "core/statements/statements.h"

#include "core/net/api_request.h"
#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/projects/catalogue.h"
#include "core/session/platform_call.h"

namespace smsdesk {
namespace {

// The returned callback holds a reference to the model, so the model must outlive the pulse that
// calls it.
std::function<void(int)> barOf(StatementModel& model) {
  return [&model](int position) { model.setBarPosition(position); };
}

}  // namespace

StatementPageReply parseStatementPage(std::string_view reply) {
  StatementPageReply out;
  const std::vector<std::string> fields = splitText(reply, "|");
  if (fields.size() < 3) return out;
  out.countValue = toWholeNumber(fields[0]);
  // A count of zero or less returns before `shown` is set, which showWhole takes as the sign to
  // write zeros and "0/0".
  if (out.countValue <= 0) return out;
  out.shown = true;
  out.count = fields[0];
  out.total = fields[1];
  for (const auto& f : ListReply(fields[2]).rows(6)) {
    // The reply carries the message text before the time, while the list shows the time first,
    // hence f[5] ahead of f[4]. Numbering follows the rows kept, so a skipped short row leaves no
    // gap.
    out.rows.push_back({std::to_string(out.rows.size() + 1), f[0], f[1], f[2], f[3], f[5], f[4]});
  }
  return out;
}

std::vector<StatementCells> parseWithdrawalReply(std::string_view reply) {
  std::vector<StatementCells> out;
  for (const auto& f : ListReply(reply, ListReply::Spaces::Keep, ",", "|").rows(6))
    out.push_back({std::to_string(out.size() + 1), f[0], f[1], f[2], f[3], f[4]});
  return out;
}

// Walks the rows backwards and numbers them as it goes, so the reply's last row becomes number 1.
// Field f[2] is read past and not shown.
std::vector<StatementCells> parseRechargeReply(std::string_view reply) {
  std::vector<StatementCells> out;
  const auto rows = ListReply(reply, ListReply::Spaces::Keep, "|", ",").rows(5);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const auto& f = *it;
    out.push_back({std::to_string(out.size() + 1), f[0], f[1], f[3], f[4]});
  }
  return out;
}

// 30 rows give 1 page, 31 give 2 and 61 give 3; zero or a negative count gives 0.
long long statementPageCount(long long rows) {
  // Written so that the largest count a reply can carry does not overflow.
  return rows <= 0 ? 0 : rows / kStatementPageRows + (rows % kStatementPageRows != 0 ? 1 : 0);
}

// "3/7" gives 3 and 7. Without a slash the whole text is read as the current page and the total is
// 0.
PageLabel PageLabel::parse(std::string_view text) {
  PageLabel label;
  const auto first = text.find('/');
  const auto last = text.rfind('/');
  label.current = toWholeNumber(text.substr(0, first));
  label.total = last == std::string_view::npos ? 0 : toWholeNumber(text.substr(last + 1));
  return label;
}

std::string PageLabel::text() const {
  return std::to_string(current) + "/" + std::to_string(total);
}

// --- StatementModel -----------------------------------------------------------------------

void StatementModel::setRows(std::vector<StatementCells> rows) {
  // The change moves out of a parameter it captured by reference, so it has to run once and before
  // this method returns. The same holds for the totals and the label.
  update(kStatementRows, [&](StatementState& s) { s.rows = std::move(rows); });
}

void StatementModel::setTotals(std::string count, std::string total) {
  // Both values go in one update, so an observer does not see the count of one reply beside the
  // total of another.
  update(kStatementTotals, [&](StatementState& s) {
    s.count = std::move(count);
    s.total = std::move(total);
  });
}

void StatementModel::setLabel(std::string label) {
  update(kStatementLabel, [&](StatementState& s) { s.label = std::move(label); });
}

void StatementModel::setBarPosition(int position) {
  update(kStatementBar, [&](StatementState& s) { s.barPosition = position; });
}

// --- StatementPager -----------------------------------------------------------------------

StatementPager::StatementPager(StatementList list, StatementModel& model,
                               StatementSearchMode& searchMode, RequestContextProvider context,
                               Clock& clock)
    : list_(list),
      model_(model),
      searchMode_(searchMode),
      context_(std::move(context)),
      clock_(clock) {}

std::optional<StatementPageReply> StatementPager::fetch(bool search, const std::string& text,
                                                        std::optional<long long> page,
                                                        const StopSignal* stop) {
  model_.setBarPosition(0);
  if (!busyPulse(clock_, stop, barOf(model_))) return std::nullopt;
  // The context is asked for after the pulse, so the request uses the address and credentials the
  // provider gives at that moment, not those at the click.
  const RequestContext context = context_();
  ApiRequest r(context.statementAddress,
               std::string(search ? list_.searchEndpoint : list_.endpoint), context.credentials);
  // The text goes out only in a search, even when it is empty; otherwise it is ignored. Without a
  // page number no "y" is sent.
  if (search) r.add("n", Typed{text});
  if (page) r.add("y", Composed{std::to_string(*page)});
  const auto reply = askPlatform(r, RequestKind::Query, stop);
  if (!reply) return std::nullopt;
  return parseStatementPage(*reply);
}

void StatementPager::showWhole(const StatementPageReply& reply,
                               std::optional<long long> labelPage) {
  model_.setRows(reply.rows);
  if (!reply.shown) {
    model_.setTotals("0", "0");
    model_.setLabel("0/0");
    return;
  }
  model_.setTotals(reply.count, reply.total);
  const long long pages = statementPageCount(reply.countValue);
  // The last page passes its own number for both halves, as in "3/3"; the other callers start at
  // page 1 of the count worked out from the reply, so 61 rows show "1/3".
  model_.setLabel(labelPage ? PageLabel{*labelPage, *labelPage}.text()
                            : PageLabel{1, pages}.text());
}

void StatementPager::refresh(const StopSignal* stop) {
  // Cleared before the request, so search mode is off even when no reply comes back.
  searchMode_.set(false);
  if (const auto reply = fetch(false, {}, std::nullopt, stop)) showWhole(*reply, std::nullopt);
}

void StatementPager::search(std::string text, const StopSignal* stop) {
  const auto reply = fetch(true, text, std::nullopt, stop);
  if (!reply) return;
  showWhole(*reply, std::nullopt);
  // Set only once a search has shown something; a search without results leaves the mode as it
  // was.
  if (reply->shown) searchMode_.set(true);
}

void StatementPager::firstPage(std::string text, const StopSignal* stop) {
  if (const auto reply = fetch(searchMode_.on(), text, std::nullopt, stop))
    showWhole(*reply, std::nullopt);
}

// Moves one page from the position in the label. At "1/3", +1 asks for page 2 and shows "2/3",
// while -1 returns the first-page notice without a request. "0/0" stops both directions. The
// totals and the page count stay as they were, since only the rows are taken from the reply.
Notice StatementPager::step(std::string text, int by, const StopSignal* stop) {
  const PageLabel label = PageLabel::parse(model_.snapshot().label);
  if (by < 0 && label.current <= 1) return std::string(kFirstPageAlready);
  if (by > 0 && label.current >= label.total) return std::string(kLastPageAlready);
  const long long page = label.current + by;
  model_.setLabel(PageLabel{page, label.total}.text());
  // The label moves before the request; no answer leaves an empty list under it.
  const auto reply = fetch(searchMode_.on(), text, page, stop);
  if (!reply) return std::nullopt;
  model_.setRows(reply->rows);
  return std::nullopt;
}

Notice StatementPager::previousPage(std::string text, const StopSignal* stop) {
  return step(std::move(text), -1, stop);
}

Notice StatementPager::nextPage(std::string text, const StopSignal* stop) {
  return step(std::move(text), +1, stop);
}

void StatementPager::lastPage(std::string text, const StopSignal* stop) {
  // Read before the request, because showWhole rewrites the label. From "1/3" this asks for page 3
  // and then shows "3/3".
  const long long total = PageLabel::parse(model_.snapshot().label).total;
  if (const auto reply = fetch(searchMode_.on(), text, total, stop)) showWhole(*reply, total);
}

// --- StatementRecords ---------------------------------------------------------------------

StatementRecords::StatementRecords(Kind kind, StatementModel& model, RequestContextProvider context,
                                   Clock& clock)
    : kind_(kind), model_(model), context_(std::move(context)), clock_(clock) {}

void StatementRecords::refresh(const StopSignal* stop) {
  model_.setBarPosition(0);
  if (!busyPulse(clock_, stop, barOf(model_))) return;
  const RequestContext context = context_();
  // The kind picks both the endpoint and the reader, and the two must agree: the replies use ","
  // and "|" in opposite roles.
  const bool withdrawals = kind_ == Kind::Withdrawals;
  const ApiRequest r(context.statementAddress, withdrawals ? "tx_mx" : "cz_mx",
                     context.credentials);
  const auto reply = askPlatform(r, RequestKind::Query, stop);
  if (!reply) return;
  // Only the rows change here; these lists leave the model's totals and page label alone.
  model_.setRows(withdrawals ? parseWithdrawalReply(*reply) : parseRechargeReply(*reply));
}

}  // namespace smsdesk
