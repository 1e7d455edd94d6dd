/*
 * Simulates the foreign-number port with numbers that move between a stock per country, short
 * holdings and rentals. reply locks once, checks the account, serves the take, poll and release
 * endpoints itself and passes other names to rentalReply, which works under the same lock. The
 * admin methods lock for themselves and put SMS on held or rented numbers, where later polls find
 * them. A released number returns to the stock, but a rented one stays out of it until reset.
 */
#include "sim_foreign.h"

#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

namespace smsdesk::sim {
namespace {

constexpr int kForeignPort = 19001;

struct Country {
  const char* name;
  const char* prefix;
};

const std::vector<Country>& countries() {
  static const std::vector<Country> list = {
      {"英国号", "447700900"}, {"波兰号", "48500100"}, {"美国号", "1202555"}};
  return list;
}

std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r writes into the caller's own struct, so threads do not share a static buffer.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string timeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Rental durations: key, text, months.
struct Duration {
  const char* key;
  const char* text;
  // A month counts as 30 days wherever an end time is worked out.
  int months;
};
const std::vector<Duration>& durations() {
  static const std::vector<Duration> list = {{"m1", "一个月", 1}, {"m3", "三个月", 3}};
  return list;
}
// The pointer leads into the static list and stays valid; an unknown key gives null.
const Duration* findDuration(const std::string& key) {
  for (const Duration& d : durations())
    if (key == d.key) return &d;
  return nullptr;
}

// Take replies put a space before the number, so a client may send it back with that space;
// lookups in held_ need it removed.
std::string withoutSpaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

}  // namespace

SimForeign::SimForeign(Auth auth) : auth_(std::move(auth)) { reset(); }

void SimForeign::reset() {
  std::lock_guard lock(mutex_);
  stock_.clear();
  held_.clear();
  records_.clear();
  rentals_.clear();
  applications_.clear();
  renewals_.clear();
  for (const Country& c : countries())
    for (int i = 0; i < 10; ++i) stock_[c.name].push_back(c.prefix + std::to_string(100 + i));
}

std::optional<std::string> SimForeign::reply(int port, const std::string& endpoint,
                                             const ParamList& p) {
  if (port != kForeignPort) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The country list is asked for without an account.
  if (endpoint == "jmss") {
    std::string out = "点我选择国家代号";
    for (const Country& c : countries()) out += "</br>" + std::string(c.name);
    return out;
  }
  // auth_ runs while mutex_ is held, so it must not call back into this object.
  if (!auth_(p)) return "用户名或密码错误";
  const std::string user = param(p, "username");
  if (endpoint == "jm_hqhm" || endpoint == "zdjm_hqhm") {
    const std::string keyword = param(p, "keywords");
    const std::string country = param(p, "cardType");
    if (keyword.empty()) return "关键词不能为空";
    auto stock = stock_.find(country);
    if (stock == stock_.end()) return "请选择国家";
    std::string number;
    if (endpoint == "zdjm_hqhm") {
      number = param(p, "number");
      if (number.empty()) return "号码不能为空";
      auto h = held_.find(number);
      // A held number has left the stock, so this test is what tells a number taken by someone
      // else from one that does not exist.
      if (h != held_.end() && h->second.user != user) return "号码已被占用";
      auto it = std::find(stock->second.begin(), stock->second.end(), number);
      if (it == stock->second.end()) return "号码不存在";
      stock->second.erase(it);
    } else {
      if (param(p, "filterate") != "0" && param(p, "filterate") != "1") return "参数错误";
      if (stock->second.empty()) return "暂无号码,请稍后再试";
      // Numbers leave at the front and come back at the end, so a released number is handed out
      // after those already waiting.
      number = stock->second.front();
      stock->second.erase(stock->second.begin());
    }
    // An empty sms marks a holding whose SMS has not arrived yet.
    held_[number] = Holding{user, country, keyword, ""};
    // The platform pads the number with a space.
    return "获取成功| " + number + "|" + country;
  }
  if (endpoint == "qm_xm") {
    auto h = held_.find(withoutSpaces(param(p, "phone")));
    if (h == held_.end() || h->second.user != user) return "号码不存在或已释放";
    // Polling does not use the SMS up; the same text is returned until a newer one replaces it or
    // the number is released.
    return h->second.sms.empty() ? "暂未收到短信,请稍后再试" : "获取成功|" + h->second.sms;
  }
  if (endpoint == "jm_sfhm") {
    auto h = held_.find(withoutSpaces(param(p, "phone")));
    if (h == held_.end() || h->second.user != user) return "释放失败,号码不存在或已释放";
    // The number and country are read through h, so this must come before the erase that
    // invalidates it.
    stock_[h->second.country].push_back(h->first);
    held_.erase(h);
    return "释放成功";
  }
  // An empty string means the endpoint is not a rental one, so every rental branch must return
  // some text, even for an empty list.
  if (std::string r = rentalReply(endpoint, user, p); !r.empty()) return r;
  if (endpoint == "cxjl") {
    auto it = records_.find(user);
    if (it == records_.end() || it->second.empty()) return "暂无短信记录";
    std::string out;
    // Records are appended as they arrive, so walking backwards lists the newest first.
    for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) out += *r + "</tf>";
    return out;
  }
  return std::nullopt;
}

