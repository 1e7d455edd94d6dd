// Finding a window's controls by their object names, as the GUI tests click them.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace smsdesk::test {

// The child control named `name`; the test stops at once when the window lacks it.
template <class T>
T* child(QObject* parent, const char* name) {
  T* c = parent->findChild<T*>(QString::fromUtf8(name));
  if (!c) qFatal("no control %s", name);
  return c;
}

}  // namespace smsdesk::test
