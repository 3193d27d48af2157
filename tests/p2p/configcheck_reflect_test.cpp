// The reflective side of the configuration tree node and the cause status: attributeOp by
// attribute, code, key, value and constness, each to its result or its exact error; held-back
// delivery of changes (pending counts of 0, 1 and 2 keys, the replays of every attribute with and
// without keys); the collections' iterators, which survive insertions; the list constructors and
// the descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Vor/GenericIf.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/NboAttrLog.h"
#include "p2p/ConfigCheck.h"
#include "support/Reflective.h"

namespace {

using MlagP2p::ConfigCheck::CollectionConfig;
using MlagP2p::ConfigCheck::GenericConfig;
using MlagP2p::Errdisable::CauseStatus;
using TestSupport::boolW;
using TestSupport::describe;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::nameW;
using TestSupport::outcome;
using TestSupport::ReflectCase;
using TestSupport::str;
using TestSupport::u32;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Name;
using Vor::Ptr;
using Vor::String8;
using Log = std::vector<std::string>;
using Op = GenericIf::AttributeOp;

// Attribute 260 takes its key only as an interface on a CollectionConfig. A text key is refused
// with "type error: Vor::String8", so the tables build their pair keys here.
Ptr<GenericIf> keyW(char const* collection, char const* key) {
  return CollectionConfig::GenericIf_::GenericIf_Is(CollectionConfig(collection, key), false);
}

// Ends in a space because the expected strings append the quoted full name, or None, directly to
// it.
std::string const kNode = "MlagP2p::ConfigCheck::GenericConfig ";

// All cases run against one node filled up front, so each has to be a read, a refusal or a write
// with no effect. A case that changed the node would alter what other cases expect, and the checks
// after the run would catch it.
TEST(ConfigCheckReflect, TheNodesAttributesAnswerEachCodeOrRefuseItWithTheirOwnError) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  node->paramNameIs("vlan");
  node->attrIs("mode", "trunk");
  node->attrIs("speed", "");
  node->attrCollectionIs(CollectionConfig("a", "b"), "ab");
  node->nestedIntfConfigIs("Ethernet1")->paramNameIs("intf");
  node->nestedGlobalConfigIs("Ethernet1");
  // Taken after the last write to attr, as a later one could move the counter. It serves twice: as
  // the expected answer of code 2, and as proof afterwards that no case wrote to the map.
  U32 const attrMod = node->attr().modCount();
  auto const none = [] { return Ptr<GenericIf>(); };
  // The inner lambda outlives the call that makes it, so it copies the pointer; a capture by
  // reference would dangle. The pointers are string literals, which last as long as the program.
  auto const k = [](char const* t) { return [t] { return str(t); }; };
  auto const ck = [](char const* c, char const* t) { return [c, t] { return keyW(c, t); }; };
  auto const n = [](char const* t) { return [t] { return nameW(t); }; };
  // Columns: label, attribute id, code, key maker, value maker, expected text, and whether the
  // interface is const. The const refusal goes by the code: 128, 129, 200 and 255 get the const
  // error even where the code is unknown, while 0 and 1 are answered and 4 falls through to "not
  // supported".
  std::vector<ReflectCase> const cases = {
      // A write through a const interface is refused before anything else.
      {"const set of the parameter name", 258, 128, none, k("x"), kConstError, true},
      {"const code 200 on an attribute", 259, 200, none, none, kConstError, true},
      {"const code 255 on the framework's", 6, 255, none, none, kConstError, true},
      {"const delete of a child", 261, 129, n("Ethernet1"), none, kConstError, true},
      {"const read of a map", 259, 0, k("mode"), none, "Vor::String8 'trunk'", true},
      {"const count", 261, 1, none, none, "U32 1", true},
      // Ids that are not the node's own go to the framework.
      {"isNondestructing", 6, 0, none, none, "bool False"},
      {"below the first id", 257, 0, none, none, "unknown attribute: 257"},
      {"past the last id", 263, 0, none, none, "unknown attribute: 263"},
      // paramName: a key is refused before the code is looked at.
      {"paramName", 258, 0, none, none, "Vor::String8 'vlan'"},
      {"paramName with a key", 258, 0, k("x"), none, "bad index: paramName"},
      {"paramName with a key and an unknown code", 258, 7, k("x"), none, "bad index: paramName"},
      {"paramName set without value", 258, 128, none, none, "type error: paramName"},
      {"paramName set with another type", 258, 128, none, [] { return u32(1); }, "type error: U32"},
      {"paramName delete", 258, 129, none, none, "not supported: paramName 129"},
      {"paramName count", 258, 1, none, none, "not supported: paramName 1"},
      // attr.
      {"attr present", 259, 0, k("mode"), none, "Vor::String8 'trunk'"},
      {"attr absent reads empty", 259, 0, k("absent"), none, "Vor::String8 ''"},
      {"attr without key", 259, 0, none, none, "type error: vor_index"},
      {"attr contains without key", 259, 3, none, none, "type error: vor_index"},
      {"attr key of another type", 259, 0, n("mode"), none, "type error: Vor::Name"},
      {"attr count ignores a key", 259, 1, k("x"), none, "U32 2"},
      {"attr modification count", 259, 2, none, none, "U32 " + std::to_string(attrMod)},
      {"attr contains the empty value", 259, 3, k("speed"), none, "bool True"},
      {"attr contains absent", 259, 3, k("absent"), none, "bool False"},
      {"attr set without value", 259, 128, k("mode"), none, "type error: attr"},
      {"attr set without key", 259, 128, none, k("x"), "type error: vor_index"},
      {"attr delete absent", 259, 129, k("absent"), none, "Vor::String8 ''"},
      {"attr code 4", 259, 4, k("mode"), none, "not supported: attr 4"},
      {"attr code 4 through a const interface", 259, 4, k("mode"), none, "not supported: attr 4", true},
      {"attr code -1", 259, U32(-1), k("mode"), none, "not supported: attr 4294967295"},
      // attrCollection: (b, a) is not (a, b).
      {"attrCollection present", 260, 0, ck("a", "b"), none, "Vor::String8 'ab'"},
      {"attrCollection the other way round", 260, 0, ck("b", "a"), none, "Vor::String8 ''"},
      {"attrCollection contains the other way round", 260, 3, ck("b", "a"), none, "bool False"},
      {"attrCollection key of another type", 260, 0, k("a"), none, "type error: Vor::String8"},
      {"attrCollection without key", 260, 129, none, none, "type error: vor_index"},
      {"attrCollection set without value", 260, 128, ck("a", "a"), none, "type error: attrCollection"},
      {"attrCollection count", 260, 1, none, none, "U32 1"},
      // The child collections.
      {"a child", 261, 0, n("Ethernet1"), none, kNode + "'node/Ethernet1'"},
      {"no child of that name: a wrapper of none", 261, 0, n("absent"), none, kNode + "None"},
      {"a child without its name", 261, 0, none, none, "type error: name"},
      {"a child by a text", 261, 0, k("Ethernet1"), none, "type error: Vor::String8"},
      {"contains a child", 262, 3, n("Ethernet1"), none, "bool True"},
      {"contains no child", 262, 3, n("Ethernet2"), none, "bool False"},
      {"delete no child", 261, 129, n("absent"), none, kNode + "None"},
      {"make a child with a key", 261, 128, n("x"), [] { return list({nameW("x")}); }, "bad index: nestedIntfConfig"},
      {"make a child from no list", 261, 128, none, [] { return str("x"); }, "type error: Vor::GenericIf::List_"},
      {"make a child from nothing", 262, 128, none, none, "type error: Vor::GenericIf::List_"},
      {"make a child from an empty list", 261, 128, none, [] { return list({}); }, "type error: name"},
      {"make a child from a missing name", 261, 128, none, [] { return list({nullptr}); }, "type error: name"},
      {"make a child from two names", 262, 128, none, [] { return list({nameW("a"), nameW("b")}); },
       "unknown argument: nestedGlobalConfig"},
      {"make a child from a text", 261, 128, none, [] { return list({str("a")}); }, "type error: Vor::String8"},
      {"a child code 130", 262, 130, none, none, "not supported: nestedGlobalConfig 130"},
  };
  TestSupport::runCases(node, cases);
  // Nothing above changed the node.
  EXPECT_EQ(node->paramName(), "vlan");
  // The two entries are "mode" and "speed". The latter holds an empty string, which reads the same
  // as an absent key, so only code 3 or the size tells them apart.
  EXPECT_EQ(node->attr().size(), 2u);
  // The size alone would miss a value overwritten in place; the counter also covers the delete of
  // an absent key, which has to leave the map untouched.
  EXPECT_EQ(node->attr().modCount(), attrMod);
  // The refused makes of "x" and "a" added no child, and deleting "absent" removed none.
  EXPECT_EQ(node->nestedIntfConfig().size(), 1u);
  EXPECT_EQ(node->nestedGlobalConfig().size(), 1u);
}

