// A library in between: it links the model library and names none of its symbols, and a program
// links it alone. The model's types must still be known in that program.
#include "Vor/VorType.h"

bool modelTypesKnown() { return Vor::VorType::typeNode(Vor::Name("Mlag::Config")) != nullptr; }
