/*
 * Converts Ethernet addresses between six raw bytes, text, streams and a 64-bit interface
 * identifier. Text from a quoted sequence or from a generic argument list goes through
 * parseEthAddr(), so both accept the same spellings and fail with the same exception. Output text
 * is always the colon form, whichever form was read.
 */
#include "Orvek/EthAddr.h"

#include "PlatformType.h"

namespace Orvek {

namespace {

// Gives -1 for a character that is not a hex digit, which parseGroups() uses to find the end of a
// group.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `groups` hex numbers of 1 to `maxDigits` digits separated by `separator`, each giving
// `maxDigits / 2` bytes. False when the text is not exactly that.
bool parseGroups(std::string_view text, int groups, std::size_t maxDigits, char separator, U8 (&out)[6]) {
  std::size_t i = 0;
  int byte = 0;
  for (int g = 0; g < groups; ++g) {
    if (g) {
      if (i == text.size() || text[i] != separator) return false;
      ++i;
    }
    std::size_t const start = i;
    U32 value = 0;
    // Stops after maxDigits digits, so an extra digit is left over and fails the separator or end
    // check.
    while (i < text.size() && i - start < maxDigits && hexValue(text[i]) >= 0) {
      value = value * 16 + static_cast<U32>(hexValue(text[i]));
      ++i;
    }
    if (i == start) return false;
    // Emits the high byte first: with maxDigits 4, "1a2b" gives 0x1a then 0x2b, and the short
    // group "1" gives 0x00 then 0x01.
    for (int b = static_cast<int>(maxDigits / 2) - 1; b >= 0; --b) out[byte++] = static_cast<U8>(value >> (8 * b));
  }
  return i == text.size();
}

EthAddr parseEthAddr(Vor::String8 const& text) {
  U8 bytes[6] = {};
  // A failed first attempt may leave some bytes written; the second overwrites all six when it
  // succeeds.
  if (!parseGroups(text.view(), 6, 2, ':', bytes) && !parseGroups(text.view(), 3, 4, '.', bytes)) {
    Vor::throwRangeException("invalid Ethernet address " + Vor::valueToStrep(text));
  }
  return EthAddr(bytes);
}

}  // namespace

EthAddr::EthAddr(Vor::NboAttrLog::In* in, Vor::StreamBogon) { in->nextBytes(bytes_, sizeof bytes_); }

Vor::String8 EthAddr::stringValue() const {
  return Vor::format("%02x:%02x:%02x:%02x:%02x:%02x", bytes_[0], bytes_[1], bytes_[2], bytes_[3], bytes_[4],
                     bytes_[5]);
}

U32 EthAddr::hash() const {
  U64 x = 0;
  // Packs the address into the low 48 bits, first byte highest, before mixing.
  for (U8 b : bytes_) x = (x << 8) | b;
  return PlatformDetail::mixHash(x);
}

U64 EthAddr::eui64() const {
  // Flips the universal/local bit of the first byte and puts ff:fe in the middle:
  // 00:1c:73:00:00:01 becomes 0x021c73fffe000001.
  U8 const eui[8] = {static_cast<U8>(bytes_[0] ^ 0x02), bytes_[1], bytes_[2], 0xff, 0xfe, bytes_[3], bytes_[4],
                     bytes_[5]};
  U64 x = 0;
  for (U8 b : eui) x = (x << 8) | b;
  return x;
}

std::ostream& operator<<(std::ostream& os, EthAddr const& addr) { return os << addr.stringValue(); }

Vor::String8 valueToStrep(EthAddr const& addr) { return Vor::valueToStrep(addr.stringValue()); }

EthAddr sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthAddr const*) {
  return parseEthAddr(Vor::sequenceToValue(pos, end, static_cast<Vor::String8 const*>(nullptr)));
}

Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, EthAddr const& addr) {
  out->writeBytes(addr.bytes(), 6);
  return out;
}

namespace {

EthAddr ethAddrFromList(Vor::GenericIf::ArgList& args) {
  return parseEthAddr(args.next<Vor::String8>("stringValue", Vor::Builtin<Vor::String8>::_fwkType()));
}

using EthAddrWrapper = PlatformDetail::ValueWrapper<EthAddr, ethAddrFromList>;

class EthAddrType : public Vor::ValueTypeDescriptor<EthAddr, EthAddrWrapper> {
 public:
  EthAddrType() : ValueTypeDescriptor(Vor::Name("EthAddr"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

EthAddrType* ethAddrType = nullptr;

}  // namespace

Vor::VorType* EthAddr::_fwkType() { return PlatformDetail::platformDescriptor(ethAddrType, "Orvek::EthAddr"); }

}  // namespace Orvek
