// Starts smsdesk-sim for one test on a loopback address of its own, waits until it is
// ready, and stops it again. Tests assert what the client sent through the request log.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace smsdesk::test {

struct LoggedRequest {
  int port = 0;
  std::string endpoint;                                     // "yh_qh", or the path for bare ones
  std::vector<std::pair<std::string, std::string>> params;  // decoded, in order, UTF-8
  std::string rawPath;                                      // as it arrived on the wire
  std::string param(const std::string& key) const;          // "" when absent
};

class SimServer {
 public:
  struct Options {
    nlohmann::json scenario;  // null: the built-in default scenario
    bool secondLine = false;  // also serve the same state on a second loopback address
  };
  SimServer();
  explicit SimServer(Options options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  const std::string& line() const;        // "127.a.b.c", without port
  const std::string& line2() const;       // second line address ("" unless secondLine)
  std::string websiteHost() const;        // "127.a.b.c:PORT"
  std::string segmentServiceUrl() const;  // "https://…/cc/json/mobile_tel_segment.htm?tel="
  std::string caFile() const;             // CA certificate that signed the segment service

  // Admin interface: small JSON over HTTP.
  nlohmann::json admin(const std::string& method, const std::string& path,
                       const nlohmann::json& body = nullptr);
  std::vector<LoggedRequest> requests();
  std::vector<LoggedRequest> requests(const std::string& endpoint);
  void clearLog();
  void loadScenario(const nlohmann::json& scenario);
  void reset();
  void deliverSms(const std::string& number, const std::string& text);
  // The whole text of "/dadaz.txt" (for example "用户端最新版本号:12.3"), not just the number.
  void setVersion(const std::string& versionFileText);
  // Fault injection; see the sim's README section for the fields of `fault`.
  void injectFault(const nlohmann::json& fault);
  void clearFaults();
  // Waits until at least `count` requests are held by "hang" faults (not merely logged: a
  // request is logged before it takes its fault). Returns how many are held; fewer only when
  // they did not arrive within a generous limit.
  int waitForHeldRequests(int count);

  // Further admin calls (the sim's README lists them all).
  std::string stateDir() const;
  std::string adminUrl() const;  // "http://127.a.b.c:8999"
  nlohmann::json state();
  // status: "success", "failure", "waiting" or "text"; text: the reply's third field.
  void setSendResult(const std::string& number, const std::string& status,
                     const std::string& text = "");
  void setAccount(const nlohmann::json& patch);  // {"user": ..., "balance": ..., ...}
  // Publishes "/dadaz.zip"; without a signature (the whole ".sig" file) the sim signs its
  // manifest with its scenario key, for `version` or else the version "/dadaz.txt" announces.
  // Returns the Ed25519 public key (hex) that verifies the published manifest.
  std::string publishUpdate(const std::string& packageBytes, const std::string* signature = nullptr,
                            const std::string& version = "");

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace smsdesk::test
