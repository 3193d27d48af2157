/*
 * Makes name-only descriptors, at most one per slot, and forwards hashing to Vor.
 */
#include "PlatformType.h"

#include "Vor/HashMap.h"

namespace PlatformDetail {

Vor::VorType* plainDescriptor(Vor::VorType*& slot, char const* shortName, char const* qualifiedName, U64 flags) {
  if (slot) return slot;
  QuietIntrospection const quiet;
  auto* descriptor = new Vor::VorType(Vor::Name(shortName), nullptr, nullptr, flags);
  descriptor->isNondestructingIs(true);
  // Filled before the tree entry is made, so a nested call with this slot returns here early.
  slot = descriptor;
  Vor::VorType::typeNodeIs(descriptor, Vor::Name(qualifiedName));
  return descriptor;
}

U32 mixHash(U64 x) { return Vor::mixHash(x); }

}  // namespace PlatformDetail
