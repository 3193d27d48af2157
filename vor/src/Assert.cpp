/*
 * Prints a failed assertion's details to stderr, then ends the process; never returns.
 */
#include "Vor/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace Vor {

void assertionFailed(char const* expression, char const* function, char const* unit, int line) {
  std::fprintf(stderr, "assertion failed: %s in %s (%s:%d)\n", expression, function, unit, line);
  // abort() need not flush buffered streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace Vor
