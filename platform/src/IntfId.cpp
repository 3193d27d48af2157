/*
 * Packs an interface name into one integer and unpacks it again. The low 22 bits hold one to three
 * numbers, the next two bits their count, the next eight the interface type, and the sub-type sits
 * above bit 31. rawOfName() and nameOfRaw() share the kKinds table and slotOf(), so the two
 * directions agree on the layout. GenericIntfId reads and edits single fields of that integer, and
 * the peer conversions change just the type field.
 */
#include "Orvek/IntfId.h"

#include <cctype>

#include "PlatformType.h"

namespace Orvek {

namespace {

// Stands for the empty name. Its type field reads 255, which kKinds does not contain, so no parsed
// name can produce it.
constexpr U64 kEmptyRaw = 0xFFFFFFFFu;
constexpr unsigned kTypeShift = 24;
constexpr unsigned kPartCountShift = 22;
constexpr unsigned kSubTypeShift = 32;

constexpr U8 kEthernet = 1;
constexpr U8 kPortChannel = 2;
constexpr U8 kPeerEthernet = 10;
constexpr U8 kPeerPortChannel = 11;

// One row per interface type: its spellings and how many numbers, separated by slashes, may follow
// the prefix.
struct Kind {
  U8 type;
  char const* name;
  char const* shortName;
  U8 minParts;
  U8 maxParts;
  // Bits the number of a one-part name may use; the slot has 22.
  unsigned singlePartBits;
};

// Type numbers are part of the raw value, so changing one changes the meaning of identifiers
// already built. maxParts must not exceed 3, the size of the arrays in rawOfName() and of the slot
// table.
constexpr Kind kKinds[] = {
    {kEthernet, "Ethernet", "Et", 1, 3, 22},
    {kPortChannel, "Port-Channel", "Po", 1, 1, 22},
    {3, "Vlan", "Vl", 1, 1, 22},
    {4, "Vxlan", "Vx", 1, 1, 22},
    {5, "Management", "Ma", 1, 2, 22},
    {kPeerEthernet, "PeerEthernet", "PeerEt", 1, 3, 22},
    {kPeerPortChannel, "PeerPort-Channel", "PeerPo", 1, 1, 22},
    {16, "Mlag", "Mlag", 1, 1, 16},
};

Kind const* kindOfType(U8 type) {
  for (Kind const& k : kKinds)
    if (k.type == type) return &k;
  return nullptr;
}

// Matches the long name exactly, including case. Short names are for output, so "Et1" does not
// parse.
Kind const* kindOfName(std::string_view prefix) {
  for (Kind const& k : kKinds)
    if (prefix == k.name) return &k;
  return nullptr;
}

// Where part `index` of a `count`-part identifier sits.
struct Slot {
  unsigned shift;
  unsigned bits;
};

// Needs count from 1 to 3 and index below count, since neither is checked here. Earlier parts take
// higher bits, so identifiers of one type and count sort numerically by their parts.
Slot slotOf(U8 count, U8 index) {
  static constexpr Slot kSlots[3][3] = {{{0, 22}}, {{11, 11}, {0, 11}}, {{14, 8}, {7, 7}, {0, 7}}};
  return kSlots[count - 1][index];
}

// The cast to U8 drops the sub-type bits that lie above the type.
U8 typeOf(U64 raw) { return static_cast<U8>(raw >> kTypeShift); }
U8 partCountOf(U64 raw) { return static_cast<U8>((raw >> kPartCountShift) & 0x3); }
U32 partOf(U64 raw, U8 count, U8 index) {
  Slot const slot = slotOf(count, index);
  return static_cast<U32>((raw >> slot.shift) & ((U64(1) << slot.bits) - 1));
}

[[noreturn]] void throwBadName(Vor::String8 const& name, Vor::String8 const& why) {
  Vor::String8 message = "invalid interface name " + Vor::valueToStrep(name);
  if (!why.empty()) message += ": " + why;
  Vor::throwRangeException(message);
}

// Splits the name at its first digit, looks up the prefix, reads the numbers, then packs them.
// Ethernet3/2/1 has type 1 and count 3, and its parts give 3 << 14, 2 << 7 and 1, so the result is
// 0x01c0c101.
U64 rawOfName(Vor::String8 const& name) {
  if (name.empty()) return kEmptyRaw;
  std::string_view const text = name.view();
  std::size_t const firstDigit = text.find_first_of("0123456789");
  if (firstDigit == std::string_view::npos) throwBadName(name, "");
  Kind const* kind = kindOfName(text.substr(0, firstDigit));
  if (!kind) throwBadName(name, "");

  U64 numbers[3] = {};
  std::string_view digits[3];
  U8 count = 0;
  std::size_t i = firstDigit;
  while (true) {
    std::size_t const start = i;
    U64 value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Anything past 2^22 is too large for every slot; stop growing well before overflow.
      if (value <= 0xFFFFFFFFu) value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    // Rejects a missing number, as in "Ethernet1/", and leading zeros, as in "Ethernet01"; a lone
    // 0 is accepted. Each identifier thus has one accepted spelling.
    if (i == start || (text[start] == '0' && i - start > 1)) throwBadName(name, "");
    // Checked before the number is stored, which keeps count within the three-element arrays.
    if (count == kind->maxParts) throwBadName(name, "");
    // The digits are kept as typed for the error message, because value stops growing for very
    // long numbers.
    digits[count] = text.substr(start, i - start);
    numbers[count++] = value;
    if (i == text.size()) break;
    if (text[i] != '/') throwBadName(name, "");
    ++i;
  }
  if (count < kind->minParts) throwBadName(name, "");

  U64 raw = (U64(kind->type) << kTypeShift) | (U64(count) << kPartCountShift);
  for (U8 p = 0; p < count; ++p) {
    Slot const slot = slotOf(count, p);
    // A one-part name obeys its kind's own limit, which can be tighter than the slot: Mlag65535
    // fits in 16 bits, Mlag65536 raises.
    unsigned const bits = count == 1 ? kind->singlePartBits : slot.bits;
    if (numbers[p] >= (U64(1) << bits)) {
      throwBadName(name, Vor::String8(digits[p]) + Vor::format(" does not fit in %u bits", bits));
    }
    raw |= numbers[p] << slot.shift;
  }
  return raw;
}

// The name of a raw value, with the long or the short prefix; raw values outside the scheme
// get a form that shows the number.
Vor::String8 nameOfRaw(U64 raw, bool useShortName) {
  // Tested first, because the empty value would otherwise fail the kind lookup and print as a
  // number.
  if (raw == kEmptyRaw) return Vor::String8();
  // Any bit set at 32 or above means the value has no ordinary name, so the kind is not even
  // looked up.
  Kind const* kind = (raw >> kSubTypeShift) == 0 ? kindOfType(typeOf(raw)) : nullptr;
  U8 const count = partCountOf(raw);
  // The count tests come before partOf() so that a count of 0 never reaches slotOf(). Values that
  // rawOfName() could not have produced end up in the numeric form, which does not parse back.
  if (!kind || count < kind->minParts || count > kind->maxParts ||
      (count == 1 && partOf(raw, 1, 0) >= (U64(1) << kind->singlePartBits))) {
    return Vor::format("IntfId(0x%llx)", static_cast<unsigned long long>(raw));
  }
  Vor::String8 out = useShortName ? kind->shortName : kind->name;
  // For 0x01c0c101 this appends 3, /2 and /1 to the prefix, giving Ethernet3/2/1 or Et3/2/1.
  for (U8 p = 0; p < count; ++p) {
    if (p) out += '/';
    out += Vor::format("%u", partOf(raw, count, p));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IntfId

IntfId::IntfId(Vor::String8 const& name) : raw_(rawOfName(name)) {}

// Parsing finishes before the assignment, so a bad name raises and leaves the old identifier in
// place.
void IntfId::handleInitialized(Vor::String8 const& name) { raw_ = rawOfName(name); }

Vor::String8 IntfId::stringValue() const { return nameOfRaw(raw_, false); }

Vor::String8 IntfId::shortName() const { return nameOfRaw(raw_, true); }

std::ostream& operator<<(std::ostream& os, IntfId const& id) { return os << id.stringValue(); }

Vor::String8 valueToStrep(IntfId const& id) { return Vor::valueToStrep(id.stringValue()); }

// Reads a quoted string and then applies the same name checks as the constructor.
IntfId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IntfId const*) {
  return IntfId(Vor::sequenceToValue(pos, end, static_cast<Vor::String8 const*>(nullptr)));
}

namespace {

IntfId intfIdFromList(Vor::GenericIf::ArgList& args) {
  return IntfId(args.next<Vor::String8>("stringValue", Vor::Builtin<Vor::String8>::_fwkType()));
}

using IntfIdWrapper = PlatformDetail::ValueWrapper<IntfId, intfIdFromList>;

class IntfIdType : public Vor::ValueTypeDescriptor<IntfId, IntfIdWrapper> {
 public:
  IntfIdType() : ValueTypeDescriptor(Vor::Name("IntfId"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

IntfIdType* intfIdType = nullptr;

}  // namespace

Vor::VorType* IntfId::_fwkType() { return PlatformDetail::platformDescriptor(intfIdType, "Orvek::IntfId"); }

// ---------------------------------------------------------------------------------------------
// GenericIntfId

namespace {

// Guards slotOf(): a count of 0 makes every index fail, so part() and partIs() never look up a
// slot for it.
void checkPartIndex(IntfId id, U8 index) {
  U8 const count = partCountOf(id.intfId());
  if (index >= count) {
    Vor::throwRangeException(Vor::format("part index %u out of range for interface id 0x%llx with %u parts", index,
                                         static_cast<unsigned long long>(id.intfId()), count));
  }
}

}  // namespace

U8 GenericIntfId::typeId(IntfId id) { return typeOf(id.intfId()); }

// Replaces the eight type bits and keeps sub-type, count and parts. The new type is not checked
// against kKinds or its part limits. The argument is a copy, so the caller must use the returned
// identifier.
IntfId GenericIntfId::typeIdIs(IntfId id, U8 typeId) {
  U64 const raw = id.intfId();
  id.intfIdIs((raw & ~(U64(0xFF) << kTypeShift)) | (U64(typeId) << kTypeShift));
  return id;
}

U32 GenericIntfId::part(IntfId id, U8 index) {
  checkPartIndex(id, index);
  return partOf(id.intfId(), partCountOf(id.intfId()), index);
}

// Changes one number and keeps the count, so it cannot add or remove parts. The caller's
// identifier is untouched; the result is returned.
IntfId GenericIntfId::partIs(IntfId id, U8 index, U32 part) {
  checkPartIndex(id, index);
  Slot const slot = slotOf(partCountOf(id.intfId()), index);
  // For the middle of three parts the slot is 7 bits at shift 7, so the mask is 0x3f80.
  U64 const mask = ((U64(1) << slot.bits) - 1) << slot.shift;
  // Without this check a large part would spill into the neighbouring fields.
  if (part >= (U64(1) << slot.bits)) {
    Vor::throwRangeException(Vor::format("part %u does not fit in the %u bits of part %u", part, slot.bits, index));
  }
  id.intfIdIs((id.intfId() & ~mask) | (U64(part) << slot.shift));
  return id;
}

U8 GenericIntfId::parts(IntfId id) { return partCountOf(id.intfId()); }

// Takes the eight bits above the type; names parsed by rawOfName() have 0 here.
U8 GenericIntfId::subType(IntfId id) { return static_cast<U8>(id.intfId() >> kSubTypeShift); }

namespace {

// Describes the identifier's attributes and the GenericIntfId functions so they can be found by
// name at run time. Attribute ids and argument lists are written by hand and must be kept in step
// with the functions they describe.
class GenericIntfIdType : public Vor::VorType {
 public:
  GenericIntfIdType() : VorType(Vor::Name("GenericIntfId"), nullptr, nullptr, kValue) {
    Vor::VorType* const string8 = Vor::Builtin<Vor::String8>::_fwkType();
    Vor::VorType* const u8 = Vor::Builtin<U8>::_fwkType();
    Vor::VorType* const u32 = Vor::Builtin<U32>::_fwkType();
    Vor::VorType* const u64 = Vor::Builtin<U64>::_fwkType();
    Vor::VorType* const intfId = IntfId::_fwkType();
    // The attributes of an identifier.
    add("stringValue", string8, 2, {});
    add("shortName", string8, 3, {});
    add("handleInitialized", nullptr, 4, {{"stringValue", "Vor::String"}});
    add("defaultAttribute", string8, 5, {});
    add("intfId", u64, 6, {});
    add("emptyIntfId", u64, 7, {});
    add("hash", Vor::Builtin<U32>::_fwkType(), 8, {});
    // The functions on an identifier's fields.
    add("typeId", u8, 130, {{"intfId", "Orvek::IntfId"}});
    add("typeIdIs", intfId, 131, {{"intfId", "Orvek::IntfId"}, {"typeId", "U8"}});
    add("part", u32, 132, {{"intfId", "Orvek::IntfId"}, {"index", "U8"}});
    add("partIs", intfId, 133, {{"intfId", "Orvek::IntfId"}, {"index", "U8"}, {"part", "U32"}});
    add("parts", u8, 134, {{"intfId", "Orvek::IntfId"}});
    add("subType", u8, 135, {{"intfId", "Orvek::IntfId"}});
  }

 private:
  struct Arg {
    char const* name;
    char const* type;
  };

  // Builds one attribute and records it both in the attribute queue and in the type's own lookup.
  // Arguments are appended in call order, with name and type queues kept the same length.
  void add(char const* name, Vor::VorType* type, Vor::AttributeId id, std::initializer_list<Arg> args) {
    static constexpr Vor::VorAttr::AttrFlags kFlags{0x220001, 0x400};
    Vor::Ptr<Vor::VorAttr> attr = new Vor::VorAttr(this, Vor::Name(name), type, nullptr, kFlags, id);
    for (Arg const& arg : args) {
      attr->argNameQEnq(Vor::Name(arg.name));
      attr->argTypeQEnq(Vor::Name(arg.type));
    }
    attributeQEnq(attr);
    typeAttr()->attrInsert(attr);
  }
};

GenericIntfIdType* genericIntfIdType = nullptr;

}  // namespace

Vor::VorType* GenericIntfId::_fwkType() {
  return PlatformDetail::platformDescriptor(genericIntfIdType, "Orvek::GenericIntfId");
}

// ---------------------------------------------------------------------------------------------
// Kinds and peer forms

namespace {

// Checks the type, then swaps it, so Ethernet3/2/1 (0x01c0c101) becomes PeerEthernet3/2/1
// (0x0ac0c101). Both kinds of each pair used below allow the same part counts and widths, so a
// valid name stays valid. An identifier of another type raises, with its name in the message.
IntfId convertKind(IntfId id, U8 from, U8 to, char const* function, char const* expected) {
  if (typeOf(id.intfId()) != from) {
    Vor::throwRangeException(Vor::String8(function) + ": " + Vor::valueToStrep(id.stringValue()) + " is not " +
                             expected);
  }
  return GenericIntfId::typeIdIs(id, to);
}

}  // namespace

// Looks at the type field alone; part count and sub-type are not examined.
bool EthIntfId::isEthIntfId(IntfId id) { return typeOf(id.intfId()) == kEthernet; }

bool PortChannelIntfId::isPortChannelIntfId(IntfId id) { return typeOf(id.intfId()) == kPortChannel; }

bool PeerEthIntfId::isPeerEthIntfId(IntfId id) { return typeOf(id.intfId()) == kPeerEthernet; }

IntfId PeerEthIntfId::toPeerEthIntfId(IntfId ethId) {
  return convertKind(ethId, kEthernet, kPeerEthernet, "toPeerEthIntfId", "an Ethernet interface");
}

IntfId PeerEthIntfId::fromPeerEthIntfId(IntfId peerEthId) {
  return convertKind(peerEthId, kPeerEthernet, kEthernet, "fromPeerEthIntfId", "a peer Ethernet interface");
}

bool PeerPortChannelIntfId::isPeerPortChannelIntfId(IntfId id) { return typeOf(id.intfId()) == kPeerPortChannel; }

IntfId PeerPortChannelIntfId::toPeerPortChannelIntfId(IntfId portChannelId) {
  return convertKind(portChannelId, kPortChannel, kPeerPortChannel, "toPeerPortChannelIntfId",
                     "a Port-Channel interface");
}

IntfId PeerPortChannelIntfId::fromPeerPortChannelIntfId(IntfId peerPortChannelId) {
  return convertKind(peerPortChannelId, kPeerPortChannel, kPortChannel, "fromPeerPortChannelIntfId",
                     "a peer Port-Channel interface");
}

}  // namespace Orvek
