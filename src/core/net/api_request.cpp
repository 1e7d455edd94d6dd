#include "core/net/api_request.h"

namespace smsdesk {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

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

ApiRequest& ApiRequest::add(std::string_view key, const Typed& value) {
  params_.emplace_back(std::string(key), escapeTyped(value.value));
  return *this;
}

ApiRequest& ApiRequest::add(std::string_view key, const Composed& value) {
  params_.emplace_back(std::string(key), escapeComposed(value.value));
  return *this;
}

std::string ApiRequest::build(std::string_view passwordText) const {
  std::string url = "http://";
  url += address_;
  url += '/';
  url += endpoint_;
  url += "/username=";
  url += escapeTyped(credentials_.user);
  url += "&password=";
  url += passwordText;
  for (const auto& [key, value] : params_) {
    url += '&';
    url += key;
    url += '=';
    url += value;
  }
  return url;
}

std::string ApiRequest::url() const { return build(escapeTyped(credentials_.password)); }

std::string ApiRequest::redactedUrl() const { return build("***"); }

std::string ApiRequest::bareUrl(std::string_view address, std::string_view path) {
  std::string url = "http://";
  url += address;
  url += path;
  return url;
}

}  // namespace smsdesk
