// "租用记录": the user's rentals, ended ones included, and their renewal. Picking a row
// copies its number; "续费" renews the number in the box for the chosen duration. A renewal in
// flight is always answered: closing the window meanwhile only hides it until then.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/channels/rental_commands.h"
#include "gui/common/command.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace smsdesk::gui {

class RentalRecordsWindow : public QWidget {
  Q_OBJECT
 public:
  RentalRecordsWindow(channels::ChannelContextProvider context, QWidget* parent = nullptr);

  // True once the list and the durations have come (or failed to).
  bool loaded() const { return loaded_; }
  // "续费记录" while it is open.
  QWidget* renewalsWindow() const { return renewals_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void renew();
  void rowPicked();

  channels::ChannelContextProvider context_;
  QTreeWidget* view_ = nullptr;
  QLineEdit* number_ = nullptr;
  QComboBox* durations_ = nullptr;
  QPointer<QWidget> renewals_;
  bool loaded_ = false;
  bool renewing_ = false;
  bool closeWhenAnswered_ = false;
  TaskStopper stopper_;
};

}  // namespace smsdesk::gui
