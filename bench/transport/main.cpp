// bench-transport [N]: N sequential platform-like GET requests (default 2000) against a
// loopback server, through one reused WebClient (as a polling worker does), through getText
// (a new client per call), and through a bare libcurl loop reusing one easy handle.
// Prints the times, ours / bare libcurl, and the TCP connections the server accepted.
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "core/net/web_client.h"
#include "counting_queue.h"

namespace {

using smsdesk::test::CountingQueue;

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Run {
  double seconds = 0;
  int connections = 0;
  int failures = 0;
  int served = 0;
};

template <class Body>
Run measure(int n, std::atomic<int>& accepted, std::atomic<int>& served, Body&& body) {
  Run run;
  const int before = accepted.load();
  const int servedBefore = served.load();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (!body(i)) ++run.failures;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.connections = accepted.load() - before;
  run.served = served.load() - servedBefore;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

  std::atomic<int> accepted{0};
  httplib::Server server;
  server.new_task_queue = [&accepted] { return new CountingQueue(accepted, 8); };
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(2);
  // httplib writes headers and body apart; without TCP_NODELAY every reply waits for the
  // client's delayed ACK. Accepted sockets inherit the option from the listener.
  server.set_socket_options([](int sock) {
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  });
  // "0|还没有接收到短信，请过3秒再试" in GBK: the commonest poll reply.
  const std::string reply =
      "0|\xBB\xB9\xC3\xBB\xD3\xD0\xBD\xD3\xCA\xD5\xB5\xBD\xB6\xCC\xD0\xC5\xA3\xAC\xC7\xEB"
      "\xB9\xFD"
      "3"
      "\xC3\xEB\xD4\xD9\xCA\xD4";
  std::atomic<int> served{0};
  server.Get(R"(/yh_qm/.*)", [&reply, &served](const httplib::Request&, httplib::Response& res) {
    served.fetch_add(1);
    res.set_content(reply, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto url = [&base](int i) {
    return base + "/yh_qm/username=bench&password=secret&xmid=1234&hm=1380000" +
           std::to_string(1000 + i % 9000);
  };

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string sink;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)");
  const auto bareOnce = [&](int i) {
    const std::string u = url(i);
    curl_easy_setopt(easy, CURLOPT_URL, u.c_str());
    sink.clear();
    return curl_easy_perform(easy) == CURLE_OK && !sink.empty();
  };

  smsdesk::WebClient client;
  const auto clientOnce = [&](int i) {
    client.setTimeouts(15000, 15000, 15000, 15000);
    client.open("GET", url(i));
    client.sendText();
    return client.status() == 200 && !client.responseText().empty();
  };
  const auto getTextOnce = [&](int i) { return !smsdesk::getText(url(i)).empty(); };

  // Warm-up, then the best of five rounds each, so a busy shared machine skews less.
  for (int i = 0; i < 50; ++i) {
    bareOnce(i);
    clientOnce(i);
    getTextOnce(i);
  }
  Run bare, ours, oneShot;
  bare.seconds = ours.seconds = oneShot.seconds = 1e9;
  const auto keepBest = [](Run& best, const Run& r) {
    if (r.seconds < best.seconds) best = r;
  };
  // The order turns each round, so no loop always runs right after the same other one.
  const std::function<void()> loops[] = {
      [&] { keepBest(bare, measure(n, accepted, served, bareOnce)); },
      [&] { keepBest(ours, measure(n, accepted, served, clientOnce)); },
      [&] { keepBest(oneShot, measure(n, accepted, served, getTextOnce)); },
  };
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < 3; ++k) loops[(round + k) % 3]();

  const auto line = [n](const char* name, const Run& r, const Run& ref) {
    std::printf(
        "%-28s %8.3f s  %7.1f us/req  ratio %5.2f  connections/100 req %5.2f  served %d  failures "
        "%d\n",
        name, r.seconds, r.seconds * 1e6 / n, r.seconds / ref.seconds, 100.0 * r.connections / n,
        r.served, r.failures);
  };
  std::printf("bench-transport: %d sequential GETs per run, best of 5, loopback\n", n);
  line("bare libcurl (one handle)", bare, bare);
  line("WebClient (one reused)", ours, bare);
  line("getText (new client/call)", oneShot, bare);

  curl_easy_cleanup(easy);
  server.stop();
  listener.join();
  return (ours.failures || oneShot.failures || bare.failures) ? 1 : 0;
}
