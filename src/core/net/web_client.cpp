#include "core/net/web_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/log.h"
#include "core/net/platform_reply.h"
#include "core/net/text.h"

// Time-outs: libcurl has no separate name-resolution limit, so the resolve and connect
// values together bound everything up to an open connection (CURLOPT_CONNECTTIMEOUT_MS,
// which covers DNS, TCP and TLS). Send and receive are stall limits, as the per-operation
// time-outs of the system request service were: once the connection is open, the transfer
// ends when no byte has moved for the send limit (while a body is still going out) or for
// the receive limit (otherwise). A value of 0 or less means no limit of our own.
//
// Connection reuse: each thread keeps one multi handle for its whole life; every request made
// on that thread runs through it, so the multi's connection and DNS caches are shared by a
// worker's long-lived WebClient and by the one-shot getText/fetchUrl calls of that thread.
// A process-wide share of the connection cache is not used: libcurl 7.88 does not support
// sharing connections between concurrent threads.
//
// libcurl is loaded on the first request, not at start-up: its dependency tree (TLS, GSSAPI,
// LDAP, ssh, …) costs the window a noticeable share of its start-up time in the dynamic
// loader. When it cannot be loaded, every request ends without a reply; the log says why once,
// and transportAvailable() lets the client tell the user.

namespace smsdesk {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxLocationFollows = 20;
constexpr const char* kDefaultAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
constexpr const char* kFormType = "application/x-www-form-urlencoded";

// The libcurl functions this file calls, resolved from the library at run time. Called
// through these pointers only: under GCC curl.h turns curl_easy_setopt and friends into
// type-checking macros over the linked symbols.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Set once the library was looked for: 1 loaded, 2 missing or unusable.
std::atomic<int> curlState{0};

std::string& curlLibraryName() {
  static std::string name = kTransportLibrary;
  return name;
}

// Loads and initialises libcurl once per process; null when it is not available. The library
// stays loaded for the life of the process (thread-exit clean-up still calls into it).
const CurlApi* curlApi() {
  static CurlApi api;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = ::dlopen(curlLibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      log::error("cannot load " + curlLibraryName() + ": " + (why ? why : "unknown error") +
                 "; no request can be made");
      curlState.store(2);
      return;
    }
    bool complete = true;
    const auto bind = [&](auto& slot, const char* name) {
      void* symbol = ::dlsym(lib, name);
      if (!symbol) complete = false;
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(api.global_init, "curl_global_init");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_reset, "curl_easy_reset");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.multi_init, "curl_multi_init");
    bind(api.multi_cleanup, "curl_multi_cleanup");
    bind(api.multi_add_handle, "curl_multi_add_handle");
    bind(api.multi_remove_handle, "curl_multi_remove_handle");
    bind(api.multi_perform, "curl_multi_perform");
    bind(api.multi_poll, "curl_multi_poll");
    bind(api.multi_wakeup, "curl_multi_wakeup");
    bind(api.multi_info_read, "curl_multi_info_read");
    bind(api.multi_setopt, "curl_multi_setopt");
    bind(api.slist_append, "curl_slist_append");
    bind(api.slist_free_all, "curl_slist_free_all");
    if (!complete || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      log::error(curlLibraryName() + " is loaded but unusable; no request can be made");
      curlState.store(2);
      return;
    }
    loaded = true;
    curlState.store(1);
  });
  return loaded ? &api : nullptr;
}

struct ThreadMulti {
  CURLM* multi = nullptr;
  const CurlApi* api = curlApi();
  ThreadMulti() {
    if (!api) return;
    multi = api->multi_init();
    // A worker may talk to several ports of the platform in turn.
    if (multi) api->multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);
  }
  ~ThreadMulti() {
    if (multi) api->multi_cleanup(multi);
  }
};

