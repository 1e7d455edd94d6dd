// The number list's menu "取号功能": when it opens, its copy texts, and what "再次使用号码"
// gives (NumberPageCommands in core/numbers/number_page.h runs the row commands).
// Confirmations ("拉黑号码", Yes/No) are the window's; the commands assume a Yes.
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

struct ReuseResult {
  enum class Kind { NotRun, Reused, Refused, NoAnswer };
  Kind kind = Kind::NotRun;
  std::string message;  // Refused: the reply without "0|", for the user (question icon)
};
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

// Release ("yh_sf") or blacklist ("yh_lh") of a number someone typed (the command line), with
// the project id as typed: both escaped whole, so no typed character can add a parameter. The
// reply text ("" when nothing came), nullopt when `stop` was requested meanwhile.
std::optional<std::string> endTypedNumber(const RequestContext& context, std::string_view endpoint,
                                          std::string_view number, std::string_view projectId,
                                          const StopSignal* stop);
// Release and blacklist succeed when the reply holds "成功".
inline bool endNumberSucceeded(std::string_view reply) {
  return reply.find("成功") != std::string_view::npos;
}

}  // namespace smsdesk
