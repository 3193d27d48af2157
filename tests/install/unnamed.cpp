// A program that links the model library and names none of its symbols, as a subscriber that
// only mounts what it is sent does: the library's types must still be known, whatever the linker
// does with shared libraries a program does not refer to. It makes a Mlag::Config by its type's
// name, mounts it on an in-process pair and checks that the other end made a copy of it.
#include <iostream>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/Connection.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/VorType.h"

int main() {
  auto const* type = dynamic_cast<Vor::EntityDescriptor const*>(Vor::VorType::typeNode(Vor::Name("Mlag::Config")));
  if (!type) {
    std::cerr << "the type Mlag::Config is unknown: the model library is not loaded\n";
    return 1;
  }
  Vor::Ptr<Vor::Entity> const config = type->newEntity(Vor::Name("mlag"), nullptr);
  Vor::LocalConnectionPair pair;
  Vor::Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Vor::Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  publisher->mount(config);
  while (subscriber->poll() + publisher->poll() > 0) {
  }
  std::vector<Vor::Ptr<Vor::Entity>> const copies = subscriber->entities();
  if (copies.size() != 1 || subscriber->refused() != 0) {
    std::cerr << copies.size() << " copies, " << subscriber->refused() << " refused: " << subscriber->lastError() << "\n";
    return 1;
  }
  Vor::String8 const difference = Vor::reflectiveDifference(*config, *copies[0]);
  if (!difference.empty()) {
    std::cerr << "the copy differs: " << difference << "\n";
    return 1;
  }
  std::cout << "a copy of " << Vor::VorType::qualifiedName(copies[0]->fwkType()) << " '" << copies[0]->name()
            << "' was made by its type's name\n";
  return 0;
}
