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

  // The full URL. It holds the password: never log or show it.
  std::string url() const;
  // The same URL with the password replaced by "***", for diagnostics.
  std::string redactedUrl() const;

  const std::string& endpoint() const { return endpoint_; }

  // The paths without a user part ("/jmss/", "/dadaz.txt", ...), sent with nothing after them.
  static std::string bareUrl(std::string_view address, std::string_view path);

 private:
  std::string build(std::string_view passwordText) const;

  std::string address_;
  std::string endpoint_;
  Credentials credentials_;
  std::vector<std::pair<std::string, std::string>> params_;  // already escaped
};

}  // namespace smsdesk
