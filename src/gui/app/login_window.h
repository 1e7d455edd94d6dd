// The login window (no caption): start-up checks in the background, sign-in, the two line
// boxes, the forgotten-password hint and the way to registration.
#pragma once

#include <QWidget>

#include "gui/common/command.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QTimer;

namespace smsdesk::gui {

struct AppContext;
class ClickLabel;

class LoginWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LoginWindow(AppContext& context, QWidget* parent = nullptr);
  ~LoginWindow() override;

  // The start-up sequence: update check, then database, probe and remembered account.
  void startUp();

  // Fills the two boxes (registration success).
  void fillAccount(const QString& user, const QString& password);

 Q_SIGNALS:
  // The version check found another version: the update window is open instead.
  void updateStarted();
  // The start-up sequence has finished (boxes restored, or the update window open).
  void startUpFinished();
  // The announcement has closed; the login window is hidden now.
  void handOver();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildSignInBox();
  void connectSignInBox();
  void versionChecked(bool updateDue);
  void openUpdateWindow();
  void lineBoxClicked(bool line1Box, bool ticked);
  void probe();
  void signInClicked();
  void setBusy(bool busy);
  void openAnnouncement();
  void removeUpdateLeftover();

  AppContext& context_;
  TaskStopper stopper_;
  QGroupBox* group_;
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* line1_;
  QCheckBox* line2_;
  QPushButton* loginButton_;
  ClickLabel* registerLabel_;
  ClickLabel* forgotLabel_;
  QTimer* leftoverTimer_;
  bool versionAnswered_ = false;
  bool shownOnce_ = false;
};

}  // namespace smsdesk::gui