// Writes go in through the interface and are mostly read back through the node's own accessors, so
// an interface that kept a state of its own would fail. The steps build on one another and can't
// be reordered.
TEST(ConfigCheckReflect, WritesGoThroughTheNodesOwnOperations) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  // The false asks for an interface that is not const; through a const one each set and delete
  // below would come back as the const error.
  Ptr<GenericIf> const w = Vor::genericIfOf(node.ptr(), false);
  // Key and value default to null because a set of the parameter name must have no key, a delete
  // needs no value, and making a child takes its name inside the value list instead of as a key.
  auto const op = [&](AttributeId id, U32 code, Ptr<GenericIf const> const& key = nullptr, Ptr<GenericIf> const& value = nullptr) {
    return describe(w->attributeOp(Op(id, code), key, value));
  };
  EXPECT_EQ(op(258, 128, nullptr, str("param")), "none");
  EXPECT_EQ(node->paramName(), "param");
  EXPECT_EQ(op(259, 128, str("k"), str("v")), "none");
  // A delete answers with the value it took out, so the caller needs no read beforehand.
  EXPECT_EQ(op(259, 129, str("k")), "Vor::String8 'v'");
  EXPECT_EQ(op(260, 128, keyW("c", "k"), str("v")), "none");
  // Read back before the delete that follows, since that delete empties the entry again.
  EXPECT_EQ(node->attrCollection(CollectionConfig("c", "k")), "v");
  EXPECT_EQ(op(260, 129, keyW("c", "k")), "Vor::String8 'v'");
  // A child made, then found again unchanged: no further notification, no counter moved.
  EXPECT_EQ(op(261, 128, nullptr, list({nameW("Ethernet1")})), kNode + "'node/Ethernet1'");
  // The reference keeps the child alive past its removal further down, and gives a pointer to
  // compare the other collection's child with.
  Ptr<GenericConfig> const child = node->nestedIntfConfig("Ethernet1");
  ASSERT_TRUE(child);
  // A mark on the existing child: if making it a second time reset its contents, this text would
  // be lost.
  child->paramNameIs("kept");
  // Both are read before the repeated make. The size would stay at 1 even if the child were
  // replaced by a new one, so the modification count is compared as well.
  U32 const size = node->nestedIntfConfig().size(), mod = node->nestedIntfConfig().modCount();
  EXPECT_EQ(op(261, 128, nullptr, list({nameW("Ethernet1")})), kNode + "'node/Ethernet1'");
  EXPECT_EQ(node->nestedIntfConfig().size(), size);
  EXPECT_EQ(node->nestedIntfConfig().modCount(), mod);
  EXPECT_EQ(child->paramName(), "kept");
  EXPECT_EQ(op(262, 128, nullptr, list({nameW("Ethernet1")})), kNode + "'node/Ethernet1'");
  // Children of the two collections may share a name, and their descriptions are then identical,
  // 'node/Ethernet1' for both. Only the pointers show that they are separate nodes.
  EXPECT_NE(node->nestedGlobalConfig("Ethernet1").ptr(), child.ptr());
  // A removed child is handed back (its interface now names it alone).
  EXPECT_EQ(op(261, 129, nameW("Ethernet1")), kNode + "'Ethernet1'");
  EXPECT_EQ(node->nestedIntfConfig("Ethernet1"), nullptr);
}

