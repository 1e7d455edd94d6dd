// The window "申请项目": applications for a receive-SMS or a send-SMS project. Opened modal
// to the main window by "添加项目"; keeps nothing when closed.
#pragma once

#include <QDialog>

#include "core/projects/project_application.h"
#include "core/session/request_context.h"
#include "gui/common/command.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace smsdesk::gui {

class ProjectApplicationWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProjectApplicationWindow(RequestContextProvider context, QWidget* parent = nullptr);

  void applyReceiveProject();
  void applySendProject();

 Q_SIGNALS:
  // An application's outcome has been shown.
  void applicationDone();

 private:
  using Apply = ApplicationOutcome (*)(const RequestContext&, std::string_view, std::string_view,
                                       const StopSignal*);
  QWidget* buildReceivePage();
  QWidget* buildSendPage();
  void apply(Apply call, QLineEdit* first, QLineEdit* second, QPushButton* button);

  RequestContextProvider context_;
  TaskStopper stopper_;
  QRadioButton* receive_;
  QRadioButton* send_;
  QTabWidget* pages_;
  QLineEdit* receiveName_;
  QLineEdit* sampleSms_;
  QPushButton* receiveButton_;
  QLineEdit* sendName_;
  QLineEdit* sendNumbers_;
  QPushButton* sendButton_;
};

}  // namespace smsdesk::gui
