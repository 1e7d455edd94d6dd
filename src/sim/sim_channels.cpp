/*
 * Plays five phone-number channels, each known by its port, that lend out numbers, let a
 * verification text arrive after a delay and take the numbers back. A request enters through
 * reply, which first lets due texts arrive, then checks the login and picks a handler by channel
 * kind and endpoint. Taking a number puts it into held_, one map for all channels; polling reads
 * it there and releasing removes it. load, reply, deliverSms and state take the mutex, and the
 * private helpers that touch shared state count on it being held.
 */
#include "sim_channels.h"

#include <httplib.h>

#include <algorithm>
#include <ctime>

namespace smsdesk::sim {
namespace {

using nlohmann::json;

// The price stays a JSON value so that search passes it on as the number or text it was written
// as.
struct ChannelProject {
  const char* id;
  const char* name;
  json price;
};

// The channel catalogue: a price as a number and as text, a name with quotes and one with
// "&", as upstream catalogues have them.
const std::vector<ChannelProject>& projects() {
  // Built once on the first call and not changed afterwards, so the pointers findProject hands out
  // stay valid.
  static const std::vector<ChannelProject> list = {
      {"1001", "微信", 0.8},      {"1002", "支付宝", "1.20"}, {"1003", "抖音\"极速版\"", 1.5},
      {"1004", "淘宝&天猫", 0.5}, {"1005", "京东", 12},
  };
  return list;
}

const ChannelProject* findProject(const std::string& id) {
  for (const auto& p : projects())
    if (id == p.id) return &p;
  return nullptr;
}

// Exclusive projects of 收短信4: "5" + the project id's last three digits + 1 or 2.
bool exclusiveKnown(const std::string& id) {
  // "50021" gives "002", and "1002" is in the catalogue; "50091" leads to "1009", which is not.
  return id.size() == 5 && id[0] == '5' && findProject("1" + id.substr(1, 3)) != nullptr;
}

std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Eleven digits starting with 1, the same shape as the stock numbers: a seven-digit prefix plus
// four digits.
bool mobileShape(const std::string& n) {
  return n.size() == 11 && n[0] == '1' &&
         std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Loading null gives the defaults, an 8 second delay and 20 numbers per channel, so the channels
// work without a scenario.
SimChannels::SimChannels(Auth auth) : auth_(std::move(auth)) { load(nullptr); }

// Starts over with full stock: holdings go, and so do the message records, which live inside the
// channels. The order and code counters run on, so order numbers from before a reload are not
// handed out again.
void SimChannels::load(const json& config) {
  std::lock_guard lock(mutex_);
  smsDelay_ = 8.0;
  stock_ = 20;
  if (config.is_object()) {
    if (config.contains("smsDelaySeconds")) {
      const json& d = config["smsDelaySeconds"];
      // A number is a delay in seconds. Any other value, such as null, turns automatic arrival
      // off, and then a text comes only through deliverSms.
      smsDelay_ = d.is_number() ? std::optional<double>(d.get<double>()) : std::nullopt;
    }
    stock_ = std::clamp(config.value("stock", 20), 0, 9999);
  }
  channels_.clear();
  held_.clear();
  // The prefixes differ, so stock numbers of two channels cannot collide in held_, whose key is
  // the number alone.
  const struct {
    int port;
    const char* name;
    Kind kind;
    const char* prefix;
  } table[] = {{18905, "通道5", Kind::Ids, "1380005"},
               {18906, "收短信2", Kind::Ids, "1390002"},
               {18907, "收短信6", Kind::Ids, "1350006"},
               {18903, "收短信4", Kind::NumberOnly, "1860004"},
               {18524, "收短信3", Kind::Keyword, "1580003"}};
  for (const auto& t : table) {
    Channel c;
    c.name = t.name;
    c.kind = t.kind;
    c.prefix = t.prefix;
    for (int i = 0; i < stock_; ++i) {
      // Pads to four digits: i = 7 gives "10007" and then "0007". The upper limit on the stock
      // keeps the suffixes from repeating.
      const std::string digits = std::to_string(10000 + i).substr(1);
      c.free.push_back(c.prefix + digits);
    }
    channels_[t.port] = std::move(c);
  }
}

SimChannels::Channel* SimChannels::channelOf(int port) {
  auto it = channels_.find(port);
  return it == channels_.end() ? nullptr : &it->second;
}

void SimChannels::arrive(Holding& h, const std::string& text) {
  // The first text wins; a later one for the same holding is dropped.
  if (h.arrived) return;
  h.arrived = true;
  if (!text.empty()) {
    h.sms = text;
  } else {
    // Six digits, leading zeros kept: the first code is 7919 + 123456 = 131375, then "1131375"
    // without its first digit. Codes depend only on the counter, so a run can be repeated.
    const std::string code =
        std::to_string(1000000 + (++codeCounter_ * 7919 + 123456) % 1000000).substr(1);
    const ChannelProject* p = findProject(h.project);
    // Keyword channels hold no project, so their text is signed with the polled keyword, or with
    // the general name if none has been sent yet.
    const std::string sign = !h.keyword.empty() ? h.keyword : p ? p->name : "平台";
    h.sms = "【" + sign + "】您的验证码是" + code + "，5分钟内有效。";
  }
  // Filed under the user who holds the number, as number, text and time parted by "|"; records
  // returns these entries as they are.
  if (Channel* c = channelOf(h.port))
    c->records[h.user].push_back(h.number + "|" + h.sms + "|" + nowText());
}

// There is no timer: a due text arrives when the next reply or state call gets here, and its
// record carries that moment, not the due time.
void SimChannels::settle() {
  const auto now = Clock::now();
  for (auto& [number, h] : held_)
    if (!h.arrived && h.smsAt && *h.smsAt <= now) arrive(h, "");
}

std::optional<std::string> SimChannels::reply(int port, const std::string& endpoint,
                                              const ParamList& p) {
  std::lock_guard lock(mutex_);
  Channel* c = channelOf(port);
  // An unknown port and an unknown endpoint both end in nullopt, which leaves the answer to the
  // caller.
  if (!c) return std::nullopt;
  settle();
  if (!auth_(p)) return c->kind == Kind::Keyword ? "ERROR:用户名或密码错误" : "用户名或密码错误";
  // These come first because jm_zshqhm also serves the NumberOnly kind below. An endpoint not
  // matched here falls through to the shared ones.
  if (c->kind == Kind::Ids) {
    // The exclusive-project endpoints of 通道5 and 收短信2.
    if (endpoint == "jm_zsssgjz") return plainSearch(p);
    if (endpoint == "jm_zsssxm") return idsExclusiveList(p);
    if (endpoint == "jm_zshqhm") return takeReply(port, *c, p, endpoint);
    if (endpoint == "zsqm_xm") return pollReply(port, *c, p);
    if (endpoint == "zsjm_sfhm") return releaseReply(port, *c, p);
  }
  if (endpoint == "jm_ssxm" && c->kind != Kind::Keyword) return search(p);
  if (endpoint == "jm_zsssxm" && c->kind == Kind::NumberOnly) return exclusiveList(p);
  if (endpoint == "jm_hqhm" ||
      (c->kind == Kind::NumberOnly &&
       (endpoint == "jm_zshqhm" || endpoint == "jm_zdhqhm" || endpoint == "jm_zszdhqhm")))
    return takeReply(port, *c, p, endpoint);
  if (endpoint == "qm_xm") return pollReply(port, *c, p);
  if (endpoint == "jm_sfhm") return releaseReply(port, *c, p);
  if (endpoint == "cxjl") return records(*c, param(p, "username"));
  return std::nullopt;
}

std::string SimChannels::search(const ParamList& p) const {
  const std::string key = param(p, "ss");
  json list = json::array();
  for (const auto& pr : projects()) {
    // An empty key finds nothing, not everything. Otherwise a part of the id or name is enough:
    // "100" finds all five projects.
    if (key.empty() || (std::string(pr.id).find(key) == std::string::npos &&
                        std::string(pr.name).find(key) == std::string::npos))
      continue;
    list.push_back(
        {{"project_id", std::stoll(pr.id)}, {"project_name", pr.name}, {"price", pr.price}});
  }
  return json{{"code", 0}, {"list", list}}.dump();
}

// Matches as search does, but answers in text, such as "[1001]微信</br>".
std::string SimChannels::plainSearch(const ParamList& p) const {
  const std::string key = param(p, "ss");
  std::string out;
  for (const auto& pr : projects()) {
    if (key.empty() || (std::string(pr.id).find(key) == std::string::npos &&
                        std::string(pr.name).find(key) == std::string::npos))
      continue;
    out += "[" + std::string(pr.id) + "]" + pr.name + "</br>";
  }
  return out.empty() ? "未找到相关项目" : out;
}

std::string SimChannels::idsExclusiveList(const ParamList& p) const {
  // 收短信2 sends the id, 通道5 the whole search item "[id]《name》 ".
  const std::string ss = param(p, "ss");
  // "[1001]《微信》 " yields "1001"; without a complete pair of brackets the whole text is taken as
  // the id.
  const std::size_t open = ss.find('[');
  const std::size_t close = open == std::string::npos ? open : ss.find(']', open);
  const std::string id = close == std::string::npos ? ss : ss.substr(open + 1, close - open - 1);
  const ChannelProject* pr = findProject(id);
  if (!pr) return "未找到该项目的专属项目";
  return "[" + id + "-1]" + pr->name + "专属一</br>[" + id + "-2]" + pr->name + "专属二</br>";
}

std::string SimChannels::exclusiveList(const ParamList& p) const {
  const std::string id = param(p, "id");
  if (!findProject(id)) return "未找到该项目的专属项目";
  // "1002" gives "002", hence "50021" and "50022", the form exclusiveKnown accepts when a number
  // is taken. A project that was found has a four-character id, so substr(1) is within range.
  const std::string tail = id.substr(1);
  return "[5" + tail + "1]共享商UID:80011 " + findProject(id)->name + "专属一</br>[5" + tail +
         "2]共享商UID:80012 " + findProject(id)->name + "专属二</br>";
}

// Checks the project in the way of the channel kind, picks a number, then records the holding.
// Every refusal returns before anything is changed.
std::string SimChannels::takeReply(int port, Channel& c, const ParamList& p,
                                   const std::string& endpoint) {
  const std::string user = param(p, "username");
  std::string project;
  std::string wanted;
  if (c.kind == Kind::Ids) {
    project = param(p, "itemid");
    wanted = param(p, "phone");
    // An exclusive item is "<project id>-<n>"; the number is held for the project.
    if (endpoint == "jm_zshqhm") {
      const std::size_t dash = project.find('-');
      if (dash == std::string::npos) return "专属项目不存在";
      // "1001-2" is held as "1001", so polling and releasing must name "1001".
      project = project.substr(0, dash);
    }
    if (!findProject(project)) return "项目不存在";
  } else if (c.kind == Kind::NumberOnly) {
    project = param(p, "project_id");
    wanted = param(p, "phone_num");
    const bool exclusive = endpoint == "jm_zshqhm" || endpoint == "jm_zszdhqhm";
    // The two exclusive endpoints accept only exclusive ids, the others only catalogue ids.
    if (exclusive ? !exclusiveKnown(project) : !findProject(project)) return "项目不存在";
  } else {
    wanted = param(p, "phone");
  }
  const auto error = [&](const std::string& text) {
    return c.kind == Kind::Keyword ? "ERROR:" + text : text;
  };
  std::string number;
  if (!wanted.empty()) {
    if (!mobileShape(wanted)) return error("号码格式错误");
    auto held = held_.find(wanted);
    // The user's own number may be taken again: the new holding replaces the old one, with a new
    // order, a fresh delay and no text.
    if (held != held_.end() && held->second.user != user) return error("号码已被占用");
    auto it = std::find(c.free.begin(), c.free.end(), wanted);
    // A wanted number need not be in stock; if it is, it must leave the free list or it would be
    // lent twice.
    if (it != c.free.end()) c.free.erase(it);
    number = wanted;
  } else {
    if (c.free.empty()) return error("暂无号码,请稍后再试");
    // Taken from the front while releases go to the back, so a released number is reused last.
    number = c.free.front();
    c.free.erase(c.free.begin());
  }
  Holding h;
  h.port = port;
  h.number = number;
  h.user = user;
  h.project = project;
  h.order = "D" + std::to_string(100000 + ++orderCounter_);
  // Without a delay smsAt stays unset, and settle passes the holding over.
  if (smsDelay_)
    h.smsAt = Clock::now() + std::chrono::milliseconds(static_cast<long long>(*smsDelay_ * 1000));
  held_[number] = h;
  // The order is returned here because pollReply demands it back, for example
  // "获取成功|1001|13800050000|D100001".
  if (c.kind == Kind::Ids) return "获取成功|" + project + "|" + number + "|" + h.order;
  if (c.kind == Kind::NumberOnly) return "获取成功|" + number;
  return number;
}

// Reading does not use up the text: the same answer comes back until the number is released.
// Number, user and port must all match the holding.
std::string SimChannels::pollReply(int port, Channel& c, const ParamList& p) {
  const std::string user = param(p, "username");
  if (c.kind == Kind::Keyword) {
    auto it = held_.find(param(p, "phone"));
    if (it == held_.end() || it->second.user != user || it->second.port != port)
      return "ERROR:号码不存在或已释放";
    Holding& h = it->second;
    // The first non-empty keyword stays. It signs only a text that arrives later, since settle has
    // already run for this request.
    if (h.keyword.empty()) h.keyword = param(p, "keyWord");
    return h.arrived ? h.sms : "暂未收到短信,请稍后再试";
  }
  auto it = held_.find(param(p, "phone_num"));
  if (it == held_.end() || it->second.user != user || it->second.port != port)
    return "号码已释放或不存在";
  Holding& h = it->second;
  if (param(p, "project_id") != h.project) return "项目与号码不匹配";
  if (c.kind == Kind::Ids && param(p, "order") != h.order) return "订单号错误";
  return h.arrived ? "获取成功|" + h.sms : "等待短信中,请稍后...";
}

std::string SimChannels::releaseReply(int port, Channel& c, const ParamList& p) {
  const std::string user = param(p, "username");
  const std::string number = param(p, c.kind == Kind::Keyword ? "phone" : "phone_num");
  auto it = held_.find(number);
  if (it == held_.end() || it->second.user != user || it->second.port != port)
    return c.kind == Kind::Keyword ? "ERROR:号码不存在或已释放" : "释放失败,号码不存在或已释放";
  if (c.kind == Kind::Ids && param(p, "project_id") != it->second.project)
    return "释放失败,项目与号码不匹配";
  // Only numbers with the channel's own prefix join its stock; a wanted number from elsewhere is
  // just forgotten.
  if (number.rfind(c.prefix, 0) == 0) c.free.push_back(number);
  held_.erase(it);
  return c.kind == Kind::Keyword ? "SUCCESS" : "释放成功";
}

std::string SimChannels::records(Channel& c, const std::string& user) const {
  // Records outlast the holding: a release leaves them in place.
  auto it = c.records.find(user);
  if (it == c.records.end() || it->second.empty()) return "暂无短信记录";
  std::string out;
  const auto& list = it->second;
  // The newest first, at most 100.
  for (auto r = list.rbegin(); r != list.rend() && r - list.rbegin() < 100; ++r)
    out += *r + "</tf>";
  return out;
}

// Delivers at once, whatever the delay, user or channel. An empty text gets a generated one; the
// result is empty on success, otherwise the error.
std::string SimChannels::deliverSms(const std::string& number, const std::string& text) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(number);
  if (it == held_.end()) return "number not held on a channel";
  arrive(it->second, text);
  return "";
}

json SimChannels::state() {
  std::lock_guard lock(mutex_);
  // Due texts arrive first, so the snapshot agrees with what a poll would return now.
  settle();
  json held = json::array();
  for (const auto& [number, h] : held_)
    held.push_back({{"port", h.port},
                    {"number", number},
                    {"user", h.user},
                    {"project", h.project},
                    {"order", h.order},
                    {"arrived", h.arrived},
                    {"sms", h.sms}});
  json stock = json::object();
  for (const auto& [port, c] : channels_) stock[std::to_string(port)] = c.free.size();
  return {{"held", held}, {"stock", stock}};
}

// The handlers keep a reference to channels, which must outlive the server's use of them.
void registerChannelAdmin(httplib::Server& server, SimChannels& channels) {
  server.Post("/channels/sms", [&channels](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, malformed input gives a discarded value, which is not an object and so
    // ends as "bad JSON".
    const json in = json::parse(req.body, nullptr, false);
    const std::string err = in.is_object()
                                ? channels.deliverSms(in.value("number", ""), in.value("text", ""))
                                : std::string("bad JSON");
    res.status = err.empty() ? 200 : 404;
    res.set_content((err.empty() ? json{{"ok", true}} : json{{"ok", false}, {"error", err}}).dump(),
                    "application/json");
  });
  server.Get("/channels/state", [&channels](const httplib::Request&, httplib::Response& res) {
    json state = channels.state();
    state["ok"] = true;
    res.set_content(state.dump(), "application/json");
  });
}

}  // namespace smsdesk::sim