// Ids are counted per type: 258 is the parameter name on a configuration node but the intfStatus
// map here, so an id means nothing without its type.
TEST(CauseStatusReflect, TheCauseStatusHasOneCollectionAndEveryOtherIdIsTheFrameworks) {
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("bpduguard");
  cause->intfStatusIs("Ethernet1", "errdisabled");
  auto const none = [] { return Ptr<GenericIf>(); };
  auto const k = [](char const* t) { return [t] { return str(t); }; };
  std::vector<ReflectCase> const cases = {
      {"present", 258, 0, k("Ethernet1"), none, "Vor::String8 'errdisabled'"},
      {"absent", 258, 0, k("Ethernet2"), none, "Vor::String8 ''"},
      {"count", 258, 1, none, none, "U32 1"},
      {"contains", 258, 3, k("Ethernet1"), none, "bool True"},
      {"without key", 258, 3, none, none, "type error: vor_index"},
      {"set without value", 258, 128, k("Ethernet2"), none, "type error: intfStatus"},
      {"code 7", 258, 7, k("Ethernet2"), none, "not supported: intfStatus 7"},
      {"const set", 258, 128, k("Ethernet2"), [] { return str("x"); }, kConstError, true},
      {"259 is no attribute of its own", 259, 0, k("Ethernet1"), none, "unknown attribute: 259"},
      {"262 is no attribute of its own", 262, 1, none, none, "unknown attribute: 262"},
      {"isNondestructing", 6, 0, none, none, "bool False"},
  };
  // Both sets of Ethernet2 in the table are refused, one for its missing value and one for
  // constness, so Ethernet1 is still the only entry when the real writes start.
  TestSupport::runCases(cause, cases);
  Ptr<GenericIf> const w = Vor::genericIfOf(cause.ptr(), false);
  EXPECT_EQ(describe(w->attributeOp(Op(258, 128), str("Ethernet2"), str("up"))), "none");
  EXPECT_EQ(describe(w->attributeOp(Op(258, 129), str("Ethernet1"), nullptr)), "Vor::String8 'errdisabled'");
  // One entry to begin with, plus Ethernet2, minus Ethernet1, leaves one.
  EXPECT_EQ(cause->intfStatus().size(), 1u);
  EXPECT_EQ(w->attributeId(Name("intfStatus")), 258);
}

