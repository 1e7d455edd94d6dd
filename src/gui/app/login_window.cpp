#include "gui/app/login_window.h"

#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResource>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "core/account/update_check.h"
#include "core/account/update_package.h"
#include "core/filedb/remembered_account.h"
#include "gui/account/register_window.h"
#include "gui/account/update_window.h"
#include "gui/app/announcement_window.h"
#include "gui/app/app_context.h"
#include "gui/common/click_label.h"
#include "gui/common/control_names.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "gui/common/transport_check.h"

namespace smsdesk::gui {

namespace {

// The logo tile (gradient and bold caption) as raw 320x64 RGBA pixels, unpacked from
// resources/logo.png by unpack_logo.py. Painting it here took a bold font face, text shaping
// and the raster thread pool, and decoding a PNG scans the image-format plugins: all before
// the window could show.
QPixmap logo() {
  constexpr int kWidth = 320, kHeight = 64;
  const QByteArray pixels = QResource(QStringLiteral(":/smsdesk/logo.rgba")).uncompressedData();
  if (pixels.size() != kWidth * kHeight * 4) return {};
  return QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(pixels.constData()), kWidth,
                                   kHeight, kWidth * 4, QImage::Format_RGBA8888));
}

}  // namespace

LoginWindow::LoginWindow(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setWindowTitle(QString());
  resize(346, 297);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("图片框1"));
  picture->setPixmap(logo());
  picture->setAlignment(Qt::AlignCenter);

  buildSignInBox();

  auto* status = new QStatusBar(this);
  status->setObjectName(names::kLoginStatusBar);
  status->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 0);
  layout->addWidget(picture);
  layout->addWidget(group_, 1);
  layout->addWidget(status);

  // Kept outside the visible area on purpose; it has no event.
  auto* hidden = new QLabel(QStringLiteral("注册"), this);
  hidden->setObjectName(QStringLiteral("透明标签_注册"));
  hidden->setGeometry(-200, -200, 40, 20);

  leftoverTimer_ = new QTimer(this);
  leftoverTimer_->setObjectName(names::kLoginLeftoverTimer);
  leftoverTimer_->setInterval(100);
  connect(leftoverTimer_, &QTimer::timeout, this, &LoginWindow::removeUpdateLeftover);

  connectSignInBox();

  // The login stays closed until the version check has answered or timed out.
  loginButton_->setEnabled(false);
  loginButton_->setText(QStringLiteral("正在检查版本..."));
}

// "分组框1": the account, the password, the two lines, 立即登录 and the two links.
void LoginWindow::buildSignInBox() {
  group_ = new QGroupBox(this);
  group_->setObjectName(QStringLiteral("分组框1"));

  auto* userCaption = new QLabel(QStringLiteral("帐号"), group_);
  userCaption->setObjectName(names::kLoginUserCaption);
  user_ = new QLineEdit(group_);
  user_->setObjectName(names::kUserName);
  auto* passwordCaption = new QLabel(QStringLiteral("密码"), group_);
  passwordCaption->setObjectName(names::kLoginPasswordCaption);
  password_ = new QLineEdit(group_);
  password_->setObjectName(names::kPassword);
  password_->setEchoMode(QLineEdit::Password);

  line1_ = new QCheckBox(QStringLiteral("线路1"), group_);
  line1_->setObjectName(names::kLoginLine1);
  line1_->setChecked(true);
  line2_ = new QCheckBox(QStringLiteral("线路2"), group_);
  line2_->setObjectName(names::kLoginLine2);

  loginButton_ = new QPushButton(QStringLiteral("立即登录"), group_);
  loginButton_->setObjectName(names::kLoginButton);
  loginButton_->setDefault(true);

  registerLabel_ = new ClickLabel(QStringLiteral("注册帐号"), group_);
  registerLabel_->setObjectName(names::kLoginRegisterLink);
  registerLabel_->setCursor(Qt::PointingHandCursor);
  forgotLabel_ = new ClickLabel(QStringLiteral("忘记密码"), group_);
  forgotLabel_->setObjectName(names::kLoginForgotLink);
  forgotLabel_->setCursor(Qt::PointingHandCursor);
  for (QLabel* l : {static_cast<QLabel*>(registerLabel_), static_cast<QLabel*>(forgotLabel_)})
    l->setStyleSheet(QStringLiteral("color: #2b6cc4;"));

  auto* grid = new QGridLayout(group_);
  grid->addWidget(userCaption, 0, 0);
  grid->addWidget(user_, 0, 1, 1, 2);
  grid->addWidget(registerLabel_, 0, 3);
  grid->addWidget(passwordCaption, 1, 0);
  grid->addWidget(password_, 1, 1, 1, 2);
  grid->addWidget(forgotLabel_, 1, 3);
  grid->addWidget(line1_, 2, 1);
  grid->addWidget(line2_, 2, 2);
  grid->addWidget(loginButton_, 3, 0, 1, 4);
}

