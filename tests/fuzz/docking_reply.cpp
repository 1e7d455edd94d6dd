// The docking lists ("/yh_zs_lb/" and "/yh_zs_gk_lb/" through its filter), the join, delete
// and pause replies, and the checks the two pages make on what they list or the user types.
#include <algorithm>
#include <cctype>

#include "core/net/text.h"
#include "core/projects/dockings.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool hasSpaceAtAnEnd(std::string_view text) {
  constexpr std::string_view kIdeographic = "\u3000";
  const auto ascii = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  return (!text.empty() && (ascii(text.front()) || ascii(text.back()))) ||
         text.starts_with(kIdeographic) || text.ends_with(kIdeographic);
}

// `part` is `whole` with rows left out, never changed or reordered.
bool subsequence(const std::vector<DockingRow>& part, const std::vector<DockingRow>& whole) {
  std::size_t at = 0;
  for (const auto& row : part) {
    while (at < whole.size() && !(whole[at] == row)) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

void checkRow(const DockingRow& row) {
  FUZZ_CHECK(row.type == "发短信" || row.type == "收短信");
  FUZZ_CHECK(row.name.find("(发送") == std::string::npos);
  for (const std::string* cell : {&row.code, &row.name, &row.price, &row.state, &row.supply}) {
    FUZZ_CHECK(cell->find("#c-") == std::string::npos);
    FUZZ_CHECK(cell->find("#c+") == std::string::npos);
  }
  const DockingMenu menu = dockingMenuFor(row.code, row.state);
  if (row.code.empty()) FUZZ_CHECK(menu == DockingMenu::Refresh);
  const bool usable = dockingCodeAcceptable(row.code);
  FUZZ_CHECK(deleteProblem(&row).empty() == usable);
  for (const bool pause : {true, false}) {
    const SwitchCheck check = switchCheck(&row, pause);
    FUZZ_CHECK((check == SwitchCheck::Refuse) == !usable);
    if (!pause && usable) FUZZ_CHECK(check == SwitchCheck::Go);
  }
}

void checkFind(const std::vector<DockingRow>& rows, std::string_view keyword) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  const std::string key = lowered(keyword);
  const auto matches = [&](std::size_t i) {
    return lowered(names[i]).find(key) != std::string::npos;
  };
  // The first match from the top, and the last one from the bottom.
  const auto first = findRow(names, keyword, 0);
  std::size_t expected = 0;
  while (expected < names.size() && !matches(expected)) ++expected;
  FUZZ_CHECK(first ? *first == expected : expected == names.size());
  const long long last = static_cast<long long>(names.size()) - 1;
  const auto fromBottom = findRow(names, keyword, last, true);
  if (fromBottom) {
    FUZZ_CHECK(matches(*fromBottom));
    for (std::size_t i = *fromBottom + 1; i < names.size(); ++i) FUZZ_CHECK(!matches(i));
  }
  FUZZ_CHECK(!findRow(names, keyword, -1) && !findRow(names, keyword, last + 1, true));
  DockingFinder finder;
  if (finder.find(names, keyword)) {
    const auto next = finder.next(names, keyword);
    if (next) FUZZ_CHECK(*next > *first && matches(*next));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  for (const std::string_view input : {std::string_view(text), raw}) {
    const auto rows = parseDockingReply(input);
    for (const auto& row : rows) checkRow(row);

    // Without a filter the public list is the same rows, the first 50.
    const auto published = parsePublicDockingReply(input, "");
    FUZZ_CHECK(published.size() == std::min(rows.size(), kPublicDockingCap));
    FUZZ_CHECK(std::equal(published.begin(), published.end(), rows.begin()));
    // A filter leaves rows out, and never the row whose code it is.
    const auto coded = std::find_if(rows.begin(), rows.end(),
                                    [](const DockingRow& row) { return !row.code.empty(); });
    if (coded != rows.end()) {
      const auto filtered = parsePublicDockingReply(input, coded->code);
      FUZZ_CHECK(subsequence(filtered, rows));
      FUZZ_CHECK(std::find(filtered.begin(), filtered.end(), *coded) != filtered.end());
    }
    const auto [firstLine, rest] = fuzz::twoParts(input);
    const auto restRows = parseDockingReply(rest);
    FUZZ_CHECK(subsequence(parsePublicDockingReply(rest, firstLine), restRows));

    // The typed code: trimmed once and for all, and checked on what is left.
    const std::string code = trimSpaces(firstLine);
    FUZZ_CHECK(firstLine.find(code) != std::string_view::npos);
    FUZZ_CHECK(!hasSpaceAtAnEnd(code) && trimSpaces(code) == code);
    FUZZ_CHECK(joinCodeProblem(firstLine).empty() == (gbkLength(code) > 12));

    checkFind(restRows, code.substr(0, 12));
  }
  // Decoding never invents the success word.
  if (dockingActionSucceeded(text))
    FUZZ_CHECK(raw.find(utf8ToGbk("成功")) != std::string_view::npos);
  return 0;
}
