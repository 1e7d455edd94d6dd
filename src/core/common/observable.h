// Observable<State>: what a page shows, as plain values behind one mutex, and the one
// observer told of every change.
//
// The rule every model follows:
// - snapshot() copies the state under the lock.
// - Every write runs under the same lock and names the fields it changed as a bitmask; the
//   observer is told (state, fields, extra...) on the changing thread, still inside the
//   lock, so changes reach it in the order they happened. It copies what it needs and posts
//   it; it never calls back into the model.
// - A change that names no field (mask 0) tells nobody.
//
// A model derives from Observable and writes through update() or, when the change also
// touches its own private members (kept under the same lock) or decides the fields as it
// goes, through locked() and notify().
#pragma once

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace smsdesk {

template <typename State, typename... Extra>
class Observable {
 public:
  using Observer = std::function<void(const State&, unsigned changedFields, Extra...)>;

  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  State snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

  // Replaces the observer; an empty one removes it.
  void setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }

 protected:
  ~Observable() = default;

  // Runs `change(state)` under the lock and then tells the observer of `fields`.
  template <typename Change>
  void update(unsigned fields, Change&& change, Extra... extra) {
    std::lock_guard lock(mutex_);
    std::forward<Change>(change)(state_);
    notify(fields, extra...);
  }

  // Runs `fn(state)` under the lock and returns what it returns; it calls notify() for
  // what it changed.
  template <typename Fn>
  decltype(auto) locked(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(state_);
  }
  template <typename Fn>
  decltype(auto) locked(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(std::as_const(state_));
  }

  // Only inside locked() or update().
  void notify(unsigned fields, Extra... extra) {
    if (fields != 0 && observer_) observer_(state_, fields, extra...);
  }

 private:
  mutable std::mutex mutex_;
  State state_{};
  Observer observer_;
};

}  // namespace smsdesk
