// The requests of the rental windows of the foreign channel. Each blocks (call it off the
// window's thread) and returns what the window shows; the local checks come first and a
// refusal sends nothing.
#pragma once

#include <string>
#include <vector>

#include "core/channels/channel_window.h"
#include "core/channels/rental_replies.h"

namespace smsdesk::channels {

// The reply text of one foreign endpoint with `params`; "" when no platform answer came.
std::string askForeign(const ChannelContext& context, const std::string& endpoint,
                       const std::vector<std::pair<std::string, std::string>>& params,
                       const StopSignal* stop = nullptr);

std::vector<std::string> loadRentedNumbers(const ChannelContext& context,
                                           const StopSignal* stop = nullptr);
std::vector<std::string> loadRentalDurations(const ChannelContext& context,
                                             const StopSignal* stop = nullptr);

// The SMS of a rented number: the rows, or the reply to show when it holds no rows.
struct RentedSms {
  std::optional<std::string> message;
  ListRows rows;
};
RentedSms fetchRentedSms(const ChannelContext& context, const std::string& number,
                         const StopSignal* stop = nullptr);

// "申请租用": a local refusal or the platform's reply, for a message box.
std::string applyRental(const ChannelContext& context, const std::string& country,
                        const std::string& durationItem, const std::string& count,
                        const StopSignal* stop = nullptr);
// "续费": nullopt when the number box is empty (nothing happens), else the message to show.
Notice renewRental(const ChannelContext& context, const std::string& number,
                   const std::string& durationItem, const StopSignal* stop = nullptr);

// The record lists.
ListRows loadRentalRecords(const ChannelContext& context, const StopSignal* stop = nullptr);
ListRows loadRentedSmsRecords(const ChannelContext& context, const StopSignal* stop = nullptr);
ListRows loadApplications(const ChannelContext& context, const StopSignal* stop = nullptr);
ListRows loadRenewals(const ChannelContext& context, const StopSignal* stop = nullptr);

}  // namespace smsdesk::channels
