// What the windows of one client process share: the settings, the one Session, and where
// the client keeps its data and program files.
#pragma once

#include <QString>
#include <QStringList>

#include "core/session/session.h"
#include "core/session/settings.h"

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

}  // namespace smsdesk::gui
