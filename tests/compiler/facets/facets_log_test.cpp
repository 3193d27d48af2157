// The test model's entities of every kind: a derived entity, a single child, collections keyed by
// numbers, interfaces and MAC addresses, children with a constructor parameter besides their key
// held by two owner types, a directory three levels deep and an entity of seventy sent attributes.
// Typed and reflective access, the observers of each kind, the single child's steps and its
// messages, and random runs over the in-process pair after which every copy equals its original.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/RandomRun.h"
#include "support/Reflective.h"
#include "tests/compiler/facets/Facets.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"

namespace {

using Facets::Base;
using Facets::Bough;
using Facets::Branch;
using Facets::Derived;
using Facets::Holder;
using Facets::Node;
using Facets::Pair;
using Facets::Part;
using Facets::Sample;
using Facets::Tree;
using Facets::Twig;
using Facets::Wide;
using TestSupport::list;
using TestSupport::outcome;
using Vor::GenericIf;
using Vor::Ptr;
using Agent = Vor::Entity::VorNboAttrLogSa;

constexpr Vor::AttributeId kPart = 388;
constexpr int kWideAttrs = 70;

template <class T>
Ptr<GenericIf> wrapped(T const& value) {
  return Vor::wrap(Vor::descriptorOf<T>(), value, false);
}

Ptr<GenericIf> op(Ptr<GenericIf> const& w, Vor::AttributeId id, U32 opId, Ptr<GenericIf const> const& operand = nullptr,
                  Ptr<GenericIf> const& value = nullptr) {
  return w->attributeOp(GenericIf::AttributeOp(id, opId), operand, value);
}

Ptr<GenericIf> wrapperOf(Vor::Entity const* e) { return Vor::genericIfOf(e, false); }

Sample sample(U32 n) {
  Sample s(n % 2 == 0, U8(n), n, "s" + std::to_string(n));
  s.bigIs(U64(n) << 36);
  s.macIs(Orvek::EthAddr(2, 0, 0, 0, 0, U8(n)));
  return s;
}

Orvek::EthAddr mac(int i) { return Orvek::EthAddr(0, 0x1c, 0x73, 1, U8(i >> 8), U8(i)); }
Orvek::IntfId intf(int i) { return Orvek::IntfId("Ethernet" + std::to_string(i)); }

// A text of `length` characters of its own sequence, so that pieces of two texts never pass for one.
std::string text(std::size_t length, U32 seed) {
  std::string t(length, ' ');
  for (char& c : t) {
    seed = seed * 1664525u + 1013904223u;
    c = char('a' + (seed >> 24) % 26);
  }
  return t;
}

// A value of Wide's attribute `w<attr>` made from `n`: the attributes cycle through fourteen types.
Ptr<GenericIf> wideValue(int attr, U32 n) {
  switch (attr % 14) {
    case 0: return wrapped(n % 2 == 1);
    case 1: return wrapped(U8(n));
    case 2: return wrapped(U16(n * 7));
    case 3: return wrapped(U32(n * 1000003u));
    case 4: return wrapped((U64(n) << 40) | n);
    case 5: return wrapped(double(n) * 0.25);
    case 6: return wrapped(Vor::Seconds(-double(n)));
    case 7: return wrapped(n % 3 == 0 ? Facets::red : n % 3 == 1 ? Facets::green : Facets::blue);
    case 8: return wrapped(mac(int(n)));
    case 9: return wrapped(intf(int(n % 48 + 1)));
    case 10: return wrapped(Orvek::IpAddr::fromHostOrder(0x0a000000u + n));
    case 11: return wrapped(Interface::LinkStatus(n % 3));
    case 12: {
      Pair p(sample(n));
      p.secondIs(U16(n));
      return wrapped(p);
    }
    default: return wrapped(Vor::String8(text(n % 5 * 3, n)));
  }
}

// ---------------------------------------------------------------------------------------------
// Typed and reflective access

TEST(FacetsEntities, TheWideEntityKeepsEverySettableType) {
  Ptr<Wide> const w = Facets::wideFactory("w");
  w->w00Is(true);
  w->w01Is(200);
  w->w02Is(65535);
  w->w04Is(1ull << 40);
  w->w05Is(0.5);
  w->w06Is(-2.5);
  w->w07Is(Facets::blue);
  w->w08Is(mac(7));
  w->w09Is(intf(3));
  w->w10Is(Orvek::IpAddr::fromHostOrder(0x0a000001));
  w->w11Is(Interface::linkUp);
  w->w12Is(Pair(sample(4)));
  w->w69Is("last");
  EXPECT_TRUE(w->w00());
  EXPECT_EQ(w->w01(), 200);
  EXPECT_EQ(w->w02(), 65535);
  EXPECT_EQ(w->w04(), 1ull << 40);
  EXPECT_EQ(w->w05(), 0.5);
  EXPECT_EQ(w->w06(), -2.5);
  EXPECT_EQ(w->w07(), Facets::blue);
  EXPECT_EQ(w->w08(), mac(7));
  EXPECT_EQ(w->w09(), intf(3));
  EXPECT_EQ(w->w10(), Orvek::IpAddr::fromHostOrder(0x0a000001));
  EXPECT_EQ(w->w11(), Interface::linkUp);
  EXPECT_EQ(w->w12(), Pair(sample(4)));
  EXPECT_EQ(w->w69(), "last");
  EXPECT_EQ(w->w13(), "");
  EXPECT_EQ(w->attributeString(327), "w69");
}

TEST(FacetsEntities, ReflectiveSetsOfEveryWideAttributeReachTheTypedValue) {
  Ptr<Wide> const a = Facets::wideFactory("w");
  Ptr<Wide> const b = Facets::wideFactory("w");
  Ptr<GenericIf> const wa = wrapperOf(a.ptr());
  Ptr<GenericIf> const wb = wrapperOf(b.ptr());
  auto const n = [](int attr) { return U32(attr * 3 + 11); };
  for (int i = 0; i < kWideAttrs; ++i) op(wa, 258 + i, GenericIf::opSet, nullptr, wideValue(i, n(i)));
  EXPECT_EQ(a->w03(), n(3) * 1000003u);
  EXPECT_EQ(a->w07(), Facets::blue);
  EXPECT_EQ(a->w14(), true);
  EXPECT_EQ(a->w23(), intf(int(n(23) % 48 + 1)));
  EXPECT_EQ(a->w26().first(), sample(n(26)));
  EXPECT_EQ(a->w26().second(), n(26));
  EXPECT_EQ(a->w36(), mac(int(n(36))));
  EXPECT_EQ(a->w69(), text(n(69) % 5 * 3, n(69)));
  EXPECT_NE(Vor::reflectiveDifference(*a, *b), "");
  // Each attribute read reflectively from one and set reflectively into the other.
  for (int i = 0; i < kWideAttrs; ++i) op(wb, 258 + i, GenericIf::opSet, nullptr, op(wa, 258 + i, GenericIf::opGet));
  EXPECT_EQ(Vor::reflectiveDifference(*a, *b), "");
  EXPECT_EQ(b->w13(), a->w13());
  EXPECT_EQ(b->w54(), a->w54());
  EXPECT_EQ(b->w61(), a->w61());
  EXPECT_EQ(outcome([&] { return op(wb, 258 + 14, GenericIf::opGet); }), "bool True");
}

TEST(FacetsEntities, ADerivedEntityServesItsBaseAndItsOwnAttributes) {
  Ptr<Derived> const d = Facets::derivedFactory("d");
  Ptr<GenericIf> const w = wrapperOf(d.ptr());
  EXPECT_EQ(w->attributeId("count"), 258);
  EXPECT_EQ(w->attributeId("extra"), 386);
  EXPECT_EQ(w->attributeId("part"), kPart);
  op(w, 258, GenericIf::opSet, nullptr, wrapped(U32(9)));
  op(w, 259, GenericIf::opSet, nullptr, wrapped(Vor::String8("title")));
  op(w, 260, GenericIf::opSet, wrapped(intf(2)), wrapped(U32(22)));
  op(w, 386, GenericIf::opSet, nullptr, wrapped(U64(1) << 50));
  op(w, 387, GenericIf::opSet, wrapped(mac(1)), wrapped(sample(3)));
  EXPECT_EQ(d->count(), 9u);
  EXPECT_EQ(d->title(), "title");
  EXPECT_EQ(d->byIntf(intf(2)), 22u);
  EXPECT_EQ(d->extra(), U64(1) << 50);
  EXPECT_EQ(d->byMac(mac(1)), sample(3));
  EXPECT_EQ(outcome([&] { return op(w, 387, GenericIf::opCount); }), "U32 1");
  EXPECT_EQ(d->attributeString(260), "byIntf");
  EXPECT_EQ(d->attributeString(389), "gauge");
  // The descriptor names the chain; the base's own wrapper is the base's type.
  EXPECT_EQ(Vor::VorType::qualifiedName(d->fwkType()), "Facets::Derived");
  EXPECT_EQ(d->fwkType()->base(), Base::_fwkType());
  EXPECT_EQ(Derived::_fwkType()->typeAttr()->attr("count")->id(), 258);
  Ptr<Base> const b = Facets::baseFactory("b");
  EXPECT_EQ(outcome([&] { return op(wrapperOf(b.ptr()), 386, GenericIf::opGet); }), "unknown attribute: 386");
}

TEST(FacetsEntities, TheSingleChildIsMadeAndRemovedReflectively) {
  Ptr<Derived> const d = Facets::derivedFactory("d");
  Ptr<GenericIf> const w = wrapperOf(d.ptr());
  EXPECT_EQ(outcome([&] { return op(w, kPart, GenericIf::opGet); }), "none");
  EXPECT_EQ(outcome([&] {
              return op(w, kPart, GenericIf::opSet, nullptr, list({wrapped(U32(4)), wrapped(Vor::String8("four"))}));
            }),
            "Facets::Part 'd/'");
  ASSERT_TRUE(d->part());
  EXPECT_EQ(d->part()->slot(), 4u);
  EXPECT_EQ(d->part()->label(), "four");
  EXPECT_EQ(outcome([&] { return op(w, kPart, GenericIf::opSet, nullptr, list({wrapped(U32(4))})); }),
            "type error: label");
  EXPECT_EQ(outcome([&] { return op(w, kPart, GenericIf::opSet, wrapped(U32(1)), nullptr); }), "bad index: part");
  Ptr<Part> const held = d->part();
  EXPECT_EQ(outcome([&] { return op(w, kPart, GenericIf::opDel); }), "Facets::Part ''");
  EXPECT_FALSE(d->part());
  EXPECT_EQ(held->parent(), nullptr);
  EXPECT_EQ(outcome([&] { return op(w, kPart, GenericIf::opDel); }), "none");
}

TEST(FacetsEntities, ChildrenWithAnotherConstructorParameterAreMadeWithIt) {
  Ptr<Tree> const tree = Facets::treeFactory("t");
  Ptr<Node> const a = tree->nodeIs("a", 1);
  EXPECT_EQ(a->tag(), "a");
  EXPECT_EQ(a->gen(), 1u);
  EXPECT_EQ(tree->nodeIs("a", 1), a);
  EXPECT_THROW(tree->nodeIs("a", 2), Vor::NameInUseException);
  EXPECT_EQ(tree->node("a"), a);
  Ptr<GenericIf> const w = wrapperOf(tree.ptr());
  EXPECT_EQ(outcome([&] {
              return op(w, 259, GenericIf::opSet, nullptr, list({wrapped(Vor::String8("b")), wrapped(U32(7))}));
            }),
            "Facets::Node 't/'");
  ASSERT_TRUE(tree->node("b"));
  EXPECT_EQ(tree->node("b")->gen(), 7u);
  // The same child type under its other owner type.
  Ptr<Branch> const branch = tree->boughIs(mac(1))->branchIs(intf(1));
  Ptr<Node> const c = branch->nodeIs("a", 3);
  EXPECT_EQ(c->parent(), branch.ptr());
  EXPECT_EQ(c->parentAttrId(), 260);
  EXPECT_EQ(a->parentAttrId(), 259);
  EXPECT_EQ(c->fullName(), "t///");
  EXPECT_EQ(Node::_fwkType()->typeAttr()->attr("fwkKey")->id(), 0);
}

TEST(FacetsEntities, AChildAskedForAgainWithItsFixedParametersTakesTheSettableOneAskedFor) {
  Ptr<Tree> const tree = Facets::treeFactory("t");
  Ptr<Facets::Shoot> const p = tree->shootIs(4, 1, Facets::red);
  EXPECT_EQ(p->label(), Vor::String8("p\0\x01", 3)) << "the NUL inside the model's text is kept";
  EXPECT_EQ(p->vlan(), Bridging::VlanIdOrNone(7));
  EXPECT_EQ(tree->shootIs(4, 1, Facets::blue), p);
  EXPECT_EQ(p->level(), Facets::blue);
  // Another nonce is another port: refused, and nothing changes.
  EXPECT_THROW(tree->shootIs(4, 2, Facets::green), Vor::NameInUseException);
  EXPECT_EQ(p->level(), Facets::blue);
  // Reflectively the level is set like any scalar; the fixed parameters are read only.
  Ptr<GenericIf> const w = wrapperOf(p.ptr());
  op(w, 260, GenericIf::opSet, nullptr, wrapped(Facets::green));
  EXPECT_EQ(p->level(), Facets::green);
  EXPECT_EQ(outcome([&] { return op(w, 259, GenericIf::opSet, nullptr, wrapped(U32(3))); }), "not supported: nonce 128");
}

// ---------------------------------------------------------------------------------------------
// Observers

class HeardDerived : public Derived::Notifiee {
 public:
  std::vector<std::string> log;
  void onCount() override { log.push_back("count"); }
  void onTitle() override { log.push_back("title"); }
  void onByIntf(Orvek::IntfId const& key) override { log.push_back("byIntf " + key.stringValue().stdString()); }
  void onExtra() override { log.push_back("extra"); }
  void onByMac(Orvek::EthAddr const&) override { log.push_back("byMac"); }
  void onPart() override { log.push_back("part"); }
  void onGauge() override { log.push_back("gauge"); }
};

template <class N, class E>
Ptr<N> listen(Ptr<E> const& entity) {
  Ptr<N> const n = new N;
  n->isRegisteredNotifieeIs(true);
  n->notifierIs(entity);
  return n;
}

TEST(FacetsEntities, ObserversOfADerivedEntityHearItsBaseAndItsOwnAttributes) {
  Ptr<Derived> const d = Facets::derivedFactory("d");
  Ptr<HeardDerived> const heard = listen<HeardDerived>(d);
  d->countIs(1);
  d->countIs(1);
  d->titleIs("x");
  d->byIntfIs(intf(5), 2);
  d->byIntfIs(intf(5), 2);
  d->extraIs(3);
  d->byMacIs(mac(0x42), sample(1));
  d->byMacDel(mac(0x42));
  d->byMacDel(mac(0x42));
  d->gaugeIs(4);
  d->byIntfDelAll();
  EXPECT_EQ(heard->log, (std::vector<std::string>{"count", "title", "byIntf Ethernet5", "extra", "byMac", "byMac",
                                                  "gauge", "byIntf Ethernet5"}));
}

// An observer of the base type that logs what it hears.
class HeardBase : public Base::Notifiee {
 public:
  std::vector<std::string> log;
  void onCount() override { log.push_back("count"); }
  void onByIntf(Orvek::IntfId const& key) override { log.push_back("byIntf " + key.stringValue().stdString()); }
};

// An observer of each level, bound to an entity of each level: each binds, hears every change of
// the base's attributes, and hears the derived level's only when it is of the derived type; an
// observer of the base type on a derived entity is skipped without an error.
TEST(FacetsEntities, AnObserverOfEitherLevelBindsToAnEntityOfEitherLevelAndHearsWhatItsTypeHas) {
  struct Case {
    char const* name;
    bool derivedObserver;
    bool derivedEntity;
    std::vector<std::string> heard;
  };
  std::vector<Case> const cases = {
      {"base observer, base entity", false, false, {"count", "byIntf Ethernet1"}},
      {"base observer, derived entity", false, true, {"count", "byIntf Ethernet1"}},
      {"derived observer, base entity", true, false, {"count", "byIntf Ethernet1"}},
      {"derived observer, derived entity", true, true, {"count", "byIntf Ethernet1", "extra", "byMac", "gauge"}},
  };
  for (Case const& c : cases) {
    Ptr<Base> const entity = c.derivedEntity ? Ptr<Base>(Facets::derivedFactory("d")) : Facets::baseFactory("b");
    Ptr<Base::NotifieeConst> observer;
    std::vector<std::string> const* log = nullptr;
    if (c.derivedObserver) {
      Ptr<HeardDerived> const heard = listen<HeardDerived>(entity);
      log = &heard->log;
      observer = heard;
    } else {
      Ptr<HeardBase> const heard = listen<HeardBase>(entity);
      log = &heard->log;
      observer = heard;
    }
    EXPECT_EQ(observer->notifier(), entity.ptr()) << c.name;
    entity->countIs(1);
    entity->byIntfIs(intf(1), 1);
    if (auto* const d = dynamic_cast<Derived*>(entity.ptr())) {
      d->extraIs(2);
      d->byMacIs(mac(1), sample(1));
      d->gaugeIs(3);
    }
    EXPECT_EQ(*log, c.heard) << c.name;
    EXPECT_EQ(observer->notificationExceptions(), 0u) << c.name;
  }
}

TEST(FacetsEntities, TheSingleChildNotifiesOnceForEachChange) {
  Ptr<Derived> const d = Facets::derivedFactory("d");
  Ptr<HeardDerived> const heard = listen<HeardDerived>(d);
  auto const heardParts = [&] {
    std::size_t const n = heard->log.size();
    heard->log.clear();
    return n;
  };
  // Made: held, with its parent and the attribute's id.
  Ptr<Part> const first = d->partIs(1, "one");
  EXPECT_EQ(heardParts(), 1u);
  EXPECT_EQ(d->part(), first);
  EXPECT_EQ(first->parent(), d.ptr());
  EXPECT_EQ(first->parentAttrId(), kPart);
  EXPECT_EQ(first->slot(), 1u);
  EXPECT_EQ(first->label(), "one");
  // The same constructor parameters: the child held, nobody told.
  EXPECT_EQ(d->partIs(1, "one"), first);
  EXPECT_EQ(heardParts(), 0u);
  // Other parameters (the key or another): a new child in its place, the old one without parent.
  for (auto const& [slot, label] : {std::pair<U32, char const*>{1, "uno"}, {2, "uno"}}) {
    Ptr<Part> const before = d->part();
    Ptr<Part> const after = d->partIs(slot, label);
    EXPECT_NE(after, before);
    EXPECT_EQ(d->part(), after);
    EXPECT_EQ(heardParts(), 1u) << slot << " " << label;
    EXPECT_EQ(before->parent(), nullptr);
    EXPECT_EQ(before->parentAttrId(), kPart);
    EXPECT_EQ(after->parent(), d.ptr());
  }
  // The creation step alone: parented, not held, nobody told.
  Ptr<Part> const loose = d->newPart(3, "three");
  EXPECT_EQ(loose->parent(), d.ptr());
  EXPECT_EQ(loose->parentAttrId(), kPart);
  EXPECT_EQ(d->part()->slot(), 2u);
  EXPECT_EQ(heardParts(), 0u);
  // Removed: detached, told once; removing none tells nobody.
  Ptr<Part> const held = d->part();
  EXPECT_EQ(d->partDel(), held);
  EXPECT_EQ(heardParts(), 1u);
  EXPECT_EQ(held->parent(), nullptr);
  EXPECT_FALSE(d->part());
  EXPECT_EQ(d->partDel(), nullptr);
  EXPECT_EQ(heardParts(), 0u);
}

class HeardTree : public Tree::Notifiee {
 public:
  std::vector<std::string> log;
  void onBough(Orvek::EthAddr const&) override { log.push_back("bough"); }
  void onNode(Vor::String8 const& key) override { log.push_back("node " + key.stdString()); }
};

class HeardBranch : public Branch::Notifiee {
 public:
  std::vector<std::string> log;
  void onTwig(U32 const& key) override { log.push_back("twig " + std::to_string(key)); }
  void onNode(Vor::String8 const& key) override { log.push_back("node " + key.stdString()); }
  void onSpeed() override { log.push_back("speed"); }
};

class HeardTwig : public Twig::Notifiee {
 public:
  std::vector<std::string> log;
  void onNote() override { log.push_back("note"); }
  void onSeen(U32 const& key) override { log.push_back("seen " + std::to_string(key)); }
};

class HeardWide : public Wide::Notifiee {
 public:
  std::vector<std::string> log;
  void onW00() override { log.push_back("w00"); }
  void onW31() override { log.push_back("w31"); }
  void onW32() override { log.push_back("w32"); }
  void onW69() override { log.push_back("w69"); }
};

TEST(FacetsEntities, ObserversHearEveryLevelOfTheDirectoryAndTheWideEntity) {
  Ptr<Tree> const tree = Facets::treeFactory("t");
  Ptr<HeardTree> const heardTree = listen<HeardTree>(tree);
  Ptr<Bough> const bough = tree->boughIs(mac(1));
  tree->boughIs(mac(1));
  Ptr<Branch> const branch = bough->branchIs(intf(1));
  Ptr<HeardBranch> const heardBranch = listen<HeardBranch>(branch);
  Ptr<Twig> const twig = branch->twigIs(7);
  Ptr<HeardTwig> const heardTwig = listen<HeardTwig>(twig);
  branch->nodeIs("n", 1);
  branch->speedIs(Interface::speed100Gbps);
  tree->nodeIs("n", 2);
  twig->noteIs("hello");
  twig->seenIs(3, true);
  twig->seenIs(3, true);
  twig->seenDel(3);
  branch->twigDel(7);
  tree->boughDel(mac(1));
  EXPECT_EQ(heardTree->log, (std::vector<std::string>{"bough", "node n", "bough"}));
  EXPECT_EQ(heardBranch->log, (std::vector<std::string>{"twig 7", "node n", "speed", "twig 7"}));
  EXPECT_EQ(heardTwig->log, (std::vector<std::string>{"note", "seen 3", "seen 3"}));
  EXPECT_EQ(twig->parent(), nullptr);
  EXPECT_EQ(bough->parent(), nullptr);

  Ptr<Wide> const w = Facets::wideFactory("w");
  Ptr<HeardWide> const heardWide = listen<HeardWide>(w);
  w->w00Is(true);
  w->w31Is(3);
  w->w32Is(U64(4));
  w->w69Is("x");
  w->w69Is("x");
  EXPECT_EQ(heardWide->log, (std::vector<std::string>{"w00", "w31", "w32", "w69"}));
}

// ---------------------------------------------------------------------------------------------
// On the attribute log

// What one output writes: each message's header and the primitives of its payload by section.
class Tape : public Vor::NboAttrLog::Recorder {
 public:
  struct Message {
    Vor::NboAttrLog::MsgHeader header;
    std::vector<std::pair<int, std::string>> parts;  // (section, "kind value")
  };
  void header(Vor::NboAttrLog::MsgHeader const& h) override {
    messages.push_back({h, {}});
    section_ = 0;
  }
  void section(U8 n) override { section_ = n; }
  void primitive(char const* kind, Vor::String8 const& value) override {
    if (!messages.empty()) messages.back().parts.emplace_back(section_, std::string(kind) + " " + value.stdString());
  }
  std::vector<Message> take() { return std::exchange(messages, {}); }
  std::vector<Message> messages;

