/*
 * Builds the version text from three macros at compile time.
 */
#include "frame/ModelVersion.h"

#define MLAG_MODEL_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
// This extra level expands the arguments before # quotes them; otherwise the macro names would be
// quoted.
#define MLAG_MODEL_VERSION_TEXT(major, minor, patch) MLAG_MODEL_VERSION_TEXT_(major, minor, patch)

namespace Mlag {

char const* modelVersion() {
  return MLAG_MODEL_VERSION_TEXT(MLAG_MODEL_VERSION_MAJOR, MLAG_MODEL_VERSION_MINOR, MLAG_MODEL_VERSION_PATCH);
}

}  // namespace Mlag
