// Plugs the project list page (page 0) and the send-SMS page (page 4) with their picture
// buttons into the main window. Call once before the main window is made.
#pragma once

namespace smsdesk::gui {

void registerProjectPages();

}  // namespace smsdesk::gui
