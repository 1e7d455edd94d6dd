// The HTTP transport against a loopback server inside the test: the request that goes out,
// how replies become text, redirects, failures, cancellation and connection reuse.
#include "core/net/web_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/clock.h"
#include "counting_queue.h"
#include "param_text.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

using namespace std::chrono_literals;

using test::CountingQueue;

// Exercises WebClient, getText, fetchUrl and resolveLocation against real sockets, mostly through
// tables of cases. One TestServer is shared by a whole suite and answers on fixed routes that
// echo, redirect or fail, while a SilentServer accepts and says nothing, so that timeouts, cancel
// and stop have something to interrupt. Because the shared server keeps its connection count and
// its recorded paths from test to test, a test takes a count beforehand or empties the record
// first. The calls on a client run open, then optional headers, then sendText, and only then the
// status, text and URL are read.
class TestServer {
 public:
  TestServer() {
    // The queue gets the counter by way of accepted_, which nothing else in this class changes;
    // accepted() only reads it.
    server_.new_task_queue = [this] { return new CountingQueue(accepted_, 16); };
    // The server must not end a connection after some number of requests, or the reuse test would
    // count reconnects that the client did not cause.
    server_.set_keep_alive_max_count(1000000);
    server_.set_keep_alive_timeout(2);
    // httplib writes headers and body apart; without TCP_NODELAY every reply waits for the
    // client's delayed ACK. Accepted sockets inherit the option from the listener.
    server_.set_socket_options([](int sock) {
      // Setting a callback replaces httplib's default socket options, so address reuse has to be
      // requested here as well.
      int on = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });

    server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(echo(req), "text/plain");
    });
    // The body is appended in the same "name: value" form as the headers, so parseEcho returns it
    // under "posted-body".
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(echo(req) + "posted-body: " + req.body + "\n", "text/plain");
    });
    server_.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("1|ok", "text/plain");
    });
    server_.Get(R"(/raw/.*)", [](const httplib::Request& req, httplib::Response& res) {
      // target is the request target as received, whereas path has been percent-decoded and would
      // hide a change made by the client.
      res.set_content(req.target, "text/plain");
    });
    // The length is given because a plain C string would end at the zero byte: 4 GBK bytes, 3 for
    // "|ok", 1 zero and 4 of junk make 12.
    server_.Get("/gbk", [](const httplib::Request&, httplib::Response& res) {
      // "你好|ok" in GBK, then a zero byte and trailing junk.
      res.set_content(std::string("\xC4\xE3\xBA\xC3|ok\0junk", 12), "text/plain");
    });
    server_.Get("/error", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      // "<html>服务器错误</html>" in GBK.
      res.set_content("<html>\xB7\xFE\xCE\xF1\xC6\xF7\xB4\xED\xCE\xF3</html>", "text/html");
    });
    // This chain has no end: hop n always points to hop n + 1, so only the client's own limit
    // stops it. The body names the hop, which shows whose reply came back.
    server_.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      record(req.path);
      res.status = 302;
      res.set_header("Location", "/hop/" + std::to_string(n + 1));
      res.set_content("hop " + std::to_string(n), "text/plain");
    });
    // Counts down and then ends: /chain/3 goes to /chain/2, /chain/1 and /plain, which is three
    // redirects.
    server_.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      res.status = 301;
      res.set_header("Location", n > 1 ? "/chain/" + std::to_string(n - 1) : "/plain");
    });
    server_.Get("/rel/a/b", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "c");
    });
    server_.Get("/rel/a/c", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("relative ok", "text/plain");
    });
    server_.Get("/absolute", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", base() + "/plain");
    });
    // A 200 reply whose header name merely ends in "Location"; a client searching the header text
    // loosely would wrongly leave for /plain.
    server_.Get("/content-location", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Location", "/plain");
      res.set_content("stay", "text/plain");
    });

    // Binding happens before the thread starts, so port_ is fixed by the time base() is used,
    // including by the /absolute handler on a server thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs is lost and would leave listen blocking forever.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~TestServer() {
    // The listening thread uses this object, so it has to be stopped and joined before the members
    // go away.
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }
  // Returns the paths in order of arrival and leaves the list empty, so a call with its result
  // ignored serves as a reset.
  std::vector<std::string> takeRecorded() {
    std::lock_guard lock(mutex_);
    return std::exchange(recorded_, {});
  }

 private:
  // Skips the four address entries that httplib adds to the header map itself, leaving what the
  // client sent.
  static std::string echo(const httplib::Request& req) {
    std::string out;
    for (const auto& [name, value] : req.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT")
        continue;
      out += name + ": " + value + "\n";
    }
    return out;
  }
  // Handlers run on pool threads while the test thread may be taking the list, hence the lock.
  void record(const std::string& path) {
    std::lock_guard lock(mutex_);
    recorded_.push_back(path);
  }

  httplib::Server server_;
  std::atomic<int> accepted_{0};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> recorded_;
};

