// A program that links only a library in between (middle.cpp), which links the model library.
#include <iostream>

bool modelTypesKnown();

int main() {
  if (!modelTypesKnown()) {
    std::cerr << "the type Mlag::Config is unknown: the model library was dropped from the library in between\n";
    return 1;
  }
  std::cout << "the model's types are known through a library in between\n";
  return 0;
}
