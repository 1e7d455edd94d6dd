// Getting numbers on the page "取号": the filters and their codes, the count rules, the
// placeholder of the exclusions box, and what "获取手机号" and "指定取号" take and give
// (NumberPageCommands in core/numbers/number_page.h runs them).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/shared_text.h"
#include "core/net/clock.h"
#include "core/numbers/number_list.h"
#include "core/session/request_context.h"

namespace smsdesk {

inline constexpr std::string_view kExclusionsPlaceholder = "多个号段请用|分割，例：180|189";
inline constexpr std::string_view kReleasingHint = "正在释放当前列表手机号码中请稍候..";
inline constexpr std::string_view kCountLimitMessage = "一次最多只能取10个号码";
inline constexpr std::string_view kCountBoxMessage = "单次取号最多5个！";
inline constexpr std::string_view kCountBoxTitle = "提示";
inline constexpr std::string_view kDefaultItem = "默认";

// The number filters as the request carries them.
struct NumberFilters {
  std::string operatorCode;  // "", "1" 移动, "2" 联通, "3" 电信
  std::string region;        // "" or a province name
  std::string card;          // "", "1" 虚拟, "2" 实卡
  std::string exclusions;    // "" or prefixes separated by "|"
};

// What the page's filter controls hold: selected item texts and indices, box text.
struct FilterControls {
  std::string operatorText = "默认";
  int operatorIndex = 0;
  std::string regionText = "默认";
  std::string cardText = "默认";
  int cardIndex = 0;
  std::string exclusionsText = std::string(kExclusionsPlaceholder);
};

NumberFilters readFilters(const FilterControls& controls);

// numberLoopFlag from the check box "不过滤已做号码": ticked "2", unticked "1".
std::string numberLoopFlag(bool noFilterTicked);

// The count box rule, run on every text change: above 5 the box becomes "5" and the
// message kCountBoxMessage (title kCountBoxTitle, error icon) is shown.
struct CountBoxCheck {
  bool clamped = false;
  std::string text;  // what the box holds afterwards
};
CountBoxCheck checkCountBox(std::string_view text);

// The exclusions box placeholder: the text after getting / losing the focus.
std::string exclusionsOnFocusIn(std::string_view text);
std::string exclusionsOnFocusOut(std::string_view text);

struct AcquireInput {
  std::string projectText;  // selected text of 组合框_取号_项目列表
  // The count box; read at the start and again after the release. Called on the
  // worker's thread: hand it a value the window keeps in a SharedText.
  std::function<std::string()> countText;
  FilterControls filters;
  std::string loopFlag = "1";  // numberLoopFlag
};

struct AcquireResult {
  enum class Kind {
    TooMany,    // count above 10: kCountLimitMessage to show, nothing else done
    NoProject,  // no project / id below 1000: nothing sent
    Done,       // every repetition ran
    Refused,    // refused with an empty list: the message to show, the loop ended
    Stopped,    // a stop request ended it
  };
  Kind kind = Kind::Done;
  int added = 0;
  std::string message;  // what the user must see (question icon), "" for nothing
};

struct SpecifiedResult {
  enum class Kind { NotRun, Added, Refused, NoAnswer, Stopped };
  Kind kind = Kind::NotRun;
  std::string message;
};

}  // namespace smsdesk
