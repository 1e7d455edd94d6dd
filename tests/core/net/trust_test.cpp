// What the client takes from the network and what it gives away: actions sent once, reply
// limits and what counts as the platform's reply, credentials on redirects, the update
// download's progress and limits, and unpacking limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/account/update_package.h"
#include "core/channels/rental_commands.h"
#include "core/net/api_request.h"
#include "core/net/platform_reply.h"
#include "core/net/web_client.h"
#include "core/projects/dockings.h"
#include "core/session/platform_call.h"
#include "core/session/settings.h"
#include "sim_fixture.h"

namespace smsdesk {
namespace {

namespace fs = std::filesystem;
using test::SimServer;

// A loopback server that speaks just enough HTTP to misbehave on purpose: each request's
// head goes to the handler, which writes whatever bytes it likes to the socket and says
// whether the connection stays open for another request.
class RawServer {
 public:
  using Handler = std::function<bool(int fd, const std::string& head)>;

  explicit RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~RawServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

  static void send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  static std::string reply(std::string_view body, std::string_view status = "200 OK",
                           std::string_view extra = {}) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
           "\r\n" + std::string(body);
  }

 private:
  void acceptLoop() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (stopping_) {
        ::close(fd);
        return;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const auto end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        if (!handler_(fd, head)) break;
        continue;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
};

std::string requestPath(const std::string& head) {
  const auto a = head.find(' ');
  const auto b = head.find(' ', a + 1);
  return head.substr(a + 1, b - a - 1);
}

// ---------- actions are sent once ----------

// A kept-alive connection dies just as an action goes out on it: the server reads the
// request and closes without a reply byte. libcurl re-sends a request when a reused
// connection dies that way; an action must not be re-sent, so it goes out on a connection of
// its own and reaches the server exactly once (and the user sees no answer).
TEST(ActionsSentOnce, KeptAliveConnectionClosingAsTheActionLeaves) {
  std::mutex m;
  int takes = 0;
  RawServer server([&](int fd, const std::string& head) {
    const bool take = requestPath(head).rfind("/yh_qh/", 0) == 0;
    int n = 0;
    {
      std::lock_guard lock(m);
      if (take) n = ++takes;
    }
    if (take && n == 1) return false;  // the first take: closed without a reply
    RawServer::send(fd, RawServer::reply(take ? "1|13800138000" : "0|x|waiting"));
    return true;
  });
  const Credentials who{"demo01", "demo123456"};
  std::string polled, taken;
  // Both on one thread, whose connections libcurl keeps for reuse.
  std::thread worker([&] {
    ApiRequest poll(server.hostPort(), "yh_qm", who);
    polled = askPlatform(poll, RequestKind::Poll, nullptr).value_or("?");
    ApiRequest take(server.hostPort(), "yh_qh", who);
    take.add("id", Composed{"1234"});
    taken = askPlatform(take, RequestKind::Action, nullptr).value_or("?");
  });
  worker.join();
  EXPECT_EQ(polled, "0|x|waiting");
  EXPECT_EQ(taken, "");
  std::lock_guard lock(m);
  EXPECT_EQ(takes, 1);
}

// A rental and a renewal are actions too: a kept-alive connection that closes as one leaves
// must not make libcurl send it again, or the user would pay for two.
TEST(ActionsSentOnce, RentalAndRenewal) {
  struct Case {
    const char* endpoint;
    std::function<void(const channels::ChannelContext&)> act;
  };
  const Case cases[] = {
      {"/qdzyhm/",
       [](const channels::ChannelContext& c) {
         channels::applyRental(c, "英国号", "[m1]一个月", "1");
       }},
      {"/xfzyhm/",
       [](const channels::ChannelContext& c) {
         channels::renewRental(c, "447700900100", "[m1]一个月");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    std::mutex m;
    int sent = 0;
    RawServer server([&](int fd, const std::string& head) {
      const bool action = requestPath(head).rfind(c.endpoint, 0) == 0;
      int n = 0;
      {
        std::lock_guard lock(m);
        if (action) n = ++sent;
      }
      if (action && n == 1) return false;  // closed without a reply
      RawServer::send(fd, RawServer::reply("0|x"));
      return true;
    });
    const channels::ChannelContext context{{"demo01", "demo123456"}, server.hostPort(), ""};
    // A query first, on the same thread, so that a connection is kept for reuse.
    std::thread worker([&] {
      channels::loadRentedNumbers(context);
      c.act(context);
    });
    worker.join();
    std::lock_guard lock(m);
    EXPECT_EQ(sent, 1);
  }
}

// Pause and resume of a docking are one toggle on the platform: sent twice, the second undoes
// the first. It goes out once, like join and delete.
TEST(ActionsSentOnce, DockingPauseAndResume) {
  std::mutex m;
  int sent = 0;
  RawServer server([&](int fd, const std::string& head) {
    const std::string path = requestPath(head);
    const bool toggle = path.rfind("/yh_zs_fhzt/", 0) == 0;
    int n = 0;
    {
      std::lock_guard lock(m);
      if (toggle) n = ++sent;
    }
    if (toggle && n == 1) return false;  // closed without a reply
    const std::string list = "\xD5\xFD\xB3\xA3#c-ZS2026A0001MOU#c-app#c-0.40#c-m#c-500#c-t#c-0#c-0";
    RawServer::send(fd, RawServer::reply(path.rfind("/yh_zs_lb/", 0) == 0 ? list : "0|x"));
    return true;
  });
  RequestContext context;
  context.credentials = {"demo01", "demo123456"};
  context.dockingAddress = server.hostPort();
  ManualClock clock;
  DockingListModel own, published;
  DockingCommands commands(own, published, fixedRequestContext(context), clock);
  std::thread worker([&] {
    commands.loadDockings(nullptr);  // a query first: its connection is kept for reuse
    ASSERT_EQ(own.snapshot().rows.size(), 1u);
    commands.switchDocking(own.generation(), 0, true, nullptr);
  });
  worker.join();
  std::lock_guard lock(m);
  EXPECT_EQ(sent, 1);
}

// Queries keep sharing one connection; actions never use or leave one for reuse.
TEST(ActionsSentOnce, QueriesReuseActionsTakeTheirOwnConnection) {
  std::mutex m;
  std::vector<std::string> seen;
  RawServer server([&](int fd, const std::string& head) {
    {
      std::lock_guard lock(m);
      seen.push_back(requestPath(head));
    }
    RawServer::send(fd, RawServer::reply("1|ok"));
    return true;
  });
  const Credentials who{"u", "p"};
  std::thread worker([&] {
    for (bool action : {false, false, true, false, true}) {
      ApiRequest r(server.hostPort(), action ? "yh_qh" : "yh_gx", who);
      EXPECT_EQ(
          askPlatform(r, action ? RequestKind::Action : RequestKind::Query, nullptr).value_or("?"),
          "1|ok");
    }
  });
  worker.join();
  {
    std::lock_guard lock(m);
    EXPECT_EQ(seen.size(), 5u);
  }
  // The three queries share one connection; each action had one of its own.
  EXPECT_EQ(server.accepted(), 3);
}

// ---------- what counts as the platform's reply ----------

TEST(PlatformReply, OnlyAPlatformReplyEndsAWait) {
  struct Case {
    const char* name;
    std::string wire;  // the whole reply
    std::string polled;
    std::string asked;
  };
  const std::string big(kPlatformReplyLimit + 1, 'a');
  const Case cases[] = {
      {"platform text", RawServer::reply("0|138|\xC3\xBB\xD3\xD0"), "0|138|没有", "0|138|没有"},
      {"server error", RawServer::reply("0|x|y", "500 Internal Server Error"), "", "0|x|y"},
      {"HTML page", RawServer::reply("<html><body>busy</body></html>"), "",
       "<html><body>busy</body></html>"},
      {"HTML after blanks", RawServer::reply("\r\n  <!DOCTYPE html>x"), "",
       "\r\n  <!DOCTYPE html>x"},
      {"binary garbage", RawServer::reply(std::string("\x01\x02\xff\x00zz", 6)), "",
       "\x01\x02\xEF\xBF\xBD"},
      {"over the limit", RawServer::reply(big), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](int fd, const std::string&) {
      RawServer::send(fd, c.wire);
      return true;
    });
    ApiRequest r(server.hostPort(), "yh_qm", Credentials{"u", "p"});
    EXPECT_EQ(askPlatform(r, RequestKind::Poll, nullptr).value_or("?"), c.polled);
    EXPECT_EQ(askPlatform(r, RequestKind::Query, nullptr).value_or("?"), c.asked);
    EXPECT_EQ(askPlatform(r, RequestKind::Action, nullptr).value_or("?"), c.asked);
  }
}

TEST(PlatformReply, ClipKeepsWholeCharacters) {
  EXPECT_EQ(clipPlatformText("短信内容", 2), "短信…");
  EXPECT_EQ(clipPlatformText("短信", 2), "短信");
  EXPECT_EQ(clipPlatformText("", 2), "");
}

// ---------- credentials on redirects ----------

TEST(Redirects, AnotherOriginGetsNoCredentialsAndNoReferer) {
  std::mutex m;
  std::string otherHead, sameHead;
  RawServer other([&](int fd, const std::string& head) {
    {
      std::lock_guard lock(m);
      otherHead = head;
    }
    RawServer::send(fd, RawServer::reply("other"));
    return true;
  });
  RawServer site([&](int fd, const std::string& head) {
    const std::string path = requestPath(head);
    if (path.find("/away/") == 0) {
      RawServer::send(fd,
                      RawServer::reply("", "302 Found", "Location: " + other.base() + "/x\r\n"));
    } else if (path.find("/stay/") == 0) {
      RawServer::send(fd, RawServer::reply("", "302 Found", "Location: /here\r\n"));
    } else {
      {
        std::lock_guard lock(m);
        sameHead = head;
      }
      RawServer::send(fd, RawServer::reply("here"));
    }
    return true;
  });
  const std::string headers = "Cookie: sid=abc\r\nAuthorization: Basic dTpw";
  const std::string secret = "password=s3cretPass";

  EXPECT_EQ(fetchUrlWithHeaders(site.base() + "/away/username=u&" + secret, headers), "other");
  std::unique_lock lock(m);
  EXPECT_EQ(otherHead.find("s3cretPass"), std::string::npos) << otherHead;
  EXPECT_EQ(otherHead.find("Cookie"), std::string::npos) << otherHead;
  EXPECT_EQ(otherHead.find("Authorization"), std::string::npos) << otherHead;
  EXPECT_EQ(otherHead.find("sid=abc"), std::string::npos) << otherHead;

  // On its own origin the request keeps its headers, and still names no password.
  lock.unlock();
  EXPECT_EQ(fetchUrlWithHeaders(site.base() + "/stay/username=u&" + secret, headers), "here");
  lock.lock();
  EXPECT_NE(sameHead.find("sid=abc"), std::string::npos) << sameHead;
  EXPECT_EQ(sameHead.find("s3cretPass"), std::string::npos) << sameHead;
}

TEST(Redirects, OriginOfAUrl) {
  EXPECT_EQ(urlOrigin("http://Example.com/a"), "http://example.com:80");
  EXPECT_EQ(urlOrigin("example.com:80/a"), "http://example.com:80");
  EXPECT_EQ(urlOrigin("https://u:p@h:8443/x?y"), "https://h:8443");
  EXPECT_NE(urlOrigin("http://h:81/"), urlOrigin("http://h:82/"));
  EXPECT_NE(urlOrigin("http://h/"), urlOrigin("https://h/"));
}

// ---------- the update: key, download, unpacking ----------

TEST(UpdateKey, TheDefaultBuildHasNoKeyAndSoVerifiesNothing) {
  // Tests build without SMSDESK_UPDATE_PUBLIC_KEY: the default must not be a key whose
  // private half anyone holds.
  EXPECT_EQ(Settings::defaults().updatePublicKey, "");
  EXPECT_FALSE(updateKeyUsable(Settings::defaults().updatePublicKey));
  EXPECT_FALSE(updateKeyUsable("not a key"));
  EXPECT_TRUE(updateKeyUsable(std::string(64, 'a')));
}

class UpdateDownload : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("smsdesk-trust-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = dir_ / "dadaz.zip";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path dir_, target_;
};

// The bar follows Content-Length and the bytes received while the package streams into a
// hidden file beside its target.
TEST_F(UpdateDownload, ProgressFollowsTheBytesReceived) {
  const std::string firstHalf(300000, 'a'), secondHalf(300000, 'b');
  std::mutex m;
  std::condition_variable cv;
  bool goOn = false;
  RawServer server([&](int fd, const std::string&) {
    RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n" + firstHalf);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return goOn; });
    RawServer::send(fd, secondHalf);
    return true;
  });
  DownloadProgress progress;
  bool ok = false;
  std::thread worker(
      [&] { ok = downloadFile(server.base() + "/dadaz.zip", target_.string(), progress); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (progress.done.load() < 300000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(progress.total.load(), 600000);
  EXPECT_EQ(progress.done.load(), 300000);
  EXPECT_FALSE(fs::exists(target_));
  const auto during = names();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".dadaz.zip.", 0), 0u) << during[0];
  {
    std::lock_guard lock(m);
    goOn = true;
  }
  cv.notify_all();
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(progress.done.load(), 600000);
  EXPECT_EQ(names(), std::vector<std::string>{"dadaz.zip"});
  EXPECT_EQ(fs::file_size(target_), 600000u);
}

TEST_F(UpdateDownload, RefusesOversizeAndShortPackages) {
  struct Case {
    const char* name;
    std::string wire;
  };
  const Case cases[] = {
      {"announced above the limit",
       "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'x')},
      {"no length, more than the limit",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'x')},
      {"shorter than announced",
       "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + std::string(100, 'x')},
      {"not found", RawServer::reply("<html>404</html>", "404 Not Found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](int fd, const std::string&) {
      RawServer::send(fd, c.wire);
      return false;  // then close
    });
    DownloadProgress progress;
    EXPECT_FALSE(
        downloadFile(server.base() + "/dadaz.zip", target_.string(), progress, nullptr, 1000));
    EXPECT_TRUE(names().empty());
  }
}

void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : files) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_BEST_COMPRESSION, 1),
              ZIP_OK);
    zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
}

TEST_F(UpdateDownload, UnpackingRefusesAZipBombBeforeWritingAnything) {
  const fs::path program = dir_ / "program";
  fs::create_directories(program);
  const fs::path zip = dir_ / "bomb.zip";
  // 4 MB of zeros compress to a few KB.
  writeZip(zip, {{"a.bin", std::string(4 << 20, '\0')}, {"b.bin", std::string(4 << 20, '\0')}});
  ASSERT_LT(fs::file_size(zip), 100000u);

  struct Case {
    const char* name;
    UnpackLimits limits;
    UnpackStatus status;
  };
  const Case cases[] = {
      {"total above the cap", {6ull << 20, 100}, UnpackStatus::TooLarge},
      {"too many entries", {1ull << 30, 1}, UnpackStatus::TooLarge},
      {"within both", {9ull << 20, 2}, UnpackStatus::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(program);
    fs::create_directories(program);
    EXPECT_EQ(unpackPackage(zip.string(), program.string(), c.limits).status, c.status);
    EXPECT_EQ(fs::is_empty(program), c.status != UnpackStatus::Ok);
  }
}

}  // namespace
}  // namespace smsdesk
