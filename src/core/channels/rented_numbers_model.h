// The window "国外号[租用]" without its widgets: the user's rented foreign numbers, and the
// SMS of one of them fetched every five seconds while the user has fetching switched on.
//
// Model and commands as in the other windows (src/gui/README.md): plain values behind one
// lock, an observer told of every change on the changing thread. The fetching runs on the
// window's worker (runFetcher) for as long as the window is open; start and stop only
// change the plan and wake it, so no click ever waits for a request. A reply that comes
// after the user stopped, or chose another number, is dropped.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/channels/channel_model.h"
#include "core/channels/rental_replies.h"
#include "core/common/observable.h"
#include "core/history/history_recorder.h"
#include "core/net/clock.h"

namespace smsdesk::channels {

inline constexpr Millis kRentedSmsPeriod{5000};
inline constexpr std::string_view kRentalNoticePath = "/api/app/dx9.txt";
inline constexpr std::string_view kCaptionStartFetching = "开始获取";
inline constexpr std::string_view kCaptionStopFetching = "停止获取";
inline constexpr std::string_view kStatusFetchStarted = "开始获取短信...";
inline constexpr std::string_view kStatusFetchStopped = "已停止获取短信[s]";

struct RentedState {
  std::vector<std::string> numbers;  // the number combo: "[country]number", or one message
  bool fetching = false;             // the button reads "停止获取"
  std::string number;                // the number fetched for ("" when the item had none)
  std::string status;                // the status line
  ListRows sms;                      // the list view: number, SMS, time
};

enum RentedField : unsigned {
  kRentedNumbers = 1u << 0,
  kRentedFetching = 1u << 1,
  kRentedStatus = 1u << 2,
  kRentedSms = 1u << 3,
};

class RentedNumbersModel : public Observable<RentedState> {
 public:
  RentedNumbersModel(ChannelContextProvider context, Clock& clock);
  RentedNumbersModel(const RentedNumbersModel&) = delete;
  RentedNumbersModel& operator=(const RentedNumbersModel&) = delete;

  const ChannelContextProvider& context() const { return context_; }
  // Where the SMS fetched are kept; set before the fetcher runs.
  void setHistory(HistoryTap history);

  // Commands (they block).
  // The number combo anew from the platform; the fetching goes on for its number.
  void loadNumbers(const StopSignal& stop);
  // The notice shown on opening ("" when it did not come).
  std::string loadNotice(const StopSignal& stop) const;

  // The start/stop button with the combo's chosen item. Starting with an item that holds no
  // number only changes the caption.
  void toggle(const std::string& chosenItem);
  // Choosing another item while fetching stops it; otherwise nothing.
  void chosenItemChanged();

  // The fetching, for the window's worker: until `stop`, one fetch when one is due. Requests
  // take `stop`, so closing the window cuts them short.
  void runFetcher(const StopSignal& stop);

 private:
  void change(const std::function<unsigned(RentedState&)>& apply);
  void stopFetchingLocked(RentedState& s, unsigned& fields);
  void wakeLocked();
  void fetch(long long generation, const std::string& number, const StopSignal& stop);

  ChannelContextProvider context_;
  Clock& clock_;

  mutable std::mutex historyMutex_;
  HistoryTap history_;
  // Under the state's lock.
  long long generation_ = 0;  // a new one for every start and stop
  bool hasNumber_ = false;    // the started item held a number: fetches are sent
  Clock::TimePoint next_{};   // when the next fetch is due while fetching
  std::shared_ptr<StopSignal> wake_ = std::make_shared<StopSignal>();
};

}  // namespace smsdesk::channels
