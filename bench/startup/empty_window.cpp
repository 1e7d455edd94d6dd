// The baseline: a Qt Widgets program that shows one empty window, reports it and ends.
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>

class Empty : public QWidget {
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
  Empty w;
  w.resize(346, 297);
  w.show();
  return app.exec();
}
