// IP addresses of either family.
#pragma once

#include <ostream>

#include "Orvek/IpAddr.h"
#include "Vor/String.h"

namespace Orvek {

class IpGenAddr {
 public:
  enum class Family : U8 { none, ipv4, ipv6 };

  // No address: family none, all bytes zero.
  IpGenAddr() = default;
  explicit IpGenAddr(IpAddr v4);
  explicit IpGenAddr(U8 const (&v6)[16]);

  Family family() const { return family_; }
  // The address bytes, first byte first: 4 of them for IPv4, 16 for IPv6.
  U8 const* bytes() const { return bytes_; }

  // "" for no address, "a.b.c.d" for IPv4, the compressed form ("2001:db8::1") for IPv6.
  Vor::String8 stringValue() const;

  friend bool operator==(IpGenAddr const&, IpGenAddr const&) = default;

 private:
  Family family_ = Family::none;
  U8 bytes_[16] = {};
};

std::ostream& operator<<(std::ostream& os, IpGenAddr const& addr);
// The address quoted like a string.
Vor::String8 valueToStrep(IpGenAddr const& addr);

}  // namespace Orvek
