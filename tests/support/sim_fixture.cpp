/*
 * Runs the sim as a child process and drives it over its HTTP admin interface. Construction makes
 * a state directory, tries derived loopback addresses until launch() reads "ready" from the
 * child's stdout, then points this process's CA variables at the sim's certificate; destruction
 * stops the child before removing the directory. Test calls go through admin(), which turns
 * transport and parse errors into a reply with "ok" false. expectOk() and toRequests() report such
 * replies as non-fatal gtest failures, so the test goes on after one.
 */
#include "sim_fixture.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "http_probe.h"

#ifndef SMSDESK_SIM_BINARY
#define SMSDESK_SIM_BINARY "smsdesk-sim"
#endif

extern char** environ;

namespace smsdesk::test {

using nlohmann::json;

namespace {

// The child's exit status that makes launch() return false, so that start() tries another address.
constexpr int kExitInUse = 3;
constexpr int kAdminPort = 8999;
constexpr int kWebsitePort = 8080;
constexpr int kSegmentPort = 8443;

// Numbers the servers of this process, for their state directories and addresses; atomic so that
// threads can start servers at once.
std::atomic<unsigned> gCounter{0};

// Spreads small input differences over all 64 bits, so neighbouring process ids, counters and
// attempts give unrelated addresses.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A loopback address of 127.0.0.0/8 from the process id, a counter and the attempt.
std::string loopbackAddress(unsigned counter, unsigned attempt, unsigned salt) {
  // Each input has its own bit range before mixing: attempt (below 32) from bit 0, counter from 8,
  // process id from 24, salt from 40. Counter 2 with attempt 1 contributes 513.
  std::uint64_t h = mix((static_cast<std::uint64_t>(::getpid()) << 24) ^
                        (static_cast<std::uint64_t>(counter) << 8) ^ attempt ^
                        (static_cast<std::uint64_t>(salt) << 40));
  unsigned b = 1 + h % 254, c = (h >> 8) % 256, d = 1 + (h >> 16) % 254;
  return "127." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

// Gives "" when the file cannot be opened, so an error message can be built from it regardless.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string escape(const std::string& s) {
  char* e = curl_easy_escape(nullptr, s.c_str(), static_cast<int>(s.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

}  // namespace

// With a repeated key the first value in request order wins.
std::string LoggedRequest::param(const std::string& key) const {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return {};
}

struct SimServer::Impl {
  Options options;
  // Above 0 while there is a child to stop; -1 before the start and once the child is reaped.
  pid_t pid = -1;
  std::string line, line2, stateDir;

  // Starts the sim on `line`; false when the address was taken (try another), throws otherwise.
  bool launch(const std::string& lineAddr, const std::string& line2Addr) {
    std::vector<std::string> args = {SMSDESK_SIM_BINARY, "--line", lineAddr, "--state-dir",
                                     stateDir};
    if (!line2Addr.empty()) {
      args.push_back("--line2");
      args.push_back(line2Addr);
    }
    // A null scenario passes no option, which leaves the sim on its built-in one.
    if (!options.scenario.is_null()) {
      std::ofstream(stateDir + "/scenario.json") << options.scenario.dump(2);
      args.push_back("--scenario");
      args.push_back(stateDir + "/scenario.json");
    }
    // argv points into the strings of args, so args must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps the pipe out of other children that threads may spawn meanwhile; a stray
    // write end would hold back end of file. The adddup2 copy on descriptor 1 does not carry the
    // flag.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string errPath = stateDir + "/stderr.log";
    // O_TRUNC leaves just the latest attempt's output for the error messages below.
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    // The parent's write end is closed next: while it stayed open, read() could not report end of
    // file after the sim exits.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error(std::string("cannot start ") + SMSDESK_SIM_BINARY + ": " +
                               std::strerror(rc));
    }

    // Wait for "ready" with a generous limit; no fixed sleeps.
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ready = false;
    while (!ready) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out[0], POLLIN, 0};
      // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
      // out again.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      // End of file before "ready" means that the child closed its stdout, normally by exiting.
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      // Searches all the text so far, because the word can be split over reads, such as "rea" and
      // then "dy\n".
      ready = got.find("ready\n") != std::string::npos;
    }
    ::close(out[0]);
    if (ready) return true;

    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      pid = -1;
      throw std::runtime_error("smsdesk-sim did not get ready in time: " + readFile(errPath));
    }
    // The child is reaped and its id can be reused, so it must not be signalled later.
    pid = -1;
    // Death by a signal or another exit status is no address clash; it throws with the sim's
    // stderr, which ends the retries in start().
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitInUse) return false;
    throw std::runtime_error("smsdesk-sim failed to start: " + readFile(errPath));
  }

  void start() {
    unsigned counter = gCounter++;
    stateDir = "/tmp/smsdesk-sim-" + std::to_string(::getpid()) + "-" + std::to_string(counter);
    std::filesystem::create_directories(stateDir);
    // All attempts share one state directory; only the addresses change.
    for (unsigned attempt = 0; attempt < 32; ++attempt) {
      std::string l1 = loopbackAddress(counter, attempt, 1);
      std::string l2 = options.secondLine ? loopbackAddress(counter, attempt, 2) : "";
      // Two lines cannot share an address. Without a second line l2 is "", which never equals l1.
      if (l2 == l1) continue;
      if (launch(l1, l2)) {
        line = l1;
        line2 = l2;
        return;
      }
    }
    throw std::runtime_error("smsdesk-sim: no free loopback address found");
  }

  // Asks with SIGTERM, checks every 10 ms for about 5 seconds, then kills. Either way the child is
  // reaped, and a second call does nothing.
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
  }
};

