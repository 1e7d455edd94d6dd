// HTTP transport on libcurl. Failures never throw: an unanswered request gives an empty
// reply (or the error page the server sent). One WebClient belongs to one thread at a time;
// cancel() and a StopSignal may end a request from another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/net/clock.h"

namespace smsdesk {

// The library every request goes through, loaded at the first request.
inline constexpr const char* kTransportLibrary = "libcurl.so.4";

// False when the transport library cannot be loaded, so no request can ever be answered.
// Loads it when that has not happened yet (a blocking call: not on the GUI thread).
bool transportAvailable();
// True once a request has found the transport library missing; never blocks.
bool transportMissing();
// Tests only: the library to load instead, before anything has loaded it.
void setTransportLibraryForTesting(std::string name);

class WebClient {
 public:
  WebClient();
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Resolve, connect, send and receive time-outs in ms; values not given are
  // 10000, 15000, 120000 and 300000 in that order.
  void setTimeouts(int resolveMs = 10000, int connectMs = 15000, int sendMs = 120000,
                   int receiveMs = 300000);
  // A URL without "http://" or "https://" gets "http://" in front.
  void open(std::string_view method, std::string_view url, bool async = false);
  // Sends the request opened last, with a body when one is given. False when no reply came.
  bool sendText(std::string_view body = {});

  // The reply body bytes.
  const std::string& responseBody() const;
  // The reply body taken as GBK, cut at the first zero byte, returned as UTF-8.
  std::string responseText() const;
  int status() const;
  std::string statusText() const;
  const std::string& allResponseHeaders() const;
  std::string responseHeader(std::string_view name) const;
  // The absolute URL of the reply's "Location:" header, or "".
  std::string locationUrl() const;

  void setHeader(std::string_view name, std::string_view value);
  void setFollowRedirects(bool follow);

  // A reply body larger than `bytes` is cut: the request ends as unanswered (sendText false,
  // empty body) and bodyOverLimit() tells why. 0: no limit (the default).
  void setBodyLimit(std::size_t bytes);
  bool bodyOverLimit() const;
  // The body of a 200 reply goes to `sink` chunk by chunk instead of into responseBody();
  // a sink that returns false ends the request as unanswered. Other replies are kept as usual.
  void setBodySink(std::function<bool(std::string_view chunk)> sink);
  // A request that changes something on the platform (an action): it goes out on a connection
  // of its own that is closed afterwards, so a kept-alive connection that dies just as the
  // request leaves can never make libcurl send it a second time.
  void setAction(bool action);
  const std::string& url() const;

  // Ends the request in flight from any thread; that request then gives an empty reply.
  // A cancel that comes while no request is in flight ends the next send at once, so a
  // cancel racing just ahead of sendText is not lost.
  void cancel();
  // Requests made while the signal is set end at once; a stop ends the one in flight.
  void setStopSignal(const StopSignal* stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One GET with its own default headers; body bytes back ("" on any failure).
// timeoutSeconds applies to each of the four phases.
std::string fetchUrl(std::string_view url, int timeoutSeconds = 15,
                     const StopSignal* stop = nullptr);
// The same with extra request headers: "Name: value" lines separated by "\r\n". A default
// header whose name the caller's text already holds is left out (the caller's one wins).
std::string fetchUrlWithHeaders(std::string_view url, std::string_view headers,
                                int timeoutSeconds = 15, const StopSignal* stop = nullptr);

// The absolute URL that a "Location:" value names, seen from the request URL `url`: a value
// starting with "/" gets url's scheme, host and port; one without "http://" or "https://"
// is relative to url's directory. "" when location is empty.
std::string resolveLocation(std::string_view url, std::string_view location);

// "scheme://host:port" of a URL (host in lower case, the default port written out), for
// telling whether a redirect leaves the origin.
std::string urlOrigin(std::string_view url);
// Headers that carry credentials or the URL they came from (Authorization, Cookie, Referer,
// ...): dropped when a redirect leads to another origin.
bool credentialHeader(std::string_view name);

// The five steps every platform request takes: a WebClient, the same time-out for all
// four phases, GET, send, reply text (GBK decoded). "" when nothing came back.
std::string getText(std::string_view url, int phaseTimeoutMs = 15000,
                    const StopSignal* stop = nullptr);

}  // namespace smsdesk
