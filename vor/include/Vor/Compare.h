// Comparing two entities through their reflective interfaces, from their type's descriptor alone,
// so that one comparison serves every entity type (a mounted copy against its original, say).
#pragma once

#include "Vor/Entity.h"

namespace Vor {

// The first difference between `a` and `b`, empty when there is none. It is a path from `a` down to
// what differs, then both sides' text forms, e.g.
//   Mlag::VirtualMacConfigDir 'dir'/virtualMacConfig['vrrp']/virtualMacEntry[...]: True != False
// Compared: the qualified type names and the names, then every attribute in the type's attribute
// queue except its constants and the framework's name, parent, key and attribute-log records.
// A scalar compares by its text form, and a value type's also by its own equality (its text form
// may leave part of it out), unless the value is unequal to itself (a NaN inside it): then by its
// text form alone; an entity reference compares by the referenced entity's full name. A
// collection compares entry by entry, keyed by the text forms of its keys (which must tell the keys
// apart) and reported in the order of those texts. A child (an entity whose parent is the entity
// compared), in a collection or alone, compares by its parent attribute id, then as its owner
// does, depth first, with stack that does not grow with the depth of the trees.
String8 reflectiveDifference(Entity const& a, Entity const& b);

}  // namespace Vor
