// The page "取号" without its window: NumberPageModel (what the page shows) and
// NumberPageCommands (what the user can do). The window mirrors the model and runs the
// commands as one-shot commands; see src/gui/README.md.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/observable.h"
#include "core/common/platform_rules.h"
#include "core/common/shared_text.h"
#include "core/history/history_recorder.h"
#include "core/net/clock.h"
#include "core/numbers/acquisition.h"
#include "core/numbers/number_list.h"
#include "core/numbers/project_pickers.h"
#include "core/numbers/row_commands.h"
#include "core/session/request_context.h"

namespace smsdesk {

// The page's fields besides the rows. Control names in comments.
struct NumberPageState {
  std::string hint;              // 透明标签_取号_状态提示
  bool actionsEnabled = true;    // 获取手机号, 指定取号, 号码加黑, 释放号码
  unsigned specifiedClears = 0;  // bumped when 编辑框_取号_指定 is to be emptied
};

enum NumberPageField : unsigned {
  kNumberHint = 1u << 0,
  kNumberActions = 1u << 1,
  kNumberSpecifiedCleared = 1u << 2,
};

// Told after every change with a snapshot and the fields that changed, on the changing
// thread, inside the model's lock: post a copy to the window; never call back in.
class NumberPageModel : public Observable<NumberPageState> {
 public:
  NumberList& rows() { return rows_; }
  const NumberList& rows() const { return rows_; }
  // The selected project item and the count box, kept current by the window.
  SharedText& selectedProject() { return selectedProject_; }
  SharedText& countText() { return countText_; }

  void setHint(std::string text);
  void setActionsEnabled(bool enabled);
  void clearSpecified();

  // Where numbers taken, codes and ends are recorded (nothing by default).
  void setHistory(HistoryTap history);
  HistoryTap history() const;

 private:
  NumberList rows_;
  SharedText selectedProject_;
  SharedText countText_{"1"};
  // The history tap is no state the window shows: it has a lock of its own.
  mutable std::mutex historyMutex_;
  HistoryTap history_;
};

// The action buttons are off while a list operation runs, back on on every way out.
class ActionsOff {
 public:
  explicit ActionsOff(NumberPageModel& model) : model_(model) { model_.setActionsEnabled(false); }
  ~ActionsOff() { model_.setActionsEnabled(true); }
  ActionsOff(const ActionsOff&) = delete;
  ActionsOff& operator=(const ActionsOff&) = delete;

 private:
  NumberPageModel& model_;
};

// Every command blocks (requests, pauses through the Clock): the window runs it as a
// one-shot command. The result's message, when not empty, is what the user must see.
class NumberPageCommands {
 public:
  NumberPageCommands(NumberPageModel& model, RequestContextProvider context, Clock& clock);

  // "获取手机号".
  AcquireResult acquire(const AcquireInput& input, const StopSignal& stop);
  // "指定取号": the number as typed is sent escaped as a typed value.
  SpecifiedResult acquireSpecified(const std::string& projectText,
                                   const std::string& specifiedNumber, const StopSignal& stop);
  // "释放号码": "/yh_sf/" for every row, 200 ms apart, replies not looked at, rows removed.
  void releaseAll(const StopSignal& stop);
  // "号码加黑" (after the window's Yes): the same with "/yh_lh/".
  void blacklistAll(const StopSignal& stop);

  // The row menu: "/yh_sf/" or "/yh_lh/" for the row, reply not looked at; the row is
  // removed whatever the reply. With no such row the request goes out with empty id and
  // number and nothing is removed. True when a row was removed.
  bool release(std::optional<RowId> selected, const StopSignal& stop);
  bool blacklist(std::optional<RowId> selected, const StopSignal& stop);
  // "再次使用号码": asks "/yh_qh/" with the row's number for the selected project. On
  // success the row gets the returned number, status "没有收到短信" and a new time taken,
  // keeping its code, SMS and project id, so the poller watches it for another 180 s.
  ReuseResult reuse(std::optional<RowId> selected, const std::string& projectText,
                    const StopSignal& stop);

  // "刷新" and the first activation: the items of 组合框_取号_项目列表.
  std::vector<std::string> loadFavourites(const StopSignal* stop);
  // "搜索项目": the keyword is the text of 编辑框1, every space removed.
  ProjectSearch searchProjects(std::string_view keyword, const StopSignal* stop);

 private:
  // Releases every listed number, then removes those rows. Rows removed meanwhile are
  // skipped; rows added meanwhile are kept. Ends early on a stop, removing only the rows
  // it released.
  void endList(std::string_view endpoint, const RequestContext& context, const StopSignal& stop);
  bool endRow(std::string_view endpoint, std::optional<RowId> selected, const StopSignal& stop);

  NumberPageModel& model_;
  RequestContextProvider context_;
  Clock& clock_;
};

}  // namespace smsdesk
