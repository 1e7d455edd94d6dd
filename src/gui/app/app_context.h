// What the windows of one client process share: the settings, the one Session, and where
// the client keeps its data and program files.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "session/session.h"
#include "session/settings.h"

class QWidget;

namespace smsdesk::gui {

class SingleInstance;

struct AppContext {
  Settings settings;
  Session session;
  QString dataRoot;        // FileDb root (per-user data directory)
  QString programDir;      // where the update package is unpacked
  QString executablePath;  // started again after an update
  QStringList restartArguments;
  bool exitWhenShown = false;
  SingleInstance* instance = nullptr;  // released before an updated copy is started
};

// The hand-over after the announcement: the main window registers a factory here. It gets
// the login window, hidden by then, which its first activation may delete. Without a
// factory the client ends.
using MainWindowFactory = std::function<QWidget*(AppContext& context, QWidget* loginWindow)>;
void setMainWindowFactory(MainWindowFactory factory);
const MainWindowFactory& mainWindowFactory();

}  // namespace smsdesk::gui