// Accepts connections, reads what comes and never answers.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the kernel choose a free one;
    // getsockname below reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~SilentServer() {
    // The loop sees the flag after at most one 20 ms poll. The client sockets are closed only
    // after the join, which keeps them open during the test and leaves accepted_ to one thread at
    // a time.
    done_ = true;
    thread_.join();
    for (int fd : accepted_) ::close(fd);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never"; }
  // Waits until a client has connected; false after a generous bound.
  bool waitForClient() {
    std::unique_lock lock(mutex_);
    // The predicate tests a count that never falls, so a client that connected before this call is
    // noticed too.
    return cv_.wait_for(lock, 10s, [this] { return count_ > 0; });
  }

 private:
  void run() {
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      // The short poll timeout stands in for a blocking accept, which would never look at done_
      // again if no client came.
      if (::poll(&p, 1, 20) > 0) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        accepted_.push_back(fd);
        {
          std::lock_guard lock(mutex_);
          // Changed under the mutex so that the waiter cannot miss the notification between
          // testing the count and going to sleep.
          ++count_;
        }
        cv_.notify_all();
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::vector<int> accepted_;  // touched by the accept thread only until join
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Gets a port from the kernel and closes the socket without ever listening on it, so a connection
// to that port is refused.
std::string closedPortUrl() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
}

// "Name: value" lines of the echo reply, by lower-cased name.
std::map<std::string, std::string> parseEcho(const std::string& text) {
  // A repeated name keeps its last value, so checks for duplicate headers need the raw text
  // instead.
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Splits at the first ": " only, so a value may contain another one. "User-Agent: Own/1.0"
    // becomes "user-agent" with "Own/1.0"; a line without the separator is skipped.
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // tolower is undefined for negative values, so the char goes through unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[name] = line.substr(colon + 2);
  }
  return out;
}

class WebClientTest : public ::testing::Test {
 protected:
  // Runs once per suite. StopSignalTest inherits it and gets a server of its own, since the
  // previous suite has already deleted its server and cleared the pointer.
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static TestServer& server() { return *server_; }
  static inline TestServer* server_ = nullptr;
};

// ---- headers that go out ----

struct HeaderCase {
  // Also selects behaviour: the loop in the test compares the start of this text to pick extra
  // checks, so rewording a "fetchUrl" name can switch a check off.
  const char* name;
  std::function<std::string(const std::string& url)> request;  // returns the echo text
  std::map<std::string, std::string> expected;                 // "" value: must be absent
};

// Uses a new client per call, so headers set for one case cannot reach the next. The send result
// is not returned; a failure shows as empty text and therefore as missing headers.
std::string viaClient(const std::string& method, const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& body = {}) {
  WebClient client;
  client.setTimeouts(5000, 5000, 5000, 5000);
  client.open(method, url);
  for (const auto& [n, v] : headers) client.setHeader(n, v);
  client.sendText(body);
  return client.responseText();
}

