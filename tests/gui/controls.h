// Finding a window's controls by their object names, as the GUI tests click them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QtGlobal>
#include <QtTest>

namespace smsdesk::test {

// The child control named `name`; the test stops at once when the window lacks it.
template <class T>
T* child(QObject* parent, const char* name) {
  T* c = parent->findChild<T*>(QString::fromUtf8(name));
  if (!c) qFatal("no control %s", name);
  return c;
}

// Clicks the push button `name` of `parent` with the mouse.
inline void click(QWidget* parent, const char* name) {
  QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

// A window or widget the test drives that may be deleted under it (closed with
// WA_DeleteOnClose, say): it reads null once the object is gone, as a QPointer does, but
// using it then stops the test with a message, where a QPointer would hand out a null
// pointer to dereference.
template <class T>
class Watched {
 public:
  Watched() = default;
  Watched(T* object) : object_(object) {}  // implicit, as a pointer converts
  Watched& operator=(T* object) {
    object_ = object;
    return *this;
  }

  T* get() const {
    T* object = object_.data();
    if (!object) qFatal("%s used after it was deleted", T::staticMetaObject.className());
    return object;
  }
  T* operator->() const { return get(); }
  operator T*() const { return get(); }

  // Whether the object still lives; never stops the test.
  explicit operator bool() const { return !object_.isNull(); }
  bool operator!() const { return object_.isNull(); }

 private:
  QPointer<T> object_;
};

}  // namespace smsdesk::test
