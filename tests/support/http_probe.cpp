/*
 * Makes one blocking request per call on a fresh curl handle, so no connection or option carries
 * over to the next. Body and header bytes collect in the reply through append(); a failed transfer
 * returns libcurl's message and can leave a partial body.
 */
#include "http_probe.h"

#include <curl/curl.h>

namespace smsdesk::test {

namespace {
// Must return the full byte count: libcurl takes another number as a write error and aborts the
// transfer.
size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}
}  // namespace

HttpReply httpRequest(const std::string& url, const HttpOptions& o) {
  HttpReply r;
  CURL* curl = curl_easy_init();
  if (!curl) {
    r.error = "curl_easy_init failed";
    return r;
  }
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, o.maxRedirects);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (!o.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, o.caFile.c_str());
  // A GET ignores body and contentType; other methods send both, even when the body is empty.
  if (o.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, o.method.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, o.body.c_str());
    // The explicit size lets a body contain NUL bytes, where libcurl would otherwise use strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(o.body.size()));
    headers = curl_slist_append(headers, ("Content-Type: " + o.contentType).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    r.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &r.redirects);
  } else {
    r.error = curl_easy_strerror(rc);
  }
  // libcurl does not copy the list, so it is freed after the transfer; null is fine for a GET.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

}  // namespace smsdesk::test
