/*
 * Converts between GBK and UTF-8 through iconv and supplies the splitting, searching, number
 * reading and random draws that reply handling builds on. utf8SequenceLength decides what one
 * character is for encoding, sanitising, counting and position lookup, so these agree, and an
 * ill-formed byte counts as a unit of its own. Converters and the random engine are kept per
 * thread, so callers need no lock around them. In the conversions, bad input gives a substitute
 * character instead of an error.
 */
#include "core/net/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>

namespace smsdesk {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // A copy would share the descriptor, and both destructors would close it.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence starting at s[i], or 0 when it is ill-formed.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  // Smallest code point that needs this length; a lower result is an overlong form. C0 80 decodes
  // to 0, below 0x80, and is refused.
  char32_t min = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  // The mask strips the length bits from the lead byte. For E4 B8 AD, len is 3 and the mask 0x0F:
  // cp goes 0x4, 0x138, 0x4E2D.
  char32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Converts one valid UTF-8 character to GBK; empty when GBK cannot hold it.
std::string encodeOne(Iconv& cv, std::string_view ch) {
  char out[16];
  char* in = const_cast<char*>(ch.data());
  std::size_t inLeft = ch.size();
  char* o = out;
  std::size_t outLeft = sizeof out;
  // The converter is reused, so state left by an earlier failed character must not reach this one.
  cv.reset();
  if (iconv(cv.get(), &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) return {};
  return std::string(out, sizeof out - outLeft);
}

std::string expandQuoteMarker(std::string_view marker) { return replaceAll(marker, "#引号", "\""); }

std::string asciiLower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// Byte offset of the character with 1-based index `position` (clamped to the text).
std::size_t byteOffsetOfCharacter(std::string_view s, long position) {
  if (position <= 1) return 0;
  long index = 1;
  std::size_t i = 0;
  while (i < s.size() && index < position) {
    const std::size_t len = utf8SequenceLength(s, i);
    // An ill-formed byte is stepped over as one character, so the loop always advances. In "a中b",
    // position 3 gives offset 1 + 3 = 4.
    i += len == 0 ? 1 : len;
    ++index;
  }
  return i;
}

std::mt19937_64& generator() {
  // One engine per thread, seeded on that thread's first draw; a shared engine would be a data
  // race.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
  thread_local Iconv cv("UTF-8", "GBK");
  std::string out;
  out.reserve(gbk.size() * 3 / 2 + 4);
  // Without a converter the ASCII part still gets through, and each other byte becomes one U+FFFD,
  // so a two-byte character shows as two.
  if (!cv.ok()) {
    for (char c : gbk) {
      if (static_cast<unsigned char>(c) < 0x80)
        out.push_back(c);
      else
        out.append(kReplacement);
    }
    return out;
  }
  cv.reset();
  char* in = const_cast<char*>(gbk.data());
  std::size_t inLeft = gbk.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    std::size_t outLeft = sizeof buf;
    const std::size_t r = iconv(cv.get(), &in, &inLeft, &o, &outLeft);
    // Output is kept before the result is examined, because iconv may have converted part of the
    // input before it stopped.
    out.append(buf, sizeof buf - outLeft);
    if (r != static_cast<std::size_t>(-1)) break;
    // Only the buffer is full: in and inLeft already point past what was converted, so the next
    // round carries on from there.
    if (errno == E2BIG) continue;
    // EILSEQ: an undecodable byte; EINVAL: a sequence cut off at the end.
    out.append(kReplacement);
    if (errno == EINVAL) break;
    // Just one byte is skipped, so decoding can pick up again at the very next one.
    ++in;
    --inLeft;
    cv.reset();
  }
  return out;
}

std::string utf8ToGbk(std::string_view utf8) {
  thread_local Iconv cv("GBK", "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t len = utf8SequenceLength(utf8, i);
    if (len == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    // Characters are converted one at a time so that one GBK cannot hold costs a single "?" and
    // leaves its neighbours intact.
    std::string enc = cv.ok() ? encodeOne(cv, utf8.substr(i, len)) : std::string();
    out += enc.empty() ? std::string("?") : enc;
    i += len;
  }
  return out;
}

std::size_t gbkLength(std::string_view utf8) { return utf8ToGbk(utf8).size(); }

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) {
      // The mark stands for one byte, not for the whole broken sequence: a text ending in E4 B8
      // gets two marks.
      out.append(kReplacement);
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string replyBytesToText(std::string_view bytes) {
  // The cut can come before decoding because no byte of a two-byte GBK character is zero.
  const auto zero = bytes.find('\0');
  return gbkToUtf8(zero == std::string_view::npos ? bytes : bytes.substr(0, zero));
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  // An empty separator is found at every position without moving start, so the loop below would
  // never end.
  if (separator.empty()) {
    fields.emplace_back(text);
    return fields;
  }
  std::size_t start = 0;
  while (true) {
    const auto pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      // "a||b|" gives "a", "" and "b": the empty piece in the middle is kept, the one after the
      // last separator is not.
      if (start < text.size()) fields.emplace_back(text.substr(start));
      break;
    }
    fields.emplace_back(text.substr(start, pos - start));
    start = pos + separator.size();
  }
  return fields;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const auto pos = text.find(from, start);
    if (pos == std::string_view::npos) {
      out.append(text.substr(start));
      return out;
    }
    out.append(text.substr(start, pos - start));
    out.append(to);
    // The search resumes after the match in the source, so inserted text is not scanned again:
    // replacing "aa" by "a" in "aaa" gives "aa".
    start = pos + from.size();
  }
}

