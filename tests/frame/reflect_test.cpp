// The reflective side of the Mlag value types and of Orvek::MlagIntfId: what their wrappers do
// with each attribute id and operation, their list constructors, and the three ways their
// descriptors make wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bridging/EntryType.h"
#include "Interface/IntfTypes.h"
#include "Orvek/EthAddr.h"
#include "Orvek/IntfId.h"
#include "Vor/Exception.h"
#include "Vor/GenericIf.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"
#include "frame/Mlag.h"
#include "frame/MlagIntfId.h"
#include "support/Reflective.h"

namespace {

using TestSupport::dbl;
using TestSupport::describe;
using TestSupport::inMapOrder;
using TestSupport::kConstError;
using TestSupport::list;
using TestSupport::outcome;
using TestSupport::str;
using TestSupport::u16;
using TestSupport::u32;
using TestSupport::u64;
using TestSupport::u8;

using Mlag::HostEntry;
using Mlag::HostEntryKey;
using Mlag::IntfConfig;
using Mlag::IntfStatus;
using Mlag::ReloadDelay;
using Orvek::EthAddr;
using Orvek::IntfId;
using Orvek::MlagIntfId;
using Vor::GenericIf;
using Vor::Ptr;
using Op = Vor::GenericIf::AttributeOp;

// The last three octets differ, so the expected text '00:1c:73:0a:0b:0c' shows both the octet
// order and that 0x0a to 0x0c keep their leading zero in lower-case hex.
EthAddr const kAddrA(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);
// With every bit set this address outranks any other, so pairing it with a lower VLAN shows that
// the address cannot override vlanId when keys are ordered.
EthAddr const kAddrMax(0xff, 0xff, 0xff, 0xff, 0xff, 0xff);

// ---------------------------------------------------------------------------------------------
// Making operands and reading results

Ptr<GenericIf> eth(EthAddr const& v) { return Vor::wrap(EthAddr::_fwkType(), v, false); }
// The name goes through the IntfId string constructor, so the operand is a plain Orvek::IntfId.
// The MlagIntfId helpers that take an identifier argument expect this kind, while whole-value
// comparison of an MlagIntfId refuses it; use mlagW for those rows.
Ptr<GenericIf> intfId(char const* name) { return Vor::wrap(IntfId::_fwkType(), IntfId(Vor::String8(name)), false); }
// Builds an identifier straight from its 64-bit number, without going through a name. The subType
// row uses it to set bits above the low 32, giving (5 << 32) | 0x01400001.
Ptr<GenericIf> intfIdRaw(U64 raw) {
  IntfId id;
  id.intfIdIs(raw);
  return Vor::wrap(IntfId::_fwkType(), id, false);
}
// Operands are made non-const here and in the helpers below. That plays no part in a comparison,
// since the const flag a row tests belongs to the wrapper being operated on, not to its operand.
Ptr<GenericIf> keyW(HostEntryKey const& v) { return HostEntryKey::GenericIf_::GenericIf_Is(v, false); }
Ptr<GenericIf> entryW(HostEntry const& v) { return HostEntry::GenericIf_::GenericIf_Is(v, false); }
Ptr<GenericIf> configW(char const* v) { return IntfConfig::GenericIf_::GenericIf_Is(IntfConfig(Vor::String8(v)), false); }
Ptr<GenericIf> delayW(ReloadDelay const& v) { return ReloadDelay::GenericIf_::GenericIf_Is(v, false); }
// Wraps the derived type, unlike intfId, which wraps the base identifier. The two are not
// interchangeable as operands even when made from the same name: comparing with intfId("Mlag5")
// ends in "type error: IntfId".
Ptr<GenericIf> mlagW(char const* name) { return MlagIntfId::GenericIf_::GenericIf_Is(MlagIntfId(Vor::String8(name)), false); }
// Enum and type must describe the same enumeration, and nothing in this helper ties them together.
// The pair decides which type check the operand meets: a MlagState operand offered for entryType
// is refused by its descriptor's name.
template <class Enum>
Ptr<GenericIf> enumW(Vor::VorType const* type, U32 number) {
  // The number is cast without a range test, so a row can build an operand that no enumerator
  // declares, such as entry type 99 or link status 9. The setters are expected to store such
  // numbers as they are.
  return Vor::wrap(type, static_cast<Enum>(number), false);
}

// A value wrapper refuses a write on the whole value only when it is const; as an enumeration
// wrapper has no const test, this probe serves value wrappers only.
bool refusesWrites(GenericIf& w) {
  // The probe relies on the order of checks inside attributeOp. Attribute 0 with a write is never
  // carried out: a const wrapper throws the const exception first, and a writable one goes on to
  // fail with "unknown attribute: 0". Either way the held value stays as it was, so probing has no
  // side effect.
  try {
    // Both operand pointers can be null because the call is expected to throw before it needs an
    // index or a value. The const handler has to stay ahead of the general one, or a const refusal
    // could be taken for an ordinary failure and reported as false.
    w.attributeOp(Op(0, GenericIf::opSet), nullptr, nullptr);
  } catch (Vor::GenericIfConstException const&) {
    return true;
  } catch (Vor::Exception const&) {
  }
  // Reached when the write failed for some reason other than constness, and also if it did not
  // throw at all. False therefore means "not refused as const", not "the write worked".
  return false;
}

// ---------------------------------------------------------------------------------------------
// attributeOp tables

using TestSupport::OpCase;
using TestSupport::runOps;

// Objects at namespace scope in one source file are initialised in the order they are defined.
// This key needs kAddrA above it, and kEntry further down needs this key, so the three must keep
// their order.
HostEntryKey const kKey(5, kAddrA);
// The same text serves as the key's strRep, as the result of reading hostKey from an entry, and as
// the result of the key's list constructor. A change to the rendering therefore shows up in
// several tests at once.
std::string const kKeyText = "Value('Mlag::HostEntryKey', ** {'vlanId': 5, 'address': '00:1c:73:0a:0b:0c'})";

// Operation 0 reads, 1 counts and 128 writes. On attribute 0, the whole value, 256 to 262 stand
// for equal, not equal, greater, less, greater or equal, less or equal, and not. A row holds its
// name, the const flag, the attribute id, the operation, the index or argument list, the value to
// write and the expected outcome; two optional items give the text expected afterwards and a value
// to hold in place of the sample.
TEST(ValueWrapperOps, HostEntryKey) {
  // The operands set the two fields against each other: VLAN 6 with the zero address must rank
  // above the sample's VLAN 5, and VLAN 4 with the highest address below it. Comparing addresses
  // first would turn both results round.
  HostEntryKey const higher(6, EthAddr());
  HostEntryKey const lower(4, kAddrMax);
  // The expected hash is taken from the key itself, so the test fixes that the wrapper passes the
  // key's hash on, not which number the hash function yields.
  std::string const hash = "U32 " + std::to_string(kKey.hash());
  // The rows pin the order of checks. A write on a const wrapper is refused first, even for
  // undefined attribute 200. Then the attribute must exist, a plain attribute must have no index,
  // and the operation must be supported. A method looks at its operation before its list, so hash
  // with op 1 and no list reports "not supported: hash 1", not a type error. Operation 255 still
  // counts as a write, while 256 does not.
  runOps<HostEntryKey>(
      kKey,
      {
          {"equal", false, 0, 256, keyW(kKey), {}, "bool True"},
          {"equal to another key", false, 0, 256, keyW(higher), {}, "bool False"},
          {"not equal", false, 0, 257, keyW(higher), {}, "bool True"},
          {"greater", false, 0, 258, keyW(lower), {}, "bool True"},
          {"greater than an equal key", false, 0, 258, keyW(kKey), {}, "bool False"},
          {"less", false, 0, 259, keyW(higher), {}, "bool True"},
          {"less than a lower key", false, 0, 259, keyW(lower), {}, "bool False"},
          {"greater or equal to an equal key", false, 0, 260, keyW(kKey), {}, "bool True"},
          {"greater or equal to a higher key", false, 0, 260, keyW(higher), {}, "bool False"},
          {"less or equal to an equal key", false, 0, 261, keyW(kKey), {}, "bool True"},
          {"less or equal to a lower key", false, 0, 261, keyW(lower), {}, "bool False"},
          {"comparison through a const wrapper", true, 0, 259, keyW(higher), {}, "bool True"},
          {"not, of a key that is not the default", false, 0, 262, {}, {}, "bool False"},
          {"not, of the default key", false, 0, 262, {}, {}, "bool True", "", HostEntryKey()},
          {"equal without an operand", false, 0, 256, {}, {}, "type error: vorOpArg"},
          {"less without an operand", false, 0, 259, {}, {}, "type error: vorOpArg"},
          {"equal to a host entry", false, 0, 256, entryW(HostEntry()), {}, "type error: HostEntry"},
          {"less than a U16", false, 0, 259, u16(5), {}, "type error: U16"},
          {"count of the whole value", false, 0, 1, {}, {}, "unknown attribute: 0"},
          {"write on the whole value", false, 0, 128, {}, {}, "unknown attribute: 0"},
          {"write on the whole value, const", true, 0, 128, {}, {}, kConstError},

          {"get vlanId", false, 2, 0, {}, {}, "U16 5"},
          {"get vlanId, const", true, 2, 0, {}, {}, "U16 5"},
          {"get address", false, 3, 0, {}, {}, "Orvek::EthAddr '00:1c:73:0a:0b:0c'"},
          {"get vlanId with an index", false, 2, 0, u16(0), {}, "bad index: vlanId"},
          {"index refused before the operation is looked at", false, 3, 1, u16(0), {}, "bad index: address"},
          {"set vlanId", false, 2, 128, {}, u16(6), "not supported: vlanId 128"},
          {"set address, const", true, 3, 128, {}, eth(kAddrMax), kConstError},
          {"count of vlanId", false, 2, 1, {}, {}, "not supported: vlanId 1"},
          {"comparison op on an attribute", true, 2, 256, {}, {}, "not supported: vlanId 256"},
          {"op 255 is a write", true, 2, 255, {}, {}, kConstError},

          {"hash", false, 4, 0, list({}), {}, hash},
          {"hash, const", true, 4, 0, list({}), {}, hash},
          {"hash without a list", false, 4, 0, {}, {}, "type error: Vor::GenericIf::List_"},
          {"hash given a U32 for its list", false, 4, 0, u32(1), {}, "type error: Vor::GenericIf::List_"},
          {"hash given an argument", false, 4, 0, list({u32(1)}), {}, "unknown argument: hash"},
          {"hash given an empty argument", false, 4, 0, list({nullptr}), {}, "unknown argument: hash"},
          {"hash written", false, 4, 128, list({}), {}, "not supported: hash 128"},
          {"hash with op 1, before its list is looked at", false, 4, 1, {}, {}, "not supported: hash 1"},

          {"attribute 1", false, 1, 0, {}, {}, "unknown attribute: 1"},
          {"attribute past the last", false, 5, 0, {}, {}, "unknown attribute: 5"},
          {"negative attribute", false, -1, 0, {}, {}, "unknown attribute: -1"},
          {"write to an undefined attribute, const", true, 200, 128, {}, u16(1), kConstError},
      });
}

// No field has its default value, so a setter that touches the wrong field changes the rendered
// text. The entry type corresponds to number 4, which the list constructor and descriptor tests
// pass to rebuild this same entry.
HostEntry const kEntry(kKey, Vor::String8("Ethernet1"), 3, 5.5, Bridging::peerStaticMac);

// Works out what an entry should look like after a write: it copies kEntry, applies the edit
// through the direct setter and renders the copy. Comparing full texts also proves that the
// reflective write left the other fields alone. The shared kEntry is never modified.
std::string entryTextWith(std::function<void(HostEntry&)> const& edit) {
  HostEntry e = kEntry;
  edit(e);
  return Mlag::valueToStrep(e).stdString();
}

// Only intf, moves and entryType can be written by reflection. The key, the address and VLAN read
// through it, and lastMoveTime are read-only, so their writes end in "not supported" on a writable
// wrapper and in the const error on a const one.
TEST(ValueWrapperOps, HostEntry) {
  // A type error names different things depending on the cause. A missing value reports the
  // attribute, as in "type error: intf", while a value of the wrong type reports the type offered:
  // "type error: U16" for moves, which needs a U32 and is not widened. Entries have equality and
  // not, but no ordering, so operations 258 and 261 on attribute 0 count as an unknown attribute,
  // not as an unsupported operation.
  runOps<HostEntry>(
      kEntry,
      {
          {"get hostKey", false, 2, 0, {}, {}, "Mlag::HostEntryKey " + kKeyText},
          {"get address", false, 3, 0, {}, {}, "Orvek::EthAddr '00:1c:73:0a:0b:0c'"},
          {"get vlanId", false, 4, 0, {}, {}, "U16 5"},
          {"get intf", false, 5, 0, {}, {}, "Vor::String8 'Ethernet1'"},
          {"get moves", true, 6, 0, {}, {}, "U32 3"},
          {"get lastMoveTime", false, 7, 0, {}, {}, "double 5.5"},
          {"get entryType", false, 8, 0, {}, {}, "Bridging::EntryType 'peerStaticMac'"},

          {"set intf", false, 5, 128, {}, str("Po2"), "none", entryTextWith([](HostEntry& e) { e.intfIs("Po2"); })},
          {"set moves", false, 6, 128, {}, u32(9), "none", entryTextWith([](HostEntry& e) { e.movesIs(9); })},
          {"set entryType to an undeclared number", false, 8, 128, {},
           enumW<Bridging::EntryType>(Bridging::_fwkType_EntryType(), 99), "none",
           entryTextWith([](HostEntry& e) { e.entryTypeIs(static_cast<Bridging::EntryType>(99)); })},
          {"set intf without a value", false, 5, 128, {}, {}, "type error: intf"},
          {"set moves to a U16", false, 6, 128, {}, u16(9), "type error: U16"},
          {"set entryType to an MLAG state", false, 8, 128, {},
           enumW<Mlag::MlagState>(Mlag::_fwkType_MlagState(), 1), "type error: MlagState"},
          {"set hostKey", false, 2, 128, {}, keyW(HostEntryKey()), "not supported: hostKey 128"},
          {"set address", false, 3, 128, {}, eth(kAddrMax), "not supported: address 128"},
          {"set vlanId", false, 4, 128, {}, u16(1), "not supported: vlanId 128"},
          {"set lastMoveTime", false, 7, 128, {}, dbl(1), "not supported: lastMoveTime 128"},
          {"set intf, const", true, 5, 128, {}, str("Po2"), kConstError},
          {"set lastMoveTime, const", true, 7, 128, {}, dbl(1), kConstError},
          {"set intf with an index", false, 5, 128, u32(0), str("Po2"), "bad index: intf"},
          {"remove from intf", false, 5, 129, {}, {}, "not supported: intf 129"},

          {"equal", false, 0, 256, entryW(kEntry), {}, "bool True"},
          {"not equal", true, 0, 257, entryW(HostEntry()), {}, "bool True"},
          {"not, of an entry that is not the default", false, 0, 262, {}, {}, "bool False"},
          {"not, of the default entry", false, 0, 262, {}, {}, "bool True", "", HostEntry()},
          {"greater is not an entry's", false, 0, 258, entryW(kEntry), {}, "unknown attribute: 0"},
          {"less or equal is not an entry's", false, 0, 261, entryW(kEntry), {}, "unknown attribute: 0"},
          {"equal to a key", false, 0, 256, keyW(kKey), {}, "type error: HostEntryKey"},
          {"equal without an operand", false, 0, 256, {}, {}, "type error: vorOpArg"},
          {"attribute 1", false, 1, 0, {}, {}, "unknown attribute: 1"},
          {"attribute past the last", false, 9, 0, {}, {}, "unknown attribute: 9"},
      });
}

// Attributes 2 and 3 are two names for one string, so both reads give 'Ethernet1', and neither can
// be written. The wrapper is a type of its own: a bare string holding the same text is not
// accepted as the operand of equal.
TEST(ValueWrapperOps, IntfConfig) {
  IntfConfig const config(Vor::String8("Ethernet1"));
  runOps<IntfConfig>(
      config,
      {
          {"get value", false, 2, 0, {}, {}, "Vor::String8 'Ethernet1'"},
          {"get mlag", true, 3, 0, {}, {}, "Vor::String8 'Ethernet1'"},
          {"get value with an index", false, 2, 0, u32(0), {}, "bad index: value"},
          {"set value", false, 2, 128, {}, str("x"), "not supported: value 128"},
          {"set mlag", false, 3, 128, {}, str("x"), "not supported: mlag 128"},
          {"set value, const", true, 2, 128, {}, str("x"), kConstError},
          {"equal", false, 0, 256, configW("Ethernet1"), {}, "bool True"},
          {"not equal", false, 0, 257, configW("Ethernet2"), {}, "bool True"},
          {"equal to the bare string", false, 0, 256, str("Ethernet1"), {}, "type error: Vor::String8"},
          {"not, of a non-empty string", false, 0, 262, {}, {}, "bool False"},
          {"not, of the empty string", false, 0, 262, {}, {}, "bool True", "", IntfConfig()},
          {"less is not a configuration's", false, 0, 259, configW("x"), {}, "unknown attribute: 0"},
          {"attribute past the last", false, 4, 0, {}, {}, "unknown attribute: 4"},
      });
}

// The held delay is 7 and the argument is 5 so that the valueToStrep rows can tell them apart. The
// attribute renders the delay passed in its list, and an answer of '7' would mean that it had used
// the wrapper's own value.
TEST(ValueWrapperOps, ReloadDelay) {
  ReloadDelay const seven(Mlag::reloadDelayConfigured, 7);
  // It differs from the sample in both type and number, so it serves as the unequal operand and as
  // the valueToStrep argument. The rows can share one wrapper because none of those operations
  // changes it.
  Ptr<GenericIf> const five = delayW(ReloadDelay(Mlag::reloadDelayUnconfigured, 5));
  // For valueToStrep, an empty list and a list holding a null element fail alike, with the
  // parameter's name "reloadDelay". A second element is reported as an unknown argument under the
  // method's name, and an element of another type under the name of that type.
  runOps<ReloadDelay>(
      seven,
      {
          {"get reloadDelayType", false, 2, 0, {}, {}, "Mlag::ReloadDelayType 'reloadDelayConfigured'"},
          {"get delay", false, 3, 0, {}, {}, "double 7"},
          {"set reloadDelayType", false, 2, 128, {},
           enumW<Mlag::ReloadDelayType>(Mlag::_fwkType_ReloadDelayType(), 0), "not supported: reloadDelayType 128"},
          {"set delay", false, 3, 128, {}, dbl(1), "not supported: delay 128"},
          {"set delay, const", true, 3, 128, {}, dbl(1), kConstError},

          {"valueToStrep of its argument, not of the held value", false, 4, 0, list({five}), {}, "Vor::String8 '5'"},
          {"valueToStrep, const", true, 4, 0, list({five}), {}, "Vor::String8 '5'"},
          {"valueToStrep with an empty list", false, 4, 0, list({}), {}, "type error: reloadDelay"},
          {"valueToStrep with an empty element", false, 4, 0, list({nullptr}), {}, "type error: reloadDelay"},
          {"valueToStrep with two elements", false, 4, 0, list({five, five}), {}, "unknown argument: valueToStrep"},
          {"valueToStrep of an interface configuration", false, 4, 0, list({configW("x")}), {},
           "type error: IntfConfig"},
          {"valueToStrep without a list", false, 4, 0, {}, {}, "type error: Vor::GenericIf::List_"},
          {"valueToStrep with op 1", false, 4, 1, list({five}), {}, "not supported: valueToStrep 1"},
          {"valueToStrep written", false, 4, 128, list({five}), {}, "not supported: valueToStrep 128"},

          {"equal", false, 0, 256, delayW(seven), {}, "bool True"},
          {"not equal", false, 0, 257, five, {}, "bool True"},
          {"not, of a configured delay", false, 0, 262, {}, {}, "bool False"},
          {"not, of the default delay", false, 0, 262, {}, {}, "bool True", "", ReloadDelay()},
          {"greater is not a delay's", false, 0, 258, five, {}, "unknown attribute: 0"},
          {"attribute past the last", false, 5, 0, {}, {}, "unknown attribute: 5"},
      });
}

// Unlike a host entry, every attribute of a status can be written, its time included. The sample
// gives each field a value of its own, and the two link states differ, so mixing up the local and
// the peer one would be noticed.
TEST(ValueWrapperOps, IntfStatus) {
  IntfStatus status;
  status.statusIs(Mlag::linkActive);
  status.localLinkStatusIs(Interface::linkUp);
  status.peerIntfNameIs("PeerEthernet7");
  status.peerIntfEnabledStateIs(Interface::enabled);
  status.peerLinkStatusIs(Interface::linkDown);
  status.lastChangeTimeIs(1.5);
  status.changeCountIs(2);
  // Plays the part for a status that entryTextWith plays for an entry. It captures by reference,
  // which is sound because the rows call it while the table is being built and status is still
  // alive and unchanged.
  auto const with = [&](std::function<void(IntfStatus&)> const& edit) {
    IntfStatus s = status;
    edit(s);
    return Mlag::valueToStrep(s).stdString();
  };
  // One descriptor serves attributes 3 and 6, which share the enumeration; number 1 stands for
  // linkDown and 2 for linkUp. Attribute 2 has a different enumeration, so an operand made with
  // this descriptor is refused there with "type error: LinkStatus".
  auto* const linkStatus = Interface::_fwkType_LinkStatus();
  // The written values reach for the edges: 4294967295 is the largest U32, -3.25 shows that a
  // negative time is kept, and the numbers 9 and 7 match no declared enumerator yet are stored.
  // Type checks stay exact all the same, so a U64 holding 1 is refused for changeCount.
  runOps<IntfStatus>(
      status,
      {
          {"get status", false, 2, 0, {}, {}, "Mlag::MlagLinkStatus 'linkActive'"},
          {"get localLinkStatus", false, 3, 0, {}, {}, "Interface::LinkStatus 'linkUp'"},
          {"get peerIntfName", false, 4, 0, {}, {}, "Vor::String8 'PeerEthernet7'"},
          {"get peerIntfEnabledState", false, 5, 0, {}, {}, "Interface::IntfEnabledState 'enabled'"},
          {"get peerLinkStatus", false, 6, 0, {}, {}, "Interface::LinkStatus 'linkDown'"},
          {"get lastChangeTime", true, 7, 0, {}, {}, "double 1.5"},
          {"get changeCount", true, 8, 0, {}, {}, "U32 2"},

          {"set status", false, 2, 128, {}, enumW<Mlag::MlagLinkStatus>(Mlag::_fwkType_MlagLinkStatus(), 2), "none",
           with([](IntfStatus& s) { s.statusIs(Mlag::linkInactive); })},
          {"set status to an undeclared number", false, 2, 128, {},
           enumW<Mlag::MlagLinkStatus>(Mlag::_fwkType_MlagLinkStatus(), 9), "none",
           with([](IntfStatus& s) { s.statusIs(static_cast<Mlag::MlagLinkStatus>(9)); })},
          {"set localLinkStatus", false, 3, 128, {}, enumW<Interface::LinkStatus>(linkStatus, 1), "none",
           with([](IntfStatus& s) { s.localLinkStatusIs(Interface::linkDown); })},
          {"set localLinkStatus to an undeclared number", false, 3, 128, {},
           enumW<Interface::LinkStatus>(linkStatus, 7), "none",
           with([](IntfStatus& s) { s.localLinkStatusIs(static_cast<Interface::LinkStatus>(7)); })},
          {"set peerIntfName", false, 4, 128, {}, str("PeerEthernet8"), "none",
           with([](IntfStatus& s) { s.peerIntfNameIs("PeerEthernet8"); })},
          {"set peerIntfEnabledState", false, 5, 128, {},
           enumW<Interface::IntfEnabledState>(Interface::_fwkType_IntfEnabledState(), 2), "none",
           with([](IntfStatus& s) { s.peerIntfEnabledStateIs(Interface::shutdown); })},
          {"set peerLinkStatus", false, 6, 128, {}, enumW<Interface::LinkStatus>(linkStatus, 2), "none",
           with([](IntfStatus& s) { s.peerLinkStatusIs(Interface::linkUp); })},
          {"set lastChangeTime", false, 7, 128, {}, dbl(-3.25), "none",
           with([](IntfStatus& s) { s.lastChangeTimeIs(-3.25); })},
          {"set changeCount", false, 8, 128, {}, u32(4294967295u), "none",
           with([](IntfStatus& s) { s.changeCountIs(4294967295u); })},

          {"set status to a platform link status", false, 2, 128, {}, enumW<Interface::LinkStatus>(linkStatus, 1),
           "type error: LinkStatus"},
          {"set changeCount to a U64", false, 8, 128, {}, u64(1), "type error: U64"},
          {"set peerLinkStatus without a value", false, 6, 128, {}, {}, "type error: peerLinkStatus"},
          {"set changeCount, const", true, 8, 128, {}, u32(1), kConstError},
          {"get status with an index", false, 2, 0, u32(0), {}, "bad index: status"},
          {"count of changeCount", false, 8, 1, {}, {}, "not supported: changeCount 1"},

          {"equal", false, 0, 256, Ptr<GenericIf>(IntfStatus::GenericIf_::GenericIf_Is(status, false)), {},
           "bool True"},
          {"not equal", false, 0, 257, Ptr<GenericIf>(IntfStatus::GenericIf_::GenericIf_Is(IntfStatus(), true)), {},
           "bool True"},
          {"not, of the default status", false, 0, 262, {}, {}, "bool True", "", IntfStatus()},
          {"attribute past the last", false, 9, 0, {}, {}, "unknown attribute: 9"},
      });
}

// ---------------------------------------------------------------------------------------------
// What wrappers are made with, and what they hand out

TEST(ValueWrapper, GetsHandOutWrappersWithTheWrappersConstFlag) {
  // A value read from a wrapper must carry that wrapper's const flag. If it did not, code holding
  // a const entry could read hostKey and receive a writable wrapper. Both flag values are tried,
  // since a fixed true or a fixed false would pass one of them.
  for (bool const isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    Ptr<HostEntry::GenericIf_> const entry = HostEntry::GenericIf_::GenericIf_Is(kEntry, isConst);
    Ptr<GenericIf> const key = entry->attributeOp(Op(2, 0), nullptr, nullptr);
    // The cast fetches the concrete wrapper so that its flag and value can be examined directly.
    // ASSERT is needed here, because after a failed cast the next lines would dereference a null
    // pointer.
    auto const* keyWrapper = dynamic_cast<HostEntryKey::GenericIf_ const*>(key.ptr());
    ASSERT_NE(keyWrapper, nullptr);
    EXPECT_EQ(keyWrapper->isConst(), isConst);
    EXPECT_TRUE(keyWrapper->val() == kKey);
    EXPECT_EQ(keyWrapper->strRep(), kKeyText);
    EXPECT_TRUE(keyWrapper->hasNotificationActive());

    // The address comes back as a general value wrapper with no concrete class named here, so its
    // constness is found out by attempting a write that can never succeed.
    Ptr<GenericIf> const address = entry->attributeOp(Op(3, 0), nullptr, nullptr);
    EXPECT_EQ(refusesWrites(*address), isConst);

    Ptr<ReloadDelay::GenericIf_> const delay =
        ReloadDelay::GenericIf_::GenericIf_Is(ReloadDelay(Mlag::reloadDelayConfigured, 1), isConst);
    // Enumeration wrappers do not test for const on a write to the whole value, so refusesWrites
    // would give false for them whatever the flag. The flag is read from the concrete wrapper type
    // instead.
    auto const type = Vor::dynamicPtrCast<Mlag::ReloadDelayType_GenericIf_>(delay->attributeOp(Op(2, 0), nullptr, nullptr));
    ASSERT_TRUE(type);
    EXPECT_EQ(type->isConst(), isConst);
    EXPECT_EQ(type->val(), Mlag::reloadDelayConfigured);

    // A second enumeration from another value type, so that passing the flag on is not shown for
    // ReloadDelay alone. A default status is enough, as the flag is all that matters here.
    Ptr<IntfStatus::GenericIf_> const status = IntfStatus::GenericIf_::GenericIf_Is(IntfStatus(), isConst);
    auto const link = Vor::dynamicPtrCast<Mlag::MlagLinkStatus_GenericIf_>(status->attributeOp(Op(2, 0), nullptr, nullptr));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->isConst(), isConst);
  }
}

