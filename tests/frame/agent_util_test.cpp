/*
 * Checks the free functions that convert interface names and ids between local and peer forms, add
 * and strip the Mlag prefix, squeeze an id into 32 bits, and decide whether peer MAC routing is in
 * force. Most tests walk a table, with SCOPED_TRACE or a streamed message naming the failing row.
 * Rejected input ends in one of two ways: an exception, caught in-process, or a failed assertion
 * that stops the process and so needs a death test.
 */
#include <gtest/gtest.h>

#include "frame/MlagAgentUtil.h"
#include "mlag/Status.h"

namespace {

// Lets one table row drive both the string and the id overloads.
Orvek::IntfId id(char const* name) { return Orvek::IntfId(Vor::String8(name)); }

TEST(MlagAgentUtilTest, PeerNameForms) {
  struct Case {
    char const* local;
    char const* peer;
  };
  Case const cases[] = {
      {"Ethernet1", "PeerEthernet1"},
      {"Ethernet3/1", "PeerEthernet3/1"},
      {"Ethernet1/2/3", "PeerEthernet1/2/3"},
      {"Port-Channel10", "PeerPort-Channel10"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(Mlag::toPeerName(Vor::String8(c.local)), c.peer);
    EXPECT_EQ(Mlag::fromPeerName(Vor::String8(c.peer)), c.local);
    EXPECT_EQ(Mlag::toPeerName(id(c.local)), id(c.peer));
    EXPECT_EQ(Mlag::fromPeerName(id(c.peer)), id(c.local));
    EXPECT_TRUE(Mlag::isPeerName(Vor::String8(c.peer)));
    EXPECT_TRUE(Mlag::isPeerName(id(c.peer)));
    EXPECT_FALSE(Mlag::isPeerName(Vor::String8(c.local)));
    EXPECT_FALSE(Mlag::isPeerName(id(c.local)));
  }
  for (char const* name : {"Vlan10", "Mlag5", "Management1", ""}) {
    EXPECT_FALSE(Mlag::isPeerName(Vor::String8(name))) << name;
  }
  // A name of no known kind throws, whereas a well-formed name without a peer form, such as
  // Vlan10, fails an assertion instead.
  EXPECT_THROW(Mlag::toPeerName(Vor::String8("Bogus1")), Vor::RangeException);
}

TEST(MlagAgentUtilTest, MlagAndVxlanNames) {
  struct Case {
    char const* name;
    bool isMlag;
    char const* fromMlag;
    char const* vxlan;
  };
  // fromMlagName drops four characters without looking at them, so "Port-Channel5" gives
  // "-Channel5" and anything shorter than four gives "". isMlagName does compare the prefix, case
  // included. getVxlanIntf cuts at the first colon.
  Case const cases[] = {
      {"Mlag12", true, "12", "Mlag12"},
      {"Mlag", true, "", "Mlag"},
      {"mlag12", false, "12", "mlag12"},
      {"Mla", false, "", "Mla"},
      {"Port-Channel5", false, "-Channel5", "Port-Channel5"},
      {"Vxlan1:10", false, "n1:10", "Vxlan1"},
      {"Vxlan1:10:20", false, "n1:10:20", "Vxlan1"},
      {":10", false, "", ""},
      {"", false, "", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mlag::isMlagName(c.name), c.isMlag);
    EXPECT_EQ(Mlag::fromMlagName(c.name), c.fromMlag);
    EXPECT_EQ(Mlag::getVxlanIntf(c.name), c.vxlan);
    // toMlagName adds its prefix even to a name that has one, so "Mlag12" passes through
    // "MlagMlag12" and comes back whole.
    EXPECT_EQ(Mlag::fromMlagName(Mlag::toMlagName(c.name)), c.name);
  }
  EXPECT_EQ(Mlag::toMlagName("12"), "Mlag12");
  EXPECT_TRUE(Mlag::isMlagName(Mlag::toMlagName("")));
}

TEST(MlagAgentUtilTest, P2pFormRoundTripsTheLowerHalf) {
  for (char const* name : {"Ethernet3/1", "PeerPort-Channel10", "Mlag65535", ""}) {
    SCOPED_TRACE(name);
    Orvek::IntfId const intfId = id(name);
    ASSERT_TRUE(Mlag::isIntfIdP2pSupported(intfId));
    EXPECT_EQ(Mlag::toIntfIdP2p(intfId), U32(intfId.intfId()));
    EXPECT_EQ(Mlag::fromIntfIdP2p(Mlag::toIntfIdP2p(intfId)), intfId);
  }
  Orvek::IntfId upperHalf;
  // The low half is a valid id here, so the set bit 32 alone must cause the refusal. The U64
  // matters, since shifting a 32-bit one by 32 is undefined.
  upperHalf.intfIdIs(U64(1) << 32 | id("Ethernet1").intfId());
  EXPECT_FALSE(Mlag::isIntfIdP2pSupported(upperHalf));
  upperHalf.intfIdIs(U64(1) << 63);
  EXPECT_FALSE(Mlag::isIntfIdP2pSupported(upperHalf));
  EXPECT_EQ(Mlag::fromIntfIdP2p(7).intfId(), 7u);
}

TEST(MlagAgentUtilDeathTest, AssertionsStopTheProcessNamingTheFunction) {
  // These patterns are regular expressions, hence the escaped parentheses, and the line number is
  // left open so that edits to the source don't break them.
  char const* const toPeer =
      "assertion failed: 0 in Orvek::IntfId Mlag::toPeerName\\(Orvek::IntfId\\) \\(MlagAgentUtil:[0-9]+\\)";
  char const* const fromPeer =
      "assertion failed: 0 in Orvek::IntfId Mlag::fromPeerName\\(Orvek::IntfId\\) \\(MlagAgentUtil:[0-9]+\\)";
  EXPECT_DEATH(Mlag::toPeerName(id("Vlan10")), toPeer);
  // The string overload is expected to fail with the id overload's signature in the message, so it
  // has to reach the assertion there.
  EXPECT_DEATH(Mlag::toPeerName(Vor::String8("PeerEthernet1")), toPeer);
  EXPECT_DEATH(Mlag::fromPeerName(id("Ethernet1")), fromPeer);
  EXPECT_DEATH(Mlag::fromPeerName(Vor::String8("Port-Channel1")), fromPeer);

  Orvek::IntfId upperHalf;
  upperHalf.intfIdIs(U64(1) << 32);
  EXPECT_DEATH(Mlag::toIntfIdP2p(upperHalf),
               "assertion failed: isIntfIdP2pSupported\\( intfId \\) in U32 Mlag::toIntfIdP2p\\(Orvek::IntfId\\) "
               "\\(MlagAgentUtil:[0-9]+\\)");
}

}  // namespace

namespace {

TEST(MlagAgentUtilTest, PeerMacRoutingIsInForceOnlyWithAllThreeConditions) {
  Orvek::EthAddr const peer(0x00, 0x1c, 0x73, 0x00, 0x00, 0x01);
  struct Case {
    bool enabled;
    Mlag::MlagState state;
    Orvek::EthAddr peerMac;
    bool expected;
  };
  // Each false row breaks exactly one condition: the state in four rows, the address in one, the
  // switch in one. State 9 is undeclared and must count as not active.
  Case const cases[] = {
      {true, Mlag::MlagState::primary, peer, true},
      {true, Mlag::MlagState::secondary, peer, true},
      {true, Mlag::MlagState::inactive, peer, false},
      {true, Mlag::MlagState::disabled, peer, false},
      {true, Mlag::MlagState::disabling, peer, false},
      {true, static_cast<Mlag::MlagState>(9), peer, false},
      {true, Mlag::MlagState::primary, Orvek::EthAddr(), false},
      {false, Mlag::MlagState::primary, peer, false},
  };
  for (Case const& c : cases) {
    Vor::Ptr<Mlag::Status> const status = Mlag::statusFactory("s");
    status->peerMacRoutingEnabledIs(c.enabled);
    status->mlagStateIs(c.state);
    status->peerMacAddrIs(c.peerMac);
    EXPECT_EQ(Mlag::isPeerMacRoutingStatusEnabled(status), c.expected)
        << c.enabled << " " << int(c.state) << " " << Orvek::valueToStrep(c.peerMac);
  }
  EXPECT_FALSE(Mlag::isPeerMacRoutingStatusEnabled(Mlag::statusFactory("new")));
  EXPECT_DEATH(Mlag::isPeerMacRoutingStatusEnabled(nullptr), "assertion failed");
}

}  // namespace
