#include "core/numbers/number_list.h"

#include <algorithm>
#include <ctime>

namespace smsdesk {

const ListColumn kNumberListColumns[NumberRow::kColumnCount] = {
    {"序号", 70},  {"手机号码", 120}, {"归属地", 130}, {"验证码", 100},
    {"状态", 260}, {"短信内容", 300}, {"", 0},         {"", 0},
};

std::string NumberRow::column(int index) const {
  switch (index) {
    case 0:
      return sequence;
    case 1:
      return number;
    case 2:
      return attribution;
    case 3:
      return code;
    case 4:
      return status;
    case 5:
      return sms;
    case 6:
      return takenText;
    case 7:
      return projectId;
    default:
      return {};
  }
}

void NumberList::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void NumberList::notify(RowChange kind, std::size_t index, const NumberRow& row) const {
  if (observer_) observer_(NumberListEvent{kind, index, row});
}

RowId NumberList::append(const std::string& number, const std::string& takenText,
                         std::optional<Clock::TimePoint> takenAt, const std::string& projectId) {
  std::lock_guard lock(mutex_);
  NumberRow row;
  row.id = nextId_++;
  row.sequence = std::to_string(rows_.size() + 1);
  row.number = number;
  row.takenText = takenText;
  row.takenAt = takenAt;
  row.projectId = projectId;
  rows_.push_back(row);
  notify(RowChange::Inserted, rows_.size() - 1, rows_.back());
  return row.id;
}

std::size_t NumberList::size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

bool NumberList::empty() const { return size() == 0; }

std::vector<NumberRow> NumberList::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::vector<RowId> NumberList::ids() const {
  std::lock_guard lock(mutex_);
  std::vector<RowId> out;
  out.reserve(rows_.size());
  for (const auto& r : rows_) out.push_back(r.id);
  return out;
}

std::optional<NumberRow> NumberList::at(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= rows_.size()) return std::nullopt;
  return rows_[index];
}

std::optional<NumberRow> NumberList::find(RowId id) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : rows_)
    if (r.id == id) return r;
  return std::nullopt;
}

std::optional<std::size_t> NumberList::indexOf(RowId id) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return i;
  return std::nullopt;
}

bool NumberList::updateIf(RowId id, const std::string& expectedNumber,
                          const std::function<void(NumberRow&)>& change) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    NumberRow& row = rows_[i];
    if (row.id != id) continue;
    if (row.number != expectedNumber) return false;
    change(row);
    row.id = id;  // the id is not the changer's to alter
    notify(RowChange::Updated, i, row);
    return true;
  }
  return false;
}

bool NumberList::remove(RowId id) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(rows_.begin(), rows_.end(), [id](const NumberRow& r) { return r.id == id; });
  if (it == rows_.end()) return false;
  const NumberRow removed = *it;
  const auto index = static_cast<std::size_t>(it - rows_.begin());
  rows_.erase(it);
  notify(RowChange::Removed, index, removed);
  return true;
}

std::size_t NumberList::removeAll(const std::vector<RowId>& ids) {
  std::lock_guard lock(mutex_);
  std::size_t removed = 0;
  for (const RowId id : ids) {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [id](const NumberRow& r) { return r.id == id; });
    if (it == rows_.end()) continue;
    const NumberRow row = *it;
    const auto index = static_cast<std::size_t>(it - rows_.begin());
    rows_.erase(it);
    ++removed;
    notify(RowChange::Removed, index, row);
  }
  return removed;
}

void NumberList::clear() {
  std::lock_guard lock(mutex_);
  rows_.clear();
  notify(RowChange::Cleared, 0, NumberRow{});
}

}  // namespace smsdesk