// Follows a value through three holders, the source object, its wrapper and a clone, and checks
// that a write to one does not reach the others. The second half does the same for constness: a
// clone keeps the flag, and replacing the whole value does not clear it.
TEST(ValueWrapper, CopiesAreIndependentAndValIsIgnoresTheConstFlag) {
  HostEntry source = kEntry;
  Ptr<HostEntry::GenericIf_> const original = HostEntry::GenericIf_::GenericIf_Is(source, false);
  Ptr<GenericIf> const copy = original->clone();
  // A successful write returns an empty pointer, and the assertion stops the test if the write did
  // not go through. The clone then reads 40, while the original wrapper and the source both still
  // hold the 3 moves they began with.
  ASSERT_EQ(copy->attributeOp(Op(6, 128), nullptr, u32(40)), Ptr<GenericIf>());
  EXPECT_EQ(describe(copy->attributeOp(Op(6, 0), nullptr, nullptr)), "U32 40");
  EXPECT_EQ(original->val().moves(), 3u);
  EXPECT_EQ(source.moves(), 3u);

  // Cloning is not a way round the const flag: the copy of a const wrapper refuses writes too. It
  // also begins with notification active, as a newly made wrapper does.
  Ptr<HostEntry::GenericIf_> const constWrapper = HostEntry::GenericIf_::GenericIf_Is(source, true);
  Ptr<GenericIf> const constCopy = constWrapper->clone();
  EXPECT_TRUE(refusesWrites(*constCopy));
  EXPECT_TRUE(constCopy->hasNotificationActive());
  // Calling clone through a pointer to const covers the const form of the method, whose result is
  // held as a pointer to const here. Equal text with different addresses shows a real second
  // object, not another reference to the first.
  Ptr<GenericIf const> const constView = constWrapper;
  Ptr<GenericIf const> const viewCopy = constView->clone();
  EXPECT_EQ(viewCopy->strRep(), constWrapper->strRep());
  EXPECT_NE(viewCopy.ptr(), constView.ptr());

  // A set through a const wrapper is refused and changes nothing; valIs replaces regardless.
  EXPECT_THROW(constWrapper->attributeOp(Op(6, 128), nullptr, u32(40)), Vor::GenericIfConstException);
  // The refusal comes before anything is stored, so the value is still the original 3 and not the
  // 40 that was offered.
  EXPECT_EQ(constWrapper->val().moves(), 3u);
  // valIs belongs to the typed wrapper and does not go through attributeOp, so the const test
  // there does not apply. The flag limits reflective writes only; code that holds the concrete
  // wrapper type can still replace the value.
  constWrapper->valIs(HostEntry());
  EXPECT_TRUE(!constWrapper->val());
  EXPECT_TRUE(constWrapper->isConst());

  // Repeats the valIs check on a type that holds a single string, where strRep shows the replaced
  // value directly, quotes included.
  Ptr<IntfConfig::GenericIf_> const config = IntfConfig::GenericIf_::GenericIf_Is(IntfConfig(), true);
  config->valIs(IntfConfig(Vor::String8("Ethernet3")));
  EXPECT_EQ(config->strRep(), "'Ethernet3'");
}

