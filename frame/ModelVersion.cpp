#include "frame/ModelVersion.h"

namespace Mlag {

char const* modelVersion() { return MLAG_MODEL_VERSION; }

}  // namespace Mlag
