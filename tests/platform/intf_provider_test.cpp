#include <gtest/gtest.h>

#include "EthIntf/EthIntfUtil.h"
#include "Interface/IntfStatus.h"
#include "Intf/IntfDetailsProvider.h"
#include "Vor/Exception.h"

namespace {

TEST(EthIntfTest, SpeedsInBitsPerSecond) {
  struct Case {
    Interface::EthSpeed speed;
    double bitsPerSecond;
  };
  Case const cases[] = {
      {Interface::speedUnknown, 0.0},  {Interface::speed10Mbps, 1e7},   {Interface::speed100Mbps, 1e8},
      {Interface::speed1Gbps, 1e9},    {Interface::speed10Gbps, 1e10},  {Interface::speed25Gbps, 2.5e10},
      {Interface::speed40Gbps, 4e10},  {Interface::speed50Gbps, 5e10},  {Interface::speed100Gbps, 1e11},
      {Interface::speed200Gbps, 2e11}, {Interface::speed400Gbps, 4e11}, {static_cast<Interface::EthSpeed>(42), 0.0},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(EthIntf::ethSpeedToBitsPerSecond(c.speed), c.bitsPerSecond) << Interface::stringValue(c.speed);
  }
}

TEST(EthIntfTest, AddressAsItsSixRawBytes) {
  Vor::String8 const bytes = EthIntf::ethAddrToBytesString(Orvek::EthAddr(0x00, 0x1c, 0x73, 0x00, 0xff, 0x0c));
  EXPECT_EQ(bytes, Vor::String8("\x00\x1c\x73\x00\xff\x0c", 6));
  EXPECT_EQ(EthIntf::ethAddrToBytesString(Orvek::EthAddr()).size(), 6u);
}

class NamedProvider : public Intf::IntfDetailsProvider {
 public:
  explicit NamedProvider(char const* name) : IntfDetailsProvider(10, 20), name_(name) {}
  Vor::String8 intfStatusTypeName() const override { return name_; }

 private:
  Vor::String8 name_;
};

TEST(IntfDetailsProviderTest, BaseAnswersNothingKnown) {
  Intf::IntfDetailsProvider const base(1000, 1999);
  EXPECT_EQ(base.ifIndexMin(), 1000u);
  EXPECT_EQ(base.ifIndexMax(), 1999u);
  Vor::Ptr<Interface::IntfStatus const> const status = new Interface::IntfStatus(Orvek::IntfId("Ethernet1"));
  EXPECT_EQ(base.intfStatusTypeName(), "");
  EXPECT_EQ(base.ifIndex(status), 0);
  EXPECT_EQ(base.ianaType(status), 0u);
  EXPECT_EQ(base.speed(status), 0.0);
  EXPECT_EQ(base.physAddr(status), "");
  EXPECT_FALSE(base.connectorPresent(status));
  EXPECT_EQ(base.eui64(status), 0u);
  EXPECT_EQ(base.remoteTunnelEndpoint(status), Orvek::IpGenAddr());
}

TEST(IntfDetailsProviderTest, RegistryFindsProvidersByStatusTypeName) {
  static NamedProvider first("Test::FirstStatus");
  static NamedProvider second("Test::SecondStatus");
  static NamedProvider rival("Test::FirstStatus");

  Intf::registerIntfDetailsProvider(&first);
  Intf::registerIntfDetailsProvider(&second);
  Intf::registerIntfDetailsProvider(&first);
  EXPECT_EQ(Intf::intfDetailsProvider("Test::FirstStatus"), &first);
  EXPECT_EQ(Intf::intfDetailsProvider("Test::SecondStatus"), &second);
  EXPECT_EQ(Intf::intfDetailsProvider("Test::NoSuchStatus"), nullptr);
  EXPECT_EQ(Intf::registeredIntfDetailsProviders().at("Test::SecondStatus"), &second);

  EXPECT_THROW(Intf::registerIntfDetailsProvider(&rival), Vor::NameInUseException);
  EXPECT_EQ(Intf::intfDetailsProvider("Test::FirstStatus"), &first);
  EXPECT_THROW(Intf::registerIntfDetailsProvider(nullptr), Vor::RangeException);
}

}  // namespace
