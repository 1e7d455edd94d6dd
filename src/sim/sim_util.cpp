#include "sim_util.h"

#include <cstdio>

namespace smsdesk::sim {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ParamList splitParams(std::string_view text) {
  ParamList out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    std::string_view item = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percentDecode(item), "");
      } else {
        out.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}
}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

ParsedPath parsePath(std::string_view raw) {
  ParsedPath p;
  std::size_t q = raw.find('?');
  if (q != std::string_view::npos) {
    p.endpoint = percentDecode(raw.substr(0, q));
    p.params = splitParams(raw.substr(q + 1));
    return p;
  }
  // "/name/params": the second slash ends the endpoint name. Paths with a dot in the
  // first segment ("/dadaz.txt", "/api/app/dx3.txt") are files, named by their whole path.
  if (raw.size() > 1 && raw[0] == '/') {
    std::size_t slash = raw.find('/', 1);
    std::string_view first = raw.substr(1, slash == std::string_view::npos ? slash : slash - 1);
    bool platformForm = slash != std::string_view::npos &&
                        first.find('.') == std::string_view::npos && first != "api" &&
                        first != "cc" && !first.empty();
    if (platformForm) {
      p.endpoint = std::string(first);
      p.params = splitParams(raw.substr(slash + 1));
      return p;
    }
  }
  p.endpoint = percentDecode(raw);
  return p;
}

std::string param(const ParamList& params, std::string_view key) {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return {};
}

bool hasParam(const ParamList& params, std::string_view key) {
  for (const auto& kv : params)
    if (kv.first == key) return true;
  return false;
}

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  while (i + 2 < in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v =
        (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool base64Decode(std::string_view in, std::string& out) {
  out.clear();
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+' || c == '-')
      v = 62;
    else if (c == '/' || c == '_')
      v = 63;
    else
      return false;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

std::string htmlPage(int status, std::string_view title) {
  std::string s = std::to_string(status) + " " + std::string(title);
  return "<!DOCTYPE html>\n<html><head><title>" + s + "</title></head><body><h1>" + s +
         "</h1><hr><center>nginx</center></body></html>\n";
}

std::string formatMoney(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

}  // namespace smsdesk::sim
