// The statement pages: the paged "count|total|rows" replies ("/yh_mx/", "/tj_mx/" and their
// searches), the whole lists "/tx_mx/" (rows at ",", fields at "|") and "/cz_mx/" (rows at
// "|", fields at ","), the page count and the pager's label.
#include <climits>

#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/statements/statements.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

bool holdsAny(const std::string& cell, std::initializer_list<std::string_view> marks) {
  for (const auto mark : marks)
    if (cell.find(mark) != std::string::npos) return true;
  return false;
}

// Rows numbered from 1 in the first cell, each with `cells` cells, none holding a separator.
void checkRows(const std::vector<StatementCells>& rows, std::size_t cells,
               std::initializer_list<std::string_view> separators) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FUZZ_CHECK(rows[i].size() == cells);
    FUZZ_CHECK(rows[i][0] == std::to_string(i + 1));
    for (const auto& cell : rows[i]) FUZZ_CHECK(!holdsAny(cell, separators));
  }
}

void checkPageCount(long long rows) {
  const long long pages = statementPageCount(rows);
  if (rows <= 0) {
    FUZZ_CHECK(pages == 0);
    return;
  }
  // Enough pages for every row, and no empty page at the end.
  FUZZ_CHECK(pages >= 1 && pages <= LLONG_MAX / kStatementPageRows + 1);
  FUZZ_CHECK((pages - 1) * kStatementPageRows < rows);
  FUZZ_CHECK(pages - 1 >= (rows - 1) / kStatementPageRows);
}

void checkLabel(std::string_view text) {
  const PageLabel label = PageLabel::parse(text);
  const PageLabel again = PageLabel::parse(label.text());
  FUZZ_CHECK(again.current == label.current && again.total == label.total);
  if (text.find('/') == std::string_view::npos) FUZZ_CHECK(label.total == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const std::string_view input : {std::string_view(text), raw}) {
    const StatementPageReply page = parseStatementPage(input);
    if (page.shown) {
      FUZZ_CHECK(page.countValue > 0 && toWholeNumber(page.count) == page.countValue);
      FUZZ_CHECK(!holdsAny(page.count, {"|"}) && !holdsAny(page.total, {"|"}));
      FUZZ_CHECK(input.starts_with(page.count + "|" + page.total + "|"));
    } else {
      FUZZ_CHECK(page.rows.empty() && page.count.empty() && page.total.empty());
    }
    checkRows(page.rows, 7, {"|", "#c-", "#c+"});
    checkPageCount(page.countValue);

    checkRows(parseWithdrawalReply(input), 6, {",", "|"});
    const auto recharges = parseRechargeReply(input);
    checkRows(recharges, 5, {",", "|"});
    // Read from the last row to the first: the reply's first row is shown last.
    const auto rows = ListReply(input, ListReply::Spaces::Keep, "|", ",").rows(5);
    FUZZ_CHECK(recharges.size() == rows.size());
    if (!rows.empty()) FUZZ_CHECK(recharges.back()[1] == rows.front()[0]);

    checkLabel(input);
    checkPageCount(toWholeNumber(input));
  }
  return 0;
}
