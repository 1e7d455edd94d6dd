/*
 * Drives a small model through changes and records what its observer is told. A change runs under
 * the model's lock and the observer is called with the changed state, the mask of named fields and
 * an extra value; a mask of 0 changes the state silently. The observer is set before the changes
 * and there is one at a time, so setting another or an empty one ends the calls to the old. The
 * last test relies on the lock alone to keep calls from several threads apart and in order.
 */
#include "core/common/observable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace smsdesk {
namespace {

struct Counter {
  int value = 0;
};

// A model in the shape every page model takes: setters name the fields they change; a
// private member lives under the same lock.
class CounterModel : public Observable<Counter, int> {
 public:
  void set(unsigned fields, int value) {
    // The value is passed twice: the lambda stores it in the state, and the last argument hands it
    // to the observer as the extra.
    update(
        fields, [&](Counter& c) { c.value = value; }, value);
  }
  int bumpsSeen() const {
    // bumps_ is not part of Counter, so a snapshot doesn't hold it; it has to be read inside
    // locked().
    return locked([this](const Counter&) { return bumps_; });
  }
  void bump() {
    // notify() is called inside the locked section and after both increments. Called before them
    // it would tell the old value, and outside the lock another thread's change could slip in
    // between.
    locked([this](Counter& c) {
      ++bumps_;
      ++c.value;
      notify(1u, c.value);
    });
  }

 private:
  int bumps_ = 0;
};

// A copy of what one observer call was given, so the checks can run after later changes.
struct Told {
  int value;
  unsigned fields;
  int extra;
};

TEST(Observable, TellsEveryNamedChangeInOrderAndSkipsAnEmptyMask) {
  CounterModel model;
  std::vector<Told> told;
  model.setObserver([&](const Counter& c, unsigned fields, int extra) {
    told.push_back({c.value, fields, extra});
  });

  struct Case {
    unsigned fields;
    int value;
    bool tells;
  };
  // The mask 2|4 names two fields and still makes one call, with 6.
  const Case cases[] = {{1u, 5, true}, {0u, 6, false}, {2u | 4u, 7, true}};
  for (const Case& c : cases) {
    const std::size_t before = told.size();
    model.set(c.fields, c.value);
    EXPECT_EQ(told.size() - before, c.tells ? 1u : 0u) << "fields " << c.fields;
  }

  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].value, 5);
  EXPECT_EQ(told[0].fields, 1u);
  EXPECT_EQ(told[0].extra, 5);
  EXPECT_EQ(told[1].value, 7);
  EXPECT_EQ(told[1].fields, 6u);
  // The silent change still happened.
  EXPECT_EQ(model.snapshot().value, 7);
}

TEST(Observable, ObserverSeesTheStateAfterTheChangeAndPrivateMembersShareTheLock) {
  CounterModel model;
  std::vector<int> seen;
  model.setObserver([&](const Counter& c, unsigned, int extra) {
    seen.push_back(c.value);
    EXPECT_EQ(extra, c.value);
  });
  model.bump();
  model.bump();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(model.bumpsSeen(), 2);
}

TEST(Observable, AnEmptyObserverRemovesTheOldOne) {
  CounterModel model;
  int calls = 0;
  model.setObserver([&](const Counter&, unsigned, int) { ++calls; });
  model.set(1u, 1);
  model.setObserver({});
  model.set(1u, 2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(model.snapshot().value, 2);
}

TEST(Observable, ChangesFromManyThreadsReachTheObserverOneAtATime) {
  CounterModel model;
  int inside = 0;
  int overlaps = 0;
  std::vector<int> seen;
  model.setObserver([&](const Counter& c, unsigned, int) {
    // inside, overlaps and seen are plain variables on purpose of the check: only the model's lock
    // keeps the calls apart, and a second call entering early would find inside above 0.
    if (++inside != 1) ++overlaps;
    seen.push_back(c.value);
    --inside;
  });
  constexpr int kThreads = 4;
  constexpr int kBumps = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kBumps; ++i) model.bump();
    });
  for (auto& t : threads) t.join();
  model.setObserver({});
  EXPECT_EQ(overlaps, 0);
  // Told in the order the changes happened: each value once, rising.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kBumps));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i) + 1);
}

}  // namespace
}  // namespace smsdesk
