// Exclusive dockings: the dockings merchants created, who joined which, and each member's
// state ("正常" or "暂停"). Replies of "/yh_zs_lb/", "/yh_zs_gk_lb/", "/yh_zs_jr/",
// "/yh_zs_sc/" and "/yh_zs_fhzt/". Not locked: SimWorld calls it under its own lock.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim_util.h"

namespace smsdesk::sim {

class SimDockings {
 public:
  // Reads the scenario's "dockings"; throws std::runtime_error on a bad entry.
  void load(const nlohmann::json& scenario);
  static bool handles(const std::string& endpoint);
  // The reply (UTF-8) to a signed-in user.
  std::string reply(const std::string& endpoint, const std::string& user, const ParamList& p);
  nlohmann::json state() const;

 private:
  struct Docking {
    std::string code, project, price, merchant, supply, created;
    bool isPublic = false;
    std::map<std::string, std::string> members;  // user -> "正常" / "暂停"
  };
  Docking* find(const std::string& code);
  std::string row(const Docking& d, const std::string& first) const;

  std::vector<Docking> dockings_;
};

}  // namespace smsdesk::sim
