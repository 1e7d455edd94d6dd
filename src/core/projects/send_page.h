// The page "发短信": one send-SMS number at a time. Its state lives in SendPageModel, not
// in widgets, so the loader and the result watcher (workers) and the page's commands
// (which block on requests, so the window runs them on workers too) share it safely.
//
// Binding a window:
//  - setObserver: told after every change with a snapshot and the fields that changed.
//    It runs on the thread that made the change, inside the model's lock: post the
//    snapshot to the window thread (queued); never call back into the model from it.
//  - Boxes the user types into (指定号码, 发送内容) are pushed into the model on every edit
//    (setSpecifiedNumber, setSendContent); the commands read them from the model.
//  - A project picked by the user (QComboBox::activated, not currentIndexChanged) goes to
//    chooseProject, which fills the send numbers; selections made by code do not.
//  - The window disables itself / the command's button while a command runs on its worker
//    and enables it again when the call returns, on every path.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/observable.h"
#include "core/common/platform_rules.h"
#include "core/history/history_recorder.h"
#include "core/net/clock.h"
#include "core/numbers/acquisition.h"
#include "core/projects/send_projects.h"
#include "core/session/request_context.h"

namespace smsdesk {

// Snapshot of the page. Control names in comments.
struct SendPageState {
  std::vector<std::string> projectItems;  // 组合框_发短信_项目列表
  int projectIndex = -1;
  std::vector<std::string> sendNumbers;  // 组合框_发送号码
  int sendNumberIndex = -1;
  std::string sendProjectNames;  // full names, each followed by "\r\n"
  std::string loopFlag = "1";    // "1" filter used numbers, "2" do not
  std::string number;            // 编辑框_发短信_获取号码
  std::string specifiedNumber;   // 编辑框_发短信_指定
  std::string sendContent;       // 编辑框_发短信_发送内容
  std::string takenTime;         // 编辑框_发短信_取号时间 (non-empty: followed)
  std::string status;            // 编辑框_发短信_取码状态
  std::string statusLine;        // 透明标签40
  std::string resultText;        // 编辑框_发短信_短信内容
  std::string attributionLine;   // 透明标签_发短信_号码所属

  std::string projectText() const;     // selected project item, "" when none
  std::string sendNumberText() const;  // selected send number, "" when none
};

// Bits of the fields an observer is told about.
enum SendPageField : unsigned {
  kSendProjects = 1u << 0,  // projectItems, projectIndex, sendProjectNames
  kSendNumbers = 1u << 1,   // sendNumbers, sendNumberIndex
  kSendLoopFlag = 1u << 2,
  kSendNumber = 1u << 3,
  kSendSpecified = 1u << 4,
  kSendContent = 1u << 5,
  kSendTakenTime = 1u << 6,
  kSendStatus = 1u << 7,
  kSendStatusLine = 1u << 8,
  kSendResult = 1u << 9,
  kSendAttribution = 1u << 10,
};

class SendPageModel : public Observable<SendPageState> {
 public:
  // User input.
  void setSpecifiedNumber(std::string text);
  void setSendContent(std::string text);
  void selectSendNumber(int index);
  // The check box "不过滤已做号码" was clicked and is now `checked`.
  void setNoFilter(bool checked);

  // What the commands and workers use; any thread.
  struct Take {
    std::string number, status;
    std::optional<Clock::TimePoint> takenAt;
    unsigned long long generation = 0;  // changes with every take, release or blacklist
  };
  Take currentTake() const;
  // Applies `change` to the state only while the take is still `generation`; false when
  // a new take, release or blacklist came in between (the result is dropped).
  bool updateTake(unsigned long long generation, unsigned fields,
                  const std::function<void(SendPageState&)>& change);
  // Any change of the state, told to the observer as `fields`.
  using Observable::update;
  // Starts a new take: empties the fields a take empties and stops following the number.
  // Returns the new take's generation.
  unsigned long long beginTake(bool keepNumber);
  // The number is being followed from now on (unless another take came in between).
  bool setTaken(unsigned long long generation, std::string attributionLine, Clock::TimePoint at,
                std::string timeText);
  // Release or blacklist of take `generation` accepted; false (nothing cleared) when another
  // take came in between.
  bool clearAfterRelease(unsigned long long generation);

