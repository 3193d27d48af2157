// What the entity runtime's files share, and nothing outside them includes. The runtime of entities
// stands in three files: the entity itself (Entity.cpp: its name and the index of names, its
// agents, its constructor parameters and the type tables), the notification of its observers
// (Notification.cpp) and the teardown of its children (Teardown.cpp).
#pragma once

#include <vector>

#include "Vor/Entity.h"

namespace Vor {

// Appends the children of `e` to `out`, in the order of its table's rows (the base's first) and of
// each collection.
void appendChildren(Entity const& e, std::vector<Ptr<Entity>>& out);

}  // namespace Vor
