// The yardstick: a Qt Widgets window left idle for the given seconds; prints the CPU time
// (ms) the process used over that time.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "bench_support.h"

static double processCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  QLabel window(QStringLiteral("idle"));
  window.resize(482, 588);
  window.show();
  smsdesk::bench::Heartbeat heartbeat;  // as the measured client runs it
  heartbeat.start();
  double start = 0;
  QTimer::singleShot(500, &app, [&] {
    start = processCpuMs();
    QTimer::singleShot(seconds * 1000, &app, [&] {
      std::printf("%.1f\n", processCpuMs() - start);
      QApplication::quit();
    });
  });
  return app.exec();
}