 private:
  int section_ = 0;
};

std::vector<std::string> partsOf(Tape::Message const& m, int section = 0) {
  std::vector<std::string> out;
  for (auto const& [s, part] : m.parts)
    if (s == section) out.push_back(part);
  return out;
}

// A publishing end and a subscribing end over the in-process pair.
class FacetsLog : public ::testing::Test {
 protected:
  void TearDown() override { publisher->out()->recorderIs(nullptr); }

  // Moves messages both ways until nothing moves.
  void drain() {
    for (int quiet = 0, i = 0; quiet < 3 && i < 1000; ++i) {
      quiet = subscriber->poll() + publisher->poll() == 0 ? quiet + 1 : 0;
    }
  }
  template <class E>
  E* copyOf() const {
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<E*>(e.ptr()); c && !c->parent()) return c;
    return nullptr;
  }

  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Tape tape;
};

TEST_F(FacetsLog, ADerivedEntityIsAnnouncedWithItsTypeChainAndItsCopyIsOfTheDerivedType) {
  Ptr<Derived> const d = Facets::derivedFactory("d");
  d->countIs(3);
  d->titleIs("base title");
  d->byIntfIs(intf(4), 44);
  d->extraIs(5);
  d->byMacIs(mac(6), sample(6));
  d->partIs(7, "seven");
  d->gaugeIs(8);
  publisher->out()->recorderIs(&tape);
  publisher->mount(d);
  drain();
  std::vector<Tape::Message> const written = tape.take();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0].header.attrId, Vor::NboAttrLog::kParentAttrId);
  EXPECT_EQ(partsOf(written[0], 1), (std::vector<std::string>{"string 'Facets::Derived'", "string 'Facets::Base'"}));
  EXPECT_EQ(partsOf(written[0], 3), (std::vector<std::string>{"string 'd'"}));

  Derived* const copy = copyOf<Derived>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Vor::VorType::qualifiedName(copy->fwkType()), "Facets::Derived");
  EXPECT_EQ(copy->count(), 3u);
  EXPECT_EQ(copy->title(), "base title");
  EXPECT_EQ(copy->byIntf(intf(4)), 44u);
  EXPECT_EQ(copy->extra(), 5u);
  EXPECT_EQ(copy->byMac(mac(6)), sample(6));
  EXPECT_EQ(copy->gauge(), 8u);
  ASSERT_TRUE(copy->part());
  EXPECT_EQ(copy->part()->parent(), copy);
  EXPECT_EQ(copy->part()->parentAttrId(), kPart);
  EXPECT_EQ(Vor::reflectiveDifference(*d, *copy), "");
  // Later changes of the base's attributes and of the own reach the copy alike.
  d->countIs(30);
  d->byIntfDel(intf(4));
  d->extraIs(50);
  d->byMacIs(mac(9), sample(9));
  drain();
  EXPECT_EQ(copy->count(), 30u);
  EXPECT_EQ(copy->byIntf().size(), 0u);
  EXPECT_EQ(copy->extra(), 50u);
  EXPECT_EQ(Vor::reflectiveDifference(*d, *copy), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(FacetsLog, TheSingleChildIsAnnouncedWithItsParametersAndRemovedByItsNegatedId) {
  Ptr<Derived> const d = Facets::derivedFactory("d");
  Agent* const agent = publisher->mount(d).ptr();
  drain();
  Derived* const copy = copyOf<Derived>();
  ASSERT_NE(copy, nullptr);
  publisher->out()->recorderIs(&tape);

  d->partIs(3, "three");
  drain();
  std::vector<Tape::Message> written = tape.take();
  Agent const* const childAgent = publisher->agentOf(d->part().ptr());
  ASSERT_NE(childAgent, nullptr);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0].header.entityId, agent->entityId());
  EXPECT_EQ(written[0].header.attrId, kPart);
  EXPECT_EQ(written[0].header.code, Vor::NboAttrLog::kCodeChildAnnouncement);
  EXPECT_EQ(partsOf(written[0]),
            (std::vector<std::string>{"U32 3", "string 'three'", "U64 " + std::to_string(childAgent->entityId())}));
  ASSERT_TRUE(copy->part());
  EXPECT_EQ(copy->part()->slot(), 3u);
  EXPECT_EQ(copy->part()->label(), "three");
  EXPECT_EQ(subscriber->agentOf(copy->part().ptr())->entityId(), childAgent->entityId());

  // The child's own attributes follow it on its entity id.
  d->part()->sizeIs(12);
  d->part()->fillIs(1, Facets::blue);
  drain();
  EXPECT_EQ(copy->part()->size(), 12u);
  EXPECT_EQ(copy->part()->fill(1), Facets::blue);
  tape.take();

  // A begin and an end marker of the attribute (as around a full send) leave the child alone.
  Ptr<Part> const received = copy->part();
  for (U32 const type : {0u, 2u}) {
    Vor::NboAttrLog::MsgHeader h;
    h.entityId = agent->entityId();
    h.attrId = kPart;
    h.fixedSize = 8;
    h.code = Vor::NboAttrLog::kCodeTransactionMarker;
    publisher->out()->nextHeaderIs(h);
    publisher->out()->transactTokenIs(Vor::Connection::Out::tokenBegin);
    publisher->out()->writeU32(type);
    publisher->out()->writeU32(0);
    publisher->out()->transactTokenIs(Vor::Connection::Out::tokenEnd);
  }
  drain();
  tape.take();
  EXPECT_EQ(copy->part(), received);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  // The end of the transaction lifted the child's mark: what its copy changes goes out again.
  received->sizeIs(21);
  drain();
  EXPECT_EQ(d->part()->size(), 21u);
  EXPECT_EQ(publisher->refused(), 0u) << publisher->lastError();
  tape.take();

  // Replaced: the new child's announcement; removed: the negated id without payload.
  d->partIs(4, "four");
  d->partDel();
  drain();
  written = tape.take();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].header.code, Vor::NboAttrLog::kCodeChildAnnouncement);
  EXPECT_EQ(partsOf(written[0]).at(0), "U32 4");
  EXPECT_EQ(written[1].header.attrId, -kPart);
  EXPECT_EQ(written[1].header.code, 0u);
  EXPECT_FALSE(written[1].header.variableSize);
  EXPECT_EQ(written[1].header.fixedSize, 0u);
  EXPECT_EQ(written[1].parts.size(), 0u);
  EXPECT_FALSE(copy->part());
  EXPECT_EQ(received->parent(), nullptr);
  EXPECT_EQ(Vor::reflectiveDifference(*d, *copy), "");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(FacetsLog, ASubtreeThatLeftItsDirectoryIsSentNoMoreWhileItIsHeld) {
  Ptr<Tree> const tree = Facets::treeFactory("t");
  Ptr<Bough> const bough = tree->boughIs(mac(1));
  Ptr<Twig> const twig = bough->branchIs(intf(1))->twigIs(3);
  twig->noteIs("before");
  publisher->mount(tree);
  drain();
  Tree* const copy = copyOf<Tree>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(publisher->entities().size(), 4u);
  // The bough leaves; its branch and twig stay in it, and the twig still changes.
  tree->boughDel(mac(1));
  twig->noteIs("after");
  twig->seenIs(1, true);
  drain();
  EXPECT_EQ(publisher->entities().size(), 1u);
  EXPECT_EQ(subscriber->entities().size(), 1u);
  EXPECT_EQ(copy->bough().size(), 0u);
  // A new bough under the same key is a subtree of its own.
  tree->boughIs(mac(1))->branchIs(intf(1))->twigIs(3)->noteIs("new");
  drain();
  twig->noteIs("later");
  drain();
  EXPECT_EQ(Vor::reflectiveDifference(*tree, *copy), "");
  EXPECT_EQ(copy->bough(mac(1))->branch(intf(1))->twig(3)->note(), "new");
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

TEST_F(FacetsLog, AChildMadeAgainUnderItsKeyWithAnotherParameterReplacesItsCopy) {
  for (bool const onDemand : {true, false}) {
    SCOPED_TRACE(onDemand ? "on demand" : "with flow-out");
    publisher->onDemandIs(onDemand);
    Ptr<Tree> const tree = Facets::treeFactory(onDemand ? "demand" : "flow");
    tree->nodeIs("a", 1)->weightIs(3);
    publisher->mount(tree);
    drain();
    Tree* copy = nullptr;
    for (auto const& e : subscriber->entities())
      if (auto* c = dynamic_cast<Tree*>(e.ptr()); c && c->name() == tree->name()) copy = c;
    ASSERT_NE(copy, nullptr);
    Ptr<Node> const old = copy->node("a");
    ASSERT_TRUE(old);
    // Written as it happens, then while the output is held (the key is owed once).
    for (bool const held : {false, true}) {
      pair.end(0).holdIs(held);
      U32 const gen = held ? 3 : 2;
      tree->nodeDel("a");
      tree->nodeIs("a", gen)->weightIs(gen * 10);
      pair.end(0).holdIs(false);
      drain();
      ASSERT_TRUE(copy->node("a"));
      EXPECT_EQ(copy->node("a")->gen(), gen);
      EXPECT_EQ(copy->node("a")->weight(), gen * 10);
      EXPECT_EQ(Vor::reflectiveDifference(*tree, *copy), "");
    }
    EXPECT_EQ(old->parent(), nullptr);
    EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
  }
}

TEST_F(FacetsLog, AChildAnnouncedWithTheEntityIdOfAnotherKeepsThatOneBound) {
  Ptr<Tree> const tree = Facets::treeFactory("t");
  Ptr<Node> const a = tree->nodeIs("a", 1);
  Agent* const agent = publisher->mount(tree).ptr();
  drain();
  Tree* const copy = copyOf<Tree>();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->node("a"));
  Vor::EntityId const taken = publisher->agentOf(a.ptr())->entityId();
  // A peer announces another node with the id of "a" (and then one with the id of the tree).
  for (Vor::EntityId const id : {taken, agent->entityId()}) {
    Vor::NboAttrLog::Out& out = *publisher->out();
    Vor::NboAttrLog::MsgHeader h;
    h.entityId = agent->entityId();
    h.attrId = 259;
    h.variableSize = true;
    h.code = Vor::NboAttrLog::kCodeChildAnnouncement;
    out.nextHeaderIs(h);
    out.transactTokenIs(Vor::Connection::Out::tokenBegin);
    out.writeString("b");
    out.writeU32(2);
    out.writeU64(id);
    out.transactTokenIs(Vor::Connection::Out::tokenEnd);
    drain();
  }
  // The ids still serve their entities.
  EXPECT_EQ(subscriber->agent(taken)->vorNotifierEntity(), copy->node("a").ptr());
  EXPECT_EQ(subscriber->agent(agent->entityId())->vorNotifierEntity(), copy);
  a->weightIs(5);
  drain();
  EXPECT_EQ(copy->node("a")->weight(), 5u);
}

