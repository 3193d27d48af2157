// The interface details of the peer switch's interfaces, as the MLAG agent mirrors them.
// Internal to the library.
#pragma once

#include "Intf/IntfDetailsProvider.h"

namespace Mlag {

// Serves Interface::PeerIntfStatus: the peer's Ethernet and Port-Channel interfaces have no
// local interface index; their speed and address come from the status the peer sent.
class PeerIntfDetailsProvider : public Intf::IntfDetailsProvider {
 public:
  PeerIntfDetailsProvider() : IntfDetailsProvider(6000000, 6999999) {}

  Vor::String8 intfStatusTypeName() const override;
  S32 ifIndex(Vor::Ptr<Interface::IntfStatus const> status) const override;
  U32 ianaType(Vor::Ptr<Interface::IntfStatus const> status) const override;
  double speed(Vor::Ptr<Interface::IntfStatus const> status) const override;
  Vor::String8 physAddr(Vor::Ptr<Interface::IntfStatus const> status) const override;
  bool connectorPresent(Vor::Ptr<Interface::IntfStatus const> status) const override;
  U64 eui64(Vor::Ptr<Interface::IntfStatus const> status) const override;
};

// Registers the library's one PeerIntfDetailsProvider; called at start-up.
void registerPeerIntfDetailsProvider();

}  // namespace Mlag
