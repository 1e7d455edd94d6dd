// The fair yardstick: what any Qt Widgets client of the platform must carry. One window
// showing Chinese text in the application font (so the CJK font is loaded, as in the client)
// and one HTTPS request through libcurl (so the TLS stack is mapped, as in the client).
// Prints its peak resident memory.
//   bench-ui-fair-floor HTTPS_URL   (CURL_CA_BUNDLE names the CA that signed the server)
#include <curl/curl.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("短信验证码 取号 释放号码 号码加黑 项目列表 发短信 余额"));
  window.resize(1111, 689);
  window.show();
  const std::string url = argc > 1 ? argv[1] : "";
  QTimer::singleShot(100, &app, [url] {
    std::thread request([url] {
      curl_global_init(CURL_GLOBAL_DEFAULT);
      CURL* easy = curl_easy_init();
      std::string body;
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      const CURLcode result = curl_easy_perform(easy);
      if (result != CURLE_OK) std::fprintf(stderr, "request: %s\n", curl_easy_strerror(result));
      curl_easy_cleanup(easy);
    });
    request.join();
    QTimer::singleShot(400, qApp, [] {
      QFile status(QStringLiteral("/proc/self/status"));
      status.open(QIODevice::ReadOnly);
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
          std::printf("%s\n", line.simplified().mid(6).trimmed().constData());
      QApplication::quit();
    });
  });
  return app.exec();
}
