#include "core/channels/channel_replies.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/net/text.h"

namespace smsdesk::channels {
namespace {

using nlohmann::json;

// The value text of a member: "" when missing, otherwise its JSON text.
std::string valueText(const json& element, const char* member) {
  if (!element.is_object()) return {};
  auto it = element.find(member);
  if (it == element.end()) return {};
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string withoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> parseSearchReply(std::string_view reply, bool withPrice) {
  // A search reply nests three levels deep. Printing a value recurses once per level, so a
  // reply nested far deeper (a few megabytes of brackets) would exhaust the stack: it is
  // read as no search reply at all.
  constexpr int kMaxDepth = 64;
  bool tooDeep = false;
  const auto depthCheck = [&tooDeep](int depth, json::parse_event_t, json&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  const json doc = json::parse(reply.begin(), reply.end(), depthCheck, false);
  if (tooDeep || doc.is_discarded() || doc.is_null()) return std::nullopt;
  std::vector<std::string> items;
  if (!doc.is_object()) return items;
  auto list = doc.find("list");
  if (list == doc.end() || !list->is_array()) return items;
  for (const json& element : *list) {
    const std::string id = withoutQuotes(valueText(element, "project_id"));
    const std::string name = withoutQuotes(valueText(element, "project_name"));
    if (withPrice)
      items.push_back("[" + id + "]《" + name + "》 - {价格}：" + valueText(element, "price"));
    else
      items.push_back("[" + id + "]《" + name + "》 ");
  }
  return items;
}

TakeReply parseTakeReply(std::string_view reply) {
  TakeReply out;
  out.success = reply.find(kTakeSuccess) != std::string_view::npos;
  out.fields = splitText(reply, "|");
  return out;
}

ExclusiveList parseExclusiveList(std::string_view reply) {
  ExclusiveList out;
  if (reply.empty()) return out;
  if (reply.find(kExclusiveMarker) == std::string_view::npos) {
    out.kind = ExclusiveList::Kind::Message;
    out.message = std::string(reply);
    return out;
  }
  out.kind = ExclusiveList::Kind::Items;
  for (std::string& piece : splitText(reply, "</br>"))
    if (!piece.empty()) out.items.push_back(std::move(piece));
  if (out.items.empty()) out.items.emplace_back(kNoExclusiveItem);
  return out;
}

std::vector<std::string> parseBreakList(std::string_view reply) {
  if (reply.find("</br>") == std::string_view::npos) return {};
  return splitText(reply, "</br>");
}

std::string pollTimeStamp(int year, int month, int day, int hour, int minute, int second) {
  std::string out =
      std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日";
  if (second != 0)
    out +=
        std::to_string(hour) + "时" + std::to_string(minute) + "分" + std::to_string(second) + "秒";
  else if (minute != 0)
    out += std::to_string(hour) + "时" + std::to_string(minute) + "分";
  else if (hour != 0)
    out += std::to_string(hour) + "时";
  return out;
}

std::vector<std::string> parseRecords(std::string_view reply) {
  if (reply.find(kRecordSeparator) == std::string_view::npos) return {std::string(reply)};
  return splitText(reply, kRecordSeparator);
}

std::string itemId(std::string_view item) { return textBetween(item, "[", "]"); }

bool isMobileNumber(std::string_view text) {
  // Only ASCII digits can match, so counting bytes counts characters here.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() != 11) return false;
  static const std::regex pattern(
      "^(13[0-9]|14[5-9]|15[0-35-9]|16[2567]|17[0-8]|18[0-9]|19[0-35-9])[0-9]{8}$");
  return std::regex_match(text.begin(), text.end(), pattern);
}

const std::vector<ProvinceCodeTable::Entry>& ProvinceCodeTable::entries() {
  static const std::vector<Entry> table = {
      {"北京", "11"}, {"天津", "12"}, {"河北", "13"},   {"山西", "14"}, {"内蒙古", "15"},
      {"辽宁", "21"}, {"吉林", "22"}, {"黑龙江", "23"}, {"上海", "31"}, {"江苏", "32"},
      {"浙江", "33"}, {"安徽", "34"}, {"福建", "35"},   {"江西", "36"}, {"山东", "37"},
      {"河南", "41"}, {"湖北", "42"}, {"湖南", "43"},   {"广东", "44"}, {"广西", "45"},
      {"海南", "46"}, {"重庆", "50"}, {"四川", "51"},   {"贵州", "52"}, {"云南", "53"},
      {"西藏", "54"}, {"陕西", "61"}, {"甘肃", "62"},   {"青海", "63"}, {"宁夏", "64"},
      {"新疆", "65"},
  };
  return table;
}

std::string ProvinceCodeTable::codeOf(std::string_view name) {
  for (const Entry& e : entries())
    if (e.name == name) return std::string(e.code);
  return {};
}

}  // namespace smsdesk::channels