TEST(ConfigCheckReflect, TypesOfTheInterfacesAndTheirListConstructors) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("cause");
  Ptr<GenericIf> const nw = Vor::genericIfOf(node.ptr(), false);
  Ptr<GenericIf> const cw = Vor::genericIfOf(cause.ptr(), false);
  EXPECT_EQ(nw->type(), GenericConfig::_fwkType());
  // Asked for a base type, the interface still answers with the node's own address, so a caller
  // that knows only Entity or PtrInterface reaches the same object.
  EXPECT_EQ(nw->voidPtrIs(Vor::Entity::_fwkType()), node.ptr());
  EXPECT_EQ(nw->voidPtrIs(Vor::PtrInterface::_fwkType()), node.ptr());
  EXPECT_EQ(cw->voidPtrIs(CauseStatus::_fwkType()), cause.ptr());
  // Turns the refusal into text. "accepted" stands for no throw at all, so a conversion that
  // wrongly succeeds shows up as a mismatch; an exception of another type isn't caught here and
  // fails the test.
  auto const refused = [](Ptr<GenericIf> const& w, Vor::VorType const* t) {
    try {
      w->voidPtrIs(t);
    } catch (Vor::GenericIfTypeException const& e) {
      return e.name().stdString();
    }
    return std::string("accepted");
  };
  // The exception carries the name of the interface's own type, not of the type asked for: a node
  // asked for a CollectionConfig reports "GenericConfig".
  EXPECT_EQ(refused(nw, CollectionConfig::_fwkType()), "GenericConfig");
  EXPECT_EQ(refused(cw, GenericConfig::_fwkType()), "CauseStatus");
  // The last two names belong to the framework, yet the node's interface resolves them too: a name
  // that is not the node's own is still looked up among the inherited attributes.
  std::vector<std::pair<char const*, AttributeId>> const ids = {{"paramName", 258}, {"attr", 259}, {"attrCollection", 260},
                                                               {"nestedIntfConfig", 261}, {"nestedGlobalConfig", 262},
                                                               {"isNondestructing", 6}, {"fwkKey", 0}};
  for (auto const& [name, id] : ids) EXPECT_EQ(nw->attributeId(Name(name)), id) << name;

  // Holds the constructor as a function so that both types share one table. The arguments may be
  // null, as in the last case.
  struct Case {
    char const* what;
    std::function<Ptr<GenericIf>(Ptr<GenericIf const> const&)> make;
    Ptr<GenericIf const> args;
    std::string expected;
  };
  auto const node_ = [](Ptr<GenericIf const> const& a) { return GenericConfig::GenericIf_::genericIfListConstructor(a); };
  auto const cause_ = [](Ptr<GenericIf const> const& a) { return CauseStatus::GenericIf_::genericIfListConstructor(a); };
  // A list constructor accepts exactly one name, inside a list. No element or a null one counts as
  // a missing name, a second is an unknown argument, and a bare name without its list is refused
  // for the list's type.
  std::vector<Case> const cases = {
      {"a node from its name", node_, list({nameW("root")}), kNode + "'root'"},
      {"a node from an empty list", node_, list({}), "type error: name"},
      {"a node from a missing name", node_, list({nullptr}), "type error: name"},
      {"a node from two names", node_, list({nameW("a"), nameW("b")}), "unknown argument: GenericConfig"},
      {"a node from no list", node_, nameW("a"), "type error: Vor::GenericIf::List_"},
      {"a cause from its name", cause_, list({nameW("link-flap")}), "MlagP2p::Errdisable::CauseStatus 'link-flap'"},
      {"a cause from two names", cause_, list({nameW("a"), nameW("b")}), "unknown argument: CauseStatus"},
      {"a cause from nothing", cause_, nullptr, "type error: Vor::GenericIf::List_"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Results and errors both become text, so accepted and refused cases are compared in the same
    // way.
    EXPECT_EQ(outcome([&] { return c.make(c.args); }), c.expected);
  }
  // The same name twice makes two roots, entered nowhere, their interfaces not const.
  Ptr<GenericIf> const a = node_(list({nameW("twice")}));
  // The true passed here does not make the result const, as the check on eb below shows: a newly
  // made entity comes with a writable interface.
  Ptr<GenericIf> const b = GenericConfig::_fwkType()->genericIf(list({nameW("twice")}).ptr(), true);
  // The raw pointers own nothing; a and b keep the interfaces alive while these are used.
  auto const* ea = dynamic_cast<Vor::GenericIfEntity*>(a.ptr());
  auto const* eb = dynamic_cast<Vor::GenericIfEntity*>(b.ptr());
  ASSERT_TRUE(ea && eb);
  // Equal names do not lead to a shared entity: a second call makes a second object instead of
  // finding the first.
  EXPECT_NE(ea->entity(), eb->entity());
  EXPECT_FALSE(eb->isConst());
  EXPECT_EQ(ea->entity()->parent(), nullptr);
}

