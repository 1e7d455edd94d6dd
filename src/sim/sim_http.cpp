/*
 * Serves a simulated platform over HTTP: a separate server listens for each pair of line and port,
 * and one more on the first line takes JSON admin calls. start() binds everything before it
 * launches a listener thread; stop() wakes waiting requests, then stops and joins the threads. A
 * service request passes through handleService (log), serve (injected faults) and answer (port
 * role, then the reply from the world, channel or foreign state). Admin handlers change that state
 * while service threads read it, so mutex_ guards the log, the faults, their generation and the
 * held count, and listenersMutex_ guards the listeners.
 */
#include "sim_http.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "sim_channels.h"
#include "sim_foreign.h"

namespace smsdesk::sim {

using nlohmann::json;

namespace {

// Goes with bodies that have been through utf8ToGbk(); the charset must match the bytes or the
// client decodes them wrongly.
const char* const kGbkHtml = "text/html; charset=gbk";

// Endpoints of each fixed port, by the port's suffix in the address table.
const std::map<std::string, std::set<std::string>>& fixedRoles() {
  // An entry with an empty set makes allowed() refuse each endpoint on that port. Leaving the
  // entry out means something else: a table port without one falls back to channelEndpoints().
  static const std::map<std::string, std::set<std::string>> roles = {
      {":82", {"sign", "ZC", "xg_mm", "xg_zl", "xg_aq"}},
      {":83", {"xiangmu_ysc", "xiangmu_qxsc", "xiangmu_shouchan", "liebiao_xm", "sq_dx"}},
      {":108", {"yh_sf", "yh_lh"}},
      {":130", {"tj_mx", "tj_mx_s", "yh_mx", "yh_mx_s", "tx_mx", "cz_mx"}},
      {":1780", {"fdx_tj"}},
      {":38123", {"tj"}},
      {":16888", {"cx", "sc"}},
      {":16899", {"sc"}},
      {":16877", {"sc"}},
      {":16866", {"key", "kamidizhi", "jiaoyidizhi", "jezh", "jydz"}},
      {":16900", {"cxjl"}},
      {":18901", {}},
  };
  return roles;
}

// Endpoints let through on table ports that fixedRoles() does not list. The set is shared by those
// ports; an endpoint that no reply source knows on a given port still ends as a 404 in answer().
const std::set<std::string>& channelEndpoints() {
  static const std::set<std::string> e = {
      "cxjl",      "jm_ssxm",     "jm_zsssxm", "jm_zsssgjz", "jm_hqhm",   "jm_zshqhm",
      "jm_zdhqhm", "jm_zszdhqhm", "zdjm_hqhm", "jm_sfhm",    "zsjm_sfhm", "qm_xm",
      "zsqm_xm",   "zyhm",        "xfzyhm",    "cxzyhm",     "qdzyhm",    "syzyhm",
      "jmss",      "cxdxjl",      "cxsqjl",    "cxzdxfjl"};
  return e;
}

// Strips every slash at both ends and keeps inner ones: "//a/b/" becomes "a/b" and "/" becomes "".
// Fault and log filters trim both sides of a comparison, so callers may write an endpoint with or
// without slashes.
std::string trimSlashes(std::string s) {
  while (!s.empty() && s.front() == '/') s.erase(s.begin());
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string errnoText(int e) { return std::strerror(e); }

// Why a bind fails, asked of the system directly (the server library keeps errno to itself).
int probeBind(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return errno;
  // The same option the real servers set, so the probe meets the same conditions as the bind that
  // failed.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // Only a numeric IPv4 address parses here; a host name ends as EINVAL.
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    ::close(fd);
    return EINVAL;
  }
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Saved before close(), which may overwrite errno. A result of 0 means the probe itself could
  // bind, for instance because the port has been freed since.
  int e = rc == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

// Compares in text form, since httplib gives a request's addresses as strings; the port is
// converted from network byte order first.
bool sameEndpoint(const sockaddr_in& a, const std::string& ip, int port) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return ntohs(a.sin_port) == port && ip == buf;
}

// The socket of a request: the server library does not hand it to handlers, so find it by
// its two ends. -1 when it is gone.
int requestSocket(const httplib::Request& req) {
  // Walks this process's open descriptors, which Linux lists by number under /proc.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = ::readdir(dir)) {
    int fd = std::atoi(e->d_name);
    // Skips the standard streams, and also "." and "..", which atoi turns into 0. Descriptors that
    // are not sockets, such as the one reading this directory, fail getsockname() below.
    if (fd <= 2) continue;
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        local.sin_family != AF_INET)
      continue;
    // A listening socket has the same local end as its connections but no peer, so it drops out
    // here.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    // Both ends are needed: connections to the same server share the local address and port, and
    // only the remote end tells them apart.
    if (sameEndpoint(local, req.local_addr, req.local_port) &&
        sameEndpoint(peer, req.remote_addr, req.remote_port)) {
      found = fd;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Ends the connection of a request without any reply: an orderly close (FIN), so the client
// reads an end of stream before any byte.
void closeConnection(const httplib::Request& req) {
  // Uses shutdown(), not close(), because the library still owns the descriptor and closes it
  // later. A second close could hit an unrelated descriptor that had been given the same number.
  if (int fd = requestSocket(req); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Ends the connection with a TCP reset and no byte. Disconnecting the socket (connect with
// AF_UNSPEC) aborts it at once while the library still owns the descriptor.
void resetConnection(const httplib::Request& req) {
  if (int fd = requestSocket(req); fd >= 0) {
    // Linger switched on with zero seconds makes the close abortive: unsent data is dropped and a
    // reset goes out in place of a FIN.
    linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    ::connect(fd, &unspec, sizeof unspec);
  }
}

// `pattern` repeated `repeat` times. A large body is streamed from one block of about 64 KB,
// so a reply of many megabytes is never held in memory.
void setRepeatedBody(httplib::Response& res, const std::string& pattern, long long repeat,
                     const std::string& contentType) {
  // A repeat of zero or less counts as one, so the pattern is sent at least once.
  const long long total = static_cast<long long>(pattern.size()) * std::max(1LL, repeat);
  // Up to 1 MiB the body is built in memory. An empty pattern must take this branch too: below,
  // the fill loop would never end and the modulo would divide by zero.
  if (pattern.empty() || total <= (1 << 20)) {
    std::string body;
    body.reserve(static_cast<std::size_t>(total));
    for (long long i = 0; i < std::max(1LL, repeat); ++i) body += pattern;
    return res.set_content(body, contentType);
  }
  // Shared ownership, because the library calls the provider after this function has returned. The
  // block holds whole patterns only, so every pattern boundary stays aligned.
  auto block = std::make_shared<std::string>();
  while (block->size() < 65536) *block += pattern;
  const std::size_t unit = pattern.size();
  res.set_content_provider(
      static_cast<std::size_t>(total), contentType,
      [block, unit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Finds the place in the pattern for whatever offset the library asks for. With "abc" the
        // block is 65538 bytes; offset 100 gives 100 % 3 = 1, so sending resumes at "b" with up to
        // 65537 bytes. The library calls again until the total is reached.
        const std::size_t at = offset % unit;
        const std::size_t n = std::min(length, block->size() - at);
        return sink.write(block->data() + at, n);
      });
}

// Announces the whole of `body` but sends only its first `keep` bytes, then closes.
void setCutBody(httplib::Response& res, std::string body, std::size_t keep,
                const std::string& contentType) {
  // Removes what answer() may have set. httplib keeps headers in a multimap, so the old
  // Content-Type would otherwise stay beside the one added below.
  res.body.clear();
  res.headers.erase("Content-Type");
  auto bytes = std::make_shared<std::string>(std::move(body));
  // A keep beyond the end is clamped, and then the whole body goes out and nothing is cut.
  keep = std::min(keep, bytes->size());
  // The full size becomes the announced length. For 10 bytes with keep 4, the first call writes 4
  // bytes and the next, at offset 4, returns false with 6 bytes still owed.
  res.set_content_provider(bytes->size(), contentType,
                           [bytes, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (offset >= keep)
                               return false;  // the library then drops the connection
                             return sink.write(bytes->data() + offset, keep - offset);
                           });
}

// Title of the page for a "status" fault without its own body. Codes not listed, success codes
// included, read "Error".
const char* statusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

json jsonError(const std::string& message) { return json{{"ok", false}, {"error", message}}; }

}  // namespace

// Binds nothing yet. The world and the TLS identity are borrowed and must outlive this object; the
// channel and foreign parts reach the world's account check through callbacks that hold a
// reference to it.
SimHttp::SimHttp(SimWorld& world, HttpConfig config, const TlsIdentity* tls)
    : world_(world),
      channels_(std::make_unique<SimChannels>(
          [&world](const ParamList& params) { return world.accountMatches(params); })),
      foreign_(std::make_unique<SimForeign>(
          [&world](const ParamList& params) { return world.accountMatches(params); })),
      config_(std::move(config)),
      tls_(tls) {
  // A scenario without "channels" passes a JSON null, the same argument that POST /reset uses.
  channels_->load(world_.scenario().value("channels", json()));
}

// Joining is required before the listeners go, since destroying a joinable std::thread terminates
// the process. After an explicit stop() the list is empty and this second call finds nothing to
// join.
SimHttp::~SimHttp() { stop(); }

// Builds a server that is configured but not yet bound. With tls set, tls_ is dereferenced and
// must not be null.
std::unique_ptr<httplib::Server> SimHttp::newServiceServer(bool tls) {
  std::unique_ptr<httplib::Server> s;
  if (tls)
    s = std::make_unique<httplib::SSLServer>(tls_->cert, tls_->key);
  else
    s = std::make_unique<httplib::Server>();
  int threads = config_.threadsPerServer;
  // The library takes ownership of the pool. A delayed or hanging request blocks one of its
  // threads, so with three threads, three held requests on one port and line make a fourth wait.
  s->new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  // Plain SO_REUSEADDR: the library's SO_REUSEPORT would let two sims share an address.
  s->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // One request per connection, so a fault that ends the connection cannot hit a later request on
  // it.
  s->set_keep_alive_max_count(1);
  s->set_read_timeout(5, 0);
  s->set_write_timeout(5, 0);
  s->set_payload_max_length(1 << 20);
  // One handler takes every GET path; which paths exist depends on the port and is decided in
  // allowed().
  s->Get(".*",
         [this](const httplib::Request& req, httplib::Response& res) { handleService(req, res); });
  s->set_error_handler([this](const httplib::Request&, httplib::Response& res) {
    // Fills in replies that have no text yet, such as the library's own answer to a method with no
    // handler. A body that is already set stays as it is.
    if (res.body.empty()) {
      int st = res.status == 405 || res.status == 404 || res.status >= 400 ? res.status : 404;
      res.set_content(htmlPage(st, st == 404 ? "Not Found" : "Error"), "text/html");
    }
  });
  return s;
}

BindFailure SimHttp::bindServer(std::unique_ptr<httplib::Server> server, const std::string& host,
                                int port, std::string& message) {
  // Catches, for example, a TLS server whose certificate or key could not be loaded, before a bind
  // is tried.
  if (!server->is_valid()) {
    message = "cannot start the server for " + host + ":" + std::to_string(port);
    return BindFailure::Other;
  }
  if (!server->bind_to_port(host, port)) {
    int e = probeBind(host, port);
    message = "cannot bind " + host + ":" + std::to_string(port) + ": " +
              (e ? errnoText(e) : "bind failed");
    // Ports below 1024, such as 82 or 108, need a privilege that an ordinary user usually lacks.
    if (e == EACCES) message += " \u2014 run as root or inside `unshare -rn`";
    return e == EADDRINUSE ? BindFailure::InUse : BindFailure::Other;
  }
  // Stored without a thread. Launching is a separate step, so start() can bind everything first;
  // on the failure paths above the server is destroyed and the list stays unchanged.
  auto l = std::make_unique<Listener>();
  l->server = std::move(server);
  l->host = host;
  l->port = port;
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back(std::move(l));
  return BindFailure::None;
}

// The thread uses a raw pointer to the server, so the Listener must stay alive until the thread is
// joined. Callers hold listenersMutex_.
void SimHttp::launch(Listener& l) {
  l.thread = std::thread([s = l.server.get()] { s->listen_after_bind(); });
}

// Binds the ports that the loaded scenario names and that are not bound yet, on each line. It
// launches nothing; the caller does that afterwards. Ports from an earlier scenario stay bound,
// but allowed() refuses them because it asks the world for the current lists.
BindFailure SimHttp::bindChosenPorts(std::string& message) {
  // Held for the whole run, so that two admin calls cannot both find the same port unbound and try
  // to bind it.
  std::lock_guard chosenLock(chosenMutex_);
  SimWorld::Ports ports = world_.ports();
  std::vector<std::string> lines = {config_.line};
  if (!config_.line2.empty()) lines.push_back(config_.line2);
  // A set, so a port named in more than one list gets one server per line.
  std::set<int> wanted;
  for (auto* list : {&ports.number, &ports.code, &ports.docking})
    for (int p : *list) wanted.insert(p);
  for (int port : wanted) {
    if (boundChosen_.count(port)) continue;
    for (const auto& line : lines) {
      BindFailure f = bindServer(newServiceServer(false), line, port, message);
      if (f != BindFailure::None) return f;
    }
    boundChosen_.insert(port);
  }
  return BindFailure::None;
}

// Returns at the first failure. Listeners bound until then stay in the list without threads, and
// stop() or the destructor releases them.
BindFailure SimHttp::start(std::string& message) {
  std::vector<std::string> lines = {config_.line};
  if (!config_.line2.empty()) lines.push_back(config_.line2);
  for (const auto& line : lines) {
    for (const auto& entry : ServiceAddresses::kTable) {
      // Drops the leading colon: ":82" gives 82.
      int port = std::stoi(std::string(entry.suffix.substr(1)));
      BindFailure f = bindServer(newServiceServer(false), line, port, message);
      if (f != BindFailure::None) return f;
    }
    BindFailure f = bindServer(newServiceServer(false), line, config_.websitePort, message);
    if (f != BindFailure::None) return f;
    // The one port served over TLS; selfUrl() relies on this to choose the scheme.
    f = bindServer(newServiceServer(true), line, config_.segmentPort, message);
    if (f != BindFailure::None) return f;
  }
  if (BindFailure f = bindChosenPorts(message); f != BindFailure::None) return f;

  auto admin = std::make_unique<httplib::Server>();
  // Two threads, so while one call waits in /faults/held another can still clear the faults.
  admin->new_task_queue = [] { return new httplib::ThreadPool(2); };
  admin->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  admin->set_keep_alive_max_count(1);
  // 256 MiB against 1 MiB on the service ports, because POST /update carries a whole package as
  // base64.
  admin->set_payload_max_length(256u << 20);
  setupAdmin(*admin);
  if (BindFailure f = bindServer(std::move(admin), config_.line, config_.adminPort, message);
      f != BindFailure::None)
    return f;

  // Reached only when every bind succeeded, so a failed start never serves a request.
  std::lock_guard lock(listenersMutex_);
  for (auto& l : listeners_) launch(*l);
  return BindFailure::None;
}

void SimHttp::stop() {
  stopping_ = true;
  {
    // Taking the lock after setting stopping_ also prevents a lost wake-up: a waiter that tested
    // its condition just before is truly asleep once the lock is free, and hears the notifications
    // below.
    std::lock_guard lock(mutex_);
    ++faultGeneration_;
  }
  wake_.notify_all();
  heldChanged_.notify_all();
  std::lock_guard lock(listenersMutex_);
  for (auto& l : listeners_) {
    // Listeners that were bound but never launched have no thread to stop.
    if (!l->thread.joinable()) continue;
    // stop() only acts on a running server; the listener thread may not have begun yet.
    for (int i = 0; i < 200 && !l->server->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Reached after at most 200 waits of 5 ms, about one second for each listener.
    l->server->stop();
  }
  for (auto& l : listeners_)
    if (l->thread.joinable()) l->thread.join();
  // Must follow the joins, since each thread works on a server that is destroyed here.
  listeners_.clear();
}

// Tells whether an endpoint exists on a port. A port in the address table is settled in the loop,
// without looking at the later rules; then come the website, the segment port and the scenario's
// chosen ports.
bool SimHttp::allowed(int port, const std::string& endpoint) const {
  for (const auto& entry : ServiceAddresses::kTable) {
    if (std::to_string(port) != entry.suffix.substr(1)) continue;
    auto it = fixedRoles().find(std::string(entry.suffix));
    if (it != fixedRoles().end()) return it->second.count(endpoint) > 0;
    return channelEndpoints().count(endpoint) > 0;  // the channel and foreign ports
  }
  if (port == config_.websitePort) {
    // Notice paths have the form "/api/app/dx1.txt": 11 characters of prefix, one free character
    // and ".txt", 16 in all. The size is tested before substr(12), which would throw on a path
    // shorter than 12.
    return endpoint == "/dadaz.txt" || endpoint == "/dadaz.zip" || endpoint == "/dadaz.zip.sig" ||
           endpoint == "/" || endpoint == "/index.html" ||
           (endpoint.rfind("/api/app/dx", 0) == 0 && endpoint.size() == 16 &&
            endpoint.substr(12) == ".txt");
  }
  if (port == config_.segmentPort) return endpoint == "/cc/json/mobile_tel_segment.htm";
  // Read anew for each request, so a newly loaded scenario changes the roles at once. A port in
  // several lists accepts the endpoints of each.
  SimWorld::Ports ports = world_.ports();
  auto in = [port](const std::vector<int>& v) {
    return std::find(v.begin(), v.end(), port) != v.end();
  };
  if (in(ports.number) && endpoint == "yh_qh") return true;
  if (in(ports.code) && (endpoint == "yh_qm" || endpoint == "cz_tj")) return true;
  if (in(ports.docking) &&
      (endpoint == "yh_gx" || endpoint == "yh_zs_lb" || endpoint == "yh_zs_gk_lb" ||
       endpoint == "yh_zs_jr" || endpoint == "yh_zs_sc" || endpoint == "yh_zs_fhzt"))
    return true;
  // Also the end for a port that is still bound but no longer named by the current scenario.
  return false;
}

void SimHttp::notFound(httplib::Response& res) {
  res.status = 404;
  res.set_content(htmlPage(404, "Not Found"), "text/html");
}

// Built from the server's own end of the connection, so a redirect stays on the same line and
// port.
std::string SimHttp::selfUrl(const httplib::Request& req) const {
  bool tls = req.local_port == config_.segmentPort;
  return std::string(tls ? "https://" : "http://") + req.local_addr + ":" +
         std::to_string(req.local_port);
}

// Faults are tried in the order they were added and the first match wins, so a broad one added
// early hides a narrower one behind it. Port 0, an empty line and an endpoint of "" or "*" match
// anything.
std::optional<SimHttp::Fault> SimHttp::takeFault(int port, const std::string& line,
                                                 const std::string& endpoint,
                                                 long long& generation) {
  std::lock_guard lock(mutex_);
  generation = faultGeneration_;
  std::string ep = trimSlashes(endpoint);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->port != 0 && it->port != port) continue;
    if (!it->line.empty() && it->line != line) continue;
    if (!it->endpoint.empty() && it->endpoint != "*" && it->endpoint != ep) continue;
    // Copied before the erase below, which would leave the iterator invalid.
    Fault f = *it;
    ++it->used;
    // With times 2 the first match raises used to 1 and the fault stays; the second raises it to 2
    // and removes it. A negative times never runs out.
    if (it->times >= 0 && it->used >= it->times) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

// Sleeps without holding mutex_, since the wait releases it; logging and admin calls go on
// meanwhile.
bool SimHttp::pause(int ms, long long generation, bool untilCleared) {
  std::unique_lock lock(mutex_);
  // A fixed deadline, so wake-ups meant for other requests do not lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // With untilCleared false, as serve() passes it, clearing the faults does not shorten a delay;
  // only stop() does.
  wake_.wait_until(lock, deadline, [&] {
    return stopping_.load() || (untilCleared && faultGeneration_ != generation);
  });
  return !stopping_.load();
}

void SimHttp::hold(int ms, long long generation) {
  std::unique_lock lock(mutex_);
  // Changed under the same mutex that /faults/held waits on, so that call cannot miss the step.
  // Requests in a plain delay are not counted.
  ++heldRequests_;
  heldChanged_.notify_all();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // If the faults were cleared after takeFault() but before this point, the generation already
  // differs and the wait ends at once.
  wake_.wait_until(lock, deadline,
                   [&] { return stopping_.load() || faultGeneration_ != generation; });
  --heldRequests_;
  heldChanged_.notify_all();
}

void SimHttp::handleService(const httplib::Request& req, httplib::Response& res) {
  const std::string& raw = req.target;
  ParsedPath parsed = parsePath(raw);
  bool hop = raw.rfind("/__hop/", 0) == 0;
  {
    // Logged before any fault is applied, so requests that are later closed, reset or held show up
    // as well.
    std::lock_guard lock(mutex_);
    json params = json::array();
    for (const auto& [k, v] : parsed.params) params.push_back(json::array({k, v}));
    log_.push_back({{"seq", ++logSeq_},
                    {"port", req.local_port},
                    {"line", req.local_addr},
                    {"endpoint", hop ? std::string("__hop") : parsed.endpoint},
                    {"params", params},
                    {"rawPath", raw}});
    // At 50001 entries the oldest 10000 go, leaving 40001. Erasing at the front moves all the
    // rest, so it is done in large steps; seq keeps counting and shows the gap.
    if (log_.size() > 50000) log_.erase(log_.begin(), log_.begin() + 10000);
  }
  if (hop) {
    // "/__hop/<left>/<original path without its leading slash>"
    std::size_t slash = raw.find('/', 7);
    if (slash == std::string::npos) return notFound(res);
    long long left = toWholeNumber(raw.substr(7, slash - 7));
    std::string original = raw.substr(slash);
    // For "/__hop/2/abc", left is 2 and original is "/abc", so the client is sent to
    // "/__hop/1/abc", then to "/__hop/0/abc", where the real reply is served.
    if (left > 0) {
      res.status = 302;
      res.set_header("Location", selfUrl(req) + "/__hop/" + std::to_string(left - 1) + original);
      res.set_content(htmlPage(302, "Found"), "text/html");
      return;
    }
    // Faults are off at the end of the chain; otherwise a redirect fault with no limit would start
    // the chain over each time.
    return serve(req, res, original, false);
  }
  serve(req, res, raw, true);
}

// Applies at most one fault. Most modes replace the reply and return; "partial" without its own
// bytes lets answer() run and cuts the result, and "delay" only postpones it.
void SimHttp::serve(const httplib::Request& req, httplib::Response& res, const std::string& raw,
                    bool applyFaults) {
  ParsedPath parsed = parsePath(raw);
  std::optional<Fault> cut;  // a "partial" fault over the normal reply
  if (applyFaults) {
    long long generation = 0;
    if (std::optional<Fault> f =
            takeFault(req.local_port, req.local_addr, parsed.endpoint, generation)) {
      // The delay comes first in every mode, so a fault can wait and then, for example, reset.
      if (f->delayMs > 0 && !pause(f->delayMs, generation, false)) return closeConnection(req);
      if (f->mode == "hang") {
        // Time running out, a clear and a stop all lead to the same end: the connection closes
        // with no reply.
        hold(f->holdMs, generation);
        return closeConnection(req);
      }
      if (f->mode == "close") return closeConnection(req);
      if (f->mode == "reset") return resetConnection(req);
      if (f->mode == "status") {
        res.status = f->status;
        res.set_content(f->hasBody ? f->body : htmlPage(f->status, statusText(f->status)),
                        f->hasBody ? f->contentType : std::string("text/html"));
        return;
      }
      if (f->mode == "raw") {
        res.status = f->status;
        return setRepeatedBody(res, f->raw, f->repeat, f->contentType);
      }
      if (f->mode == "redirect") {
        res.status = f->redirectStatus;
        // A given location is used as it is. Otherwise this redirect counts as the first hop: hops
        // 3 leads to "/__hop/2", then 1, then 0, three redirects in all. Only this first one uses
        // redirectStatus; the later ones are 302.
        std::string target =
            !f->location.empty()
                ? f->location
                : selfUrl(req) + "/__hop/" + std::to_string(std::max(0, f->hops - 1)) + raw;
        res.set_header("Location", target);
        res.set_content(htmlPage(f->redirectStatus, "Found"), "text/html");
        return;
      }
      if (f->mode == "partial") {
        if (f->hasRaw) {
          std::string body;
          for (int i = 0; i < std::max(1, f->repeat); ++i) body += f->raw;
          res.status = f->status;
          // Worked out before the body is moved away. Without sendBytes half is kept, rounded
          // down: 5 of 11 bytes.
          const std::size_t keep =
              f->sendBytes >= 0 ? static_cast<std::size_t>(f->sendBytes) : body.size() / 2;
          return setCutBody(res, std::move(body), keep, f->contentType);
        }
        // Without bytes of its own the fault has to wait until answer() has produced the normal
        // body.
        cut = f;
      }
      // "delay" (or an unknown mode): the normal reply after the pause.
    }
  }
  answer(req, res, parsed);
  if (cut) {
    // Type and length are read first, because setCutBody() erases the header and the body is moved
    // into it.
    const std::string type = res.get_header_value("Content-Type");
    const std::size_t keep =
        cut->sendBytes >= 0 ? static_cast<std::size_t>(cut->sendBytes) : res.body.size() / 2;
    setCutBody(res, std::move(res.body), keep, type);
  }
}

void SimHttp::answer(const httplib::Request& req, httplib::Response& res,
                     const ParsedPath& parsed) {
  const int port = req.local_port;
  // Checked before any source is asked, so an endpoint that exists on one port is still a 404 on
  // another.
  if (!allowed(port, parsed.endpoint)) return notFound(res);

  if (port == config_.segmentPort) {
    res.set_content(utf8ToGbk(world_.segmentReply(param(parsed.params, "tel"))),
                    "text/html; charset=gbk");
    return;
  }
  if (port == config_.websitePort) {
    const std::string& e = parsed.endpoint;
    if (e == "/dadaz.txt")
      return res.set_content(utf8ToGbk(world_.versionText()), "text/plain; charset=gbk");
    if (e == "/dadaz.zip" || e == "/dadaz.zip.sig") {
      // Sent byte for byte, without the GBK conversion that the text replies get. When the world
      // has no such bytes the answer is a 404.
      std::optional<std::string> bytes =
          e == "/dadaz.zip" ? world_.package() : world_.packageSignature();
      if (!bytes) return notFound(res);
      return res.set_content(*bytes, "application/octet-stream");
    }
    if (e.rfind("/api/app/", 0) == 0) {
      // Takes the three characters after "/api/app/": "dx1" from "/api/app/dx1.txt". allowed() has
      // already fixed the length. This text goes out as UTF-8, unlike the GBK pages around it.
      std::optional<std::string> n = world_.notice(e.substr(9, 3));
      if (!n) return notFound(res);
      return res.set_content(*n, "text/plain; charset=utf-8");
    }
    return res.set_content(
        utf8ToGbk("<html><head><title>短信验证码平台</title></head><body><h1>短信验证码平台</h1>"
                  "<p>欢迎访问官方网站。</p></body></html>"),
        kGbkHtml);
  }
  // Asked first; its body and content type are passed on unchanged, with no GBK conversion here.
  if (auto funds = world_.fundsReply(port, parsed.endpoint, parsed.params))
    return res.set_content(funds->body, funds->contentType);
  // The sources are asked in turn and the first that answers wins. The port-aware ones come before
  // world_.reply(), which is not given the port: "cxjl", for one, is allowed both on 16900 and on
  // the channel ports.
  std::optional<std::string> reply = channels_->reply(port, parsed.endpoint, parsed.params);
  if (!reply) reply = foreign_->reply(port, parsed.endpoint, parsed.params);
  if (!reply) reply = world_.reply(parsed.endpoint, parsed.params);
  if (!reply) return notFound(res);
  res.set_content(utf8ToGbk(*reply), kGbkHtml);
}

// An empty filter returns the whole log. The entries are copied under the lock, so the result
// stays steady while requests keep arriving.
json SimHttp::logJson(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  json out = json::array();
  std::string ep = trimSlashes(endpoint);
  for (const auto& e : log_)
    if (ep.empty() || trimSlashes(e["endpoint"].get<std::string>()) == ep) out.push_back(e);
  return out;
}

void SimHttp::setupAdmin(httplib::Server& s) {
  auto reply = [](httplib::Response& res, const json& j, int status = 200) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  };
  auto body = [](const httplib::Request& req, json& out, std::string& error) {
    // An empty body counts as an empty object, so a POST with no body gets the defaults of its
    // handler.
    if (req.body.empty()) {
      out = json::object();
      return true;
    }
    try {
      out = json::parse(req.body);
      return true;
    } catch (const std::exception& e) {
      error = std::string("bad JSON: ") + e.what();
      return false;
    }
  };
  // Every admin route: parse the body, run, turn exceptions into a 400 with the reason.
  auto route = [this, reply, body](auto fn) {
    // The helpers are captured by value because the routes outlive setupAdmin().
    return [this, reply, body, fn](const httplib::Request& req, httplib::Response& res) {
      json in;
      std::string error;
      if (!body(req, in, error)) return reply(res, jsonError(error), 400);
      try {
        // A field of the wrong JSON type or a number that does not parse throws inside the handler
        // and comes back as a 400.
        fn(req, in, res);
      } catch (const std::exception& e) {
        reply(res, jsonError(e.what()), 400);
      }
    };
  };

  s.Get("/health", route([reply](auto&, auto&, auto& res) { reply(res, {{"ok", true}}); }));
  // Restores the default world, channel and foreign state. Injected faults and the request log are
  // left alone; they have their own clear calls.
  s.Post("/reset", route([this, reply](auto&, auto&, auto& res) {
           world_.loadDefault();
           channels_->load(nullptr);
           foreign_->reset();
           std::string msg;
           if (bindChosenPorts(msg) != BindFailure::None) return reply(res, jsonError(msg), 500);
           // Taken only after bindChosenPorts(), because bindServer() locks the same non-recursive
           // mutex. The loop then starts just the listeners that have no thread yet.
           std::lock_guard lock(listenersMutex_);
           for (auto& l : listeners_)
             if (!l->thread.joinable()) launch(*l);
           reply(res, {{"ok", true}});
         }));
  s.Post("/scenario", route([this, reply](auto&, const json& in, auto& res) {
           // Must come before bindChosenPorts(), which reads the ports from the world. If a bind
           // then fails, the caller gets a 500 but the new scenario stays loaded.
           world_.load(in);
           channels_->load(in.value("channels", json()));
           foreign_->reset();
           std::string msg;
           if (bindChosenPorts(msg) != BindFailure::None) return reply(res, jsonError(msg), 500);
           std::lock_guard lock(listenersMutex_);
           for (auto& l : listeners_)
             if (!l->thread.joinable()) launch(*l);
           reply(res, {{"ok", true}});
         }));
  s.Get("/scenario",
        route([this, reply](auto&, auto&, auto& res) { reply(res, world_.scenario()); }));
  s.Get("/state", route([this, reply](auto&, auto&, auto& res) {
          json state = world_.state();
          std::lock_guard lock(mutex_);
          state["heldRequests"] = heldRequests_;
          reply(res, state);
        }));
  s.Post("/account", route([this, reply](auto&, const json& in, auto& res) {
           // An empty string means success; otherwise the text is the reason and goes back with a
           // 404. The SMS and send-result calls follow the same rule.
           std::string err = world_.patchAccount(in);
           reply(res, err.empty() ? json{{"ok", true}} : jsonError(err), err.empty() ? 200 : 404);
         }));
  s.Post("/sms", route([this, reply](auto&, const json& in, auto& res) {
           std::string err = world_.deliverSms(in.value("number", ""), in.value("text", ""));
           reply(res, err.empty() ? json{{"ok", true}} : jsonError(err), err.empty() ? 200 : 404);
         }));
  registerChannelAdmin(s, *channels_);
  registerForeignAdmin(s, *foreign_);
  s.Post("/send-result", route([this, reply](auto&, const json& in, auto& res) {
           std::string err = world_.setSendResult(
               in.value("number", ""), in.value("status", "success"), in.value("text", ""));
           reply(res, err.empty() ? json{{"ok", true}} : jsonError(err), err.empty() ? 200 : 404);
         }));
  s.Get("/version", route([this, reply](auto&, auto&, auto& res) {
          reply(res, {{"text", world_.versionText()}});
        }));
  s.Post("/version", route([this, reply](auto&, const json& in, auto& res) {
           // "text" replaces the whole version text and wins when both are given; "version"
           // supplies only the number behind the fixed wording.
           if (in.contains("text"))
             world_.setVersionText(in["text"].get<std::string>());
           else if (in.contains("version"))
             world_.setVersionText("用户端最新版本号:" + in["version"].get<std::string>());
           else
             return reply(res, jsonError("give \"text\" or \"version\""), 400);
           reply(res, {{"ok", true}});
         }));
  s.Post("/update", route([this, reply](auto&, const json& in, auto& res) {
           std::string pkg, sig;
           if (!base64Decode(in.value("package", ""), pkg))
             return reply(res, jsonError("bad package base64"), 400);
           // Stays unset when the field is absent, so a missing signature differs from an empty
           // one. All fields are decoded before publishing, so bad base64 changes nothing.
           std::optional<std::string> signature;
           if (in.contains("signature")) {
             if (!base64Decode(in["signature"].get<std::string>(), sig))
               return reply(res, jsonError("bad signature base64"), 400);
             signature = sig;
           }
           std::optional<std::string> version;
           if (in.contains("version")) version = in["version"].get<std::string>();
           if (std::string refused = world_.publishPackage(pkg, signature, version);
               !refused.empty())
             return reply(res, jsonError(refused), 400);
           reply(res, {{"ok", true}, {"publicKeyHex", world_.publicKeyHex()}});
         }));
  s.Get("/update/public-key", route([this, reply](auto&, auto&, auto& res) {
          reply(res, {{"publicKeyHex", world_.publicKeyHex()}});
        }));
  s.Get("/log", route([this, reply](const httplib::Request& req, auto&, auto& res) {
          reply(res, logJson(req.has_param("endpoint") ? req.get_param_value("endpoint") : ""));
        }));
  auto clearLog = route([this, reply](auto&, auto&, auto& res) {
    std::lock_guard lock(mutex_);
    // logSeq_ is not reset, so numbers go on rising across a clear.
    log_.clear();
    reply(res, {{"ok", true}});
  });
  s.Delete("/log", clearLog);
  s.Post("/log/clear", clearLog);
  s.Get("/faults", route([this, reply](auto&, auto&, auto& res) {
          std::lock_guard lock(mutex_);
          json out = json::array();
          // Lists only live faults, since takeFault() removes those whose count is used up.
          for (const auto& f : faults_)
            out.push_back({{"id", f.id},
                           {"endpoint", f.endpoint},
                           {"port", f.port},
                           {"mode", f.mode},
                           {"times", f.times},
                           {"used", f.used}});
          reply(res, out);
        }));
  s.Post("/faults", route([this, reply](auto&, const json& in, auto& res) {
           json list = in.is_array() ? in : json::array({in});
           // The whole list is parsed before any fault is added, so one bad entry refuses the
           // batch and leaves the active faults as they were.
           std::vector<Fault> made;
           for (const auto& j : list) {
             Fault f;
             // takeFault() compares against a trimmed endpoint, so an untrimmed one would never
             // match.
             f.endpoint = trimSlashes(j.value("endpoint", ""));
             f.port = j.value("port", 0);
             f.line = j.value("line", "");
             f.mode = j.value("mode", "delay");
             static const std::set<std::string> modes = {"delay",  "hang", "close",   "reset",
                                                         "status", "raw",  "partial", "redirect"};
             if (!modes.count(f.mode)) throw std::runtime_error("unknown fault mode " + f.mode);
             f.delayMs = j.value("delayMs", 0);
             f.holdMs = j.value("holdMs", 60000);
             // Modes that supply their own bytes default to 200 and the others to 500.
             f.status = j.value("status", f.mode == "raw" || f.mode == "partial" ? 200 : 500);
             if (j.contains("body")) {
               f.hasBody = true;
               f.body = j["body"].get<std::string>();
               if (j.value("gbk", false)) f.body = utf8ToGbk(f.body);
             }
             if (j.contains("rawBase64") && !base64Decode(j["rawBase64"].get<std::string>(), f.raw))
               throw std::runtime_error("bad rawBase64");
             // "raw" is text and becomes GBK, while "rawBase64" is kept byte for byte. When both
             // are given, "raw" wins because it is assigned last.
             if (j.contains("raw")) f.raw = utf8ToGbk(j["raw"].get<std::string>());
             f.hasRaw = j.contains("rawBase64") || j.contains("raw");
             f.repeat = j.value("repeat", 1);
             f.sendBytes = j.value("sendBytes", -1LL);
             f.hops = j.value("hops", 1);
             f.redirectStatus = j.value("redirectStatus", 302);
             f.location = j.value("location", "");
             f.contentType = j.value("contentType", f.mode == "status" ? "text/html" : kGbkHtml);
             f.times = j.value("times", -1LL);
             made.push_back(f);
           }
           json ids = json::array();
           // Held for the whole batch, so its ids are consecutive and requests see all of its
           // faults or none.
           std::lock_guard lock(mutex_);
           for (auto& f : made) {
             f.id = nextFaultId_++;
             ids.push_back(f.id);
             faults_.push_back(f);
           }
           reply(res, {{"ok", true}, {"ids", ids}});
         }));
  // Lets a caller wait until its request really hangs (it is logged before its fault is taken).
  s.Get("/faults/held", route([this, reply](const httplib::Request& req, auto&, auto& res) {
          int atLeast = req.has_param("atLeast") ? std::stoi(req.get_param_value("atLeast")) : 0;
          int waitMs = req.has_param("waitMs") ? std::stoi(req.get_param_value("waitMs")) : 10000;
          std::unique_lock lock(mutex_);
          // A timeout is not an error: the reply is still ok, so the caller has to compare "held"
          // with the number it asked for. The defaults are 0 requests and 10 seconds.
          heldChanged_.wait_for(lock, std::chrono::milliseconds(waitMs),
                                [&] { return stopping_.load() || heldRequests_ >= atLeast; });
          reply(res, {{"ok", true}, {"held", heldRequests_}});
        }));
  auto clearFaults = route([this, reply](auto&, auto&, auto& res) {
    {
      std::lock_guard lock(mutex_);
      faults_.clear();
      // The new generation is what releases requests in hold(); emptying the list alone would
      // leave them waiting for their time to run out.
      ++faultGeneration_;
    }
    wake_.notify_all();
    reply(res, {{"ok", true}});
  });
  s.Delete("/faults", clearFaults);
  s.Post("/faults/clear", clearFaults);
  // Gives unknown admin paths a JSON error too, keeping the library's status; replies that already
  // have a body are left alone.
  s.set_error_handler([reply](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) reply(res, jsonError("no such admin call"), res.status);
  });
}

}  // namespace smsdesk::sim
