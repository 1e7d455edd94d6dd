/*
 * Loads a channel's records once, on opening, and shows them as a plain list whose selected line
 * goes to the clipboard. The request runs on the pool and its lines return to `fillLines()` on the
 * window's thread.
 */
#include "gui/channels/sms_records_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

SmsRecordsWindow::SmsRecordsWindow(const channels::ChannelContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("短信记录（最近100条记录）"));
  setWindowTitle(QStringLiteral("短信记录（最近100条记录）"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(700, 511);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("列表框1"));
  list_->setSortingEnabled(false);  // the platform's order
  layout->addWidget(list_, 1);
  auto* back = new QPushButton(QStringLiteral("返回"));
  back->setObjectName(QStringLiteral("按钮6"));
  layout->addWidget(back, 0, Qt::AlignRight);
  connect(back, &QPushButton::clicked, this, &QWidget::close);
  // The selection, not the current row: the view makes a row current on its own when it gets
  // the focus, and that must copy nothing.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // The signal also comes when a selection is cleared, and `front()` needs a list that is not
    // empty.
    if (selected.isEmpty()) return;
    QGuiApplication::clipboard()->setText(selected.front()->text());
    MessageBox::question(this, QStringLiteral("复制成功"));
  });

  // The context is captured by copy because the constructor's reference may be gone when the work
  // runs. The captured shared pointer keeps the signal behind `stop.get()` alive for the whole
  // request, even if the window is deleted.
  runCommand(
      this,
      [context, stop = stopper_.signal()] {
        return channels::loadChannelSmsRecords(context, stop.get());
      },
      [this](const std::vector<std::string>& lines) { fillLines(lines); });
}

void SmsRecordsWindow::fillLines(const std::vector<std::string>& lines) {
  // Blocked so that replacing the rows cannot set off the copying and its message.
  const QSignalBlocker block(list_);
  list_->clear();
  for (const std::string& line : lines) list_->addItem(toQt(line));
  loaded_ = true;
}

}  // namespace smsdesk::gui
