// IPv4 addresses.
#pragma once

#include <compare>
#include <ostream>

#include "Vor/NboAttrLog.h"
#include "Vor/String.h"
#include "Vor/Text.h"
#include "Vor/VorType.h"

namespace Orvek {

// Holds the address as a 32-bit word in network byte order: the word's bytes in memory are the
// address's octets, first octet first, whatever the host's byte order.
class IpAddr {
 public:
  // 0.0.0.0.
  IpAddr() = default;
  explicit IpAddr(U32 networkOrderWord) : word_(networkOrderWord) {}
  // Reads the four octets in order.
  IpAddr(Vor::NboAttrLog::In* in, Vor::StreamBogon);
  // From the address as a number, first octet most significant (10.0.0.1 is 0x0a000001).
  static IpAddr fromHostOrder(U32 address);

  // The word in network byte order.
  U32 value() const { return word_; }

  // "a.b.c.d".
  Vor::String8 stringValue() const;
  U32 hash() const;

  friend bool operator==(IpAddr const&, IpAddr const&) = default;
  // Ordered as addresses (first octet first), not by the stored word.
  friend std::strong_ordering operator<=>(IpAddr const& a, IpAddr const& b);
  // True for 0.0.0.0.
  bool operator!() const { return word_ == 0; }

  static Vor::VorType* _fwkType();

 private:
  U32 word_ = 0;
};

std::ostream& operator<<(std::ostream& os, IpAddr const& addr);
// The address quoted like a string: '10.0.0.1'.
Vor::String8 valueToStrep(IpAddr const& addr);
// Reads the quoted form; a malformed address raises Vor::RangeException naming it.
IpAddr sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, IpAddr const*);
// The four octets, first octet first.
Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, IpAddr const& addr);

}  // namespace Orvek