TEST(ConfigCheckReflect, TheDescriptorsMakeEntitiesAndInterfaces) {
  struct Case {
    Vor::VorType const* type;
    char const* name;
    char const* qualified;
  };
  // Both types go through the same checks, so whatever is expected in the body has to hold for
  // either of them; the one place that depends on the type is the choice of the foreign object.
  for (Case const c : {Case{GenericConfig::_fwkType(), "GenericConfig", "MlagP2p::ConfigCheck::GenericConfig"},
                       Case{CauseStatus::_fwkType(), "CauseStatus", "MlagP2p::Errdisable::CauseStatus"}}) {
    SCOPED_TRACE(c.name);
    // _fwkType is held as a general type, while making entities needs the entity descriptor, hence
    // the cast. It is asserted because everything below goes through d.
    auto const* d = dynamic_cast<Vor::EntityDescriptor const*>(c.type);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name(), Name(c.name));
    EXPECT_EQ(Vor::VorType::qualifiedName(d), Name(c.qualified));
    // Looking up the qualified name has to lead back to this very descriptor, compared by pointer,
    // not to an equal one.
    EXPECT_EQ(Vor::VorType::typeNode(Name(c.qualified)), d);
    EXPECT_EQ(d->base(), Vor::Entity::_fwkType());
    EXPECT_TRUE(d->isNondestructing());
    // From a name, whatever the directory; from an announcement, one string read.
    Ptr<Vor::Entity> const byName = d->newEntity(Name("made"), nullptr);
    EXPECT_EQ(byName->name(), Name("made"));
    EXPECT_EQ(byName->parent(), nullptr);
    EXPECT_EQ(byName->fwkType(), d);
    Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
    out->writeString("announced");
    // A trailer that newEntity must not touch. These four bytes are what remaining() reports
    // further down, which proves that only the string was consumed; reading more would put
    // whatever follows in a stream out of step.
    out->writeU32(7);
    std::vector<U8> const bytes = out->bytes();
    Ptr<Vor::NboAttrLog::In> const in = new Vor::NboAttrLog::In(bytes);
    Ptr<Vor::Entity> const fromLog = d->newEntity(in, 0, 0, nullptr);
    EXPECT_EQ(fromLog->name(), Name("announced"));
    EXPECT_EQ(in->remaining(), 4u);
    // An interface on an object, const when asked; on another type or none, an interface of none.
    Ptr<GenericIf> const w = d->genericIf_(byName.ptr(), true);
    EXPECT_EQ(outcome([&] { return w->attributeOp(Op(6, 128), nullptr, boolW(true)); }), kConstError);
    // An entity of the respective other type, to show that the descriptor checks what an object
    // really is even though the parameter is a plain Entity pointer.
    Ptr<Vor::Entity> const other = c.type == GenericConfig::_fwkType()
                                       ? Ptr<Vor::Entity>(MlagP2p::Errdisable::causeStatusFactory("other"))
                                       : Ptr<Vor::Entity>(MlagP2p::ConfigCheck::genericConfigFactory("other"));
    // Neither case throws or gives a null interface: the result is a real GenericIfEntity that has
    // no entity, so callers must test entity() and not just the interface pointer.
    for (Vor::Entity* object : {static_cast<Vor::Entity*>(nullptr), other.ptr()}) {
      Ptr<GenericIf> const of = d->genericIf_(object, false);
      auto const* none = dynamic_cast<Vor::GenericIfEntity*>(of.ptr());
      ASSERT_NE(none, nullptr);
      EXPECT_EQ(none->entity(), nullptr);
    }
    // From the text of a root's full name: that entity.
    Ptr<GenericIf> const fromText = d->genericIf(String8("'made'"), false);
    auto const* found = dynamic_cast<Vor::GenericIfEntity*>(fromText.ptr());
    ASSERT_NE(found, nullptr);
    // The quotes are part of the text parsed. byName still holds the entity, and having no parent
    // its full name is just its own name.
    EXPECT_EQ(found->entity(), byName.ptr());
    // Columns count from 0: 'made' with its quotes fills 0 to 5, so the first character left over,
    // the space, is at 6.
    EXPECT_EQ(outcome([&] { return d->genericIf(String8("'made' x"), false); }),
              "range error: junk at column 6 deserializing 'made' x");
  }
}

