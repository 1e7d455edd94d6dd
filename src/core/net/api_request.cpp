/*
 * Builds request URLs from an address, an endpoint, the credentials and a chain of key-value
 * pairs. Parameter values are escaped when they are added, by the rule their type selects, and
 * build() joins them in the order of the add() calls. The same build() makes the real and the
 * redacted URL, so the two differ only in what is masked.
 */
#include "core/net/api_request.h"

#include <algorithm>
#include <array>

namespace smsdesk {
namespace {

constexpr std::string_view kHidden = "***";

// Keys whose composed values stay readable in a redacted URL; the value of a key not listed here
// is masked.
constexpr std::array<std::string_view, 11> kShownKeys = {
    "id", "project_id", "itemid", "y", "lx", "l", "type", "loop", "card", "operator", "region"};

constexpr char kHex[] = "0123456789ABCDEF";

// Takes an unsigned char because a negative char would shift to an index outside kHex. Byte 0xE9
// gives the digits 14 and 9, so "%E9".
void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string escapeTyped(std::string_view value) {
  std::string out;
  // Worst case: each byte becomes three characters, as "&" becomes "%26".
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c))
      out.push_back(ch);
    else
      appendEscaped(out, c);
  }
  return out;
}

// "%", "&" and "=" pass through unchanged, so an escape already in the value is not escaped twice
// and an "&" still separates parameters.
std::string escapeComposed(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // An HTTP client takes "#" and "?" as the end of the path; blanks and controls would
    // break the request line; non-ASCII travels UTF-8 percent-encoded.
    if (c >= 0x80 || c <= 0x20 || c == 0x7F || c == '#' || c == '?')
      appendEscaped(out, c);
    else
      out.push_back(ch);
  }
  return out;
}

ApiRequest::ApiRequest(std::string address, std::string endpoint, Credentials credentials)
    : address_(std::move(address)),
      endpoint_(std::move(endpoint)),
      credentials_(std::move(credentials)) {}

bool ApiRequest::isShownKey(std::string_view key) {
  return std::find(kShownKeys.begin(), kShownKeys.end(), key) != kShownKeys.end();
}

ApiRequest& ApiRequest::add(std::string_view key, const Typed& value) {
  // The false keeps a typed value masked in the redacted URL even under a key from kShownKeys.
  params_.push_back({std::string(key), escapeTyped(value.value), false});
  return *this;
}

ApiRequest& ApiRequest::add(std::string_view key, const Composed& value) {
  params_.push_back({std::string(key), escapeComposed(value.value), isShownKey(key)});
  return *this;
}

std::string ApiRequest::build(bool redacted) const {
  std::string url = "http://";
  url += address_;
  url += '/';
  url += endpoint_;
  url += "/username=";
  url += redacted ? std::string(kHidden) : escapeTyped(credentials_.user);
  url += "&password=";
  url += redacted ? std::string(kHidden) : escapeTyped(credentials_.password);
  for (const Param& p : params_) {
    url += '&';
    url += p.key;
    url += '=';
    url += redacted && !p.shown ? std::string(kHidden) : p.value;
  }
  return url;
}

std::string ApiRequest::url() const { return build(false); }

std::string ApiRequest::redactedUrl() const { return build(true); }

std::string ApiRequest::bareUrl(std::string_view address, std::string_view path) {
  std::string url = "http://";
  url += address;
  url += path;
  return url;
}

}  // namespace smsdesk
