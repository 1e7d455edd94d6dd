// ChannelModel: one channel window without its widgets. It holds at most one number, polls
// for that number's SMS once a second (off the window's thread), gives up after five minutes
// and releases the number on request. Which requests it sends, with which parameters and
// filter codes, comes from its ChannelVariant.
//
// The model part (state, observer) follows the page shape of src/gui/README.md: plain values
// behind one lock, an observer told of every change on the changing thread. The commands
// block (requests, pauses through the Clock) and return what the user must see.
//
// Polls and replies: every take, release and time-out starts a new hold; a poll remembers the
// hold it was sent for and its reply is dropped when the window holds another number (or
// none) by the time it comes. A reply that is not the platform's (no answer, another HTTP
// status, an HTML page, garbage) is an empty reply: the status box is emptied and the number
// keeps waiting.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/channels/channel_variant.h"
#include "core/common/observable.h"
#include "core/common/platform_rules.h"
#include "core/history/history_recorder.h"
#include "core/net/api_request.h"
#include "core/net/clock.h"

namespace smsdesk::channels {

inline constexpr Millis kPollPeriod{1000};
inline constexpr Millis kHoldTimeout{300000};
inline constexpr Millis kPauseBeforeSearch{1000};
inline constexpr Millis kPauseBeforeTake{1000};
inline constexpr Millis kPauseBeforeExclusiveList{1000};

inline constexpr std::string_view kStatusSearching = "正在搜索...";
inline constexpr std::string_view kStatusSearched = "搜索完毕";
inline constexpr std::string_view kStatusTaking = "正在获取手机号...";
inline constexpr std::string_view kStatusExclusiveLoading = "正在获取专属列表...";
inline constexpr std::string_view kStatusExclusiveSearching =
    "正在搜索专属项目...[提示:项目如果比较多加载会比较慢，遇到加载不出来的情况可以等搜索完毕再点几"
    "次尝试]";
inline constexpr std::string_view kStatusTimedOut = "获取短信超时,请更换一个号码尝试[s]";
inline constexpr std::string_view kStatusCollectHint = "点击下方\"收取短信\"按钮收取短信内容";
inline constexpr std::string_view kStatusReleased = "释放成功";

inline constexpr std::string_view kNoticeEnterSearch = "请输入要搜索的项目";
inline constexpr std::string_view kNoticeChooseProject = "请先选择项目";
inline constexpr std::string_view kNoticeBadNumber = "请填写正确的手机号码";
inline constexpr std::string_view kNoticeEnterNumber = "请填写要指定的号码";
inline constexpr std::string_view kNoticeEnterPhone = "请填写要指定的手机号码";
inline constexpr std::string_view kNoticeNoKeyword = "未设置项目关键词，请先填写项目关键词";
inline constexpr std::string_view kNoticeNothingToRelease = "无号码可释放";
// Added to the window's name in the history for a number 收短信4 took in its exclusive mode,
// whose retake goes through that mode again.
inline constexpr std::string_view kExclusiveModeSource = "[专属项目]";
inline constexpr std::string_view kRetakeNothing = "该记录没有可用的项目或号码";
inline constexpr std::string_view kRetakeNoAnswer = "平台没有应答";
inline constexpr std::string_view kKeywordHelp =
    "举例：\r\n短信内容：【青竹论坛】验证码987654。\r\n关键字：青竹论坛\r\n【注意！】获取的国外号默"
    "认加的"
    "区号，例如英国＋44，波兰＋48，你注册平台，或者APP，网站时，如果有选择国家区号，你选择上，输入"
    "号码"
    "时把区号去掉。";

// Where the window's requests go and who asks. Read before every request.
struct ChannelContext {
  Credentials credentials;
  std::string channelAddress;  // the variant's service address
  std::string websiteHost;     // for the notice file
};
using ChannelContextProvider = std::function<ChannelContext()>;

// The number a window holds, as the take left it.
struct ChannelNumber {
  std::string releaseProjectId;
  std::string pollProjectId;
  std::string orderId;
};

struct ChannelState {
  std::vector<std::string> projects;    // 组合框_取号_项目列表
  std::vector<std::string> exclusives;  // 组合框_专属_项目列表
  std::vector<std::string> countries;   // 国外号: the country list
  std::string retakeCountry;            // 国外号: the country a retake chose
  std::string searchBox;                // 编辑框4, when a command fills it (kChannelSearchBox)
  std::string numberBox;                // 编辑框1
  std::string status;                   // 编辑框5
  std::string notice;                   // 编辑框2
  bool locked = false;                  // a number is held: the take controls are off
  bool exclusiveMode = false;           // 收短信4: 选择框2 checked
  ChannelNumber number;
};

enum ChannelField : unsigned {
  kChannelProjects = 1u << 0,
  kChannelExclusives = 1u << 1,
  kChannelNumberBox = 1u << 2,
  kChannelStatus = 1u << 3,
  kChannelLock = 1u << 4,
  kChannelNotice = 1u << 5,
  kChannelMode = 1u << 6,
  kChannelCountries = 1u << 7,
  // The project, keyword and filters a retake chose: projects or exclusives, searchBox, and
  // every filter back at its first choice (the country: retakeCountry).
  kChannelRetakeChoice = 1u << 8,
};

// What the window reads from its controls when a button is pressed.
struct ChannelInput {
  std::string searchBox;                 // 编辑框4 (search text or keyword)
  std::string projectItem;               // the chosen 组合框_取号_项目列表 text
  std::string exclusiveItem;             // the chosen 组合框_专属_项目列表 text
  std::vector<std::string> filterTexts;  // the chosen text of each filter, in the variant's order
  std::string numberBox;                 // 编辑框1 as typed
};

// How the polls went, for measurements.
struct PollStats {
  long long polls = 0;
  int maxInFlight = 0;
};

class ChannelModel : public Observable<ChannelState> {
 public:
  ChannelModel(const ChannelVariant& variant, ChannelContextProvider context, Clock& clock);
  ChannelModel(const ChannelModel&) = delete;
  ChannelModel& operator=(const ChannelModel&) = delete;