TEST_F(FacetsLog, TheLastOfSeventyAttributesIsOwedInTheThirdWordOfTheDirtySet) {
  publisher->onDemandIs(false);
  Ptr<Wide> const w = Facets::wideFactory("w");
  Agent* const agent = publisher->mount(w).ptr();
  drain();
  Wide* const copy = copyOf<Wide>();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(agent->flowOut(), nullptr);
  EXPECT_EQ(w->vorTable()->bits, 71);
  pair.end(0).holdIs(true);
  w->w69Is("owed");
  w->w31Is(31);
  w->w32Is(32);
  EXPECT_TRUE(agent->flowOut()->dirty(70));
  EXPECT_TRUE(agent->flowOut()->dirty(32));
  EXPECT_TRUE(agent->flowOut()->dirty(33));
  EXPECT_FALSE(agent->flowOut()->dirty(69));
  pair.end(0).holdIs(false);
  drain();
  EXPECT_EQ(copy->w69(), "owed");
  EXPECT_EQ(copy->w31(), 31u);
  EXPECT_EQ(copy->w32(), 32u);
  EXPECT_FALSE(agent->flowOut() && agent->flowOut()->hasDirtyAttributes());
  EXPECT_EQ(Vor::reflectiveDifference(*w, *copy), "");
}