SimServer::SimServer() : SimServer(Options{}) {}

SimServer::SimServer(Options options) : impl_(new Impl) {
  impl_->options = std::move(options);
  try {
    impl_->start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the cleanup is done here. The
    // error_code overload keeps a failed removal from replacing the original exception.
    std::error_code ec;
    std::filesystem::remove_all(impl_->stateDir, ec);
    delete impl_;
    throw;
  }
  // The client in this process trusts the sim's segment service through the CA file. Both
  // variables: the transport prefers CURL_CA_BUNDLE, which many environments set already.
  ::setenv("CURL_CA_BUNDLE", caFile().c_str(), 1);
  ::setenv("SSL_CERT_FILE", caFile().c_str(), 1);
}

SimServer::~SimServer() {
  // The child goes first, since it could still be using the directory.
  impl_->stop();
  std::error_code ec;
  std::filesystem::remove_all(impl_->stateDir, ec);
  delete impl_;
}

const std::string& SimServer::line() const { return impl_->line; }
const std::string& SimServer::line2() const { return impl_->line2; }
std::string SimServer::websiteHost() const {
  return impl_->line + ":" + std::to_string(kWebsitePort);
}
std::string SimServer::segmentServiceUrl() const {
  return "https://" + impl_->line + ":" + std::to_string(kSegmentPort) +
         "/cc/json/mobile_tel_segment.htm?tel=";
}
std::string SimServer::caFile() const { return impl_->stateDir + "/ca.pem"; }
std::string SimServer::stateDir() const { return impl_->stateDir; }
std::string SimServer::adminUrl() const {
  return "http://" + impl_->line + ":" + std::to_string(kAdminPort);
}

// A null body is sent as an empty one. The HTTP status is not checked: a JSON reply is returned
// whatever its status, and a non-JSON reply is wrapped with its text and status.
json SimServer::admin(const std::string& method, const std::string& path, const json& body) {
  HttpOptions o;
  o.method = method;
  // Must stay above the 20000 ms that waitForHeldRequests() lets the sim wait, or that call would
  // time out here first.
  o.timeoutMs = 30000;
  if (!body.is_null()) o.body = body.dump();
  HttpReply r = httpRequest(adminUrl() + path, o);
  if (!r.ok) return json{{"ok", false}, {"error", "admin call failed: " + r.error}};
  json j = json::parse(r.body, nullptr, false);
  if (j.is_discarded()) return json{{"ok", false}, {"error", r.body}, {"status", r.status}};
  return j;
}

