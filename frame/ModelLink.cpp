// Compiled into each program that links the model library. The library registers its types when
// it loads; a program that only mounts what a peer announces names none of its symbols, and a
// linker that drops unused shared libraries (--as-needed) would leave it out, so that every
// announcement of its types is refused. The call below, run at start-up, refers to the library
// from the program's own code, which every linker keeps.
#include "frame/ModelVersion.h"

namespace {

struct MlagModelLink {
  MlagModelLink() { ::Mlag::modelVersion(); }
};
MlagModelLink const vorMlagModelLink;

}  // namespace
