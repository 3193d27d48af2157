// The hand-written pieces of the peer interface values.
#include "p2p/Interface.h"

namespace MlagP2p {

U32 HostEntryKey::hash() const { return address_.hash() ^ U32(vlanId_); }

}  // namespace MlagP2p
