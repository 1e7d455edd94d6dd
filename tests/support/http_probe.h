// Plain libcurl requests for tests that look at the wire, independent of the client's transport.
#pragma once

#include <string>

namespace smsdesk::test {

struct HttpReply {
  bool ok = false;  // a reply came (any status)
  long status = 0;
  std::string body;     // bytes as received
  std::string headers;  // raw header block(s)
  std::string error;    // libcurl's message when !ok
  long redirects = 0;
};

struct HttpOptions {
  std::string method = "GET";
  std::string body;
  std::string contentType = "application/json";
  long timeoutMs = 10000;
  bool followRedirects = false;
  long maxRedirects = 20;
  std::string caFile;  // for https
};

HttpReply httpRequest(const std::string& url, const HttpOptions& options = {});

}  // namespace smsdesk::test
