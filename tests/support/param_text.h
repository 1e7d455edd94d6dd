// Test-parameter text for gtest printers. ctest names value-parameterised tests after the
// printed value, read one line per test from the listing, so control bytes are shown escaped.
#pragma once

#include <cstdio>
#include <ostream>
#include <string_view>

namespace smsdesk::test {

inline void printQuoted(std::string_view text, std::ostream* os) {
  *os << '"';
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      *os << escaped;
    } else {
      *os << ch;
    }
  }
  *os << '"';
}

}  // namespace smsdesk::test
