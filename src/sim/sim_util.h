// Small helpers of the simulated platform: request-path parsing, base64, HTML pages.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smsdesk::sim {

using ParamList = std::vector<std::pair<std::string, std::string>>;

// A request as the platform reads it.
struct ParsedPath {
  std::string endpoint;  // "yh_qh" for "/yh_qh/…", the whole path for bare ones ("/dadaz.txt")
  ParamList params;      // decoded, in order
};

// "/" endpoint "/" "k=v&k=v" (no "?"); a path with "?" has its query read as parameters.
ParsedPath parsePath(std::string_view rawTarget);
std::string percentDecode(std::string_view text);
std::string param(const ParamList& params, std::string_view key);
bool hasParam(const ParamList& params, std::string_view key);

std::string base64Encode(std::string_view bytes);
// False on characters outside the alphabet.
bool base64Decode(std::string_view text, std::string& out);

std::string htmlPage(int status, std::string_view title);
std::string formatMoney(double value);

}  // namespace smsdesk::sim
