// Interface identifiers: one 64-bit number per interface name.
//
// Raw layout of an identifier:
//   bits  0..21  the name's numbers ("parts"), packed by part count:
//                  1 part:  part0 = bits 0..21
//                  2 parts: part0 = bits 11..21, part1 = bits 0..10
//                  3 parts: part0 = bits 14..21, part1 = bits 7..13, part2 = bits 0..6
//   bits 22..23  part count, 1 to 3
//   bits 24..31  type code
//   bits 32..39  sub-type, 0 for every name below
//   bits 40..63  0
//
// Names (type code, name, short name, part counts):
//    1  Ethernet<a>[/<b>[/<c>]]      Et...          1 to 3
//    2  Port-Channel<n>              Po<n>          1
//    3  Vlan<n>                      Vl<n>          1
//    4  Vxlan<n>                     Vx<n>          1
//    5  Management<a>[/<b>]          Ma...          1 or 2
//   10  PeerEthernet<a>[/<b>[/<c>]]  PeerEt...      1 to 3   (the peer's Ethernet)
//   11  PeerPort-Channel<n>          PeerPo<n>      1        (the peer's Port-Channel)
//   16  Mlag<n>                      Mlag<n>        1, n below 65536
//
// Numbers are decimal without leading zeros. The empty name is the raw value 0xFFFFFFFF. A name
// outside this scheme, or a number too large for its slot, raises Vor::RangeException naming
// the name. An identifier whose raw value is outside the scheme prints as "IntfId(0x<raw>)".
#pragma once

#include <compare>
#include <ostream>

#include "Vor/HashMap.h"
#include "Vor/NboAttrLog.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Orvek {

class IntfId {
 public:
  // The empty name.
  IntfId() = default;
  explicit IntfId(Vor::String8 const& name);
  // In line, as its writer below: a key read or written per entry costs no call.
  IntfId(Vor::NboAttrLog::In* in, Vor::StreamBogon) : raw_(in->nextVarU64()) {}

  // Replaces the identifier with that of `name`.
  void handleInitialized(Vor::String8 const& name);

  Vor::String8 stringValue() const;
  Vor::String8 shortName() const;

  U64 intfId() const { return raw_; }
  void intfIdIs(U64 raw) { raw_ = raw; }

  U32 hash() const { return Vor::mixHash(raw_); }

  // Ordered by raw value.
  friend bool operator==(IntfId const&, IntfId const&) = default;
  friend auto operator<=>(IntfId const&, IntfId const&) = default;
  // True for the empty name.
  bool operator!() const { return raw_ == kEmpty; }

  static Vor::VorType* _fwkType();

 private:
  static constexpr U64 kEmpty = 0xFFFFFFFFu;
  U64 raw_ = kEmpty;
};

std::ostream& operator<<(std::ostream& os, IntfId const& id);
// The name, quoted like a string.
Vor::String8 valueToStrep(IntfId const& id);
IntfId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IntfId const*);
// The raw value as a U64 of as few bytes as it needs (raw identifiers fill four bytes or fewer).
inline Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, IntfId const& id) {
  out->writeVarU64(id.intfId());
  return out;
}

// The fields of an identifier, read and replaced one at a time.
class GenericIntfId {
 public:
  static U8 typeId(IntfId id);
  static IntfId typeIdIs(IntfId id, U8 typeId);
  // Part `index` (0 first) of an identifier with parts(id) parts; another index raises
  // Vor::RangeException.
  static U32 part(IntfId id, U8 index);
  // The identifier with part `index` replaced; an index out of range, or a number too large for
  // the slot, raises Vor::RangeException.
  static IntfId partIs(IntfId id, U8 index, U32 part);
  static U8 parts(IntfId id);
  static U8 subType(IntfId id);

  // Its attribute queue lists the attributes of an identifier and the functions above.
  static Vor::VorType* _fwkType();
};

class EthIntfId {
 public:
  static bool isEthIntfId(IntfId id);
};

class PortChannelIntfId {
 public:
  static bool isPortChannelIntfId(IntfId id);
};

// The peer's Ethernet interfaces. The conversions keep the parts and change the type code; an
// identifier of the wrong kind raises Vor::RangeException.
class PeerEthIntfId {
 public:
  static bool isPeerEthIntfId(IntfId id);
  static IntfId toPeerEthIntfId(IntfId ethId);
  static IntfId fromPeerEthIntfId(IntfId peerEthId);
};

// The peer's Port-Channels, converted like PeerEthIntfId.
class PeerPortChannelIntfId {
 public:
  static bool isPeerPortChannelIntfId(IntfId id);
  static IntfId toPeerPortChannelIntfId(IntfId portChannelId);
  static IntfId fromPeerPortChannelIntfId(IntfId peerPortChannelId);
};

}  // namespace Orvek
