#include "core/history/history_csv.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace smsdesk {

namespace {

void appendCell(std::string& out, const std::string& value) {
  const bool formula =
      !value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos;
  const std::string cell = (formula ? "'" : "") + value;
  const bool quote = cell.find_first_of(",\"\r\n") != std::string::npos;
  if (!quote) {
    out += cell;
    return;
  }
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendRow(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    appendCell(out, cells[i]);
  }
  out += "\r\n";
}

}  // namespace

std::string historyCsv(const std::vector<HistoryEntry>& entries, bool withBom) {
  std::string out = withBom ? "\xEF\xBB\xBF" : "";
  appendRow(out, {"取号时间", "手机号码", "项目ID", "项目名称", "验证码", "短信内容", "短信时间",
                  "状态", "来源", "用户"});
  for (const HistoryEntry& e : entries) {
    const std::string smsAt = e.messages.empty() ? "" : localTimeText(e.messages.back().at);
    appendRow(out, {localTimeText(e.takenAt), e.number, e.projectId, e.projectName, e.lastCode(),
                    e.lastText(), smsAt, std::string(historyEndCaption(e.end)), e.source, e.user});
  }
  return out;
}

std::string historyJson(const std::vector<HistoryEntry>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const HistoryEntry& e : entries) {
    nlohmann::json messages = nlohmann::json::array();
    for (const HistorySms& m : e.messages)
      messages.push_back(
          {{"at", localTimeText(m.at)}, {"time", m.at}, {"sms", m.text}, {"code", m.code}});
    list.push_back({{"user", e.user},
                    {"number", e.number},
                    {"projectId", e.projectId},
                    {"projectName", e.projectName},
                    {"source", e.source},
                    {"takenAt", localTimeText(e.takenAt)},
                    {"takenTime", e.takenAt},
                    {"end", std::string(historyEndWord(e.end))},
                    {"code", e.lastCode()},
                    {"messages", messages}});
  }
  // Platform text may hold bytes that are no UTF-8: replaced rather than thrown on.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace smsdesk
