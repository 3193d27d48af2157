// The hand-written pieces of the configuration-check value types.
#include "p2p/ConfigCheck.h"

namespace MlagP2p::ConfigCheck {

U32 CollectionConfig::hash() const { return collectionName_.hash() ^ key_.hash(); }

}  // namespace MlagP2p::ConfigCheck
