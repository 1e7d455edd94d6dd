#pragma once

#include <QIcon>

class QApplication;

namespace smsdesk::gui {
// The client's own look on top of Fusion.
void applyLook(QApplication& app);

// The picture `name` of the picture buttons (":/smsdesk/icons/NAME.png"). One icon per
// picture, shared by every button that shows it: the file is read once, and each size drawn
// once for all of them. GUI thread only.
QIcon toolIcon(const char* name);
}  // namespace smsdesk::gui
