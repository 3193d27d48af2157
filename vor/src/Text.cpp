/*
 * Turns values into text and reads them back. The valueToStrep overloads write a value; the
 * sequenceToValue overloads read one at a cursor, skip leading white space, and either move the
 * cursor past the value or throw a range exception. Their last parameter is an unused pointer
 * whose type picks the overload, since C++ cannot overload on the return type. needString matches
 * fixed text between values, and checkNoJunk comes last, once the value has been read.
 */
#include "Vor/Text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace Vor {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A few characters of what follows `pos`, for messages.
String8 excerpt(TextPos pos, TextPos const& end) {
  if (pos == end) return "end of text";
  String8 out("'");
  for (int i = 0; i < 16 && pos != end; ++i, ++pos) out += *pos;
  return out + "'";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters of a number: sign, digits, point, exponent, and the letters of inf and nan.
TextPos numberEnd(TextPos pos, TextPos const& end) {
  // Takes a whole run of letters, digits, signs and points, so that 12abc reaches the parser as
  // one token and is refused instead of being read as 12 with abc left over.
  while (pos != end && (std::isalnum(static_cast<unsigned char>(*pos)) || *pos == '+' || *pos == '-' ||
                        *pos == '.')) {
    ++pos;
  }
  return pos;
}

}  // namespace

void skipSpace(TextPos& pos, TextPos const& end) {
  while (pos != end && isSpace(*pos)) ++pos;
}

String8 valueToStrep(String8 const& s) {
  static char const digits[] = "0123456789abcdef";
  String8 out("'");
  for (char c : s.view()) {
    auto const byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "'";
}

String8 valueToStrep(Name const& n) { return valueToStrep(n.string()); }

String8 valueToStrep(U64 v) { return format("%llu", static_cast<unsigned long long>(v)); }
String8 valueToStrep(S64 v) { return format("%lld", static_cast<long long>(v)); }

String8 valueToStrep(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters, so the buffer cannot run out.
  auto const result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return String8(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

String8 valueToStrep(bool v) { return v ? "True" : "False"; }

String8 sequenceToValue(TextPos& pos, TextPos const& end, String8 const*) {
  skipSpace(pos, end);
  if (pos == end || (*pos != '\'' && *pos != '"')) {
    throwRangeException("expected a quoted string at " + excerpt(pos, end));
  }
  char const quote = *pos;
  // Parsing runs on a copy, so a bad string leaves pos at the opening quote.
  TextPos p = pos + 1;
  String8 out;
  while (true) {
    if (p == end) throwRangeException("unterminated string");
    char c = *p++;
    if (c == quote) break;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (p == end) throwRangeException("unterminated string");
    c = *p++;
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      case 'x': {
        // Each digit is looked at only if the text reaches that far, and -1 stands for a missing
        // or bad one. With 4 and 1 the byte is 4 * 16 + 1 = 65, an 'A'.
        int const hi = p != end ? hexDigit(*p) : -1;
        int const lo = hi >= 0 && p + 1 != end ? hexDigit(*(p + 1)) : -1;
        if (lo < 0) throwRangeException("bad \\x escape in string");
        out += static_cast<char>(hi * 16 + lo);
        p += 2;
        break;
      }
      // Covers the escaped quote and backslash; any other escaped character stands for itself.
      default: out += c; break;
    }
  }
  pos = p;
  return out;
}

Name sequenceToValue(TextPos& pos, TextPos const& end, Name const*) {
  return Name(sequenceToValue(pos, end, static_cast<String8 const*>(nullptr)));
}

S64 sequenceToValue(TextPos& pos, TextPos const& end, S64 const*) {
  skipSpace(pos, end);
  TextPos const stop = numberEnd(pos, end);
  S64 value = 0;
  char const* first = std::to_address(pos);
  char const* last = first + (stop - pos);
  // from_chars takes a minus sign but refuses a plus.
  if (first != last && *first == '+') ++first;
  auto const result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) throwRangeException("integer out of range: " + excerpt(pos, end));
  // A parse that stops early is an error too: 1.5 stops at the point and is refused.
  if (result.ec != std::errc() || result.ptr != last) throwRangeException("expected an integer at " + excerpt(pos, end));
  pos = stop;
  return value;
}

U64 sequenceToValue(TextPos& pos, TextPos const& end, U64 const*) {
  skipSpace(pos, end);
  TextPos const stop = numberEnd(pos, end);
  U64 value = 0;
  char const* first = std::to_address(pos);
  char const* last = first + (stop - pos);
  if (first != last && *first == '+') ++first;
  // For an unsigned type from_chars refuses a minus sign, so -1 throws instead of wrapping.
  auto const result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) throwRangeException("integer out of range: " + excerpt(pos, end));
  if (result.ec != std::errc() || result.ptr != last) throwRangeException("expected an unsigned integer at " + excerpt(pos, end));
  pos = stop;
  return value;
}