// The two defaults differ on purpose of the check: WebClient and getText must send the first,
// fetchUrl the second, so a mix-up fails.
const char* const kAgent10 = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
const char* const kAgent9 = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The server routes by exact method, so the row that passes "post" also shows that a lower-case
// method goes out as POST.
TEST_F(WebClientTest, SendsTheHeadersEachKindOfRequestCalls) {
  const std::vector<HeaderCase> cases = {
      {"client GET: default agent, no content type",
       [](const std::string& u) { return viaClient("GET", u, {}); },
       {{"user-agent", kAgent10}, {"content-type", ""}}},
      {"client GET: own agent wins",
       [](const std::string& u) {
         return viaClient("GET", u, {{"User-Agent", "Own/1.0"}});
       },
       {{"user-agent", "Own/1.0"}, {"content-type", ""}}},
      {"client POST: form content type and the body",
       [](const std::string& u) { return viaClient("post", u, {}, "a=1&b=2"); },
       {{"user-agent", kAgent10},
        {"content-type", "application/x-www-form-urlencoded"},
        {"posted-body", "a=1&b=2"}}},
      {"client POST: own content type wins",
       [](const std::string& u) {
         // The name is in lower case here, so the form default must give way whatever the spelling
         // of the caller's header.
         return viaClient("POST", u, {{"content-type", "text/plain"}}, "x");
       },
       {{"content-type", "text/plain"}}},
      {"getText: the five steps",
       [](const std::string& u) { return getText(u, 5000); },
       {{"user-agent", kAgent10}, {"content-type", ""}}},
      {"fetchUrl: its own defaults",
       [](const std::string& u) { return fetchUrl(u, 5); },
       {{"accept", "*/*"},
        {"referer", ""},  // filled below: the site only, never the URL (it holds the password)
        {"accept-language", "zh-cn"},
        {"user-agent", kAgent9},
        {"content-type", ""}}},
      {"fetchUrl: caller's agent wins, names normalised, keep-alive line dropped",
       [](const std::string& u) {
         return fetchUrlWithHeaders(
             u, "user-agent: Mine/2\r\nx-extra-thing: 7\r\nConnection: keep-alive", 5);
       },
       {{"user-agent", "Mine/2"}, {"x-extra-thing", "7"}, {"accept-language", "zh-cn"}}},
  };
  const std::string url = server().base() + "/echo";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.request(url);
    const auto got = parseEcho(text);
    for (const auto& [name, value] : c.expected) {
      // Has to come before the empty-value branch, which would otherwise read the "" in the table
      // as a demand that Referer be absent. For a request to /echo the expected value is the base
      // address plus "/".
      if (std::string(c.name).starts_with("fetchUrl: its") && name == "referer") {
        // The "<absent>" text keeps a missing header distinct from an empty one and avoids the
        // exception at() would throw.
        EXPECT_EQ(got.count(name) ? got.at(name) : "<absent>", server().base() + "/");
      } else if (value.empty()) {
        EXPECT_EQ(got.count(name), 0u) << name << " should be absent";
      } else {
        EXPECT_EQ(got.count(name) ? got.at(name) : "<absent>", value) << name;
      }
    }
    // parseEcho lower-cases names and keeps one value each, so the spelling X-Extra-Thing and a
    // second, default agent line can be seen only in the raw text.
    if (std::string(c.name).starts_with("fetchUrl: caller")) {
      EXPECT_NE(text.find("X-Extra-Thing: 7"), std::string::npos) << text;
      EXPECT_EQ(text.find("Mozilla/4.0"), std::string::npos);
    }
  }
}

TEST_F(WebClientTest, UrlWithoutSchemeGetsHttp) {
  WebClient client;
  client.open("GET", server().hostPort() + "/plain");
  // The scheme is already in place after open, before anything is sent. The colon before the port
  // must not be taken for the end of a scheme.
  EXPECT_EQ(client.url(), server().base() + "/plain");
  EXPECT_TRUE(client.sendText());
  EXPECT_EQ(client.status(), 200);
  EXPECT_EQ(client.responseText(), "1|ok");
}

