/*
 * Converts interface identifiers between their local, peer and 32-bit peer-link forms, and decides
 * whether peer MAC routing applies. The string overloads of the peer conversions parse the name
 * into an Orvek::IntfId and hand it to the identifier overload, so both follow the same rules. The
 * prefix and colon helpers work on the text alone and parse no identifier.
 */
#include "frame/MlagAgentUtil.h"

#include "Vor/Assert.h"
#include "mlag/Status.h"

namespace Mlag {

Orvek::IntfId toPeerName(Orvek::IntfId intfId) {
  if (Orvek::EthIntfId::isEthIntfId(intfId)) return Orvek::PeerEthIntfId::toPeerEthIntfId(intfId);
  if (Orvek::PortChannelIntfId::isPortChannelIntfId(intfId)) {
    return Orvek::PeerPortChannelIntfId::toPeerPortChannelIntfId(intfId);
  }
  // No value is returned after this assertion, so it must not come back.
  VOR_ASSERT(0, "Orvek::IntfId Mlag::toPeerName(Orvek::IntfId)", "MlagAgentUtil");
}

Vor::String8 toPeerName(Vor::String8 name) { return toPeerName(Orvek::IntfId(name)).stringValue(); }

Orvek::IntfId fromPeerName(Orvek::IntfId intfId) {
  if (Orvek::PeerEthIntfId::isPeerEthIntfId(intfId)) return Orvek::PeerEthIntfId::fromPeerEthIntfId(intfId);
  if (Orvek::PeerPortChannelIntfId::isPeerPortChannelIntfId(intfId)) {
    return Orvek::PeerPortChannelIntfId::fromPeerPortChannelIntfId(intfId);
  }
  VOR_ASSERT(0, "Orvek::IntfId Mlag::fromPeerName(Orvek::IntfId)", "MlagAgentUtil");
}

Vor::String8 fromPeerName(Vor::String8 name) { return fromPeerName(Orvek::IntfId(name)).stringValue(); }

bool isPeerName(Orvek::IntfId intfId) {
  return Orvek::PeerEthIntfId::isPeerEthIntfId(intfId) || Orvek::PeerPortChannelIntfId::isPeerPortChannelIntfId(intfId);
}

bool isPeerName(Vor::String8 name) { return isPeerName(Orvek::IntfId(name)); }

Vor::String8 toMlagName(Vor::String8 name) { return "Mlag" + name; }

bool isMlagName(Vor::String8 name) { return name.substr(0, 4) == "Mlag"; }

// The prefix is not checked, so test with isMlagName first: "Mlag10" gives "10", but "Ethernet1"
// would give "rnet1".
Vor::String8 fromMlagName(Vor::String8 name) { return name.substr(4, Vor::String8::npos); }

Vor::String8 getVxlanIntf(Vor::String8 name) { return name.substr(0, name.pos(0, ":")); }

bool isIntfIdP2pSupported(Orvek::IntfId intfId) { return (intfId.intfId() >> 32) == 0; }

U32 toIntfIdP2p(Orvek::IntfId intfId) {
  // 0xFFFFFFFF passes; 0x100000000 stops here, where the cast alone would turn it into 0.
  VOR_ASSERT(isIntfIdP2pSupported( intfId ), "U32 Mlag::toIntfIdP2p(Orvek::IntfId)", "MlagAgentUtil");
  return static_cast<U32>(intfId.intfId());
}

Orvek::IntfId fromIntfIdP2p(U32 intfIdP2p) {
  Orvek::IntfId intfId(Vor::String8(""));
  // The number is widened with zero upper bits, so toIntfIdP2p gives the same number back.
  intfId.intfIdIs(intfIdP2p);
  return intfId;
}

bool isPeerMacRoutingStatusEnabled(Vor::Ptr<Status const> status) {
  VOR_ASSERT(status, "bool Mlag::isPeerMacRoutingStatusEnabled(Vor::Ptr<Mlag::Status const>)", "MlagAgentUtil");
  if (!status->peerMacRoutingEnabled()) return false;
  MlagState const state = status->mlagState();
  if (state != MlagState::primary && state != MlagState::secondary) return false;
  // A default-built address means that no peer address is known yet.
  return status->peerMacAddr() != Orvek::EthAddr();
}

}  // namespace Mlag