// ---------------------------------------------------------------------------------------------
// Random runs

// One run: a publisher mounts four roots (the holder, the tree, the derived entity and the wide
// one), a subscriber keeps their copies; seeded random changes of every kind while the output's
// capacity varies and the output and the publisher are held and released.
class MountedFacets : public TestSupport::RandomRun {
 public:
  using RandomRun::RandomRun;

  ~MountedFacets() override {
    // A non-destructing entity would outlive its last reference.
    tree_->isNondestructingIs(false);
    derived_->isNondestructingIs(false);
  }

  std::string go(int operations) { return RandomRun::go(operations, 30, 400, 900); }

 private:
  U32 number() { return U32(pick(0, 5)); }
  Vor::String8 tag() { return Vor::String8(std::string(1, char('a' + pick(0, 4)))); }

  std::string someText() {
    static std::size_t const lengths[] = {0, 1, 7, 300, 32727, 32728, 40000, 70000};
    return text(lengths[pick(0, chance(85) ? 3 : 7)], U32(rng_()));
  }

  void mountAll() override {
    for (Ptr<Vor::Entity> const& root : roots()) publisher_->mount(root);
  }

  std::vector<Ptr<Vor::Entity>> roots() const { return {holder_, tree_, derived_, wide_, ledger_, inner_, uplinks_}; }

