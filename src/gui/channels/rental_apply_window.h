// "租用": apply for the rental of foreign numbers: country, duration and count. The count's
// "+" and "-" and the checks before the request are local; the platform's answer is shown as
// it came. An application in flight is always answered: closing the window (or the window of
// the rented numbers) meanwhile only hides it until the answer has been shown.
#pragma once

#include <QWidget>

#include "core/channels/rental_commands.h"
#include "gui/common/command.h"

class QComboBox;
class QLineEdit;

namespace smsdesk::gui {

class RentalApplyWindow : public QWidget {
  Q_OBJECT
 public:
  RentalApplyWindow(channels::ChannelContextProvider context, QWidget* parent = nullptr);

  // True once the countries and the durations have come (or failed to).
  bool loaded() const { return loaded_; }

 Q_SIGNALS:
  // An application went out (or was refused for its count of 0): the rented numbers are to
  // be listed anew.
  void rentedNumbersChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void apply();

  channels::ChannelContextProvider context_;
  QComboBox* countries_ = nullptr;
  QComboBox* durations_ = nullptr;
  QLineEdit* count_ = nullptr;
  bool loaded_ = false;
  bool applying_ = false;
  bool closeWhenAnswered_ = false;
  TaskStopper stopper_;
};

}  // namespace smsdesk::gui
