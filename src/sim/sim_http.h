// The HTTP side of the simulated platform: one server per port and line, routing by the
// port's role, the request log, injected faults and the admin interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_tls.h"
#include "sim_util.h"
#include "sim_world.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace smsdesk::sim {

class SimChannels;
class SimForeign;

struct HttpConfig {
  std::string line = "127.0.0.1";
  std::string line2;  // "" when there is no second line
  int websitePort = 8080;
  int segmentPort = 8443;
  int adminPort = 8999;
  int threadsPerServer = 3;
};

enum class BindFailure { None, InUse, Other };

class SimHttp {
 public:
  SimHttp(SimWorld& world, HttpConfig config, const TlsIdentity* tls);
  ~SimHttp();

  // Binds every port on every line; the message names the first port that failed.
  BindFailure start(std::string& message);
  void stop();

 private:
  struct Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::string host;
    int port = 0;
  };
  struct Fault {
    long long id = 0;
    std::string endpoint;  // normalised: no slashes at either end; "" for any
    int port = 0;          // 0 for any
    std::string line;      // "" for any
    std::string mode;      // delay, hang, close, reset, status, raw, partial, redirect
    int delayMs = 0;
    int holdMs = 60000;
    int status = 500;
    std::string body;
    bool hasBody = false;
    std::string raw;
    bool hasRaw = false;
    int repeat = 1;
    long long sendBytes = -1;  // "partial": body bytes sent before the close; -1: half
    int hops = 1;
    int redirectStatus = 302;
    std::string location;
    std::string contentType = "text/html; charset=gbk";
    long long times = -1;  // -1: every time
    long long used = 0;
  };

  BindFailure bindServer(std::unique_ptr<httplib::Server> server, const std::string& host, int port,
                         std::string& message);
  std::unique_ptr<httplib::Server> newServiceServer(bool tls);
  BindFailure bindChosenPorts(std::string& message);
  void launch(Listener& l);

  void handleService(const httplib::Request& req, httplib::Response& res);
  void serve(const httplib::Request& req, httplib::Response& res, const std::string& raw,
             bool applyFaults);
  // The platform's own reply to a request, faults aside.
  void answer(const httplib::Request& req, httplib::Response& res, const ParsedPath& parsed);
  bool allowed(int port, const std::string& endpoint) const;
  void notFound(httplib::Response& res);
  // The first fault that applies, with the fault generation it belongs to (read together, so a
  // clear between the two cannot go unnoticed by the request).
  std::optional<Fault> takeFault(int port, const std::string& line, const std::string& endpoint,
                                 long long& generation);
  // Returns false when the request must end without a reply.
  bool pause(int ms, long long generation, bool untilCleared);
  // A "hang": counted in heldRequests_ for as long as it holds the connection.
  void hold(int ms, long long generation);
  void setupAdmin(httplib::Server& server);
  nlohmann::json logJson(const std::string& endpoint) const;
  std::string selfUrl(const httplib::Request& req) const;

  SimWorld& world_;
  std::unique_ptr<SimChannels> channels_;  // the channel ports' own state
  std::unique_ptr<SimForeign> foreign_;    // the foreign-number port's own state
  HttpConfig config_;
  const TlsIdentity* tls_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::set<int> boundChosen_;
  std::mutex chosenMutex_;  // two admin calls may load scenarios at once
  std::mutex listenersMutex_;

  mutable std::mutex mutex_;  // faults, log
  std::condition_variable wake_;
  std::vector<Fault> faults_;
  long long nextFaultId_ = 1;
  long long faultGeneration_ = 0;
  int heldRequests_ = 0;                 // requests inside a hang right now
  std::condition_variable heldChanged_;  // heldRequests_ changed, or stopping
  std::vector<nlohmann::json> log_;
  long long logSeq_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace smsdesk::sim
