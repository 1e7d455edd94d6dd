/*
 * Builds one channel window from a variant description and connects it to a shared core that does
 * the channel's work. User actions go through run(), which copies the controls into a
 * ChannelInput, lets a step work on the core's model and shows the notice it returns. State comes
 * back the other way: the binding hands changed fields to apply(), which writes them into the
 * controls. Selections and the number box are also reported to the core as they change. Commands
 * and the poller hold the core rather than the window, and stopWork() ends both on closing and on
 * destruction.
 */
#include "gui/channels/channel_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/channels/sms_records_window.h"
#include "gui/common/message_box.h"
#include "gui/common/qt_text.h"

namespace smsdesk::gui {

using namespace smsdesk::channels;

namespace {

// The box has no parent until it is added to a layout, and unlike the controls made in build() by
// `add` it is not registered; the caller must put it into controls_ itself.
QPlainTextEdit* textBox(const char* name) {
  auto* box = new QPlainTextEdit;
  box->setObjectName(QString::fromUtf8(name));
  box->setReadOnly(true);  // platform text, shown as plain text only
  return box;
}

}  // namespace

// Qt::Window makes this a window of its own although it has a parent; the parent still deletes it
// if it is open at the end.
ChannelWindow::ChannelWindow(const ChannelVariant& variant, ChannelContextProvider context,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      variant_(variant),
      core_(std::make_shared<Core>(variant, std::move(context))),
      binding_(this) {
  setObjectName(toQt(variant_.caption));
  setWindowTitle(toQt(variant_.caption));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(variant_.width, variant_.height);
  // Must come before the binding is set up, since apply() uses the status and number boxes without
  // checking that they exist.
  build();

  binding_.mirror(core_->window,
                  [this](const ChannelState& state, unsigned fields) { apply(state, fields); });
  runCommand(
      this, [core = core_, stop = stopper_.signal()] { core->window.openChannel(*stop); }, [] {});
  // The poller captures the core by value, so it never reaches into the window's widgets.
  if (variant_.polls())
    poller_.start([core = core_](const StopSignal& stop) { core->window.runPoller(stop); });
}

// A window deleted by its parent may get no close event, so the work is stopped here too. After a
// normal close this is the second call, and stopWork() must stand being repeated.
ChannelWindow::~ChannelWindow() { stopWork(); }

void ChannelWindow::stopWork() {
  // This signal reaches the commands started with runCommand(); the poller has a stop signal of
  // its own and is stopped separately.
  stopper_.requestStop();
  poller_.stop();
}

void ChannelWindow::closeEvent(QCloseEvent* event) {
  // Nothing is told to the platform: a held number is left to it.
  stopWork();
  if (records_) records_->close();
  event->accept();
}

// Null for a name this variant did not build; callers check for that.
QWidget* ChannelWindow::control(const std::string& name) const {
  return controls_.value(toQt(name));
}

// Creates the controls from top to bottom, with `row` as the next free grid row. The variant's
// kind decides which exist, so projects_, exclusives_, the mode boxes and notice_ stay null in
// some windows and must be tested before use there.
void ChannelWindow::build() {
  // Registers each control under its name. The lock, the filters and the mode switch find their
  // controls through this table, so a control left out of it would be skipped by them without any
  // message.
  auto add = [this](QWidget* w, const std::string& name) {
    w->setObjectName(toQt(name));
    controls_.insert(toQt(name), w);
    return w;
  };
  auto button = [&](const char* name, const std::string& text) {
    return static_cast<QPushButton*>(add(new QPushButton(toQt(text)), name));
  };

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  int row = 0;

  // Search row (the keyword row in the keyword channel).
  grid->addWidget(add(new QLabel(toQt(variant_.searchLabel)), "标签3"), row, 0);
  // The placeholder is the box's real text, not a Qt placeholder, so readInput() hands it to the
  // core as it stands while the user has typed nothing.
  searchBox_ =
      static_cast<QLineEdit*>(add(new QLineEdit(toQt(variant_.searchPlaceholder)), "编辑框4"));
  searchBox_->installEventFilter(this);
  grid->addWidget(searchBox_, row, 1);
  QPushButton* searchButton = button("按钮2", variant_.searchButton);
  grid->addWidget(searchButton, row, 2);
  searchButton->setFocus();  // so the search box shows its placeholder on opening
  ++row;

  const bool foreign = variant_.kind == ChannelKind::Foreign;
  // From here on `keyword` includes 国外号: both have no project box, and their search button shows
  // help instead of searching. Where the two differ, `foreign` is tested as well.
  const bool keyword = variant_.kind == ChannelKind::Keyword || foreign;
  const bool exclusiveWindow = variant_.kind == ChannelKind::Exclusive;
  // The search row took row 0, so here the projects are in row 1, the load button in row 2, the
  // exclusive projects in row 3, and the filters start at row 4.
  if (exclusiveWindow) {
    grid->addWidget(add(new QLabel(toQt(variant_.projectsLabel)), "标签2"), row, 0);
    projects_ = static_cast<QComboBox*>(add(new QComboBox, "组合框_取号_项目列表"));
    grid->addWidget(projects_, row++, 1, 1, 2);
    connect(projects_, &QComboBox::currentTextChanged, this, [this] { selectionChanged(); });
    QPushButton* load = button("按钮7", variant_.loadButton);
    grid->addWidget(load, row++, 1, 1, 2);
    grid->addWidget(add(new QLabel(toQt(variant_.exclusivesLabel)), "标签4"), row, 0);
    exclusives_ = static_cast<QComboBox*>(add(new QComboBox, "组合框_取号_项目列表1"));
    grid->addWidget(exclusives_, row++, 1, 1, 2);
    connect(exclusives_, &QComboBox::currentTextChanged, this, [this] { selectionChanged(); });
    connect(load, &QPushButton::clicked, this, [this] {
      // With no project selected nothing is requested; the exclusive list only goes back to its
      // first entry.
      if (projects_->currentText().isEmpty()) {
        if (exclusives_->count() > 0) exclusives_->setCurrentIndex(0);
        return;
      }
      run([](ChannelModel& w, const ChannelInput& in, const StopSignal& stop) {
        w.loadExclusiveProjects(in.projectItem, stop);
        return Notice();
      });
    });
  } else if (!keyword) {
    projects_ = static_cast<QComboBox*>(add(new QComboBox, "组合框_取号_项目列表"));
    grid->addWidget(projects_, row++, 0, 1, 3);
    connect(projects_, &QComboBox::currentTextChanged, this, [this] { selectionChanged(); });
  }

  if (variant_.kind == ChannelKind::Modes) {
    normalMode_ =
        static_cast<QCheckBox*>(add(new QCheckBox(QStringLiteral("使用普通项目")), "选择框1"));
    exclusiveMode_ =
        static_cast<QCheckBox*>(add(new QCheckBox(QStringLiteral("使用专属项目")), "选择框2"));
    normalMode_->setChecked(true);
    auto* modes = new QHBoxLayout;
    modes->addWidget(normalMode_);
    modes->addWidget(exclusiveMode_);
    grid->addLayout(modes, row++, 0, 1, 3);
    // clicked is emitted for the user's clicks but not for setChecked(), so switchMode() can set
    // both boxes without calling itself again.
    connect(normalMode_, &QCheckBox::clicked, this, [this] { switchMode(false); });
    connect(exclusiveMode_, &QCheckBox::clicked, this, [this] { switchMode(true); });
    // activated is emitted only when the user picks an entry. Filling the list from the core's
    // state therefore does not load the exclusive projects.
    connect(projects_, &QComboBox::activated, this, [this] {
      runCommand(
          this,
          [core = core_, item = toStd(projects_->currentText()), stop = stopper_.signal()] {
            core->window.loadExclusiveProjects(item, *stop);
          },
          [] {});
    });
  }

  for (const Filter& filter : variant_.filters) {
    grid->addWidget(add(new QLabel(toQt(filter.label)), filter.labelControl), row, 0);
    if (filter.kind == Filter::Kind::Combo) {
      auto* box = static_cast<QComboBox*>(add(new QComboBox, filter.control));
      for (const Choice& c : filter.choices) box->addItem(toQt(c.text));
      box->setCurrentIndex(0);
      grid->addWidget(box, row, 1, 1, 2);
      // The exclusive projects share the grid cell of this combo box. They start hidden, and
      // switchMode() shows one of the two at a time.
      if (filter.control == "组合框_卡类型_项目列表" && variant_.kind == ChannelKind::Modes) {
        exclusives_ = static_cast<QComboBox*>(add(new QComboBox, "组合框_专属_项目列表"));
        exclusives_->setVisible(false);
        grid->addWidget(exclusives_, row, 1, 1, 2);
        connect(exclusives_, &QComboBox::currentTextChanged, this, [this] { selectionChanged(); });
      }
    } else {
      // Check boxes that behave as one choice: exactly one is checked.
      auto* boxes = new QHBoxLayout;
      QList<QCheckBox*> group;
      for (const Choice& c : filter.choices) {
        auto* box = static_cast<QCheckBox*>(add(new QCheckBox(toQt(c.text)), c.control));
        boxes->addWidget(box);
        group << box;
      }
      // front() needs an element, so a check-box filter must have at least one choice.
      group.front()->setChecked(true);
      for (QCheckBox* box : group)
        connect(box, &QCheckBox::clicked, this, [box, group] {
          // Every box is set, including the one clicked, so clicking the checked box leaves it
          // checked. With three boxes, a click on the second gives off, on, off.
          for (QCheckBox* other : group) other->setChecked(other == box);
        });
      grid->addLayout(boxes, row, 1, 1, 2);
    }
    ++row;
  }

  numberBox_ = static_cast<QLineEdit*>(add(new QLineEdit, "编辑框1"));
  grid->addWidget(numberBox_, row++, 0, 1, 3);
  // Typed text and text set by apply() both pass through here, so the core always has the box's
  // present content.
  connect(numberBox_, &QLineEdit::textChanged, this,
          [this](const QString& text) { core_->window.setNumberBox(toStd(text)); });

  auto* actions = new QHBoxLayout;
  QPushButton* take = button("按钮3", "获取号码");
  QPushButton* specified = button("按钮4", "指定号码");
  QPushButton* copy = button("按钮1", "复制号码");
  QPushButton* release = button("按钮5", "释放号码");
  for (QPushButton* b : {take, specified, copy, release}) actions->addWidget(b);
  layout->addLayout(actions);

  status_ = textBox("编辑框5");
  controls_.insert(status_->objectName(), status_);
  layout->addWidget(status_, 2);

  auto* more = new QHBoxLayout;
  // 国外号 is left out because it uses the name 按钮8 for its rental button below; the two conditions
  // cannot both hold, so the name stays unique in a window.
  if (keyword && !foreign) {
    QPushButton* collect = button("按钮8", "收取短信");
    more->addWidget(collect);
    connect(collect, &QPushButton::clicked, this, [this] {
      run([](ChannelModel& w, const ChannelInput& in, const StopSignal& stop) {
        w.collect(in, stop);
        return Notice();
      });
    });
  }
  if (!variant_.recordsButton.empty()) {
    QPushButton* records = button(variant_.recordsButton.c_str(), "短信记录");
    more->addWidget(records);
    connect(records, &QPushButton::clicked, this, [this] { openRecords(); });
  }
  if (variant_.exclusiveButton) {
    QPushButton* exclusive = button("按钮7", "专属项目");
    more->addWidget(exclusive);
    connect(exclusive, &QPushButton::clicked, this, [this] { Q_EMIT exclusiveWindowRequested(); });
  }
  if (foreign) {
    QPushButton* rental = button("按钮8", "国外租用");
    more->addWidget(rental);
    connect(rental, &QPushButton::clicked, this, [this] { Q_EMIT rentalWindowRequested(); });
  }
  QPushButton* back = button("按钮6", "返回");
  more->addWidget(back);
  layout->addLayout(more);

  // Exclusive windows have no notice box; apply() checks notice_ for this reason.
  if (!exclusiveWindow) {
    notice_ = textBox("编辑框2");
    controls_.insert(notice_->objectName(), notice_);
    layout->addWidget(notice_, 1);
  }

  if (keyword) {
    connect(searchButton, &QPushButton::clicked, this, [this] {
      const std::string help =
          variant_.keywordHelp.empty() ? std::string(kKeywordHelp) : variant_.keywordHelp;
      MessageBox::show(this, QString(), toQt(help), MessageBox::Icon::Information);
    });
  } else {
    connect(searchButton, &QPushButton::clicked, this, [this] {
      run([](ChannelModel& w, const ChannelInput& in, const StopSignal& stop) {
        return w.search(in, stop);
      });
    });
  }
  // Taking, taking a specified number and releasing share one guard, so a click on any of them is
  // ignored while another is still running.
  connect(take, &QPushButton::clicked, this, [this] {
    run([](ChannelModel& w, const ChannelInput& in,
           const StopSignal& stop) { return w.take(in, stop); },
        Guard::Action);
  });
  connect(specified, &QPushButton::clicked, this, [this] {
    run([](ChannelModel& w, const ChannelInput& in,
           const StopSignal& stop) { return w.takeSpecified(in, stop); },
        Guard::Action);
  });
  connect(release, &QPushButton::clicked, this, [this] {
    run([](ChannelModel& w, const ChannelInput& in,
           const StopSignal& stop) { return w.release(in, stop); },
        Guard::Action);
  });
  connect(copy, &QPushButton::clicked, this, [this, foreign] {
    // 国外号 copies only a number; the other channels copy the box as it is, empty or not.
    if (foreign && numberBox_->text().isEmpty()) return;
    QGuiApplication::clipboard()->setText(numberBox_->text());
  });
  connect(back, &QPushButton::clicked, this, &QWidget::close);
}

bool ChannelWindow::eventFilter(QObject* watched, QEvent* event) {
  // The search box's initial text is a placeholder: it goes on focus and comes back when the
  // box is left empty.
  if (watched == searchBox_) {
    const QString placeholder = toQt(variant_.searchPlaceholder);
    if (event->type() == QEvent::FocusIn && searchBox_->text() == placeholder)
      searchBox_->clear();
    else if (event->type() == QEvent::FocusOut && searchBox_->text().isEmpty())
      searchBox_->setText(placeholder);
  }
  // The event is only watched, not consumed: the box still handles its own focus change.
  return QWidget::eventFilter(watched, event);
}

ChannelInput ChannelWindow::readInput() const {
  ChannelInput in;
  in.searchBox = toStd(searchBox_->text());
  if (projects_) in.projectItem = toStd(projects_->currentText());
  if (exclusives_) in.exclusiveItem = toStd(exclusives_->currentText());
  in.numberBox = toStd(numberBox_->text());
  // One text is added per filter, in the variant's order, even if it is empty. The position in
  // filterTexts thus matches the position in variant_.filters, and skipping an entry would shift
  // the ones after it.
  for (const Filter& filter : variant_.filters) {
    std::string chosen;
    if (filter.kind == Filter::Kind::Combo) {
      if (auto* box = qobject_cast<QComboBox*>(control(filter.control)))
        chosen = toStd(box->currentText());
    } else {
      for (const Choice& c : filter.choices)
        if (auto* box = qobject_cast<QCheckBox*>(control(c.control)); box && box->isChecked())
          chosen = c.text;
    }
    in.filterTexts.push_back(chosen);
  }
  return in;
}

// Runs a step on the core's model with the input as it was at the click. Guard::Action steps are
// dropped, not queued, while another one runs; steps without the guard, such as searching, are not
// held back by it.
void ChannelWindow::run(Step step, Guard guard) {
  const bool guarded = guard == Guard::Action;
  if (guarded) {
    if (actionRunning_) return;
    actionRunning_ = true;
  }
  // readInput() is evaluated here, before the step starts, so the step works on a copy and needs
  // no widget. Later changes in the window do not affect it.
  runCommand(
      this,
      [core = core_, input = readInput(), stop = stopper_.signal(), step = std::move(step)] {
        return step(core->window, input, *stop);
      },
      [this, guarded](const Notice& notice) {
        // Cleared before the message is shown, so the guard is already open again while the user
        // reads it. An empty notice shows nothing.
        if (guarded) actionRunning_ = false;
        if (notice) MessageBox::question(this, toQt(*notice));
      });
}

void ChannelWindow::fillCombo(QComboBox* box, const std::vector<std::string>& items) {
  if (!box) return;
  {
    // Clearing and refilling would emit several text changes, each reporting a passing selection
    // to the core. With signals blocked, the list {A, B} leads to a single report of A from
    // selectionChanged() below; an empty list gives index -1 and reports an empty text.
    const QSignalBlocker block(box);
    box->clear();
    for (const std::string& item : items) box->addItem(toQt(item));
    box->setCurrentIndex(items.empty() ? -1 : 0);
  }
  selectionChanged();
}

// Copies the parts of the state whose bits are set in `fields`. The lists come before the retake
// choice, because showRetakeChoice() looks for its country among the entries just filled in.
void ChannelWindow::apply(const ChannelState& state, unsigned fields) {
  if (fields & kChannelProjects) fillCombo(projects_, state.projects);
  if (fields & kChannelExclusives) fillCombo(exclusives_, state.exclusives);
  // The countries belong to the variant's first filter. If that one is made of check boxes, the
  // lookup gives null and nothing is filled.
  if ((fields & kChannelCountries) && !variant_.filters.empty())
    if (auto* box = qobject_cast<QComboBox*>(control(variant_.filters.front().control))) {
      box->clear();
      for (const std::string& item : state.countries) box->addItem(toQt(item));
      box->setCurrentIndex(state.countries.empty() ? -1 : 0);
    }
  if (fields & kChannelRetakeChoice) showRetakeChoice(state);
  // Setting the text moves the cursor to the end, so a box that already shows this number is left
  // alone, for instance while the user is typing in it.
  if ((fields & kChannelNumberBox) && numberBox_->text() != toQt(state.numberBox))
    numberBox_->setText(toQt(state.numberBox));
  if (fields & kChannelStatus) status_->setPlainText(toQt(state.status));
  if ((fields & kChannelNotice) && notice_) notice_->setPlainText(toQt(state.notice));
  if (fields & kChannelLock) {
    // Works on a copy of the variant's list, extended by the controls of each filter marked
    // lockedWhileHeld. The same names are enabled again when the state is no longer locked.
    std::vector<std::string> names = variant_.lockedControls;
    for (const Filter& f : variant_.filters) {
      if (!f.lockedWhileHeld) continue;
      if (f.kind == Filter::Kind::Combo) names.push_back(f.control);
      for (const Choice& c : f.choices)
        if (!c.control.empty()) names.push_back(c.control);
    }
    for (const std::string& name : names)
      if (QWidget* w = control(name)) w->setEnabled(!state.locked);
  }
}

// Shows what a retake works with: its search text, if there is one, and every filter at its first
// choice, except that a codeIsText filter gets the retake's country.
void ChannelWindow::showRetakeChoice(const ChannelState& state) {
  if (!state.searchBox.empty()) searchBox_->setText(toQt(state.searchBox));
  for (const Filter& filter : variant_.filters) {
    if (filter.kind == Filter::Kind::CheckBoxes) {
      // setChecked() emits no clicked signal, so the one-choice handler from build() does not run
      // and each box has to be set here.
      for (const Choice& c : filter.choices)
        if (auto* box = qobject_cast<QCheckBox*>(control(c.control)))
          box->setChecked(&c == &filter.choices.front());
    } else if (auto* box = qobject_cast<QComboBox*>(control(filter.control))) {
      // A country missing from the list gives -1, which leaves the box with no selection rather
      // than with a wrong one.
      box->setCurrentIndex(filter.codeIsText ? box->findText(toQt(state.retakeCountry)) : 0);
    }
  }
}

HistoryRetake ChannelWindow::specifiedRetake() const {
  // The returned function shares ownership of the core and does not refer to the window, so it
  // stays valid if the window is closed first.
  return [core = core_](const HistoryEntry& entry, const StopSignal& stop) {
    return core->window.retake(entry.projectId, entry.projectName, entry.number, stop);
  };
}

// Only for the Modes kind, which has both check boxes and the exclusive list. Setting both boxes
// keeps exactly one checked, even when the user clicks the one already on. The core is told last,
// after the controls show the new mode.
void ChannelWindow::switchMode(bool exclusive) {
  normalMode_->setChecked(!exclusive);
  exclusiveMode_->setChecked(exclusive);
  if (QWidget* label = control("标签1")) label->setVisible(!exclusive);
  if (QWidget* operators = control("组合框_卡类型_项目列表")) operators->setVisible(!exclusive);
  exclusives_->setVisible(exclusive);
  core_->window.setExclusiveMode(exclusive);
}

// Reports both selections together, with an empty text for a box this variant does not have.
void ChannelWindow::selectionChanged() {
  core_->window.setSelection(projects_ ? toStd(projects_->currentText()) : std::string(),
                             exclusives_ ? toStd(exclusives_->currentText()) : std::string());
}

void ChannelWindow::openRecords() {
  auto* window = new SmsRecordsWindow(core_->context(), this);
  // Has to be set before show(), since a change of modality does not take effect on a visible
  // window.
  if (variant_.recordsModal) window->setWindowModality(Qt::ApplicationModal);
  records_ = window;
  window->show();
}

}  // namespace smsdesk::gui
