#include "Interface/IntfStatus.h"

#include "PlatformType.h"

namespace Interface {

namespace {
Vor::VorType* ethIntfConfigType = nullptr;
Vor::VorType* ethIntfStatusType = nullptr;
Vor::VorType* vlanIntfConfigType = nullptr;
Vor::VorType* vlanIntfStatusType = nullptr;
}  // namespace

Vor::VorType* EthIntfConfig::_fwkType() {
  return PlatformDetail::plainDescriptor(ethIntfConfigType, "EthIntfConfig", "Interface::EthIntfConfig",
                                         Vor::VorType::kEntity);
}

Vor::VorType* EthIntfStatus::_fwkType() {
  return PlatformDetail::plainDescriptor(ethIntfStatusType, "EthIntfStatus", "Interface::EthIntfStatus",
                                         Vor::VorType::kEntity);
}

Vor::VorType* VlanIntfConfig::_fwkType() {
  return PlatformDetail::plainDescriptor(vlanIntfConfigType, "VlanIntfConfig", "Interface::VlanIntfConfig",
                                         Vor::VorType::kEntity);
}

Vor::VorType* VlanIntfStatus::_fwkType() {
  return PlatformDetail::plainDescriptor(vlanIntfStatusType, "VlanIntfStatus", "Interface::VlanIntfStatus",
                                         Vor::VorType::kEntity);
}

}  // namespace Interface
