// The peer link aggregation model's values and entities. The LACP partner identity in text, on the
// attribute log and through its wrapper; the LAG interface status over the peer interface status:
// its defaults, its observers of either level with a throwing one, its reflective interface over
// both levels and its deferred delivery; the three directories in one table (find or create, the
// name-in-use text, removal, the reflective set and its errors, the iterator at an absent name);
// the LACP directory and the member entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/NboAttrLog.h"
#include "p2p/Lag.h"
#include "support/LogEnds.h"
#include "support/Reflective.h"

namespace {

using MlagP2p::EthIntfStatus;
using MlagP2p::Lacp::LacpDir;
using MlagP2p::Lacp::LacpRemoteLagId;
using MlagP2p::Lag::EthLagIntfStatus;
using MlagP2p::Lag::EthLagIntfStatusDir;
using MlagP2p::Lag::EthPhyIntfLagConfig;
using MlagP2p::Lag::EthPhyIntfLagStatus;
using Orvek::EthAddr;
using TestSupport::boolW;
using TestSupport::dbl;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::listen;
using TestSupport::nameW;
using TestSupport::OpCase;
using TestSupport::outcome;
using TestSupport::rangeError;
using TestSupport::ReflectCase;
using TestSupport::runCases;
using TestSupport::runOps;
using TestSupport::str;
using TestSupport::streamed;
using TestSupport::u16;
using TestSupport::u32;
using TestSupport::u64;
using Vor::AttributeId;
using Vor::GenericIf;
using Vor::Name;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;
using Log = std::vector<std::string>;
namespace Intf = MlagP2p::Interface;
namespace Lacp = MlagP2p::Lacp;
namespace Lag = MlagP2p::Lag;

// The six bytes all differ, so a byte dropped or swapped in the text form or on the log shows up
// as a mismatch.
EthAddr const kAddrA(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);
EthAddr const kAddrMax(0xff, 0xff, 0xff, 0xff, 0xff, 0xff);

// The wrapper is built with the descriptor of E, so it carries its enumeration type with it. The
// refusal of an enumeration of the other type, further down, depends on that: a bare number would
// not tell the two apart.
template <class E>
Ptr<GenericIf> enumW(E value) {
  return Vor::wrap(Vor::descriptorOf<E>(), value, false);
}
// The identity is wrapped through its own nested interface class, while the address below goes
// through the general wrap with a descriptor. Both give the same kind of pointer, so the tables
// can mix them freely.
Ptr<GenericIf> lagIdW(LacpRemoteLagId const& v) { return LacpRemoteLagId::GenericIf_::GenericIf_Is(v, false); }
Ptr<GenericIf> addrW(EthAddr const& a) { return Vor::wrap(EthAddr::_fwkType(), a, false); }

// ---------------------------------------------------------------------------------------------
// The LACP partner identity (the enumerations are in the peer enumerations' table)

template <class T>
concept Ordered = requires(T const& a) { a < a; };
// A requires-expression turns a missing operation into the value false instead of a compile error.
// That lets the test below assert that the type has no hash; a direct call to hash() could not be
// written there at all.
template <class T>
concept Hashed = requires(T const& a) { a.hash(); };

// Used in both directions: as the expected output of the writer and as input to the parser. The
// key is 65535, the largest a U16 holds, so a signed or narrower conversion on either path would
// change the text.
std::string const kLagIdText = "Value('MlagP2p::Lacp::LacpRemoteLagId', ** {'sysId': '00:1c:73:0a:0b:0c', 'key': 65535})";

// Takes one identity through its text form, equality, the binary log and the parser. The round
// trips compare against the same id, so a change of field order or of the text format has to be
// made on the writing and the reading side together.
TEST(LacpValues, ThePartnerIdentityInTextOnTheLogAndByItsFields) {
  LacpRemoteLagId const id(kAddrA, 65535);
  EXPECT_EQ(Lacp::valueToStrep(id), kLagIdText);
  EXPECT_EQ(streamed(id), kLagIdText);
  EXPECT_EQ(Lacp::valueToStrep(LacpRemoteLagId()),
            "Value('MlagP2p::Lacp::LacpRemoteLagId', ** {'sysId': '00:00:00:00:00:00', 'key': 0})");
  // Equal by both fields; no order and no hash: it is never a key.
  EXPECT_EQ(id, LacpRemoteLagId(kAddrA, 65535));
  // The two unequal values each differ from id in one field, first the key and then the address,
  // so an equality that forgot either field would fail on one of these lines.
  EXPECT_NE(id, LacpRemoteLagId(kAddrA, 65534));
  EXPECT_NE(id, LacpRemoteLagId(kAddrMax, 65535));
  EXPECT_FALSE(Ordered<LacpRemoteLagId>);
  EXPECT_FALSE(Hashed<LacpRemoteLagId>);
  // The address's six bytes, then the key's two, most significant first; read back equal.
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  // Writing goes through the stream operator on the pointer, and the bytes are then compared
  // whole. Six for the address and two for the key make eight, with no length or type marker in
  // between.
  out << id;
  std::vector<U8> const expected = {0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c, 0xff, 0xff};
  EXPECT_EQ(out->bytes(), expected);
  Vor::NboAttrLog::In in(out->bytes());
  EXPECT_EQ(LacpRemoteLagId(&in, Vor::StreamBogon()), id);
  // The constructor must consume exactly the eight bytes written. One byte too few or too many
  // would leave a reader of a longer log out of step for everything after this value.
  EXPECT_EQ(in.remaining(), 0u);
  // The parser: any order, repeats (the last counts), missing fields at their defaults.
  std::string const V = "Value('MlagP2p::Lacp::LacpRemoteLagId', ** {";
  // Parses one text and lets any exception through. The good cases compare its result, and the bad
  // ones call it inside rangeError to get at the message.
  auto const parsed = [](std::string const& t) { return Vor::strepToValue<LacpRemoteLagId>(Vor::String8(t)); };
  EXPECT_EQ(parsed(kLagIdText), id);
  EXPECT_EQ(parsed(V + "'key': 7})"), LacpRemoteLagId(EthAddr(), 7));
  EXPECT_EQ(parsed(V + "'sysId': '00:1c:73:0a:0b:0c'})"), LacpRemoteLagId(kAddrA, 0));
  EXPECT_EQ(parsed(V + "})"), LacpRemoteLagId());
  // The first key sets 1, the address follows, then the second key overwrites 1 with 2. A repeated
  // field is therefore neither an error nor ignored.
  EXPECT_EQ(parsed(V + "'key': 1, 'sysId': '00:1c:73:0a:0b:0c', 'key': 2})"), LacpRemoteLagId(kAddrA, 2));
  struct Case {
    std::string text;
    std::string error;
  };
  // Each text starts from V, which ends just after the opening brace, so a case spells out its
  // body alone. In the last one V is 44 characters, the closing brace and parenthesis take columns
  // 44 and 45, two spaces take 46 and 47, and the stray x stands at column 48 counted from zero,
  // which is V.size() + 4. Blanks after the value are skipped; anything else is junk.
  for (Case const& c : std::vector<Case>{
           {V + "'mode': 1})", "LacpRemoteLagId has no such attribute: mode"},
           {V + "'key': 1", "premature end of value type LacpRemoteLagId"},
           {V + "'key': 'x'})", "key: "},
           {V + "'sysId': 'nonsense'})", "sysId: "},
           {V + "})  x", "junk at column " + std::to_string(V.size() + 4) + " deserializing " + V + "})  x"},
       }) {
    SCOPED_TRACE(c.text);
    // The message is cut to the length of the expected text before comparing, so an entry such as
    // "key: " demands the field's name in front and leaves the wording of the nested error open.
    EXPECT_EQ(rangeError([&] { parsed(c.text); }).substr(0, c.error.size()), c.error);
  }
}

// Drives the wrapper by attribute and operation number. The fields can be read but not set, even
// on a writable wrapper; the comparison operators go through attribute 0.
TEST(LacpValues, ThePartnerIdentitysWrapperReadsItsFieldsAndSetsNone) {
  LacpRemoteLagId const id(kAddrA, 9);
  std::string const text = Lacp::valueToStrep(id).stdString();
  Ptr<GenericIf const> const same = lagIdW(id);
  Ptr<GenericIf const> const other = lagIdW(LacpRemoteLagId(kAddrA, 8));
  // The columns are a description, whether the wrapper is const, the attribute id, the operation,
  // the index or the operator's operand, the value to set and the expected outcome. The zero case
  // at the end of its row names another subject to run on instead of id. A const wrapper answers a
  // set with the const error, before the "not supported" that the writable one gives.
  runOps<LacpRemoteLagId>(id, {
      {"sysId", false, 2, 0, nullptr, nullptr, "Orvek::EthAddr '00:1c:73:0a:0b:0c'"},
      {"key", true, 3, 0, nullptr, nullptr, "U16 9"},
      {"sysId with an index", false, 2, 0, u32(1), nullptr, "bad index: sysId"},
      {"a set of the key, writable", false, 3, 128, nullptr, u16(1), "not supported: key 128"},
      {"a set of the address, writable", false, 2, 128, nullptr, addrW(kAddrMax), "not supported: sysId 128"},
      {"a set, const", true, 3, 128, nullptr, u16(1), kConstError},
      {"equal", false, 0, GenericIf::opEqual, same, nullptr, "bool True"},
      {"not equal", true, 0, GenericIf::opNotEqual, other, nullptr, "bool True"},
      {"equal without an argument", false, 0, GenericIf::opEqual, nullptr, nullptr, "type error: vorOpArg"},
      {"equal to another type: refused by its own type", false, 0, GenericIf::opEqual, u16(9), nullptr, "type error: U16"},
      {"no order", false, 0, GenericIf::opLess, same, nullptr, "unknown attribute: 0"},
      {"is default", false, 0, GenericIf::opNot, nullptr, nullptr, "bool False"},
      {"is default, zero", false, 0, GenericIf::opNot, nullptr, nullptr, "bool True", "", LacpRemoteLagId()},
      {"an attribute it lacks", false, 4, 0, nullptr, nullptr, "unknown attribute: 4"},
  });
  // The list constructor takes none or both fields, in order.
  auto const construct = &LacpRemoteLagId::GenericIf_::genericIfListConstructor;
  // An empty list is accepted and gives the zero identity, because the constructor treats "no
  // fields" as the default value and not as missing arguments.
  EXPECT_EQ(outcome([&] { return construct(list({})); }),
            "MlagP2p::Lacp::LacpRemoteLagId " + Lacp::valueToStrep(LacpRemoteLagId()).stdString());
  EXPECT_EQ(outcome([&] { return construct(list({addrW(kAddrA), u16(9)})); }), "MlagP2p::Lacp::LacpRemoteLagId " + text);
  EXPECT_EQ(outcome([&] { return construct(list({addrW(kAddrA)})); }), "type error: key");
  // With one field the error names the argument that is missing, key. Here both are present but
  // the first is a number where the address belongs, so the error names the type of the value that
  // was refused.
  EXPECT_EQ(outcome([&] { return construct(list({u16(9), u16(9)})); }), "type error: U16");
  EXPECT_EQ(outcome([&] { return construct(list({addrW(kAddrA), u16(9), u16(1)})); }), "unknown argument: LacpRemoteLagId");
  EXPECT_EQ(outcome([&] { return construct(u16(9)); }), "type error: Vor::GenericIf::List_");
  // The descriptor: from nothing the zero value; from text; from a list.
  auto const* type = LacpRemoteLagId::_fwkType();
  EXPECT_EQ(type->name(), "LacpRemoteLagId");
  // The cast selects the overload that takes an untyped pointer, since the descriptor can also
  // build from text and from a list pointer, as the next two checks do. A null source yields the
  // zero value.
  EXPECT_EQ(type->genericIf(static_cast<void const*>(nullptr), false)->strRep(), Lacp::valueToStrep(LacpRemoteLagId()));
  EXPECT_EQ(type->genericIf(Vor::String8(text), true)->strRep(), text);
  // The list is a temporary and a raw pointer to it is passed. It lives until the end of the full
  // expression, which covers both the call and the strRep() on its result.
  EXPECT_EQ(type->genericIf(list({addrW(kAddrA), u16(9)}).ptr(), true)->strRep(), text);
}

// ---------------------------------------------------------------------------------------------
// The LAG interface status

struct BaseHeard : EthIntfStatus::Notifiee {
  // Handlers append their names in the order they run, so comparing the whole log checks order and
  // count as well as presence.
  Log log;
  void onDeviceName() override { log.push_back("deviceName"); }
  void onLagSpeed() override { log.push_back("lagSpeed"); }
};
// Overrides handlers of both levels. The keyed, whole-attribute and immediate member handlers
// write different lines, so a change delivered through the wrong one, or through two of them,
// breaks the comparison of logs.
struct LagHeard : EthLagIntfStatus::Notifiee {
  Log log;
  // When set, the handler for fallbackEnabled throws after it has written its line, so the call is
  // still recorded.
  bool throws = false;
  void onDeviceName() override { log.push_back("deviceName"); }
  void onLagSpeed() override { log.push_back("lagSpeed"); }
  void onMember(Vor::String8 const& key) override { log.push_back("member " + key.stdString()); }
  void onMember() override { log.push_back("member all"); }
  void onMembervorImmediate() override { log.push_back("member immediate"); }
  void onAggSpeed() override { log.push_back("aggSpeed"); }
  void onFallbackStaticEnabled() override { log.push_back("fallbackStaticEnabled"); }
  void onDebugFallbackSmState() override { log.push_back("debugFallbackSmState"); }
  void onFallbackEnabled() override {
    log.push_back("fallbackEnabled");
    if (throws) throw Vor::Exception("an observer that throws");
  }
};

// Checks a fresh status, its attribute names and its descriptor, then builds one from log bytes.
// The constructor arguments are the name and the generation id, and the same two values are what
// the log must hold.
TEST(LagIntfStatus, DefaultsNamesAndTheDescriptorOverItsBase) {
  Ptr<EthLagIntfStatus> const s = new EthLagIntfStatus("Port-Channel1", 7);
  EXPECT_EQ(s->member().size(), 0u);
  EXPECT_EQ(s->aggSpeed(), 0u);
  EXPECT_FALSE(s->fallbackStaticEnabled());
  EXPECT_EQ(s->debugFallbackSmState(), Intf::fallbackStateUnconfigured);
  EXPECT_EQ(s->fallbackEnabled(), Intf::fallbackNone);
  EXPECT_EQ(s->genId(), 7u);
  EXPECT_EQ(s->operStatus(), Intf::intfOperUp);
  EXPECT_EQ(s->parentAttrId(), 136);
  EXPECT_FALSE(s->member("absent"));
  // Ids 386 to 390 belong to this level, while 258 and 262 are answered by the base through the
  // derived object. 300 lies between the two ranges and 391 just past the end; both give "unknown"
  // and not an exception.
  for (auto const& [id, name] : std::vector<std::pair<AttributeId, char const*>>{
           {386, "member"}, {387, "aggSpeed"}, {388, "fallbackStaticEnabled"}, {389, "debugFallbackSmState"},
           {390, "fallbackEnabled"}, {258, "deviceName"}, {262, "genId"}, {300, "unknown"}, {391, "unknown"}}) {
    EXPECT_EQ(s->attributeString(id), name) << id;
  }
  auto const* type = EthLagIntfStatus::_fwkType();
  EXPECT_EQ(type->name(), "EthLagIntfStatus");
  EXPECT_EQ(type->base(), EthIntfStatus::_fwkType());
  EXPECT_EQ(Vor::VorType::typeNode("MlagP2p::Lag::EthLagIntfStatus"), type);
  // Made from the log: the name, then the generation id.
  Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  // The write order is the contract with the constructor that reads from the log: the name as a
  // string, then the generation id as a U32. Swapping these two lines would make the reader take
  // the number's bytes for the start of the string.
  out->writeString("Port-Channel2");
  out->writeU32(9);
  // Making an entity from a log is an operation of the entity descriptor, not of the general type
  // returned by _fwkType(), hence the cast. It is asserted because the next statement dereferences
  // it.
  auto const* descriptor = dynamic_cast<Vor::EntityDescriptor const*>(type);
  ASSERT_TRUE(descriptor);
  Ptr<Vor::Entity> const made = descriptor->newEntity(new Vor::NboAttrLog::In(out->bytes()), 0, 0, nullptr);
  // newEntity returns the root entity type, so this cast is what proves that the derived type was
  // made and not its base.
  auto const* lag = dynamic_cast<EthLagIntfStatus const*>(made.ptr());
  ASSERT_TRUE(lag);
  EXPECT_EQ(lag->name(), "Port-Channel2");
  EXPECT_EQ(lag->genId(), 9u);
  // Never from a name alone, never from a list: no factory.
  EXPECT_EQ(outcome([&] {
              descriptor->newEntity(Name("x"), nullptr);
              return nullptr;
            }),
            "not supported: EthLagIntfStatus 128");
}

// Each kind of observer on each level's entity, and each level's changes: who hears what, once.
TEST(LagIntfStatus, ObserversOfEachLevelHearTheBasesChangesAndOnlyTheDerivedOnesHearItsOwn) {
  struct Case {
    char const* what;
    bool lagEntity;
    bool lagObserver;
    Log heard;
  };
  Log const base = {"deviceName", "lagSpeed"};
  // Member a appears twice because it is heard once when set and once when removed. Setting it to
  // false still counts as a change, since the key was absent before; the repeated set and the
  // removal of an absent key add nothing.
  Log const all = {"deviceName", "lagSpeed", "member a", "member a", "aggSpeed", "fallbackStaticEnabled",
                   "debugFallbackSmState", "fallbackEnabled"};
  for (Case const& c : std::vector<Case>{{"a base observer on a LAG status", true, false, base},
                                         {"a LAG observer on a plain status", false, true, base},
                                         {"a LAG observer on a LAG status", true, true, all},
                                         {"a base observer on a plain status", false, false, base}}) {
    SCOPED_TRACE(c.what);
    // The first arm is wrapped in a Ptr of the base type so that the two arms of the conditional
    // have a common type. Without that, the compiler would see two unrelated pointer conversions
    // to choose from.
    Ptr<EthIntfStatus> const e = c.lagEntity ? Ptr<EthIntfStatus>(new EthLagIntfStatus("Po1", 1)) : new EthIntfStatus("Et1", 1);
    Ptr<BaseHeard> const baseHeard = c.lagObserver ? nullptr : listen<BaseHeard>(e.ptr());
    Ptr<LagHeard> const lagHeard = c.lagObserver ? listen<LagHeard>(e.ptr()) : nullptr;
    // One of the two observers is null in every case. The conditional evaluates just the chosen
    // arm, so the null one is never dereferenced, and the cast gives both arms a common base to
    // bind the reference to.
    Vor::PtrInterface::NotifieeConst const& observer = c.lagObserver ? static_cast<Vor::PtrInterface::NotifieeConst const&>(*lagHeard) : *baseHeard;
    EXPECT_EQ(observer.notifier(), e.ptr());
    // Each change once, an unchanged value not at all.
    for (int twice = 0; twice < 2; ++twice) {
      e->deviceNameIs("et");
      e->lagSpeedIs(5);
      // On a plain status the cast gives null and the round consists of the two base setters
      // alone.
      if (auto* const lag = dynamic_cast<EthLagIntfStatus*>(e.ptr())) {
        lag->memberIs("a", false);
        lag->memberIs("a", false);
        // The removal happens in the first round only. In the second, a is absent again, so the
        // first set is heard, the repeated set is not, and a stays in place at the end.
        if (twice == 0) lag->memberDel("a");
        lag->memberDel("absent");
        lag->aggSpeedIs(U64(1) << 33);
        lag->fallbackStaticEnabledIs(true);
        lag->debugFallbackSmStateIs(Intf::fallbackStateEnabled);
        lag->fallbackEnabledIs(Intf::fallbackIndividual);
      }
    }
    Log const& heard = c.lagObserver ? lagHeard->log : baseHeard->log;
    // The second round: the member made again is heard once more.
    Log expected = c.heard;
    // Only the pairing of LAG observer and LAG entity hears members, so only there does the second
    // round add a line. All the scalars already hold their values by then and stay silent.
    if (c.lagEntity && c.lagObserver) expected.push_back("member a");
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(observer.notificationExceptions(), 0u);
  }
  // Either half of the 64 bits is a change.
  Ptr<EthLagIntfStatus> const s = new EthLagIntfStatus("Po2", 1);
  Ptr<LagHeard> const heard = listen<LagHeard>(s.ptr());
  // From 0 this changes the high half only. The next line changes the low half only, and the one
  // after drops the high half while the low half stays 1. A comparison cut down to 32 bits would
  // miss the first and the third.
  s->aggSpeedIs(U64(1) << 32);
  s->aggSpeedIs((U64(1) << 32) | 1);
  s->aggSpeedIs(1);
  EXPECT_EQ(heard->log, (Log{"aggSpeed", "aggSpeed", "aggSpeed"}));
  // The setters store any number.
  s->debugFallbackSmStateIs(static_cast<Intf::LagFallbackState>(9));
  EXPECT_EQ(U32(s->debugFallbackSmState()), 9u);
}

// An exception from one handler neither escapes the setter, nor undoes the stored value, nor stops
// delivery. It is recorded on the observer that threw, as a count and the id of the attribute
// concerned, here 390 for fallbackEnabled.
TEST(LagIntfStatus, AThrowingObserverIsToldWithTheIdAndTheNextStillHears) {
  Ptr<EthLagIntfStatus> const s = new EthLagIntfStatus("Po1", 1);
  Ptr<LagHeard> const first = listen<LagHeard>(s.ptr());
  Ptr<LagHeard> const second = listen<LagHeard>(s.ptr());
  first->throws = true;
  s->fallbackEnabledIs(Intf::fallbackStatic);
  EXPECT_EQ(s->fallbackEnabled(), Intf::fallbackStatic);
  EXPECT_EQ(first->notificationExceptions(), 1u);
  EXPECT_EQ(first->lastNotificationException(), 390);
  EXPECT_EQ(second->log, Log{"fallbackEnabled"});
  EXPECT_EQ(second->notificationExceptions(), 0u);
}

// The members: set, removed (heard after it is gone), all removed in map order.
TEST(LagIntfStatus, MembersAreSetRemovedAndNotifiedByKey) {
  Ptr<EthLagIntfStatus> const s = new EthLagIntfStatus("Po1", 1);
  struct Watcher : EthLagIntfStatus::Notifiee {
    // The handler needs the entity to see whether the key is still in the map at the time of the
    // call. It is filled in after listen() and must be set before the first member change, because
    // the handler dereferences it without a check.
    EthLagIntfStatus* entity = nullptr;
    Log log;
    void onMember(Vor::String8 const& key) override {
      log.push_back(key.stdString() + (entity->member().contains(key) ? " present" : " gone"));
    }
  };
  Ptr<Watcher> const w = listen<Watcher>(s.ptr());
  w->entity = s.ptr();
  s->memberIs("Ethernet1", false);
  // Reading a member gives false both for one stored as false and for one that is absent. The log
  // line "Ethernet1 present" is what tells them apart here, and callers who care must use
  // contains().
  EXPECT_FALSE(s->member("Ethernet1"));
  // The return value says whether anything was removed: false for an absent key, with no
  // notification, and true for Ethernet2 below.
  EXPECT_TRUE(s->memberDel("absent") == false);
  s->memberIs("Ethernet2", true);
  EXPECT_TRUE(s->memberDel("Ethernet2"));
  EXPECT_EQ(w->log, (Log{"Ethernet1 present", "Ethernet2 present", "Ethernet2 gone"}));
  // The insertion step alone tells nobody; given a key that is present, it replaces its value.
  U32 const changes = s->member().modCount();
  // Ethernet1 goes from false to true while the size, the map's modification count and the log all
  // stay as they were. Code that calls this step directly must therefore notify by itself if
  // observers are to learn of the change.
  s->newMember("Ethernet1", true);
  EXPECT_TRUE(s->member("Ethernet1"));
  EXPECT_EQ(s->member().size(), 1u);
  EXPECT_EQ(s->member().modCount(), changes);
  EXPECT_EQ(w->log.size(), 3u);
  w->log.clear();
  for (char const* k : {"a", "b", "c"}) s->memberIs(k, true);
  // Drops the lines of the three insertions, so what follows compares the removals alone.
  w->log.clear();
  Log expected;
  // The expected order is read from the map before it is emptied, so the test does not assume that
  // keys come out sorted. The map holds Ethernet1 as well as a, b and c, which makes four lines,
  // and each must say "gone": a key leaves the map before its own handler runs.
  for (auto const& e : s->member()) expected.push_back(e.key.stdString() + " gone");
  s->memberDelAll();
  EXPECT_EQ(w->log, expected);
  EXPECT_EQ(s->member().size(), 0u);
  w->log.clear();
  // On an empty map nothing is heard, not even a whole-attribute notification.
  s->memberDelAll();
  EXPECT_TRUE(w->log.empty());
}

// Operates the status by attribute id and operation number. The cases run in order on one entity
// and build on each other: the set of b and the removal of a decide what the later cases and the
// checks after the table find.
TEST(LagIntfStatus, TheReflectiveInterfaceServesBothLevelsAndRefusesAsTheTableSays) {
  Ptr<EthLagIntfStatus> const s = new EthLagIntfStatus("Po1", 7);
  s->memberIs("a", true);
  // The index is given as a function, so that it is made when the case runs. The inner lambda
  // keeps a copy of the pointer, which stays valid because the arguments are string literals.
  auto const key = [](char const* k) { return [k] { return str(k); }; };
  // On a writable interface the missing value, the generation id and the removals; on a const
  // one the const error comes first, whatever else is wrong.
  runCases(s, {
                  {"get a member", 386, 0, key("a"), {}, "bool True"},
                  {"get an absent member: false", 386, 0, key("x"), {}, "bool False"},
                  {"count", 386, 1, {}, {}, "U32 1"},
                  {"contains", 386, 3, key("a"), {}, "bool True"},
                  {"contains an absent key", 386, 3, key("x"), {}, "bool False"},
                  {"get without a key", 386, 0, {}, {}, "type error: vor_index"},
                  {"set without a value", 386, 128, key("b"), {}, "type error: member"},
                  {"set", 386, 128, key("b"), [] { return boolW(false); }, "none"},
                  {"remove an absent key: false", 386, 129, key("x"), {}, "bool False"},
                  {"remove", 386, 129, key("a"), {}, "bool True"},
                  {"op 4 of the members", 386, 4, key("a"), {}, "not supported: member 4"},
                  {"get a scalar", 387, 0, {}, {}, "U64 0"},
                  {"get a scalar with an index", 387, 0, key("x"), {}, "bad index: aggSpeed"},
                  {"op 1 of a scalar", 388, 1, {}, {}, "not supported: fallbackStaticEnabled 1"},
                  {"set a scalar", 387, 128, {}, [] { return u64(U64(1) << 40); }, "none"},
                  {"set an enumeration", 389, 128, {}, [] { return enumW(Intf::fallbackStatePassive); }, "none"},
                  {"set an enumeration of the other type", 390, 128, {}, [] { return enumW(Intf::fallbackStatePassive); },
                   "type error: LagFallbackState"},
                  {"set a scalar without a value", 390, 128, {}, {}, "type error: fallbackEnabled"},
                  {"get the generation id", 262, 0, {}, {}, "U32 7"},
                  {"set the generation id", 262, 128, {}, [] { return u32(8); }, "not supported: genId 128"},
                  {"get a base attribute", 268, 0, {}, {}, "U64 0"},
                  {"set a base attribute", 260, 128, {}, [] { return u32(9000); }, "none"},
                  {"an attribute no level has", 391, 0, {}, {}, "unknown attribute: 391"},
                  {"set an own scalar, const", 387, 128, {}, [] { return u64(1); }, kConstError, true},
                  {"set a base attribute, const", 258, 128, {}, [] { return str("x"); }, kConstError, true},
                  {"set without a value, const", 386, 128, key("b"), {}, kConstError, true},
                  {"remove, const", 386, 129, key("b"), {}, kConstError, true},
                  {"get, const", 386, 0, key("b"), {}, "bool False", true},
              });
  // Reads the results back from the entity itself. The refused and const cases left no trace:
  // aggSpeed holds the value from the writable set, 1 shifted by 40, and not the 1 offered to the
  // const interface. The 9000 shows that a base attribute was set through the derived interface.
  EXPECT_FALSE(s->member("b"));
  EXPECT_FALSE(s->member().contains("a"));
  EXPECT_EQ(s->aggSpeed(), U64(1) << 40);
  EXPECT_EQ(s->debugFallbackSmState(), Intf::fallbackStatePassive);
  EXPECT_EQ(s->maxMtu(), 9000u);
  Ptr<GenericIf> const w = Vor::genericIfOf(s.ptr(), false);
  // Names resolve to ids at three levels: the base's attributes, this class's own, and those of
  // the framework, such as 6.
  EXPECT_EQ(w->attributeId("lagSpeed"), 268);
  EXPECT_EQ(w->attributeId("member"), 386);
  EXPECT_EQ(w->attributeId("isNondestructing"), 6);
  // The entity as its own type, its base's, an entity, a counted object; another type refused.
  for (Vor::VorType const* t : std::vector<Vor::VorType const*>{EthLagIntfStatus::_fwkType(), EthIntfStatus::_fwkType(),
                                                              Vor::Entity::_fwkType(), Vor::PtrInterface::_fwkType()}) {
    // The address must be the same whichever type is asked for. Since the result is an untyped
    // pointer, a caller casting it back relies on it being that of the Entity part of the object.
    EXPECT_EQ(w->voidPtrIs(t), static_cast<Vor::Entity*>(s.ptr())) << t->name().string().stdString();
  }
  EXPECT_EQ(outcome([&] {
              // The directory is an entity too, but not a type this object has. The error names
              // the object's own type, not the one requested.
              w->voidPtrIs(Lag::EthLagIntfStatusDir::_fwkType());
              return nullptr;
            }),
            "type error: EthLagIntfStatus");
  // The members' iterator: from the start, and at an absent key at the end.
  s->memberIs("a", true);
  auto const& entity = static_cast<Vor::GenericIfEntity const&>(*w);
  EXPECT_TRUE(entity.attributeIteratorConst(386)->nonNull());
  // An absent key gives an iterator that is already at its end. The directories below behave
  // differently: there an absent name starts the walk at the child that follows it.
  EXPECT_FALSE(entity.attributeIteratorKeyConst(386, str("absent"))->nonNull());
  EXPECT_EQ(entity.attributeIteratorKeyConst(386, str("a"))->iterKey()->strRep(), "'a'");
  EXPECT_EQ(outcome([&] {
              entity.attributeIteratorKeyConst(386, nullptr);
              return nullptr;
            }),
            "type error: vor_index");
}

// Listens through the reflective interface instead of a typed observer, first with immediate and
// then with deferred delivery.
TEST(LagIntfStatus, TheReflectiveInterfaceHearsEachChangeOnceAndDefersItsMembers) {
  Ptr<EthLagIntfStatus> const s = new EthLagIntfStatus("Po1", 1);
  Ptr<GenericIf> const w = Vor::genericIfOf(s.ptr(), false);
  auto& entity = static_cast<Vor::GenericIfEntity&>(*w);
  Ptr<TestSupport::ListenerLog> const listened = new TestSupport::ListenerLog;
  entity.listenerIs(listened);
  // One adapter of the interface in the entity's list: each level's change reaches it once.
  EXPECT_EQ(s->observers(), 1u);
  s->deviceNameIs("et");
  s->aggSpeedIs(3);
  s->memberIs("a", true);
  // Scalars are reported by id alone; a single member change carries its key as well.
  EXPECT_EQ(listened->log, (Log{"258", "387", "386 'a'"}));
  // Deferred: one member change comes with its key, two as the whole attribute.
  listened->log.clear();
  entity.deferNotificationsIs(true);
  s->memberIs("b", true);
  entity.deliverNotifications();
  // Both changes fall between two deliveries, so they are merged into a single line without a key.
  // A listener that receives the bare 386 cannot tell which members changed and has to read the
  // whole attribute again.
  s->memberIs("c", true);
  s->memberIs("d", true);
  entity.deliverNotifications();
  EXPECT_EQ(listened->log, (Log{"386 'b'", "386"}));
}

// ---------------------------------------------------------------------------------------------
// The three directories, one table

// One directory seen through functions of a name and a generation id (ignored where the children
// are made from their name alone).
struct Directory {
  std::string name;
  std::string attr;
  // True where a child is made from a name and a generation id. It decides the argument lists, the
  // expected errors and the text of the tests below.
  bool withGenId;
  // The functions below also hold references to the same directory, so resetting this pointer
  // alone does not release it; the whole struct has to be cleared.
  Ptr<Vor::Entity> entity;
  std::function<Ptr<Vor::Entity>(char const*, U32)> is;
  std::function<Ptr<Vor::Entity>(char const*)> get;
  std::function<Ptr<Vor::Entity>(char const*)> del;
  std::function<void()> delAll;
  std::function<U32(Vor::Entity const&)> genId;
  Ptr<GenericIf> (*construct)(Ptr<GenericIf const> const&);
  // The creation step alone.
  std::function<Ptr<Vor::Entity>(char const*, U32)> make;
};

// Builds the uniform view of one directory type. The nested list constructor is taken as a plain
// function pointer, and the other operations as lambdas that each share ownership of the
// directory.
template <class D>
Directory directory(std::string name, std::string attr, bool withGenId, Ptr<D> (*factory)(Name const&)) {
  Ptr<D> const d = factory(Name(Vor::String8(name)));
  Directory out{name, attr, withGenId, d, {}, {}, {}, {}, {}, &D::GenericIf_::genericIfListConstructor, {}};
  // The branch is chosen by whether D has intfStatusIs taking a name and a number. The branch not
  // taken is never instantiated, so a type need not have the other's functions, and a new
  // directory type must offer one of the two sets.
  if constexpr (requires { d->intfStatusIs(Name("x"), 1u); }) {
    out.is = [d](char const* n, U32 g) { return Ptr<Vor::Entity>(d->intfStatusIs(Name(n), g)); };
    out.get = [d](char const* n) { return Ptr<Vor::Entity>(d->intfStatus(Name(n))); };
    out.del = [d](char const* n) { return Ptr<Vor::Entity>(d->intfStatusDel(Name(n))); };
    out.delAll = [d] { d->intfStatusDelAll(); };
    out.genId = [](Vor::Entity const& e) { return dynamic_cast<EthLagIntfStatus const&>(e).genId(); };
    out.make = [d](char const* n, U32 g) { return Ptr<Vor::Entity>(d->newIntfStatus(Name(n), g)); };
  } else {
    out.is = [d](char const* n, U32) { return Ptr<Vor::Entity>(d->phyIntfIs(Name(n))); };
    out.get = [d](char const* n) { return Ptr<Vor::Entity>(d->phyIntf(Name(n))); };
    out.del = [d](char const* n) { return Ptr<Vor::Entity>(d->phyIntfDel(Name(n))); };
    out.delAll = [d] { d->phyIntfDelAll(); };
    // These children have no generation id, so a fixed 0 stands in its place. Tests check
    // withGenId before they rely on this function.
    out.genId = [](Vor::Entity const&) { return 0u; };
    out.make = [d](char const* n, U32) { return Ptr<Vor::Entity>(d->newPhyIntf(Name(n))); };
  }
  return out;
}

std::vector<Directory> directories() {
  // Every call makes three new, empty directories, so no test sees another's children. The names
  // matter beyond labelling: the reflective test compares them with "config" to pick the expected
  // type names.
  return {directory("intfStatuses", "intfStatus", true, &Lag::ethLagIntfStatusDirFactory),
          directory("config", "phyIntf", false, &Lag::configFactory),
          directory("status", "phyIntf", false, &Lag::statusFactory)};
}

// Observes any of the three directories: its one handler with a name.
struct DirHeard : Vor::Entity::NotifieeConst {
  Log log;
  // Attribute 258 is the collection of children in all three directories, and its key is a Name,
  // which is what makes the cast from the untyped pointer valid. Other attributes, and
  // notifications without a key, are not recorded.
  void vorOnAttribute(Vor::AttrRow const& row, void const* key) override {
    if (row.id == 258 && key) log.push_back(static_cast<Name const*>(key)->string().stdString());
  }
};

// Follows one child from creation to removal in each directory, then empties the directory. The
// main distinction is between the public find-or-create, which compares the constructor arguments
// with those in use, and the bare creation step, which does not.
TEST(LagDirectories, FindOrCreateTheNameInUseTextRemovalAndDestruction) {
  for (Directory const& d : directories()) {
    SCOPED_TRACE(d.name);
    Ptr<DirHeard> const heard = listen<DirHeard>(d.entity.ptr());
    Ptr<Vor::Entity> const a = d.is("a", 5);
    EXPECT_EQ(d.is("a", 5), a);
    EXPECT_EQ(a->parent(), d.entity.ptr());
    EXPECT_EQ(a->parentAttrId(), 258);
    // Asking for a a second time found the same child and notified nobody, so there is one line
    // for two calls.
    EXPECT_EQ(heard->log, Log{"a"});
    if (d.withGenId) {
      EXPECT_EQ(d.genId(*a), 5u);
      // The exception is caught by its own type because the whole message is checked: 7 is the
      // value offered and 5 the one the existing child keeps. Reaching the line after the call
      // means that nothing was thrown, and is reported as a failure.
      try {
        d.is("a", 7);
        ADD_FAILURE() << "another generation id under a name in use";
      } catch (Vor::NameInUseException const& e) {
        EXPECT_EQ(e.message(), "Reinstantiating the entity with name 'a' where constructor parameter attribute _genId has "
                               "a different value of 7 than the current value of 5 not allowed");
      }
    } else {
      EXPECT_EQ(d.is("a", 7), a) << "made from its name alone: the same child";
    }
    EXPECT_EQ(d.get("a"), a);
    // The creation step of a name in use gives the child there, unchanged, and tells nobody.
    EXPECT_EQ(d.make("a", 9), a);
    if (d.withGenId) {
      EXPECT_EQ(d.genId(*a), 5u);
    }
    EXPECT_EQ(heard->log, Log{"a"});
    EXPECT_EQ(d.del("absent"), nullptr);
    // Removal returns the child that was taken out. Here a still holds a reference, so the child
    // outlives the removal and its parent can be seen to be null.
    EXPECT_EQ(d.del("a"), a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(d.get("a"), nullptr);
    EXPECT_EQ(d.entity->attributeString(258), d.attr);
    EXPECT_EQ(d.entity->attributeString(259), "unknown");
    // All of them, one by one in map order.
    for (char const* n : {"x", "y", "z"}) d.is(n, 1);
    heard->log.clear();
    Log order;
    Ptr<GenericIf> const w = Vor::genericIfOf(d.entity.ptr(), false);
    auto const& entity = static_cast<Vor::GenericIfEntity const&>(*w);
    // The order is taken by walking the collection before it is emptied, again without assuming
    // that it is sorted.
    for (auto it = entity.attributeIteratorConst(258); it->nonNull(); it->iterInc()) {
      std::string const k = it->iterKey()->strRep().stdString();
      // The key's text comes in quotes while the observer logs the bare name, so the first and
      // last characters are cut: 'x' with its quotes is three characters long, and one is kept.
      order.push_back(k.substr(1, k.size() - 2));
    }
    d.delAll();
    EXPECT_EQ(heard->log, order);
  }
}

// Checks that letting go of the last reference empties the directory while its observer can still
// hear it, and that a child held elsewhere survives without a parent.
TEST(LagDirectories, DestroyingADirectoryRemovesEveryChildHeardBeforeItsObserversGo) {
  for (std::size_t i = 0; i < directories().size(); ++i) {
    // The element is copied out of a temporary vector that dies with this statement, which leaves
    // d as the sole holder. Looping over a named vector would keep a second reference and the
    // directory would not be destroyed below.
    Directory d = directories()[i];
    SCOPED_TRACE(d.name);
    for (char const* n : {"p", "q", "r"}) d.is(n, 1);
    Ptr<DirHeard> const heard = listen<DirHeard>(d.entity.ptr());
    // Keeps the observer itself from holding the directory alive. Without it the assignment below
    // would not bring the count of references to zero.
    heard->isWeakReferenceIs(true);
    Ptr<Vor::Entity> const kept = d.get("q");
    // Assigning an empty Directory releases the entity pointer and, with it, the references
    // captured by all the functions.
    d = Directory{};
    EXPECT_EQ(heard->log.size(), 3u);
    EXPECT_EQ(kept->parent(), nullptr);
  }
}

// Runs the same table over all three directories, with the expected texts assembled from the
// child's type and the attribute's name, then examines where an iterator starts at a name that is
// absent.
TEST(LagDirectories, ReflectiveOperationsTheirErrorsAndTheIteratorAtAnAbsentName) {
  for (Directory const& d : directories()) {
    SCOPED_TRACE(d.name);
    std::string const childType = d.withGenId ? "MlagP2p::Lag::EthLagIntfStatus" : d.name == "config"
                                                                                       ? "MlagP2p::Lag::EthPhyIntfLagConfig"
                                                                                       : "MlagP2p::Lag::EthPhyIntfLagStatus";
    // A child inside a directory is described by its path, for example config/b.
    std::string const made = childType + " '" + d.name + "/b'";
    auto const name = [](char const* n) { return [n] { return nameW(n); }; };
    // The accepted list has exactly as many elements as the child has constructor arguments: name
    // and generation id, or the name alone. The list below has one more, so in the directories
    // without a generation id the number 3 is already too many.
    Ptr<GenericIf> const two = d.withGenId ? list({nameW("b"), u32(3)}) : list({nameW("b")});
    Ptr<GenericIf> const tooMany = d.withGenId ? list({nameW("c"), u32(3), u32(4)}) : list({nameW("c"), u32(3)});
    // The order matters. The first case makes b, the second sends the same list and must find it,
    // and the reads depend on it. After the removal the child's text is just 'b' with no directory
    // in front, as it no longer has a parent, and the final case finds the same name absent.
    std::vector<ReflectCase> cases = {
        {"set", 258, 128, {}, [&] { return two; }, made},
        {"set again: the same child", 258, 128, {}, [&] { return two; }, made},
        {"get", 258, 0, name("b"), {}, made},
        {"get an absent name: a wrapper of none", 258, 0, name("x"), {}, childType + " None"},
        {"count", 258, 1, {}, {}, "U32 1"},
        {"contains", 258, 3, name("b"), {}, "bool True"},
        {"contains an absent name", 258, 3, name("x"), {}, "bool False"},
        {"get without a name", 258, 0, {}, {}, "type error: name"},
        {"contains without a name", 258, 3, {}, {}, "type error: name"},
        {"remove without a name", 258, 129, {}, {}, "type error: name"},
        {"set with a key", 258, 128, name("b"), [&] { return two; }, "bad index: " + d.attr},
        {"set without a value", 258, 128, {}, {}, "type error: Vor::GenericIf::List_"},
        {"set with a name alone", 258, 128, {}, [] { return nameW("b"); }, "type error: Vor::GenericIf::List_"},
        {"set with an empty list", 258, 128, {}, [] { return list({}); }, "type error: name"},
        {"set with too many", 258, 128, {}, [&] { return tooMany; }, "unknown argument: " + d.attr},
        {"op 4", 258, 4, {}, {}, "not supported: " + d.attr + " 4"},
        {"set, const", 258, 128, {}, [&] { return two; }, kConstError, true},
        {"get, const", 258, 0, name("b"), {}, made, true},
        {"remove", 258, 129, name("b"), {}, childType + " 'b'"},
        {"remove an absent name", 258, 129, name("b"), {}, childType + " None"},
    };
    // Where the generation id is an argument, a name alone is too little, and the error names the
    // missing one.
    if (d.withGenId) {
      cases.push_back({"set without the generation id", 258, 128, {}, [] { return list({nameW("b")}); }, "type error: genId"});
    }
    runCases(d.entity, cases);
    // The iterator at an absent name starts at the child that follows it in the map's order.
    for (char const* n : {"e", "f", "g", "h", "i", "j"}) d.is(n, 1);
    Ptr<GenericIf> const w = Vor::genericIfOf(d.entity.ptr(), false);
    auto const& entity = static_cast<Vor::GenericIfEntity const&>(*w);
    Log order;
    // Records the full order once. The loop below must leave the set of children as it found it
    // for this record to stay valid.
    for (auto it = entity.attributeIteratorConst(258); it->nonNull(); it->iterInc()) order.push_back(it->iterKey()->strRep().stdString());
    for (char const* absent : {"a", "ee", "k", "z"}) {
      SCOPED_TRACE(absent);
      Log from;
      for (auto it = entity.attributeIteratorKeyConst(258, nameW(absent)); it->nonNull(); it->iterInc()) {
        from.push_back(it->iterKey()->strRep().stdString());
      }
      // A suffix of the whole order, starting where the absent name would stand.
      ASSERT_LE(from.size(), order.size());
      EXPECT_TRUE(std::equal(from.begin(), from.end(), order.end() - static_cast<long>(from.size())));
      // Now the name exists, so a walk from it must begin at the child itself and run one step
      // longer than before. Together with the suffix check, this fixes where the earlier walk
      // started.
      d.is(absent, 1);
      Log withIt;
      for (auto it = entity.attributeIteratorKeyConst(258, nameW(absent)); it->nonNull(); it->iterInc()) {
        withIt.push_back(it->iterKey()->strRep().stdString());
      }
      EXPECT_EQ(withIt.size(), from.size() + 1) << "the absent name's place: right before where the walk began";
      // Restores the children that order describes before the next absent name is tried.
      d.del(absent);
    }
    EXPECT_EQ(outcome([&] {
                entity.attributeIteratorKeyConst(258, nullptr);
                return nullptr;
              }),
              "type error: name");
    // The list constructor: exactly a name.
    std::string const root = d.withGenId ? "EthLagIntfStatusDir" : d.name == "config" ? "Config" : "Status";
    // The directory made here has no parent, so its text is its own name without a path.
    EXPECT_EQ(outcome([&] { return d.construct(list({nameW("n")})); }), "MlagP2p::Lag::" + root + " 'n'");
    EXPECT_EQ(outcome([&] { return d.construct(list({})); }), "type error: name");
    EXPECT_EQ(outcome([&] { return d.construct(list({nameW("n"), nameW("m")})); }), "unknown argument: " + root);
    EXPECT_EQ(outcome([&] { return d.construct(nameW("n")); }), "type error: Vor::GenericIf::List_");
    EXPECT_EQ(outcome([&] {
                w->voidPtrIs(LacpDir::_fwkType());
                return nullptr;
              }),
              "type error: " + root);
  }
}

// ---------------------------------------------------------------------------------------------
// The LACP directory and the member entries

struct LacpHeard : LacpDir::Notifiee {
  // Records the keyed and the whole-collection handler under different lines, which lets the test
  // see that removing everything notifies key by key.
  Log log;
  void onLacpRemoteLagId(Vor::String8 const& k) override { log.push_back("lacpRemoteLagId " + k.stdString()); }
  void onLacpRemoteLagId() override { log.push_back("lacpRemoteLagId all"); }
  void onLacpPortIdOffset() override { log.push_back("lacpPortIdOffset"); }
};

// Covers the typed setters first and the reflective table second, on one directory whose contents
// carry over from one to the other.
TEST(LacpDirectory, SettersRemovalsAndTheReflectiveInterface) {
  Ptr<LacpDir> const dir = Lacp::lacpDirFactory("lacp");
  Ptr<LacpHeard> const heard = listen<LacpHeard>(dir.ptr());
  EXPECT_EQ(dir->lacpPortIdOffset(), Lacp::lacpPortIdOffsetUnknown);
  // Unknown is already the default, so this set is silent; the log below holds a single line for
  // the offset, from the later change to High.
  dir->lacpPortIdOffsetIs(Lacp::lacpPortIdOffsetUnknown);
  LacpRemoteLagId const id(kAddrA, 9);
  dir->lacpRemoteLagIdIs("po1", id);
  // Equal in both fields to what is stored, so nothing is heard. The log's two lines for po1 come
  // from the first set and from the change of the key from 9 to 10.
  dir->lacpRemoteLagIdIs("po1", id);
  dir->lacpRemoteLagIdIs("po1", LacpRemoteLagId(kAddrA, 10));  // the key alone differs
  // An absent key yields the zero identity from both the removal and the read, without an error.
  // The result alone does not show whether an entry holding zero was there.
  EXPECT_EQ(dir->lacpRemoteLagIdDel("absent"), LacpRemoteLagId());
  EXPECT_EQ(dir->lacpRemoteLagId("absent"), LacpRemoteLagId());
  dir->lacpPortIdOffsetIs(Lacp::lacpPortIdOffsetHigh);
  EXPECT_EQ(heard->log, (Log{"lacpRemoteLagId po1", "lacpRemoteLagId po1", "lacpPortIdOffset"}));
  for (char const* k : {"a", "b"}) dir->lacpRemoteLagIdIs(k, id);
  heard->log.clear();
  Log expected;
  // The collection holds po1, a and b at this point, and the order is taken from the map before it
  // is emptied.
  for (auto const& e : dir->lacpRemoteLagId()) expected.push_back("lacpRemoteLagId " + e.key.stdString());
  dir->lacpRemoteLagIdDelAll();
  EXPECT_EQ(heard->log, expected);
  dir->lacpRemoteLagIdIs("po1", id);
  std::string const text = "MlagP2p::Lacp::LacpRemoteLagId " + Lacp::valueToStrep(id).stdString();
  std::string const zero = "MlagP2p::Lacp::LacpRemoteLagId " + Lacp::valueToStrep(LacpRemoteLagId()).stdString();
  auto const key = [](char const* k) { return [k] { return str(k); }; };
  // The cases share one directory: po2 is set, then removed with its value returned, then found
  // absent and answered with the zero identity. A removal here returns the stored value, where the
  // LAG status's members answer True or False.
  runCases(dir, {
                    {"get", 258, 0, key("po1"), {}, text},
                    {"get an absent key: zero", 258, 0, key("x"), {}, zero},
                    {"count", 258, 1, {}, {}, "U32 1"},
                    {"contains", 258, 3, key("po1"), {}, "bool True"},
                    {"get without a key", 258, 0, {}, {}, "type error: vor_index"},
                    {"set without a key", 258, 128, {}, [&] { return lagIdW(id); }, "type error: vor_index"},
                    {"set without a value", 258, 128, key("po2"), {}, "type error: lacpRemoteLagId"},
                    {"set", 258, 128, key("po2"), [&] { return lagIdW(id); }, "none"},
                    {"remove", 258, 129, key("po2"), {}, text},
                    {"remove an absent key: zero", 258, 129, key("po2"), {}, zero},
                    {"op 4", 258, 4, {}, {}, "not supported: lacpRemoteLagId 4"},
                    {"the offset", 259, 0, {}, {}, "MlagP2p::Lacp::LacpPortIdOffset 'lacpPortIdOffsetHigh'"},
                    {"the offset with an index", 259, 0, key("x"), {}, "bad index: lacpPortIdOffset"},
                    {"set the offset without a value", 259, 128, {}, {}, "type error: lacpPortIdOffset"},
                    {"set the offset", 259, 128, {}, [] { return enumW(Lacp::lacpPortIdOffsetLow); }, "none"},
                    {"op 1 of the offset", 259, 1, {}, {}, "not supported: lacpPortIdOffset 1"},
                    {"set, const", 258, 128, key("po3"), [&] { return lagIdW(id); }, kConstError, true},
                });
  // The offset was High before the table, so Low shows that the reflective set reached the
  // directory.
  EXPECT_EQ(dir->lacpPortIdOffset(), Lacp::lacpPortIdOffsetLow);
  EXPECT_EQ(dir->attributeString(258), "lacpRemoteLagId");
  EXPECT_EQ(dir->attributeString(259), "lacpPortIdOffset");
  EXPECT_EQ(dir->attributeString(300), "unknown");
  auto const construct = &LacpDir::GenericIf_::genericIfListConstructor;
  EXPECT_EQ(outcome([&] { return construct(list({nameW("d")})); }), "MlagP2p::Lacp::LacpDir 'd'");
  EXPECT_EQ(outcome([&] { return construct(list({})); }), "type error: name");
  EXPECT_EQ(outcome([&] { return construct(list({nameW("d"), nameW("e")})); }), "unknown argument: LacpDir");
}

struct MemberHeard : EthPhyIntfLagStatus::Notifiee {
  Log log;
  // Only the handler for memberTime throws, and it does so after logging; reason is always
  // delivered normally.
  bool throws = false;
  void onReason() override { log.push_back("reason"); }
  void onMemberTime() override {
    log.push_back("memberTime");
    if (throws) throw Vor::Exception("an observer that throws");
  }
};

// Checks the two per-member entities: their defaults, the observers of the status, and then the
// reflective tables, which start from the values the earlier steps left behind.
TEST(LagMembers, TheEntriesDefaultsSettersAndReflectiveOperations) {
  Ptr<EthPhyIntfLagConfig> const config = new EthPhyIntfLagConfig("Ethernet1");
  Ptr<EthPhyIntfLagStatus> const status = new EthPhyIntfLagStatus("Ethernet1");
  EXPECT_EQ(config->mlag(), "");
  EXPECT_EQ(config->priority(), 0u);
  EXPECT_EQ(config->mode(), Lacp::lacpModeOff);
  EXPECT_EQ(config->timeout(), Lacp::lacpShortTimeout);
  EXPECT_EQ(status->reason(), "");
  EXPECT_EQ(status->memberTime(), 0.0);
  EXPECT_EQ(config->attributeString(261), "timeout");
  EXPECT_EQ(config->attributeString(262), "unknown");
  EXPECT_EQ(status->attributeString(259), "memberTime");
  EXPECT_EQ(status->attributeString(260), "unknown");
  // A NaN is a change every time; a throwing observer does not stop the next one.
  Ptr<MemberHeard> const first = listen<MemberHeard>(status.ptr());
  Ptr<MemberHeard> const second = listen<MemberHeard>(status.ptr());
  first->throws = true;
  // The reason is already empty, so this is no change and leaves no line in the log.
  status->reasonIs("");
  // A NaN compares unequal to everything, itself included, so the second identical set is also a
  // change. That gives two memberTime lines before the one for reason.
  status->memberTimeIs(std::numeric_limits<double>::quiet_NaN());
  status->memberTimeIs(std::numeric_limits<double>::quiet_NaN());
  status->reasonIs("down");
  EXPECT_EQ(second->log, (Log{"memberTime", "memberTime", "reason"}));
  // The last recorded exception stays at 259 although reason changed afterwards, because the
  // handler for reason did not throw.
  EXPECT_EQ(first->lastNotificationException(), 259);
  EXPECT_TRUE(std::isnan(status->memberTime()));
  // The last case shows that the const error also covers the framework's own attributes: id 6 is
  // refused before its missing value is looked at.
  runCases(config, {
                       {"priority", 259, 0, {}, {}, "U16 0"},
                       {"set the priority", 259, 128, {}, [] { return u16(65535); }, "none"},
                       {"set the mode", 260, 128, {}, [] { return enumW(Lacp::lacpModeActive); }, "none"},
                       {"the mode with an index", 260, 0, [] { return u32(1); }, {}, "bad index: mode"},
                       {"op 1 of the timeout", 261, 1, {}, {}, "not supported: timeout 1"},
                       {"set the text without a value", 258, 128, {}, {}, "type error: mlag"},
                       {"set the priority, const", 259, 128, {}, [] { return u16(1); }, kConstError, true},
                       {"set a framework attribute, const", 6, 0x90, {}, {}, kConstError, true},
                   });
  EXPECT_EQ(config->priority(), 65535u);
  EXPECT_EQ(config->mode(), Lacp::lacpModeActive);
  // The first case needs the NaN left by the setters above, so it must run before the time is set
  // to 1.5. The const set between them is refused and changes nothing.
  runCases(status, {
                       {"the time, const", 259, 0, {}, {}, "double nan", true},
                       {"set the time, const", 259, 128, {}, [] { return dbl(1.5); }, kConstError, true},
                       {"set the time", 259, 128, {}, [] { return dbl(1.5); }, "none"},
                       {"the reason with an index", 258, 0, [] { return u32(1); }, {}, "bad index: reason"},
                   });
  // 1.5 has an exact binary form, so a plain equality is enough.
  EXPECT_EQ(status->memberTime(), 1.5);
  // No factory and no list constructor: made by their directories.
  for (Vor::VorType const* t :
       std::vector<Vor::VorType const*>{EthPhyIntfLagConfig::_fwkType(), EthPhyIntfLagStatus::_fwkType()}) {
    // A search backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the message is left open, as it differs between the two types.
    EXPECT_EQ(outcome([&] { return t->genericIf(list({nameW("x")}).ptr(), false); }).rfind("not supported: ", 0), 0u);
  }
}

}  // namespace