  // An uplink: removed, made again under its name with another generation, or changed at either
  // level.
  void stepUplinks() {
    Vor::Name const name(tag().stdString());
    U32 const gen = U32(pick(0, 1));
    if (chance(15)) {
      uplinks_->uplinkDel(name);
      return;
    }
    Ptr<Facets::Uplink> uplink = uplinks_->uplink(name);
    if (uplink && uplink->gen() != gen) uplinks_->uplinkDel(name);
    uplink = uplinks_->uplinkIs(name, gen);
    switch (pick(0, 3)) {
      case 0: uplink->speedIs(chance(50) ? Facets::red : Facets::blue); break;
      case 1: uplink->rateIs(U64(number()) << 33); break;
      case 2: uplink->membersDel(tag()); break;
      default: uplink->membersIs(tag(), chance(50)); break;
    }
  }

  void stepLedger() {
    Facets::Ledger& l = *ledger_;
    switch (pick(0, 6)) {
      case 0: l.ticksInc(U32(pick(0, 2))); break;
      case 1: l.ticksIs(number()); break;
      case 2: l.rateIs(chance(20) ? std::numeric_limits<double>::quiet_NaN() : chance(50) ? -0.0 : number() * 0.5); break;
      case 3: l.entryDel("s" + std::to_string(number())); break;
      case 4: l.tallyIs(tag(), chance(50) ? Facets::red : Facets::blue); break;
      case 5:
        if (chance(10)) l.entryDelAll();
        l.tallyDel(tag());
        break;
      default: l.entryIs(sample(number())); break;
    }
  }

  void stepInner() {
    Facets::Inner::Holder& h = *inner_;
    switch (pick(0, 2)) {
      case 0: h.onIs(chance(50)); break;
      case 1: h.levelIs(chance(50) ? Facets::red : Facets::green); break;
      default: h.markIs(mac(pick(0, 3))); break;
    }
  }

  void stepHolder() {
    Holder& h = *holder_;
    switch (pick(0, 6)) {
      case 0: h.flagIs(chance(50)); break;
      case 1: h.colourIs(chance(50) ? Facets::red : Facets::green); break;
      case 2: h.sampleIs(sample(number())); break;
      case 3:
        if (chance(35)) {
          h.byCountDel(number());
        } else {
          h.byCountIs(number(), Pair(sample(number())));
        }
        break;
      case 4:
        if (chance(35)) {
          h.byNameDel(tag());
        } else {
          h.byNameIs(tag(), sample(number()));
        }
        break;
      default:
        if (chance(30)) {
          h.leafDel(tag());
        } else {
          h.leafIs(tag())->weightIs(number());
        }
    }
  }

  // A node of `owner` (a Tree or a Branch): made, removed, or made again under its key with
  // another generation.
  template <class Owner>
  void stepNode(Owner& owner) {
    Vor::String8 const key = tag();
    U32 const gen = U32(pick(0, 2));
    if (chance(25)) {
      owner.nodeDel(key);
      return;
    }
    Ptr<Node> node = owner.node(key);
    if (node && node->gen() != gen) {
      owner.nodeDel(key);
      node = nullptr;
    }
    if (!node) node = owner.nodeIs(key, gen);
    node->weightIs(number());
  }

  // A shoot of the tree: made, removed, asked for again with its nonce and another level, or made
  // again under its key with another nonce.
  void stepShoot(Tree& t) {
    U32 const id = number();
    U32 const nonce = U32(pick(0, 1));
    Facets::Colour const level = chance(10) ? Facets::Colour(7) : chance(50) ? Facets::red : Facets::blue;
    if (chance(20)) {
      t.shootDel(id);
      return;
    }
    if (Ptr<Facets::Shoot> const held = t.shoot(id); held && held->nonce() != nonce) t.shootDel(id);
    Ptr<Facets::Shoot> const shoot = t.shootIs(id, nonce, level);
    switch (pick(0, 3)) {
      case 0: shoot->loadIs(chance(20) ? std::numeric_limits<double>::quiet_NaN() : number() * 0.25); break;
      case 1: shoot->labelIs(someText()); break;
      case 2: shoot->vlanIs(Bridging::VlanIdOrNone(U16(pick(0, 4094)))); break;
      default: break;
    }
  }

