// Ethernet (MAC) addresses.
#pragma once

#include <compare>
#include <ostream>

#include "Vor/NboAttrLog.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Orvek {

class EthAddr {
 public:
  // 00:00:00:00:00:00.
  EthAddr() = default;
  EthAddr(U8 b0, U8 b1, U8 b2, U8 b3, U8 b4, U8 b5) : bytes_{b0, b1, b2, b3, b4, b5} {}
  explicit EthAddr(U8 const (&bytes)[6]) : EthAddr(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]) {}
  // Reads the six bytes in order.
  EthAddr(Vor::NboAttrLog::In* in, Vor::StreamBogon);

  // The six bytes, first byte first.
  U8 const* bytes() const { return bytes_; }

  // "xx:xx:xx:xx:xx:xx" in lower-case hex.
  Vor::String8 stringValue() const;
  U32 hash() const;
  // The modified EUI-64 interface identifier: ff:fe inserted after the third byte and the
  // universal/local bit of the first byte flipped; the first byte is the most significant.
  U64 eui64() const;

  // Ordered bytewise.
  friend bool operator==(EthAddr const&, EthAddr const&) = default;
  friend auto operator<=>(EthAddr const&, EthAddr const&) = default;
  // True for the all-zero address.
  bool operator!() const { return *this == EthAddr(); }

  static Vor::VorType* _fwkType();

 private:
  U8 bytes_[6] = {};
};

std::ostream& operator<<(std::ostream& os, EthAddr const& addr);
// The address quoted like a string: '00:1c:73:0a:0b:0c'.
Vor::String8 valueToStrep(EthAddr const& addr);
// Reads the quoted form; the text inside the quotes may also use upper-case hex or be dotted,
// "001c.730a.0b0c". A malformed address raises Vor::RangeException naming it.
EthAddr sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthAddr const*);
// The six bytes.
Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, EthAddr const& addr);

}  // namespace Orvek
