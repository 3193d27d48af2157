/*
 * Answers questions about an interface from its status object. The IANA type and the connector
 * answer depend only on the kind of identifier, so they work for any status type. Speed and the
 * two address forms need an Interface::PeerIntfStatus, which peerStatus finds by a run-time cast;
 * a status of another type gets zero or an empty string instead of an error.
 */
#include "frame/PeerIntfDetailsProvider.h"

#include <sstream>
#include <typeinfo>

#include "EthIntf/EthIntfUtil.h"
#include "Interface/IntfStatus.h"
#include "Vor/Trace.h"

namespace Mlag {

namespace {

// IANA ifType numbers.
constexpr U32 kIanaOther = 1;
constexpr U32 kIanaEthernetCsmacd = 6;
constexpr U32 kIanaIeee8023adLag = 161;

Vor::TraceHandle& _defaultTraceHandle() {
  // Built on first use, so it is ready even when a start-up initializer of another file gets here
  // first.
  static Vor::TraceHandle handle(Vor::Name("Mlag"), false);
  return handle;
}

bool isLag(Orvek::IntfId intfId) {
  return Orvek::PortChannelIntfId::isPortChannelIntfId(intfId) ||
         Orvek::PeerPortChannelIntfId::isPeerPortChannelIntfId(intfId);
}

// Notes, at level 0, a status that is not a peer interface's.
void traceNotPeer(Interface::IntfStatus const& status, char const* function, int line) {
  Vor::TraceFacility* const facility = _defaultTraceHandle().facility();
  bool const enabled = facility->enabled() && facility->levelEnabled(0);
  // Skips formatting the message when nobody would read it. A coverage stream still needs the text
  // with tracing off, which is why enabled is passed on below.
  if (!enabled && !Vor::coverageStream_) return;
  std::ostringstream message;
  message << function << ": " << status.intfId() << " is not a PeerIntfStatus";
  Vor::traceHelper(facility, "<unknown>", message, 0, enabled, "Mlag", line, function);
}

// The result is null when the status is of another type, and callers branch on that.
Vor::Ptr<Interface::PeerIntfStatus const> peerStatus(Vor::Ptr<Interface::IntfStatus const> const& status) {
  return Vor::dynamicPtrCast<Interface::PeerIntfStatus const>(status);
}

}  // namespace

Vor::String8 PeerIntfDetailsProvider::intfStatusTypeName() const {
  return Vor::demangle(typeid(Interface::PeerIntfStatus));
}

// The same answer for every status, even an empty one, as the argument is never looked at.
S32 PeerIntfDetailsProvider::ifIndex(Vor::Ptr<Interface::IntfStatus const>) const { return -2; }

U32 PeerIntfDetailsProvider::ianaType(Vor::Ptr<Interface::IntfStatus const> status) const {
  if (!status) return kIanaOther;
  Orvek::IntfId const intfId = status->intfId();
  // Covers local and peer Port-Channels alike: both "Port-Channel1" and its peer form give 161.
  if (isLag(intfId)) return kIanaIeee8023adLag;
  if (Orvek::EthIntfId::isEthIntfId(intfId) || Orvek::PeerEthIntfId::isPeerEthIntfId(intfId)) {
    return kIanaEthernetCsmacd;
  }
  return kIanaOther;
}

double PeerIntfDetailsProvider::speed(Vor::Ptr<Interface::IntfStatus const> status) const {
  if (!status) return 0.0;
  if (Vor::Ptr<Interface::PeerIntfStatus const> const peer = peerStatus(status)) {
    return EthIntf::ethSpeedToBitsPerSecond(peer->speed());
  }
  traceNotPeer(*status, "speed", __LINE__);
  return 0.0;
}

Vor::String8 PeerIntfDetailsProvider::physAddr(Vor::Ptr<Interface::IntfStatus const> status) const {
  if (!status) return Vor::String8();
  if (Vor::Ptr<Interface::PeerIntfStatus const> const peer = peerStatus(status)) {
    return EthIntf::ethAddrToBytesString(peer->addr());
  }
  traceNotPeer(*status, "physAddr", __LINE__);
  return Vor::String8();
}

bool PeerIntfDetailsProvider::connectorPresent(Vor::Ptr<Interface::IntfStatus const> status) const {
  // Without a status the answer is true; only a known Port-Channel, which has no connector of its
  // own, gives false.
  if (!status) return true;
  return !isLag(status->intfId());
}

U64 PeerIntfDetailsProvider::eui64(Vor::Ptr<Interface::IntfStatus const> status) const {
  // Unlike speed and physAddr, a status of another type gives 0 here without a trace message.
  if (Vor::Ptr<Interface::PeerIntfStatus const> const peer = peerStatus(status)) return peer->addr().eui64();
  return 0;
}

void registerPeerIntfDetailsProvider() {
  // Static because its address is handed to the registry and must stay valid after this function
  // returns. A repeated call passes the same object again.
  static PeerIntfDetailsProvider provider;
  Intf::registerIntfDetailsProvider(&provider);
}

}  // namespace Mlag