// ---------------------------------------------------------------------------------------------
// Held-back delivery

// Hears what reaches an interface's listeners: "259", or "259 'k'" for a keyed change.
class Heard : public Vor::GenericIfEntity::Listener {
 public:
  // The log is borrowed: it belongs to the test and has to exist whenever a notification arrives.
  explicit Heard(Log* log) : log_(log) {}
  void onAttribute(AttributeId id) override { log_->push_back(std::to_string(id)); }
  // A keyed call with a null key logs "259 none", which keeps it distinct from the bare "259" of
  // the overload without a key. The key's text brings its own quotes.
  void onAttribute(AttributeId id, Ptr<GenericIf const> const& key) override {
    log_->push_back(std::to_string(id) + " " + (key ? key->strRep().stdString() : "none"));
  }

 private:
  Log* log_;
};

// An interface whose held-back changes a test replays as the framework would: one attribute, or
// every attribute with keys (-1) or without (-2).
class Replayed : public GenericConfig::GenericIf_ {
 public:
  using GenericIf_::GenericIf_;
  // As deliverNotifications does: the replay reaches the listeners, not the deferral again.
  void replay(AttributeId pending) {
    deferNotificationsIs(false);
    // handleNotification takes its work from the pending id, so the id has to be in place before
    // the call.
    pendingIs(pending);
    handleNotification();
    // Deferral is on afterwards whatever it was before, so a test that wants direct delivery next
    // has to switch it off itself.
    deferNotificationsIs(true);
  }
};

