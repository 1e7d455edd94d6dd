// The rental windows' list views (超级列表框_取码_列表框), and the windows that are nothing
// but one: "短信记录" of the rented numbers, "申请记录" and "续费记录". Each lists its records
// once, when it opens.
#pragma once

#include <QWidget>

#include "core/channels/rental_commands.h"
#include "gui/common/command.h"

class QTreeWidget;

namespace smsdesk::gui {

// A report-style view with `columns`, rows in the platform's order, not editable.
QTreeWidget* makeRentalListView(const std::vector<std::string>& columns);
void fillRentalListView(QTreeWidget* view, const channels::ListRows& rows);

class RentalListWindow : public QWidget {
  Q_OBJECT
 public:
  RentalListWindow(const channels::RentalList& list, const channels::ChannelContext& context,
                   QWidget* parent = nullptr);

  // True once the records have come (or failed to).
  bool loaded() const { return loaded_; }

 private:
  QTreeWidget* view_ = nullptr;
  bool loaded_ = false;
  TaskStopper stopper_;
};

}  // namespace smsdesk::gui
