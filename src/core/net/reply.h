// The reply grammar: "|"-separated bar replies and "#c+"/"#c-" lists. Reading never fails;
// a using part checks the field count before it reads a field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace smsdesk {

class BarReply {
 public:
  explicit BarReply(std::string_view text, std::string_view separator = "|");

  const std::string& text() const { return text_; }
  std::size_t size() const { return fields_.size(); }
  bool has(std::size_t number) const { return number >= 1 && number <= fields_.size(); }
  // Field by number (from 1); "" when the reply lacks it.
  const std::string& field(std::size_t number) const;
  // Success-flag convention: field 1 is exactly "1".
  bool flagSuccess() const { return has(1) && fields_[0] == "1"; }
  // Success-word convention.
  bool contains(std::string_view word) const { return text_.find(word) != std::string::npos; }
  const std::vector<std::string>& fields() const { return fields_; }

 private:
  std::string text_;
  std::vector<std::string> fields_;
};

class ListReply {
 public:
  enum class Spaces { Keep, RemoveAscii, RemoveAll };
  explicit ListReply(std::string_view text, Spaces spaces = Spaces::Keep,
                     std::string_view rowSeparator = "#c+",
                     std::string_view fieldSeparator = "#c-");

  // All rows, each split into its fields, empty ones included.
  const std::vector<std::vector<std::string>>& allRows() const { return rows_; }
  // Rows with at least `minFields` fields; shorter rows are skipped.
  std::vector<std::vector<std::string>> rows(std::size_t minFields) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace smsdesk
