// What the channel endpoints answer, read as values. Every reader here is a pure function
// from the reply text (UTF-8, as the transport hands it over) to values: no requests, no
// state, so each can be tried with any text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smsdesk::channels {

inline constexpr std::string_view kTakeSuccess = "获取成功";
inline constexpr std::string_view kNoResultItem = "未搜索到相关项目";
inline constexpr std::string_view kNoExclusiveItem = "未搜索到相关专属项目";
inline constexpr std::string_view kExclusiveMarker = "共享商UID";
inline constexpr std::string_view kRecordSeparator = "</tf>";

// A JSON value printed as a JSON writer prints it: a string with its quotes and escapes,
// a number in its shortest form, true/false/null as words.
// The search reply: nullopt when the text is not JSON (or is JSON null); otherwise the
// items made from the member "list" (none when it is missing or not an array).
// withPrice: "[id]《name》 - {价格}：price"; without: "[id]《name》 " (exclusive mode).
std::optional<std::vector<std::string>> parseSearchReply(std::string_view reply, bool withPrice);

// A take reply "…获取成功…|f2|f3|f4": the fields by number from 1, "" where missing.
struct TakeReply {
  bool success = false;
  std::vector<std::string> fields;
  std::string field(std::size_t number) const {
    return number >= 1 && number <= fields.size() ? fields[number - 1] : std::string();
  }
};
TakeReply parseTakeReply(std::string_view reply);

// The exclusive-project list: no answer, a text to show, or the items (never empty: the
// no-result item stands in when no piece is left).
struct ExclusiveList {
  enum class Kind { NoAnswer, Message, Items } kind = Kind::NoAnswer;
  std::string message;
  std::vector<std::string> items;
};
ExclusiveList parseExclusiveList(std::string_view reply);

// A list sent as pieces between "</br>" marks: every piece, empty ones included; none when
// the reply holds no mark (a single item or an error text alike).
std::vector<std::string> parseBreakList(std::string_view reply);

// The part of a bracket text before its first "-" (all of it when it has none).
inline std::string beforeDash(std::string_view text) {
  return std::string(text.substr(0, text.find('-')));
}

// When a foreign poll's reply came, as its status shows it: "%d年%d月%d日" then "%d时%d分%d秒"
// when the second is not 0, else "%d时%d分" when the minute is not 0, else "%d时" when the
// hour is not 0, else nothing; no leading zeros.
std::string pollTimeStamp(int year, int month, int day, int hour, int minute, int second);

// The SMS records: one line per piece between "</tf>" marks, or the whole reply as the one
// line when it holds no mark.
std::vector<std::string> parseRecords(std::string_view reply);

// The keyword channel's release: only the exact word "SUCCESS" is a success.
inline bool keywordReleaseSucceeded(std::string_view reply) { return reply == "SUCCESS"; }

// The id of a project item: the text between its first "[" and the next "]".
std::string itemId(std::string_view item);

// A mainland mobile number: spaces at both ends removed, exactly 11 characters, of the
// known number segments.
bool isMobileNumber(std::string_view text);

// The two-digit province code (GB/T 2260) of a province name; "" for "默认" and for any
// name that is not a mainland province.
struct ProvinceCodeTable {
  struct Entry {
    std::string_view name;
    std::string_view code;
  };
  static const std::vector<Entry>& entries();  // in the order of their codes
  static std::string codeOf(std::string_view name);
};

}  // namespace smsdesk::channels
