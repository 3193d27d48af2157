// What the attribute log's runtime files share, and nothing outside them includes: the refusals'
// texts, the applying guard, the list of connection ends, the helpers of adoption, and the readers
// the connection end takes in line. The runtime stands in three files: the agent's sending side
// (AttrLogSend.cpp: the flow-out, the agent's framework part, the writers, passes and full sends),
// its receiving side (AttrLogReceive.cpp: the readers) and the connection end (AttrLogEnd.cpp).
#pragma once

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/Keyed.h"

namespace Vor {

// The errors of refused messages, each told in one place: raised where a refusal throws, and kept
// where a flood of them is only counted (AttrLogConnection::formatRefusal).
inline String8 noEntityError(EntityId id) {
  return format("attribute log: no entity with id %llu on this connection", (unsigned long long)id);
}
inline String8 noAttributeError(VorType const* type, AttributeId attrId) {
  return format("attribute log: %s has no attribute %d", type ? VorType::qualifiedName(type).c_str() : "an entity", attrId);
}
inline String8 readOnlyError(String8 const& what, String8 const& peerName) {
  return "write-update from readonly proxy: " + what + " peerName: " + peerName;
}
inline String8 notPeersIdError(char const* where, EntityId id) {
  return format(
      "attribute log: %s the entity id %llu, which is not the peer's to give (the two ends of a connection take sides 0 "
      "and 1, one each)",
      where, (unsigned long long)id);
}
inline String8 idTakenError(char const* where, EntityId id) {
  return format("attribute log: %s the entity id %llu, which is taken", where, (unsigned long long)id);
}
inline String8 peerEntityLimitError(std::size_t held) {
  return format("attribute log: the peer holds %zu entities here, its limit (maxPeerEntities)", held);
}
inline String8 markerTypeError(U32 type) {
  return format("attribute log: a transaction marker of type %u, which is none of begin (0), abort (1) and end (2)", type);
}

// Lifts the agent's applying flag when it leaves the scope.
struct ApplyingCleared {
  Entity::VorNboAttrLogSa& agent;
  ~ApplyingCleared() { agent.flagIs(Entity::VorNboAttrLogSa::kApplying, false); }
};

using Agent = Entity::VorNboAttrLogSa;

// Every connection end of the process: a sync-mode message reaches the agents of its entity on all.
inline std::vector<AttrLogConnection*>& connections() {
  static std::vector<AttrLogConnection*> all;
  return all;
}

// The constructor arguments of an announcement without a parent: the name (or the key), then the
// other parameters in order; with `fixedOnly`, the mutable ones left out.
[[gnu::visibility("hidden")]] void writeConstructorArguments(Ptr<NboAttrLog::Out> const& out, Entity const& entity,
                                                            bool fixedOnly = false);
// What tells an entity without a parent from the others of its type (its type and fixed
// constructor arguments), for an end that adopts the copies of another.
[[gnu::visibility("hidden")]] String8 adoptionKey(Entity const& entity);
// Gives `copy` the mutable constructor parameters of `announced`, each through its setter.
[[gnu::visibility("hidden")]] void takeMutableParams(Entity& copy, Entity const& announced);

[[gnu::always_inline]] inline void Agent::receiveScalar(AttrRow const& row, NboAttrLog::In& in, bool answer) {
  bool undeclared = false;
  row.value->read(in, &undeclared, [&](void const* value) {
    if (undeclared) unknownEnumsInc(1);
    if (answer) {
      // A refused mutable constructor parameter is dropped: the announcements carry its value.
      if (!row.mutableParam) write(row, nullptr);
    } else {
      in.expectEnd("a value");
      Entity& entity = *entity_;
      row.set(entity, value);
      if (row.value->mirror) row.value->mirror(const_cast<void*>(row.get(entity)), value);
    }
  });
}

[[gnu::always_inline]] inline void Agent::applyElement(AttrRow const& row, bool removal) {
  NboAttrLog::Message const& message = *connection_->current_;
  NboAttrLog::In& in = *connection_->currentIn_;
  in.resetTo(message.payload(), message.payloadSize);
  flags_ |= kApplying;
  ApplyingCleared const cleared{*this};
  if (row.kind == AttrKind::scalar) {
    receiveScalar(row, in, false);
  } else {
    row.keyed->receiveElement(*this, row, *entity_, in, removal, false);
  }
}

}  // namespace Vor
