#include "Vor/Compare.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Vor/GenericIfEntity.h"
#include "Vor/Registration.h"
#include "Vor/Text.h"

namespace Vor {

namespace {

// The framework's records that hold no state of the entity's own: its name (compared directly),
// its parent (compared where the entity is a child), its key (compared by the owner's collection)
// and the attribute-log marker. A constant is the type's, the same for every entity of it.
bool holdsState(VorAttr const& attr) {
  switch (attr.id()) {
    case 0:
    case 1:
    case 2:
    case 154: return false;
    default: return !(attr.flags() == Registration::constant.flags);
  }
}

// A text of up to kShown characters as it stands; a longer one as the kShown characters from
// `from` (which is not past its end), with dots where it goes on.
constexpr std::size_t kShown = 48;

String8 shown(std::string_view text, std::size_t from) {
  if (text.size() <= kShown) return text;
  std::string out = from > 0 ? "..." : "";
  out += text.substr(from, kShown);
  if (from + kShown < text.size()) out += "...";
  return out;
}

// "path: a != b"; long texts are shown from a little before where they first differ.
String8 mismatch(String8 const& path, String8 const& a, String8 const& b) {
  if (a.size() <= kShown && b.size() <= kShown) return path + ": " + a + " != " + b;
  std::size_t const at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  std::size_t const from = at > kShown / 4 ? at - kShown / 4 : 0;
  return path + ": " + shown(a.view(), from) + " != " + shown(b.view(), from) +
         format(" (%zu and %zu characters, shown from %zu)", a.size(), b.size(), from);
}

String8 textOf(GenericIf const* w) { return w ? w->strRep() : String8("None"); }

Ptr<GenericIfEntity> wrapperOf(Entity const& entity) {
  Ptr<GenericIf> const w = genericIfOf(&entity, true);
  auto* const e = dynamic_cast<GenericIfEntity*>(w.ptr());
  if (!e) GenericIf::throwTypeException(VorType::qualifiedName(entity.fwkType()).string());
  return e;
}

// The entity behind `w`, when it wraps one.
Entity const* entityOf(GenericIf const* w) {
  auto const* e = dynamic_cast<GenericIfEntity const*>(w);
  return e ? e->entity() : nullptr;
}

// What an attribute's get answered, with a wrapper of no entity (some types' answer for an absent
// child) taken as none.
Ptr<GenericIf> orNone(Ptr<GenericIf> w) {
  auto const* e = dynamic_cast<GenericIfEntity const*>(w.ptr());
  return e && !e->entity() ? nullptr : w;
}

// A collection's entries by the text of their keys: in an order that does not depend on the
// collection's own.
using Entries = std::map<std::string, Ptr<GenericIf>>;

Entries entriesOf(GenericIfEntity const& w, AttributeId id) {
  Entries entries;
  for (Ptr<GenericIfEntity::AttributeIterator> it = w.attributeIteratorConst(id); it->nonNull(); it->iterInc()) {
    entries.emplace(it->iterKey()->strRep().stdString(), it->iterObj());
  }
  return entries;
}

class Comparison {
 public:
  String8 entities(Entity const& a, Entity const& b, String8 const& path) {
    String8 const typeA = VorType::qualifiedName(a.fwkType()).string();
    String8 const typeB = VorType::qualifiedName(b.fwkType()).string();
    if (!(typeA == typeB)) return mismatch(path + ": type", typeA, typeB);
    if (!(a.name() == b.name())) return mismatch(path + ": name", valueToStrep(a.name()), valueToStrep(b.name()));
    Ptr<GenericIfEntity> const wa = wrapperOf(a);
    Ptr<GenericIfEntity> const wb = wrapperOf(b);
    for (Ptr<VorAttr> const& attr : a.fwkType()->attributeQ()) {
      if (!holdsState(*attr)) continue;
      AttributeId const id = attr->id();
      String8 const at = path + "/" + attr->name().string();
      String8 difference;
      if (attr->keyType()) {
        difference = collections(*wa, a, *wb, b, id, at);
      } else {
        GenericIf::AttributeOp const get(id, GenericIf::opGet);
        difference = values(orNone(wa->attributeOp(get, nullptr, nullptr)), a, orNone(wb->attributeOp(get, nullptr, nullptr)),
                            b, at);
      }
      if (!difference.empty()) return difference;
    }
    return String8();
  }

