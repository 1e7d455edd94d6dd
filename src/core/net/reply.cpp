/*
 * Splits a reply's text into fields, or into rows of fields, once in the constructor, so that
 * later reads only look up stored pieces.
 */
#include "core/net/reply.h"

#include "core/net/text.h"

namespace smsdesk {

BarReply::BarReply(std::string_view text, std::string_view separator)
    : text_(text), fields_(splitText(text, separator)) {}

const std::string& BarReply::field(std::size_t number) const {
  static const std::string kEmpty;
  return has(number) ? fields_[number - 1] : kEmpty;
}

ListReply::ListReply(std::string_view text, Spaces spaces, std::string_view rowSeparator,
                     std::string_view fieldSeparator) {
  std::string cleaned(text);
  if (spaces == Spaces::RemoveAscii) cleaned = removeSpaces(cleaned);
  if (spaces == Spaces::RemoveAll) cleaned = removeAllSpaces(cleaned);
  for (const auto& row : splitText(cleaned, rowSeparator)) {
    rows_.push_back(splitText(row, fieldSeparator));
  }
}

std::vector<std::vector<std::string>> ListReply::rows(std::size_t minFields) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rows_) {
    // Two row separators in a row leave a row with no fields, which would pass the size test when
    // minFields is 0.
    if (r.size() >= minFields && !r.empty()) out.push_back(r);
  }
  return out;
}

}  // namespace smsdesk
