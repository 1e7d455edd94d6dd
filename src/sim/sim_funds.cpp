// Account care and funds: the security windows' requests, the recharge ways (trade numbers,
// QR payment pictures, card keys), withdrawals and the trading hall's keys.
#include <qrencode.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "sim_world.h"

namespace smsdesk::sim {

using nlohmann::json;

namespace {

constexpr const char* kAuthFailed = "用户名或密码错误";
const char* const kGbkHtml = "text/html; charset=gbk";
// Put before the text replies of the "sc" endpoint, whose successful reply is PNG bytes instead.
const std::string kQrMarker = "\xFF\x7B\xE7";

// Only a missing or null value takes the fallback. An empty text is kept, which is how a scenario
// can leave the purchase address unset.
std::string textOf(const json& j, const char* key, const std::string& fallback) {
  if (!j.contains(key) || j[key].is_null()) return fallback;
  if (!j[key].is_string())
    throw std::runtime_error(std::string("funds: \"") + key + "\" must be text");
  return j[key].get<std::string>();
}

double amountOf(const json& j) {
  if (!j.contains("amount") || !j["amount"].is_number())
    throw std::runtime_error("funds: every key and trade number needs a numeric \"amount\"");
  return j["amount"].get<double>();
}

// The port of a fixed service address, by its field.
bool isPort(int port, std::string ServiceAddresses::*field) {
  // substr(1) drops the first character of the suffix, so the rest can be compared with the digits
  // of the port.
  for (const auto& e : ServiceAddresses::kTable)
    if (e.field == field) return std::to_string(port) == e.suffix.substr(1);
  return false;
}

// A number as the platform reads an amount: the whole text must be a decimal number.
std::optional<double> parseAmount(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // "12abc" stops after 2 characters and is refused. NaN is the value that differs from itself,
  // and the limits shut out infinity too.
  if (used != text.size() || !(value == value) || value > 1e12 || value < -1e12)
    return std::nullopt;
  // std::stod also reads forms such as "1e3", "0x10" or a leading space; this test refuses them.
  // Negative amounts still pass, so each caller sets its own lower limit.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
  return value;
}

// Most significant byte first, the order PNG requires: 290 becomes 00 00 01 22.
void putBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, but the checksum covers the type and the data, which is why
// both are joined in body first.
void putChunk(std::string& png, const char* type, const std::string& data) {
  putBig32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  putBig32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
}

// A grey-scale PNG of the QR code of `text`: 4 pixels a module and a quiet zone of 4 modules.
std::string qrPng(const std::string& text) {
  // Version 0 lets the library pick the smallest code that holds the text.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return {};
  const int scale = 4, quiet = 4;
  const int modules = code->width;
  // A code of 21 modules gives (21 + 8) * 4 = 116 pixels a side. Each row of raw takes one byte
  // more, for its filter type.
  const int side = (modules + 2 * quiet) * scale;
  std::string raw;
  raw.reserve(static_cast<std::size_t>(side) * (side + 1));
  for (int y = 0; y < side; ++y) {
    raw.push_back('\0');  // filter: none
    // Pixels 0 to 15 give -4 to -1, the quiet zone, and pixel 16 is the first of module 0.
    const int my = y / scale - quiet;
    for (int x = 0; x < side; ++x) {
      const int mx = x / scale - quiet;
      // The range tests must come before the array access, as quiet-zone indexes lie outside the
      // data. Only the lowest bit tells dark from light; the others carry the module's role.
      const bool dark =
          my >= 0 && my < modules && mx >= 0 && mx < modules && (code->data[my * modules + mx] & 1);
      raw.push_back(dark ? '\0' : static_cast<char>(0xFF));
    }
  }
  QRcode_free(code);
  // compressBound gives the worst case for the buffer; compress then stores the real length in
  // packedSize, and the resize cuts off the rest.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
               reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size())) != Z_OK)
    return {};
  packed.resize(packedSize);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBig32(header, static_cast<std::uint32_t>(side));
  putBig32(header, static_cast<std::uint32_t>(side));
  // The explicit length keeps the zero bytes, at which a plain C string would end. With the two
  // sides this makes the 13 bytes IHDR needs.
  header +=
      std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, no filter, no interlace
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", {});
  return png;
}

std::string nowText() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// What fundsReply reads and changes under mutex_. Keys made from a balance go into the same
// cardKeys map as the scenario's, so the "key" endpoint redeems both alike.
struct SimWorld::FundsState {
  std::string transferNote, transferAccount;
  std::vector<std::string> cardShops;
  std::string purchaseAddress, hallWeb, hallAndroid;
  double minimumScanAmount = 10;
  struct Credit {
    double amount = 0;
    std::string usedBy;  // "" while unused
  };
  std::map<std::string, Credit> cardKeys;                      // by key
  std::map<std::string, Credit> tradeNumbers;                  // by trade number
  std::map<std::string, std::vector<std::string>> keyRecords;  // by user
  std::map<std::string, std::vector<double>> withdrawals;      // by user
  std::mt19937_64 random{std::random_device{}()};
};

