// NumberList: rows, compare-and-set writes, and change events that let a view mirror
// the list exactly, also while several threads change it at once.
#include "core/numbers/number_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace smsdesk {
namespace {

// Applies the list's events to a copy, as a list view on the window thread would.
class Mirror {
 public:
  explicit Mirror(NumberList& list) {
    list.setObserver([this](const NumberListEvent& e) { apply(e); });
  }
  std::vector<NumberRow> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  void apply(const NumberListEvent& e) {
    std::lock_guard lock(mutex_);
    switch (e.kind) {
      case RowChange::Inserted:
        ASSERT_LE(e.index, rows_.size());
        rows_.insert(rows_.begin() + static_cast<long>(e.index), e.row);
        break;
      case RowChange::Updated:
        ASSERT_LT(e.index, rows_.size());
        ASSERT_EQ(rows_[e.index].id, e.row.id);
        rows_[e.index] = e.row;
        break;
      case RowChange::Removed:
        ASSERT_LT(e.index, rows_.size());
        ASSERT_EQ(rows_[e.index].id, e.row.id);
        rows_.erase(rows_.begin() + static_cast<long>(e.index));
        break;
      case RowChange::Cleared:
        rows_.clear();
        break;
    }
  }
  mutable std::mutex mutex_;
  std::vector<NumberRow> rows_;
};

void expectSame(const std::vector<NumberRow>& a, const std::vector<NumberRow>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < NumberRow::kColumnCount; ++c)
      EXPECT_EQ(a[i].column(c), b[i].column(c)) << "row " << i << " column " << c;
}

TEST(NumberList, NewRowsHaveSequenceNumberTimeAndProject) {
  NumberList list;
  list.append("13800138000", "2024-01-01 10:00:00", std::nullopt, "1234");
  list.append("13800138001", "2024-01-01 10:00:01", std::nullopt, "1234");
  const auto rows = list.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].column(0), "2");
  EXPECT_EQ(rows[1].column(1), "13800138001");
  EXPECT_EQ(rows[1].column(6), "2024-01-01 10:00:01");
  EXPECT_EQ(rows[1].column(7), "1234");
  for (int c : {2, 3, 4, 5}) EXPECT_EQ(rows[1].column(c), "");
  EXPECT_EQ(std::string(kNumberListColumns[4].title), "状态");
  EXPECT_EQ(kNumberListColumns[6].width, 0);
  EXPECT_EQ(kNumberListColumns[7].width, 0);
}

TEST(NumberList, ResultGoesOnlyToTheRowThatStillHoldsTheNumber) {
  NumberList list;
  const RowId a = list.append("111", "t", std::nullopt, "1234");
  const RowId b = list.append("222", "t", std::nullopt, "1234");
  const auto write = [](NumberRow& r) { r.status = "短信已达到"; };

  EXPECT_FALSE(list.updateIf(a, "222", write));  // row a holds another number
  list.remove(a);
  EXPECT_FALSE(list.updateIf(a, "111", write));  // row a is gone
  // A new row with the same number is another row: the old result is not its.
  const RowId again = list.append("111", "t", std::nullopt, "1234");
  EXPECT_FALSE(list.updateIf(a, "111", write));
  EXPECT_TRUE(list.updateIf(b, "222", write));
  EXPECT_EQ(list.find(b)->status, "短信已达到");
  EXPECT_EQ(list.find(again)->status, "");
}

TEST(NumberList, MirrorFollowsEveryChangeInOrder) {
  NumberList list;
  Mirror mirror(list);
  const RowId a = list.append("1", "t", std::nullopt, "1");
  const RowId b = list.append("2", "t", std::nullopt, "1");
  list.append("3", "t", std::nullopt, "1");
  list.updateIf(b, "2", [](NumberRow& r) { r.attribution = "北京"; });
  list.remove(a);
  expectSame(mirror.rows(), list.rows());
  list.removeAll(list.ids());
  expectSame(mirror.rows(), list.rows());
  list.append("4", "t", std::nullopt, "1");
  list.clear();
  expectSame(mirror.rows(), list.rows());
}

// The acquisition worker appends, the poller and the attribution worker write results,
// the window deletes; the mirror must end equal to the list and no write may land in a
// row holding another number.
TEST(NumberList, ConcurrentWritersAndDeletersKeepRowsConsistent) {
  NumberList list;
  Mirror mirror(list);
  std::atomic<bool> done{false};
  std::atomic<int> wrongWrites{0};

  std::thread appender([&] {
    for (int i = 0; i < 400; ++i) list.append(std::to_string(1000 + i), "t", std::nullopt, "1");
    done = true;
  });
  auto writer = [&](int column) {
    while (!done) {
      for (const auto& snap : list.rows()) {
        list.updateIf(snap.id, snap.number, [&](NumberRow& r) {
          if (r.number != snap.number) ++wrongWrites;
          (column == 2 ? r.attribution : r.status) = "n" + snap.number;
        });
      }
    }
  };
  std::thread poller(writer, 4);
  std::thread attribution(writer, 2);
  std::thread deleter([&] {
    while (!done) {
      if (auto first = list.at(0)) list.remove(first->id);
      if (list.size() > 50) list.removeAll(list.ids());
    }
  });
  appender.join();
  poller.join();
  attribution.join();
  deleter.join();

  EXPECT_EQ(wrongWrites.load(), 0);
  for (const auto& r : list.rows()) {
    if (!r.status.empty()) {
      EXPECT_EQ(r.status, "n" + r.number);
    }
    if (!r.attribution.empty()) {
      EXPECT_EQ(r.attribution, "n" + r.number);
    }
  }
  expectSame(mirror.rows(), list.rows());
}

}  // namespace
}  // namespace smsdesk
