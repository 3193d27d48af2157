// The table of an entity type that has no generated facets (a platform type that model attributes
// refer to), so that it can be mounted.
#pragma once

#include "Vor/AttrLog.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/Table.h"

namespace Vor {

// The table of such an entity type E, which has no attribute of its own: enough to mount it. Its
// agent announces it (E::kQualifiedName and its name) and owes only isNondestructing; the other
// side makes it through its descriptor, so that references to it resolve there.
template <class E>
struct PlainEntityTable {
  class FlowOut : public NboAttrLog::FlowOut {
   public:
    explicit FlowOut(AttributeId start) : NboAttrLog::FlowOut(PlainEntityTable::table, start) {}
  };
  static Ptr<GenericIf> wrapper(Entity* entity, bool isConst) {
    return new PlainEntityGenericIf(Ptr<Entity>(dynamic_cast<E*>(entity)), E::_fwkType(), isConst);
  }
  static inline VorAttr* slots[3] = {};
  static inline AttrRow const* const sentRows[1] = {&TypeTable::frameworkRows[1]};
  static inline TypeTable const table = {E::kQualifiedName, nullptr, AttrIds::kFirstOwn, nullptr, 0, 1, -1, slots,
                                         sentRows, 1, &Make::fromStream<E, Name>, nullptr, &Make::byName<E>,
                                         &wrapper, &Make::agent<Entity::VorNboAttrLogSa>, &Make::flowOut<FlowOut>};
};

}  // namespace Vor