// Fills a new object and returns it only when complete, so a bad scenario throws without leaving a
// half-built state.
std::shared_ptr<SimWorld::FundsState> SimWorld::makeFundsState(const json& scenario) {
  auto f = std::make_shared<FundsState>();
  const json funds = scenario.contains("funds") ? scenario["funds"] : json::object();
  if (!funds.is_object()) throw std::runtime_error("\"funds\" must be an object");
  f->transferNote = textOf(funds, "transferNote", "转账请备注平台用户名");
  f->transferAccount = textOf(funds, "transferAccount", "pay@sms-platform.example");
  f->purchaseAddress = textOf(funds, "purchaseAddress", "http://trade.sms-platform.example/buy");
  f->hallWeb = textOf(funds, "tradingHallWeb", "http://trade.sms-platform.example/");
  f->hallAndroid = textOf(funds, "tradingHallAndroid", "http://trade.sms-platform.example/app.apk");
  if (funds.contains("minimumScanAmount")) {
    // Unlike the texts, a null here is an error and does not mean the default.
    if (!funds["minimumScanAmount"].is_number())
      throw std::runtime_error("funds: \"minimumScanAmount\" must be a number");
    f->minimumScanAmount = funds["minimumScanAmount"].get<double>();
  }
  // The default shops apply when the key is absent; an empty array means no shops, and "kamidizhi"
  // then says that none are open.
  const json shops =
      funds.value("cardShops", json::array({"http://shop1.sms-platform.example/card",
                                            "http://shop2.sms-platform.example/card",
                                            "http://shop3.sms-platform.example/card"}));
  if (!shops.is_array()) throw std::runtime_error("funds: \"cardShops\" must be an array");
  for (const auto& s : shops) {
    if (!s.is_string()) throw std::runtime_error("funds: card shops are texts");
    f->cardShops.push_back(s.get<std::string>());
  }
  const json keys =
      funds.value("cardKeys", json::array({{{"key", "SIMKEY50A1B2C3D4"}, {"amount", 50}}}));
  // A key listed twice keeps the amount of its last entry.
  for (const auto& k : keys) f->cardKeys[textOf(k, "key", "")] = {amountOf(k), ""};
  const json trades =
      funds.value("tradeNumbers",
                  json::array({{{"number", "20261214200040011100990012345678"}, {"amount", 20}}}));
  for (const auto& t : trades) f->tradeNumbers[textOf(t, "number", "")] = {amountOf(t), ""};
  return f;
}

