// Collects what the windows hand to the desktop's URL handlers, so that a test sees the
// address a button opens and no browser starts. A test registers it for its schemes with
// QDesktopServices::setUrlHandler(scheme, &recorder, "open").
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace smsdesk::test {

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  void open(const QUrl& url);
};

}  // namespace smsdesk::test
