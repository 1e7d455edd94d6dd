/*
 * Tells the user once that the network library is missing, and logs that the first request is
 * done.
 */
#include "gui/common/transport_check.h"

#include <QString>
#include <QWidget>

#include "core/common/log.h"
#include "core/net/web_client.h"
#include "core/session/settings.h"
#include "gui/common/message_box.h"

namespace smsdesk::gui {

const char* const kTransportMissingText =
    "无法加载网络库 libcurl (libcurl.so.4)，客户端无法连接平台。\n"
    "请安装 libcurl4 软件包后重新启动 smsdesk。";

void reportMissingTransport(QWidget* window) {
  static bool told = false;
  if (told) return;
  // Set before the box opens, because its event loop can bring in another call. It is set when the
  // library is there too, so only the first call looks.
  told = true;
  log::info(std::string("smsdesk ") + kClientVersion + ": first request done");
  if (!transportMissing()) return;
  log::error("told the user that no request can be made");
  MessageBox::show(window, QStringLiteral("smsdesk"), QString::fromUtf8(kTransportMissingText),
                   MessageBox::Icon::Critical);
}

}  // namespace smsdesk::gui
