// Random use of the real client: signed in against smsdesk-sim, the main window shown, every
// tool button of it clicked once (so every window it reaches opens), then for the rest of the
// run random clicks, typing (hostile text too: very long, characters GBK cannot encode,
// control characters, markup, the platform's separators), choices in combo boxes and lists,
// context menus and closing of windows, while the sim faults one request in twenty. Message
// boxes are answered at random.
//
// Fails on a message box whose text has no UTF-8 form (a lone surrogate in it; U+FFFD, what
// bytes that are not GBK become, is valid); a sanitizer report or a crash ends the program by
// itself; a watchdog thread aborts it when the GUI thread has not turned for 2 s. Each of those
// prints the seed and the last actions.
//
//   QT_QPA_PLATFORM=offscreen smsdesk-monkey [--seconds N] [--seed S]    (MONKEY_TRACE=1:
//   every action)
//
// The seed fixes every choice; the client's threads and the sim's timing are not fixed, so a
// replay takes the same choices in a state that may differ a little.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "core/session/session.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/common/command.h"
#include "gui/common/message_box.h"
#include "gui/history/history_page.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

std::uint32_t g_seed = 0;

// The last actions, for the report of a failure; written on the GUI thread, read by the
// watchdog only when it is about to abort.
std::mutex g_actionsMutex;
std::deque<std::string> g_actions;

void note(const QString& action) {
  const std::string line = action.left(200).toStdString();
  if (qEnvironmentVariableIsSet("MONKEY_TRACE")) std::fprintf(stderr, "monkey: %s\n", line.c_str());
  std::lock_guard lock(g_actionsMutex);
  g_actions.push_back(line);
  if (g_actions.size() > 30) g_actions.pop_front();
}

void printLastActions() {
  std::lock_guard lock(g_actionsMutex);
  std::fprintf(stderr, "monkey: seed %u; the last actions, oldest first:\n", g_seed);
  for (const std::string& a : g_actions) std::fprintf(stderr, "  %s\n", a.c_str());
}

// Aborts when the GUI thread's heartbeat has not moved for kHangMs.
class Watchdog {
 public:
  static constexpr qint64 kHangMs = 2000;

  Watchdog() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { beat_ = nowMs(); });
    timer_.start(50);
    beat_ = nowMs();
    thread_ = std::thread([this] {
      while (!stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const qint64 silent = nowMs() - beat_.load();
        if (silent > kHangMs) {
          std::fprintf(stderr, "monkey: the GUI thread has not turned for %lld ms\n",
                       static_cast<long long>(silent));
          printLastActions();
          std::abort();
        }
      }
    });
  }
  ~Watchdog() {
    stopping_ = true;
    thread_.join();
  }

 private:
  static qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  QTimer timer_;
  std::atomic<qint64> beat_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// True when the text converts to valid UTF-8: no lone surrogate, which only a broken
// conversion leaves behind. (U+FFFD is valid: it is what bytes that are not GBK become, and
// a garbage reply shown as it came holds it.)
bool validText(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate()) {
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

// Takes the addresses the client would hand to the system browser or a chat program.
class UrlSink : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void open(const QUrl& url) { note(QStringLiteral("url opened: %1").arg(url.toString())); }
};

QString printable(const QString& text) {
  QString out;
  for (QChar c : text.left(300))
    out += c.unicode() < 0x20 || c.unicode() == 0xFFFD || c.isSurrogate()
               ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
               : QString(c);
  return out;
}

QString describe(QWidget* w) {
  QString path;
  for (QWidget* up = w; up; up = up->parentWidget())
    if (!up->objectName().isEmpty() || up->isWindow()) {
      path = (up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className())
                                         : up->objectName()) +
             (path.isEmpty() ? QString() : QStringLiteral(" / ") + path);
      if (up->isWindow()) {
        path = QStringLiteral("[%1] ").arg(up->windowTitle()) + path;
        break;
      }
    }
  return path;
}

