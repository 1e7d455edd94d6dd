// A widget's binding to a model: changes made on any thread reach the widget on its own
// thread, in order; when the binding goes, what is still queued is dropped and the model
// no longer holds anything of the widget.
#include "gui/common/model_binding.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <thread>
#include <vector>

#include "core/common/observable.h"

using namespace smsdesk;
using namespace smsdesk::gui;

namespace {

struct Level {
  int value = 0;
};

class LevelModel : public Observable<Level, int> {
 public:
  void set(unsigned fields, int value, int row = -1) {
    update(
        fields, [&](Level& l) { l.value = value; }, row);
  }
};

void drainPosted() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace

class ModelBindingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void changesFromAnyThreadReachTheWidgetThreadInOrder_data() {
    QTest::addColumn<bool>("mirror");
    QTest::newRow("mirror: a copy of the state") << true;
    QTest::newRow("observe: what the observer copies") << false;
  }

  void changesFromAnyThreadReachTheWidgetThreadInOrder() {
    QFETCH(bool, mirror);
    LevelModel model;
    QWidget widget;
    ModelBinding binding(&widget);
    std::vector<int> values, rows;
    bool offThread = false;
    const auto record = [&](int value, unsigned fields, int row) {
      offThread = offThread || QThread::currentThread() != widget.thread();
      values.push_back(value);
      rows.push_back(row);
      QCOMPARE(fields, 2u);
    };
    if (mirror) {
      binding.mirror(
          model, [&](const Level& l, unsigned fields, int row) { record(l.value, fields, row); });
    } else {
      binding.observe(model, [&](const GuiPost& post, const Level& l, unsigned fields, int row) {
        post([&record, value = l.value, fields, row] { record(value, fields, row); });
      });
    }

    std::thread writer([&] {
      for (int i = 1; i <= 3; ++i) model.set(2u, i, i * 10);
      model.set(0u, 99);  // names no field: nobody is told
    });
    writer.join();
    QVERIFY(values.empty());  // nothing runs before the widget's thread gets to it
    drainPosted();

    QCOMPARE(values, (std::vector<int>{1, 2, 3}));
    QCOMPARE(rows, (std::vector<int>{10, 20, 30}));
    QVERIFY(!offThread);
  }

  void goingDropsWhatIsQueuedAndLetsGoOfTheObserver() {
    LevelModel model;
    QWidget widget;
    int applied = 0;
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    {
      ModelBinding binding(&widget);
      binding.mirror(model, [&applied, held](const Level&, unsigned, int) { ++applied; });
      held.reset();
      model.set(1u, 1);  // queued, not yet run
      QVERIFY(!watch.expired());
    }
    // The queued post is dropped unrun; with it and the model's observer gone, nothing holds
    // what the widget's side captured.
    drainPosted();
    QCOMPARE(applied, 0);
    QVERIFY(watch.expired());
    model.set(1u, 2);
    drainPosted();
    QCOMPARE(applied, 0);
    QCOMPARE(model.snapshot().value, 2);
  }

  void workersPostThroughTheBindingUntilItGoes() {
    QWidget widget;
    int ran = 0;
    GuiPost post = [&] {
      ModelBinding binding(&widget);
      binding.post()([&ran] { ++ran; });
      drainPosted();
      return binding.post();
    }();
    QCOMPARE(ran, 1);
    post([&ran] { ++ran; });  // a worker still holding the handle after the binding went
    drainPosted();
    QCOMPARE(ran, 1);
  }
};

QTEST_MAIN(ModelBindingTest)

#include "model_binding_test.moc"
