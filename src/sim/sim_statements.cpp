#include "sim_statements.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace smsdesk::sim {

using nlohmann::json;

namespace {

std::vector<std::string> rowOf(const json& j, std::size_t fields, const char* what) {
  if (!j.is_array() || j.size() != fields)
    throw std::runtime_error(std::string("a ") + what + " row is an array of " +
                             std::to_string(fields) + " texts");
  std::vector<std::string> out;
  for (const auto& v : j) {
    if (!v.is_string()) throw std::runtime_error(std::string("a ") + what + " row holds texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string pad(long long value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Rows of a paged list: the scenario's own, then `generate` made-up ones.
std::vector<std::vector<std::string>> pagedRows(const json& book, const char* key, bool referral) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : book.value(key, json::array())) out.push_back(rowOf(r, 6, key));
  const std::string generateKey = std::string(key) + "Generate";
  const long long generate = book.value(generateKey, 0LL);
  if (generate < 0 || generate > 100000) throw std::runtime_error(generateKey + " is 0 to 100000");
  for (long long i = 1; i <= generate; ++i) {
    const long long project = 1234 + i % 3;
    const char* names[] = {"某应用", "某视频", "某购物"};
    out.push_back({std::to_string(project), names[i % 3], "1380013" + pad(8000 + i % 10000, 4),
                   referral ? "0.05" : "0.50",
                   std::string("【") + names[i % 3] + "】验证码：" + pad(100000 + i, 6),
                   "2026-01-" + pad(1 + i % 28, 2) + " 10:" + pad(i % 60, 2) + ":00"});
  }
  return out;
}

std::string money(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

void SimStatements::load(const json& scenario) {
  std::map<std::string, Book> books;
  const json statements = scenario.value("statements", json::object());
  if (!statements.is_object()) throw std::runtime_error("\"statements\" maps users to books");
  for (auto it = statements.begin(); it != statements.end(); ++it) {
    const json& b = it.value();
    if (!b.is_object()) throw std::runtime_error("a statement book is a JSON object");
    Book book;
    book.sms = pagedRows(b, "sms", false);
    book.referral = pagedRows(b, "referral", true);
    for (const auto& r : b.value("withdrawals", json::array()))
      book.withdrawals.push_back(rowOf(r, 6, "withdrawals"));
    for (const auto& r : b.value("recharges", json::array()))
      book.recharges.push_back(rowOf(r, 5, "recharges"));
    books[it.key()] = std::move(book);
  }
  books_ = std::move(books);
}

bool SimStatements::handles(const std::string& endpoint) {
  return endpoint == "yh_mx" || endpoint == "yh_mx_s" || endpoint == "tj_mx" ||
         endpoint == "tj_mx_s" || endpoint == "tx_mx" || endpoint == "cz_mx";
}

// count|total|rows of page "y" (1 without it). A search keeps the rows whose project id is
// "n" or whose number holds it.
std::string SimStatements::page(const std::vector<Row>& rows, const ParamList& p, bool search) {
  std::vector<const Row*> chosen;
  const std::string n = param(p, "n");
  for (const auto& r : rows)
    if (!search || r[0] == n || r[2].find(n) != std::string::npos) chosen.push_back(&r);
  double total = 0;
  for (const Row* r : chosen) total += std::atof((*r)[3].c_str());
  const long long y = hasParam(p, "y") ? std::atoll(param(p, "y").c_str()) : 1;
  std::string out = std::to_string(chosen.size()) + "|" + money(total) + "|";
  if (y < 1) return out;
  const std::size_t first = static_cast<std::size_t>(y - 1) * kPageRows;
  for (std::size_t i = first; i < chosen.size() && i < first + kPageRows; ++i) {
    const Row& r = *chosen[i];
    out += r[0] + "#c-" + r[1] + "#c-" + r[2] + "#c-" + r[3] + "#c-" + r[4] + "#c-" + r[5] + "#c+";
  }
  return out;
}

std::string SimStatements::reply(const std::string& endpoint, const std::string& user,
                                 const ParamList& p) {
  static const Book empty;
  auto it = books_.find(user);
  const Book& book = it == books_.end() ? empty : it->second;
  if (endpoint == "yh_mx" || endpoint == "yh_mx_s") return page(book.sms, p, endpoint == "yh_mx_s");
  if (endpoint == "tj_mx" || endpoint == "tj_mx_s")
    return page(book.referral, p, endpoint == "tj_mx_s");
  std::string out;
  if (endpoint == "tx_mx") {
    // Rows at ",", fields at "|".
    for (const auto& r : book.withdrawals) {
      if (!out.empty()) out += ",";
      out += r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3] + "|" + r[4] + "|" + r[5];
    }
    return out;
  }
  // "cz_mx": rows at "|", fields at ",", oldest first.
  for (const auto& r : book.recharges) {
    if (!out.empty()) out += "|";
    out += r[0] + "," + r[1] + "," + r[2] + "," + r[3] + "," + r[4];
  }
  return out;
}

}  // namespace smsdesk::sim
