// Lists and menus as the GUI tests read and click them.
#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <QTreeView>
#include <QtTest>

namespace smsdesk::test {

inline QString cell(QTreeView* list, int row, int column) {
  return list->model()->index(row, column).data().toString();
}

inline QAction* menuItem(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  qFatal("no menu item %s", text);
  return nullptr;
}

// Clicks the item `text` of the open `menu` and waits for the menu to close.
inline void choose(QMenu* menu, const char* text) {
  QTRY_VERIFY(menu->isVisible());
  QAction* action = menuItem(menu, text);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  QTRY_VERIFY(!menu->isVisible());
}

}  // namespace smsdesk::test
