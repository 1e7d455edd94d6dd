// Text between the core (UTF-8 in std::string) and Qt, in the short names every window uses.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace smsdesk::gui {

inline QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString u(const char* text) { return QString::fromUtf8(text); }
inline std::string s(const QString& text) { return text.toStdString(); }

}  // namespace smsdesk::gui