  void stepTree() {
    Tree& t = *tree_;
    if (chance(20)) {
      stepNode(t);
      return;
    }
    if (chance(15)) {
      stepShoot(t);
      return;
    }
    Orvek::EthAddr const boughKey = mac(pick(1, 3));
    if (chance(8)) {
      // Now and then the bough that leaves is kept, and what is below it still changes.
      if (Ptr<Bough> const removed = t.boughDel(boughKey); removed && chance(50)) {
        if (removed_.size() == 3) removed_.erase(removed_.begin());
        removed_.push_back(removed);
      }
      return;
    }
    if (!removed_.empty() && chance(5)) {
      Ptr<Bough> const& removed = removed_[std::size_t(pick(0, int(removed_.size()) - 1))];
      removed->branchIs(intf(pick(1, 3)))->twigIs(number())->seenIs(number(), chance(50));
      return;
    }
    Ptr<Bough> const bough = t.boughIs(boughKey);
    Orvek::IntfId const branchKey = intf(pick(1, 3));
    if (chance(10)) {
      bough->branchDel(branchKey);
      return;
    }
    Ptr<Branch> const branch = bough->branchIs(branchKey);
    switch (pick(0, 5)) {
      case 0: branch->speedIs(Interface::EthSpeed(pick(0, 10))); return;
      case 1: stepNode(*branch); return;
      case 2: branch->twigDel(number()); return;
      default: break;
    }
    Ptr<Twig> const twig = branch->twigIs(number());
    if (chance(30)) {
      twig->noteIs(someText());
    } else if (chance(30)) {
      twig->seenDel(number());
    } else {
      twig->seenIs(number(), chance(50));
    }
  }

  void stepDerived() {
    Derived& d = *derived_;
    switch (pick(0, 12)) {
      case 0: d.countIs(number()); break;
      case 1: d.titleIs(someText()); break;
      case 2: d.byIntfDel(intf(pick(1, 4))); break;
      case 3: d.byIntfIs(intf(pick(1, 4)), number()); break;
      case 4: d.extraIs(U64(number()) << 40); break;
      case 5: d.byMacDel(mac(pick(1, 4))); break;
      case 6: d.byMacIs(mac(pick(1, 4)), sample(number())); break;
      case 7: d.gaugeIs(number()); break;
      case 8: d.partDel(); break;
      case 9: d.isNondestructingIs(chance(50)); break;
      default: {
        // The single child: the held one, or a new one of other parameters in its place.
        Ptr<Part> const part = d.partIs(U32(pick(0, 1)), chance(50) ? "left" : "right");
        if (chance(50)) {
          part->sizeIs(number());
        } else if (chance(50)) {
          part->fillIs(number(), chance(50) ? Facets::red : Facets::blue);
        } else {
          part->fillDel(number());
        }
      }
    }
  }

  void stepWide() {
    Ptr<GenericIf> const w = wrapperOf(wide_.ptr());
    // Now and then a burst across all three words of the dirty set.
    int const n = chance(10) ? pick(5, 30) : 1;
    for (int k = 0; k < n; ++k) {
      int const attr = pick(0, kWideAttrs - 1);
      op(w, 258 + attr, GenericIf::opSet, nullptr, wideValue(attr, U32(pick(0, 200))));
    }
  }

  void step() override {
    int const what = pick(0, 99);
    if (what < 12) {
      stepHolder();
    } else if (what < 32) {
      stepTree();
    } else if (what < 46) {
      stepDerived();
    } else if (what < 56) {
      stepWide();
    } else if (what < 60) {
      stepLedger();
    } else if (what < 61) {
      stepInner();
    } else if (what < 62) {
      stepUplinks();
    } else if (what < 64) {
      static std::size_t const capacities[] = {0, 100, 32767, 32768, 32800, 40000, 49152, 65536, 100000, 1 << 20};
      std::size_t capacity = capacities[pick(0, 9)];
      if (chance(30)) capacity += pair_.end(0).inFlight();  // room relative to what is in flight
      pair_.end(0).capacityIs(capacity);
    } else if (what < 68) {
      pair_.end(0).holdIs(!pair_.end(0).hold());
    } else if (what < 71) {
      publisher_->holdIs(chance(50));
    } else if (what < 94) {
      subscriber_->poll();
    } else {
      publisher_->poll();
    }
  }

  void compare(std::ostringstream& problem) const override {
    for (Ptr<Vor::Entity> const& root : roots()) compareOne(problem, *root, copyOf(root.ptr()));
  }

  Ptr<Holder> holder_ = Facets::holderFactory("holder");
  Ptr<Tree> tree_ = Facets::treeFactory("tree");
  Ptr<Derived> derived_ = Facets::derivedFactory("derived");
  Ptr<Wide> wide_ = Facets::wideFactory("wide");
  Ptr<Facets::Ledger> ledger_ = Facets::ledgerFactory("ledger");
  Ptr<Facets::Inner::Holder> inner_ = Facets::Inner::holderFactory("inner");
  Ptr<Facets::Uplinks> uplinks_ = Facets::uplinksFactory("uplinks");
  std::vector<Ptr<Bough>> removed_;  // boughs that left the tree and are still changed
};

// A table of samples keyed by their own label, with virtual members a derived type overrides.
class CountedLedger : public Facets::Ledger {
 public:
  using Facets::Ledger::Ledger;
  void entryIs(Sample const& v) override {
    ++sets;
    Facets::Ledger::entryIs(v);
  }
  Sample entryDel(Vor::String8 const& label) override {
    ++dels;
    return Facets::Ledger::entryDel(label);
  }
  void tallyNotify(Vor::String8 const& key) const override {
    ++tallies;
    Facets::Ledger::tallyNotify(key);
  }
  int sets = 0, dels = 0;
  mutable int tallies = 0;
};

