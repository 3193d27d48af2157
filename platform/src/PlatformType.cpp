#include "PlatformType.h"

namespace PlatformDetail {

Vor::VorType* plainDescriptor(Vor::VorType*& slot, char const* shortName, char const* qualifiedName, U64 flags) {
  if (slot) return slot;
  QuietIntrospection const quiet;
  auto* descriptor = new Vor::VorType(Vor::Name(shortName), nullptr, nullptr, flags);
  descriptor->isNondestructingIs(true);
  slot = descriptor;
  Vor::VorType::typeNodeIs(descriptor, Vor::Name(qualifiedName));
  return descriptor;
}

U32 mixHash(U64 x) {
  // Fold the high half in, then the 32-bit finalizer of MurmurHash3 so that nearby values
  // (consecutive ports, vlans) spread over the whole range.
  U32 h = static_cast<U32>(x ^ (x >> 32));
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace PlatformDetail
