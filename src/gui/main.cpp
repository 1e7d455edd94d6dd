// smsdesk: the desktop client.
//
//   smsdesk [--config FILE] [--data-dir DIR] [--verbose] [--exit-when-shown]
//
// --config FILE      settings file (default $XDG_CONFIG_HOME/smsdesk/smsdesk.ini)
// --data-dir DIR     per-user data directory (default $XDG_DATA_HOME/smsdesk)
// --verbose          the log also on stderr, with debug lines (the file keeps to info)
// --exit-when-shown  print "smsdesk: login window shown" once the login window is on screen
//                    and exit 0 (used by the start-up benchmark); SMSDESK_EXIT_WHEN_SHOWN=1
//                    does the same.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include "core/account/update_install.h"
#include "core/common/log.h"
#include "core/filedb/remembered_account.h"
#include "gui/app/app_context.h"
#include "gui/app/login_window.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/qt_text.h"
#include "gui/common/single_instance.h"
#include "gui/common/style.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

// Qt's own warnings go to the same log as everything else.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const std::string line = "qt: " + toStd(text);
  switch (type) {
    case QtDebugMsg:
      log::debug(line);
      break;
    case QtInfoMsg:
      log::info(line);
      break;
    case QtWarningMsg:
      log::warn(line);
      break;
    case QtCriticalMsg:
    case QtFatalMsg:
      log::error(line);
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A second copy ends at once, silently, before it builds any window.
  SingleInstance instance;
  if (!instance.acquire()) return 0;

  // Outlives the application object, so the thread pool is drained while workers can still
  // read the session.
  AppContext context;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("smsdesk"));
  QApplication::setApplicationVersion(QString::fromLatin1(kClientVersion));

  QCommandLineParser parser;
  QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("settings file"),
                                  QStringLiteral("FILE"));
  QCommandLineOption dataOption(QStringLiteral("data-dir"), QStringLiteral("data directory"),
                                QStringLiteral("DIR"));
  QCommandLineOption shownOption(QStringLiteral("exit-when-shown"),
                                 QStringLiteral("exit once the login window is shown"));
  QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                   QStringLiteral("also log to stderr, with debug lines"));
  parser.addOptions({configOption, dataOption, verboseOption, shownOption});
  parser.addHelpOption();
  parser.process(app);

  // Nothing is opened here: the file is made by the first line, which comes from a worker.
  log::configure({log::defaultLogPath(), parser.isSet(verboseOption)});
  qInstallMessageHandler(qtMessage);

  const QString config =
      parser.isSet(configOption) ? parser.value(configOption) : toQt(defaultSettingsPath());
  context.settings = loadSettings(QFile::encodeName(config).toStdString());
  context.dataRoot = parser.isSet(dataOption) ? QDir(parser.value(dataOption)).absolutePath()
                                              : toQt(defaultDataRoot());
  context.programDir = QCoreApplication::applicationDirPath();
  // An update cut short (a crash, a power cut) is finished or undone before anything runs.
  recoverInstall(QFile::encodeName(context.programDir).toStdString());
  context.executablePath = QCoreApplication::applicationFilePath();
  context.restartArguments = app.arguments().mid(1);
  context.exitWhenShown = parser.isSet(shownOption) || qgetenv("SMSDESK_EXIT_WHEN_SHOWN") == "1";
  context.instance = &instance;

  applyLook(app);
  // The login window is hidden, not closed, at the hand-over; the end is decided here.
  QApplication::setQuitOnLastWindowClosed(true);

  auto* login = new LoginWindow(context);
  login->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(login, &LoginWindow::handOver, &app, [&context, login] {
    auto* main = new MainWindow(context, login);
    main->show();
  });
  login->show();
  login->startUp();
  const int code = app.exec();
  // Commands still running read the session: they end (their windows stopped them) first.
  requestPool().waitForDone();
  log::info("smsdesk ended");
  log::flush();
  return code;
}
