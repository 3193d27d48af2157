#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "Orvek/EthAddr.h"
#include "Orvek/IpAddr.h"
#include "Orvek/IpGenAddr.h"
#include "Vor/Exception.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"

namespace {

using Orvek::EthAddr;
using Orvek::IpAddr;

template <class T>
std::vector<U8> wireBytes(T const& value) {
  Vor::Ptr<Vor::NboAttrLog::Out> out = new Vor::NboAttrLog::Out;
  out << value;
  return out->bytes();
}

// What a read of `text` raised, or "" when it did not.
template <class T>
std::string readError(char const* text) {
  try {
    Vor::strepToValue<T>(text);
  } catch (Vor::RangeException const& e) {
    return e.message().stdString();
  }
  return "";
}

EthAddr const kAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);

TEST(EthAddrTest, TextFormsReadBackToTheSameAddress) {
  EXPECT_EQ(Orvek::valueToStrep(kAddr), "'00:1c:73:0a:0b:0c'");
  EXPECT_EQ(kAddr.stringValue(), "00:1c:73:0a:0b:0c");
  std::ostringstream os;
  os << kAddr;
  EXPECT_EQ(os.str(), "00:1c:73:0a:0b:0c");

  struct Accepted {
    char const* text;
    EthAddr addr;
  };
  Accepted const accepted[] = {
      {"'00:1c:73:0a:0b:0c'", kAddr},
      {"'00:1C:73:0A:0B:0C'", kAddr},
      {"  '0:1c:73:a:b:c'", kAddr},
      {"'001c.730a.0b0c'", kAddr},
      {"'001C.730A.0B0C'", kAddr},
      {"'1c.730a.b0c'", kAddr},
      {"'ff:ff:ff:ff:ff:ff'", EthAddr(0xff, 0xff, 0xff, 0xff, 0xff, 0xff)},
  };
  for (Accepted const& a : accepted) {
    SCOPED_TRACE(a.text);
    EXPECT_EQ(Vor::strepToValue<EthAddr>(a.text), a.addr);
  }
}

TEST(EthAddrTest, MalformedTextIsRefusedNamingIt) {
  char const* const malformed[] = {
      "00:1c:73:0a:0b",    "00:1c:73:0a:0b:0c:0d", "00:1c:73:0a:0b:0g", "001:c:73:0a:0b:0c",
      "00:1c:73:0a:0b:0c:", "001c.730a",           "001c-730a-0b0c",    "00:1c:73.0a0b.0c",
      "",                  "00:1c:73:0a:0b:0c ",
  };
  for (char const* text : malformed) {
    SCOPED_TRACE(text);
    std::string const quoted = std::string("'") + text + "'";
    EXPECT_EQ(readError<EthAddr>(quoted.c_str()), "invalid Ethernet address " + quoted);
  }
  EXPECT_NE(readError<EthAddr>("00:1c:73:0a:0b:0c"), "");
}

TEST(EthAddrTest, Eui64InsertsFffeAndFlipsTheUniversalLocalBit) {
  EXPECT_EQ(kAddr.eui64(), 0x021c73fffe0a0b0cull);
  EXPECT_EQ(EthAddr(0x02, 0, 0, 0, 0, 0x01).eui64(), 0x000000fffe000001ull);
  EXPECT_EQ(EthAddr(0xff, 0xff, 0xff, 0xff, 0xff, 0xff).eui64(), 0xfdfffffffeffffffull);
}

TEST(EthAddrTest, OrdersBytewiseAndTravelsAsSixBytes) {
  EXPECT_LT(EthAddr(0, 0, 0, 0, 0, 0xff), EthAddr(0, 0, 0, 0, 1, 0));
  EXPECT_LT(EthAddr(0, 0xff, 0xff, 0xff, 0xff, 0xff), EthAddr(1, 0, 0, 0, 0, 0));
  EXPECT_TRUE(!EthAddr());
  EXPECT_FALSE(!kAddr);
  U8 const raw[6] = {0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c};
  EXPECT_EQ(EthAddr(raw), kAddr);

  std::vector<U8> const bytes = wireBytes(kAddr);
  EXPECT_EQ(bytes, std::vector<U8>(raw, raw + 6));
  Vor::NboAttrLog::In in(bytes);
  EXPECT_EQ(EthAddr(&in, Vor::StreamBogon()), kAddr);
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(IpAddrTest, HoldsTheWordInNetworkOrder) {
  IpAddr const addr = IpAddr::fromHostOrder(0x0a000102);
  U8 octets[4];
  U32 const word = addr.value();
  std::memcpy(octets, &word, sizeof octets);
  EXPECT_EQ(std::vector<U8>(octets, octets + 4), (std::vector<U8>{10, 0, 1, 2}));
  EXPECT_EQ(IpAddr(word), addr);
  EXPECT_EQ(addr.stringValue(), "10.0.1.2");
  EXPECT_EQ(Orvek::valueToStrep(addr), "'10.0.1.2'");
  EXPECT_TRUE(!IpAddr());

  // Ordered as addresses, whatever the host's byte order.
  EXPECT_LT(IpAddr::fromHostOrder(0x09ffffff), IpAddr::fromHostOrder(0x0a000000));
}

TEST(IpAddrTest, TextReadsBackAndMalformedTextIsRefused) {
  for (char const* text : {"'0.0.0.0'", "'10.0.1.2'", "'255.255.255.255'", "'192.168.100.9'"}) {
    IpAddr const addr = Vor::strepToValue<IpAddr>(text);
    EXPECT_EQ(Orvek::valueToStrep(addr), text);
  }
  for (char const* text : {"10.0.0", "10.0.0.256", "10.0.0.01", "a.b.c.d", "10.0.0.1.", "10..0.1", "", "1.2.3.4 ",
                           "1234.0.0.1"}) {
    SCOPED_TRACE(text);
    std::string const quoted = std::string("'") + text + "'";
    EXPECT_EQ(readError<IpAddr>(quoted.c_str()), "invalid IP address " + quoted);
  }
}

TEST(IpAddrTest, TravelsAsItsOctetsInOrder) {
  IpAddr const addr = IpAddr::fromHostOrder(0xc0a80a01);
  std::vector<U8> const bytes = wireBytes(addr);
  EXPECT_EQ(bytes, (std::vector<U8>{192, 168, 10, 1}));
  Vor::NboAttrLog::In asNumber(bytes);
  EXPECT_EQ(asNumber.nextU32(), 0xc0a80a01u);
  Vor::NboAttrLog::In in(bytes);
  EXPECT_EQ(IpAddr(&in, Vor::StreamBogon()), addr);
}

TEST(IpGenAddrTest, DefaultIsNoAddressAndEachFamilyPrints) {
  Orvek::IpGenAddr const none;
  EXPECT_EQ(none, Orvek::IpGenAddr());
  EXPECT_EQ(none.family(), Orvek::IpGenAddr::Family::none);
  EXPECT_EQ(none.stringValue(), "");
  EXPECT_EQ(Orvek::valueToStrep(none), "''");

  Orvek::IpGenAddr const v4(IpAddr::fromHostOrder(0x0a000001));
  EXPECT_EQ(v4.stringValue(), "10.0.0.1");
  EXPECT_FALSE(v4 == none);
  // The all-zero IPv4 address is an address, unlike none.
  EXPECT_FALSE(Orvek::IpGenAddr(IpAddr()) == none);

  U8 const v6Bytes[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(Orvek::IpGenAddr(v6Bytes).stringValue(), "2001:db8::1");
}

}  // namespace