TEST(FacetsEntities, TheLedgerAndTheNestedHolderThroughEveryFacet) {
  // Typed: the defaults, the counter, the member-keyed collection.
  Ptr<CountedLedger> const l = new CountedLedger("ledger");
  EXPECT_EQ(l->rate(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(l->scale(), 300.0);
  EXPECT_EQ(Facets::Ledger::scaleDefault(), 300.0);
  EXPECT_EQ(l->ticksInc(0xffffffffu), 0xffffffffu);
  EXPECT_EQ(l->ticksInc(2), 1u);
  l->entryIs(sample(3));
  EXPECT_EQ(l->entry("s3"), sample(3));
  l->tallyIs("a", Facets::blue);
  EXPECT_EQ(l->tallies, 1) << "the setter notifies through the virtual notifier";
  // Reflective: the set takes the value alone and reaches the override.
  Ptr<GenericIf> const w = wrapperOf(l.ptr());
  op(w, 258, GenericIf::opSet, nullptr, wrapped(sample(4)));
  EXPECT_EQ(l->sets, 2);
  EXPECT_EQ(outcome([&] { return op(w, 258, GenericIf::opSet, wrapped(Vor::String8("s4")), wrapped(sample(4))); }),
            "bad index: entry");
  EXPECT_EQ(outcome([&] { return op(w, 258, GenericIf::opGet); }), "type error: label");
  op(w, 258, GenericIf::opDel, wrapped(Vor::String8("s3")));
  EXPECT_EQ(l->dels, 1);
  EXPECT_EQ(outcome([&] { return op(w, 262, GenericIf::opSet, nullptr, wrapped(1.0)); }), "not supported: scaleDefault 128");
  // The nested holder: its own descriptor under the shared short name.
  Ptr<Facets::Inner::Holder> const inner = Facets::Inner::holderFactory("inner");
  EXPECT_EQ(inner->level(), Facets::green);
  EXPECT_EQ(Facets::Inner::Holder::_fwkType()->name(), Facets::Holder::_fwkType()->name());
  EXPECT_EQ(Vor::VorType::typeNode("Facets::Inner::Holder"), Facets::Inner::Holder::_fwkType());
  EXPECT_EQ(inner->vorTable()->flowOut(0)->vorDirtyBitSet0(), 0xfu) << "no synced bit: no collection";
  // The log: a copy of each, then back out again with the same messages.
  Vor::LocalConnectionPair pair;
  Ptr<Vor::AttrLogConnection> const pub = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const sub = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  pub->mount(l);
  pub->mount(inner);
  for (int i = 0; i < 10; ++i) {
    sub->poll();
    pub->poll();
  }
  ASSERT_EQ(sub->entities().size(), 2u);
  for (auto const& copy : sub->entities()) {
    Vor::Entity const* original = copy->fwkType() == l->fwkType() ? static_cast<Vor::Entity const*>(l.ptr()) : inner.ptr();
    EXPECT_EQ(Vor::reflectiveDifference(*original, *copy), "");
  }
  EXPECT_EQ(sub->refused(), 0u) << sub->lastError();
}

// A port that records its virtual setters' calls.
class WatchedPort : public Facets::Port {
 public:
  using Facets::Port::Port;
  void speedIs(Facets::Colour speed) override {
    calls.push_back("speed " + Facets::stringValue(speed).stdString());
    Facets::Port::speedIs(speed);
  }
  void labelIs(Vor::String8 label) override {
    calls.push_back("label " + label.stdString());
    Facets::Port::labelIs(label);
  }
  std::vector<std::string> calls;
};

TEST_F(FacetsLog, VirtualSettersAreReachedReflectivelyAndByThePeerAndRegisteredAsSuch) {
  using Flags = Vor::VorAttr::AttrFlags;
  // The records: virtual setters as virtual mutators, the generation as a constructor argument; the
  // default collection with its flags and named so; a collection keyed by a member of its values
  // with the bit of virtual mutators only when its members are virtual.
  auto const* port = Facets::Port::_fwkType();
  EXPECT_EQ(port->typeAttr()->attr("speed")->flags(), (Flags{0x222143, 0x1000400}));
  EXPECT_EQ(port->typeAttr()->attr("label")->flags(), (Flags{0x222143, 0x1000400}));
  EXPECT_EQ(port->typeAttr()->attr("gen")->flags(), (Flags{0x220109, 0x40000400}));
  auto const* ports = Facets::Ports::_fwkType();
  ASSERT_TRUE(ports->typeAttr()->attr("port"));
  EXPECT_EQ(ports->defaultCollection(), ports->typeAttr()->attr("port").ptr());
  EXPECT_EQ(ports->typeAttr()->attr("port")->introspectionFlags(), 35);
  EXPECT_EQ(Facets::Gauges::_fwkType()->defaultCollection(), nullptr);
  EXPECT_EQ(Facets::Gauges::_fwkType()->typeAttr()->attr("gauge")->introspectionFlags(), 34);
  EXPECT_EQ(ports->typeAttr()->attr("bySample")->flags(), (Flags{0x1a20143, 0x1000400}));
  EXPECT_EQ(Facets::Ledger::_fwkType()->typeAttr()->attr("entry")->flags(), (Flags{0x1a22143, 0x1000400}));

  // The reflective set calls the setter through the vtable; the directory makes its own ports.
  Ptr<WatchedPort> const p = new WatchedPort("p", 3);
  Ptr<GenericIf> const w = wrapperOf(p.ptr());
  op(w, 258, GenericIf::opSet, nullptr, wrapped(Facets::blue));
  op(w, 260, GenericIf::opSet, nullptr, wrapped(Vor::String8("up")));
  EXPECT_EQ(p->calls, (std::vector<std::string>{"speed blue", "label up"}));
  EXPECT_EQ(outcome([&] { return op(w, 259, GenericIf::opSet, nullptr, wrapped(U32(4))); }), "not supported: gen 128");
  Ptr<Facets::Ports> const dir = Facets::portsFactory("ports");
  EXPECT_EQ(dir->portIs("a", 1)->gen(), 1u);
  try {
    dir->portIs("a", 2);
    ADD_FAILURE() << "another generation under the name of a port";
  } catch (Vor::NameInUseException const& e) {
    EXPECT_EQ(e.message(), "Reinstantiating the entity with name 'a' where constructor parameter attribute _gen has a "
                           "different value of 2 than the current value of 1 not allowed");
  }

  // Mounted alone, the port's copy is changed and the change comes back through the override.
  publisher->mount(p);
  drain();
  auto* const copy = copyOf<Facets::Port>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->speed(), Facets::blue);
  EXPECT_EQ(copy->gen(), 3u);
  p->calls.clear();
  copy->speedIs(Facets::red);
  copy->labelIs("down");
  drain();
  EXPECT_EQ(p->calls, (std::vector<std::string>{"speed red", "label down"}));
  EXPECT_EQ(publisher->refused() + subscriber->refused(), 0u) << publisher->lastError() << subscriber->lastError();
}

// An observer of the base type, on a derived port.
class HeardPort : public Facets::Port::Notifiee {
 public:
  std::vector<std::string> log;
  void onSpeed() override { log.push_back("speed"); }
  void onLabel() override { log.push_back("label"); }
};

// A derived child whose base takes a constructor parameter: made from its name and its base's
// generation on every path (typed, reflective, announced), registered with both as its
// constructor arguments and its base's copies for isNondestructing and fwkKey; an observer of the
// base type on it hears the base's attributes alone; an iterator at an absent name starts at the
// next uplink.
TEST_F(FacetsLog, ADerivedChildIsMadeFromItsNameAndItsBasesGenerationOnEveryPath) {
  using Facets::Uplink;
  auto const* type = Uplink::_fwkType();
  EXPECT_EQ(type->base(), Facets::Port::_fwkType());
  EXPECT_EQ(type->constructorArgNames(), (std::vector<Vor::Name>{"name", "gen"}));
  EXPECT_EQ(type->constructorArgTypes(), (std::vector<Vor::Name>{"Vor::Name", "U32"}));
  for (auto const& [name, id] : std::vector<std::pair<char const*, Vor::AttributeId>>{
           {"isNondestructing", 6}, {"fwkKey", 0}, {"gen", 259}, {"members", 386}, {"rate", 387}}) {
    ASSERT_TRUE(type->typeAttr()->attr(name)) << name;
    EXPECT_EQ(type->typeAttr()->attr(name)->id(), id) << name;
  }
  // Its look-ups: the framework's two without isNondestructing, then its own attributes.
  EXPECT_EQ(Uplink::vorAttrSlots[2], type->typeAttr()->attr("members").ptr());
  EXPECT_EQ(Uplink::vorAttrSlots[3], type->typeAttr()->attr("rate").ptr());
  EXPECT_EQ(Facets::Uplinks::_fwkType()->defaultCollection(), Facets::Uplinks::_fwkType()->typeAttr()->attr("uplink").ptr());

  Ptr<Facets::Uplinks> const dir = Facets::uplinksFactory("uplinks");
  Ptr<Uplink> const a = dir->uplinkIs("a", 4);
  EXPECT_EQ(a->gen(), 4u);
  EXPECT_EQ(a->parent(), dir.ptr());
  EXPECT_EQ(dir->uplinkIs("a", 4), a);
  EXPECT_THROW(dir->uplinkIs("a", 5), Vor::NameInUseException);
  Ptr<HeardPort> const heard = listen<HeardPort>(Ptr<Facets::Port>(a));
  a->speedIs(Facets::blue);
  a->rateIs(9);
  a->membersIs("x", true);
  a->labelIs("up");
  EXPECT_EQ(heard->log, (std::vector<std::string>{"speed", "label"}));
  EXPECT_EQ(heard->notificationExceptions(), 0u);

  Ptr<GenericIf> const w = wrapperOf(dir.ptr());
  EXPECT_EQ(outcome([&] { return op(w, 258, GenericIf::opSet, nullptr, list({wrapped(Vor::Name("c")), wrapped(U32(6))})); }),
            "Facets::Uplink 'uplinks/c'");
  EXPECT_EQ(dir->uplink("c")->gen(), 6u);
  EXPECT_EQ(outcome([&] { return op(w, 258, GenericIf::opSet, nullptr, list({wrapped(Vor::Name("d"))})); }),
            "type error: gen");
  for (char const* n : {"b", "e", "f", "g", "h"}) dir->uplinkIs(n, 1);
  auto const& entity = static_cast<Vor::GenericIfEntity const&>(*w);
  for (char const* absent : {"0", "bb", "z", "zz"}) {
    dir->uplinkDel(absent);
    auto const next = dir->uplink().map().lowerBound(Vor::Name(absent));
    Ptr<Vor::GenericIfEntity::AttributeIterator> const it = entity.attributeIteratorKeyConst(258, wrapped(Vor::Name(absent)));
    ASSERT_EQ(it->nonNull(), next != dir->uplink().map().end()) << absent;
    if (it->nonNull()) {
      EXPECT_EQ(it->iterKey()->strRep(), Vor::valueToStrep(next->key)) << absent;
    }
  }
  Ptr<Facets::Ports> const ports = Facets::portsFactory("ports");
  ports->portIs("a", 1);
  Ptr<GenericIf> const portsWrapper = wrapperOf(ports.ptr());
  EXPECT_FALSE(static_cast<Vor::GenericIfEntity const&>(*portsWrapper).attributeIteratorKeyConst(258, wrapped(Vor::Name("b")))->nonNull()) << "at the end elsewhere";

  // Announced with its generation between its name and its id; the copy is of the derived type.
  publisher->out()->recorderIs(&tape);
  publisher->mount(dir);
  drain();
  auto* const copy = copyOf<Facets::Uplinks>();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->uplink("a"));
  EXPECT_EQ(copy->uplink("a")->gen(), 4u);
  EXPECT_EQ(copy->uplink("a")->rate(), 9u);
  EXPECT_EQ(Vor::reflectiveDifference(*dir, *copy), "");
  bool announced = false;
  for (Tape::Message const& m : tape.take()) {
    if (m.header.code != Vor::NboAttrLog::kCodeChildAnnouncement || partsOf(m).front() != "string 'a'") continue;
    announced = true;
    EXPECT_EQ(partsOf(m), (std::vector<std::string>{"string 'a'", "U32 4",
                                                    "U64 " + std::to_string(publisher->agentOf(a.ptr())->entityId())}));
  }
  EXPECT_TRUE(announced);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->lastError();
}

