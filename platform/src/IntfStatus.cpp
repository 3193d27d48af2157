/*
 * Supplies type descriptors and type tables for the Ethernet and VLAN configuration and status
 * entities. Each _fwkType() passes its own slot to entityDescriptor(), which builds the descriptor
 * on the first call and returns the same one afterwards. Each vorTable() returns the address of
 * the static table for its class.
 */
#include "Interface/IntfStatus.h"

#include "PlatformType.h"
#include "Vor/PlainEntity.h"

namespace Interface {

namespace {
// Null means not yet built; entityDescriptor() fills these in on demand.
Vor::PlainEntityDescriptor<EthIntfConfig>* ethIntfConfigType = nullptr;
Vor::PlainEntityDescriptor<EthIntfStatus>* ethIntfStatusType = nullptr;
Vor::PlainEntityDescriptor<VlanIntfConfig>* vlanIntfConfigType = nullptr;
Vor::PlainEntityDescriptor<VlanIntfStatus>* vlanIntfStatusType = nullptr;

// The slot is taken by reference so that the new descriptor is remembered for later calls.
template <class E>
Vor::VorType* entityDescriptor(Vor::PlainEntityDescriptor<E>*& slot, char const* shortName, char const* qualifiedName) {
  if (slot) return slot;
  PlatformDetail::QuietIntrospection const quiet;
  // The slot is set before the type is registered, so a nested request for the same type finds it
  // instead of building a second one.
  slot = new Vor::PlainEntityDescriptor<E>(shortName);
  slot->isNondestructingIs(true);
  Vor::VorType::typeNodeIs(slot, Vor::Name(qualifiedName));
  return slot;
}
}  // namespace

Vor::VorType* EthIntfConfig::_fwkType() {
  return entityDescriptor(ethIntfConfigType, "EthIntfConfig", "Interface::EthIntfConfig");
}

Vor::VorType* EthIntfStatus::_fwkType() {
  return entityDescriptor(ethIntfStatusType, "EthIntfStatus", "Interface::EthIntfStatus");
}

Vor::VorType* VlanIntfConfig::_fwkType() {
  return entityDescriptor(vlanIntfConfigType, "VlanIntfConfig", "Interface::VlanIntfConfig");
}

Vor::VorType* VlanIntfStatus::_fwkType() {
  return entityDescriptor(vlanIntfStatusType, "VlanIntfStatus", "Interface::VlanIntfStatus");
}

Vor::TypeTable const* EthIntfConfig::vorTable() const { return &Vor::PlainEntityTable<EthIntfConfig>::table; }
Vor::TypeTable const* EthIntfStatus::vorTable() const { return &Vor::PlainEntityTable<EthIntfStatus>::table; }
Vor::TypeTable const* VlanIntfConfig::vorTable() const { return &Vor::PlainEntityTable<VlanIntfConfig>::table; }
Vor::TypeTable const* VlanIntfStatus::vorTable() const { return &Vor::PlainEntityTable<VlanIntfStatus>::table; }

}  // namespace Interface
