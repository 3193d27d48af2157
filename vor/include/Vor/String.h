// Byte strings and names.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "Vor/Types.h"

namespace Vor {

// A string of bytes. It may hold any byte, NUL included; its length is its own.
class String8 {
 public:
  using IteratorConst = std::string::const_iterator;
  static constexpr U32 npos = 0xFFFFFFFFu;

  String8() = default;
  String8(char const* text) : s_(text ? text : "") {}  // NOLINT: implicit by design
  String8(char const* text, std::size_t length) : s_(text, length) {}
  String8(std::string s) : s_(std::move(s)) {}  // NOLINT
  String8(std::string_view s) : s_(s) {}        // NOLINT

  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char const* data() const { return s_.data(); }
  char const* c_str() const { return s_.c_str(); }
  std::string const& stdString() const { return s_; }
  std::string_view view() const { return s_; }
  IteratorConst begin() const { return s_.begin(); }
  IteratorConst end() const { return s_.end(); }
  char operator[](std::size_t i) const { return s_[i]; }

  // The characters from `start` on, at most `length` of them; a start outside the string gives the
  // empty string, and npos as the length reaches to the end.
  String8 substr(S64 start, U32 length) const;
  // Index of the first occurrence of `what` at or after `start`, or npos.
  U32 pos(U32 start, String8 const& what) const;

  String8& operator+=(String8 const& other) {
    s_ += other.s_;
    return *this;
  }
  String8& operator+=(char c) {
    s_ += c;
    return *this;
  }
  // In place: appending grows the room geometrically, so that a string built piece by piece costs
  // time linear in its length.
  String8& append(char const* data, std::size_t length) {
    s_.append(data, length);
    return *this;
  }
  void clear() { s_.clear(); }
  std::size_t capacity() const { return s_.capacity(); }
  friend String8 operator+(String8 a, String8 const& b) { return a += b; }
  friend bool operator==(String8 const& a, String8 const& b) { return a.s_ == b.s_; }
  friend bool operator==(String8 const& a, char const* b) { return a.s_ == b; }
  friend auto operator<=>(String8 const& a, String8 const& b) { return a.s_ <=> b.s_; }

  U32 hash() const;

 private:
  std::string s_;
};

std::ostream& operator<<(std::ostream& os, String8 const& s);

// Hashes a String8 for the standard library's unordered containers.
struct StringHash {
  std::size_t operator()(String8 const& s) const { return std::hash<std::string_view>()(s.view()); }
};

// A name: the key of types, attributes and namespaces.
class Name {
 public:
  Name() = default;
  Name(char const* text) : s_(text) {}         // NOLINT
  Name(String8 text) : s_(std::move(text)) {}  // NOLINT
  String8 const& string() const { return s_; }
  char const* c_str() const { return s_.c_str(); }
  U32 hash() const { return s_.hash(); }
  friend bool operator==(Name const& a, Name const& b) { return a.s_ == b.s_; }
  friend auto operator<=>(Name const& a, Name const& b) { return a.s_ <=> b.s_; }
  static class VorType* _fwkType();

 private:
  String8 s_;
};

std::ostream& operator<<(std::ostream& os, Name const& n);

// printf-style formatting into a String8.
String8 format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Vor
