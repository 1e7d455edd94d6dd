// The windows against every way the platform can fail: the login window's sign-in, the
// catalogue page's load and the update window's download each meet every fault at once, while a
// heartbeat on the GUI thread measures its longest stall. Each must end in a failure or in
// nothing (never a success), keep the stored data as it was, and never block the GUI thread.
//
// The longest stall is printed with the matrix; only a stall of seconds, which only a blocking
// call on the GUI thread explains, fails the test (speed itself is measured in bench/).
#include <minizip/zip.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <cstdio>
#include <ctime>

#include "controls.h"
#include "core/filedb/remembered_account.h"
#include "core/net/service_addresses.h"
#include "core/net/text.h"
#include "core/session/request_context.h"
#include "gui/account/update_window.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/common/command.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/projects/catalogue_page.h"
#include "refusing_port.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using nlohmann::json;

namespace {

using test::child;

// A stall this long is no slow machine: something blocked the GUI thread.
constexpr qint64 kGrossStallMs = 2000;
// The update window waits minutes for a byte of its package; the test closes it instead.
constexpr int kWaitMs = 60000;

QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

QMap<QString, QByteArray> snapshot(const QString& dir) {
  QMap<QString, QByteArray> out;
  QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    out[QDir(dir).relativeFilePath(p)] = QFileInfo(p).isDir() ? QByteArray("/") : readFile(p);
  }
  return out;
}

QByteArray zipOf(const QString& path, const std::string& name, const std::string& data) {
  zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
  zip_fileinfo info{};
  zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION, 0);
  zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
  zipCloseFileInZip(z);
  zipClose(z, nullptr);
  const QByteArray bytes = readFile(path);
  QFile::remove(path);
  return bytes;
}

std::string base64(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The longest gap between two ticks of a 5 ms timer is the longest stall of the GUI thread;
// the thread's CPU time in that gap tells its own work from waiting for a core.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const qint64 cpu = threadCpuNs();
      if (last_ && now - last_ > longest_) {
        longest_ = now - last_;
        longestCpu_ = cpu - lastCpu_;
      }
      last_ = now;
      lastCpu_ = cpu;
    });
  }
  void start() {
    last_ = longest_ = longestCpu_ = 0;
    clock_.start();
    timer_.start(5);
  }
  void stop() { timer_.stop(); }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }
  double longestCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }

 private:
  static qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0, lastCpu_ = 0, longestCpu_ = 0;
};

// Sleeps in the event loop until an event comes, at most 20 ms, so the heartbeat keeps ticking
// and nothing spins.
void waitForEvents() {
  QTimer wake;
  wake.start(20);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    waitForEvents();
  }
  return true;
}

enum class Where { Normal, Down, Refused, Sim };

struct Column {
  const char* name;
  Where where;
  json fault;  // port and line are added per window
  bool holds = false;
};

std::string truncatedGbk() {
  std::string gbk = utf8ToGbk("0|系统维护中,请稍后再试");
  gbk.pop_back();
  return gbk;
}

std::string garbage() {
  std::string g("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (int i = 0; i < 4096; ++i) g += static_cast<char>((i * 7919 + 13) & 0xff);
  return g;
}

std::vector<Column> columns() {
  std::string lookalike;
  while (lookalike.size() < 1024)
    lookalike += "1|获取成功|3|4|5|6|7|8|9|10|11|12|13|14|15|16|1000#c-名#c-1#c-0#c-0#c+";
  return {
      {"none (control)", Where::Normal, nullptr},
      {"platform down", Where::Down, nullptr},
      {"refused", Where::Refused, nullptr},
      {"hang past time-out", Where::Sim, {{"mode", "hang"}, {"holdMs", 120000}}, true},
      {"close, no byte", Where::Sim, {{"mode", "close"}}},
      {"close mid-body", Where::Sim, {{"mode", "partial"}}},
      {"TCP reset", Where::Sim, {{"mode", "reset"}}},
      {"HTTP 500 page", Where::Sim, {{"mode", "status"}, {"status", 500}}},
      {"garbage bytes", Where::Sim, {{"mode", "raw"}, {"rawBase64", base64(garbage())}}},
      {"50 MB reply",
       Where::Sim,
       {{"mode", "raw"},
        {"rawBase64", base64(lookalike)},
        {"repeat", 50 * 1024 * 1024 / lookalike.size()}}},
      {"truncated GBK", Where::Sim, {{"mode", "raw"}, {"rawBase64", base64(truncatedGbk())}}},
      {"redirect loop", Where::Sim, {{"mode", "redirect"}, {"hops", 1000}}},
      {"redirect other host", Where::Sim, {{"mode", "redirect"}}},
  };
}

int portOf(const std::string& hostPort) {
  return std::stoi(hostPort.substr(hostPort.rfind(':') + 1));
}

QString clipped(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('|'), QLatin1Char('/'));
  return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

}  // namespace

class FaultMatrixTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { MessageBox::setAnswerAll(true); }

  void windowsMeetEveryFault() {
    test::SimServer sim(test::SimServer::Options{nullptr, true});
    QString table = QStringLiteral(
        "\n| window | fault | outcome | s | longest GUI stall ms (of it on CPU) |\n"
        "|---|---|---|---|---|\n");
    double worstStall = 0;
    for (const Column& col : columns()) {
      const QString name = QString::fromUtf8(col.name);
      sim.clearFaults();
      sim.reset();
      QTemporaryDir dir;
      AppContext context;
      context.settings = Settings::defaults();
      context.settings.line1 = sim.line();
      context.settings.line2 = sim.line();
      context.settings.websiteHost = sim.websiteHost();
      context.dataRoot = dir.filePath(QStringLiteral("data"));
      context.programDir = dir.filePath(QStringLiteral("program"));
      context.executablePath = QStringLiteral("/bin/true");
      QDir().mkpath(context.dataRoot);
      QDir().mkpath(context.programDir);
      readRememberedAccount(toStd(context.dataRoot));
      QVERIFY(writeRememberedAccount(toStd(context.dataRoot), "demo01", "demo123456"));
      {
        QFile program(context.programDir + QStringLiteral("/smsdesk"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("old program");
      }
      const QByteArray package =
          zipOf(dir.filePath(QStringLiteral("made.zip")), "smsdesk", "new program");
      context.settings.updatePublicKey = sim.publishUpdate(package.toStdString(), nullptr, "12.3");

      // The login window, started with the platform working.
      LoginWindow login(context);
      {
        QSignalSpy finished(&login, &LoginWindow::startUpFinished);
        login.show();
        login.startUp();
        QVERIFY(finished.wait(20000));
      }
      // Announced once the login has started, so that it opens no update window of its own.
      sim.setVersion("用户端最新版本号:12.3");
      child<QLineEdit>(&login, names::kUserName)->setText(QStringLiteral("demo01"));
      child<QLineEdit>(&login, names::kPassword)->setText(QStringLiteral("demo123456"));

      // The catalogue page reads its address from this session.
      Session pageSession;
      pageSession.update([&](SessionData& d) {
        d.lineAddress = sim.line();
        d.services = ServiceAddresses::build(sim.line());
        d.user = "demo01";
        d.password = "demo123456";
      });
      CataloguePage page(sessionRequestContext(pageSession));
      page.show();

      // Where each window's requests go, and the fault for them.
      const std::string account = ServiceAddresses::build(sim.line()).accountAddress;
      const std::string project = ServiceAddresses::build(sim.line()).projectAddress;
      const std::string website = sim.websiteHost();
      std::vector<std::unique_ptr<test::RefusingPort>> refusing;
      if (col.where == Where::Refused) {
        // The platform is up, but the port each window asks refuses.
        refusing.push_back(std::make_unique<test::RefusingPort>(sim.line(), 0));
        QVERIFY(refusing.back()->ok());
        const std::string target = sim.line() + ":" + std::to_string(refusing.back()->port());
        context.session.update([&](SessionData& d) { d.services.accountAddress = target; });
        pageSession.update([&](SessionData& d) { d.services.projectAddress = target; });
        context.settings.websiteHost = target;
      } else if (col.where == Where::Down) {
        // Every port these windows use refuses on another loopback address.
        std::string ip;
        for (int attempt = 1; attempt < 50 && ip.empty(); ++attempt) {
          const std::string candidate =
              "127.253." + std::to_string(::getpid() % 250 + 1) + "." + std::to_string(attempt);
          refusing.clear();
          bool all = true;
          for (const std::string& a : {account, project, website}) {
            refusing.push_back(std::make_unique<test::RefusingPort>(candidate, portOf(a)));
            all = all && refusing.back()->ok();
          }
          if (all) ip = candidate;
        }
        QVERIFY(!ip.empty());
        context.session.update([&](SessionData& d) {
          d.services.accountAddress = ip + ":" + std::to_string(portOf(account));
        });
        pageSession.update([&](SessionData& d) {
          d.services.projectAddress = ip + ":" + std::to_string(portOf(project));
        });
        context.settings.websiteHost = ip + ":" + std::to_string(portOf(website));
      } else if (col.where == Where::Sim) {
        json faults = json::array();
        for (const std::string& a : {account, project, website}) {
          json f = col.fault;
          f["port"] = portOf(a);
          f["line"] = sim.line();
          if (f["mode"] == "redirect" && !f.contains("hops"))
            f["location"] = "http://" + sim.line2() + ":" + std::to_string(portOf(a)) + "/moved/";
          faults.push_back(f);
        }
        sim.injectFault(faults);
      }

      const auto dataBefore = snapshot(context.dataRoot);
      const auto programBefore = snapshot(context.programDir);
      MessageBox::resetRecord();
      Heartbeat heartbeat;
      heartbeat.start();
      QElapsedTimer clock;
      clock.start();

      // All three at once.
      auto* button = child<QPushButton>(&login, names::kLoginButton);
      QTest::mouseClick(button, Qt::LeftButton);
      QVERIFY(!button->isEnabled());
      QSignalSpy shown(&page, &CataloguePage::listShown);
      page.loadCatalogue();
      auto update = std::make_unique<UpdateWindow>(context);
      QSignalSpy updated(update.get(), &UpdateWindow::finishedUpdate);
      update->show();

      double loginSecs = -1, pageSecs = -1, updateSecs = -1;
      bool installed = false;
      QString updateOutcome;
      const bool ended = waitUntil(
          [&] {
            const double now = static_cast<double>(clock.elapsed()) / 1000.0;
            if (loginSecs < 0 && (button->isEnabled() || context.session.snapshot().signedIn))
              loginSecs = now;
            if (pageSecs < 0 && shown.count() > 0) pageSecs = now;
            if (updateSecs < 0 && updated.count() > 0) {
              // Gone at once: an installed update would restart the program.
              updateSecs = now;
              installed = updated.at(0).at(0).toBool();
              updateOutcome = installed ? QStringLiteral("SUCCESS")
                                        : QStringLiteral("failed: \"") + clipped(update->status()) +
                                              QStringLiteral("\"");
              update.reset();
            }
            // A hanging package download waits minutes by design: the other two tell when the
            // hang has outlasted their time-outs, then the window is closed.
            return loginSecs >= 0 && pageSecs >= 0 && (updateSecs >= 0 || col.holds);
          },
          kWaitMs);
      QVERIFY2(ended, col.name);
      if (updateSecs < 0) {
        update.reset();  // closing the window stops its download
        updateSecs = static_cast<double>(clock.elapsed()) / 1000.0;
        updateOutcome = QStringLiteral("closed while waiting");
      }
      heartbeat.stop();
      const double stall = heartbeat.longestMs();
      const double stallCpu = heartbeat.longestCpuMs();
      worstStall = std::max(worstStall, stall);
      requestPool().waitForDone();

      // What each window ended with.
      const bool signedIn = context.session.snapshot().signedIn;
      const QString loginOutcome = signedIn ? QStringLiteral("SUCCESS")
                                   : MessageBox::shownCount() > 0
                                       ? QStringLiteral("failed: \"") +
                                             clipped(MessageBox::lastText()) + QStringLiteral("\"")
                                       : QStringLiteral("silent");
      const int rows = child<QTreeView>(&page, names::kProjectListView)->model()->rowCount();
      const QString pageOutcome =
          rows > 0 ? QStringLiteral("SUCCESS: %1 rows").arg(rows) : QStringLiteral("silent");

      const bool control = col.where == Where::Normal;
      QCOMPARE(signedIn, control);
      QCOMPARE(rows > 0, control);
      QCOMPARE(installed, control);
      if (control) {
        QVERIFY(snapshot(context.dataRoot) != dataBefore);
        QVERIFY(snapshot(context.programDir) != programBefore);
      } else {
        QVERIFY2(snapshot(context.dataRoot) == dataBefore, col.name);
        QVERIFY2(snapshot(context.programDir) == programBefore, col.name);
      }
      if (col.holds) QVERIFY(sim.state()["heldRequests"].get<int>() >= 3);
      QVERIFY2(stall < kGrossStallMs,
               qPrintable(QStringLiteral("%1: the GUI thread stalled %2 ms").arg(name).arg(stall)));

      const auto line = [&](const char* window, const QString& outcome, double secs) {
        table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 (%6) |\n")
                     .arg(QString::fromUtf8(window), name, outcome)
                     .arg(secs, 0, 'f', 1)
                     .arg(stall, 0, 'f', 1)
                     .arg(stallCpu, 0, 'f', 1);
      };
      line("login: sign-in", loginOutcome, loginSecs);
      line("catalogue page: load", pageOutcome, pageSecs);
      line("update window: download", updateOutcome, updateSecs);

      sim.clearFaults();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &login && w != &page) w->deleteLater();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    table +=
        QStringLiteral("\nlongest GUI stall over all columns: %1 ms\n").arg(worstStall, 0, 'f', 1);
    std::fputs(table.toUtf8().constData(), stdout);
    std::fflush(stdout);
  }
};

QTEST_MAIN(FaultMatrixTest)
#include "fault_matrix_test.moc"
