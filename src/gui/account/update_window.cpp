/*
 * Runs a self-update as a chain of steps, each started by the one before: checks that need no
 * network, the package download, its verification and unpacking, then a restart. The slow steps go
 * through runCommand() and come back to the window as downloaded() and installed(), while a timer
 * polls the shared progress counters to move the bar. A package found on disk is installed first
 * and then downloaded afresh. Each way this chain ends emits finishedUpdate(), with true only
 * after a successful installation.
 */
#include "gui/account/update_window.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/account/update_check.h"
#include "core/net/api_request.h"
#include "core/session/settings.h"
#include "gui/app/app_context.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/single_instance.h"

namespace smsdesk::gui {

UpdateWindow::UpdateWindow(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context), download_(std::make_shared<DownloadProgress>()) {
  setWindowTitle(QStringLiteral("用户端更新"));
  setModal(true);
  resize(360, 90);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(names::kProgressBar1);
  progress_->setRange(0, 10);
  progress_->setValue(0);
  status_ = new QLabel(this);
  status_->setObjectName(names::kTransparentLabel3);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  timer_ = new QTimer(this);
  timer_->setObjectName(names::kTimer1);
  timer_->setInterval(300);
  connect(timer_, &QTimer::timeout, this, &UpdateWindow::tick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(progress_);
  layout->addWidget(status_);

  packagePath_ = context_.programDir + QStringLiteral("/dadaz.zip");
}

QString UpdateWindow::status() const { return status_->text(); }

QString UpdateWindow::hint() const { return toQt(downloadHint(context_.settings.websiteHost)); }

void UpdateWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!begun_) {
    begun_ = true;
    // Queued instead of called here, so begin() and the signals it may emit run after the show
    // event is done; begun_ keeps a second show from starting the update again.
    QTimer::singleShot(0, this, &UpdateWindow::begin);
  }
}

void UpdateWindow::begin() {
  // Without a key of its own this build can check no package, so it fetches none.
  if (!updateKeyUsable(context_.settings.updatePublicKey)) {
    status_->setText(
        QStringLiteral("有新版本，但此版本无法校验更新包，不会自动更新。请到官网下载新版本：") +
        toQt(context_.settings.websiteHost));
    Q_EMIT finishedUpdate(false);
    return;
  }
  // An installed copy cannot replace its own files: tell the user where to get the program.
  if (!directoryWritable(toStd(context_.programDir))) {
    fail();
    return;
  }
  // A package left by an earlier run is checked and unpacked (or thrown away) first; the
  // download follows either way.
  if (QFile::exists(packagePath_)) {
    status_->setText(QStringLiteral("文件正在解压中，请稍后..."));
    install(true);
    return;
  }
  startDownload();
}

void UpdateWindow::startDownload() {
  const std::string url = ApiRequest::bareUrl(context_.settings.websiteHost, "/dadaz.zip");
  const std::string path = toStd(packagePath_);
  // The worker gets its own reference to the counters, so they outlive a window that goes away
  // during the download; the [=] lambda must not touch members.
  auto progress = download_;
  auto stop = stopper_.signal();
  timer_->start();
  runCommand(
      this, [=] { return downloadFile(url, path, *progress, stop.get()); },
      [this](bool ok) { downloaded(ok); });
}

void UpdateWindow::tick() {
  // The counters change while the download runs, so each tick reads them once and takes both the
  // bar position and the choice of text from that one reading.
  const ProgressTick t = progressTick(download_->done.load(), download_->total.load());
  progress_->setValue(t.position);
  if (t.downloading) status_->setText(hint());
}

void UpdateWindow::downloaded(bool ok) {
  timer_->stop();
  if (!ok) {
    // No completion: the hint stays, pointing at the web site.
    fail();
    return;
  }
  progress_->setValue(10);
  status_->setText(QStringLiteral("下载中，请稍后...更新失败打开官网下载") +
                   toQt(context_.settings.websiteHost));
  install(false);
}

void UpdateWindow::install(bool leftover) {
  // Everything the worker needs is copied to locals: with [=] a member would be reached through
  // this, on a window that may be gone by then.
  const std::string host = context_.settings.websiteHost;
  const std::string key = context_.settings.updatePublicKey;
  const std::string package = toStd(packagePath_);
  const std::string target = toStd(context_.programDir);
  auto stop = stopper_.signal();
  runCommand(
      this,
      [=] {
        // The package must carry the version the site announces now, newer than this build.
        const auto announced = announcedVersion(fetchVersionFile(host, stop.get()));
        const std::string manifest = fetchUpdateManifest(host, stop.get());
        return installPackage(package, manifest, key,
                              UpdateVersions{announced.value_or(""), kClientVersion}, target);
      },
      [this, leftover](InstallResult result) { installed(result, leftover); });
}

// Only the run with leftover false ends the chain: there any result but Installed goes to fail(),
// and success stays readable for 2000 ms before restart().
void UpdateWindow::installed(InstallResult result, bool leftover) {
  if (leftover) {
    startDownload();
    return;
  }
  if (result != InstallResult::Installed) {
    fail();
    return;
  }
  status_->setText(QStringLiteral("更新完成"));
  QTimer::singleShot(2000, this, &UpdateWindow::restart);
}

void UpdateWindow::restart() {
  // The new copy must find the single-instance lock free.
  if (context_.instance) context_.instance->release();
  // The files are already replaced here, so a failed start still reports true; this process then
  // stays open after the message instead of quitting.
  if (!QProcess::startDetached(context_.executablePath, context_.restartArguments)) {
    MessageBox::question(this, QStringLiteral("已更新完毕请重新打开本程序"));
    Q_EMIT finishedUpdate(true);
    return;
  }
  Q_EMIT finishedUpdate(true);
  qApp->quit();
}

void UpdateWindow::fail() {
  timer_->stop();
  status_->setText(hint());
  Q_EMIT finishedUpdate(false);
}

}  // namespace smsdesk::gui
