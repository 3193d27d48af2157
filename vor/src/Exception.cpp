/*
 * Builds and throws the library's exceptions out of line; the deserialize helper throws a new
 * range error with the attribute's name before the old message.
 */
#include "Vor/Exception.h"

namespace Vor {

void throwRangeException(String8 const& message) { throw RangeException(message); }
void throwInternalException(String8 const& message) { throw InternalException(message); }
void throwNameInUseException(String8 const& message) { throw NameInUseException(message); }

void rethrowFromDeserializeAttr(RangeException const& e, String8 const& attribute) {
  throw RangeException(attribute + ": " + e.message());
}

}  // namespace Vor
