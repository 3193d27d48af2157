// Name helpers of the MLAG agent: the peer forms of local interfaces, the names of MLAG
// interfaces, and the 32-bit interface numbers used on the peer link.
#pragma once

#include "Orvek/IntfId.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Mlag {

class Status;

// Ethernet -> PeerEthernet, Port-Channel -> PeerPort-Channel; any other interface is a broken
// caller and stops the process.
Orvek::IntfId toPeerName(Orvek::IntfId intfId);
Vor::String8 toPeerName(Vor::String8 name);

// PeerEthernet -> Ethernet, PeerPort-Channel -> Port-Channel; any other interface stops the
// process.
Orvek::IntfId fromPeerName(Orvek::IntfId intfId);
Vor::String8 fromPeerName(Vor::String8 name);

// A PeerEthernet or PeerPort-Channel interface.
bool isPeerName(Orvek::IntfId intfId);
bool isPeerName(Vor::String8 name);

// "Mlag" + name.
Vor::String8 toMlagName(Vor::String8 name);
// The name starts with "Mlag" (case-sensitive).
bool isMlagName(Vor::String8 name);
// The name without its first four characters, whatever they are.
Vor::String8 fromMlagName(Vor::String8 name);

// The part of the name before its first colon; the whole name when it has none.
Vor::String8 getVxlanIntf(Vor::String8 name);

// The identifier fits the 32-bit peer-link form: its upper 32 bits are zero.
bool isIntfIdP2pSupported(Orvek::IntfId intfId);
// The 32-bit peer-link form; an identifier that does not fit stops the process.
U32 toIntfIdP2p(Orvek::IntfId intfId);
Orvek::IntfId fromIntfIdP2p(U32 intfIdP2p);

// Peer MAC routing is in force: enabled, the state primary or secondary, and a peer MAC address
// known. An empty status is a broken caller and stops the process.
bool isPeerMacRoutingStatusEnabled(Vor::Ptr<Status const> status);

}  // namespace Mlag