class Monkey {
 public:
  Monkey(test::SimServer& sim, MainWindow* main, std::uint32_t seed)
      : sim_(sim), main_(main), rng_(seed) {}

  int badBoxes() const { return badBoxes_; }

  MessageBox::Button answer(const QString& title, const QString& text,
                            MessageBox::Buttons buttons) {
    if (!validText(text) || !validText(title)) {
      ++badBoxes_;
      std::fprintf(stderr, "monkey: a message box with broken text: \"%s\" / \"%s\"\n",
                   qPrintable(printable(title)), qPrintable(printable(text)));
      printLastActions();
    }
    const bool yes = pick(2) == 0;
    note(QStringLiteral("box \"%1\": %2").arg(printable(text).left(60), yes ? "yes" : "no"));
    switch (buttons) {
      case MessageBox::Buttons::Ok:
        return MessageBox::Button::Ok;
      case MessageBox::Buttons::OkCancel:
        return yes ? MessageBox::Button::Ok : MessageBox::Button::Cancel;
      case MessageBox::Buttons::YesNo:
        break;
    }
    return yes ? MessageBox::Button::Yes : MessageBox::Button::No;
  }

  // Clicks every tool button of the main window once: every window it reaches opens.
  void openEverything() {
    for (QToolButton* b : main_->findChildren<QToolButton*>()) {
      if (!b->isVisible() || !b->isEnabled()) continue;
      note(QStringLiteral("open: %1").arg(describe(b)));
      guardDialogs();
      QTest::mouseClick(b, Qt::LeftButton);
      closePopups();
    }
  }

  void step() {
    guardDialogs();
    if (QWidget* popup = QApplication::activePopupWidget()) return usePopup(popup);
    const int roll = pick(100);
    if (roll < 35) return clickSomething();
    if (roll < 60) return typeSomething();
    if (roll < 70) return chooseInCombo();
    if (roll < 80) return useList();
    if (roll < 85) return switchPage();
    if (roll < 90) return closeAWindow();
    if (roll < 95) return injectFault();
    // else: let the client work for a moment
  }

 private:
  int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  template <class T>
  T* pickFrom(const QList<T*>& list) {
    return list.isEmpty() ? nullptr : list[pick(int(list.size()))];
  }

