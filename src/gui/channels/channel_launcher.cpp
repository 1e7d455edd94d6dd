/*
 * Opens the channel windows from the main window's tool buttons and from the history's retake
 * commands, both through open(), which keeps one window per variant caption. Each window gets a
 * context provider from contextFor() that reads the session anew at every call, and a history
 * source name. installRetakes() registers its openers under those same source names, so an entry
 * finds its way back to the window that recorded it. The window pointers are QPointers and turn
 * null when a window is deleted, after which the next request builds a new one.
 */
#include "gui/channels/channel_launcher.h"

#include <QIcon>

#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/channels/channel_window.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/qt_text.h"
#include "gui/common/style.h"

namespace smsdesk::gui {

ChannelLauncher::ChannelLauncher(MainWindow* main) : QObject(main), main_(main) {
  const QIcon icon = toolIcon("receive");
  // The number in a button's name is not the number in its caption: 超级按钮_收短信1 reads 收短信2. The
  // buttons 收短信6 and 收短信7 share channel6(), so both lead to the same window.
  const struct {
    const char* button;
    const char* caption;
    const channels::ChannelVariant& variant;
  } buttons[] = {
      {"超级按钮_收短信1", "收短信2", channels::channel2()},
      {"超级按钮_收短信2", "收短信3", channels::channel3()},
      {"超级按钮_收短信3", "收短信4", channels::channel4()},
      {"超级按钮_收短信4", "收短信5", channels::channel5()},
      {"超级按钮_收短信6", "收短信6", channels::channel6()},
      {"超级按钮_收短信7", "收短信7", channels::channel6()},
      {"超级按钮_收短信5", "国外号", channels::foreignChannel()},
  };
  for (const auto& b : buttons) {
    // The click handler keeps the variant's address, not the table row, because the table is gone
    // when the constructor returns.
    const channels::ChannelVariant* variant = &b.variant;
    QToolButton* button = main_->installToolButton(b.button, QString::fromUtf8(b.caption), icon,
                                                   [this, variant] { open(*variant); });
    Q_UNUSED(button);
  }
}

// Looks the window up by the variant's caption, so two variants with the same caption would share
// a window. The signals are connected only when the window is created; connecting on every call
// would open the follow-up window several times per click.
ChannelWindow* ChannelLauncher::open(const channels::ChannelVariant& variant) {
  const QString caption = toQt(variant.caption);
  ChannelWindow* window = windows_.value(caption);
  if (!window) {
    window = new ChannelWindow(variant, contextFor(variant), main_);
    window->core().setHistory({main_->historyRecorder(), variant.caption});
    windows_.insert(caption, window);
    if (const channels::ChannelVariant* exclusive = channels::exclusiveWindowOf(variant))
      connect(window, &ChannelWindow::exclusiveWindowRequested, this,
              [this, exclusive] { open(*exclusive); });
    if (variant.kind == channels::ChannelKind::Foreign)
      connect(window, &ChannelWindow::rentalWindowRequested, this, [this] { openRental(); });
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

channels::ChannelContextProvider ChannelLauncher::contextFor(
    const channels::ChannelVariant& variant) const {
  AppContext& context = main_->context();
  const auto address = variant.address;
  // The session and the website host are read when the provider is called, so a changed login or
  // server takes effect in windows already open. `address` is a member pointer that picks this
  // variant's entry from the session's services. The application context is held by reference and
  // must outlive the provider.
  return [&context, address] {
    const SessionData session = context.session.snapshot();
    return channels::ChannelContext{Credentials{session.user, session.password},
                                    session.services.*address, context.settings.websiteHost};
  };
}

RentedNumbersWindow* ChannelLauncher::openRental() {
  if (!rental_) {
    // Uses the address of 国外号 but has the main window as parent, so it does not go away with the
    // 国外号 window.
    rental_ = new RentedNumbersWindow(contextFor(channels::foreignChannel()), main_);
    rental_->core().setHistory({main_->historyRecorder(), std::string(kRentedSource)});
  }
  rental_->show();
  rental_->raise();
  rental_->activateWindow();
  return rental_;
}

RentedNumbersWindow* ChannelLauncher::rentalWindow() const { return rental_; }

void ChannelLauncher::installRetakes(HistoryCommands& commands) {
  // The openers may be called after this launcher is gone; the guarded pointer then makes them
  // return an empty retake.
  const QPointer<ChannelLauncher> self(this);
  std::vector<const channels::ChannelVariant*> variants = channels::allChannels();
  variants.push_back(&channels::channel2Exclusive());
  variants.push_back(&channels::channel5Exclusive());
  variants.push_back(&channels::foreignChannel());
  // The key must equal the source name given to setHistory() in open(), here the plain caption.
  for (const channels::ChannelVariant* variant : variants)
    commands.setRetakeOpener(variant->caption, [self, variant](const HistoryEntry&) {
      if (!self) return HistoryRetake();
      ChannelWindow* window = self->open(*variant);
      // 收短信4: its own entries were taken in the normal mode.
      if (variant->kind == channels::ChannelKind::Modes && !window->core().snapshot().locked)
        window->chooseMode(false);
      return window->specifiedRetake();
    });
  // 收短信4's exclusive mode: the window goes into that mode first.
  commands.setRetakeOpener(
      channels::channel4().caption + std::string(channels::kExclusiveModeSource),
      [self](const HistoryEntry&) {
        if (!self) return HistoryRetake();
        ChannelWindow* window = self->open(channels::channel4());
        // A window that is locked keeps its present mode; only an unlocked one is switched.
        if (!window->core().snapshot().locked) window->chooseMode(true);
        return window->specifiedRetake();
      });
  commands.setRetakeOpener(std::string(kRentedSource), [self](const HistoryEntry&) {
    if (!self) return HistoryRetake();
    self->openRental();
    return HistoryRetake(
        [](const HistoryEntry&, const StopSignal&) { return std::string(kHistoryRentedHeld); });
  });
}

ChannelWindow* ChannelLauncher::window(const QString& caption) const {
  return windows_.value(caption);
}

void ChannelLauncher::closeAll() {
  // Entries of windows closed earlier remain in the map as null pointers and are skipped. Closing
  // does not change the map, so the loop may run over it directly.
  for (const QPointer<ChannelWindow>& w : windows_)
    if (w) w->close();
  if (rental_) rental_->close();
}

}  // namespace smsdesk::gui
