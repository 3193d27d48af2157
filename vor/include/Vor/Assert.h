// Assertions that stay active in every build.
#pragma once

#include "Vor/RequireCxx20.h"

namespace Vor {

// Writes "assertion failed: <expression> in <function> (<unit>:<line>)" to standard error and
// aborts the process.
[[noreturn]] void assertionFailed(char const* expression, char const* function, char const* unit, int line);

}  // namespace Vor

// Stops the process when `expr` is false. `function` and `unit` name where the assertion sits;
// they are texts, so that the report reads the same whatever the compiler.
#define VOR_ASSERT(expr, function, unit) \
  ((expr) ? static_cast<void>(0) : ::Vor::assertionFailed(#expr, function, unit, __LINE__))
