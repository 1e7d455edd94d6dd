// "租用", the rental application of 国外号[租用], against smsdesk-sim, reached from the main
// window (国外号, then 国外租用): the local checks, a rental and the numbers listed anew, an
// application answered after its windows closed.
#include "gui/channels/rental_apply_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "channels/channel_helpers.h"
#include "controls.h"
#include "gui/channels/rented_numbers_window.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"
#include "signed_in.h"
#include "sim_fixture.h"

using namespace smsdesk;
using namespace smsdesk::gui;
using namespace smsdesk::test;

class RentalApplyWindowTest : public QObject, protected RentalFixture {
  Q_OBJECT

 private Q_SLOTS:
  void init() { start(); }
  void cleanup() { stop(); }

  // 国外号[租用] with nothing rented, then "租用": the local checks send nothing, a rental goes
  // out and the rented numbers are listed anew.
  void applyingARentalListsItsNumbers() {
    RentedNumbersWindow* w = openRental();
    QCOMPARE(w->windowTitle(), QStringLiteral("国外号[租用]"));
    QCOMPARE(w->size(), QSize(822, 490));
    QVERIFY(!w->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(w->loaded(), 10000);
    const std::string notice = sim_->admin("GET", "/scenario")["notices"].value("dx9", "");
    QCOMPARE(MessageBox::lastText(), toQt(notice));
    auto* numbers = child<QComboBox>(w, "组合框_取号_项目列表1");
    QCOMPARE(comboItems(numbers),
             QStringList{QStringLiteral("暂无租用号码")});  // the platform's word
    QCOMPARE(child<QPushButton>(w, "按钮2")->text(), QStringLiteral("开始获取"));
    QCOMPARE(treeHeaders(child<QTreeWidget>(w, "超级列表框_取码_列表框")),
             (QStringList{"手机号", "短信内容", "时间"}));
    // A second click brings the same window to the front.
    QCOMPARE(openRental(), w);

    click(w, "按钮5");
    RentalApplyWindow* apply = w->applyWindow();
    QVERIFY(apply);
    QCOMPARE(apply->windowTitle(), QStringLiteral("租用"));
    QCOMPARE(apply->size(), QSize(275, 220));
    QVERIFY(!apply->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(apply->loaded(), 10000);
    auto* countries = child<QComboBox>(apply, "组合框_取号_项目列表2");
    auto* durations = child<QComboBox>(apply, "组合框_取号_项目列表1");
    auto* count = child<QLineEdit>(apply, "编辑框1");
    QCOMPARE(countries->currentText(), QStringLiteral("点我选择国家代号"));
    QCOMPARE(countries->count(), 4);
    QCOMPARE(comboItems(durations), (QStringList{"[m1]一个月", "[m3]三个月"}));
    QCOMPARE(count->text(), QStringLiteral("1"));

    // Local checks: a message, nothing sent (a count of 0 still lists the numbers anew).
    sim_->clearLog();
    click(apply, "按钮5");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("点我选择国家代号"));
    countries->setCurrentText(QStringLiteral("英国号"));
    click(apply, "按钮1");
    QCOMPARE(count->text(), QStringLiteral("0"));
    click(apply, "按钮1");
    QCOMPARE(count->text(), QStringLiteral("0"));  // never below 0 from 0
    click(apply, "按钮5");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("租用数量不能为0"));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->requests("zyhm").size(), size_t(1), 10000);
    count->clear();
    click(apply, "按钮5");
    QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("租用数量不能为空"));
    click(apply, "按钮2");
    QCOMPARE(count->text(), QStringLiteral("1"));  // "+" on an empty count
    QTRY_VERIFY(apply->isEnabled());
    QVERIFY(sim_->requests("qdzyhm").empty());

    // The rental: the platform's answer shown, the rented numbers listed anew.
    click(apply, "按钮2");
    durations->setCurrentIndex(1);
    MessageBox::resetRecord();
    click(apply, "按钮5");
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("申请成功,已租用2个号码"),
                              10000);
    const auto sent = sim_->requests("qdzyhm");
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].param("zyname"), std::string("英国号"));
    QCOMPARE(sent[0].param("yfname"), std::string("m3"));
    QCOMPARE(sent[0].param("number"), std::string("2"));
    QTRY_COMPARE_WITH_TIMEOUT(comboItems(numbers),
                              (QStringList{"[英国号]447700900100", "[英国号]447700900101"}), 10000);
    // A refusal of the platform is shown as it came.
    count->setText(QStringLiteral("50"));
    click(apply, "按钮5");
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("库存不足,请减少租用数量"),
                              10000);
    click(apply, "按钮6");
    QTRY_VERIFY(!w->applyWindow());
  }

  // The user may have paid: closing 国外号[租用] while an application is on its way neither
  // cuts it short nor loses its answer; "租用" goes out of sight and shows the answer.
  void anApplicationInFlightIsAnsweredAfterItsWindowsClose() {
    test::Watched<RentedNumbersWindow> w = openRental();
    QTRY_VERIFY_WITH_TIMEOUT(w->loaded(), 10000);
    click(w, "按钮5");
    test::Watched<RentalApplyWindow> apply = w->applyWindow();
    QVERIFY(apply);
    QTRY_VERIFY_WITH_TIMEOUT(apply->loaded(), 10000);
    child<QComboBox>(apply, "组合框_取号_项目列表2")->setCurrentText(QStringLiteral("英国号"));
    sim_->injectFault({{"endpoint", "qdzyhm"}, {"mode", "delay"}, {"delayMs", 1500}, {"times", 1}});
    MessageBox::resetRecord();
    click(apply, "按钮5");
    // The application has reached the platform once its fault is taken.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->admin("GET", "/faults").empty(), 10000);
    w->close();
    QTRY_VERIFY(!w);
    QVERIFY(apply);
    QVERIFY(!apply->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(MessageBox::lastText(), QStringLiteral("申请成功,已租用1个号码"),
                              10000);
    QTRY_VERIFY(!apply);
    QCOMPARE(sim_->requests("qdzyhm").size(), size_t(1));
  }
};

QTEST_MAIN(RentalApplyWindowTest)
#include "rental_apply_window_test.moc"
