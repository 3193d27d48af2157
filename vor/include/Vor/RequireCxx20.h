// Every header of the library needs C++20. Included with an older standard, a header stops here,
// with an error that says so, rather than at the first construct the older standard lacks.
// (g++ 10 gives C++20 as 201709L.)
#pragma once

#if !defined(__cplusplus) || __cplusplus <= 201703L
#error "the MLAG model library needs C++20: compile with -std=c++20 (or gnu++20, or later)"
// A header that does not exist ends the compilation here: the compiler goes no further.
#include "Vor/compile-with-std-c++20"
#endif
