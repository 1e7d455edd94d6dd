// The main window's tool buttons that open the channel windows. A window opens once: a second
// click brings the open one to the front. Closing the main window closes them all, which
// stops their polls.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

#include "core/channels/channel_variant.h"
#include "core/channels/channel_window.h"

namespace smsdesk::gui {

class ChannelWindowWidget;
class MainWindow;
class RentedNumbersWindow;

class ChannelLauncher : public QObject {
  Q_OBJECT
 public:
  // Installs the buttons 超级按钮_收短信1 … 超级按钮_收短信7 on `main` (超级按钮_收短信5: 国外号).
  explicit ChannelLauncher(MainWindow* main);

  ChannelWindowWidget* open(const channels::ChannelVariant& variant);
  // The open window of that caption, or null.
  ChannelWindowWidget* window(const QString& caption) const;
  // "国外号[租用]", opened from "国外租用" of 国外号; it stays when 国外号 closes.
  RentedNumbersWindow* openRental();
  RentedNumbersWindow* rentalWindow() const;
  void closeAll();

 private:
  channels::ChannelContextProvider contextFor(const channels::ChannelVariant& variant) const;

  MainWindow* main_;
  QMap<QString, QPointer<ChannelWindowWidget>> windows_;
  QPointer<RentedNumbersWindow> rental_;
};

}  // namespace smsdesk::gui