// Returns nullopt for requests that are not its own, and a reply, refusals included, for the
// others.
std::optional<SimWorld::RawReply> SimWorld::fundsReply(int port, const std::string& endpoint,
                                                       const ParamList& p) {
  static const std::set<std::string> kEndpoints = {
      "xg_mm",     "xg_zl",       "xg_aq", "cx",   "cz_tj", "sc",  "key",
      "kamidizhi", "jiaoyidizhi", "tj",    "jezh", "jydz",  "cxjl"};
  if (!kEndpoints.count(endpoint)) return std::nullopt;
  // "/cxjl/" is also a channel endpoint on other ports: only the key-record port is ours.
  if (endpoint == "cxjl" && !isPort(port, &ServiceAddresses::keyRecordAddress)) return std::nullopt;

  std::lock_guard lock(mutex_);
  // Made from the scenario on first use and kept, so used keys and withdrawals carry over from one
  // request to the next.
  if (!funds_) funds_ = makeFundsState(scenario_);
  FundsState& f = *funds_;
  // Texts are written in UTF-8 throughout and turned into GBK here, once, as the content type
  // promises.
  auto text = [](const std::string& utf8) { return RawReply{utf8ToGbk(utf8), kGbkHtml}; };

  // Answered before the sign-in check, so the hall addresses need no account.
  if (endpoint == "jydz") {
    const std::string kind = param(p, "lx");
    if (kind == "wy") return text(f.hallWeb);
    if (kind == "az") return text(f.hallAndroid);
    return text("");
  }

  Account* a = authenticate(p);
  if (!a) {
    if (endpoint == "sc") return RawReply{kQrMarker + utf8ToGbk(kAuthFailed), kGbkHtml};
    return text(std::string(kAuthFailed));
  }

  if (endpoint == "xg_mm" || endpoint == "xg_zl" || endpoint == "xg_aq") {
    // All three changes require the current security answer in "w"; an account without an answer
    // is refused even when "w" is empty.
    if (a->answer.empty() || param(p, "w") != a->answer) return text("安全答案错误");
    if (endpoint == "xg_mm") {
      const std::string fresh = param(p, "p");
      // The size is counted in bytes: 6 and 16 are accepted, 5 and 17 are not.
      if (fresh.size() < 6 || fresh.size() > 16) return text("新密码长度不符合");
      a->password = fresh;
      return text("密码修改成功");
    }
    if (endpoint == "xg_zl") {
      a->contactQq = param(p, "q");
      a->fullName = param(p, "z");
      a->alipay = param(p, "f");
      return text("个人资料修改成功");
    }
    // An empty answer would shut the account out of these changes and of "jezh", which both refuse
    // accounts without one.
    if (param(p, "w1").empty()) return text("新安全答案不能为空");
    a->securityQuestion = param(p, "xt");
    a->answer = param(p, "w1");
    return text("安全设置修改成功");
  }

  if (endpoint == "cx") return text(f.transferNote + "|" + f.transferAccount);

  if (endpoint == "cz_tj") {
    auto it = f.tradeNumbers.find(param(p, "d"));
    if (it == f.tradeNumbers.end()) return text("0|未查询到该订单,请确认已付款");
    if (!it->second.usedBy.empty()) return text("0|该订单已充值,请勿重复提交");
    // Marked as used in the same locked step that credits the balance, so a trade number pays
    // once, whichever user sends it.
    it->second.usedBy = a->user;
    a->balance += it->second.amount;
    return text("1|充值成功,到账" + formatMoney(it->second.amount) + "元");
  }

  if (endpoint == "sc") {
    const std::string typed = param(p, "j");
    const std::optional<double> amount = parseAmount(typed);
    // Text that is not a number gets the same reply as an amount below the minimum.
    if (!amount || *amount < f.minimumScanAmount)
      return RawReply{
          kQrMarker + utf8ToGbk("充值金额最低" + formatMoney(f.minimumScanAmount) + "元"),
          kGbkHtml};
    // The code only carries the payment address with the user and amount; the balance does not
    // change here.
    const std::string payment =
        "https://qr.alipay.sms-platform.example/pay?port=" + std::to_string(port) +
        "&user=" + a->user + "&amount=" + formatMoney(*amount);
    std::string png = qrPng(payment);
    if (png.empty()) return RawReply{kQrMarker + utf8ToGbk("二维码生成失败"), kGbkHtml};
    return RawReply{std::move(png), "image/png"};
  }

  if (endpoint == "key") {
    auto it = f.cardKeys.find(param(p, "key"));
    if (it == f.cardKeys.end()) return text("卡密不存在");
    if (!it->second.usedBy.empty()) return text("卡密已被使用");
    // The same rule as for trade numbers: a key stays in the map with its user's name and cannot
    // be redeemed again.
    it->second.usedBy = a->user;
    a->balance += it->second.amount;
    return text("充值成功,到账" + formatMoney(it->second.amount) + "元");
  }

  if (endpoint == "kamidizhi") {
    if (f.cardShops.empty()) return text("暂未开通卡密购买");
    std::string reply = "卡密购买地址";
    for (const auto& shop : f.cardShops) reply += "<tr><tb>" + shop + "</tb>";
    return text(reply);
  }

  if (endpoint == "jiaoyidizhi") {
    // Not set up: a table without an address row.
    if (f.purchaseAddress.empty()) return text("交易大厅购买地址<tr>");
    return text("交易大厅购买地址<tr><tb>" + f.purchaseAddress + "</tb>");
  }

  if (endpoint == "tj") {
    const std::optional<double> amount = parseAmount(param(p, "j"));
    if (!amount || *amount <= 0) return text("提现金额错误");
    // The small margin absorbs rounding in doubles: 0.3 less 0.1 leaves slightly under 0.2, and
    // withdrawing 0.2 must still work.
    if (*amount > a->withdrawable + 1e-9)
      return text("可提现金额不足,当前可提现" + formatMoney(a->withdrawable) + "元");
    // The amount is taken off at once, though the reply calls the request pending; balance is a
    // separate sum and stays as it is.
    a->withdrawable -= *amount;
    f.withdrawals[a->user].push_back(*amount);
    return text("提现申请已提交,处理中");
  }

  if (endpoint == "jezh") {
    if (a->answer.empty() || param(p, "problem") != a->securityQuestion ||
        param(p, "answer") != a->answer)
      return text("安全问题或答案错误");
    const std::optional<double> amount = parseAmount(param(p, "je"));
    if (!amount || *amount < 1) return text("转换金额不能少于1元");
    if (*amount > a->balance + 1e-9) return text("余额不足");
    a->balance -= *amount;
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string key;
    // sizeof counts the closing zero byte and the distribution includes its upper end, so 33 - 2 =
    // 31 is the index of the last of the 32 characters.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    // Used keys stay in the map, so a new key repeats neither an open nor a spent one.
    do {
      key.clear();
      for (int i = 0; i < 16; ++i) key.push_back(kAlphabet[pick(f.random)]);
    } while (f.cardKeys.count(key));
    // Changing 10 takes 10 off the balance and makes a key worth 7, which is the amount credited
    // when it is redeemed.
    const double value = *amount * 0.7;  // the 30 percent fee
    f.cardKeys[key] = {value, ""};
    f.keyRecords[a->user].push_back(nowText() + " 密钥:" + key + "--KRW币:" + formatMoney(value));
    return text("生成成功,密钥:" + key);
  }

  if (endpoint == "cxjl") {
    // Records are listed oldest first, and a user without any gets an empty list here.
    const auto& records = f.keyRecords[a->user];
    if (records.empty()) return text("暂无生成记录");
    std::string reply;
    for (const auto& r : records) reply += "<tr>" + r;
    return text(reply);
  }
  return std::nullopt;
}

}  // namespace smsdesk::sim