// The steps share one interface and one log. Each delivery must leave nothing pending, or its
// changes would turn up in the expectation of the next step.
TEST(ConfigCheckDeferred, HeldBackChangesArriveByTheirPendingCountsAndTheReplaysGoOverEveryAttribute) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  // Constructed directly instead of through genericIfOf, because the test needs the replay method
  // of this subclass.
  Ptr<Replayed> const w = new Replayed(node, false);
  w->hasNotificationActiveIs(true);
  Log heard;
  w->listenerIs(new Heard(&heard));
  // Has to precede the first write, since without deferral a change reaches the listener at once,
  // as the last step of this test shows.
  w->deferNotificationsIs(true);
  // Clears the log first, so what it returns is this delivery alone and an empty result means that
  // nothing was sent.
  auto const deliver = [&] {
    heard.clear();
    w->deliverNotifications();
    return heard;
  };
  // Nothing held back: nothing delivered.
  EXPECT_EQ(deliver(), Log{});
  // One key: its keyed change; two: the collection without a key.
  node->attrIs("k", "1");
  // While just one attribute has changed, the pending id names it; a second attribute turns it
  // into -1, as seen further down.
  EXPECT_EQ(w->pendingAttributeId(), 259);
  EXPECT_EQ(deliver(), Log{"259 'k'"});
  node->attrIs("k", "2");
  node->attrIs("j", "2");
  // Once two keys have changed, which ones is no longer told: the listener gets the bare id and
  // has to read the whole collection again.
  EXPECT_EQ(deliver(), Log{"259"});
  node->nestedGlobalConfigIs("g");
  // Only the new child is reported, with its key: the earlier delivery reset the count of attr,
  // and each collection keeps its own.
  EXPECT_EQ(deliver(), Log{"262 'g'"});
  // The parameter name alone; the non-destructing mark, held back, reaches nobody.
  node->paramNameIs("p");
  EXPECT_EQ(deliver(), Log{"258"});
  node->isNondestructingIs(true);
  EXPECT_EQ(deliver(), Log{});
  node->isNondestructingIs(false);
  EXPECT_EQ(deliver(), Log{});
  // Changes of several attributes: every attribute in id order, with the key of a collection whose
  // one change was held back.
  node->attrCollectionIs(CollectionConfig("a", "b"), "x");
  node->paramNameIs("q");
  EXPECT_EQ(w->pendingAttributeId(), -1);
  // Id order wins over the order of writing: 260 was changed first but comes second. Collections
  // without a held-back change (259, 261 and 262) are left out of this replay.
  EXPECT_EQ(deliver(), (Log{"258", "260 " + MlagP2p::ConfigCheck::valueToStrep(CollectionConfig("a", "b")).stdString()}));
  // The replay without keys: every collection without one, whatever its count; the counts cleared.
  node->attrIs("only", "1");
  node->nestedIntfConfigIs("i");
  heard.clear();
  w->replay(-2);
  // 259 and 261 had one changed key each and still come without it, and 260 and 262 are reported
  // though nothing in them had changed.
  EXPECT_EQ(heard, (Log{"258", "259", "260", "261", "262"}));
  EXPECT_EQ(deliver(), Log{});
  w->deferNotificationsIs(false);
  node->attrDel("only");
  // With deferral off the change arrives during attrDel itself, key included. The log was empty
  // beforehand because the last deliver cleared it and sent nothing.
  EXPECT_EQ(heard, Log{"259 'only'"});
}

// Here the framework's ordinary interface is enough, as no replay is forced by hand; one key and
// then two cover both forms of the single collection.
TEST(CauseStatusDeferred, TheCauseStatusHoldsBackItsOneCollection) {
  Ptr<CauseStatus> const cause = MlagP2p::Errdisable::causeStatusFactory("cause");
  Ptr<GenericIf> const w = Vor::genericIfOf(cause.ptr(), false);
  auto* const e = dynamic_cast<Vor::GenericIfEntity*>(w.ptr());
  ASSERT_NE(e, nullptr);
  Log heard;
  e->listenerIs(new Heard(&heard));
  e->deferNotificationsIs(true);
  cause->intfStatusIs("Ethernet1", "a");
  // Dropped before delivery, so the comparison sees only what deliverNotifications itself sends.
  heard.clear();
  e->deliverNotifications();
  EXPECT_EQ(heard, Log{"258 'Ethernet1'"});
  cause->intfStatusIs("Ethernet1", "b");
  // Together with the line before, this changes two different keys, so the count passes one and
  // the key is lost from the notification.
  cause->intfStatusIs("Ethernet2", "b");
  heard.clear();
  e->deliverNotifications();
  EXPECT_EQ(heard, Log{"258"});
}

// ---------------------------------------------------------------------------------------------
// Iterators