CURLM* threadMulti() {
  thread_local ThreadMulti holder;
  return holder.multi;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool containsNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (equalsNoCase(text.substr(i, needle.size()), needle)) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool hasScheme(std::string_view url) {
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

std::string withScheme(std::string_view url) {
  return hasScheme(url) ? std::string(url) : "http://" + std::string(url);
}

// Splits "name: value" lines (separated by "\r\n" or "\n") into pairs; lines without ":"
// are dropped.
std::vector<std::pair<std::string, std::string>> headerLines(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!block.empty()) {
    const auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(std::string(trim(line.substr(0, colon))),
                     std::string(trim(line.substr(colon + 1))));
  }
  return out;
}

// "content-type" -> "Content-Type": each "-"-separated word gets an upper-case first letter.
std::string normalizedHeaderName(std::string_view name) {
  std::string out(name);
  bool wordStart = true;
  for (char& c : out) {
    if (wordStart) c = upper(c);
    wordStart = c == '-';
  }
  return out;
}

// Wakes a request's poll loop from another thread. Shared with StopSignal callbacks, which
// may still run after the request has removed them, so it outlives the WebClient if need be.
struct Waker {
  std::mutex mutex;
  CURLM* active = nullptr;
  std::atomic<bool> cancelRequested{false};

  void wake() {
    std::lock_guard lock(mutex);
    // Set only while a request runs, so libcurl is loaded by then.
    if (active) curlApi()->multi_wakeup(active);
  }
  void setActive(CURLM* multi) {
    std::lock_guard lock(mutex);
    active = multi;
  }
};

}  // namespace

bool transportAvailable() { return curlApi() != nullptr; }

bool transportMissing() { return curlState.load() == 2; }

void setTransportLibraryForTesting(std::string name) { curlLibraryName() = std::move(name); }
std::string urlOrigin(std::string_view urlIn) {
  const std::string url = withScheme(trim(urlIn));
  const bool https = startsWithNoCase(url, "https://");
  const std::size_t authorityStart = https ? 8 : 7;
  std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string_view authority =
      std::string_view(url).substr(authorityStart, authorityEnd - authorityStart);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string host(authority);
  std::string port = https ? "443" : "80";
  const auto bracket = host.rfind(']');
  const auto colon = host.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    if (colon + 1 < host.size()) port = host.substr(colon + 1);
    host.resize(colon);
  }
  for (char& c : host) c = lower(c);
  return (https ? "https://" : "http://") + host + ":" + port;
}

bool credentialHeader(std::string_view name) {
  for (std::string_view n : {"Authorization", "Proxy-Authorization", "Cookie", "Referer"})
    if (equalsNoCase(trim(name), n)) return true;
  return false;
}

std::string resolveLocation(std::string_view urlIn, std::string_view locationIn) {
  const std::string_view location = trim(locationIn);
  if (location.empty()) return {};
  if (hasScheme(location)) return std::string(location);

  const std::string url = withScheme(urlIn);
  const bool https = startsWithNoCase(url, "https://");
  const std::size_t authorityStart = https ? 8 : 7;
  std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();

  if (location.front() == '/') {
    std::string_view authority =
        std::string_view(url).substr(authorityStart, authorityEnd - authorityStart);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    std::string out = https ? "https://" : "http://";
    out += host;
    if (!port.empty()) {
      long long number = toWholeNumber(port);
      if (number <= 10) number = 80;
      out += ':' + std::to_string(number);
    }
    out += location;
    return out;
  }

  // Relative to the directory of the request path; the query and fragment are not part of
  // it, and a URL with no path counts as the root.
  const std::size_t pathEnd = std::min(url.find_first_of("?#", authorityEnd), url.size());
  const std::size_t slash = url.rfind('/', pathEnd == 0 ? 0 : pathEnd - 1);
  if (slash == std::string::npos || slash < authorityEnd)
    return url.substr(0, authorityEnd) + "/" + std::string(location);
  return url.substr(0, slash + 1) + std::string(location);
}

struct WebClient::Impl {
  CURL* easy = nullptr;

  int resolveMs = 10000, connectMs = 15000, sendMs = 120000, receiveMs = 300000;

  std::string method = "GET";
  std::string url;
  bool isPost = false;
  bool userAgentSet = false;
  bool contentTypeSet = false;
  bool followLocation = true;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string body;
  std::size_t bodyLimit = 0;
  bool overLimit = false;
  bool sinkFailed = false;
  std::function<bool(std::string_view)> sink;
  bool action = false;
  std::string headerText;
  std::string statusLine;
  long statusCode = 0;

  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  const StopSignal* stop = nullptr;

