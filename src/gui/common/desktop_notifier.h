// The desktop's notification service (org.freedesktop.Notifications on the session bus): a
// code that arrives is announced there, with an action that copies the code. No bus or no
// service: nothing is shown and nothing is reported, as with a silenced desktop. The bus
// connection is made at the first notification, never on the way to the login window.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace smsdesk::gui {

// The application id: the desktop entry's and the metainfo's name, and the notification's.
inline constexpr const char* kDesktopId = "io.github.smsdesk.SmsDesk";

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QObject* parent = nullptr);

  // Blocking: connects this process to the session bus (finding it may start a helper
  // program), so the first notification finds the connection made. Any thread but the GUI's.
  static bool connectBus();

  // "验证码 CODE" with the number and the code in the body and the action "复制验证码".
  void notifyCode(const QString& number, const QString& code);

 Q_SIGNALS:
  // The service answered a notification (tests wait on it); id 0: it refused or is absent.
  void notified(uint id);

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& actionKey);
  void notificationClosed(uint id, uint reason);

 private:
  bool subscribed_ = false;
  QHash<uint, QString> codes_;  // notification id -> the code its action copies
};

}  // namespace smsdesk::gui