  // The windows a user could reach now: a modal one, if shown, else every visible one.
  QList<QWidget*> windows() {
    if (QWidget* modal = QApplication::activeModalWidget()) return {modal};
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !qobject_cast<QMenu*>(w)) out << w;
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) {
      return a->windowTitle() + a->objectName() < b->windowTitle() + b->objectName();
    });
    return out;
  }

  // Live, visible, enabled widgets of type T in the reachable windows, in a stable order.
  template <class T>
  QList<T*> reachable() {
    QList<T*> out;
    for (QWidget* w : windows()) {
      if (auto* self = qobject_cast<T*>(w)) out << self;
      for (T* c : w->findChildren<T*>())
        if (c->isVisible() && c->isEnabled() && c->window() == w) out << c;
    }
    return out;
  }

  // No real file dialog: the history's export asks this instead, and gets a path or nothing.
  void guardDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets())
      for (HistoryPage* h : w->findChildren<HistoryPage*>())
        h->setExportPathChooser([this] {
          return pick(2) ? QString() : exportDir_.filePath(QStringLiteral("历史记录.csv"));
        });
  }

  void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  void usePopup(QWidget* popup) {
    auto* menu = qobject_cast<QMenu*>(popup);
    QList<QAction*> actions;
    if (menu)
      for (QAction* a : menu->actions())
        if (a->isEnabled() && !a->isSeparator() && a->isVisible()) actions << a;
    if (actions.isEmpty() || pick(4) == 0) {
      note(QStringLiteral("close popup"));
      popup->close();
      return;
    }
    QAction* a = pickFrom(actions);
    note(QStringLiteral("menu: %1").arg(a->text()));
    menu->close();
    a->trigger();
  }

  void clickSomething() {
    QAbstractButton* b = pickFrom(reachable<QAbstractButton>());
    if (!b) return;
    note(QStringLiteral("click: %1").arg(describe(b)));
    QTest::mouseClick(b, Qt::LeftButton);
  }

  QString hostileText() {
    static const QStringList kinds = {
        QStringLiteral("<b>x</b>"),
        QStringLiteral("<a href=\"http://127.0.0.1/\">点我</a><img src=x>"),
        QStringLiteral("😀𝔘€한국어ภาษาไทย"),
        QStringLiteral("a\tb\r\nc\x01\x02\x7f"),
        QStringLiteral("|#c-</br>&%+/?\\=;,"),
        QStringLiteral("99999999999999999999999"),
        QStringLiteral("-1"),
        QStringLiteral("0"),
        QStringLiteral("   "),
        QString(),
        QStringLiteral("13800138000"),
        QStringLiteral("微信"),
        QStringLiteral("demo01"),
        QStringLiteral("10.5"),
    };
    switch (pick(6)) {
      case 0:
        return QString(pick(2) ? 20000 : 3000, pick(2) ? QChar(u'码') : QChar(u'A'));
      case 1: {
        QString s = QStringLiteral("x");
        s += QChar(0xD800);  // a lone surrogate, as a paste could bring
        s += QChar(u'\0');
        return s + QStringLiteral("y");
      }
      default: {
        QString s;
        for (int i = 1 + pick(3); i > 0; --i) s += kinds[pick(int(kinds.size()))];
        return s;
      }
    }
  }

  void typeSomething() {
    QList<QWidget*> editors;
    for (QLineEdit* e : reachable<QLineEdit>())
      if (!e->isReadOnly()) editors << e;
    for (QPlainTextEdit* e : reachable<QPlainTextEdit>())
      if (!e->isReadOnly()) editors << e;
    for (QTextEdit* e : reachable<QTextEdit>())
      if (!e->isReadOnly()) editors << e;
    QWidget* w = pickFrom(editors);
    if (!w) return;
    const QString text = hostileText();
    note(QStringLiteral("type %1 chars into %2: %3")
             .arg(text.size())
             .arg(describe(w), printable(text.left(40))));
    // Short text as keys, so the editing signals fire; long text as a paste would bring it.
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      // Qt's key simulation knows printable ASCII only.
      const bool keys = text.size() < 40 && std::all_of(text.begin(), text.end(), [](QChar c) {
                          return c.unicode() >= 0x20 && c.unicode() < 0x7f;
                        });
      if (keys && pick(2)) {
        line->clear();
        QTest::keyClicks(line, text);
      } else {
        line->setText(text);
      }
      if (pick(3) == 0) QTest::keyClick(line, Qt::Key_Return);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
      rich->setPlainText(text);
    }
  }

  void chooseInCombo() {
    QComboBox* box = pickFrom(reachable<QComboBox>());
    if (!box) return;
    if (box->isEditable() && pick(3) == 0) {
      const QString text = hostileText().left(200);
      note(QStringLiteral("combo text %1: %2").arg(describe(box), printable(text.left(40))));
      box->setEditText(text);
      return;
    }
    if (box->count() == 0) return;
    const int index = pick(box->count());
    note(QStringLiteral("combo %1: item %2").arg(describe(box)).arg(index));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }

  void useList() {
    QAbstractItemView* view = pickFrom(reachable<QAbstractItemView>());
    if (!view || !view->model()) return;
    QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    if (view->contextMenuPolicy() == Qt::CustomContextMenu && pick(3) == 0) {
      note(QStringLiteral("context menu on %1").arg(describe(view)));
      if (rows > 0) view->setCurrentIndex(model->index(pick(rows), 0));
      Q_EMIT view->customContextMenuRequested(QPoint(5, 5));
      return;
    }
    if (rows == 0) return;
    const QModelIndex index = model->index(pick(rows), pick(std::max(1, model->columnCount())));
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    note(QStringLiteral("row %1 of %2").arg(index.row()).arg(describe(view)));
    if (rect.isEmpty()) {
      view->setCurrentIndex(index);
      return;
    }
    if (pick(3) == 0)
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    else
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  }

  void switchPage() {
    const int page = pick(11);
    note(QStringLiteral("page %1").arg(page));
    main_->showPage(page);
  }

  void closeAWindow() {
    QList<QWidget*> others;
    for (QWidget* w : windows())
      if (w != main_) others << w;
    QWidget* w = pickFrom(others);
    if (!w) return;
    note(QStringLiteral("close [%1]").arg(w->windowTitle()));
    w->close();
  }

  void injectFault() {
    nlohmann::json f = {{"endpoint", "*"}, {"times", 1}};
    static const char* modes[] = {"hang", "reset", "partial", "status", "raw", "close"};
    const char* mode = modes[pick(6)];
    f["mode"] = mode;
    if (std::strcmp(mode, "hang") == 0) f["holdMs"] = 20000;
    if (std::strcmp(mode, "partial") == 0) f["raw"] = "1|13800138000|【测试】验证码";
    if (std::strcmp(mode, "raw") == 0) f["rawBase64"] = "/3vnvv8A3q2+7wABAgP+";
    note(QStringLiteral("fault: %1").arg(QString::fromLatin1(mode)));
    sim_.injectFault(f);
  }

  test::SimServer& sim_;
  QPointer<MainWindow> main_;
  std::mt19937 rng_;
  QTemporaryDir exportDir_;
  int badBoxes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  int seconds = 60;
  g_seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seed") == 0)
      g_seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
  }
  std::printf("smsdesk-monkey: seed %u, %d s\n", g_seed, seconds);
  std::fflush(stdout);

  // Nothing leaves for the system browser or a chat program.
  UrlSink sink;
  const char* schemes[] = {"http", "https", "tencent", "mqq", "file", "mailto"};
  for (const char* scheme : schemes)
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");

  test::SimServer sim;
  QTemporaryDir dir;
  AppContext context;
  context.settings = Settings::defaults();
  context.settings.line1 = sim.line();
  context.settings.line2 = sim.line();
  context.settings.websiteHost = sim.websiteHost();
  context.settings.segmentServiceUrl = sim.segmentServiceUrl();
  context.dataRoot = dir.filePath(QStringLiteral("data"));
  context.programDir = dir.filePath(QStringLiteral("program"));
  context.executablePath = QStringLiteral("/bin/true");
  probeSignIn(context.session, ServerLine{sim.line(), sim.line()}, true, "demo01", "demo123456");
  if (!signIn(context.session, "demo01", "demo123456").success) {
    std::fprintf(stderr, "smsdesk-monkey: sign-in failed\n");
    return 1;
  }

  QPointer<MainWindow> main = new MainWindow(context, nullptr);
  main->show();
  Monkey monkey(sim, main, g_seed);
  MessageBox::setAnswerer(
      [&](const QString& title, const QString& text, MessageBox::Buttons buttons) {
        return monkey.answer(title, text, buttons);
      });

  Watchdog watchdog;
  long long steps = 0;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!main || clock.elapsed() > seconds * 1000LL) return loop.quit();
    if (steps++ == 0) monkey.openEverything();
    monkey.step();
  });
  ticker.start(25);
  loop.exec();
  ticker.stop();

  // The end: faults off (held requests close), every box answered, every window closed, the
  // commands drained.
  sim.clearFaults();
  MessageBox::setAnswerer({});
  MessageBox::setAnswerAll(true);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != main) w->close();
  const bool mainLived = main;
  if (main) main->close();
  QCoreApplication::processEvents();
  requestPool().waitForDone();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  std::printf("smsdesk-monkey: seed %u: %lld steps in %.1f s, %d broken message boxes%s\n", g_seed,
              steps, clock.elapsed() / 1000.0, monkey.badBoxes(),
              mainLived ? "" : " (the main window went before the end)");
  const bool ok = monkey.badBoxes() == 0 && mainLived;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  return ok ? 0 : 1;
}

#include "monkey.moc"