TEST(ConfigCheckIterators, WalksGoInTableOrderAndSurviveInsertions) {
  Ptr<GenericConfig> const node = MlagP2p::ConfigCheck::genericConfigFactory("node");
  std::vector<String8> keys;
  for (int i = 0; i < 12; ++i) keys.emplace_back("k" + std::to_string(i));
  // Each value is derived from its key (k3 holds vk3), so a walk can check that key and value
  // belong together without a second table.
  for (String8 const& k : keys) node->attrIs(k, "v" + k.stdString());
  for (char const* n : {"c", "a", "b"}) node->nestedGlobalConfigIs(n);
  Ptr<GenericIf> const w = Vor::genericIfOf(node.ptr(), false);
  auto const* e = dynamic_cast<Vor::GenericIfEntity*>(w.ptr());
  ASSERT_NE(e, nullptr);

  std::vector<String8> walked;
  for (auto it = e->attributeIteratorConst(259); it->nonNull(); it->iterInc()) {
    // The key's text is quoted: for 'k0', four characters, two are taken from index 1, leaving k0.
    walked.emplace_back(it->iterKey()->strRep().stdString().substr(1, it->iterKey()->strRep().size() - 2));
    EXPECT_EQ(it->iterObj()->strRep(), "'v" + walked.back().stdString() + "'");
  }
  // The expected order is computed for the same keys, since the table's order need not be that of
  // insertion.
  EXPECT_EQ(walked, TestSupport::inMapOrder(keys));

  // Entries made during the walk: the walk goes on from where it stands and sees the later ones.
  std::vector<String8> seen;
  int made = 0;
  for (auto it = e->attributeIteratorConst(259); it->nonNull(); it->iterInc()) {
    std::string const text = it->iterKey()->strRep().stdString();
    seen.emplace_back(text.substr(1, text.size() - 2));
    // The insertion happens while the iterator stands on an entry, before it steps on. The cap of
    // 30 bounds the table at 42 entries, so the walk must end even if every new entry lands ahead
    // of it.
    if (made < 30) node->attrIs("new" + std::to_string(made++), "x");
  }
  std::vector<String8> all;
  // Collected after the walk, when the table has its final contents; positions taken earlier could
  // have shifted with later insertions.
  for (auto const& entry : node->attr()) all.push_back(entry.key);
  for (String8 const& k : seen) EXPECT_NE(std::find(all.begin(), all.end(), k), all.end());
  // Strictly rising positions rule out both a step back and a key visited twice. Entries that
  // landed behind the iterator may be missing from seen, so the two lists are not compared for
  // equality.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_LT(std::find(all.begin(), all.end(), seen[i - 1]), std::find(all.begin(), all.end(), seen[i]));
  }

  // A keyed iterator: at the key, or at the end at once for an absent one.
  Ptr<Vor::GenericIfEntity::AttributeIterator> const at = e->attributeIteratorKeyConst(259, str("k3"));
  // Asserted, because iterObj is only meaningful while the iterator stands on an entry.
  ASSERT_TRUE(at->nonNull());
  EXPECT_EQ(at->iterObj()->strRep(), "'vk3'");
  EXPECT_FALSE(e->attributeIteratorKeyConst(259, str("absent"))->nonNull());
  // The error comes from creating the iterator, before any step. The empty pointer returned merely
  // gives the lambda the type that outcome takes. A missing map key is reported as vor_index, a
  // missing child key as name.
  EXPECT_EQ(outcome([&] { e->attributeIteratorKeyConst(259, nullptr); return Ptr<GenericIf>(); }), "type error: vor_index");
  EXPECT_EQ(outcome([&] { e->attributeIteratorKeyConst(262, nullptr); return Ptr<GenericIf>(); }), "type error: name");

  // The children: their names, their interfaces.
  std::vector<std::string> children;
  for (auto it = e->attributeIteratorConst(262); it->nonNull(); it->iterInc()) {
    children.push_back(it->iterKey()->strRep().stdString());
    // The key is the child's own name, while the object is described by its full name: key 'a'
    // goes with 'node/a'.
    EXPECT_EQ(describe(it->iterObj()), kNode + "'node/" + children.back().substr(1, children.back().size() - 2) + "'");
  }
  std::vector<std::string> expected;
  for (Name const& n : TestSupport::inMapOrder(std::vector<Name>{"a", "b", "c"})) expected.push_back("'" + n.string().stdString() + "'");
  EXPECT_EQ(children, expected);
  // The parameter name has no iterator of its own: the framework's answer.
  EXPECT_THROW(e->attributeIteratorConst(258), Vor::GenericIfOpNotSupportedException);
}

}  // namespace