 private:
  // One value of `ownerA` and `ownerB`: an attribute's or a collection entry's.
  String8 values(Ptr<GenericIf> const& a, Entity const& ownerA, Ptr<GenericIf> const& b, Entity const& ownerB,
                 String8 const& path) {
    Entity const* const entityA = entityOf(a.ptr());
    Entity const* const entityB = entityOf(b.ptr());
    Entity const* const childA = entityA && entityA->parent() == &ownerA ? entityA : nullptr;
    Entity const* const childB = entityB && entityB->parent() == &ownerB ? entityB : nullptr;
    if (childA && childB) {
      if (childA->parentAttrId() != childB->parentAttrId()) {
        return mismatch(path + ": parent attribute", format("%d", childA->parentAttrId()),
                        format("%d", childB->parentAttrId()));
      }
      return entities(*childA, *childB, path);
    }
    String8 const textA = textOf(a.ptr());
    String8 const textB = textOf(b.ptr());
    if (childA || childB) {
      return mismatch(path, childA ? textA : textA + " (not a child)", childB ? textB : textB + " (not a child)");
    }
    if (!(textA == textB)) return mismatch(path, textA, textB);
    // A reference is its target's full name. A value type's own text form may leave part of the
    // value out; its own equality does not. A value unequal to itself (one that holds a NaN) is
    // left to its text form: its equality tells nothing of a copy.
    if (a && b && !entityA && !equal(*a, b) && equal(*a, a)) {
      return mismatch(path, textA, textB + " (equal text forms, unequal values)");
    }
    return String8();
  }

  String8 collections(GenericIfEntity const& wa, Entity const& a, GenericIfEntity const& wb, Entity const& b,
                      AttributeId id, String8 const& path) {
    Entries const entriesA = entriesOf(wa, id);
    Entries const entriesB = entriesOf(wb, id);
    auto ia = entriesA.begin();
    auto ib = entriesB.begin();
    // Both in key order: a key before the other side's next one is missing there.
    while (ia != entriesA.end() || ib != entriesB.end()) {
      if (ib == entriesB.end() || (ia != entriesA.end() && ia->first < ib->first)) {
        return mismatch(path + "[" + ia->first + "]", textOf(ia->second.ptr()), "(absent)");
      }
      if (ia == entriesA.end() || ib->first < ia->first) {
        return mismatch(path + "[" + ib->first + "]", "(absent)", textOf(ib->second.ptr()));
      }
      String8 const difference = values(ia->second, a, ib->second, b, path + "[" + ia->first + "]");
      if (!difference.empty()) return difference;
      ++ia;
      ++ib;
    }
    return String8();
  }

  // The whole-value comparison (operation opEqual on attribute 0) of a value type's wrapper. The
  // built-in types and the enumerations have none (their text forms are exact); whether a type
  // has it is learnt from its first value, once per comparison.
  bool equal(GenericIf& a, Ptr<GenericIf> const& b) {
    auto const known = hasEquality_.find(a.type());
    if (known != hasEquality_.end() && !known->second) return true;
    try {
      Ptr<GenericIf> const result = a.attributeOp(GenericIf::AttributeOp(0, GenericIf::opEqual), b, nullptr);
      hasEquality_[a.type()] = true;
      return *static_cast<bool const*>(result->voidPtrIs(Builtin<bool>::_fwkType()));
    } catch (GenericIfUnknownAttrException const&) {
      hasEquality_[a.type()] = false;
      return true;
    }
  }

  std::unordered_map<VorType const*, bool> hasEquality_;
};

}  // namespace

String8 reflectiveDifference(Entity const& a, Entity const& b) {
  return Comparison().entities(a, b, VorType::qualifiedName(a.fwkType()).string() + " " + valueToStrep(a.name()));
}

}  // namespace Vor
