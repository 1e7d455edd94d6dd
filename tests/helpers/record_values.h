// The values record_writer writes for a number N, so the kill test knows what to expect.
#pragma once

#include <string>

#include "core/filedb/file_db.h"

namespace smsdesk::killtest {

inline const RecordAddress kText{"商户信息", "kill", "text"};
inline const RecordAddress kNumber{"商户信息", "kill", "number"};
inline const RecordAddress kFraction{"商户信息", "kill", "fraction"};

inline std::string user(long long n) { return "user" + std::to_string(n); }
inline std::string password(long long n) { return "密码" + std::to_string(n); }
// Long enough that a write takes a while, and its number at both ends so a cut one shows.
inline std::string text(long long n) {
  const std::string tag = "<" + std::to_string(n) + ">";
  return tag + std::string(16000, static_cast<char>('a' + n % 26)) + tag;
}
inline double fraction(long long n) { return static_cast<double>(n) + 0.25; }

}  // namespace smsdesk::killtest
