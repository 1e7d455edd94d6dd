// The platform's state and its replies: accounts, catalogue, favourites, the number pool,
// held numbers with their SMS, send-SMS submissions, the web site's files. Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim_dockings.h"
#include "sim_statements.h"
#include "sim_util.h"

namespace smsdesk::sim {

extern const char* const kDefaultScenarioText;

class SimWorld {
 public:
  using Clock = std::chrono::steady_clock;

  struct Ports {
    std::vector<int> number, code, docking;
  };

  SimWorld();

  // Replaces the whole state; throws std::exception with a readable text on a bad scenario.
  void load(const nlohmann::json& scenario);
  void loadDefault();
  nlohmann::json scenario() const;
  static nlohmann::json defaultScenario();
  static Ports portsOf(const nlohmann::json& scenario);
  Ports ports() const;

  // A platform endpoint's reply, UTF-8 ("yh_qh", params). nullopt: the endpoint is unknown.
  std::optional<std::string> reply(const std::string& endpoint, const ParamList& params);
  // The segment service's reply (UTF-8) for a number.
  std::string segmentReply(const std::string& tel);

  // Web site files (bytes as served); nullopt when not published.
  std::string versionText() const;
  std::optional<std::string> package() const;
  std::optional<std::string> packageSignature() const;
  std::optional<std::string> notice(const std::string& name) const;  // "dx3" … "dx9"

  // Admin operations. Each returns "" on success, or the reason it was refused.
  std::string deliverSms(const std::string& number, const std::string& text);
  std::string setSendResult(const std::string& number, const std::string& status,
                            const std::string& text);
  void setVersionText(const std::string& text);
  // Without a signature the sim signs the package's manifest with its scenario key, for the
  // version given or else the one "/dadaz.txt" announces now.
  std::string publishPackage(const std::string& bytes, std::optional<std::string> signature,
                             std::optional<std::string> version = std::nullopt);
  std::string publicKeyHex() const;
  std::string patchAccount(const nlohmann::json& patch);
  nlohmann::json state();
  // True when the request's username and password name an account.
  bool accountMatches(const ParamList& params);

  // Account care and funds (sim_funds.cpp): the reply body and its content type, or nullopt
  // when the endpoint on this port is not one of them.
  struct RawReply {
    std::string body, contentType;
  };
  std::optional<RawReply> fundsReply(int port, const std::string& endpoint,
                                     const ParamList& params);

 private:
  struct Account {
    std::string user, password;
    double balance = 0, withdrawable = 0;
    std::string field3, field4, securityQuestion, answer, contactQq, fullName, alipay, type;
    std::string field14 = "0", field15 = "0";
    std::string referee;
    int signFields = 16;
    std::vector<long long> favourites;
    std::optional<std::vector<int>> number, code, docking;  // per-account port lists
  };
  struct Project {
    long long id = 0;
    std::string name, price;
    double priceValue = 0;
    std::string sms;  // template, "{code}" replaced
    std::optional<double> smsDelay;
    std::vector<std::string> sendNumbers;
    bool send = false;
    std::string field4 = "0";
  };
  struct PoolNumber {
    std::string number;
    int op = 0;    // 1 移动, 2 联通, 3 电信
    int card = 2;  // 1 虚拟, 2 实卡
    std::string province, carrier;
  };
  struct Segment {
    std::string prefix, province, carrier;
    int op = 0;
  };
  struct Holding {
    std::string number, user;
    long long project = 0;
    Clock::time_point heldAt;
    std::optional<Clock::time_point> smsAt;
    std::string smsText;
    bool arrived = false;
  };
  struct Submission {
    std::string number, user, sendTo, content;
    long long project = 0;
    std::string status = "waiting";  // waiting, success, failure, text
    std::string text;
    std::optional<Clock::time_point> resultAt;
    std::string scheduledStatus;
  };

  Account* authenticate(const ParamList& params);
  const Project* findProject(long long id) const;
  const PoolNumber* findPool(const std::string& number) const;
  Holding* findHolding(const std::string& number);
  void settle();  // lets due SMS and send results arrive
  std::string makeSms(const Project& p);
  void hold(const std::string& number, Account& a, const Project& p);

  std::string sign(const ParamList& p);
  std::string registerAccount(const ParamList& p);
  std::string takeNumber(const ParamList& p);
  std::string fetchCode(const ParamList& p);
  std::string release(const ParamList& p, bool blacklist);
  std::string balance(const ParamList& p);
  std::string favourites(const ParamList& p);
  std::string catalogue(const ParamList& p);
  std::string addFavourite(const ParamList& p);
  std::string removeFavourite(const ParamList& p);
  std::string apply(const ParamList& p);
  std::string submitSend(const ParamList& p);
  std::string segmentFor(const std::string& tel, std::string& province, std::string& catName,
                         std::string& carrier);

  mutable std::mutex mutex_;
  nlohmann::json scenario_;
  std::vector<Account> accounts_;
  std::vector<Project> projects_;
  std::vector<PoolNumber> pool_;
  std::vector<Segment> segments_;
  std::map<std::string, Holding> held_;  // by number
  std::map<std::pair<std::string, long long>, std::set<std::string>> used_, blacklist_;
  std::map<std::pair<std::string, std::string>, std::string> lastSms_;  // (user, number)
  std::map<std::string, Submission> submissions_;                       // by number
  std::vector<nlohmann::json> applications_;
  Ports ports_;
  std::string announcement_, serviceQq_, version_;
  std::optional<double> smsDelay_, sendResultDelay_;
  std::string sendResult_ = "success";
  int maxHeld_ = 20;
  std::optional<std::string> package_, signature_;
  std::string secretKey_, publicKey_;  // Ed25519, raw bytes
  std::map<std::string, std::string> notices_;
  unsigned long long codeCounter_ = 0;
  SimDockings dockings_;
  SimStatements statements_;
  struct FundsState;
  static std::shared_ptr<FundsState> makeFundsState(const nlohmann::json& scenario);
  std::shared_ptr<FundsState> funds_;
};

}  // namespace smsdesk::sim
