// The main window's tool buttons that open the channel windows. A window opens once: a second
// click brings the open one to the front. Closing the main window closes them all, which
// stops their polls.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

#include "core/channels/channel_model.h"
#include "core/channels/channel_variant.h"
#include "core/history/history_page.h"

namespace smsdesk::gui {

// The window the rented numbers are kept under in the history.
inline constexpr std::string_view kRentedSource = "国外号[租用]";
// A rented number is the user's for the whole rental: there is nothing to take again.
inline constexpr std::string_view kHistoryRentedHeld =
    "租用号码在租期内一直归您使用，无需再次取号：已打开“国外号[租用]"
    "”，请选择该号码并点击“开始获取”";

class ChannelWindow;
class MainWindow;
class RentedNumbersWindow;

class ChannelLauncher : public QObject {
  Q_OBJECT
 public:
  // Installs the buttons 超级按钮_收短信1 … 超级按钮_收短信7 on `main` (超级按钮_收短信5: 国外号).
  explicit ChannelLauncher(MainWindow* main);

  ChannelWindow* open(const channels::ChannelVariant& variant);
  // The open window of that caption, or null.
  ChannelWindow* window(const QString& caption) const;
  // "国外号[租用]", opened from "国外租用" of 国外号; it stays when 国外号 closes.
  RentedNumbersWindow* openRental();
  RentedNumbersWindow* rentalWindow() const;
  void closeAll();
  // "再次取号" of the history for the entries of every channel window: that window is opened
  // (or brought to the front) and runs its "指定号码". A rented number is held already: its
  // entries open "国外号[租用]" and say so.
  void installRetakes(HistoryCommands& commands);

 private:
  channels::ChannelContextProvider contextFor(const channels::ChannelVariant& variant) const;

  MainWindow* main_;
  QMap<QString, QPointer<ChannelWindow>> windows_;
  QPointer<RentedNumbersWindow> rental_;
};

}  // namespace smsdesk::gui
