// The hand-written pieces that the facets model names.
#include "tests/compiler/facets/Facets.h"

namespace Facets {

U32 Sample::hash() const { return count_ * 31u + small_; }

U64 Sample::scaled(U32 factor) const { return big_ * factor; }

}  // namespace Facets