TEST_F(WebClientTest, PathGoesOutAsItStands) {
  // Mixes dot segments, an escaped slash, raw GBK escapes and an escaped "&": a client that tidied
  // the path would send /raw/b%2Fc and fail.
  const std::string path = "/raw/a/../b%2Fc/%C4%E3?x=%26y&z=1%7C2";
  EXPECT_EQ(getText(server().base() + path, 5000), path);
}

// ---- reply text ----

TEST_F(WebClientTest, ReplyBytesAreGbkCutAtZeroByte) {
  WebClient client;
  client.open("GET", server().base() + "/gbk");
  ASSERT_TRUE(client.sendText());
  EXPECT_EQ(client.responseBody().size(), 12u);
  EXPECT_EQ(client.responseText(), "你好|ok");
  // fetchUrl hands back the bytes uncut and unconverted. The converted text would be 9 bytes in
  // UTF-8, 6 for the two characters and 3 for "|ok", so 12 tells them apart.
  EXPECT_EQ(fetchUrl(server().base() + "/gbk").size(), 12u);
}

TEST_F(WebClientTest, ErrorStatusGivesThePageText) {
  WebClient client;
  client.open("GET", server().base() + "/error");
  // An HTTP error is still a reply, so the send succeeds; false is kept for requests that got no
  // reply, where status() is 0.
  EXPECT_TRUE(client.sendText());
  EXPECT_EQ(client.status(), 500);
  EXPECT_EQ(client.statusText(), "Internal Server Error");
  EXPECT_EQ(client.responseHeader("content-type"), "text/html");
  EXPECT_NE(client.allResponseHeaders().find("Content-Type: text/html"), std::string::npos);
  EXPECT_EQ(client.responseText(), "<html>服务器错误</html>");
  EXPECT_EQ(getText(server().base() + "/error"), "<html>服务器错误</html>");
}

// ---- failures ----

struct FailureCase {
  const char* name;
  // A function rather than a string, so the closed port is picked when its row runs, just before
  // it is used.
  std::function<std::string()> url;
};

