/*
 * Byte-based string operations over std::string, with printf-style formatting. Offsets count
 * bytes, and npos means "to the end" as a length and "not found" as a result.
 */
#include "Vor/String.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Vor {

String8 String8::substr(S64 start, U32 length) const {
  // With "abc", a start of -1 or 3 gives the default string, and (1, 5) gives "bc".
  if (start < 0 || static_cast<U64>(start) >= s_.size()) return String8();
  std::size_t const count = length == npos ? std::string::npos : length;
  return String8(s_.substr(static_cast<std::size_t>(start), count));
}

U32 String8::pos(U32 start, String8 const& what) const {
  std::size_t const found = s_.find(what.s_, start);
  // An offset too large for the result type counts as not found instead of being truncated.
  if (found == std::string::npos || found >= npos) return npos;
  return static_cast<U32>(found);
}

U32 String8::hash() const {
  // FNV-1a over the bytes.
  U32 h = 2166136261u;
  for (unsigned char c : s_) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::ostream& operator<<(std::ostream& os, String8 const& s) { return os << s.stdString(); }
std::ostream& operator<<(std::ostream& os, Name const& n) { return os << n.string(); }

String8 format(char const* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // Measuring uses up its argument list, hence the copy; args is kept for the writing pass.
  int const needed = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed));
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return String8(std::move(out));
}

}  // namespace Vor