  const ChannelVariant& variant() const { return variant_; }
  // Where the window's numbers and codes are kept; set before the first command.
  void setHistory(HistoryTap history);

  // The window keeps these current from its thread.
  void setNumberBox(std::string text);
  void setSelection(std::string projectItem, std::string exclusiveItem);
  // 收短信4: switching the mode empties both project lists (also while a number is held).
  void setExclusiveMode(bool exclusive);

  // Commands: they block; the result, when set, goes into a message box.
  void openChannel(const StopSignal& stop);  // the notice
  Notice search(const ChannelInput& input, const StopSignal& stop);
  // 收短信4, exclusive mode: the exclusive projects of `projectItem`.
  void loadExclusiveProjects(const std::string& projectItem, const StopSignal& stop);
  Notice take(const ChannelInput& input, const StopSignal& stop);
  Notice takeSpecified(const ChannelInput& input, const StopSignal& stop);
  Notice release(const ChannelInput& input, const StopSignal& stop);
  // "再次取号" of the history: `number` again for the project it was taken for (`projectId`
  // and `projectName` as the history keeps them; the keyword in the keyword windows), through
  // this window's "指定号码", as if the user had chosen the project (or typed the keyword),
  // left every filter at its first choice and typed the number. Returns what the window then
  // says: the number taken, the platform's reply as the status box shows it, or a check's
  // message; "" when stopped.
  std::string retake(const std::string& projectId, const std::string& projectName,
                     const std::string& number, const StopSignal& stop);
  // 收短信3: "收取短信".
  void collect(const ChannelInput& input, const StopSignal& stop);

  // One tick of the poll timer: the time-out once five minutes have passed since the take,
  // otherwise one poll. Returns the number of requests sent (0 or 1).
  int tick(const StopSignal& stop);
  // Ticks once a second until `stop`; a tick that comes while the previous poll still runs
  // is skipped, so polls never overlap.
  void runPoller(const StopSignal& stop);

  PollStats pollStats() const;

 private:
  struct Hold {
    long long generation = 0;
    Clock::TimePoint since{};
    // The number held and the project it was taken for, as the history names them, and the
    // window it came from there.
    std::string projectId, projectName, number, source;
  };

  // What a request's parameters are read from.
  struct Values {
    explicit Values(const ChannelInput* in = nullptr) : input(in) {}
    const ChannelInput* input;
    ChannelNumber number;
    std::string checkedNumber;  // the number box without spaces, as checked
    std::string numberBox;
    std::string selectedNowId;
    std::string searchKey;
  };
  // The reply ("" when no answer came), or nullopt when the stop cut it short.
  using Answer = std::optional<std::string>;

  // Runs `apply` under the lock; it returns the fields it changed (0: nobody is told).
  void change(const std::function<unsigned(ChannelState&, Hold&)>& apply);
  void setStatus(std::string text);
  std::string valueOf(const Param& param, const Values& values) const;
  Answer ask(const Request& request, const Values& values, const StopSignal& stop);
  // A successful take: number, ids, lock, a new hold. False when the reply is no success.
  // `project` is the item (or keyword) the number was taken for.
  bool acceptTake(const std::string& reply, const std::string& releaseProjectId,
                  const std::string& project);
  HistoryTap history() const;
  // Under the lock: a new hold of `number`, told to the history.
  void holdNumber(Hold& hold, const ChannelState& state, const std::string& project,
                  const std::string& number);
  Notice keywordTake(const ChannelInput& input, bool specified, const StopSignal& stop);
  bool exclusive() const;
  void loadCountries(const StopSignal& stop);
  Notice foreignSpecified(const ChannelInput& input, const StopSignal& stop);
  Notice exclusiveSearch(const ChannelInput& input, const std::string& key, const StopSignal& stop);
  void loadExclusiveList(const std::string& projectItem, const StopSignal& stop);
  // The item a take is for and the project id its release will send.
  const std::string& takeItem(const ChannelInput& input) const;
  std::string releaseIdFor(const ChannelInput& input) const;

  const ChannelVariant& variant_;
  ChannelContextProvider context_;
  Clock& clock_;

  // Under the state's lock.
  HistoryTap history_;
  Hold hold_;
  std::string selectedProject_, selectedExclusive_;
  // Counts the exclusive-list loads: only the newest one fills the list.
  std::atomic<unsigned long long> exclusiveLoads_{0};

  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
  std::atomic<long long> polls_{0};
};

// The SMS records of a channel (the window "短信记录（最近100条记录）"): one request, the lines.
std::vector<std::string> loadChannelSmsRecords(const ChannelContext& context,
                                               const StopSignal* stop = nullptr);

}  // namespace smsdesk::channels