// Expects the caller to hold mutex_. The time is read once, so all rows of one reply are judged
// against the same moment.
std::string SimForeign::rentalReply(const std::string& endpoint, const std::string& user,
                                    const ParamList& p) {
  const auto now = SystemClock::now();
  const auto rows = [](const std::vector<std::string>& list, const char* none) {
    std::string out;
    for (const std::string& r : list) out += "1|" + r + "<br/>";
    return out.empty() ? std::string(none) : out;
  };
  // Finds a rental only for its own user. The pointer holds until rentals_ grows, so it must not
  // be kept across a push_back.
  const auto mine = [&](const std::string& number) -> Rental* {
    for (Rental& r : rentals_)
      if (r.user == user && r.number == number) return &r;
    return nullptr;
  };
  if (endpoint == "zyhm") {
    std::vector<std::string> list;
    // Expired rentals stay listed, since they can still be renewed.
    for (const Rental& r : rentals_)
      if (r.user == user)
        list.push_back(r.country + "|" + r.number + "|" +
                       (r.end <= now ? std::string("已到期") : timeText(r.end)));
    return rows(list, "暂无租用号码");
  }
  if (endpoint == "cxzyhm") {
    std::vector<std::string> list;
    for (const Duration& d : durations()) list.push_back(std::string(d.key) + "|x|" + d.text);
    return rows(list, "暂无租用时长");
  }
  if (endpoint == "qdzyhm") {
    const std::string country = param(p, "zyname");
    const Duration* d = findDuration(param(p, "yfname"));
    const std::string count = param(p, "number");
    auto stock = stock_.find(country);
    if (stock == stock_.end()) return "请选择正确的国家";
    if (!d) return "租用时长错误";
    // The order of the tests matters: at most three characters, all digits, are let through to
    // std::stoi, which therefore can neither throw nor overflow. "0" and "000" fail the last test.
    if (count.empty() || count.size() > 3 ||
        !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(count) < 1)
      return "租用数量错误";
    const int n = std::stoi(count);
    // Checked before the loop, so an order is filled completely or not at all.
    if (static_cast<int>(stock->second.size()) < n) return "库存不足,请减少租用数量";
    for (int i = 0; i < n; ++i) {
      rentals_.push_back(Rental{
          user, country, stock->second.front(), now + std::chrono::hours(24 * 30 * d->months), {}});
      stock->second.erase(stock->second.begin());
    }
    // The first application is D200001. The price is 30 per number and month: 2 numbers for "m3"
    // cost 30 * 2 * 3, shown as 180.00.
    applications_[user].push_back("D" + std::to_string(200000 + ++orderCounter_) + "|x|" + country +
                                  "|" + std::to_string(d->months) + "|" + count + "|" +
                                  std::to_string(30 * n * d->months) + ".00|已完成|" +
                                  timeText(now));
    return "申请成功,已租用" + count + "个号码";
  }
  if (endpoint == "xfzyhm") {
    // The rented number comes in "numer", while "qdzyhm" uses "number" for how many to rent.
    Rental* r = mine(param(p, "numer"));
    const Duration* d = findDuration(param(p, "yfname"));
    if (!r) return "续费失败,号码不存在";
    if (!d) return "租用时长错误";
    // Counts from the later of the old end and now: with 10 days left, "m1" gives 40 days, while
    // an expired rental gets 30 days from now.
    r->end = std::max(r->end, now) + std::chrono::hours(24 * 30 * d->months);
    renewals_[user].push_back(user + "|x|" + r->country + "|" + r->number + "|" + d->text + "|" +
                              timeText(now));
    return "续费成功,到期时间" + timeText(r->end);
  }
  if (endpoint == "syzyhm") {
    Rental* r = mine(param(p, "numer"));
    if (!r) return "号码不存在或不属于你";
    // The stored SMS are kept after the end and can be read here again once the rental is renewed.
    if (r->end <= now) return "该号码已到期,请续费后查看短信";
    return rows(r->sms, "暂无短信");
  }
  // Lists the SMS of all the user's rentals, expired ones included, grouped by rental rather than
  // sorted by time.
  if (endpoint == "cxdxjl") {
    std::vector<std::string> list;
    for (const Rental& r : rentals_)
      if (r.user == user) list.insert(list.end(), r.sms.begin(), r.sms.end());
    return rows(list, "暂无短信记录");
  }
  if (endpoint == "cxsqjl") return rows(applications_[user], "暂无申请记录");
  if (endpoint == "cxzdxfjl") return rows(renewals_[user], "暂无续费记录");
  return "";
}