  // Per-transfer progress, touched only by the thread running the transfer.
  bool requestStarted = false;
  bool uploading = false;
  SteadyClock::time_point lastProgress{};
  curl_off_t lastDown = -1, lastUp = -1;

  const CurlApi* curl = curlApi();

  Impl() {
    if (curl) easy = curl->easy_init();
  }
  ~Impl() {
    if (easy) curl->easy_cleanup(easy);
  }

  void clearReply() {
    body.clear();
    overLimit = false;
    sinkFailed = false;
    headerText.clear();
    statusLine.clear();
    statusCode = 0;
  }

  bool stopRequested() const { return stop && stop->stopRequested(); }

  void setHeader(std::string_view name, std::string_view value) {
    const std::string cleanName(trim(name));
    if (cleanName.empty()) return;
    if (equalsNoCase(cleanName, "User-Agent")) userAgentSet = true;
    if (equalsNoCase(cleanName, "Content-Type")) contentTypeSet = true;
    for (auto& [n, v] : headers) {
      if (equalsNoCase(n, cleanName)) {
        v = std::string(value);
        return;
      }
    }
    headers.emplace_back(cleanName, std::string(value));
  }

  // The status code of the reply whose headers came last ("HTTP/1.1 200 OK" -> 200).
  long pendingStatus() const {
    const auto space = statusLine.find(' ');
    if (space == std::string::npos) return 0;
    return std::strtol(statusLine.c_str() + space + 1, nullptr, 10);
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::size_t n = size * count;
    impl->lastProgress = SteadyClock::now();
    if (impl->sink && impl->pendingStatus() == 200) {
      if (!impl->sink(std::string_view(data, n))) {
        impl->sinkFailed = true;
        return 0;  // ends the transfer
      }
      return n;
    }
    if (impl->bodyLimit > 0 && impl->body.size() + n > impl->bodyLimit) {
      impl->overLimit = true;
      return 0;
    }
    impl->body.append(data, n);
    return n;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::string_view line = trim(std::string_view(data, size * count));
    impl->lastProgress = SteadyClock::now();
    if (startsWithNoCase(line, "HTTP/")) {
      // A new status line: an interim (1xx) reply's headers are not the final reply's.
      impl->statusLine = std::string(line);
      impl->headerText.clear();
    } else if (!line.empty()) {
      impl->headerText.append(line).append("\r\n");
    }
    return size * count;
  }

  static int onPrereq(void* self, char*, char*, int, int) {
    auto* impl = static_cast<Impl*>(self);
    impl->requestStarted = true;
    impl->lastProgress = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t down, curl_off_t upTotal,
                        curl_off_t up) {
    auto* impl = static_cast<Impl*>(self);
    if (down != impl->lastDown || up != impl->lastUp) {
      impl->lastDown = down;
      impl->lastUp = up;
      impl->lastProgress = SteadyClock::now();
    }
    impl->uploading = upTotal > 0 && up < upTotal;
    return 0;
  }

  // The stall limit now in force, in ms; 0 when none applies yet.
  int stallLimitMs() const {
    if (!requestStarted) return 0;
    const int limit = uploading ? sendMs : receiveMs;
    return std::max(limit, 0);
  }

  void configure(std::string_view sendBody, curl_slist*& list) {
    curl->easy_reset(easy);
    curl->easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The platform's values are escaped already; the path goes out exactly as it stands.
    curl->easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Redirects follow the Location rule below, not libcurl's own.
    curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Direct connections, as the system request service makes them by default; a proxy
    // from the environment would also swallow loopback traffic.
    curl->easy_setopt(easy, CURLOPT_PROXY, "");
    if (action) {
      curl->easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl->easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }

    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* caFile = std::getenv("CURL_CA_BUNDLE");
    if (!caFile || !*caFile) caFile = std::getenv("SSL_CERT_FILE");
    if (caFile && *caFile) curl->easy_setopt(easy, CURLOPT_CAINFO, caFile);

    const long connectLimit =
        (resolveMs > 0 && connectMs > 0) ? static_cast<long>(resolveMs) + connectMs : 0L;
    curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);

    curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl->easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl->easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl->easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onPrereq);
    curl->easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl->easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    std::string upperMethod = method;
    for (char& c : upperMethod) c = upper(c);
    if (upperMethod == "HEAD") {
      curl->easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (isPost || !sendBody.empty()) {
      curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(sendBody.size()));
      curl->easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, std::string(sendBody).c_str());
      if (upperMethod != "POST") curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (upperMethod != "GET") {
      curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    list = curl->slist_append(list, "Expect:");
    for (const auto& [name, value] : headers) {
      // "Name;" is libcurl's way to send a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl->slist_append(list, line.c_str());
    }
    if (!userAgentSet)
      list = curl->slist_append(list, (std::string("User-Agent: ") + kDefaultAgent).c_str());
    if (!contentTypeSet && (isPost || !sendBody.empty()))
      list = curl->slist_append(list, (std::string("Content-Type: ") + kFormType).c_str());
    else if (!contentTypeSet)
      list = curl->slist_append(list, "Content-Type:");  // libcurl adds one for a bare POST
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  }

  // One request/reply exchange. False when no reply came (failure, time-out, cancel, stop).
  bool performOnce(std::string_view sendBody) {
    clearReply();
    if (!easy || url.empty()) return false;
    if (waker->cancelRequested.exchange(false) || stopRequested()) return false;
    CURLM* multi = threadMulti();
    if (!multi) return false;

    curl_slist* list = nullptr;
    configure(sendBody, list);
    requestStarted = false;
    uploading = !sendBody.empty();
    lastDown = lastUp = -1;
    lastProgress = SteadyClock::now();

    if (curl->multi_add_handle(multi, easy) != CURLM_OK) {
      curl->slist_free_all(list);
      return false;
    }
    waker->setActive(multi);
    const StopSignal* stopSignal = stop;
    int stopId = 0;
    if (stopSignal) stopId = stopSignal->onStop([w = waker] { w->wake(); });

    bool done = false;
    CURLcode result = CURLE_OK;
    for (;;) {
      if (waker->cancelRequested.exchange(false) || stopRequested()) break;
      int running = 0;
      if (curl->multi_perform(multi, &running) != CURLM_OK) break;
      int left = 0;
      while (CURLMsg* msg = curl->multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done) break;

      int waitMs = 1000;
      if (const int limit = stallLimitMs(); limit > 0) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - lastProgress)
                .count();
        if (idle >= limit) break;
        waitMs = static_cast<int>(std::min<long long>(waitMs, limit - idle));
      }
      curl->multi_poll(multi, nullptr, 0, std::max(waitMs, 1), nullptr);
    }

    if (stopSignal && stopId) stopSignal->removeOnStop(stopId);
    waker->setActive(nullptr);
    curl->multi_remove_handle(multi, easy);
    curl->slist_free_all(list);

    if (done && result == CURLE_OK) {
      curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &statusCode);
      return true;
    }
    const bool over = overLimit;
    clearReply();
    overLimit = over;
    return false;
  }
};

WebClient::WebClient() : impl_(std::make_unique<Impl>()) {}

WebClient::~WebClient() = default;

void WebClient::setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  impl_->resolveMs = resolveMs;
  impl_->connectMs = connectMs;
  impl_->sendMs = sendMs;
  impl_->receiveMs = receiveMs;
}

void WebClient::open(std::string_view method, std::string_view url, bool /*async*/) {
  // Requests always complete on the calling thread; an asynchronous open behaves as a
  // synchronous one.
  impl_->method = method.empty() ? "GET" : std::string(method);
  impl_->isPost = equalsNoCase(impl_->method, "POST");
  impl_->url = url.empty() ? std::string() : withScheme(url);
  impl_->userAgentSet = false;
  impl_->contentTypeSet = false;
  impl_->headers.clear();
  impl_->clearReply();
}

