// The fair floor: what any Qt Widgets login for the platform must show. One window with
// Chinese text in the application font (as the client uses it, so the CJK fallback font is
// found and loaded), two line edits and a button; reports it as soon as it is shown and ends.
#include <unistd.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdio>

class FairWindow : public QWidget {
 public:
  FairWindow() {
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("短信验证码平台 帐号")), 0, 0);
    grid->addWidget(new QLineEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码")), 1, 0);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    grid->addWidget(password, 1, 1);
    grid->addWidget(new QPushButton(QStringLiteral("立即登录")), 2, 0, 1, 2);
  }

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    ::_exit(0);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  FairWindow w;
  w.resize(346, 297);
  w.show();
  return app.exec();
}
