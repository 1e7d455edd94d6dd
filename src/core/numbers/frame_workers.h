// The main window's endless workers besides the code poller: BalanceRefresher (the
// status bar's balance parts) and AttributionWorker (column "归属地"), plus
// lookupAttribution, which the send page uses as well.
//
// Both workers are driven the same way: construct, then call run(stop) on a thread of
// the window's (see BackgroundWorker); run returns promptly once stop is requested.
// Callbacks are called on the worker's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/shared_text.h"
#include "core/net/clock.h"
#include "core/numbers/number_list.h"
#include "core/session/request_context.h"

namespace smsdesk {

inline constexpr std::string_view kUnknownAttribution = "未知";
inline constexpr std::string_view kSegmentServicePath = "/cc/json/mobile_tel_segment.htm?tel=";
inline constexpr int kAttributionTimeoutMs = 5000;

// The segment service setting holds the whole lookup URL; lookups want scheme, host and
// port. A setting without the lookup path is taken as the address itself.
std::string segmentServiceAddress(std::string_view setting);

// The province in a phone-segment service reply: the first group of
// "province:'(.*?)'," (case-insensitive), or "未知" when there is none or it is empty.
std::string attributionFromReply(std::string_view reply);

// Asks the phone-segment service: serviceAddress (a setting such as
// "https://host[:port]") + kSegmentServicePath + the number, 5 s per phase.
std::string lookupAttribution(std::string_view serviceAddress, std::string_view number,
                              const StopSignal* stop = nullptr);

class BalanceRefresher {
 public:
  struct Events {
    // Status-bar part 1 := "余额:" + balance, part 2 := "可提现:" + withdrawable.
    std::function<void(const std::string& balance, const std::string& withdrawable)> balance;
  };
  BalanceRefresher(RequestContextProvider context, Clock& clock, Events events);

  void run(const StopSignal& stop);
  // One "/yh_gx/" request; true when the reply had more than one field (and the
  // balance callback was called).
  bool refreshOnce(const StopSignal& stop);

 private:
  RequestContextProvider context_;
  Clock& clock_;
  Events events_;
};

class AttributionWorker {
 public:
  using Lookup = std::function<std::string(const std::string& number, const StopSignal& stop)>;

  // Looks up through lookupAttribution at serviceAddress.
  AttributionWorker(NumberList& list, std::string serviceAddress, Clock& clock);
  // With another lookup (tests).
  AttributionWorker(NumberList& list, Lookup lookup, Clock& clock);

  void run(const StopSignal& stop);
  // One pass: every row with a number and no attribution gets one (written only if the
  // row still holds that number). Returns how many lookups were made.
  int runPass(const StopSignal& stop);

 private:
  NumberList& list_;
  Lookup lookup_;
  Clock& clock_;
};

}  // namespace smsdesk