// The two flags are plain switches, not counters. Each is set twice to the same value and then
// undone once, which would leave a nesting counter at one instead of zero.
TEST(ValueWrapper, NotificationAndDeletionFlags) {
  Ptr<HostEntryKey::GenericIf_> const w = HostEntryKey::GenericIf_::GenericIf_Is(kKey, false);
  EXPECT_TRUE(w->hasNotificationActive());
  w->hasNotificationActiveIs(false);
  EXPECT_FALSE(w->hasNotificationActive());
  w->hasNotificationActiveIs(false);
  EXPECT_FALSE(w->hasNotificationActive());
  w->hasNotificationActiveIs(true);
  EXPECT_TRUE(w->hasNotificationActive());

  EXPECT_FALSE(w->vorMarkedForDeletion());
  w->vorDoZombieReactors(true);
  EXPECT_TRUE(w->vorMarkedForDeletion());
  // Marking a second time must not stack. The single call with false just below is expected to
  // clear the mark completely.
  w->vorDoZombieReactors(true);
  EXPECT_TRUE(w->vorMarkedForDeletion());
  w->vorDoZombieReactors(false);
  EXPECT_FALSE(w->vorMarkedForDeletion());
  // Neither flag touches the count or the value.
  EXPECT_EQ(w->references(), 1u);
  EXPECT_TRUE(w->val() == kKey);
}

