// The smallest program linked against the library, built with the address sanitizer: the memory
// the library keeps for the life of the process (its type registry) must not read as leaked at
// exit, so that a program's own leak check stays clean.
#include <cstdio>

int main() { std::puts("done"); }
