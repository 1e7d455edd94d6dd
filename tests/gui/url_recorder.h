// Collects what the windows hand to the desktop's URL handlers, so that a test sees the
// address a button opens and no browser starts.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <initializer_list>

namespace smsdesk::test {

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  ~UrlRecorder() override { release(); }
  // Becomes the handler of `schemes` until release().
  void capture(std::initializer_list<const char*> schemes);
  void release();

  QList<QUrl> urls;
 public Q_SLOTS:
  void open(const QUrl& url);

 private:
  QStringList schemes_;
};

}  // namespace smsdesk::test
