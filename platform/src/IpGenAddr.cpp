/*
 * Holds an IPv4 or IPv6 address in one 16-byte buffer with a family tag, and prints either through
 * inet_ntop().
 */
#include "Orvek/IpGenAddr.h"

#include <arpa/inet.h>

#include <cstring>

namespace Orvek {

IpGenAddr::IpGenAddr(IpAddr v4) : family_(Family::ipv4) {
  U32 const word = v4.value();
  // Fills the first four bytes; the other twelve stay zero, so equal IPv4 addresses compare equal
  // over the whole array.
  std::memcpy(bytes_, &word, sizeof word);
}

IpGenAddr::IpGenAddr(U8 const (&v6)[16]) : family_(Family::ipv6) { std::memcpy(bytes_, v6, sizeof bytes_); }

Vor::String8 IpGenAddr::stringValue() const {
  if (family_ == Family::none) return Vor::String8();
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family_ == Family::ipv4 ? AF_INET : AF_INET6, bytes_, text, sizeof text);
  return Vor::String8(text);
}

std::ostream& operator<<(std::ostream& os, IpGenAddr const& addr) { return os << addr.stringValue(); }

Vor::String8 valueToStrep(IpGenAddr const& addr) { return Vor::valueToStrep(addr.stringValue()); }

}  // namespace Orvek
