// Sets or clears one environment variable for a scope, and puts the old value back after it.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace smsdesk::test {

class EnvVar {
 public:
  // Clears the variable when `value` is empty (std::nullopt).
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace smsdesk::test
