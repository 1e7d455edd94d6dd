// The URL of a platform request:
//   "http://" address "/" endpoint "/username=" user "&password=" password ("&" key "=" value)*
// Values typed by the user are escaped completely, so no typed character can end its
// parameter or add another. Values the client composes from platform data travel as they
// are, except what would not reach the platform whole (non-ASCII, "#", "?", blanks, controls).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smsdesk {

// A value that comes from a box the user types into.
struct Typed {
  std::string value;
};
// A value the client composes from platform data or constants.
struct Composed {
  std::string value;
};

struct Credentials {
  std::string user;
  std::string password;
};

std::string escapeTyped(std::string_view value);
std::string escapeComposed(std::string_view value);

class ApiRequest {
 public:
  // endpoint is the bare name, such as "yh_qh".
  ApiRequest(std::string address, std::string endpoint, Credentials credentials);

  ApiRequest& add(std::string_view key, const Typed& value);
  ApiRequest& add(std::string_view key, const Composed& value);

  // The full URL. It holds the password and typed values: never log or show it.
  std::string url() const;
  // The URL for the log: address, endpoint and every parameter name, but a value only for
  // the harmless keys of isShownKey() and only when the client composed it; the user name,
  // the password and every other value read "***".
  std::string redactedUrl() const;
  // Keys whose composed values tell nothing about the user: project ids, pages, list kinds
  // and filter codes.
  static bool isShownKey(std::string_view key);

  const std::string& endpoint() const { return endpoint_; }

  // The paths without a user part ("/jmss/", "/dadaz.txt", ...), sent with nothing after them.
  static std::string bareUrl(std::string_view address, std::string_view path);

 private:
  std::string address_;
  std::string endpoint_;
  Credentials credentials_;
  struct Param {
    std::string key;
    std::string value;  // already escaped
    bool shown = false;
  };
  std::string build(bool redacted) const;

  std::vector<Param> params_;
};

}  // namespace smsdesk
