#pragma once

class QApplication;

namespace smsdesk::gui {
// The client's own look on top of Fusion.
void applyLook(QApplication& app);
}  // namespace smsdesk::gui
