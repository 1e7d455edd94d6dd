#include "core/net/platform_reply.h"

#include "core/net/text.h"
#include "core/net/web_client.h"

namespace smsdesk {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsNoCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lowerAscii(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool looksLikeHtml(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  // A page opens with a tag ("<h1>", "<!DOCTYPE", "<?xml"). The platform's own separators
  // ("</br>", "<br/>", "</tf>") may open a list whose first piece is empty: they are not pages.
  const std::string_view rest = bytes.substr(i);
  if (rest.size() > 1 && rest[0] == '<' &&
      (isAsciiLetter(rest[1]) || rest[1] == '!' || rest[1] == '?') &&
      !(rest.size() > 2 && lowerAscii(rest[1]) == 'b' && lowerAscii(rest[2]) == 'r'))
    return true;
  // Only the head of a page is looked at: a platform text may quote a tag further on.
  const std::string_view head = bytes.substr(0, 512);
  return containsNoCase(head, "<html") || containsNoCase(head, "<!doctype") ||
         containsNoCase(head, "<body") || containsNoCase(head, "<head");
}

}  // namespace

std::string PlatformReply::text() const { return replyBytesToText(bytes); }

PlatformReply fetchPlatformReply(std::string_view url, int phaseTimeoutMs, const StopSignal* stop,
                                 bool action, std::size_t bodyLimit) {
  WebClient client;
  client.setTimeouts(phaseTimeoutMs, phaseTimeoutMs, phaseTimeoutMs, phaseTimeoutMs);
  client.setStopSignal(stop);
  client.setBodyLimit(bodyLimit);
  client.setAction(action);
  client.open("GET", url);
  PlatformReply reply;
  reply.answered = client.sendText();
  if (!reply.answered) return reply;
  reply.status = client.status();
  reply.bytes = client.responseBody();
  return reply;
}

bool isPlatformReplyBody(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c == 0x7f || (c < 0x20 && c != '\r' && c != '\n' && c != '\t')) return false;
  }
  // Binary garbage nearly always holds control bytes; an SMS text never does.
  return !looksLikeHtml(bytes);
}

bool isPlatformReply(const PlatformReply& reply) {
  return reply.answered && reply.status == 200 && isPlatformReplyBody(reply.bytes);
}

std::string clipPlatformText(std::string_view utf8, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == maxChars) return std::string(utf8.substr(0, i)) + "…";
    ++chars;
  }
  return std::string(utf8);
}

}  // namespace smsdesk
