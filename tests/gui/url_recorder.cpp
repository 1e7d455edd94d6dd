/*
 * QDesktopServices routes each captured scheme to the open() slot, found by its name, and the
 * remembered schemes let release() unregister exactly those.
 */
#include "url_recorder.h"

#include <QDesktopServices>

namespace smsdesk::test {

void UrlRecorder::capture(std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes) {
    schemes_ << QString::fromLatin1(scheme);
    QDesktopServices::setUrlHandler(schemes_.back(), this, "open");
  }
}

void UrlRecorder::release() {
  for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  // Emptied so that a later release(), such as the destructor's, unregisters nothing twice.
  schemes_.clear();
}

void UrlRecorder::open(const QUrl& url) { urls << url; }

}  // namespace smsdesk::test
