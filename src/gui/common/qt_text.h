// Text between the core (UTF-8 in std::string) and Qt.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace smsdesk::gui {

inline QString toQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string toStd(const QString& text) { return text.toStdString(); }
// Bytes are not text: converting them through QString would re-encode them.
std::string toStd(const QByteArray&) = delete;

}  // namespace smsdesk::gui
