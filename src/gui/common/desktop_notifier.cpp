/*
 * Sends each code as a notification over the session bus without waiting for the reply, and
 * reports through `notified` the id given by the service, or 0 on failure. The id also keys the
 * stored code, which the copy action looks up and the closing signal removes.
 */
#include "gui/common/desktop_notifier.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include "core/common/log.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kCopyAction = QStringLiteral("copy-code");

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

bool DesktopNotifier::connectBus() { return QDBusConnection::sessionBus().isConnected(); }

void DesktopNotifier::notifyCode(const QString& number, const QString& code) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    Q_EMIT notified(0);
    return;
  }
  // Subscribed once per notifier, before the first call goes out, so that a quick click or close
  // is not missed. Further subscriptions would run the slots several times for one signal.
  if (!subscribed_) {
    subscribed_ = true;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
  }

  // An empty code shows as "-", gets no copy button and is not stored below.
  const QString shownCode = code.isEmpty() ? QStringLiteral("-") : code;
  QStringList actions;
  // The list alternates key and caption: the key comes back in `actionInvoked()`, the caption is
  // what the user sees.
  if (!code.isEmpty()) actions << kCopyAction << QStringLiteral("复制验证码");
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopId));
  hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));

  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The body is markup for some servers: the platform's text is escaped, never interpreted.
  const QString body =
      QStringLiteral("号码 %1\n验证码 %2").arg(number.toHtmlEscaped(), shownCode.toHtmlEscaped());
  // The explicit types matter, as they form the call's D-Bus signature. The 0 replaces no earlier
  // notification, and -1 leaves the display time to the service.
  call << QStringLiteral("smsdesk") << uint(0) << QString::fromLatin1(kDesktopId)
       << QStringLiteral("验证码 %1").arg(shownCode) << body << actions << hints << int(-1);
  // The watcher is a child, so a notifier deleted meanwhile never sees the reply. Each call
  // captures its own code, so overlapping replies cannot mix them up.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, code](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            if (reply.isError()) {
              // No notification service on this desktop: the row and the sound say it all.
              log::debug("no desktop notification: " + toStd(reply.error().name()));
              Q_EMIT notified(0);
              return;
            }
            const uint id = reply.value();
            if (!code.isEmpty()) codes_.insert(id, code);
            Q_EMIT notified(id);
          });
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey) {
  if (actionKey != kCopyAction) return;
  const auto it = codes_.constFind(id);
  if (it == codes_.constEnd()) return;  // another program's notification
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(it.value());
}

// Without this the map would grow with each code shown. Ids of other programs' notifications
// arrive here too, and removing an unknown one does nothing.
void DesktopNotifier::notificationClosed(uint id, uint /*reason*/) { codes_.remove(id); }

}  // namespace smsdesk::gui