TEST_F(WebClientTest, NoReplyGivesEmptyTextWithinTheTimeOuts) {
  SilentServer silent;
  const std::vector<FailureCase> cases = {
      {"server never answers", [&] { return silent.url(); }},
      {"connection refused", [] { return closedPortUrl(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = c.url();
    WebClient client;
    client.setTimeouts(300, 300, 300, 300);
    client.open("GET", url);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.sendText());
    // The bound is far above the 300 given to each timeout, which leaves room for a slow machine
    // while still catching a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(client.status(), 0);
    EXPECT_EQ(client.responseText(), "");
    EXPECT_EQ(getText(url, 300), "");
    EXPECT_EQ(fetchUrl(url, 1), "");
  }
}

// ---- redirects ----

TEST_F(WebClientTest, TwentyRedirectsAreFollowedAndTheTwentyFirstReturned) {
  // Drops paths that earlier tests left on the shared server, so the count of 21 below covers this
  // send alone.
  server().takeRecorded();
  WebClient client;
  client.open("GET", server().base() + "/hop/0");
  ASSERT_TRUE(client.sendText());
  EXPECT_EQ(client.status(), 302);
  // Hops 0 to 20 are 21 requests joined by 20 redirects. The last 302 is not followed but returned
  // with its own body, and its target, /hop/21, is available from locationUrl().
  EXPECT_EQ(client.responseText(), "hop 20");
  EXPECT_EQ(client.locationUrl(), server().base() + "/hop/21");
  const auto seen = server().takeRecorded();
  ASSERT_EQ(seen.size(), 21u);
  EXPECT_EQ(seen.front(), "/hop/0");
  EXPECT_EQ(seen.back(), "/hop/20");

  // The count starts again with the next send.
  client.open("GET", server().base() + "/hop/0");
  ASSERT_TRUE(client.sendText());
  EXPECT_EQ(client.responseText(), "hop 20");
}

struct RedirectCase {
  const char* path;
  bool follow;
  int status;
  std::string text;
  // url() is expected to name the page the reply came from, so it moves with followed redirects
  // and stays put when following is off.
  std::string finalPath;
};

TEST_F(WebClientTest, LocationRuleLeadsToTheRightPlace) {
  const std::vector<RedirectCase> cases = {
      {"/chain/5", true, 200, "1|ok", "/plain"},           // "/"-relative, several in a row
      {"/rel/a/b", true, 200, "relative ok", "/rel/a/c"},  // relative to the directory
      {"/absolute", true, 200, "1|ok", "/plain"},
      {"/content-location", true, 200, "stay", "/content-location"},  // not a redirect
      {"/chain/1", false, 301, "", "/chain/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WebClient client;
    client.setFollowRedirects(c.follow);
    client.open("GET", server().base() + c.path);
    ASSERT_TRUE(client.sendText());
    EXPECT_EQ(client.status(), c.status);
    EXPECT_EQ(client.responseText(), c.text);
    EXPECT_EQ(client.url(), server().base() + c.finalPath);
  }
  // fetchUrl follows redirects without being told to: three of them lead from /chain/3 to /plain.
  EXPECT_EQ(fetchUrl(server().base() + "/chain/3"), "1|ok");
}

struct LocationCase {
  const char* url;
  const char* location;
  const char* expected;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LocationCase. It replaces a byte dump in the test output.
void PrintTo(const LocationCase& c, std::ostream* os) {
  test::printQuoted(c.location, os);
  *os << " from ";
  test::printQuoted(c.url, os);
}

class ResolveLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ResolveLocationTest, Resolves) {
  const auto& c = GetParam();
  EXPECT_EQ(resolveLocation(c.url, c.location), c.expected);
}

// A leading "/" keeps scheme and host and replaces path and query; other relative values replace
// what follows the last slash of the path. The query is cut first: "c" from /a/b?u=x/y gives /a/c,
// not /a/b?u=x/c. Absolute locations pass unchanged, surrounding blanks are trimmed, and an empty
// location gives an empty result.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveLocationTest,
    ::testing::Values(
        LocationCase{"http://h/a/b?x=1", "/p", "http://h/p"},
        LocationCase{"https://h/a", "/p?q=1", "https://h/p?q=1"},
        LocationCase{"http://h:8080/a", "/p", "http://h:8080/p"},
        LocationCase{"https://h:8443/a", "/p", "https://h:8443/p"},
        LocationCase{"http://h:5/a", "/p", "http://h:80/p"},  // a port of 10 or less is 80
        LocationCase{"http://h:10/a", "/p", "http://h:80/p"},
        LocationCase{"http://h:11/a", "/p", "http://h:11/p"},
        LocationCase{"https://h:3/a", "/p", "https://h:80/p"},
        LocationCase{"http://h", "/p", "http://h/p"},
        LocationCase{"http://[::1]:8080/a", "/p", "http://[::1]:8080/p"},
        LocationCase{"http://h/a/b", "c", "http://h/a/c"},
        LocationCase{"http://h/a/b?u=x/y", "c", "http://h/a/c"},  // query is not the path
        LocationCase{"http://h:81", "c", "http://h:81/c"},        // no path: the root
        LocationCase{"http://h/a/", "c/d", "http://h/a/c/d"},
        LocationCase{"http://h/a", "https://x/y", "https://x/y"},
        LocationCase{"http://h/a", "HTTP://X/y", "HTTP://X/y"},
        LocationCase{"http://h/a", "  /p \r", "http://h/p"},
        LocationCase{"h:82/a/b", "/p", "http://h:82/p"}, LocationCase{"http://h/a", "", ""}));

// ---- https ----

// Sets or clears an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may no longer hold after the
    // variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // An unset variable and one set to an empty string are different states, and each is restored
    // as it was.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive this object; the callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

struct TlsCase {
  const char* name;
  const char* caVariable;  // the variable naming the sim's CA, or nullptr
  bool replies;
};

TEST(WebClientTlsTest, CertificateIsVerifiedAgainstTheBundleTheEnvironmentNames) {
  test::SimServer sim;
  const std::string url = sim.segmentServiceUrl() + "13800138000";
  const std::string ca = sim.caFile();
  const std::vector<TlsCase> cases = {
      {"system bundle only: the sim's certificate is refused", nullptr, false},
      {"CURL_CA_BUNDLE", "CURL_CA_BUNDLE", true},
      {"SSL_CERT_FILE", "SSL_CERT_FILE", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are cleared first, so a setting on the machine running the test cannot decide
    // a row's outcome.
    ScopedEnv curlBundle("CURL_CA_BUNDLE", nullptr);
    ScopedEnv certFile("SSL_CERT_FILE", nullptr);
    // Declared last and so destroyed first: it returns its variable to the cleared state, and then
    // the two above put back the original values.
    std::optional<ScopedEnv> chosen;
    if (c.caVariable) chosen.emplace(c.caVariable, ca.c_str());
    WebClient client;
    client.setTimeouts(5000, 5000, 5000, 5000);
    client.open("GET", url);
    EXPECT_EQ(client.sendText(), c.replies);
    // A refused certificate looks the same to the caller as no reply: false, status 0 and empty
    // text.
    EXPECT_EQ(client.status(), c.replies ? 200 : 0);
    EXPECT_EQ(client.responseText().empty(), !c.replies) << client.responseText();
  }
}

// ---- cancellation ----

TEST_F(WebClientTest, CancelEndsAHangingRequestPromptly) {
  SilentServer silent;
  WebClient client;
  // Much longer than the 5 s limit checked below, so an early end must come from cancel() and not
  // from a timeout.
  client.setTimeouts(15000, 15000, 15000, 15000);
  auto result = std::async(std::launch::async, [&] {
    client.open("GET", silent.url());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = client.sendText();
    return std::make_pair(ok, std::chrono::steady_clock::now() - start);
  });
  // Ensures the request is on its way before it is cancelled. If this fails and the test returns,
  // the future's destructor waits for the send, and the client and server it uses were declared
  // earlier and still exist.
  ASSERT_TRUE(silent.waitForClient());
  client.cancel();
  const auto [ok, took] = result.get();
  EXPECT_FALSE(ok);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(client.responseText(), "");

  // The client works again afterwards.
  client.open("GET", server().base() + "/plain");
  EXPECT_TRUE(client.sendText());
  EXPECT_EQ(client.responseText(), "1|ok");
}

TEST_F(WebClientTest, CancelAheadOfTheSendIsNotLost) {
  WebClient client;
  client.open("GET", server().base() + "/plain");
  client.cancel();
  // The early cancel is used up by this send. The next one succeeds without another open, so the
  // request stays prepared and the cancel does not stick.
  EXPECT_FALSE(client.sendText());
  EXPECT_TRUE(client.sendText());
  EXPECT_EQ(client.responseText(), "1|ok");
}

enum class StopVia { GetText, FetchUrl, ClientSignal };

void PrintTo(StopVia via, std::ostream* os) {
  switch (via) {
    case StopVia::GetText:
      *os << "GetText";
      return;
    case StopVia::FetchUrl:
      *os << "FetchUrl";
      return;
    case StopVia::ClientSignal:
      *os << "ClientSignal";
      return;
  }
}

class StopSignalTest : public WebClientTest, public ::testing::WithParamInterface<StopVia> {
 protected:
  // Maps each way of passing the signal to one call that returns the reply text. The signal is
  // only pointed to, so it must live until the request has ended.
  static std::string run(StopVia via, const std::string& url, const StopSignal* stop) {
    switch (via) {
      case StopVia::GetText:
        return getText(url, 15000, stop);
      case StopVia::FetchUrl:
        return fetchUrl(url, 15, stop);
      case StopVia::ClientSignal: {
        WebClient client;
        client.setTimeouts(15000, 15000, 15000, 15000);
        client.setStopSignal(stop);
        client.open("GET", url);
        client.sendText();
        return client.responseText();
      }
    }
    // Reached only with a value outside the enum; the text is not empty, so the tests that expect
    // "" would fail.
    return "unreachable";
  }
};

TEST_P(StopSignalTest, StopEndsARequestInFlight) {
  SilentServer silent;
  // Declared before the future, so it outlives the request that polls or waits on it even when the
  // test returns early.
  StopSignal stop;
  auto result = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    std::string text = run(GetParam(), silent.url(), &stop);
    return std::make_pair(text, std::chrono::steady_clock::now() - start);
  });
  ASSERT_TRUE(silent.waitForClient());
  stop.requestStop();
  const auto [text, took] = result.get();
  EXPECT_EQ(text, "");
  EXPECT_LT(took, 5s);
}

TEST_P(StopSignalTest, RequestAfterAStopEndsAtOnce) {
  server().takeRecorded();
  StopSignal stop;
  // Unlike a cancel, which one send uses up, the stop is a lasting state: it is raised here before
  // the request even exists.
  stop.requestStop();
  // /hop is the route that records its visits, so the empty list below proves that no request
  // reached the server.
  EXPECT_EQ(run(GetParam(), server().base() + "/hop/0", &stop), "");
  EXPECT_TRUE(server().takeRecorded().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, StopSignalTest,
                         ::testing::Values(StopVia::GetText, StopVia::FetchUrl,
                                           StopVia::ClientSignal));

// ---- connection reuse and threads ----

TEST_F(WebClientTest, SequentialRequestsShareOneConnection) {
  const std::string url = server().base() + "/plain";
  {
    SCOPED_TRACE("one client reused");
    const int before = server().accepted();
    WebClient client;
    client.setTimeouts(5000, 5000, 5000, 5000);
    for (int i = 0; i < 50; ++i) {
      client.open("GET", url);
      ASSERT_TRUE(client.sendText());
      ASSERT_EQ(client.responseText(), "1|ok");
    }
    // At most one, not exactly one: an idle connection left by an earlier test may be picked up,
    // which makes the difference 0.
    EXPECT_LE(server().accepted() - before, 1);
  }
  {
    SCOPED_TRACE("a new client per call");
    const int before = server().accepted();
    // Together with the next loop this makes 70 calls without a client object held by the test, so
    // the connection has to survive from one call to the next and be shared by getText and
    // fetchUrl.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(getText(url, 5000), "1|ok");
    for (int i = 0; i < 20; ++i) ASSERT_EQ(fetchUrl(url, 5), "1|ok");
    EXPECT_LE(server().accepted() - before, 1);
  }
}

TEST_F(WebClientTest, WorkersOnManyThreadsGetTheirOwnReplies) {
  const std::string base = server().base();
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The other
    // captures are references, which stay valid because the threads are joined before the test
    // ends.
    workers.emplace_back([&, t] {
      WebClient client;
      for (int i = 0; i < 25; ++i) {
        // Odd threads ask for the GBK page and even ones for the plain one, so a reply delivered
        // to the wrong thread shows up as the wrong text.
        client.open("GET", base + (t % 2 ? "/gbk" : "/plain"));
        client.sendText();
        if (client.responseText() != (t % 2 ? "你好|ok" : "1|ok")) ++wrong;
        // Alternates with the thread's own client, so on odd threads the two ways of asking expect
        // different texts in turn. In total 4 threads make 25 rounds of 2 requests, or 200.
        if (getText(base + "/plain", 5000) != "1|ok") ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace smsdesk
