// The yardstick: a Qt Widgets program showing one window, printing its peak resident memory.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("minimal"));
  window.resize(1111, 689);
  window.show();
  QTimer::singleShot(500, &app, [] {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmHWM:"))
        std::printf("%s\n", line.simplified().mid(6).trimmed().constData());
    QApplication::quit();
  });
  return app.exec();
}
