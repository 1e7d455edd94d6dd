// What the channel and rental window tests share: opening a channel window from its tool
// button, reading the lists, and for the rental windows 国外号[租用] with rentals made
// beforehand.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <string>

#include "controls.h"
#include "core/channels/rental_commands.h"
#include "core/net/service_addresses.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_launcher.h"
#include "gui/channels/channel_window.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/qt_text.h"
#include "signed_in.h"

namespace smsdesk::test {

// Clicks the main window's tool button and returns the channel window it opened.
inline gui::ChannelWindow* openChannel(gui::MainWindow* window, const char* button,
                                       const char* caption) {
  QTest::mouseClick(child<QToolButton>(window, button), Qt::LeftButton);
  gui::ChannelWindow* w = window->channels()->window(QString::fromUtf8(caption));
  if (!w) qFatal("no window %s", caption);
  return w;
}

inline QStringList comboItems(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// The texts of the row `index`; empty when there is none.
inline QStringList treeRow(QTreeWidget* view, int index) {
  QStringList out;
  const QTreeWidgetItem* item = view->topLevelItem(index);
  for (int c = 0; item && c < view->columnCount(); ++c) out << item->text(c);
  return out;
}

inline QStringList treeHeaders(QTreeWidget* view) {
  QStringList out;
  for (int c = 0; c < view->columnCount(); ++c) out << view->headerItem()->text(c);
  return out;
}

// The signed-in main window, with 国外号[租用] at hand.
class RentalFixture : public SignedInFixture {
 protected:
  // 国外号 from its tool button, then 国外租用.
  gui::RentedNumbersWindow* openRental() {
    gui::ChannelWindow* foreign = openChannel(window_, "超级按钮_收短信5", "国外号");
    click(foreign, "按钮8");
    gui::RentedNumbersWindow* w = window_->channels()->rentalWindow();
    if (!w) qFatal("no window 国外号[租用]");
    return w;
  }

  // A rental made on the platform beforehand (as from another session).
  void rentBeforehand(const char* country, const char* count) {
    channels::ChannelContext c;
    c.credentials = {"demo01", "demo123456"};
    c.channelAddress = ServiceAddresses::build(sim_->line()).foreignAddress;
    const channels::RentalApplyOutcome out = channels::applyRental(c, country, "[m1]一个月", count);
    QVERIFY2(out.message.rfind("申请成功", 0) == 0, out.message.c_str());
  }

  // When the platform ends the rental of `number` (seconds), 0 when it has none.
  long long endSeconds(const QString& number) {
    for (const nlohmann::json& r : sim_->admin("GET", "/foreign/rentals"))
      if (r.value("number", "") == gui::toStd(number)) return r.value("endSeconds", 0LL);
    return 0;
  }
};

}  // namespace smsdesk::test
