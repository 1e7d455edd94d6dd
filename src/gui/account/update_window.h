#pragma once

#include <QDialog>
#include <memory>

#include "core/account/update_package.h"
#include "gui/common/command.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace smsdesk::gui {

struct AppContext;

// "用户端更新": downloads the package, checks it against its signed manifest and the
// announced version, installs it over the program directory (all or nothing) and starts the
// program again.
class UpdateWindow : public QDialog {
  Q_OBJECT
 public:
  explicit UpdateWindow(AppContext& context, QWidget* parent = nullptr);

  QString status() const;

 Q_SIGNALS:
  // The update has ended: installed (and restarted) or not.
  void finishedUpdate(bool installed);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void begin();
  void startDownload();
  void tick();
  void downloaded(bool ok);
  void install(bool leftover);
  void installed(InstallResult result, bool leftover);
  void restart();
  void fail();
  QString hint() const;

  AppContext& context_;
  TaskStopper stopper_;
  QProgressBar* progress_;
  QLabel* status_;
  QTimer* timer_;
  QString packagePath_;
  std::shared_ptr<DownloadProgress> download_;
  bool begun_ = false;
};

}  // namespace smsdesk::gui
