// "开发者API说明": the platform's programmatic interface, read-only, not modal.
#pragma once

#include <QString>
#include <QWidget>

namespace smsdesk::gui {

// The document with every "服务器IP" replaced by `lineAddress` (the bare line address).
QString developerDocument(const QString& lineAddress);

class DeveloperDocWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DeveloperDocWindow(const QString& lineAddress, QWidget* parent = nullptr);
};

}  // namespace smsdesk::gui
