// Helpers shared by the tests of the reflective interface: describing what an operation gives,
// and the order the model's collections iterate in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/GenericIf.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/HashMap.h"
#include "Vor/VorType.h"

namespace TestSupport {

// The text of the error a const reflective wrapper raises on every write.
inline std::string const kConstError = "const error: attempting to modify a const instance";

// The message of the RangeException that `f` raises, or a note that it raised none.
inline std::string rangeError(std::function<void()> const& f) {
  try {
    f();
  } catch (Vor::RangeException const& e) {
    return e.message().stdString();
  }
  return "<no error>";
}

inline Vor::Ptr<Vor::GenericIf> list(std::initializer_list<Vor::Ptr<Vor::GenericIf>> elements) {
  return Vor::GenericIf::List_::listIs(elements);
}

// "<qualified type name> <text>" of a wrapper, or "none" for an absent pointer.
inline std::string describe(Vor::Ptr<Vor::GenericIf const> const& w) {
  if (!w) return "none";
  return Vor::VorType::qualifiedName(w->type()).string().stdString() + " " + w->strRep().stdString();
}

// What `f` returns, or the error it raised with the name the code passed.
inline std::string outcome(std::function<Vor::Ptr<Vor::GenericIf>()> const& f) {
  try {
    return describe(f());
  } catch (Vor::GenericIfConstException const& e) {
    return "const error: " + e.name().stdString();
  } catch (Vor::GenericIfTypeException const& e) {
    return "type error: " + e.name().stdString();
  } catch (Vor::GenericIfOpNotSupportedException const& e) {
    std::string const indexed = e.message().view().find("with an index") != std::string_view::npos ? " indexed" : "";
    return "not supported: " + e.name().stdString() + " " + std::to_string(e.opId()) + indexed;
  } catch (Vor::GenericIfBadIndexException const& e) {
    return "bad index: " + e.name().stdString();
  } catch (Vor::GenericIfUnknownArgException const& e) {
    return "unknown argument: " + e.name().stdString();
  } catch (Vor::GenericIfUnknownAttrException const& e) {
    return "unknown attribute: " + e.name().stdString();
  } catch (Vor::RangeException const& e) {
    return "range error: " + e.message().stdString();
  }
}

// What reaches a reflective wrapper's listeners: "258", or "386 'a'" for a keyed change.
struct ListenerLog : Vor::GenericIfEntity::Listener {
  std::vector<std::string> log;
  void onAttribute(Vor::AttributeId id) override { log.push_back(std::to_string(id)); }
  void onAttribute(Vor::AttributeId id, Vor::Ptr<Vor::GenericIf const> const& key) override {
    log.push_back(std::to_string(id) + " " + key->strRep().stdString());
  }
};

// A value as its stream operator writes it.
template <class T>
std::string streamed(T const& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

// Wrappers of plain values, as a reflective caller passes them.
inline Vor::Ptr<Vor::GenericIf> u8(U8 v) { return Vor::wrap(Vor::Builtin<U8>::_fwkType(), v, false); }
inline Vor::Ptr<Vor::GenericIf> u16(U16 v) { return Vor::wrap(Vor::Builtin<U16>::_fwkType(), v, false); }
inline Vor::Ptr<Vor::GenericIf> u32(U32 v) { return Vor::wrap(Vor::Builtin<U32>::_fwkType(), v, false); }
inline Vor::Ptr<Vor::GenericIf> u64(U64 v) { return Vor::wrap(Vor::Builtin<U64>::_fwkType(), v, false); }
inline Vor::Ptr<Vor::GenericIf> boolW(bool v) { return Vor::wrap(Vor::Builtin<bool>::_fwkType(), v, false); }
inline Vor::Ptr<Vor::GenericIf> dbl(double v) { return Vor::wrap(Vor::Builtin<double>::_fwkType(), v, false); }
inline Vor::Ptr<Vor::GenericIf> str(char const* v) {
  return Vor::wrap(Vor::Builtin<Vor::String8>::_fwkType(), Vor::String8(v), false);
}
inline Vor::Ptr<Vor::GenericIf> nameW(char const* v) { return Vor::wrap(Vor::Name::_fwkType(), Vor::Name(v), false); }

// One reflective operation on an entity and what it must give (see outcome()).
struct ReflectCase {
  char const* what;
  Vor::AttributeId id;
  U32 op;
  std::function<Vor::Ptr<Vor::GenericIf>()> key;
  std::function<Vor::Ptr<Vor::GenericIf>()> value;
  std::string expected;
  bool isConst = false;
};

inline void runCases(Vor::Ptr<Vor::Entity> const& entity, std::vector<ReflectCase> const& cases) {
  for (ReflectCase const& c : cases) {
    SCOPED_TRACE(c.what);
    Vor::Ptr<Vor::GenericIf> const w = Vor::genericIfOf(entity.ptr(), c.isConst);
    EXPECT_EQ(outcome([&] {
                return w->attributeOp(Vor::GenericIf::AttributeOp(c.id, c.op), c.key ? c.key() : nullptr,
                                      c.value ? c.value() : nullptr);
              }),
              c.expected);
  }
}

// One reflective operation on a value's wrapper and what it must give (see outcome()).
template <class T>
struct OpCase {
  char const* what;
  bool isConst;
  Vor::AttributeId attr;
  U32 op;
  Vor::Ptr<Vor::GenericIf const> operand;
  Vor::Ptr<Vor::GenericIf> value;
  std::string expected;
  // The held value's text afterwards; empty when the operation must leave it alone.
  std::string after{};
  // The value the wrapper holds, when not the table's.
  std::optional<T> held{};
};

// Runs each case on a new wrapper of T (const as the case says) holding `held`.
template <class T>
void runOps(T const& held, std::vector<OpCase<T>> const& cases) {
  using W = typename T::GenericIf_;
  auto const textOf = [](T const& value) { return valueToStrep(value).stdString(); };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Vor::Ptr<W> const w = new W(c.held.value_or(held), c.isConst);
    std::string const before = textOf(w->val());
    EXPECT_EQ(outcome([&] { return w->attributeOp(Vor::GenericIf::AttributeOp(c.attr, c.op), c.operand, c.value); }),
              c.expected);
    EXPECT_EQ(textOf(w->val()), c.after.empty() ? before : c.after);
    EXPECT_EQ(w->isConst(), c.isConst);
  }
}

// Keys in the collections' order: ascending bit-reversed hash, ties by key.
template <class K>
std::vector<K> inMapOrder(std::vector<K> keys) {
  std::sort(keys.begin(), keys.end(), [](K const& a, K const& b) {
    U32 const ha = Vor::bitReverse(a.hash());
    U32 const hb = Vor::bitReverse(b.hash());
    return ha != hb ? ha < hb : a < b;
  });
  return keys;
}

}  // namespace TestSupport
