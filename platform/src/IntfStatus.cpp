#include "Interface/IntfStatus.h"

#include "PlatformType.h"
#include "Vor/GenericIfEntity.h"

namespace Interface {

namespace {
Vor::PlainEntityDescriptor<EthIntfConfig>* ethIntfConfigType = nullptr;
Vor::PlainEntityDescriptor<EthIntfStatus>* ethIntfStatusType = nullptr;
Vor::PlainEntityDescriptor<VlanIntfConfig>* vlanIntfConfigType = nullptr;
Vor::PlainEntityDescriptor<VlanIntfStatus>* vlanIntfStatusType = nullptr;

template <class E>
Vor::VorType* entityDescriptor(Vor::PlainEntityDescriptor<E>*& slot, char const* shortName, char const* qualifiedName) {
  if (slot) return slot;
  PlatformDetail::QuietIntrospection const quiet;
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

}  // namespace Interface
