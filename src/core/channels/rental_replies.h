// What the rental endpoints of the foreign channel answer, read as values, and the local
// checks of the rental windows. Pure functions: no requests, no state.
//
// The rental endpoints answer with rows between "<br/>" marks; a piece is a row only when it
// holds "|", and its fields are numbered from 1 (field 1 is never used).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smsdesk::channels {

inline constexpr std::string_view kRentalRowMark = "<br/>";
inline constexpr std::string_view kRentalExpired = "已到期";
inline constexpr std::string_view kCountryPrompt = "点我选择国家代号";
inline constexpr std::string_view kNoticeDurationBroken =
    "窗口获取时长租用异常，请关闭窗口重新打开";
inline constexpr std::string_view kNoticeCountEmpty = "租用数量不能为空";
inline constexpr std::string_view kNoticeCountZero = "租用数量不能为0";

struct RentalRow {
  std::vector<std::string> fields;
  std::string field(std::size_t number) const {
    return number >= 1 && number <= fields.size() ? fields[number - 1] : std::string();
  }
};

// The rows of a reply; none when it holds no "<br/>".
std::vector<RentalRow> parseRentalRows(std::string_view reply);

// The number combo of "国外号[租用]" from `zyhm`: "[" + country + "]" + number for every
// rental not expired; a reply without "<br/>" is the single item (a message of the platform).
std::vector<std::string> rentedNumberItems(std::string_view reply);
// The duration items from `cxzyhm`: "[" + key + "]" + text.
std::vector<std::string> rentalDurationItems(std::string_view reply);

// A list view's rows: the chosen fields of every row whose `keyField` is not empty.
using ListRows = std::vector<std::vector<std::string>>;
ListRows rentalListRows(std::string_view reply, std::size_t keyField,
                        const std::vector<std::size_t>& columns);
// The five list views.
ListRows rentedSmsRows(std::string_view reply);     // syzyhm: f2, f3, f4
ListRows rentalRecordRows(std::string_view reply);  // zyhm, expired included: f2, f3, f4 (f3 set)
ListRows smsRecordRows(std::string_view reply);     // cxdxjl: f2, f3, f4
ListRows applicationRows(std::string_view reply);   // cxsqjl: f2, f4 … f9
ListRows renewalRows(std::string_view reply);       // cxzdxfjl: f2, f4 … f7

// The number after the first "]" of a rented-number item; nullopt when it has none.
std::optional<std::string> rentedNumberOf(std::string_view item);

// "+" and "-" of the count box.
std::string countPlus(std::string_view count);
std::string countMinus(std::string_view count);

// The local checks of "申请租用", in order: the message to show, or nullopt to send.
// `durationKey` is set to the key of the duration item when it has one.
std::optional<std::string> checkRentalApply(std::string_view country, std::string_view durationItem,
                                            std::string_view count, std::string& durationKey);

}  // namespace smsdesk::channels