namespace {
// Only an explicit "ok": false counts as a failure; a reply without the field passes.
void expectOk(const json& reply, const std::string& what) {
  if (reply.is_object() && reply.contains("ok") && reply["ok"] == false)
    ADD_FAILURE() << "sim admin " << what << ": " << reply.value("error", reply.dump());
}

std::vector<LoggedRequest> toRequests(const json& log) {
  std::vector<LoggedRequest> out;
  // A failed admin() call gives an object instead of the array, so it ends here with an empty
  // list.
  if (!log.is_array()) {
    ADD_FAILURE() << "sim admin /log: " << log.dump();
    return out;
  }
  for (const auto& e : log) {
    LoggedRequest r;
    r.port = e.value("port", 0);
    r.endpoint = e.value("endpoint", "");
    r.rawPath = e.value("rawPath", "");
    // The fields above have defaults, but "params" must be present, as an array of [key, value]
    // string pairs. Order and repeated keys are kept.
    for (const auto& kv : e["params"])
      r.params.emplace_back(kv[0].get<std::string>(), kv[1].get<std::string>());
    out.push_back(std::move(r));
  }
  return out;
}
}  // namespace

std::vector<LoggedRequest> SimServer::requests() { return toRequests(admin("GET", "/log")); }

std::vector<LoggedRequest> SimServer::requests(const std::string& endpoint) {
  // Escaped because an endpoint can be a path: "/dadaz.txt" becomes "%2Fdadaz.txt".
  return toRequests(admin("GET", "/log?endpoint=" + escape(endpoint)));
}

void SimServer::clearLog() { expectOk(admin("DELETE", "/log"), "clear log"); }
void SimServer::loadScenario(const json& scenario) {
  expectOk(admin("POST", "/scenario", scenario), "load scenario");
}
void SimServer::reset() { expectOk(admin("POST", "/reset"), "reset"); }

void SimServer::deliverSms(const std::string& number, const std::string& text) {
  // Inner lists that are pairs starting with a string make nlohmann build an object, not an array.
  expectOk(admin("POST", "/sms", {{"number", number}, {"text", text}}), "deliver SMS");
}

void SimServer::setVersion(const std::string& versionFileText) {
  expectOk(admin("POST", "/version", {{"text", versionFileText}}), "set version");
}

void SimServer::injectFault(const json& fault) {
  expectOk(admin("POST", "/faults", fault), "inject fault");
}
void SimServer::clearFaults() { expectOk(admin("DELETE", "/faults"), "clear faults"); }

int SimServer::waitForHeldRequests(int count) {
  // The sim answers as soon as enough are held; the limits only end a wait for requests that
  // never come.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int held = 0;
  // Asks at least once, even for a count of 0. With count 3, a reply of 2 asks again until the
  // deadline. The last call may begin just before it and so end after it.
  do {
    json r = admin("GET", "/faults/held?atLeast=" + std::to_string(count) + "&waitMs=20000");
    expectOk(r, "wait for held requests");
    held = r.value("held", 0);
  } while (held < count && std::chrono::steady_clock::now() < deadline);
  return held;
}

// Not passed to expectOk(): a failed call reaches the test as "ok": false.
json SimServer::state() { return admin("GET", "/state"); }

void SimServer::setSendResult(const std::string& number, const std::string& status,
                              const std::string& text) {
  expectOk(admin("POST", "/send-result", {{"number", number}, {"status", status}, {"text", text}}),
           "send result");
}

void SimServer::setAccount(const json& patch) {
  expectOk(admin("POST", "/account", patch), "set account");
}

namespace {
std::string toBase64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs under two bytes. The
  // unsigned char casts keep bytes from 0x80 up from sign-extending over their neighbours.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==", "Ma"
  // becomes "TWE=".
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v =
        (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}
}  // namespace

std::string SimServer::publishUpdate(const std::string& packageBytes, const std::string* signature,
                                     const std::string& version) {
  // Base64 because the bytes need not be UTF-8, and dump() throws on invalid UTF-8.
  json body = {{"package", toBase64(packageBytes)}};
  // A null pointer leaves the field out, while a pointer to an empty string sends an empty
  // signature.
  if (signature) body["signature"] = toBase64(*signature);
  if (!version.empty()) body["version"] = version;
  json r = admin("POST", "/update", body);
  expectOk(r, "publish update");
  // Gives "" when the reply has no key, as after a failed call.
  return r.value("publicKeyHex", "");
}

}  // namespace smsdesk::test
