// Per-status-type answers to the questions interface tables ask (index, type, speed, address).
//
// Each provider serves one status type, named by intfStatusTypeName(), and registers itself at
// start-up; consumers find it by the status type's name. Registration and look-up happen at
// start-up, on one thread.
#pragma once

#include <map>

#include "Interface/IntfStatus.h"
#include "Orvek/IpGenAddr.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Intf {

class IntfDetailsProvider {
 public:
  // The range of interface indexes set aside for the provider's interfaces.
  IntfDetailsProvider(U32 ifIndexMin, U32 ifIndexMax) : ifIndexMin_(ifIndexMin), ifIndexMax_(ifIndexMax) {}
  virtual ~IntfDetailsProvider() = default;

  U32 ifIndexMin() const { return ifIndexMin_; }
  U32 ifIndexMax() const { return ifIndexMax_; }

  // The readable name of the status type served; empty in the base.
  virtual Vor::String8 intfStatusTypeName() const;
  // The base answers are "nothing known": index 0, type 0, speed 0, no address, no connector,
  // no tunnel endpoint.
  virtual S32 ifIndex(Vor::Ptr<Interface::IntfStatus const> status) const;
  virtual U32 ianaType(Vor::Ptr<Interface::IntfStatus const> status) const;
  // Bits per second.
  virtual double speed(Vor::Ptr<Interface::IntfStatus const> status) const;
  // The hardware address as raw bytes.
  virtual Vor::String8 physAddr(Vor::Ptr<Interface::IntfStatus const> status) const;
  virtual bool connectorPresent(Vor::Ptr<Interface::IntfStatus const> status) const;
  virtual U64 eui64(Vor::Ptr<Interface::IntfStatus const> status) const;
  virtual Orvek::IpGenAddr remoteTunnelEndpoint(Vor::Ptr<Interface::IntfStatus const> status) const;

 private:
  U32 const ifIndexMin_;
  U32 const ifIndexMax_;
};

// Registers `provider` under its intfStatusTypeName(). The provider must outlive its
// registration. Registering the same provider again does nothing; another provider under a
// name already taken raises Vor::NameInUseException, and a null provider Vor::RangeException.
void registerIntfDetailsProvider(IntfDetailsProvider* provider);

// The provider registered for the status type of that name, or null.
IntfDetailsProvider* intfDetailsProvider(Vor::String8 const& statusTypeName);

// Every registered provider by status type name.
std::map<Vor::String8, IntfDetailsProvider*> const& registeredIntfDetailsProviders();

}  // namespace Intf
