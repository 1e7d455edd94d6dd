// The network library is loaded at the first request, not at start-up. When it is missing,
// no request can ever be answered: the user is told so once, plainly, instead of meeting
// one empty answer after another.
#pragma once

class QWidget;

namespace smsdesk::gui {

// The text of that one message box.
extern const char* const kTransportMissingText;

// Loads the library on a worker; when it cannot be loaded, a message box on `window`.
void checkTransport(QWidget* window);

}  // namespace smsdesk::gui