namespace {
template <class T>
T narrowUnsigned(TextPos& pos, TextPos const& end) {
  TextPos const start = pos;
  U64 const v = sequenceToValue(pos, end, static_cast<U64 const*>(nullptr));
  if (v > std::numeric_limits<T>::max()) {
    // The 64-bit read has already moved the cursor; put it back, so that 300 read as a U8 fails
    // with pos where it was.
    pos = start;
    throwRangeException(format("%llu is out of range for a %u-bit unsigned integer", static_cast<unsigned long long>(v),
                               static_cast<unsigned>(sizeof(T) * 8)));
  }
  return static_cast<T>(v);
}
}  // namespace

U32 sequenceToValue(TextPos& pos, TextPos const& end, U32 const*) { return narrowUnsigned<U32>(pos, end); }
U16 sequenceToValue(TextPos& pos, TextPos const& end, U16 const*) { return narrowUnsigned<U16>(pos, end); }
U8 sequenceToValue(TextPos& pos, TextPos const& end, U8 const*) { return narrowUnsigned<U8>(pos, end); }

double sequenceToValue(TextPos& pos, TextPos const& end, double const*) {
  skipSpace(pos, end);
  TextPos const stop = numberEnd(pos, end);
  std::string const text(pos, stop);
  char const* first = text.c_str();
  // An empty token can be looked at here, since c_str() ends in a NUL; from_chars then refuses it.
  if (*first == '+') ++first;
  double value = 0;
  auto const result = std::from_chars(first, text.c_str() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.c_str() + text.size()) {
    throwRangeException("expected a number at " + excerpt(pos, end));
  }
  pos = stop;
  return value;
}

bool sequenceToValue(TextPos& pos, TextPos const& end, bool const*) {
  skipSpace(pos, end);
  TextPos const stop = numberEnd(pos, end);
  std::string const word(pos, stop);
  if (word != "True" && word != "False") throwRangeException("expected True or False at " + excerpt(pos, end));
  pos = stop;
  return word == "True";
}

// A space in the pattern matches a run of white space, even an empty one; other characters must
// match exactly. pos moves only when the whole pattern fits.
void needString(TextPos& pos, TextPos const& end, char const* pattern) {
  TextPos p = pos;
  for (char const* c = pattern; *c; ++c) {
    if (*c == ' ') {
      skipSpace(p, end);
      continue;
    }
    if (p == end || *p != *c) {
      String8 expected(pattern);
      throwRangeException("expected \"" + expected + "\" at " + excerpt(p, end));
    }
    ++p;
  }
  pos = p;
}

void checkNoJunk(String8 const& text, TextPos const& pos) {
  // pos must point into this same text. White space left at the end counts as junk.
  if (pos == text.end()) return;
  throwRangeException(
      format("junk at column %lld deserializing %s", static_cast<long long>(pos - text.begin()), text.c_str()));
}

}  // namespace Vor
