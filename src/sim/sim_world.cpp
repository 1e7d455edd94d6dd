#include "sim_world.h"

#include <sodium.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "core/account/update_check.h"
#include "core/account/update_manifest.h"
#include "core/net/text.h"

namespace smsdesk::sim {

using nlohmann::json;

namespace {

// The manifest of a package, signed with the scenario key; nothing when the version is not
// numbers joined by dots.
std::optional<std::string> signedManifest(const std::string& package, std::string version,
                                          const std::string& secretKey) {
  UpdateSecretKey sk{};
  if (secretKey.size() != sk.size()) return std::nullopt;
  std::copy(secretKey.begin(), secretKey.end(), sk.begin());
  const auto blank = version.find_last_not_of(" \t\r\n");
  version.erase(blank == std::string::npos ? 0 : blank + 1);
  version.erase(0, version.find_first_not_of(" \t\r\n"));
  return signUpdateManifest(package, version, sk);
}

constexpr const char* kAuthFailed = "用户名或密码错误";

std::string text(const json& j, const char* key, const std::string& fallback = {}) {
  if (!j.contains(key) || j[key].is_null()) return fallback;
  const json& v = j[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number()) return formatMoney(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  throw std::runtime_error(std::string("\"") + key + "\" must be text");
}

double number(const json& j, const char* key, double fallback = 0) {
  if (!j.contains(key) || j[key].is_null()) return fallback;
  const json& v = j[key];
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return std::stod(v.get<std::string>());
  throw std::runtime_error(std::string("\"") + key + "\" must be a number");
}

std::optional<double> optionalNumber(const json& j, const char* key) {
  if (!j.contains(key) || j[key].is_null()) return std::nullopt;
  double v = number(j, key);
  if (v < 0) return std::nullopt;
  return v;
}

std::vector<int> portList(const json& j) {
  std::vector<int> out;
  if (j.is_array()) {
    for (const auto& v : j)
      out.push_back(v.is_string() ? std::stoi(v.get<std::string>()) : v.get<int>());
  } else if (j.is_string()) {
    for (const auto& s : splitText(j.get<std::string>(), ":")) out.push_back(std::stoi(s));
  }
  for (int p : out)
    if (p <= 0 || p > 65535) throw std::runtime_error("port out of range: " + std::to_string(p));
  return out;
}

std::string joinPorts(const std::vector<int>& ports) {
  std::string s;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i) s += ":";
    s += std::to_string(ports[i]);
  }
  return s;
}

int operatorOf(const json& j) {
  if (!j.contains("operator")) return 0;
  const json& v = j["operator"];
  if (v.is_number()) return v.get<int>();
  std::string s = v.get<std::string>();
  if (s.find("移动") != std::string::npos) return 1;
  if (s.find("联通") != std::string::npos) return 2;
  if (s.find("电信") != std::string::npos) return 3;
  return static_cast<int>(toWholeNumber(s));
}

int cardOf(const json& j) {
  if (!j.contains("card")) return 2;
  const json& v = j["card"];
  if (v.is_number()) return v.get<int>();
  std::string s = v.get<std::string>();
  if (s.find("虚拟") != std::string::npos) return 1;
  if (s.find("实卡") != std::string::npos) return 2;
  return static_cast<int>(toWholeNumber(s));
}

const char* catNameOf(int op) {
  switch (op) {
    case 1:
      return "中国移动";
    case 2:
      return "中国联通";
    case 3:
      return "中国电信";
    default:
      return "";
  }
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

SimWorld::SimWorld() { loadDefault(); }

json SimWorld::defaultScenario() { return json::parse(kDefaultScenarioText); }

void SimWorld::loadDefault() { load(defaultScenario()); }

SimWorld::Ports SimWorld::portsOf(const json& sc) {
  Ports p;
  if (sc.contains("ports")) {
    const json& j = sc["ports"];
    if (j.contains("number")) p.number = portList(j["number"]);
    if (j.contains("code")) p.code = portList(j["code"]);
    if (j.contains("docking")) p.docking = portList(j["docking"]);
  }
  return p;
}

void SimWorld::load(const json& sc) {
  if (!sc.is_object()) throw std::runtime_error("a scenario is a JSON object");
  // Build everything first, so a bad scenario leaves the running state untouched.
  std::vector<Account> accounts;
  std::vector<Project> projects;
  std::vector<PoolNumber> pool;
  std::vector<Segment> segments;
  std::map<std::string, std::string> notices;
  Ports ports = portsOf(sc);

  for (const auto& a : sc.value("accounts", json::array())) {
    Account acc;
    acc.user = text(a, "user");
    acc.password = text(a, "password");
    if (acc.user.empty()) throw std::runtime_error("an account needs a \"user\"");
    acc.balance = number(a, "balance");
    acc.withdrawable = number(a, "withdrawable");
    acc.field3 = text(a, "field3", "1");
    acc.field4 = text(a, "field4", "2024-01-01");
    acc.securityQuestion = text(a, "securityQuestion");
    acc.answer = text(a, "answer");
    acc.contactQq = text(a, "contactQq");
    acc.fullName = text(a, "fullName");
    acc.alipay = text(a, "alipay");
    acc.type = text(a, "type", "用户");
    acc.field14 = text(a, "field14", "0");
    acc.field15 = text(a, "field15", "0");
    acc.signFields = static_cast<int>(number(a, "signFields", 16));
    if (acc.signFields < 1 || acc.signFields > 16)
      throw std::runtime_error("signFields is 1 to 16");
    for (const auto& f : a.value("favourites", json::array()))
      acc.favourites.push_back(f.get<long long>());
    if (a.contains("ports")) {
      const json& pj = a["ports"];
      if (pj.contains("number")) acc.number = portList(pj["number"]);
      if (pj.contains("code")) acc.code = portList(pj["code"]);
      if (pj.contains("docking")) acc.docking = portList(pj["docking"]);
    }
    accounts.push_back(std::move(acc));
  }
  for (const auto& pj : sc.value("projects", json::array())) {
    // With "count", one entry stands for that many projects of consecutive ids (a large
    // catalogue without a large file); "{id}" in the name becomes each one's id.
    const long long first = static_cast<long long>(number(pj, "id"));
    const long long count = static_cast<long long>(number(pj, "count", 1));
    if (count < 1 || count > 1000000) throw std::runtime_error("a project count is 1 to 1000000");
    for (long long id = first; id < first + count; ++id) {
      Project p;
      p.id = id;
      p.name = replaceAll(text(pj, "name"), "{id}", std::to_string(id));
      p.price = text(pj, "price", "0.00");
      p.priceValue = std::stod(p.price.empty() ? std::string("0") : p.price);
      p.sms = text(pj, "sms", "【" + p.name + "】验证码：{code}，5分钟内有效。");
      p.smsDelay = optionalNumber(pj, "smsDelaySeconds");
      p.field4 = text(pj, "field4", "0");
      p.send = p.name.find("发送号码") != std::string::npos;
      if (p.send) p.sendNumbers = splitText(textBetween(p.name, "发送号码:", ")"), "#");
      projects.push_back(std::move(p));
    }
  }
  for (const auto& r : sc.value("pool", json::array())) {
    PoolNumber base;
    base.op = operatorOf(r);
    base.card = cardOf(r);
    base.province = text(r, "province");
    base.carrier = text(r, "carrier");
    if (r.contains("number")) {
      base.number = text(r, "number");
      pool.push_back(base);
      continue;
    }
    std::string prefix = text(r, "prefix");
    long long from = static_cast<long long>(number(r, "from", 0));
    int count = static_cast<int>(number(r, "count", 10));
    int width = 11 - static_cast<int>(prefix.size());
    if (width <= 0 || width > 6) throw std::runtime_error("a pool prefix has 5 to 10 digits");
    for (int i = 0; i < count; ++i) {
      std::string tail = std::to_string(from + i);
      if (static_cast<int>(tail.size()) > width) break;
      base.number = prefix + std::string(width - tail.size(), '0') + tail;
      pool.push_back(base);
    }
    segments.push_back({prefix, base.province, base.carrier, base.op});
  }
  for (const auto& s : sc.value("segments", json::array()))
    segments.push_back({text(s, "prefix"), text(s, "province"), text(s, "carrier"), operatorOf(s)});
  if (sc.contains("notices"))
    for (const auto& [k, v] : sc["notices"].items()) notices[k] = v.get<std::string>();

  std::string secret, pub;
  std::string seedHex = sc.contains("update") ? text(sc["update"], "signingSeedHex") : "";
  {
    unsigned char seed[crypto_sign_SEEDBYTES];
    if (seedHex.size() == 2 * crypto_sign_SEEDBYTES) {
      std::size_t len = 0;
      if (sodium_hex2bin(seed, sizeof seed, seedHex.data(), seedHex.size(), nullptr, &len,
                         nullptr) != 0 ||
          len != sizeof seed)
        throw std::runtime_error("signingSeedHex is 64 hex digits");
    } else if (seedHex.empty()) {
      randombytes_buf(seed, sizeof seed);
    } else {
      throw std::runtime_error("signingSeedHex is 64 hex digits");
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    secret.assign(reinterpret_cast<char*>(sk), sizeof sk);
    pub.assign(reinterpret_cast<char*>(pk), sizeof pk);
  }
  std::optional<std::string> pkg, sig;
  if (sc.contains("update")) {
    const json& u = sc["update"];
    std::string b;
    if (u.contains("packageBase64")) {
      if (!base64Decode(text(u, "packageBase64"), b)) throw std::runtime_error("bad packageBase64");
      pkg = b;
    }
    if (u.contains("signatureBase64")) {
      if (!base64Decode(text(u, "signatureBase64"), b))
        throw std::runtime_error("bad signatureBase64");
      sig = b;
    } else if (pkg) {
      sig = signedManifest(
          *pkg,
          u.contains("version")
              ? text(u, "version")
              : announcedVersion(text(sc, "version", "用户端最新版本号:12.2")).value_or(""),
          secret);
      if (!sig) throw std::runtime_error("update.version is not numbers joined by dots");
    }
  }

  SimDockings dockings;
  dockings.load(sc);
  SimStatements statements;
  statements.load(sc);
  std::shared_ptr<FundsState> funds = makeFundsState(sc);

  std::lock_guard lock(mutex_);
  scenario_ = sc;
  dockings_ = std::move(dockings);
  statements_ = std::move(statements);
  funds_ = std::move(funds);
  accounts_ = std::move(accounts);
  projects_ = std::move(projects);
  pool_ = std::move(pool);
  segments_ = std::move(segments);
  notices_ = std::move(notices);
  ports_ = std::move(ports);
  announcement_ = text(sc, "announcement");
  serviceQq_ = text(sc, "serviceQq");
  version_ = text(sc, "version", "用户端最新版本号:12.2");
  smsDelay_ = optionalNumber(sc, "smsDelaySeconds");
  sendResultDelay_ = optionalNumber(sc, "sendResultDelaySeconds");
  sendResult_ = text(sc, "sendResult", "success");
  maxHeld_ = static_cast<int>(number(sc, "maxHeldPerUser", 20));
  secretKey_ = secret;
  publicKey_ = pub;
  package_ = pkg;
  signature_ = sig;
  held_.clear();
  used_.clear();
  blacklist_.clear();
  lastSms_.clear();
  submissions_.clear();
  applications_.clear();
  // Held numbers a scenario starts with.
  for (const auto& h : sc.value("held", json::array())) {
    Holding hd;
    hd.number = text(h, "number");
    hd.user = text(h, "user");
    hd.project = static_cast<long long>(number(h, "project"));
    hd.heldAt = Clock::now();
    held_[hd.number] = hd;
    used_[{hd.user, hd.project}].insert(hd.number);
  }
}

json SimWorld::scenario() const {
  std::lock_guard lock(mutex_);
  return scenario_;
}

SimWorld::Ports SimWorld::ports() const {
  std::lock_guard lock(mutex_);
  return ports_;
}

SimWorld::Account* SimWorld::authenticate(const ParamList& params) {
  std::string user = param(params, "username");
  std::string password = param(params, "password");
  for (auto& a : accounts_)
    if (a.user == user && a.password == password && !user.empty()) return &a;
  return nullptr;
}

bool SimWorld::accountMatches(const ParamList& params) {
  std::lock_guard lock(mutex_);
  return authenticate(params) != nullptr;
}

const SimWorld::Project* SimWorld::findProject(long long id) const {
  for (const auto& p : projects_)
    if (p.id == id) return &p;
  return nullptr;
}

const SimWorld::PoolNumber* SimWorld::findPool(const std::string& number) const {
  for (const auto& p : pool_)
    if (p.number == number) return &p;
  return nullptr;
}

SimWorld::Holding* SimWorld::findHolding(const std::string& number) {
  auto it = held_.find(number);
  return it == held_.end() ? nullptr : &it->second;
}

void SimWorld::settle() {
  auto now = Clock::now();
  for (auto& [num, h] : held_) {
    if (!h.arrived && h.smsAt && *h.smsAt <= now) {
      h.arrived = true;
      // The code costs the project's price when it arrives.
      if (const Project* p = findProject(h.project))
        for (auto& a : accounts_)
          if (a.user == h.user) a.balance -= p->priceValue;
    }
  }
  for (auto& [num, s] : submissions_) {
    if (s.status == "waiting" && s.resultAt && *s.resultAt <= now) {
      s.status = s.scheduledStatus;
      s.text = s.status == "success" ? "发送成功" : "发送失败，卡商未能发送短信";
      if (s.status == "success")
        if (const Project* p = findProject(s.project))
          for (auto& a : accounts_)
            if (a.user == s.user) a.balance -= p->priceValue;
    }
  }
}

std::string SimWorld::makeSms(const Project& p) {
  static thread_local std::mt19937 rng(std::random_device{}());
  std::string code = std::to_string(100000 + rng() % 900000);
  ++codeCounter_;
  return replaceAll(p.sms, "{code}", code);
}

void SimWorld::hold(const std::string& number, Account& a, const Project& p) {
  Holding h;
  h.number = number;
  h.user = a.user;
  h.project = p.id;
  h.heldAt = Clock::now();
  std::optional<double> delay = p.smsDelay ? p.smsDelay : smsDelay_;
  if (!p.send && delay) {
    h.smsAt = h.heldAt + std::chrono::milliseconds(static_cast<long long>(*delay * 1000));
    h.smsText = makeSms(p);
  }
  held_[number] = h;
  used_[{a.user, p.id}].insert(number);
  lastSms_.erase({a.user, number});
  submissions_.erase(number);
}

std::optional<std::string> SimWorld::reply(const std::string& endpoint, const ParamList& p) {
  std::lock_guard lock(mutex_);
  settle();
  if (endpoint == "sign") return sign(p);
  if (endpoint == "ZC") return registerAccount(p);
  if (endpoint == "yh_qh") return takeNumber(p);
  if (endpoint == "yh_qm") return fetchCode(p);
  if (endpoint == "yh_sf") return release(p, false);
  if (endpoint == "yh_lh") return release(p, true);
  if (endpoint == "yh_gx") return balance(p);
  if (endpoint == "xiangmu_ysc") return favourites(p);
  if (endpoint == "liebiao_xm") return catalogue(p);
  if (endpoint == "xiangmu_shouchan") return addFavourite(p);
  if (endpoint == "xiangmu_qxsc") return removeFavourite(p);
  if (endpoint == "sq_dx") return apply(p);
  if (endpoint == "fdx_tj") return submitSend(p);
  if (SimDockings::handles(endpoint) || SimStatements::handles(endpoint)) {
    Account* a = authenticate(p);
    if (!a) return std::string("0|") + kAuthFailed;
    return SimDockings::handles(endpoint) ? dockings_.reply(endpoint, a->user, p)
                                          : statements_.reply(endpoint, a->user, p);
  }
  return std::nullopt;
}

std::string SimWorld::sign(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  std::vector<std::string> f = {
      formatMoney(a->balance),
      formatMoney(a->withdrawable),
      a->field3,
      a->field4,
      a->securityQuestion,
      a->contactQq,
      a->fullName,
      a->alipay,
      announcement_,
      serviceQq_,
      a->type,
      joinPorts(a->number ? *a->number : ports_.number),
      joinPorts(a->code ? *a->code : ports_.code),
      a->field14,
      a->field15,
      joinPorts(a->docking ? *a->docking : ports_.docking),
  };
  std::string out;
  for (int i = 0; i < a->signFields; ++i) {
    if (i) out += "|";
    out += f[static_cast<std::size_t>(i)];
  }
  return out;
}

std::string SimWorld::registerAccount(const ParamList& p) {
  std::string user = param(p, "username");
  std::string password = param(p, "password");
  if (user.empty()) return "用户名不能为空";
  if (password.empty()) return "密码不能为空";
  if (password != param(p, "password1")) return "两次输入的密码不一致";
  for (const auto& a : accounts_)
    if (a.user == user) return "用户名已存在";
  Account acc;
  acc.user = user;
  acc.password = password;
  acc.contactQq = param(p, "QQ");
  acc.fullName = param(p, "Fullname");
  acc.alipay = param(p, "account");
  acc.referee = param(p, "Referee");
  acc.securityQuestion = param(p, "problem");
  acc.answer = param(p, "Answer");
  acc.type = "用户";
  acc.field3 = std::to_string(accounts_.size() + 1);
  acc.field4 = "2024-01-01";
  accounts_.push_back(std::move(acc));
  return "注册成功";
}

std::string SimWorld::takeNumber(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  const Project* proj = findProject(toWholeNumber(param(p, "id")));
  if (!proj) return "0|项目不存在";
  if (a->balance < proj->priceValue || a->balance <= 0) return "0|余额不足,请充值";
  const std::string wanted = param(p, "phone");
  auto& blacklisted = blacklist_[{a->user, proj->id}];

  if (!wanted.empty()) {
    if (blacklisted.count(wanted)) return "0|该号码已被您拉黑";
    if (Holding* h = findHolding(wanted)) {
      if (h->user != a->user) return "0|号码已被占用";
      hold(wanted, *a, *proj);  // the same number again, for a further SMS
      return "1|" + wanted;
    }
    if (!findPool(wanted)) return "0|指定号码不存在或已下线";
    hold(wanted, *a, *proj);
    return "1|" + wanted;
  }

  int mine = 0;
  for (const auto& [n, h] : held_)
    if (h.user == a->user) ++mine;
  if (mine >= maxHeld_) return "0|取号数量已达上限,请先释放号码";

  std::string opText = param(p, "operator");
  int op = static_cast<int>(toWholeNumber(opText));
  std::string region = param(p, "region");
  if (region.empty()) region = param(p, "Region");
  if (region == "0" || region == "默认") region.clear();
  int card = static_cast<int>(toWholeNumber(param(p, "card")));
  bool filterUsed = param(p, "loop") != "2";
  std::vector<std::string> excluded;
  for (const auto& e : splitText(param(p, "filer"), "|"))
    if (!e.empty()) excluded.push_back(e);
  const auto& used = used_[{a->user, proj->id}];

  for (const auto& n : pool_) {
    if (held_.count(n.number)) continue;
    if (op != 0 && n.op != op) continue;
    if (card != 0 && n.card != card) continue;
    if (!region.empty() && n.province != region) continue;
    if (blacklisted.count(n.number)) continue;
    if (filterUsed && used.count(n.number)) continue;
    bool skip = false;
    for (const auto& e : excluded)
      if (startsWith(n.number, e)) skip = true;
    if (skip) continue;
    hold(n.number, *a, *proj);
    return "1|" + n.number;
  }
  return "0|暂无号码,请稍后再试";
}

std::string SimWorld::fetchCode(const ParamList& p) {
  const std::string phone = param(p, "phone");
  Account* a = authenticate(p);
  if (!a) return "0|" + phone + "|" + kAuthFailed;
  long long id = toWholeNumber(param(p, "id"));
  Holding* h = findHolding(phone);
  if (!h || h->user != a->user) {
    auto it = lastSms_.find({a->user, phone});
    if (it != lastSms_.end()) return "1|" + phone + "|" + it->second;
    return "0|" + phone + "|号码已释放或不存在";
  }
  if (h->project != id) return "0|" + phone + "|项目与号码不匹配";
  const Project* proj = findProject(h->project);
  if (proj && proj->send) {
    auto it = submissions_.find(phone);
    if (it == submissions_.end() || it->second.status == "waiting")
      return "0|" + phone + "|没有收到短信,等待发送结果";
    return "1|" + phone + "|" + it->second.text;
  }
  if (!h->arrived) return "0|" + phone + "|没有收到短信";
  // The platform releases a number once its code has been fetched.
  std::string sms = h->smsText;
  lastSms_[{a->user, phone}] = sms;
  held_.erase(phone);
  return "1|" + phone + "|" + sms;
}

std::string SimWorld::release(const ParamList& p, bool blacklist) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  const std::string phone = param(p, "phone");
  long long id = toWholeNumber(param(p, "id"));
  Holding* h = findHolding(phone);
  if (!h || h->user != a->user)
    return blacklist ? "0|加黑失败,号码不存在或已释放" : "0|释放失败,号码不存在或已释放";
  if (blacklist) blacklist_[{a->user, id ? id : h->project}].insert(phone);
  held_.erase(phone);
  submissions_.erase(phone);
  return blacklist ? "1|加黑成功" : "1|释放成功";
}

std::string SimWorld::balance(const ParamList& p) {
  Account* a = authenticate(p);
  // One field only: a two-field failure would read as a balance.
  if (!a) return kAuthFailed;
  return formatMoney(a->balance) + "|" + formatMoney(a->withdrawable);
}

std::string SimWorld::favourites(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  bool sendOnly = param(p, "l") == "1";
  std::string out;
  for (long long id : a->favourites) {
    const Project* proj = findProject(id);
    if (!proj) continue;
    if (sendOnly && !proj->send) continue;
    out += std::to_string(proj->id) + "#c-" + proj->name + "#c-" + proj->price + "#c+";
  }
  return out.empty() ? "0|暂无收藏项目" : out;
}

std::string SimWorld::catalogue(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  std::string keyword = param(p, "ss");
  std::string out;
  for (const auto& proj : projects_) {
    std::string id = std::to_string(proj.id);
    if (!keyword.empty() && id != keyword && proj.name.find(keyword) == std::string::npos) continue;
    bool fav =
        std::find(a->favourites.begin(), a->favourites.end(), proj.id) != a->favourites.end();
    out += id + "#c-" + proj.name + "#c-" + proj.price + "#c-" + proj.field4 + "#c-" +
           (fav ? "1" : "0") + "#c+";
  }
  return out.empty() ? "0|未搜索到相关项目" : out;
}

std::string SimWorld::addFavourite(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  // The id parameter carries "id#c-name#c-price"; the platform reads the id.
  std::vector<std::string> parts = splitText(param(p, "id"), "#c-");
  long long id = parts.empty() ? 0 : toWholeNumber(parts[0]);
  if (!findProject(id)) return "0|项目不存在";
  if (std::find(a->favourites.begin(), a->favourites.end(), id) != a->favourites.end())
    return "0|该项目已收藏";
  a->favourites.push_back(id);
  return "1|收藏成功";
}

std::string SimWorld::removeFavourite(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  long long id = toWholeNumber(param(p, "id"));
  auto it = std::find(a->favourites.begin(), a->favourites.end(), id);
  if (it == a->favourites.end()) return "0|未收藏该项目";
  a->favourites.erase(it);
  return "1|取消收藏成功";
}

std::string SimWorld::apply(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  std::string name = param(p, "m");
  std::string kind = param(p, "l");
  if (removeAllSpaces(name).empty()) return "项目名称不能为空";
  if (kind == "1" && removeAllSpaces(param(p, "dx")).empty()) return "短信模板不能为空";
  if (kind == "2" && removeAllSpaces(param(p, "hm")).empty()) return "发送号码不能为空";
  if (kind != "1" && kind != "2") return "申请类型错误";
  for (const auto& proj : projects_)
    if (proj.name == name) return "该项目已存在,请直接搜索";
  for (const auto& app : applications_)
    if (app["user"] == a->user && app["name"] == name) return "该项目已申请,请等待审核";
  applications_.push_back({{"user", a->user},
                           {"name", name},
                           {"kind", kind},
                           {"sms", param(p, "dx")},
                           {"sendNumbers", param(p, "hm")}});
  return "审核中";
}

std::string SimWorld::submitSend(const ParamList& p) {
  Account* a = authenticate(p);
  if (!a) return std::string("0|") + kAuthFailed;
  const Project* proj = findProject(toWholeNumber(param(p, "id")));
  if (!proj) return "0|项目不存在";
  if (!proj->send) return "0|该项目不是发短信项目";
  const std::string phone = param(p, "phone");
  Holding* h = findHolding(phone);
  if (!h || h->user != a->user || h->project != proj->id) return "0|号码不存在或已释放";
  const std::string sendTo = param(p, "send");
  if (std::find(proj->sendNumbers.begin(), proj->sendNumbers.end(), sendTo) ==
      proj->sendNumbers.end())
    return "0|发送号码错误";
  if (removeAllSpaces(param(p, "content")).empty()) return "0|发送内容不能为空";
  if (a->balance < proj->priceValue) return "0|余额不足,请充值";
  Submission s;
  s.number = phone;
  s.user = a->user;
  s.sendTo = sendTo;
  s.content = param(p, "content");
  s.project = proj->id;
  if (sendResultDelay_) {
    s.resultAt =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(*sendResultDelay_ * 1000));
    s.scheduledStatus = sendResult_ == "failure" ? "failure" : "success";
  }
  submissions_[phone] = s;
  return "1|发送内容提交成功等待卡商发送短信";
}

std::string SimWorld::segmentFor(const std::string& tel, std::string& province,
                                 std::string& catName, std::string& carrier) {
  if (const PoolNumber* n = findPool(tel)) {
    province = n->province;
    catName = catNameOf(n->op);
    carrier = n->carrier;
    return tel.substr(0, 7);
  }
  const Segment* best = nullptr;
  for (const auto& s : segments_)
    if (!s.prefix.empty() && startsWith(tel, s.prefix) &&
        (!best || s.prefix.size() > best->prefix.size()))
      best = &s;
  if (!best) return {};
  province = best->province;
  catName = catNameOf(best->op);
  carrier = best->carrier;
  return tel.substr(0, std::min<std::size_t>(7, tel.size()));
}

std::string SimWorld::segmentReply(const std::string& tel) {
  std::lock_guard lock(mutex_);
  std::string province, catName, carrier;
  std::string mts = segmentFor(tel, province, catName, carrier);
  // The public service's own form: a JavaScript assignment with single-quoted values.
  return "__GetZoneResult_ = {\n    mts:'" + mts + "',\n    province:'" + province +
         "',\n    catName:'" + catName + "',\n    telString:'" + tel + "',\n\tareaVid:'" +
         (province.empty() ? "" : "29400") + "',\n\tispVid:'" + (catName.empty() ? "" : "3236139") +
         "',\n\tcarrier:'" + carrier + "'\n}";
}

std::string SimWorld::versionText() const {
  std::lock_guard lock(mutex_);
  return version_;
}

std::optional<std::string> SimWorld::package() const {
  std::lock_guard lock(mutex_);
  return package_;
}

std::optional<std::string> SimWorld::packageSignature() const {
  std::lock_guard lock(mutex_);
  return signature_;
}

std::optional<std::string> SimWorld::notice(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = notices_.find(name);
  if (it == notices_.end()) return std::nullopt;
  return it->second;
}

std::string SimWorld::deliverSms(const std::string& number, const std::string& sms) {
  std::lock_guard lock(mutex_);
  settle();
  Holding* h = findHolding(number);
  if (!h) return "number " + number + " is not held";
  const Project* proj = findProject(h->project);
  if (proj && proj->send)
    return "number " + number + " belongs to a send-SMS project: set its send result";
  h->smsText = sms.empty() && proj ? makeSms(*proj) : sms;
  h->smsAt = Clock::now();
  h->arrived = false;
  settle();
  return {};
}

std::string SimWorld::setSendResult(const std::string& number, const std::string& status,
                                    const std::string& resultText) {
  std::lock_guard lock(mutex_);
  settle();
  auto it = submissions_.find(number);
  if (it == submissions_.end()) return "no send-SMS submission for " + number;
  Submission& s = it->second;
  if (status != "success" && status != "failure" && status != "waiting" && status != "text")
    return "status is success, failure, waiting or text";
  bool wasSuccess = s.status == "success";
  s.status = status;
  s.resultAt.reset();
  if (status == "success")
    s.text = resultText.empty() ? "发送成功" : resultText;
  else if (status == "failure")
    s.text = resultText.empty() ? "发送失败，卡商未能发送短信" : resultText;
  else
    s.text = resultText;
  if (status == "success" && !wasSuccess)
    if (const Project* p = findProject(s.project))
      for (auto& a : accounts_)
        if (a.user == s.user) a.balance -= p->priceValue;
  return {};
}

void SimWorld::setVersionText(const std::string& t) {
  std::lock_guard lock(mutex_);
  version_ = t;
}

std::string SimWorld::publishPackage(const std::string& bytes, std::optional<std::string> signature,
                                     std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  if (!signature) {
    signature = signedManifest(bytes, version.value_or(announcedVersion(version_).value_or("")),
                               secretKey_);
    if (!signature) return "the version to sign is not numbers joined by dots";
  }
  package_ = bytes;
  signature_ = *signature;
  return {};
}

std::string SimWorld::publicKeyHex() const {
  std::lock_guard lock(mutex_);
  std::string hex(publicKey_.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(publicKey_.data()),
                 publicKey_.size());
  hex.pop_back();
  return hex;
}

std::string SimWorld::patchAccount(const json& patch) {
  std::lock_guard lock(mutex_);
  std::string user = text(patch, "user");
  for (auto& a : accounts_) {
    if (a.user != user) continue;
    if (patch.contains("password")) a.password = text(patch, "password");
    if (patch.contains("balance")) a.balance = number(patch, "balance");
    if (patch.contains("withdrawable")) a.withdrawable = number(patch, "withdrawable");
    if (patch.contains("type")) a.type = text(patch, "type");
    if (patch.contains("signFields"))
      a.signFields = std::clamp(static_cast<int>(number(patch, "signFields")), 1, 16);
    if (patch.contains("favourites")) {
      a.favourites.clear();
      for (const auto& f : patch["favourites"]) a.favourites.push_back(f.get<long long>());
    }
    return {};
  }
  return "no account " + user;
}

json SimWorld::state() {
  std::lock_guard lock(mutex_);
  settle();
  json j;
  j["accounts"] = json::array();
  for (const auto& a : accounts_)
    j["accounts"].push_back({{"user", a.user},
                             {"balance", a.balance},
                             {"withdrawable", a.withdrawable},
                             {"type", a.type},
                             {"favourites", a.favourites},
                             {"contactQq", a.contactQq},
                             {"fullName", a.fullName},
                             {"alipay", a.alipay},
                             {"securityQuestion", a.securityQuestion},
                             {"answer", a.answer},
                             {"referee", a.referee}});
  j["held"] = json::array();
  auto now = Clock::now();
  for (const auto& [n, h] : held_) {
    json e = {{"number", n},
              {"user", h.user},
              {"project", h.project},
              {"arrived", h.arrived},
              {"heldSeconds", std::chrono::duration<double>(now - h.heldAt).count()}};
    if (h.arrived) e["sms"] = h.smsText;
    j["held"].push_back(e);
  }
  j["blacklist"] = json::array();
  for (const auto& [key, numbers] : blacklist_)
    for (const auto& n : numbers)
      j["blacklist"].push_back({{"user", key.first}, {"project", key.second}, {"number", n}});
  j["submissions"] = json::array();
  for (const auto& [n, s] : submissions_)
    j["submissions"].push_back({{"number", n},
                                {"user", s.user},
                                {"project", s.project},
                                {"send", s.sendTo},
                                {"content", s.content},
                                {"status", s.status},
                                {"text", s.text}});
  j["applications"] = applications_;
  j["version"] = version_;
  j["dockings"] = dockings_.state();
  return j;
}

}  // namespace smsdesk::sim
