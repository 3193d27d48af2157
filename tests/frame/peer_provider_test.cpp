/*
 * Checks what the peer interface provider answers for a plain status, a peer status and an empty
 * pointer, and what it traces when the status is of the wrong type. The fixture sends trace lines
 * to a string stream; the facility and the coverage stream are shared by the whole process, so it
 * resets them after each test. A separate test covers registration and lookup by type name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "Interface/IntfStatus.h"
#include "frame/PeerIntfDetailsProvider.h"
#include "Vor/Trace.h"

namespace {

using StatusPtr = Vor::Ptr<Interface::IntfStatus const>;

StatusPtr plainStatus(char const* name) { return new Interface::IntfStatus(Orvek::IntfId(Vor::String8(name))); }

// Returned as non-const so the speed and address can be set; callers convert it to a pointer to
// const.
Vor::Ptr<Interface::PeerIntfStatus> peerStatus(char const* name, Interface::EthSpeed speed, Orvek::EthAddr addr) {
  Vor::Ptr<Interface::PeerIntfStatus> status = new Interface::PeerIntfStatus(Orvek::IntfId(Vor::String8(name)));
  status->speedIs(speed);
  status->addrIs(addr);
  return status;
}

// The bytes after the first are all different, so a swapped or lost byte shows in the address
// checks.
Orvek::EthAddr const kPeerAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c);

// Captures the "Mlag" facility's lines and the coverage stream, and puts both back afterwards.
class PeerProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    facility_->sinkIs(&lines_);
    Vor::coverageStream_ = nullptr;
  }
  // Runs before the fixture's members are destroyed, so the facility lets go of lines_ while the
  // stream still exists.
  void TearDown() override {
    facility_->enabledIs(false);
    facility_->levelEnabledIs(0, false);
    facility_->sinkIs(nullptr);
    Vor::coverageStream_ = nullptr;
  }
  void traceLevel0(bool enabled, bool level0) {
    facility_->enabledIs(enabled);
    facility_->levelEnabledIs(0, level0);
  }
  // Exercises every operation that may trace, on a plain status, an empty pointer and a peer.
  void askEverything() {
    // The last element is converted explicitly because the list needs one common type.
    for (StatusPtr const& status : {plainStatus("Ethernet1"), StatusPtr(),
                                    StatusPtr(peerStatus("PeerEthernet1", Interface::speed10Gbps, kPeerAddr))}) {
      provider_.speed(status);
      provider_.physAddr(status);
      provider_.eui64(status);
      provider_.ianaType(status);
      provider_.connectorPresent(status);
      provider_.ifIndex(status);
    }
  }

  Mlag::PeerIntfDetailsProvider const provider_;
  Vor::TraceFacility* const facility_ = Vor::TraceFacility::facility("Mlag");
  std::ostringstream lines_;
};

// The kind of name decides the type and the connector: 6 for Ethernet, 161 without a connector for
// Port-Channel, 1 for the rest, with or without the Peer prefix. The index is -2 throughout.
TEST_F(PeerProviderTest, IndexTypeAndConnectorPerKind) {
  struct Case {
    char const* name;  // null for an empty status pointer
    U32 ianaType;
    bool connectorPresent;
  };
  Case const cases[] = {
      {"Ethernet1", 6, true},          {"PeerEthernet3/1", 6, true}, {"Port-Channel10", 161, false},
      {"PeerPort-Channel10", 161, false}, {"Vlan10", 1, true},          {nullptr, 1, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "empty pointer");
    StatusPtr const status = c.name ? plainStatus(c.name) : StatusPtr();
    EXPECT_EQ(provider_.ifIndex(status), -2);
    EXPECT_EQ(provider_.ianaType(status), c.ianaType);
    EXPECT_EQ(provider_.connectorPresent(status), c.connectorPresent);
    if (c.name) {
      // A peer status with the same name must answer alike, which shows that the status type plays
      // no part here.
      StatusPtr const peer = peerStatus(c.name, Interface::speed1Gbps, kPeerAddr);
      EXPECT_EQ(provider_.ianaType(peer), c.ianaType);
      EXPECT_EQ(provider_.connectorPresent(peer), c.connectorPresent);
    }
  }
  EXPECT_EQ(provider_.remoteTunnelEndpoint(plainStatus("Vxlan1")), Orvek::IpGenAddr());
}

TEST_F(PeerProviderTest, SpeedAndAddressComeFromAPeerStatusOnly) {
  StatusPtr const peer = peerStatus("PeerEthernet1", Interface::speed25Gbps, kPeerAddr);
  EXPECT_EQ(provider_.speed(peer), 25e9);
  // The length is given because the address starts with a zero byte, which would otherwise end the
  // string at once.
  EXPECT_EQ(provider_.physAddr(peer), Vor::String8("\x00\x1c\x73\x0a\x0b\x0c", 6));
  // The EUI-64 form puts ff fe between the two halves of the address and flips bit 0x02 of the
  // first byte: 00:1c:73 and 0a:0b:0c become 021c73 fffe 0a0b0c.
  EXPECT_EQ(provider_.eui64(peer), 0x021c73fffe0a0b0cull);
  EXPECT_EQ(provider_.speed(peerStatus("PeerPort-Channel1", Interface::speedUnknown, kPeerAddr)), 0.0);
  // Reading through the provider leaves the status's references as they were.
  EXPECT_EQ(peer->references(), 1u);

  // A Peer name is not enough: the object must be a PeerIntfStatus, or the answers are zero and
  // empty.
  for (StatusPtr const& other : {plainStatus("PeerEthernet1"), StatusPtr()}) {
    EXPECT_EQ(provider_.speed(other), 0.0);
    EXPECT_EQ(provider_.physAddr(other), "");
    EXPECT_EQ(provider_.eui64(other), 0u);
  }
}

// The trace text with each line's source line number replaced by "N".
std::string withoutLineNumbers(std::string text) {
  // Turns "Mlag:123 speed" into "Mlag:N speed". The next search starts six characters on, past the
  // tag and the N just written. "Mlag/0" has no colon after the tag and is left alone.
  for (std::size_t at = text.find("Mlag:"); at != std::string::npos; at = text.find("Mlag:", at + 6)) {
    std::size_t const digits = at + 5;
    std::size_t end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    text.replace(digits, end - digits, "N");
  }
  return text;
}

TEST_F(PeerProviderTest, TracesAPlainStatusWhenMlagLevel0IsOn) {
  traceLevel0(true, true);
  askEverything();
  // Six questions on three statuses yield two lines: speed and physAddr on the plain status. The
  // empty pointer stays silent, and so does eui64, even where it has no address to give.
  EXPECT_EQ(withoutLineNumbers(lines_.str()),
            "Mlag/0 Mlag:N speed <unknown> speed: Ethernet1 is not a PeerIntfStatus\n"
            "Mlag/0 Mlag:N physAddr <unknown> physAddr: Ethernet1 is not a PeerIntfStatus\n");
}

TEST_F(PeerProviderTest, NoTraceUnlessBothFacilityAndLevel0AreOn) {
  for (auto [enabled, level0] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    traceLevel0(enabled, level0);
    askEverything();
  }
  // One check at the end is enough, since lines from the three settings would pile up in the same
  // stream.
  EXPECT_EQ(lines_.str(), "");
}

TEST_F(PeerProviderTest, CoverageRunsGetTheLinesOfTheDisabledFacility) {
  std::ostringstream coverage;
  Vor::coverageStream_ = &coverage;
  // The facility is still off here, so these lines reach the coverage stream without passing
  // through its sink.
  askEverything();
  EXPECT_EQ(lines_.str(), "");
  std::string const text = coverage.str();
  EXPECT_NE(text.find("speed: Ethernet1 is not a PeerIntfStatus\n"), std::string::npos) << text;
  EXPECT_NE(text.find("physAddr: Ethernet1 is not a PeerIntfStatus\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST(PeerProviderRegistrationTest, RegistersOneProviderForPeerIntfStatus) {
  // Called twice on purpose: a repeated registration must be accepted and leave a working provider
  // in place.
  Mlag::registerPeerIntfDetailsProvider();
  Mlag::registerPeerIntfDetailsProvider();
  Intf::IntfDetailsProvider* const provider = Intf::intfDetailsProvider("Interface::PeerIntfStatus");
  ASSERT_NE(provider, nullptr);
  EXPECT_NE(dynamic_cast<Mlag::PeerIntfDetailsProvider*>(provider), nullptr);
  EXPECT_EQ(provider->intfStatusTypeName(), "Interface::PeerIntfStatus");
  EXPECT_EQ(provider->ifIndexMin(), 6000000u);
  EXPECT_EQ(provider->ifIndexMax(), 6999999u);
}

}  // namespace
