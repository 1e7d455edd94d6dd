/*
 * Sets the application-wide style, palette and style sheet, and hands out button icons from a
 * cache. The cache fills as names are asked for and is emptied by a Qt post routine when the
 * application object goes.
 */
#include "gui/common/style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QPalette>
#include <QStyleFactory>

namespace smsdesk::gui {

void applyLook(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Starts from the current palette, so the roles not set below keep their colours.
  QPalette p = app.palette();
  p.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf9));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Button, QColor(0xe9, 0xee, 0xf5));
  p.setColor(QPalette::Highlight, QColor(0x2b, 0x6c, 0xc4));
  p.setColor(QPalette::HighlightedText, Qt::white);
  app.setPalette(p);
  app.setStyleSheet(QStringLiteral(
      "QPushButton { padding: 4px 12px; border-radius: 3px; border: 1px solid #9db3d3;"
      " background: #e9eef5; }"
      "QPushButton:hover { background: #dbe5f3; }"
      "QPushButton:disabled { color: #8a94a3; background: #eef0f3; border-color: #c7ced8; }"
      "QGroupBox { border: 1px solid #c7d3e3; border-radius: 4px; margin-top: 6px; }"));
}

QIcon toolIcon(const char* name) {
  // Empty only before the first icon is stored, which is why the test below registers the clean-up
  // once.
  static QHash<QString, QIcon> icons;
  // Let go with the application, while pixmaps can still be released.
  if (icons.isEmpty()) qAddPostRoutine([] { icons.clear(); });
  const QString key = QLatin1String(name);
  auto found = icons.constFind(key);
  if (found == icons.constEnd())
    found = icons.insert(key, QIcon(QStringLiteral(":/smsdesk/icons/%1.png").arg(key)));
  return found.value();
}

}  // namespace smsdesk::gui
