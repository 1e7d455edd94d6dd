// Text helpers shared by every request-making part of the client.
// Texts are UTF-8 inside the program; GBK (code page 936) exists only at the edges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smsdesk {

// GBK bytes -> UTF-8. Undecodable or truncated sequences become U+FFFD; never throws.
std::string gbkToUtf8(std::string_view gbk);
// UTF-8 -> GBK bytes. Characters GBK cannot hold, and invalid UTF-8, become "?".
std::string utf8ToGbk(std::string_view utf8);
// Length of the text in GBK bytes (a Chinese character counts 2).
std::size_t gbkLength(std::string_view utf8);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// Replaces every ill-formed UTF-8 sequence by U+FFFD.
std::string sanitizeUtf8(std::string_view text);
// Reply bytes as the client reads them: GBK, cut at the first zero byte, returned as UTF-8.
std::string replyBytesToText(std::string_view bytes);

// The one splitting rule: the text before each separator is a field even when empty,
// the text after the last separator only when it is not empty; an empty text has no fields.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// Removes every ASCII space.
std::string removeSpaces(std::string_view text);
// Removes every ASCII space and every ideographic space (U+3000).
std::string removeAllSpaces(std::string_view text);
// A failure reply "0|message" as shown to the user: every "0|" removed.
std::string withoutFailureMarks(std::string_view reply);

// Positions are 1-based and count characters, as in the original helpers.
// In both markers the five characters "#引号" stand for one double quote.
std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, long startPosition = 1,
                        bool caseSensitive = true);
// The text after the marker: the last occurrence, or with a negative position -n the first
// occurrence searching forward from character n. "" when the marker is missing.
std::string textAfterLast(std::string_view text, std::string_view marker,
                          std::optional<long> position = std::nullopt);

// Leading blanks, an optional sign, then decimal digits; 0 when there are none.
long long toWholeNumber(std::string_view text);

// Uniform whole number in the closed range; low and high in either order.
long long randomBetween(long long low, long long high);
enum class LetterCase { Lower = 0, Upper = 1, Mixed = 2 };
std::string randomLetters(int count, LetterCase letterCase);

// The project id of a project item text "name[1234]...": 0 when it is not a number.
long long projectIdOf(std::string_view projectItemText);

// Number of characters (code points) of a UTF-8 text.
std::size_t characterCount(std::string_view utf8);

}  // namespace smsdesk