void LoginWindow::connectSignInBox() {
  connect(loginButton_, &QPushButton::clicked, this, &LoginWindow::signInClicked);
  // A plain widget has no default button: Enter in either box signs in.
  for (QLineEdit* box : {user_, password_}) {
    connect(box, &QLineEdit::returnPressed, this, [this] {
      if (loginButton_->isEnabled() && group_->isEnabled()) signInClicked();
    });
  }
  connect(line1_, &QCheckBox::clicked, this, [this](bool on) { lineBoxClicked(true, on); });
  connect(line2_, &QCheckBox::clicked, this, [this](bool on) { lineBoxClicked(false, on); });
  connect(forgotLabel_, &ClickLabel::pressed, this, [this] {
    MessageBox::show(this, QStringLiteral("安全提示"),
                     QStringLiteral("为保障用户资金安全!请联系客服QQ: ") +
                         toQt(context_.session.snapshot().serviceQq),
                     MessageBox::Icon::None);
  });
  connect(registerLabel_, &ClickLabel::pressed, this, [this] {
    auto* window = new RegisterWindow(context_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &RegisterWindow::registered, this, &LoginWindow::fillAccount);
    window->open();
  });
}

LoginWindow::~LoginWindow() {
  // Child windows (the announcement) go after this destructor: their destroyed signal must not
  // call back into a window that is no longer a LoginWindow.
  for (QObject* child : children()) child->disconnect(this);
}

void LoginWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_ && context_.exitWhenShown) {
    // For the start-up benchmark: the window is on screen; nothing else matters.
    std::fputs("smsdesk: login window shown\n", stdout);
    std::fflush(stdout);
    ::_exit(0);
  }
  shownOnce_ = true;
}

void LoginWindow::removeUpdateLeftover() {
  const QString name = QFileInfo(context_.executablePath).fileName();
  if (name.isEmpty()) return;
  QFile::remove(context_.programDir + QLatin1Char('/') + name + QStringLiteral(".gx"));
}

void LoginWindow::startUp() {
  leftoverTimer_->start();
  const std::string host = context_.settings.websiteHost;
  auto stop = stopper_.signal();
  runCommand(
      this, [host, stop] { return checkForUpdate(host, kClientVersion, stop.get()); },
      [this](bool due) { versionChecked(due); });
}

