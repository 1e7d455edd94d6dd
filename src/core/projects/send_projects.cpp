/*
 * Turns a favourites or search reply into combo-box items plus a block of full project names, and
 * later reads send numbers back out of that block. Both kinds of reply pass through one collecting
 * step that fills items and names in the same order. The short name shown in an item is also the
 * key that finds its full names again, so cutting it and matching it must stay in agreement.
 */
#include "core/projects/send_projects.h"

#include "core/net/reply.h"
#include "core/net/text.h"
#include "core/numbers/project_pickers.h"
#include "core/projects/catalogue.h"

namespace smsdesk {
namespace {

SendProjectList collect(const std::vector<std::vector<std::string>>& rows) {
  SendProjectList out;
  for (const auto& f : rows) {
    // The indexes up to f[2] rely on the callers asking for rows of at least 3 or 5 fields.
    if (!isSendProjectName(f[1])) continue;
    out.names += f[1];
    out.names += "\r\n";
    out.items.push_back(sendProjectItemText(f[0], sendProjectShortName(f[1]), f[2]));
  }
  out.found = !out.items.empty();
  // The placeholder goes into items only, so names stays empty and found stays false.
  if (!out.found) out.items.emplace_back(kNoSendProjectItem);
  return out;
}

void appendNumbersOf(std::string_view line, std::vector<std::string>& out) {
  for (auto& n : sendNumbersOf(line)) out.push_back(std::move(n));
}

}  // namespace

std::string sendProjectShortName(std::string_view fullName) {
  const auto at = fullName.find("(发送号码");
  return std::string(at == std::string_view::npos ? fullName : fullName.substr(0, at));
}

std::string sendProjectItemText(std::string_view id, std::string_view shortName,
                                std::string_view price) {
  return ProjectItemText{std::string(id), std::string(shortName), std::string(price)}.text() +
         " - (发短信)";
}

std::vector<std::string> sendNumbersOf(std::string_view fullName) {
  return splitText(textBetween(fullName, "发送号码:", ")"), "#");
}

SendProjectList sendProjectsFromFavourites(std::string_view reply) {
  auto rows = ListReply(reply, ListReply::Spaces::RemoveAll).rows(3);
  // The reverse iterators build a reversed copy, which makes the reply's last row item 0.
  return collect({rows.rbegin(), rows.rend()});
}

SendProjectList sendProjectsFromSearch(std::string_view reply) {
  return collect(ListReply(reply, ListReply::Spaces::RemoveAll).rows(5));
}

std::vector<std::string> allSendNumbers(std::string_view names) {
  std::vector<std::string> out;
  for (const auto& line : splitText(names, "\r\n")) appendNumbersOf(line, out);
  return out;
}

std::optional<std::vector<std::string>> sendNumbersForChoice(std::string_view itemText,
                                                             std::string_view names) {
  // "[12]某应用 - {价格}：1 - (发短信)" yields 某应用.
  const std::string shortName = textBetween(itemText, "]", " -");
  if (shortName.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& line : splitText(names, "\r\n"))
    if (line.find(shortName) != std::string::npos) appendNumbersOf(line, out);
  // An empty vector, unlike nullopt, means the item had a short name but no send number was found
  // for it.
  return out;
}

}  // namespace smsdesk
