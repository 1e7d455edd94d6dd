/*
 * Shows the announcement in a modal window filled by one text box; text() reads that box back, not
 * the string passed in.
 */
#include "gui/app/announcement_window.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "gui/common/control_names.h"

namespace smsdesk::gui {

AnnouncementWindow::AnnouncementWindow(const QString& announcement, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("公告"));
  resize(576, 411);
  setModal(true);
  box_ = new QPlainTextEdit(this);
  box_->setObjectName(names::kAnnouncementText);
  // Set as plain text, so tags in the announcement show literally.
  box_->setPlainText(announcement);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box_);
}

QString AnnouncementWindow::text() const { return box_->toPlainText(); }

}  // namespace smsdesk::gui