std::string removeSpaces(std::string_view text) { return replaceAll(text, " ", ""); }

std::string removeAllSpaces(std::string_view text) {
  return replaceAll(removeSpaces(text), "\xE3\x80\x80", "");
}

std::string withoutFailureMarks(std::string_view reply) { return replaceAll(reply, "0|", ""); }

std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, long startPosition, bool caseSensitive) {
  const std::string startM = expandQuoteMarker(startMarker);
  const std::string endM = expandQuoteMarker(endMarker);
  if (startM.empty() || endM.empty()) return {};
  // Lowering touches ASCII letters only and keeps every byte offset, so positions found in hay are
  // valid in text, and the result keeps its original case.
  const std::string hay = caseSensitive ? std::string(text) : asciiLower(text);
  const std::string s = caseSensitive ? startM : asciiLower(startM);
  const std::string e = caseSensitive ? endM : asciiLower(endM);
  const auto from = byteOffsetOfCharacter(text, startPosition);
  const auto a = hay.find(s, from);
  if (a == std::string::npos) return {};
  // The end marker is sought only after the start marker, so both may be the same string.
  const auto begin = a + s.size();
  const auto b = hay.find(e, begin);
  if (b == std::string::npos) return {};
  return std::string(text.substr(begin, b - begin));
}

std::string textAfterLast(std::string_view text, std::string_view marker,
                          std::optional<long> position) {
  if (marker.empty()) return {};
  // Position 0 takes the last branch and, like 1, means offset 0, where only a marker at the very
  // start of the text is found.
  std::size_t pos = std::string_view::npos;
  if (!position) {
    pos = text.rfind(marker);
  } else if (*position < 0) {
    pos = text.find(marker, byteOffsetOfCharacter(text, -*position));
  } else {
    // A positive position: the last occurrence that starts at or before that character.
    pos = text.rfind(marker, byteOffsetOfCharacter(text, *position));
  }
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(pos + marker.size()));
}

long long toWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                             text[i] == '\n' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. The division rounds down, so
    // a value that passes still fits after the digit is added.
    if (value > (LLONG_MAX - d) / 10) {
      overflow = true;
      break;
    }
    value = value * 10 + d;
  }
  // Out-of-range numbers stick at the limit. The magnitude of LLONG_MIN is one above LLONG_MAX, so
  // that number also lands here and still comes out exact.
  if (overflow) return negative ? LLONG_MIN : LLONG_MAX;
  return negative ? -value : value;
}

long long randomBetween(long long low, long long high) {
  // The distribution requires low <= high; reversed bounds would be undefined behaviour.
  if (low > high) std::swap(low, high);
  std::uniform_int_distribution<long long> dist(low, high);
  return dist(generator());
}

std::string randomLetters(int count, LetterCase letterCase) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  std::uniform_int_distribution<int> letter(0, 25);
  std::uniform_int_distribution<int> coin(0, 1);
  for (int i = 0; i < count; ++i) {
    bool upper = letterCase == LetterCase::Upper;
    // Mixed tosses the coin for each letter, so a short result may still be all one case.
    if (letterCase == LetterCase::Mixed) upper = coin(generator()) == 1;
    out.push_back(static_cast<char>((upper ? 'A' : 'a') + letter(generator())));
  }
  return out;
}

long long projectIdOf(std::string_view projectItemText) {
  // The first "[" decides: "a[b][12]" reads "b" and gives 0. Text after the digits is ignored, so
  // "[12x]" gives 12.
  return toWholeNumber(textBetween(projectItemText, "[", "]"));
}

std::size_t characterCount(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = utf8SequenceLength(utf8, i);
    // Steps exactly as byteOffsetOfCharacter does, so counts and 1-based positions match even in
    // ill-formed text.
    i += len == 0 ? 1 : len;
    ++n;
  }
  return n;
}

}  // namespace smsdesk
