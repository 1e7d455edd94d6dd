// The alternate channels of the simulated platform: each channel port (":18905" 通道5,
// ":18906" 收短信2, ":18907" 收短信6, ":18903" 收短信4, ":18524" 收短信3) answers its own
// endpoint family from a state of its own: a stock of numbers, the numbers users hold, SMS
// that arrive some seconds after a take, and the SMS records.
//
// Scenario key "channels" (optional): {"smsDelaySeconds": 8 (null: only through the admin
// call), "stock": 20 (numbers per channel)}.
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

class SimChannels {
 public:
  using Auth = std::function<bool(const ParamList&)>;
  explicit SimChannels(Auth auth);

  // Back to the stock and settings of `config` (null: the defaults); held numbers go.
  void load(const nlohmann::json& config);
  // The reply (UTF-8) when `port` is a channel port, otherwise nullopt.
  std::optional<std::string> reply(int port, const std::string& endpoint, const ParamList& params);

  // Admin: the SMS of a held number arrives now ("" text: from the template).
  std::string deliverSms(const std::string& number, const std::string& text);
  nlohmann::json state();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Kind { Ids, NumberOnly, Keyword };
  struct Channel {
    std::string name;
    Kind kind = Kind::Ids;
    std::string prefix;
    std::vector<std::string> free;
    std::map<std::string, std::vector<std::string>> records;  // by user
  };
  struct Holding {
    int port = 0;
    std::string number, user, project, order, keyword;
    std::optional<Clock::time_point> smsAt;
    std::string sms;
    bool arrived = false;
  };

  Channel* channelOf(int port);
  void settle();
  void arrive(Holding& h, const std::string& text);
  std::string takeReply(int port, Channel& c, const ParamList& p, const std::string& endpoint);
  std::string pollReply(int port, Channel& c, const ParamList& p);
  std::string releaseReply(int port, Channel& c, const ParamList& p);
  std::string search(const ParamList& p) const;
  std::string exclusiveList(const ParamList& p) const;
  std::string plainSearch(const ParamList& p) const;
  std::string idsExclusiveList(const ParamList& p) const;
  std::string records(Channel& c, const std::string& user) const;

  Auth auth_;
  std::mutex mutex_;
  std::map<int, Channel> channels_;
  std::map<std::string, Holding> held_;  // by number
  std::optional<double> smsDelay_;
  int stock_ = 20;
  long long orderCounter_ = 0;
  unsigned long long codeCounter_ = 0;
};

// Admin calls: "POST /channels/sms" {"number", "text"} (the SMS arrives now),
// "GET /channels/state" (held numbers and stock per port).
void registerChannelAdmin(httplib::Server& server, SimChannels& channels);

}  // namespace smsdesk::sim
