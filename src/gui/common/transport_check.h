// The network library is loaded at the first request, not at start-up. When it is missing,
// no request can ever be answered: the user is told so once, plainly, instead of meeting
// one empty answer after another.
#pragma once

class QWidget;

namespace smsdesk::gui {

// The text of that one message box.
extern const char* const kTransportMissingText;

// After the first request: a message box on `window` when that request found the library
// missing. Never blocks; shows the box at most once per process.
void reportMissingTransport(QWidget* window);

}  // namespace smsdesk::gui
