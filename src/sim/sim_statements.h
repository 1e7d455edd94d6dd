// Statements: each user's SMS details and referral details (paged by 30, with a search),
// withdrawals and recharges. Replies of "/yh_mx/", "/yh_mx_s/", "/tj_mx/", "/tj_mx_s/",
// "/tx_mx/" and "/cz_mx/". Not locked: SimWorld calls it under its own lock.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_util.h"

namespace smsdesk::sim {

class SimStatements {
 public:
  static constexpr int kPageRows = 30;

  // Reads the scenario's "statements"; throws std::runtime_error on a bad entry.
  void load(const nlohmann::json& scenario);
  static bool handles(const std::string& endpoint);
  // The reply (UTF-8) to a signed-in user.
  std::string reply(const std::string& endpoint, const std::string& user, const ParamList& p);

 private:
  using Row = std::vector<std::string>;
  struct Book {
    std::vector<Row> sms, referral;  // project id, name, number, price, SMS, time
    std::vector<Row> withdrawals;    // name, account, amount, time, outcome, id
    std::vector<Row> recharges;      // order, amount, way, time, outcome
  };
  static std::string page(const std::vector<Row>& rows, const ParamList& p, bool search);

  std::map<std::string, Book> books_;
};

}  // namespace smsdesk::sim
