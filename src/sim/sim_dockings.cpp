/*
 * Answers the docking endpoints from a list of dockings held in memory. load builds that list from
 * the scenario, and reply either prints rows of it or looks up one docking by its code and changes
 * who belongs to it. Membership, with each member's state, is the one thing replies change, and
 * state shows it as JSON. Endpoint names should pass handles before they reach reply, because the
 * last branch of reply tests no name.
 */
#include "sim_dockings.h"

#include <stdexcept>

#include "core/net/text.h"

namespace smsdesk::sim {

using nlohmann::json;

namespace {

constexpr const char* kActive = "正常";
constexpr const char* kPaused = "暂停";

std::string field(const json& j, const char* key, const std::string& fallback = {}) {
  if (!j.contains(key) || j[key].is_null()) return fallback;
  const json& v = j[key];
  if (v.is_string()) return v.get<std::string>();
  // Integers are tested first because is_number is true for them too; a code given as 12 would
  // otherwise be formatted as money.
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return formatMoney(v.get<double>());
  throw std::runtime_error(std::string("docking \"") + key + "\" must be text");
}

}  // namespace

void SimDockings::load(const json& scenario) {
  // Filled aside and moved in at the end, so an entry that throws leaves the previous dockings in
  // place.
  std::vector<Docking> out;
  for (const auto& e : scenario.value("dockings", json::array())) {
    if (!e.is_object()) throw std::runtime_error("a docking is a JSON object");
    const long long count = e.value("count", 1LL);
    if (count < 1 || count > 100000) throw std::runtime_error("docking count is 1 to 100000");
    for (long long i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      Docking d;
      // One entry can stand for many dockings: code "A{n}" with count 3 gives A1, A2 and A3. The
      // {n} keeps codes distinct, which matters because find stops at the first match.
      d.code = replaceAll(field(e, "code"), "{n}", n);
      if (d.code.empty()) throw std::runtime_error("a docking needs a \"code\"");
      d.project = replaceAll(field(e, "project"), "{n}", n);
      d.price = field(e, "price", "0.50");
      d.merchant = field(e, "merchant", "merchant01");
      d.supply = field(e, "supply", "100");
      d.created = field(e, "created", "2026-01-01 08:00:00");
      d.isPublic = e.value("public", false);
      if (e.contains("members")) {
        const json& m = e["members"];
        if (!m.is_object()) throw std::runtime_error("docking \"members\" maps users to states");
        for (auto it = m.begin(); it != m.end(); ++it)
          d.members[it.key()] = it.value().get<std::string>();
      }
      out.push_back(std::move(d));
    }
  }
  dockings_ = std::move(out);
}

bool SimDockings::handles(const std::string& endpoint) {
  return endpoint == "yh_zs_lb" || endpoint == "yh_zs_gk_lb" || endpoint == "yh_zs_jr" ||
         endpoint == "yh_zs_sc" || endpoint == "yh_zs_fhzt";
}

// The pointer leads into dockings_ and holds until load replaces the list.
SimDockings::Docking* SimDockings::find(const std::string& code) {
  for (auto& d : dockings_)
    if (d.code == code) return &d;
  return nullptr;
}

// Nine fields: first, code, project, price, merchant, supply, created, two reserved.
std::string SimDockings::row(const Docking& d, const std::string& first) const {
  return first + "#c-" + d.code + "#c-" + d.project + "#c-" + d.price + "#c-" + d.merchant + "#c-" +
         d.supply + "#c-" + d.created + "#c-0#c-0#c+";
}

std::string SimDockings::reply(const std::string& endpoint, const std::string& user,
                               const ParamList& p) {
  if (endpoint == "yh_zs_lb" || endpoint == "yh_zs_gk_lb") {
    const bool own = endpoint == "yh_zs_lb";
    std::string out;
    for (const auto& d : dockings_) {
      auto member = d.members.find(user);
      // The own list shows the member's state, while the public list shows every public docking as
      // active, joined or not.
      if (own && member != d.members.end()) out += row(d, member->second);
      if (!own && d.isPublic) out += row(d, kActive);
    }
    return out.empty() ? std::string("0|暂无对接") : out;
  }
  const std::string code = param(p, "d");
  Docking* d = find(code);
  if (endpoint == "yh_zs_jr") {
    if (!d) return "0|对接码不存在";
    // A paused member cannot become active again by joining twice.
    if (d->members.count(user)) return "0|您已加入该对接";
    d->members[user] = kActive;
    return "1|加入对接成功";
  }
  if (!d || !d->members.count(user)) return "0|对接不存在";
  if (endpoint == "yh_zs_sc") {
    d->members.erase(user);
    return "1|删除成功";
  }
  std::string& state = d->members[user];
  // Any state other than paused turns into paused, and the reply names the new state.
  state = state == kPaused ? kActive : kPaused;
  return state == kPaused ? "1|暂停成功" : "1|恢复成功";
}

json SimDockings::state() const {
  json out = json::array();
  for (const auto& d : dockings_)
    out.push_back(
        {{"code", d.code}, {"project", d.project}, {"public", d.isPublic}, {"members", d.members}});
  return out;
}

}  // namespace smsdesk::sim
