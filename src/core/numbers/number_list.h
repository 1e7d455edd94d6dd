// NumberList: the rows of the number page, shared by the acquisition worker, the code
// poller, the attribution worker and the window thread.
//
// Every row access goes through one mutex. Rows carry a stable id; writers that worked
// on a copy (a poll result, an attribution) write back with updateIf(), which only
// touches the row that still has that id AND still holds the number the work was done
// for, so a result never lands in a row that now holds another number, and a row deleted
// while its request was in flight simply drops the result.
//
// Observer: every change is reported, in the order it happened, with the row's index at
// that moment and a copy of the row. The observer is called WITH THE LOCK HELD, from
// whichever thread made the change: it must be quick and must not call back into the
// list (a Qt view posts the event to its thread through GuiPost and applies
// it there; applying events in order keeps the view an exact mirror).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/net/clock.h"

namespace smsdesk {

using RowId = std::uint64_t;

struct NumberRow {
  RowId id = 0;
  std::string sequence;     // 0 "序号"
  std::string number;       // 1 "手机号码"
  std::string attribution;  // 2 "归属地"
  std::string code;         // 3 "验证码"
  std::string status;       // 4 "状态"
  std::string sms;          // 5 "短信内容"
  std::string takenText;    // 6 hidden: local date and time taken
  std::string projectId;    // 7 hidden
  // When the number was taken (or reused), on the Clock the poller uses; the 180-second
  // rule counts from here. Empty like the time column of a row that has none.
  std::optional<Clock::TimePoint> takenAt;

  static constexpr int kColumnCount = 8;
  // The text of column 0..7; "" for any other index.
  std::string column(int index) const;
};

struct ListColumn {
  const char* title;
  int width;
};
// The list view's columns in order; the last two are hidden (width 0, no title).
extern const ListColumn kNumberListColumns[NumberRow::kColumnCount];

enum class RowChange { Inserted, Updated, Removed, Cleared };

struct NumberListEvent {
  RowChange kind;
  std::size_t index = 0;  // position at the time of the change (unused for Cleared)
  NumberRow row;          // the row after the change (before it, for Removed)
};

class NumberList {
 public:
  using Observer = std::function<void(const NumberListEvent&)>;

  NumberList() = default;
  NumberList(const NumberList&) = delete;
  NumberList& operator=(const NumberList&) = delete;

  // Replaces the observer (nullptr removes it).
  void setObserver(Observer observer);

  // Appends a row: sequence = row count + 1, the given number, time and project id;
  // the other columns empty. Returns the new row's id.
  RowId append(const std::string& number, const std::string& takenText,
               std::optional<Clock::TimePoint> takenAt, const std::string& projectId);

  std::size_t size() const;
  bool empty() const;
  std::vector<NumberRow> rows() const;
  std::vector<RowId> ids() const;
  std::optional<NumberRow> at(std::size_t index) const;
  std::optional<NumberRow> find(RowId id) const;
  std::optional<std::size_t> indexOf(RowId id) const;

  // Runs `change` on the row when it still exists and still holds `expectedNumber`.
  // True when the row was changed. `change` runs under the lock: keep it short.
  bool updateIf(RowId id, const std::string& expectedNumber,
                const std::function<void(NumberRow&)>& change);

  // Removes the row; false when it was already gone.
  bool remove(RowId id);
  // Removes every row whose id is listed; returns how many were removed.
  std::size_t removeAll(const std::vector<RowId>& ids);
  void clear();

 private:
  void notify(RowChange kind, std::size_t index, const NumberRow& row) const;

  mutable std::mutex mutex_;
  std::vector<NumberRow> rows_;
  RowId nextId_ = 1;
  Observer observer_;
};

}  // namespace smsdesk