 private:
  // The take, under the state's lock.
  std::optional<Clock::TimePoint> takenAt_;
  unsigned long long generation_ = 0;
};

// The filters of the number requests, from the page's three combo boxes.
struct SendFilters {
  std::string operatorValue;  // "" 默认, "1" 移动, "2" 联通, "3" 电信
  std::string region;         // "" for 默认, else the region's name
  std::string card;           // "" 默认, "1" 虚拟, "2" 实卡
  static SendFilters fromSelection(int operatorIndex, std::string_view regionText, int cardIndex);
};

// Province of a number from the phone-segment service; "" or "未知" when unknown.
using AttributionLookup =
    std::function<std::string(const std::string& number, const StopSignal* stop)>;
// The phone-segment service at `serviceAddress` (the setting), through lookupAttribution.
AttributionLookup segmentServiceLookup(std::string serviceAddress);

// The content submission waits 5 s per phase, not the usual 15.
inline constexpr int kSendSubmitTimeoutMs = 5000;
inline constexpr std::string_view kSendStoppedReason = "已停止获取原因：180秒内未取到发送结果";

// The page's commands. Each one blocks (requests, pauses through the Clock): run it on a
// worker. The window's thread may call the user-input setters of the model at any time.
class SendPageCommands {
 public:
  SendPageCommands(SendPageModel& model, RequestContextProvider context, Clock& clock,
                   AttributionLookup lookup);

  // "刷新" and first activation: the favourites with "&l=1", last first; the send-number
  // box gets every send number of every listed project.
  void loadSendProjects(const StopSignal* stop = nullptr);
  // "搜索": the keyword without spaces; a message when it is empty.
  Notice searchSendProjects(std::string_view keyword, const StopSignal* stop = nullptr);
  // A project picked by the user (never call it for a selection made by code).
  void chooseProject(int index);

  // "取号" / "指定取号". The filters are read on the window's thread at the click.
  Notice takeSendNumber(const SendFilters& filters, const StopSignal* stop = nullptr);
  Notice takeSpecifiedSendNumber(const SendFilters& filters, const StopSignal* stop = nullptr);
  // "再次取号" of the history: `number` again for project `projectId`, through the page's
  // "指定取号" as a user would do it. The project is chosen in the list (found by its id
  // when the list does not hold it), the number goes into 指定号码, and the take runs with
  // every filter at 默认: a number asked for by name needs none, and a filter left from
  // another take could make the platform refuse it.
  SpecifiedResult retakeSpecified(const std::string& projectId, const std::string& number,
                                  const StopSignal* stop = nullptr);
  // "发送短信": the reply as it came (time-outs 5 s), or a check's message.
  Notice submitSendContent(const StopSignal* stop = nullptr);
  // "释放号码"; "号码加黑" after the window's Yes to kBlacklistQuestion.
  Notice releaseSendNumber(const StopSignal* stop = nullptr);
  Notice blacklistSendNumber(const StopSignal* stop = nullptr);

  // Where the numbers taken here are kept.
  void setHistory(HistoryTap history);

  // "复制手机号码": always copied, even when empty. "复制短信": only when not empty.
  std::string numberToCopy() const;
  std::optional<std::string> resultToCopy() const;

 private:
  void loadProjects(const SendProjectList& list);
  SpecifiedResult take(const SendFilters& filters, bool specified, const StopSignal* stop);
  // The index of the listed project with this id, -1 when none is.
  int listedProject(long long id) const;
  Notice endNumber(std::string_view endpoint, const StopSignal* stop);
  HistoryTap history() const;

  SendPageModel& model_;
  RequestContextProvider context_;
  Clock& clock_;
  AttributionLookup lookup_;
  mutable std::mutex historyMutex_;
  HistoryTap history_;
};

// The send-result watcher: one worker for the main window's life. Each cycle reads the
// model, asks "/yh_qm/" while the number is waiting, writes the status, the status line or
// the result text, then pauses 5000 ms (400 ms before each request). Gives up after 180 s.
class SendResultWatcher {
 public:
  SendResultWatcher(SendPageModel& model, RequestContextProvider context, Clock& clock);

  // Cycles until `stop` is requested; the caller owns the thread.
  void run(const StopSignal& stop);
  // One cycle without the pause that follows it. True when a request was sent.
  bool runCycle(const StopSignal* stop = nullptr);

 private:
  SendPageModel& model_;
  RequestContextProvider context_;
  Clock& clock_;
};

}  // namespace smsdesk
