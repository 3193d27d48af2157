// The hand-written pieces of the Mlag value types.
#include "frame/Mlag.h"

namespace Mlag {

U32 HostEntryKey::hash() const { return address_.hash() ^ U32(vlanId_); }

::Vor::String8 ReloadDelay::valueToStrep(::Mlag::ReloadDelay const& reloadDelay) {
  return ::Vor::valueToStrep(reloadDelay.delay());
}

}  // namespace Mlag
