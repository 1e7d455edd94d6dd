// The requests of the rental windows of the foreign channel. Each blocks (call it off the
// window's thread) and returns what the window shows; the local checks come first and a
// refusal sends nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/channels/channel_model.h"
#include "core/channels/rental_replies.h"

namespace smsdesk::channels {

// The country list of the foreign port, asked for without the account: the pieces between
// "</br>" marks; none when the reply holds no mark.
std::vector<std::string> loadCountryList(const ChannelContext& context,
                                         const StopSignal* stop = nullptr);
// A notice file of the web site (UTF-8), "" when it did not come.
std::string loadSiteNotice(const ChannelContext& context, std::string_view path,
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

// "申请租用": the message to show and whether the rented numbers are to be reloaded (after
// the zero-count refusal and after every request, not after the other refusals).
struct RentalApplyOutcome {
  std::string message;
  bool fromPlatform = false;  // the platform's reply, not a local refusal
  bool reloadRented = false;
};
RentalApplyOutcome applyRental(const ChannelContext& context, const std::string& country,
                               const std::string& durationItem, const std::string& count,
                               const StopSignal* stop = nullptr);

// "续费": nothing at all when the number box is empty; the duration refusal; or the
// platform's reply and the rental list as it stands after the renewal.
struct RenewalOutcome {
  Notice message;
  bool fromPlatform = false;
  std::optional<ListRows> rentals;  // set when the list is to be shown anew
};
RenewalOutcome renewRental(const ChannelContext& context, const std::string& number,
                           const std::string& durationItem, const StopSignal* stop = nullptr);

// The record lists.
ListRows loadRentalRecords(const ChannelContext& context, const StopSignal* stop = nullptr);
ListRows loadRentedSmsRecords(const ChannelContext& context, const StopSignal* stop = nullptr);
ListRows loadApplications(const ChannelContext& context, const StopSignal* stop = nullptr);
ListRows loadRenewals(const ChannelContext& context, const StopSignal* stop = nullptr);

// The three windows that only list records: caption, size, columns and what fills them.
struct RentalList {
  std::string caption;
  int width = 0, height = 0;
  std::vector<std::string> columns;
  ListRows (*load)(const ChannelContext&, const StopSignal*) = nullptr;
};
const RentalList& rentedSmsRecordsList();  // "短信记录" of the rented numbers
const RentalList& applicationsList();      // "申请记录"
const RentalList& renewalsList();          // "续费记录"
// "租用记录": the rentals, expired ones included.
const RentalList& rentalRecordsList();

}  // namespace smsdesk::channels