// A derived child whose base no collection holds: it reports and looks up a framework key of its
// own, after its own attributes, and is copied under its name.
TEST_F(FacetsLog, ADerivedChildWhoseBaseIsHeldByNoCollectionHasAFrameworkKeyOfItsOwn) {
  using Facets::Handle;
  auto const* type = Handle::_fwkType();
  EXPECT_FALSE(Facets::Lever::_fwkType()->typeAttr()->attr("fwkKey"));
  ASSERT_TRUE(type->typeAttr()->attr("fwkKey"));
  EXPECT_EQ(type->typeAttr()->attr("fwkKey")->id(), 0);
  EXPECT_EQ(type->typeAttr()->attr("fwkKey")->type(), Vor::Name::_fwkType());
  EXPECT_EQ(std::size(Handle::vorAttrSlots), 4u);
  EXPECT_EQ(Handle::vorAttrSlots[2], type->typeAttr()->attr("grip").ptr());
  EXPECT_EQ(Handle::vorAttrSlots[3], type->typeAttr()->attr("fwkKey").ptr());

  Ptr<Facets::Handles> const dir = Facets::handlesFactory("handles");
  Ptr<Handle> const h = dir->handleIs("a");
  h->pullIs(3);
  h->gripIs(4);
  publisher->mount(dir);
  drain();
  auto* const copy = copyOf<Facets::Handles>();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->handle("a"));
  EXPECT_EQ(copy->handle("a")->pull(), 3u);
  EXPECT_EQ(Vor::reflectiveDifference(*dir, *copy), "");
  EXPECT_EQ(publisher->refused() + subscriber->refused(), 0u) << publisher->lastError() << subscriber->lastError();
}

struct GaugesHeard : Facets::Gauges::Notifiee {
  std::vector<std::string> log;
  void onTotal() override { log.push_back("total"); }
  void onGauge(Vor::Name const& n) override { log.push_back("gauge " + n.string().stdString()); }
};

TEST(FacetsEntities, NestedChildrenKeyedByTheirNameAndThePatternsTypesThroughEveryFacet) {
  using Gauge = Facets::Gauges::Gauge;
  // Typed: the nested class, made from its name by its owner; a 64-bit setter takes its value by
  // reference, an 8-bit one by value.
  Ptr<Facets::Gauges> const g = Facets::gaugesFactory("gauges");
  Ptr<GaugesHeard> const heard = new GaugesHeard;
  heard->isRegisteredNotifieeIs(true);
  heard->notifierIs(g);
  void (Gauge::*const level)(U64 const&) = &Gauge::levelIs;
  void (Gauge::*const mark)(U8) = &Gauge::markIs;
  Ptr<Gauge> const a = g->gaugeIs("a");
  (a.ptr()->*level)(U64(1) << 63);
  (a.ptr()->*mark)(200);
  EXPECT_EQ(a->name(), "a");
  EXPECT_EQ(a->parentAttrId(), 259);
  EXPECT_EQ(g->gaugeIs("a").ptr(), a.ptr());
  EXPECT_EQ(g->newGauge("a").ptr(), a.ptr()) << "the creation step leaves a present name's child";
  EXPECT_EQ(heard->log, std::vector<std::string>{"gauge a"});
  EXPECT_EQ(Vor::VorType::typeNode("Facets::Gauges::Gauge"), Gauge::_fwkType());
  EXPECT_EQ(Gauge::_fwkType()->name(), "Gauge");
  EXPECT_TRUE(Gauge::_fwkType()->typeAttr()->attr("fwkKey"));
  EXPECT_EQ(Gauge::_fwkType()->typeAttr()->attr("fwkKey")->type(), Vor::Name::_fwkType());
  // Reflective: the key is a name, missing it is the error "name"; the list constructor takes
  // only a name as its name.
  Ptr<GenericIf> const w = wrapperOf(g.ptr());
  EXPECT_EQ(outcome([&] { return op(w, 259, GenericIf::opGet); }), "type error: name");
  op(w, 259, GenericIf::opSet, nullptr, list({wrapped(Vor::Name("b"))}));
  EXPECT_TRUE(g->gauge("b"));
  EXPECT_EQ(outcome([] { return Facets::Gauges::GenericIf_::genericIfListConstructor(list({wrapped(U32(1))})); }),
            "type error: name");
  EXPECT_EQ(outcome([] { return Facets::Knob::GenericIf_::genericIfListConstructor(list({wrapped(U32(1))})); }),
            "type error: U32");
  // The pattern's two entries: one type each, differing only where the entries do.
  Ptr<Facets::Knob> const knob = Facets::knobFactory("knob");
  Ptr<Facets::Lamp> const lamp = Facets::lampFactory("lamp");
  knob->turnsIs(255);
  lamp->litIs(true);
  EXPECT_EQ(knob->attributeString(258), "turns");
  EXPECT_EQ(lamp->attributeString(258), "lit");
  EXPECT_EQ(Facets::Knob::_fwkType()->typeAttr()->attr("turns")->type(), Vor::Builtin<U8>::_fwkType());
  EXPECT_EQ(Facets::Lamp::_fwkType()->typeAttr()->attr("lit")->type(), Vor::Builtin<bool>::_fwkType());
  // The log: copies of all three; a remount of the owner sends the gauges' own attributes again.
  Vor::LocalConnectionPair pair;
  Ptr<Vor::AttrLogConnection> const pub = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const sub = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  auto const drive = [&] {
    for (int i = 0; i < 10; ++i) {
      sub->poll();
      pub->poll();
    }
  };
  for (Ptr<Vor::Entity> const& e : std::vector<Ptr<Vor::Entity>>{g, knob, lamp}) pub->mount(e);
  drive();
  auto const copyOf = [&](Vor::Entity const* e) { return sub->agent(pub->agentOf(e)->entityId())->vorNotifierEntity(); };
  for (Vor::Entity const* e : std::vector<Vor::Entity const*>{g.ptr(), knob.ptr(), lamp.ptr()}) {
    EXPECT_EQ(Vor::reflectiveDifference(*e, *copyOf(e)), "");
  }
  std::size_t const before = pair.end(0).written();
  Agent const* const aAgent = pub->agentOf(a.ptr());
  ASSERT_TRUE(aAgent);
  EXPECT_TRUE(pub->remount(g.ptr()));
  EXPECT_GT(pair.end(0).written(), before);
  drive();
  EXPECT_EQ(Vor::reflectiveDifference(*g, *copyOf(g.ptr())), "");
  EXPECT_EQ(sub->refused(), 0u) << sub->lastError();
}

TEST(FacetsConvergence, EveryCopyEqualsItsOriginalAfterRandomChangesOfEveryKind) {
  constexpr int kOperations = 3000;
  constexpr unsigned kSeeds = 12;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    MountedFacets run(seed);
    EXPECT_EQ(run.go(kOperations), "") << "seed " << seed;
  }
}

}  // namespace
