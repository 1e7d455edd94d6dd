// The pages "专属对接" (the user's exclusive dockings: join, pause, resume, delete, copy,
// keyword find) and "公开专属" (the public dockings: filter, join, find next and previous).
// Reply readers are pure functions of the reply text; commands block and run on a worker.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/observable.h"
#include "core/common/platform_rules.h"
#include "core/net/clock.h"
#include "core/session/request_context.h"

namespace smsdesk {

// One row of `超级列表框_专属列表` or `超级列表框_公开专属列表`, its cells as shown.
struct DockingRow {
  std::string code;    // "对接码"
  std::string name;    // "项目名称"
  std::string price;   // "价格"
  std::string type;    // "类型": "发短信" or "收短信"
  std::string state;   // "状态"; on the public list the untitled zero-width column
  std::string supply;  // "供卡数量"

  bool operator==(const DockingRow&) const = default;
};

inline constexpr std::size_t kDockingFields = 9;
inline constexpr std::size_t kPublicDockingCap = 50;
inline constexpr std::string_view kDockingActive = "正常";
inline constexpr std::string_view kDockingPaused = "暂停";

// Client-side refusals and questions.
inline constexpr std::string_view kDockingCodeWrong = "对接码输入错误";
inline constexpr std::string_view kDockingDeleteNone = "请选择要删除的对接";
inline constexpr std::string_view kDockingSwitchNone = "操作对接失败";
inline constexpr std::string_view kDockingDeleteQuestion = "删除对接";
inline constexpr std::string_view kDockingPauseQuestion = "暂停对接";
inline constexpr std::string_view kDockingResumeQuestion = "恢复对接";
inline constexpr std::string_view kFindMissingPrefix = "找不到：";

// A docking's name and type from its project field: a send-SMS project holds "(发送" and
// shows the text before it.
DockingRow dockingRowOf(const std::vector<std::string>& fields);

// "/yh_zs_lb/": rows at "#c+", fields at "#c-", spaces kept; rows of fewer than 9 fields
// are skipped.
std::vector<DockingRow> parseDockingReply(std::string_view reply);
// "/yh_zs_gk_lb/" through the filter: with an empty filter the first 50 rows taken (short
// rows count towards nothing: the cap counts rows listed); otherwise every row whose whole
// text holds the filter, case-sensitive.
std::vector<DockingRow> parsePublicDockingReply(std::string_view reply, std::string_view filter);

// The join, delete and pause/resume replies: success is the word "成功" anywhere; any other
// reply is shown as it came.
inline bool dockingActionSucceeded(std::string_view reply) {
  return reply.find("成功") != std::string_view::npos;
}

// Spaces (ASCII and ideographic) cut from both ends.
std::string trimSpaces(std::string_view text);
// A code is acceptable when its GBK byte length is above 12.
bool dockingCodeAcceptable(std::string_view code);
// The join box's check of its text: the refusal to show, or "" to send the trimmed code.
std::string joinCodeProblem(std::string_view boxText);

// Right-click on the docking list: which menu the selected row's cells open.
enum class DockingMenu {
  Refresh /* "专属刷新" */,
  Pause /* "暂停对接" */,
  Resume /* "恢复对接" */
};
DockingMenu dockingMenuFor(std::string_view code, std::string_view state);

// The keyword find on the "项目名称" column, ignoring letter case, without wrap-around.
// From `start` forward (or backward) to the end of the list; nullopt when nothing matches
// or `start` is outside the list.
std::optional<std::size_t> findRow(const std::vector<std::string>& names, std::string_view keyword,
                                   long long start, bool backward = false);

// `findIndex`, shared by both pages (window thread only): the row of the last find.
class DockingFinder {
 public:
  // "关键字查找" on page 2: from row 0.
  std::optional<std::size_t> find(const std::vector<std::string>& names, std::string_view keyword);
  // "查找下一个" / "查找上一个": the index moves by one before the search and keeps that
  // value when nothing is found.
  std::optional<std::size_t> next(const std::vector<std::string>& names, std::string_view keyword);
  std::optional<std::size_t> previous(const std::vector<std::string>& names,
                                      std::string_view keyword);
  long long index() const { return index_; }

 private:
  std::optional<std::size_t> from(const std::vector<std::string>& names, std::string_view keyword,
                                  long long start, bool backward);
  long long index_ = 0;
};

// --- the pages' model and commands ---------------------------------------------------------

// What one docking list shows. Rows are addressed by (generation, index): the generation
// changes whenever rows are replaced or removed, so a late reply never touches another row.
struct DockingListState {
  std::vector<DockingRow> rows;
  int barPosition = 0;
  unsigned long long generation = 0;
};

enum DockingField : unsigned {
  kDockingRows = 1u << 0,  // the whole list
  kDockingRow = 1u << 1,   // one row changed: see changedRow
  kDockingBar = 1u << 2,
};

// Told after every change, on the changing thread, inside the lock: copy and post. The extra
// argument is the row index for kDockingRow (-1 otherwise).
class DockingListModel : public Observable<DockingListState, int> {
 public:
  unsigned long long generation() const;

  // The rows of a reply to a request started at `generation`, unless the list changed since.
  bool showRows(unsigned long long generation, std::vector<DockingRow> rows);
  bool setState(unsigned long long generation, std::size_t index, std::string state);
  bool removeRow(unsigned long long generation, std::size_t index);
  std::optional<DockingRow> rowAt(unsigned long long generation, std::size_t index) const;
  void setBarPosition(int position);
};

struct JoinOutcome {
  bool joined = false;  // hide the join box (the list has been reloaded)
  Notice message;       // otherwise the reply to show ("" when none came)
};

// The commands of both pages; each blocks: run it as a one-shot command. A request that
// gets no answer is an empty reply: a list load empties the list, and a join, delete, pause
// or resume shows the empty message where it would show the reply.
class DockingCommands {
 public:
  DockingCommands(DockingListModel& own, DockingListModel& published,
                  RequestContextProvider context, Clock& clock);

  // "/yh_zs_lb/" into the own list.
  void loadDockings(const StopSignal* stop);
  // "/yh_zs_jr/" with the code (check joinCodeProblem first); on "成功" the list reloads.
  JoinOutcome joinDocking(std::string code, const StopSignal* stop);
  // "/yh_zs_sc/" for row `index` of list `generation` (Yes asked by the window).
  Notice deleteDocking(unsigned long long generation, std::size_t index, const StopSignal* stop);
  // "/yh_zs_fhzt/": pause (`pause`) or resume; the row's state follows a "成功".
  Notice switchDocking(unsigned long long generation, std::size_t index, bool pause,
                       const StopSignal* stop);
  // "/yh_zs_gk_lb/" through the filter into the public list.
  void loadPublicDockings(std::string filter, const StopSignal* stop);
  // "加入专属(J)": "/yh_zs_jr/" with the trimmed code; any reply is shown.
  Notice joinPublicDocking(std::string code, const StopSignal* stop);

 private:
  std::function<void(int)> bar(DockingListModel& model);

  DockingListModel& own_;
  DockingListModel& published_;
  RequestContextProvider context_;
  Clock& clock_;
};

// Client-side checks the window makes before asking its Yes/No question (null: no row).
// Delete: the refusal to show, or "" to go on.
std::string deleteProblem(const DockingRow* row);
// Pause and resume: a row without a usable code is refused ("操作对接失败"); pause also
// stops silently unless the state is exactly "正常".
enum class SwitchCheck { Go, Refuse, Silent };
SwitchCheck switchCheck(const DockingRow* row, bool pause);

}  // namespace smsdesk
