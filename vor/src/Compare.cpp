#include "Vor/Compare.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The comparison walks both trees depth first with a work list of the levels it is in, in place of
// a call per level: its stack does not grow with the depth of a tree. A level is a pair of entities
// and where their comparison stands; its path is the paths of the levels above it and its own step
// ("/attr" or "/attr[key]"), put together only for the difference that is reported.
class Comparison {
 public:
  String8 run(Entity const& a, Entity const& b, String8 const& root) {
    String8 difference = entities(a, b, root);
    while (difference.empty() && !levels_.empty()) difference = resume();
    return difference;
  }

 private:
  struct Level {
    Entity const* a;
    Entity const* b;
    String8 step;
    Ptr<GenericIfEntity> wa;
    Ptr<GenericIfEntity> wb;
    // The next attribute of the type's queue.
    std::size_t attr = 0;
    // The collection under way, if any: its step, its entries and the next of each side (apart,
    // where the levels' moves leave them be).
    struct Collection {
      String8 step;
      Entries entriesA;
      Entries entriesB;
      Entries::const_iterator ia;
      Entries::const_iterator ib;
    };
    std::unique_ptr<Collection> collection;
  };

  // The path of the level now walked, then `rest`.
  String8 pathTo(String8 const& rest) const {
    std::size_t size = rest.size();
    for (Level const& level : levels_) size += level.step.size();
    std::string out;
    out.reserve(size);
    for (Level const& level : levels_) out += level.step.view();
    out += rest.view();
    return String8(out);
  }

  // Takes up the comparison of `a` and `b`, reached by `step` from the level now walked.
  String8 entities(Entity const& a, Entity const& b, String8 const& step) {
    levels_.push_back(Level{&a, &b, step, nullptr, nullptr, 0, nullptr});
    String8 const typeA = VorType::qualifiedName(a.fwkType()).string();
    String8 const typeB = VorType::qualifiedName(b.fwkType()).string();
    if (!(typeA == typeB)) return mismatch(pathTo(": type"), typeA, typeB);
    if (!(a.name() == b.name())) return mismatch(pathTo(": name"), valueToStrep(a.name()), valueToStrep(b.name()));
    Level& level = levels_.back();
    level.wa = wrapperOf(a);
    level.wb = wrapperOf(b);
    return String8();
  }

  // Goes on with the level walked now, up to the first difference, a pair of children (taken up
  // as the next level) or the level's end (left).
  String8 resume() {
    std::size_t const at = levels_.size() - 1;
    if (levels_[at].collection) {
      String8 const difference = collections(at);
      if (!difference.empty() || levels_.size() - 1 != at) return difference;
    }
    VorType::VorAttributeQ const& attrs = levels_[at].a->fwkType()->attributeQ();
    while (levels_[at].attr < attrs.size()) {
      Level& level = levels_[at];
      VorAttr const& attr = *attrs[level.attr++];
      if (!holdsState(attr)) continue;
      AttributeId const id = attr.id();
      String8 const step = "/" + attr.name().string();
      if (attr.keyType()) {
        auto c = std::make_unique<Level::Collection>();
        c->step = step;
        c->entriesA = entriesOf(*level.wa, id);
        c->entriesB = entriesOf(*level.wb, id);
        c->ia = c->entriesA.begin();
        c->ib = c->entriesB.begin();
        level.collection = std::move(c);
        String8 const difference = collections(at);
        if (!difference.empty() || levels_.size() - 1 != at) return difference;
        continue;
      }
      GenericIf::AttributeOp const get(id, GenericIf::opGet);
      Ptr<GenericIf> const va = orNone(level.wa->attributeOp(get, nullptr, nullptr));
      Ptr<GenericIf> const vb = orNone(levels_[at].wb->attributeOp(get, nullptr, nullptr));
      String8 const difference = values(va, *levels_[at].a, vb, *levels_[at].b, step);
      if (!difference.empty() || levels_.size() - 1 != at) return difference;
    }
    levels_.pop_back();
    return String8();
  }

  // One value of `ownerA` and `ownerB`: an attribute's or a collection entry's, reached by `step`
  // from the level walked now. A pair of children is taken up as the next level.
  String8 values(Ptr<GenericIf> const& a, Entity const& ownerA, Ptr<GenericIf> const& b, Entity const& ownerB,
                 String8 const& step) {
    Entity const* const entityA = entityOf(a.ptr());
    Entity const* const entityB = entityOf(b.ptr());
    Entity const* const childA = entityA && entityA->parent() == &ownerA ? entityA : nullptr;
    Entity const* const childB = entityB && entityB->parent() == &ownerB ? entityB : nullptr;
    if (childA && childB) {
      if (childA->parentAttrId() != childB->parentAttrId()) {
        return mismatch(pathTo(step + ": parent attribute"), format("%d", childA->parentAttrId()),
                        format("%d", childB->parentAttrId()));
      }
      return entities(*childA, *childB, step);
    }
    String8 const textA = textOf(a.ptr());
    String8 const textB = textOf(b.ptr());
    if (childA || childB) {
      return mismatch(pathTo(step), childA ? textA : textA + " (not a child)", childB ? textB : textB + " (not a child)");
    }
    if (!(textA == textB)) return mismatch(pathTo(step), textA, textB);
    // A reference is its target's full name. A value type's own text form may leave part of the
    // value out; its own equality does not. A value unequal to itself (one that holds a NaN) is
    // left to its text form: its equality tells nothing of a copy.
    if (a && b && !entityA && !equal(*a, b) && equal(*a, a)) {
      return mismatch(pathTo(step), textA, textB + " (equal text forms, unequal values)");
    }
    return String8();
  }

  // The collection under way at level `at`, from its next entries on: up to a difference, a pair
  // of children (its entries passed already) or its end.
  String8 collections(std::size_t at) {
    Level::Collection& c = *levels_[at].collection;
    Entity const& a = *levels_[at].a;
    Entity const& b = *levels_[at].b;
    // Both in key order: a key before the other side's next one is missing there.
    while (c.ia != c.entriesA.end() || c.ib != c.entriesB.end()) {
      if (c.ib == c.entriesB.end() || (c.ia != c.entriesA.end() && c.ia->first < c.ib->first)) {
        return mismatch(pathTo(c.step + "[" + c.ia->first + "]"), textOf(c.ia->second.ptr()), "(absent)");
      }
      if (c.ia == c.entriesA.end() || c.ib->first < c.ia->first) {
        return mismatch(pathTo(c.step + "[" + c.ib->first + "]"), "(absent)", textOf(c.ib->second.ptr()));
      }
      // The entries are passed before they are compared: a pair of children is taken up as the
      // next level, and this collection goes on after it.
      auto const ea = c.ia++;
      auto const eb = c.ib++;
      String8 const difference = values(ea->second, a, eb->second, b, c.step + "[" + ea->first + "]");
      if (!difference.empty() || levels_.size() - 1 != at) return difference;
    }
    levels_[at].collection = nullptr;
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

  std::vector<Level> levels_;
  std::unordered_map<VorType const*, bool> hasEquality_;
};

}  // namespace

String8 reflectiveDifference(Entity const& a, Entity const& b) {
  return Comparison().run(a, b, VorType::qualifiedName(a.fwkType()).string() + " " + valueToStrep(a.name()));
}

}  // namespace Vor
