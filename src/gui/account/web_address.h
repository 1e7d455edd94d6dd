// Opening an address the platform (or the user) gave in the default browser.
#pragma once

#include <QString>
#include <QUrl>

namespace smsdesk::gui {

// The address as a web URL ("http://" in front when it names no scheme); an invalid URL when
// it is not an http or https address with a host.
QUrl webAddress(const QString& text);
// Hands a web address to the browser; anything else (another scheme, a local file, an empty
// text) is not opened. False when nothing was opened.
bool openWebAddress(const QString& text);

}  // namespace smsdesk::gui