// voidPtrIs answers for the wrapper's own descriptor only, and attributeId finds registered names.
TEST(ValueWrapper, OwnTypeAndAttributeNames) {
  // One row per value type. The wrapper is held through the general interface, while its
  // descriptor, the address of its value and its attribute ids come from the concrete type, so the
  // loop can test all types in the same way.
  struct Case {
    char const* shortName;
    Ptr<GenericIf> wrapper;
    Vor::VorType const* ownType;
    // Address of the value inside the wrapper, which voidPtrIs has to return. It stays valid
    // because the typed pointers declared below keep the wrappers alive until the test ends.
    void const* held;
    std::vector<std::pair<char const*, Vor::AttributeId>> names;
  };
  Ptr<HostEntryKey::GenericIf_> const key = HostEntryKey::GenericIf_::GenericIf_Is(kKey, false);
  // The entry is the one const wrapper in the list, which shows that voidPtrIs and attributeId
  // also answer for a const wrapper.
  Ptr<HostEntry::GenericIf_> const entry = HostEntry::GenericIf_::GenericIf_Is(kEntry, true);
  Ptr<IntfConfig::GenericIf_> const config = IntfConfig::GenericIf_::GenericIf_Is(IntfConfig(), false);
  Ptr<ReloadDelay::GenericIf_> const delay = ReloadDelay::GenericIf_::GenericIf_Is(ReloadDelay(), false);
  Ptr<IntfStatus::GenericIf_> const status = IntfStatus::GenericIf_::GenericIf_Is(IntfStatus(), false);
  // Constants and the packet data are wrapped by calling their constructors directly, where the
  // other types go through GenericIf_Is. The reference-counted pointer takes over the new object
  // in both cases.
  Ptr<Mlag::Constants::GenericIf_> const constants = new Mlag::Constants::GenericIf_(Mlag::Constants(), false);
  Ptr<Mlag::StpStablePktData::GenericIf_> const pkt =
      new Mlag::StpStablePktData::GenericIf_(Mlag::StpStablePktData(), false);
  Ptr<MlagIntfId::GenericIf_> const mlag = MlagIntfId::GenericIf_::GenericIf_Is(MlagIntfId(), false);
  // Ids count up from 2 in declaration order, as 0 means the whole value and 1 is not used.
  // MlagIntfId has three ranges, one for each level of its inheritance, set 128 apart: 2 to 8,
  // then from 128 + 2 = 130 to 135, then from 256 + 2 = 258 to 260. A new attribute in one level
  // thus leaves the ids of the other levels as they are.
  std::vector<Case> const cases = {
      {"HostEntryKey", key, HostEntryKey::_fwkType(), &key->val(), {{"vlanId", 2}, {"address", 3}, {"hash", 4}}},
      {"HostEntry", entry, HostEntry::_fwkType(), &entry->val(),
       {{"hostKey", 2}, {"address", 3}, {"vlanId", 4}, {"intf", 5}, {"moves", 6}, {"lastMoveTime", 7},
        {"entryType", 8}}},
      {"IntfConfig", config, IntfConfig::_fwkType(), &config->val(), {{"value", 2}, {"mlag", 3}}},
      {"ReloadDelay", delay, ReloadDelay::_fwkType(), &delay->val(),
       {{"reloadDelayType", 2}, {"delay", 3}, {"valueToStrep", 4}}},
      {"IntfStatus", status, IntfStatus::_fwkType(), &status->val(),
       {{"status", 2}, {"localLinkStatus", 3}, {"peerIntfName", 4}, {"peerIntfEnabledState", 5},
        {"peerLinkStatus", 6}, {"lastChangeTime", 7}, {"changeCount", 8}}},
      {"Constants", constants, Mlag::Constants::_fwkType(), &constants->val(),
       {{"udpHeartbeatPkt", 2}, {"udpHeartbeatPortId", 3}, {"udpHeartbeatDevName", 4}, {"udpStpStablePkt", 5},
        {"udpStpStablePortId", 6}, {"udpStpStableDevName", 7}}},
      {"StpStablePktData", pkt, Mlag::StpStablePktData::_fwkType(), &pkt->val(), {{"id", 2}, {"create", 3}}},
      {"MlagIntfId", mlag, MlagIntfId::_fwkType(), &mlag->val(),
       {{"stringValue", 2}, {"shortName", 3}, {"handleInitialized", 4}, {"defaultAttribute", 5}, {"intfId", 6},
        {"emptyIntfId", 7}, {"hash", 8}, {"typeId", 130}, {"typeIdIs", 131}, {"part", 132}, {"partIs", 133},
        {"parts", 134}, {"subType", 135}, {"isMlagIntfId", 258}, {"mlagId", 259}, {"mlagIntfIdType", 260}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.shortName);
    EXPECT_EQ(c.wrapper->type(), c.ownType);
    EXPECT_EQ(c.wrapper->voidPtrIs(c.ownType), c.held);
    // The lambda returns an empty pointer only to suit outcome; the expected result is the
    // exception. Its text names the wrapper's own type and not the type that was asked for, so the
    // message is the same here and in the next check.
    EXPECT_EQ(outcome([&]() -> Ptr<GenericIf> {
                c.wrapper->voidPtrIs(Vor::Builtin<U32>::_fwkType());
                return nullptr;
              }),
              std::string("type error: ") + c.shortName);
    // IntfId is the telling case for the MlagIntfId row. The two identifiers are closely related,
    // yet the wrapper gives out its raw pointer for its exact descriptor alone, so a caller cannot
    // read the value through a related type.
    EXPECT_EQ(outcome([&]() -> Ptr<GenericIf> {
                c.wrapper->voidPtrIs(Orvek::IntfId::_fwkType());
                return nullptr;
              }),
              std::string("type error: ") + c.shortName);
    for (auto const& [name, id] : c.names) EXPECT_EQ(c.wrapper->attributeId(Vor::Name(name)), id) << name;
    // An unregistered name throws and does not give back some reserved id, so a caller needs no
    // test for a "not found" number.
    EXPECT_THROW(c.wrapper->attributeId(Vor::Name("noSuchAttribute")), Vor::GenericIfUnknownAttrException);
  }
  // The derived attributes of a host entry are not names of its key, and the reverse.
  EXPECT_THROW(key->attributeId(Vor::Name("intf")), Vor::GenericIfUnknownAttrException);
}

// ---------------------------------------------------------------------------------------------
// List constructors

struct ListCase {
  char const* what;
  // A plain function pointer is enough, because each wrapper's genericIfListConstructor has this
  // same signature. That lets one table cover all eight value types.
  Ptr<GenericIf> (*construct)(Ptr<GenericIf const> const&);
  Ptr<GenericIf const> args;
  // Holds either the type and text of the wrapper that was made or the text of the error, in the
  // form outcome gives both. A row therefore needs no separate mark for whether it should fail.
  std::string expected;
};

// A list is either empty, which gives the default value, or it must be complete. There are no
// partial defaults: a key made from the VLAN alone fails with "type error: address" and does not
// get a zero address.
TEST(ValueListConstructor, PositionalArgumentsInDeclarationOrder) {
  auto const key = &HostEntryKey::GenericIf_::genericIfListConstructor;
  auto const entry = &HostEntry::GenericIf_::genericIfListConstructor;
  auto const config = &IntfConfig::GenericIf_::genericIfListConstructor;
  auto const delay = &ReloadDelay::GenericIf_::genericIfListConstructor;
  auto const status = &IntfStatus::GenericIf_::genericIfListConstructor;
  auto const constants = &Mlag::Constants::GenericIf_::genericIfListConstructor;
  auto const pkt = &Mlag::StpStablePktData::GenericIf_::genericIfListConstructor;
  auto const mlag = &MlagIntfId::GenericIf_::genericIfListConstructor;
  // Number 1 is reloadDelayConfigured. The text of a delay shows just its number, so the rows here
  // cannot see the type; the ReloadDelay call in the descriptor test compares the whole value and
  // does cover it.
  Ptr<GenericIf> const configured = enumW<Mlag::ReloadDelayType>(Mlag::_fwkType_ReloadDelayType(), 1);
  Ptr<GenericIf> const staticMac = enumW<Bridging::EntryType>(Bridging::_fwkType_EntryType(), 1);
  std::string const defaultKey = "Value('Mlag::HostEntryKey', ** {'vlanId': 0, 'address': '00:00:00:00:00:00'})";

  // A missing or null element is reported by its parameter name, an element of the wrong type by
  // the type it has, and a surplus one as an unknown argument under the short name of the
  // constructed type. With arguments swapped, the first mismatch wins, hence "EthAddr". Status,
  // constants and packet data take no arguments, so for them even a null element is one too many.
  // A null list, or another wrapper in its place, fails before any element is looked at.
  std::vector<ListCase> const cases = {
      {"key from nothing", key, list({}), "Mlag::HostEntryKey " + defaultKey},
      {"key from both arguments", key, list({u16(5), eth(kAddrA)}), "Mlag::HostEntryKey " + kKeyText},
      {"key without its address", key, list({u16(5)}), "type error: address"},
      {"key with an empty first element", key, list({nullptr, eth(kAddrA)}), "type error: vlanId"},
      {"key with an empty second element", key, list({u16(5), nullptr}), "type error: address"},
      {"key with a U32 vlan", key, list({u32(5), eth(kAddrA)}), "type error: U32"},
      {"key with arguments swapped", key, list({eth(kAddrA), u16(5)}), "type error: EthAddr"},
      {"key with a third argument", key, list({u16(5), eth(kAddrA), u16(1)}), "unknown argument: HostEntryKey"},
      {"key without a list", key, nullptr, "type error: Vor::GenericIf::List_"},
      {"key from a U16 in place of a list", key, u16(5), "type error: Vor::GenericIf::List_"},

      {"entry from nothing", entry, list({}), "Mlag::HostEntry " + Mlag::valueToStrep(HostEntry()).stdString()},
      {"entry from all five", entry, list({keyW(kKey), str("Ethernet1"), u32(3), dbl(5.5), enumW<Bridging::EntryType>(Bridging::_fwkType_EntryType(), 4)}),
       "Mlag::HostEntry " + Mlag::valueToStrep(kEntry).stdString()},
      {"entry without its entry type", entry, list({keyW(kKey), str("Ethernet1"), u32(3), dbl(5.5)}),
       "type error: entryType"},
      {"entry with only its key", entry, list({keyW(kKey)}), "type error: intf"},
      {"entry with a sixth argument", entry,
       list({keyW(kKey), str("Ethernet1"), u32(3), dbl(5.5), staticMac, u32(0)}), "unknown argument: HostEntry"},
      {"entry with a U32 time", entry, list({keyW(kKey), str("Ethernet1"), u32(3), u32(5), staticMac}),
       "type error: U32"},

      {"configuration from nothing", config, list({}), "Mlag::IntfConfig ''"},
      {"configuration from a string", config, list({str("Ethernet1")}), "Mlag::IntfConfig 'Ethernet1'"},
      {"configuration with an empty element", config, list({nullptr}), "type error: value"},
      {"configuration with two strings", config, list({str("a"), str("b")}), "unknown argument: IntfConfig"},

      {"delay from nothing", delay, list({}), "Mlag::ReloadDelay 0"},
      {"delay from both arguments", delay, list({configured, dbl(300)}), "Mlag::ReloadDelay 300"},
      {"delay without its delay", delay, list({configured}), "type error: delay"},
      {"delay with a third argument", delay, list({configured, dbl(300), dbl(1)}), "unknown argument: ReloadDelay"},
      {"delay with a U32 type", delay, list({u32(1), dbl(300)}), "type error: U32"},

      {"status from nothing", status, list({}), "Mlag::IntfStatus " + Mlag::valueToStrep(IntfStatus()).stdString()},
      {"status from anything", status, list({u32(1)}), "unknown argument: IntfStatus"},
      {"status without a list", status, nullptr, "type error: Vor::GenericIf::List_"},

      {"constants from nothing", constants, list({}), "Mlag::Constants "},
      {"constants from anything", constants, list({nullptr}), "unknown argument: Constants"},
      {"constants without a list", constants, str("x"), "type error: Vor::GenericIf::List_"},
      {"packet data from nothing", pkt, list({}), "Mlag::StpStablePktData " +
                                                       Mlag::valueToStrep(Mlag::StpStablePktData()).stdString()},
      {"packet data from anything", pkt, list({u8(1)}), "unknown argument: StpStablePktData"},

      {"identifier from nothing", mlag, list({}), "Orvek::MlagIntfId 4294967295"},
      {"identifier from a name", mlag, list({str("Mlag5")}), "Orvek::MlagIntfId 272629765"},
      {"identifier with an empty element", mlag, list({nullptr}), "type error: stringValue"},
      {"identifier with two names", mlag, list({str("Mlag5"), str("Mlag6")}), "unknown argument: MlagIntfId"},
      {"identifier from a name outside the scheme", mlag, list({str("Bogus5")}),
       "range error: invalid interface name 'Bogus5'"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the lambda so that the wrapper outlives the call. If construction throws,
    // the assignment never happens and made stays empty, which is how failing rows skip the checks
    // below.
    Ptr<GenericIf> made;
    EXPECT_EQ(outcome([&] { return made = c.construct(c.args); }), c.expected);
    if (made) {
      // The list constructors take no const flag, and what they make is writable. A caller that
      // needs a const wrapper has to use another way of making one.
      EXPECT_FALSE(refusesWrites(*made));
      EXPECT_TRUE(made->hasNotificationActive());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Descriptors

// The three forms of genericIf: from a raw value (the default when null) with the const flag
// asked for; from an argument list, never const; from text, parsed whole.
template <class T>
void checkDescriptor(char const* shortName, char const* qualifiedName, T const& sample, std::string const& text,
                     Ptr<GenericIf const> const& args, T const& fromArgs) {
  using W = typename T::GenericIf_;
  SCOPED_TRACE(shortName);
  // The descriptor is asked for twice and compared by address: there is one object per type, and
  // type checks elsewhere can rely on pointer identity.
  auto const* d = T::_fwkType();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, T::_fwkType());
  EXPECT_EQ(sample.fwkType(), d);
  EXPECT_EQ(d->name(), Vor::Name(shortName));
  EXPECT_EQ(Vor::VorType::qualifiedName(d), Vor::Name(qualifiedName));
  // Looking up the qualified name must lead back to this very descriptor. It shows that the type
  // is registered under its full name, which is the only link between the text of a type name and
  // its C++ type.
  EXPECT_EQ(Vor::VorType::typeNode(Vor::Name(qualifiedName)), d);
  EXPECT_EQ(d->scope(), nullptr);

  for (bool const isConst : {false, true}) {
    SCOPED_TRACE(isConst);
    // The cast picks the overload. A bare nullptr would convert to either pointer parameter, the
    // raw value or the argument list, and the two treat null in opposite ways: here it gives a
    // default value, while a null list is an error.
    auto const fromNull = Vor::dynamicPtrCast<W>(d->genericIf(static_cast<void const*>(nullptr), isConst));
    ASSERT_TRUE(fromNull);
    EXPECT_TRUE(fromNull->val() == T());
    EXPECT_EQ(fromNull->isConst(), isConst);
    EXPECT_TRUE(fromNull->hasNotificationActive());

    // A local copy supplies the raw pointer, and the address comparison below shows that the
    // wrapper holds a value of its own and does not point into the caller's object.
    T source = sample;
    auto const fromRaw = Vor::dynamicPtrCast<W>(d->genericIf(static_cast<void const*>(&source), isConst));
    ASSERT_TRUE(fromRaw);
    EXPECT_TRUE(fromRaw->val() == sample);
    EXPECT_NE(&fromRaw->val(), &source);
    EXPECT_EQ(fromRaw->isConst(), isConst);

    // The requested flag is passed but has no effect in this form: the result must be writable in
    // both rounds of the loop, the one with isConst true included.
    auto const fromList = Vor::dynamicPtrCast<W>(d->genericIf(args.ptr(), isConst));
    ASSERT_TRUE(fromList);
    EXPECT_TRUE(fromList->val() == fromArgs);
    EXPECT_FALSE(fromList->isConst());

    // The text form honours the flag, unlike the list form just above. It compares with sample and
    // not with fromArgs, because the text describes every field, even for types whose list
    // constructor accepts no arguments.
    auto const fromText = Vor::dynamicPtrCast<W>(d->genericIf(Vor::String8(text), isConst));
    ASSERT_TRUE(fromText);
    EXPECT_TRUE(fromText->val() == sample);
    EXPECT_EQ(fromText->isConst(), isConst);
    EXPECT_TRUE(fromText->hasNotificationActive());
  }
  // One character after a complete value is enough to refuse the text. Columns count from zero, so
  // the error points at the added character: "'Ethernet1'" is 11 characters long and the junk is
  // reported at column 11.
  std::string const junk = text + ";";
  EXPECT_EQ(outcome([&] { return d->genericIf(Vor::String8(junk), false); }),
            "range error: junk at column " + std::to_string(text.size()) + " deserializing " + junk);
  // Null stands for "no list" in this overload and is refused, which sets it apart from an empty
  // list that asks for the default value.
  EXPECT_EQ(outcome([&] { return d->genericIf(static_cast<GenericIf const*>(nullptr), false); }),
            "type error: Vor::GenericIf::List_");
}

// For each type the call supplies a sample, the text that parses to it, and an argument list with
// the value that list gives. Where a list can describe the whole value, sample and list result are
// the same; where the constructor takes no arguments, the list result is the default.
TEST(ValueDescriptor, ThreeWaysToMakeAWrapper) {
  HostEntryKey const key(9, kAddrA);
  checkDescriptor<HostEntryKey>("HostEntryKey", "Mlag::HostEntryKey", key, Mlag::valueToStrep(key).stdString(),
                                list({u16(9), eth(kAddrA)}), key);
  checkDescriptor<HostEntry>("HostEntry", "Mlag::HostEntry", kEntry, Mlag::valueToStrep(kEntry).stdString(),
                             list({keyW(kKey), str("Ethernet1"), u32(3), dbl(5.5),
                                   enumW<Bridging::EntryType>(Bridging::_fwkType_EntryType(), 4)}),
                             kEntry);
  // A configuration is written as a bare quoted string, without the Value('...') form, so the text
  // here is given by hand and is the same as the wrapper's strRep.
  IntfConfig const config(Vor::String8("Ethernet1"));
  checkDescriptor<IntfConfig>("IntfConfig", "Mlag::IntfConfig", config, "'Ethernet1'", list({str("Ethernet1")}),
                              config);
  ReloadDelay const delay(Mlag::reloadDelayConfigured, 300);
  checkDescriptor<ReloadDelay>("ReloadDelay", "Mlag::ReloadDelay", delay, Mlag::valueToStrep(delay).stdString(),
                               list({enumW<Mlag::ReloadDelayType>(Mlag::_fwkType_ReloadDelayType(), 1), dbl(300)}),
                               delay);
  // Two fields are set so that the sample differs from the default. If the parser ignored its
  // input and returned a default status, the comparison with sample would fail, even though the
  // list form is expected to give exactly that default.
  IntfStatus status;
  status.statusIs(Mlag::linkConfigured);
  status.changeCountIs(8);
  checkDescriptor<IntfStatus>("IntfStatus", "Mlag::IntfStatus", status, Mlag::valueToStrep(status).stdString(),
                              list({}), IntfStatus());
  checkDescriptor<Mlag::Constants>("Constants", "Mlag::Constants", Mlag::Constants(),
                                   "Value('Mlag::Constants', ** {})", list({}), Mlag::Constants());
  Mlag::StpStablePktData pkt;
  pkt.idIs(3);
  checkDescriptor<Mlag::StpStablePktData>("StpStablePktData", "Mlag::StpStablePktData", pkt,
                                          Mlag::valueToStrep(pkt).stdString(), list({}), Mlag::StpStablePktData());
  // The text uses the full Value form with the raw number, not the name. For Mlag5 the number is
  // 272629765, or 0x10400005: the top byte 0x10 is the type code 16 and the low bits hold the 5.
  MlagIntfId const mlag5(Vor::String8("Mlag5"));
  checkDescriptor<MlagIntfId>("MlagIntfId", "Orvek::MlagIntfId", mlag5,
                              "Value('Orvek::MlagIntfId', ** {'intfId': 272629765})", list({str("Mlag5")}), mlag5);
}

// The seven value types of the Mlag namespace are roots of their own. The interface identifier is
// the exception, and the base it has is GenericIntfId, not IntfId.
TEST(ValueDescriptor, OnlyTheInterfaceIdentifierHasABase) {
  for (Vor::VorType const* d :
       std::initializer_list<Vor::VorType const*>{HostEntryKey::_fwkType(), HostEntry::_fwkType(),
                                                  IntfConfig::_fwkType(), ReloadDelay::_fwkType(),
                                                  IntfStatus::_fwkType(), Mlag::Constants::_fwkType(),
                                                  Mlag::StpStablePktData::_fwkType()}) {
    EXPECT_EQ(d->base(), nullptr) << d->name();
  }
  Vor::VorType* const base = Orvek::GenericIntfId::_fwkType();
  EXPECT_EQ(MlagIntfId::_fwkType()->base(), base);
  // The link must be there in both directions. A count of exactly one also rules out the
  // descriptor being added again on a later call to _fwkType, which this file makes many times.
  auto const& derived = base->derivedTypes();
  EXPECT_EQ(std::count(derived.begin(), derived.end(), MlagIntfId::_fwkType()), 1);
}

// Two renderings exist for a delay. The wrapper's strRep gives "300" and loses the type, while the
// free function Mlag::valueToStrep gives a form that the descriptor can read. Code that stores a
// delay as text and reads it back has to use the second.
TEST(ValueDescriptor, StrRepOfAReloadDelayIsItsDelayAloneAndDoesNotParseBack) {
  ReloadDelay const delay(Mlag::reloadDelayConfigured, 300);
  Ptr<ReloadDelay::GenericIf_> const w = ReloadDelay::GenericIf_::GenericIf_Is(delay, false);
  EXPECT_EQ(w->strRep(), "300");
  // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
  // with". The rest of the message is left open and may change without breaking the test.
  EXPECT_EQ(outcome([&] { return ReloadDelay::_fwkType()->genericIf(w->strRep(), false); }).rfind(
                "range error: expected \" Value\"", 0),
            0u);
  // Goes through the full form and compares the whole value, so the type is shown to survive the
  // trip and not just the 300.
  Ptr<GenericIf> const back = ReloadDelay::_fwkType()->genericIf(Mlag::valueToStrep(delay), false);
  EXPECT_TRUE(Vor::dynamicPtrCast<ReloadDelay::GenericIf_>(back)->val() == delay);
}

// ---------------------------------------------------------------------------------------------
// Constants and the STP-stable packet data

TEST(ConstantsWrapper, ConstantsAreReadOnlyAndAllValuesAreEqual) {
  // The doubled backslashes put the literal characters \x80 into the expected text. That is how
  // the string's representation shows a byte that is not printable; the packet itself holds one
  // byte there, not four characters.
  std::string const pkt = "Vor::String8 'udpHeartbeat\\x80\\xc0\\x80'";
  // The type has no state that could differ between two objects, so this separately made wrapper
  // must compare equal to the tested one. It is const, which makes no difference for an operand.
  Ptr<GenericIf> const other = new Mlag::Constants::GenericIf_(Mlag::Constants(), true);
  // Constants can be read like attributes but never written, on a writable wrapper either. For the
  // same lack of state, not is true for every value and not equal is always false. The last row
  // writes to undefined attribute 8 on a const wrapper and still expects the const error, as
  // constness is tested before the attribute id.
  runOps<Mlag::Constants>(
      Mlag::Constants(),
      {
          {"udpHeartbeatPkt", false, 2, 0, {}, {}, pkt},
          {"udpHeartbeatPortId", false, 3, 0, {}, {}, "U32 4096"},
          {"udpHeartbeatDevName", true, 4, 0, {}, {}, "Vor::String8 'mlag_hb'"},
          {"udpStpStablePkt", false, 5, 0, {}, {}, "Vor::String8 'udpStpStable\\x80\\xc0\\x80'"},
          {"udpStpStablePortId", false, 6, 0, {}, {}, "U32 4095"},
          {"udpStpStableDevName", true, 7, 0, {}, {}, "Vor::String8 'stp_stable'"},
          {"set udpHeartbeatPortId", false, 3, 128, {}, u32(1), "not supported: udpHeartbeatPortId 128"},
          {"set udpHeartbeatPortId, const", true, 3, 128, {}, u32(1), kConstError},
          {"get with an index", false, 6, 0, u32(0), {}, "bad index: udpStpStablePortId"},
          {"count of a constant", false, 2, 1, {}, {}, "not supported: udpHeartbeatPkt 1"},
          {"equal", false, 0, 256, other, {}, "bool True"},
          {"not equal", false, 0, 257, other, {}, "bool False"},
          {"not", true, 0, 262, {}, {}, "bool True"},
          {"equal without an operand", false, 0, 256, {}, {}, "type error: vorOpArg"},
          {"equal to packet data", false, 0, 256,
           Ptr<GenericIf>(new Mlag::StpStablePktData::GenericIf_(Mlag::StpStablePktData(), false)), {},
           "type error: StpStablePktData"},
          {"greater", false, 0, 258, other, {}, "unknown attribute: 0"},
          {"attribute 1", false, 1, 0, {}, {}, "unknown attribute: 1"},
          {"attribute past the last", false, 8, 0, {}, {}, "unknown attribute: 8"},
          {"write past the last, const", true, 8, 128, {}, {}, kConstError},
      });

  EXPECT_EQ(Mlag::Constants::udpHeartbeatPortId(), 4096u);
  EXPECT_EQ(Mlag::Constants::udpStpStablePortId(), 4095u);
  // Each packet is 12 letters followed by 3 bytes, which makes 15. The length is asserted first
  // because the checks below index up to position 14 and would otherwise read past the end of a
  // shorter string.
  for (Vor::String8 const& packet : {Mlag::Constants::udpHeartbeatPkt(), Mlag::Constants::udpStpStablePkt()}) {
    ASSERT_EQ(packet.size(), 15u);
    // The cast to U8 matters where char is signed: the byte 0x80 would then read as -128 and never
    // equal 128.
    EXPECT_EQ(static_cast<U8>(packet[12]), 0x80);
    EXPECT_EQ(static_cast<U8>(packet[13]), 0xC0);
    EXPECT_EQ(static_cast<U8>(packet[14]), 0x80);
  }
  EXPECT_EQ(Mlag::Constants::udpHeartbeatPkt().view().substr(0, 12), "udpHeartbeat");
  EXPECT_EQ(Mlag::Constants::udpStpStablePkt().view().substr(0, 12), "udpStpStable");
  EXPECT_EQ(Mlag::Constants::udpHeartbeatDevName().size(), 7u);
  EXPECT_EQ(Mlag::Constants::udpStpStableDevName().size(), 10u);

  // The packet read through the wrapper holds the same 15 bytes.
  Ptr<GenericIf> const w = new Mlag::Constants::GenericIf_(Mlag::Constants(), false);
  // Reading the attribute gives the text as a wrapper; voidPtrIs with the String8 descriptor then
  // reaches the string inside. This compares the bytes themselves, where the rows above compare an
  // escaped rendering. The wrapper in got has to stay alive while the pointer is used.
  Ptr<GenericIf> const got = w->attributeOp(Op(2, 0), nullptr, nullptr);
  EXPECT_EQ(*static_cast<Vor::String8 const*>(got->voidPtrIs(Vor::Builtin<Vor::String8>::_fwkType())),
            Mlag::Constants::udpHeartbeatPkt());
}

// Both fields are single bytes and, unlike the constants, can be written. The type check does not
// narrow: a U16 holding 5 would fit into a byte but is refused.
TEST(ConstantsWrapper, StpStablePktDataFieldsAreSettableBytes) {
  Mlag::StpStablePktData data;
  data.idIs(4);
  data.createIs(1);
  // Builds the expected data from nothing instead of editing a copy, which is enough for two
  // fields. Each write row passes the untouched field at its old value, so with(255, 1) says that
  // create must still be 1 after id is set.
  auto const with = [&](U8 id, U8 create) {
    Mlag::StpStablePktData d;
    d.idIs(id);
    d.createIs(create);
    return Mlag::valueToStrep(d).stdString();
  };
  // The writes cover both ends of the range, 255 for id and 0 for create. Zero needs a row of its
  // own, as it must count as a real value, while a missing value gives "type error: create".
  runOps<Mlag::StpStablePktData>(
      data,
      {
          {"get id", false, 2, 0, {}, {}, "U8 4"},
          {"get create", true, 3, 0, {}, {}, "U8 1"},
          {"set id", false, 2, 128, {}, u8(255), "none", with(255, 1)},
          {"set create", false, 3, 128, {}, u8(0), "none", with(4, 0)},
          {"set id to a U16", false, 2, 128, {}, u16(5), "type error: U16"},
          {"set create without a value", false, 3, 128, {}, {}, "type error: create"},
          {"set id, const", true, 2, 128, {}, u8(1), kConstError},
          {"get id with an index", false, 2, 0, u8(0), {}, "bad index: id"},
          {"equal", false, 0, 256,
           Ptr<GenericIf>(new Mlag::StpStablePktData::GenericIf_(data, false)), {}, "bool True"},
          {"not equal", false, 0, 257,
           Ptr<GenericIf>(new Mlag::StpStablePktData::GenericIf_(Mlag::StpStablePktData(), false)), {},
           "bool True"},
          {"not, of non-zero data", false, 0, 262, {}, {}, "bool False"},
          {"not, of zero data", false, 0, 262, {}, {}, "bool True", "", Mlag::StpStablePktData()},
          {"attribute past the last", false, 4, 0, {}, {}, "unknown attribute: 4"},
      });
}

// ---------------------------------------------------------------------------------------------
// The MLAG interface identifier

TEST(MlagIntfIdWrapper, OwnAndInheritedAttributes) {
  // All three levels of attributes are exercised on one held value, Mlag5. Many of the inherited
  // ones are functions of an identifier passed in the list and do not read the held value, so the
  // rows pass other names, such as Ethernet3/1, to show which of the two was used.
  MlagIntfId const mlag5(Vor::String8("Mlag5"));
  // The hash is computed from a plain IntfId of the same name: the derived type must hash exactly
  // as the base identifier does.
  std::string const hash = "U32 " + std::to_string(IntfId(Vor::String8("Mlag5")).hash());
  // handleInitialized returns nothing but replaces the held value, from 272629765 to 272629767 for
  // Mlag7. It is called with operation 0, which is no write, so it changes even a const wrapper.
  // typeIdIs and partIs, despite their names, return a new identifier and leave the held one
  // alone: type 16 turns Ethernet1 into Mlag1, and part 0 set to 9 turns Ethernet3/1 into
  // Ethernet9/1. In the subType row, 5 is widened to 64 bits before the shift, since shifting a
  // 32-bit value by 32 is undefined.
  runOps<MlagIntfId>(
      mlag5,
      {
          {"stringValue", false, 2, 0, {}, {}, "Vor::String8 'Mlag5'"},
          {"stringValue of the default", false, 2, 0, {}, {}, "Vor::String8 ''", "", MlagIntfId()},
          {"shortName", true, 3, 0, {}, {}, "Vor::String8 'Et3/1'", "", MlagIntfId(Vor::String8("Ethernet3/1"))},
          {"set stringValue", false, 2, 128, {}, str("Mlag6"), "not supported: stringValue 128"},
          {"shortName with an index", false, 3, 0, u8(0), {}, "bad index: shortName"},

          {"handleInitialized", false, 4, 0, list({str("Mlag7")}), {}, "none", "272629767"},
          {"handleInitialized, const", true, 4, 0, list({str("Mlag7")}), {}, "none", "272629767"},
          {"handleInitialized with an empty list", false, 4, 0, list({}), {}, "type error: stringValue"},
          {"handleInitialized with two names", false, 4, 0, list({str("Mlag7"), str("Mlag8")}), {},
           "unknown argument: handleInitialized"},
          {"handleInitialized with a name outside the scheme", false, 4, 0, list({str("Bogus")}), {},
           "range error: invalid interface name 'Bogus'"},
          {"handleInitialized without a list", false, 4, 0, {}, {}, "type error: Vor::GenericIf::List_"},
          {"handleInitialized written", false, 4, 128, list({str("Mlag7")}), {},
           "not supported: handleInitialized 128"},
          {"handleInitialized written, const", true, 4, 128, list({str("Mlag7")}), {}, kConstError},

          {"defaultAttribute", false, 5, 0, {}, {}, "Vor::String8 'stringValue'"},
          {"set defaultAttribute", false, 5, 128, {}, str("x"), "not supported: defaultAttribute 128"},

          {"intfId", false, 6, 0, {}, {}, "U64 272629765"},
          {"set intfId", false, 6, 128, {}, u64(272629766), "none", "272629766"},
          {"set intfId, const", true, 6, 128, {}, u64(272629766), kConstError},
          {"set intfId without a value", false, 6, 128, {}, {}, "type error: intfId"},
          {"set intfId to a U32", false, 6, 128, {}, u32(1), "type error: U32"},
          {"intfId with an index", false, 6, 128, u8(0), u64(1), "bad index: intfId"},
          {"count of intfId", false, 6, 1, {}, {}, "not supported: intfId 1"},

          {"emptyIntfId", false, 7, 0, {}, {}, "U64 4294967295"},
          {"set emptyIntfId", false, 7, 128, {}, u64(0), "not supported: emptyIntfId 128"},

          {"hash", false, 8, 0, list({}), {}, hash},
          {"hash with an argument", false, 8, 0, list({str("Mlag5")}), {}, "unknown argument: hash"},
          {"hash with op 1, before its list", false, 8, 1, {}, {}, "not supported: hash 1"},

          {"typeId of its argument", false, 130, 0, list({intfId("Ethernet3/1")}), {}, "U8 1"},
          {"typeId without its argument", false, 130, 0, list({}), {}, "type error: intfId"},
          {"typeId of a name in place of an identifier", false, 130, 0, list({str("Ethernet1")}), {},
           "type error: Vor::String8"},
          {"typeIdIs leaves the held value alone", false, 131, 0, list({intfId("Ethernet1"), u8(16)}), {},
           "Orvek::IntfId 'Mlag1'"},
          {"typeIdIs without the type", false, 131, 0, list({intfId("Ethernet1")}), {}, "type error: typeId"},
          {"part", false, 132, 0, list({intfId("Ethernet3/1"), u8(1)}), {}, "U32 1"},
          {"part without an index", false, 132, 0, list({intfId("Ethernet3/1")}), {}, "type error: index"},
          {"partIs leaves the held value alone", false, 133, 0, list({intfId("Ethernet3/1"), u8(0), u32(9)}), {},
           "Orvek::IntfId 'Ethernet9/1'"},
          {"partIs without the part", false, 133, 0, list({intfId("Ethernet3/1"), u8(0)}), {}, "type error: part"},
          {"partIs with a fourth argument", false, 133, 0, list({intfId("Ethernet3/1"), u8(0), u32(9), u8(0)}), {},
           "unknown argument: partIs"},
          {"parts", false, 134, 0, list({intfId("Ethernet1/2/3")}), {}, "U8 3"},
          {"subType", false, 135, 0, list({intfIdRaw((U64(5) << 32) | 0x01400001u)}), {}, "U8 5"},
          {"subType written", false, 135, 128, list({intfId("Ethernet1")}), {}, "not supported: subType 128"},

          {"isMlagIntfId of an MLAG identifier", false, 258, 0, list({intfId("Mlag9")}), {}, "bool True"},
          {"isMlagIntfId of an Ethernet identifier", false, 258, 0, list({intfId("Ethernet1")}), {}, "bool False"},
          {"isMlagIntfId looks at its argument, not the held value", false, 258, 0, list({intfId("Ethernet1")}), {},
           "bool False", "", mlag5},
          {"isMlagIntfId with two elements", false, 258, 0, list({intfId("Mlag9"), intfId("Mlag9")}), {},
           "unknown argument: isMlagIntfId"},
          {"isMlagIntfId written, before its operand", false, 258, 128, {}, {}, "not supported: isMlagIntfId 128"},
          {"mlagId", false, 259, 0, list({intfId("Mlag65535")}), {}, "U16 65535"},
          {"mlagId of its argument", true, 259, 0, list({intfId("Mlag42")}), {}, "U16 42"},
          // Reached by name, another kind of identifier is refused rather than stopping the process.
          {"mlagId of an Ethernet identifier", false, 259, 0, list({intfId("Ethernet1")}), {},
           "not supported: mlagId 0"},
          {"mlagId without its argument", false, 259, 0, list({}), {}, "type error: intfId"},
          {"mlagIntfIdType", false, 260, 0, {}, {}, "U8 16"},
          {"mlagIntfIdType, const", true, 260, 0, {}, {}, "U8 16"},
          {"set mlagIntfIdType", false, 260, 128, {}, u8(1), "not supported: mlagIntfIdType 128"},
          {"count of mlagIntfIdType", false, 260, 1, {}, {}, "not supported: mlagIntfIdType 1"},
          {"mlagIntfIdType with an index", false, 260, 0, u8(0), {}, "bad index: mlagIntfIdType"},
          {"mlagIntfIdType with an index and a write", false, 260, 128, u8(0), u8(1), "bad index: mlagIntfIdType"},
          {"set mlagIntfIdType, const", true, 260, 128, {}, u8(1), kConstError},

          {"attribute 1", false, 1, 0, {}, {}, "unknown attribute: 1"},
          {"attribute past the identifier level", false, 9, 0, {}, {}, "unknown attribute: 9"},
          {"attribute below the base level", false, 129, 0, {}, {}, "unknown attribute: 129"},
          {"attribute past the base level", false, 136, 0, {}, {}, "unknown attribute: 136"},
          {"attribute between the levels", false, 257, 0, {}, {}, "unknown attribute: 257"},
          {"attribute past the own level", false, 261, 0, {}, {}, "unknown attribute: 261"},
      });
}

// Unlike most of the value types above, the identifier has the full set of comparisons. Each
// ordering is tried against a lower and a higher neighbour or an equal one, so a strict comparison
// cannot pass for one that allows equality.
TEST(MlagIntfIdWrapper, WholeValueComparisons) {
  MlagIntfId const mlag5(Vor::String8("Mlag5"));
  // The operand must be a MlagIntfId wrapper. A plain IntfId made from the same name "Mlag5" is
  // refused as a type error and is not reported as unequal, so a mix-up of the two types cannot
  // pass for a false result.
  runOps<MlagIntfId>(
      mlag5,
      {
          {"equal", false, 0, 256, mlagW("Mlag5"), {}, "bool True"},
          {"equal to another", false, 0, 256, mlagW("Mlag6"), {}, "bool False"},
          {"not equal", false, 0, 257, mlagW("Mlag6"), {}, "bool True"},
          {"greater than a lower", false, 0, 258, mlagW("Mlag4"), {}, "bool True"},
          {"greater than a higher", false, 0, 258, mlagW("Mlag6"), {}, "bool False"},
          {"greater than an equal", false, 0, 258, mlagW("Mlag5"), {}, "bool False"},
          {"less than a higher", false, 0, 259, mlagW("Mlag6"), {}, "bool True"},
          {"less than a lower", false, 0, 259, mlagW("Mlag4"), {}, "bool False"},
          {"greater or equal to an equal", false, 0, 260, mlagW("Mlag5"), {}, "bool True"},
          {"greater or equal to a higher", false, 0, 260, mlagW("Mlag6"), {}, "bool False"},
          {"less or equal to an equal", true, 0, 261, mlagW("Mlag5"), {}, "bool True"},
          {"less or equal to a lower", false, 0, 261, mlagW("Mlag4"), {}, "bool False"},
          {"not, of an identifier", false, 0, 262, {}, {}, "bool False"},
          {"not, of the default", false, 0, 262, {}, {}, "bool True", "", MlagIntfId()},
          {"equal to a plain identifier", false, 0, 256, intfId("Mlag5"), {}, "type error: IntfId"},
          {"less without an operand", false, 0, 259, {}, {}, "type error: vorOpArg"},
          {"write on the whole value, const", true, 0, 128, {}, {}, kConstError},
      });
}

// strRep gives the raw number without quotes or type, which differs both from the stringValue
// attribute, which gives 'Mlag5', and from the Value form that the descriptor parses.
TEST(MlagIntfIdWrapper, StrRepIsTheBareNumber) {
  EXPECT_EQ(mlagW("Mlag5")->strRep(), "272629765");
  EXPECT_EQ(mlagW("")->strRep(), "4294967295");
}

TEST(MlagIntfIdFunctions, KindTestAndMlagNumber) {
  // The names include other kinds whose number is 16, the same as the MLAG type code, so confusing
  // the part with the type would show. Mlag0 and Mlag65535 are the two ends of the 16-bit range
  // that mlagId returns.
  struct Case {
    char const* name;
    bool isMlag;
  } const cases[] = {
      {"Ethernet1", false},   {"Port-Channel16", false}, {"Vlan16", false},     {"Vxlan1", false},
      {"Management1", false}, {"PeerEthernet16", false}, {"PeerPort-Channel1", false}, {"", false},
      {"Mlag0", true},        {"Mlag16", true},          {"Mlag65535", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    IntfId const id{Vor::String8(c.name)};
    EXPECT_EQ(MlagIntfId::isMlagIntfId(id), c.isMlag);
    // The guard is required: mlagId ends the process for any other kind of identifier, so calling
    // it for Ethernet1 would stop the whole run and not just fail one row.
    if (c.isMlag) {
      EXPECT_EQ(MlagIntfId::mlagId(id), Orvek::GenericIntfId::part(id, 0));
    }
  }
  // Only the type code decides.
  EXPECT_TRUE(MlagIntfId::isMlagIntfId(Orvek::GenericIntfId::typeIdIs(IntfId(Vor::String8("Ethernet1/2")), 16)));
  // For an MLAG identifier the number is simply part 0, so Mlag42 gives 42. The type code 16 below
  // is the value that isMlagIntfId looks for.
  EXPECT_EQ(MlagIntfId::mlagId(IntfId(Vor::String8("Mlag42"))), 42);
  EXPECT_EQ(MlagIntfId::mlagIntfIdType(), 16);
}

// Calling mlagId directly and reaching it by attribute differ on purpose-built input: the direct
// call has a precondition and stops the process when it is broken, while attribute 259 throws "not
// supported: mlagId 0" for the same Ethernet1. GoogleTest runs suites whose names end in DeathTest
// before the others.
TEST(MlagIntfIdDeathTest, MlagIdOfAnotherKindStopsTheProcess) {
  // The statement runs in a child process, and the pattern is matched against what that child
  // writes to its error stream. The parentheses are escaped because the text is a regular
  // expression; without the backslashes they would form groups and not match the printed
  // condition.
  EXPECT_DEATH((void)MlagIntfId::mlagId(IntfId(Vor::String8("Ethernet1"))),
               "MlagIntfId::mlagIntfIdType\\(\\) == typeId\\( intfId \\)");
}

}  // namespace
