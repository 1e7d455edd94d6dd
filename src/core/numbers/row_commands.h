// The commands that end or renew a number's reservation, and the copy texts.
//
// releaseNumber, blacklistNumber and reuseNumber act on one row, named by its id (the
// window takes it from the selected item); they block on one request, so the window runs
// them on a worker. releaseAll and blacklistAll walk the list with 200 ms between rows
// and also run on a worker; PageEvents reach the window on that worker's thread.
// Confirmations ("拉黑号码", Yes/No) are the window's; these functions assume a Yes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/shared_text.h"
#include "core/net/clock.h"
#include "core/numbers/acquisition.h"
#include "core/numbers/number_list.h"
#include "core/session/request_context.h"

namespace smsdesk {

inline constexpr std::string_view kContextMenuTitle = "取号功能";
inline constexpr std::string_view kBlacklistQuestion = "拉黑号码";

// "/yh_sf/" for the row, reply not looked at; the row is removed whatever the reply.
// With no such row the request goes out with empty id and number and nothing is removed.
// True when a row was removed.
bool releaseNumber(NumberList& list, std::optional<RowId> selected, const RequestContext& context,
                   const StopSignal& stop);
// The same with "/yh_lh/".
bool blacklistNumber(NumberList& list, std::optional<RowId> selected, const RequestContext& context,
                     const StopSignal& stop);

struct ReuseResult {
  enum class Kind { NotRun, Reused, Refused, NoAnswer };
  Kind kind = Kind::NotRun;
  std::string message;  // Refused: the reply without "0|", to be shown (question icon)
};
// "再次使用号码": asks "/yh_qh/" with the row's number for the selected project. On
// success the row gets the returned number, status "没有收到短信" and a new time taken,
// keeping its code, SMS and project id, so the poller watches it for another 180 s.
ReuseResult reuseNumber(NumberList& list, std::optional<RowId> selected,
                        const std::string& projectText, const RequestContext& context, Clock& clock,
                        const StopSignal& stop);

// "释放号码" button: buttons off, releaseList, buttons on.
void releaseAll(NumberList& list, const RequestContextProvider& context, const PageEvents& events,
                Clock& clock, const StopSignal& stop);
// "号码加黑" button (after the window's Yes): "/yh_lh/" for every row, 200 ms apart,
// replies not looked at, then the rows are removed.
void blacklistAll(NumberList& list, const RequestContextProvider& context, const PageEvents& events,
                  Clock& clock, const StopSignal& stop);

// The menu "取号功能" opens only for a selected project whose id is above 1000.
bool contextMenuAvailable(std::string_view projectText);

enum class CopyColumn { Number, Code, Sms };
// "复制手机号码(A)", "复制验证码(B)", "复制短信内容(C)": nullopt (nothing copied) unless the
// selected project's id is above 1000; "" with no row selected.
std::optional<std::string> copyText(const std::optional<NumberRow>& selected, CopyColumn column,
                                    std::string_view projectText);
// "复制全部手机号码(D)": every non-empty number followed by "\r\n"; copied only when not "".
std::string copyAllNumbersText(const std::vector<NumberRow>& rows);
// Double click: the code when there is one, otherwise the number.
std::string doubleClickText(const NumberRow& row);

}  // namespace smsdesk