bool WebClient::sendText(std::string_view body) {
  bool ok = impl_->performOnce(body);
  int follows = 0;
  while (ok && impl_->followLocation) {
    std::string next = locationUrl();
    if (next.empty() || ++follows > kMaxLocationFollows) break;
    // The request's own headers stay on the same origin, as they do on a redirect the
    // system follows itself; another host never gets the ones that carry credentials.
    if (urlOrigin(next) != urlOrigin(impl_->url)) {
      auto& h = impl_->headers;
      h.erase(std::remove_if(h.begin(), h.end(),
                             [](const auto& header) { return credentialHeader(header.first); }),
              h.end());
    }
    impl_->method = "GET";
    impl_->isPost = false;
    impl_->url = std::move(next);
    ok = impl_->performOnce({});
  }
  return ok;
}

const std::string& WebClient::responseBody() const { return impl_->body; }

std::string WebClient::responseText() const { return replyBytesToText(impl_->body); }

int WebClient::status() const { return static_cast<int>(impl_->statusCode); }

std::string WebClient::statusText() const {
  // "HTTP/1.1 404 Not Found" -> "Not Found"
  std::string_view line = impl_->statusLine;
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first + 1);
  const auto second = line.find(' ');
  if (second == std::string_view::npos) return {};
  return std::string(trim(line.substr(second + 1)));
}

const std::string& WebClient::allResponseHeaders() const { return impl_->headerText; }

std::string WebClient::responseHeader(std::string_view name) const {
  for (const auto& [n, v] : headerLines(impl_->headerText))
    if (equalsNoCase(n, trim(name))) return v;
  return {};
}

std::string WebClient::locationUrl() const {
  // Only a header named Location counts; "Content-Location" is no redirect.
  const std::string location = responseHeader("Location");
  if (location.empty()) return {};
  return resolveLocation(impl_->url, location);
}

void WebClient::setHeader(std::string_view name, std::string_view value) {
  impl_->setHeader(name, value);
}

void WebClient::setFollowRedirects(bool follow) { impl_->followLocation = follow; }

void WebClient::setBodyLimit(std::size_t bytes) { impl_->bodyLimit = bytes; }

bool WebClient::bodyOverLimit() const { return impl_->overLimit; }

void WebClient::setBodySink(std::function<bool(std::string_view)> sink) {
  impl_->sink = std::move(sink);
}

void WebClient::setAction(bool action) { impl_->action = action; }

const std::string& WebClient::url() const { return impl_->url; }

void WebClient::cancel() {
  impl_->waker->cancelRequested.store(true);
  impl_->waker->wake();
}

void WebClient::setStopSignal(const StopSignal* stop) { impl_->stop = stop; }

std::string fetchUrlWithHeaders(std::string_view url, std::string_view headers, int timeoutSeconds,
                                const StopSignal* stop) {
  std::string block(headers);
  const auto addDefault = [&block](std::string_view name, std::string_view value) {
    if (containsNoCase(block, std::string(name) + ":")) return;
    block.append("\r\n").append(name).append(": ").append(value);
  };
  addDefault("Accept", "*/*");
  // The request URL of a platform call holds the password: the Referer names the site only.
  addDefault("Referer", urlOrigin(url) + "/");
  addDefault("Accept-Language", "zh-cn");
  addDefault("User-Agent", "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");

  WebClient client;
  if (timeoutSeconds != -1) {
    const int ms = timeoutSeconds > 0 ? std::min(timeoutSeconds, 2'000'000) * 1000 : 15000;
    client.setTimeouts(ms, ms, ms, ms);
  }
  client.setStopSignal(stop);
  client.open("GET", url);
  for (const auto& [name, value] : headerLines(block)) {
    if (name.empty()) continue;
    if (equalsNoCase(name, "Connection") && equalsNoCase(value, "keep-alive")) continue;
    client.setHeader(normalizedHeaderName(name), value);
  }
  if (!client.sendText()) return {};
  return client.responseBody();
}

std::string fetchUrl(std::string_view url, int timeoutSeconds, const StopSignal* stop) {
  return fetchUrlWithHeaders(url, {}, timeoutSeconds, stop);
}

std::string getText(std::string_view url, int phaseTimeoutMs, const StopSignal* stop) {
  // A body above the limit is no reply: it is dropped, not shown or parsed.
  return fetchPlatformReply(url, phaseTimeoutMs, stop).text();
}

}  // namespace smsdesk
