/*
 * Turns a piece of text into a checked web URL and hands only such URLs to the desktop's browser;
 * openWebAddress() relies on webAddress() returning an invalid QUrl for whatever it rejects.
 */
#include "gui/account/web_address.h"

#include <QDesktopServices>

namespace smsdesk::gui {

QUrl webAddress(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  QUrl url(trimmed, QUrl::StrictMode);
  if (url.scheme().isEmpty()) url = QUrl(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty())
    return {};
  return url;
}

bool openWebAddress(const QString& text) {
  const QUrl url = webAddress(text);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace smsdesk::gui