void LoginWindow::versionChecked(bool updateDue) {
  versionAnswered_ = true;
  // The version check was the first request: it found out whether requests can be made.
  reportMissingTransport(this);
  if (updateDue && !updateKeyUsable(context_.settings.updatePublicKey)) {
    // This build cannot check a package: the update window says so, and the login goes on.
    auto* window = new UpdateWindow(context_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    updateDue = false;
  }
  if (updateDue) {
    QFile::remove(context_.programDir + QStringLiteral("/dadaz.zip"));
    QTimer::singleShot(1000, this, &LoginWindow::openUpdateWindow);
    return;
  }
  loginButton_->setText(QStringLiteral("立即登录"));
  loginButton_->setEnabled(true);

  // The ticked line is in force before the button can be clicked; the probe only fills in
  // the ports of the line, and only while no other line has been chosen since.
  const ServerLine lines{context_.settings.line1, context_.settings.line2};
  const unsigned long long choice = chooseLine(context_.session, lines, line1_->isChecked());
  const std::string root = toStd(context_.dataRoot);
  Session* session = &context_.session;
  auto stop = stopper_.signal();
  runCommand(
      this,
      [=] {
        // The boxes are still empty at this point of the start.
        RememberedAccount account = readRememberedAccount(root);
        probeChosenLine(*session, choice, "", "", stop.get());
        return account;
      },
      [this](const RememberedAccount& account) {
        // Whatever the user typed meanwhile wins over the remembered account.
        if (user_->text().isEmpty() && password_->text().isEmpty()) {
          if (account.action == RememberedAccount::Action::Fill) {
            fillAccount(toQt(account.user), toQt(account.password));
          } else if (account.action == RememberedAccount::Action::Clear) {
            fillAccount(QString(), QString());
          }
        }
        Q_EMIT startUpFinished();
      });
}

void LoginWindow::openUpdateWindow() {
  auto* window = new UpdateWindow(context_, nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The update window replaces the login window, which goes with its workers: hidden, it
  // would keep the process (and its exit) waiting on them.
  hide();
  window->open();
  Q_EMIT updateStarted();
  Q_EMIT startUpFinished();
  stopper_.requestStop();
  deleteLater();
}

void LoginWindow::fillAccount(const QString& user, const QString& password) {
  user_->setText(user);
  password_->setText(password);
}

void LoginWindow::lineBoxClicked(bool line1Box, bool ticked) {
  if (!ticked) return;
  (line1Box ? line2_ : line1_)->setChecked(false);
  probe();
}

void LoginWindow::probe() {
  const ServerLine lines{context_.settings.line1, context_.settings.line2};
  const bool line1 = line1_->isChecked();
  const std::string user = toStd(user_->text());
  const std::string password = toStd(password_->text());
  Session* session = &context_.session;
  auto stop = stopper_.signal();
  // Set the line at once, so a sign-in right after the click goes to the chosen line.
  const unsigned long long choice = chooseLine(*session, lines, line1);
  runCommand(
      this, [=] { probeChosenLine(*session, choice, user, password, stop.get()); }, [] {});
}

void LoginWindow::setBusy(bool busy) { group_->setEnabled(!busy); }

void LoginWindow::signInClicked() {
  if (!versionAnswered_) return;
  setBusy(true);
  const std::string user = toStd(user_->text());
  const std::string password = toStd(password_->text());
  const std::string root = toStd(context_.dataRoot);
  Session* session = &context_.session;
  auto stop = stopper_.signal();
  runCommand(
      this,
      [=] {
        return signIn(
            *session, user, password,
            [root](const std::string& u, const std::string& p) {
              writeRememberedAccount(root, u, p);
            },
            stop.get());
      },
      [this](const SignInOutcome& outcome) {
        user_->setText(toQt(outcome.user));
        password_->setText(toQt(outcome.password));
        setBusy(false);
        if (!outcome.success) {
          MessageBox::platformText(this, toQt(outcome.message));
          return;
        }
        leftoverTimer_->stop();
        QTimer::singleShot(200, this, &LoginWindow::openAnnouncement);
      });
}

void LoginWindow::openAnnouncement() {
  auto* window = new AnnouncementWindow(toQt(context_.session.snapshot().announcement), this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  connect(window, &QObject::destroyed, this, [this] {
    hide();
    Q_EMIT handOver();
  });
  window->open();
}

}  // namespace smsdesk::gui