// Like the other admin methods that change something, returns "" on success and an error text
// otherwise.
std::string SimForeign::deliverRentalSms(const std::string& number, const std::string& text) {
  std::lock_guard lock(mutex_);
  for (Rental& r : rentals_)
    if (r.number == number) {
      if (r.end <= SystemClock::now()) return "rental expired";
      r.sms.push_back(number + "|" + text + "|" + nowText());
      return "";
    }
  return "number not rented";
}

nlohmann::json SimForeign::rentals() {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const Rental& r : rentals_)
    out.push_back(
        {{"user", r.user},
         {"country", r.country},
         {"number", r.number},
         {"end", timeText(r.end)},
         {"endSeconds",
          std::chrono::duration_cast<std::chrono::seconds>(r.end.time_since_epoch()).count()},
         {"sms", r.sms.size()}});
  return out;
}

std::string SimForeign::expireRental(const std::string& number) {
  std::lock_guard lock(mutex_);
  for (Rental& r : rentals_)
    if (r.number == number) {
      // One second in the past, so the "end <= now" tests hold at once. The rental and its SMS
      // remain.
      r.end = SystemClock::now() - std::chrono::seconds(1);
      return "";
    }
  return "number not rented";
}

std::string SimForeign::deliverSms(const std::string& number, const std::string& text) {
  std::lock_guard lock(mutex_);
  auto h = held_.find(number);
  if (h == held_.end()) return "number not held on the foreign channel";
  // A new SMS replaces the one on the holding, while records_ keeps each of them. With an empty
  // text, keyword "abc" gives "【abc】Your code is 246810."
  h->second.sms = text.empty() ? "【" + h->second.keyword + "】Your code is 246810." : text;
  records_[h->second.user].push_back(number + "|" + h->second.sms + "|" + nowText());
  return "";
}

// The handlers keep a reference to foreign, so it must outlive the server's use of them.
void registerForeignAdmin(httplib::Server& server, SimForeign& foreign) {
  using nlohmann::json;
  server.Post("/foreign/rental", [&foreign](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, bad input gives a discarded value, which fails is_object and leaves
    // "bad JSON" as the error.
    const json in = json::parse(req.body, nullptr, false);
    std::string err = "bad JSON";
    if (in.is_object())
      err = in.value("expire", false)
                ? foreign.expireRental(in.value("number", ""))
                : foreign.deliverRentalSms(in.value("number", ""), in.value("text", ""));
    res.status = err.empty() ? 200 : 404;
    res.set_content((err.empty() ? json{{"ok", true}} : json{{"ok", false}, {"error", err}}).dump(),
                    "application/json");
  });
  server.Get("/foreign/rentals", [&foreign](const httplib::Request&, httplib::Response& res) {
    res.set_content(foreign.rentals().dump(), "application/json");
  });
  server.Post("/foreign/sms", [&foreign](const httplib::Request& req, httplib::Response& res) {
    const json in = json::parse(req.body, nullptr, false);
    const std::string err = in.is_object()
                                ? foreign.deliverSms(in.value("number", ""), in.value("text", ""))
                                : std::string("bad JSON");
    res.status = err.empty() ? 200 : 404;
    res.set_content((err.empty() ? json{{"ok", true}} : json{{"ok", false}, {"error", err}}).dump(),
                    "application/json");
  });
}

}  // namespace smsdesk::sim
