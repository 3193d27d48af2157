// Text forms of the built-in types and the readers that parse them back.
//
// Every text type T has `valueToStrep(T)` and a reader `sequenceToValue(pos, end, T const*)` that
// reads one value at `pos`, skipping white space before it, and leaves `pos` after it. The pointer
// argument only selects the overload. Readers never look past `end`.
#pragma once

#include <type_traits>

#include "Vor/Exception.h"
#include "Vor/String.h"

namespace Vor {

using TextPos = String8::IteratorConst;

// Strings are single-quoted; a backslash escapes the quote, the backslash and, as \xNN, every byte
// that is not printable ASCII.
String8 valueToStrep(String8 const& s);
String8 valueToStrep(Name const& n);
// Integers in decimal.
String8 valueToStrep(U64 v);
String8 valueToStrep(S64 v);
inline String8 valueToStrep(U32 v) { return valueToStrep(U64(v)); }
inline String8 valueToStrep(U16 v) { return valueToStrep(U64(v)); }
inline String8 valueToStrep(U8 v) { return valueToStrep(U64(v)); }
inline String8 valueToStrep(S32 v) { return valueToStrep(S64(v)); }
// Doubles in the shortest form that reads back to the same value; "nan", "inf", "-inf".
String8 valueToStrep(double v);
// "True" or "False".
String8 valueToStrep(bool v);

template <class Info>
struct EnumOps;

// An enumeration of a model or of the platform: its enumerator's name, quoted, as the
// `valueToStrep` declared beside it writes it, never its number through an integer overload above.
// The enumeration's generated `vorEnumInfo` declaration, found by argument lookup, names its table.
template <class E>
  requires std::is_enum_v<E> && requires(E e) { vorEnumInfo(e); }
String8 valueToStrep(E value) {
  return EnumOps<decltype(vorEnumInfo(value))>::valueToStrep(value);
}

String8 sequenceToValue(TextPos& pos, TextPos const& end, String8 const*);
Name sequenceToValue(TextPos& pos, TextPos const& end, Name const*);
S64 sequenceToValue(TextPos& pos, TextPos const& end, S64 const*);
U64 sequenceToValue(TextPos& pos, TextPos const& end, U64 const*);
U32 sequenceToValue(TextPos& pos, TextPos const& end, U32 const*);
U16 sequenceToValue(TextPos& pos, TextPos const& end, U16 const*);
U8 sequenceToValue(TextPos& pos, TextPos const& end, U8 const*);
double sequenceToValue(TextPos& pos, TextPos const& end, double const*);
bool sequenceToValue(TextPos& pos, TextPos const& end, bool const*);

void skipSpace(TextPos& pos, TextPos const& end);

// Consumes `pattern` at `pos`. A blank in the pattern matches any run of white space, or none;
// every other character must match exactly. A mismatch raises a RangeException saying what was
// expected and where.
void needString(TextPos& pos, TextPos const& end, char const* pattern);

// Reads one value of T for the attribute `name`; a range error is raised again naming it.
// `current` is the value being replaced.
template <class T>
T deserializeAttr(TextPos& pos, TextPos const& end, T const& current, char const* name) {
  (void)current;
  try {
    return sequenceToValue(pos, end, static_cast<T const*>(nullptr));
  } catch (RangeException const& e) {
    rethrowFromDeserializeAttr(e, name);
  }
}

// Raises "junk at column %lld deserializing %s" when `pos` is not at the end of `text`.
void checkNoJunk(String8 const& text, TextPos const& pos);

// Parses the whole of `text` as one value of T.
template <class T>
T strepToValue(String8 const& text) {
  TextPos pos = text.begin();
  T value = sequenceToValue(pos, text.end(), static_cast<T const*>(nullptr));
  checkNoJunk(text, pos);
  return value;
}

}  // namespace Vor
