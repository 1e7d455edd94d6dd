// The foreign-number channel of the simulated platform (port ":19001"): a country list, a
// stock of foreign numbers taken by keyword and country, SMS that arrive on them when the
// test says so, and the SMS records.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim_util.h"

namespace httplib {
class Server;
}

namespace smsdesk::sim {

class SimForeign {
 public:
  using Auth = std::function<bool(const ParamList&)>;
  explicit SimForeign(Auth auth);

  // Back to the stock; held numbers go.
  void reset();
  // The reply (UTF-8) when `port` is the foreign port, otherwise nullopt.
  std::optional<std::string> reply(int port, const std::string& endpoint, const ParamList& params);
  // Admin: the SMS of a held foreign number arrives now.
  std::string deliverSms(const std::string& number, const std::string& text);
  // Admin: an SMS arrives on a rented number; a rental ends now.
  std::string deliverRentalSms(const std::string& number, const std::string& text);
  std::string expireRental(const std::string& number);
  // Admin: every rental with its end time.
  nlohmann::json rentals();

 private:
  struct Holding {
    std::string user, country, keyword, sms;
  };

  using SystemClock = std::chrono::system_clock;
  struct Rental {
    std::string user, country, number;
    SystemClock::time_point end;
    std::vector<std::string> sms;  // "NUMBER|SMS|TIME"
  };
  std::string rentalReply(const std::string& endpoint, const std::string& user, const ParamList& p);

  Auth auth_;
  std::vector<Rental> rentals_;
  std::map<std::string, std::vector<std::string>> applications_, renewals_;  // by user
  long long orderCounter_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> stock_;    // by country
  std::map<std::string, Holding> held_;                      // by number
  std::map<std::string, std::vector<std::string>> records_;  // by user
};

// Admin calls: "POST /foreign/sms", "POST /foreign/rental", "GET /foreign/rentals".
void registerForeignAdmin(httplib::Server& server, SimForeign& foreign);

}  // namespace smsdesk::sim
