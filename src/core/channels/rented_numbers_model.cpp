#include "core/channels/rented_numbers_model.h"

#include "core/channels/rental_commands.h"
#include "core/numbers/code_poller.h"

namespace smsdesk::channels {
namespace {

// How long the idle fetcher sleeps when nothing wakes it; a start or a stop wakes it at once.
constexpr Millis kIdleWait{60000};

}  // namespace

RentedNumbersModel::RentedNumbersModel(ChannelContextProvider context, Clock& clock)
    : context_(std::move(context)), clock_(clock) {}

void RentedNumbersModel::change(const std::function<unsigned(RentedState&)>& apply) {
  locked([&](RentedState& s) { notify(apply(s)); });
}

void RentedNumbersModel::loadNumbers(const StopSignal& stop) {
  std::vector<std::string> items = loadRentedNumbers(context_(), &stop);
  if (stop.stopRequested()) return;
  change([&](RentedState& s) {
    s.numbers = std::move(items);
    return unsigned(kRentedNumbers);
  });
}

std::string RentedNumbersModel::loadNotice(const StopSignal& stop) const {
  return loadSiteNotice(context_(), kRentalNoticePath, &stop);
}

void RentedNumbersModel::wakeLocked() {
  // The fetcher sleeps on the signal it read with the plan: a new plan wakes it.
  std::shared_ptr<StopSignal> old = std::exchange(wake_, std::make_shared<StopSignal>());
  old->requestStop();
}

void RentedNumbersModel::stopFetchingLocked(RentedState& s, unsigned& fields) {
  s.fetching = false;
  s.status = kStatusFetchStopped;
  ++generation_;
  wakeLocked();
  fields |= kRentedFetching | kRentedStatus;
}

void RentedNumbersModel::toggle(const std::string& chosenItem) {
  change([&](RentedState& s) {
    unsigned fields = 0;
    if (s.fetching) {
      stopFetchingLocked(s, fields);
      return fields;
    }
    s.fetching = true;
    fields |= kRentedFetching;
    ++generation_;
    const std::optional<std::string> number = rentedNumberOf(chosenItem);
    hasNumber_ = number.has_value();
    s.number = number.value_or("");
    if (hasNumber_) {
      s.status = kStatusFetchStarted;
      fields |= kRentedStatus;
      next_ = clock_.now();  // the first fetch at once
    }
    wakeLocked();
    return fields;
  });
}

void RentedNumbersModel::chosenItemChanged() {
  change([&](RentedState& s) {
    unsigned fields = 0;
    if (s.fetching) stopFetchingLocked(s, fields);
    return fields;
  });
}

void RentedNumbersModel::runFetcher(const StopSignal& stop) {
  // The window's stop must also end a sleep on the wake signal.
  const int onStop = stop.onStop([this] { locked([this](RentedState&) { wakeLocked(); }); });
  while (!stop.stopRequested()) {
    std::shared_ptr<StopSignal> wake;
    bool active = false;
    long long generation = 0;
    std::string number;
    Clock::TimePoint next{};
    locked([&](const RentedState& s) {
      wake = wake_;
      active = s.fetching && hasNumber_;
      generation = generation_;
      number = s.number;
      next = next_;
    });
    if (!active) {
      clock_.pause(kIdleWait, wake.get());
      continue;
    }
    const Clock::TimePoint now = clock_.now();
    if (now < next) {
      clock_.pause(std::chrono::duration_cast<Millis>(next - now), wake.get());
      continue;
    }
    fetch(generation, number, stop);
    locked([&](RentedState&) {
      if (generation_ != generation) return;
      // Fetches that fell due while this one ran are skipped, not made up.
      const Clock::TimePoint after = clock_.now();
      next_ += kRentedSmsPeriod;
      while (next_ <= after) next_ += kRentedSmsPeriod;
    });
  }
  stop.removeOnStop(onStop);
}

void RentedNumbersModel::setHistory(HistoryTap history) {
  std::lock_guard lock(historyMutex_);
  history_ = std::move(history);
}

void RentedNumbersModel::fetch(long long generation, const std::string& number,
                               const StopSignal& stop) {
  RentedSms got = fetchRentedSms(context_(), number, &stop);
  if (stop.stopRequested()) return;
  HistoryTap history;
  {
    std::lock_guard lock(historyMutex_);
    history = history_;
  }
  // Kept before the list shows them; the history keeps each SMS once however often it comes.
  if (history)
    for (const auto& row : got.rows)
      if (row.size() >= 2 && !row[1].empty()) history.code("", "", number, row[1], cutCode(row[1]));
  change([&](RentedState& s) {
    if (generation_ != generation) return 0u;  // stopped or started anew meanwhile
    unsigned fields = 0;
    // The list is the reply's rows every time; a reply without rows empties it and is shown.
    if (s.sms != got.rows) {
      s.sms = std::move(got.rows);
      fields |= kRentedSms;
    }
    if (got.message) {
      s.status = std::move(*got.message);
      fields |= kRentedStatus;
    }
    return fields;
  });
}

}  // namespace smsdesk::channels
