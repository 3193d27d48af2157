/*
 * Converts IPv4 addresses between the stored network-order word, text and streams. Work that
 * depends on numeric value, such as formatting, hashing and ordering, first goes through
 * hostOrderOf(), while stream code copies the stored bytes unchanged. Both text inputs share
 * parseIpAddr().
 */
#include "Orvek/IpAddr.h"

#include <cstring>

#include "PlatformType.h"

namespace Orvek {

namespace {

// Builds the number from the bytes in memory, so the result is the same on hosts of either byte
// order.
U32 hostOrderOf(U32 word) {
  U8 octets[4];
  std::memcpy(octets, &word, sizeof octets);
  return (U32(octets[0]) << 24) | (U32(octets[1]) << 16) | (U32(octets[2]) << 8) | U32(octets[3]);
}

// Four decimal octets separated by dots, each 0 to 255 without leading zeros.
IpAddr parseIpAddr(Vor::String8 const& text) {
  std::string_view const s = text.view();
  U32 address = 0;
  std::size_t i = 0;
  bool ok = true;
  for (int octet = 0; octet < 4 && ok; ++octet) {
    if (octet) {
      ok = i < s.size() && s[i] == '.';
      ++i;
    }
    std::size_t const start = i;
    // At most three digits are read, so value cannot pass 999 and never overflows; a fourth digit
    // fails the next check.
    U32 value = 0;
    while (ok && i < s.size() && i - start < 3 && s[i] >= '0' && s[i] <= '9') value = value * 10 + U32(s[i++] - '0');
    // Rejects empty octets, values such as 256 and leading zeros such as "01". Testing i > start
    // first ensures s[start] exists.
    ok = ok && i > start && value <= 255 && !(s[start] == '0' && i - start > 1);
    address = (address << 8) | value;
  }
  // The length test catches trailing text after a valid fourth octet.
  if (!ok || i != s.size()) Vor::throwRangeException("invalid IP address " + Vor::valueToStrep(text));
  return IpAddr::fromHostOrder(address);
}

}  // namespace

IpAddr::IpAddr(Vor::NboAttrLog::In* in, Vor::StreamBogon) { in->nextBytes(&word_, sizeof word_); }

IpAddr IpAddr::fromHostOrder(U32 address) {
  // Lays the octets out in memory order, the reverse of hostOrderOf().
  U8 const octets[4] = {U8(address >> 24), U8(address >> 16), U8(address >> 8), U8(address)};
  U32 word;
  std::memcpy(&word, octets, sizeof word);
  return IpAddr(word);
}

Vor::String8 IpAddr::stringValue() const {
  U32 const a = hostOrderOf(word_);
  return Vor::format("%u.%u.%u.%u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff);
}

U32 IpAddr::hash() const { return PlatformDetail::mixHash(hostOrderOf(word_)); }

std::strong_ordering operator<=>(IpAddr const& a, IpAddr const& b) {
  return hostOrderOf(a.word_) <=> hostOrderOf(b.word_);
}

std::ostream& operator<<(std::ostream& os, IpAddr const& addr) { return os << addr.stringValue(); }

Vor::String8 valueToStrep(IpAddr const& addr) { return Vor::valueToStrep(addr.stringValue()); }

IpAddr sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IpAddr const*) {
  return parseIpAddr(Vor::sequenceToValue(pos, end, static_cast<Vor::String8 const*>(nullptr)));
}

Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, IpAddr const& addr) {
  U32 const word = addr.value();
  // The word already lies in network order, so its bytes go out without swapping.
  out->writeBytes(&word, sizeof word);
  return out;
}

namespace {

IpAddr ipAddrFromList(Vor::GenericIf::ArgList& args) {
  return parseIpAddr(args.next<Vor::String8>("stringValue", Vor::Builtin<Vor::String8>::_fwkType()));
}

using IpAddrWrapper = PlatformDetail::ValueWrapper<IpAddr, ipAddrFromList>;

class IpAddrType : public Vor::ValueTypeDescriptor<IpAddr, IpAddrWrapper> {
 public:
  IpAddrType() : ValueTypeDescriptor(Vor::Name("IpAddr"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

IpAddrType* ipAddrType = nullptr;

}  // namespace

Vor::VorType* IpAddr::_fwkType() { return PlatformDetail::platformDescriptor(ipAddrType, "Orvek::IpAddr"); }

}  // namespace Orvek
