// The entity itself: its name and the index of live entities by name, its full name and the names
// of its attributes, its attribute-log agents (found, made, removed, and stopped when it leaves its
// parent), its constructor parameters and the type tables. It notifies through Notification.cpp and
// has its children torn down through Teardown.cpp; it touches neither's state.
#include "EntityPrivate.h"

#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "Vor/AttrLog.h"

namespace Vor {

// ---------------------------------------------------------------------------------------------
// Entity

namespace {
// The index of names: one slot for each name that live entities have, with the hash of the name
// and the newest entity of that name; the others of the name follow it through their own links.
// Open addressing in one array: an entity costs the index no node and no copy of its name, and
// the array grows without touching the entities.
//
// An entity joins the index when a look-up by name next comes, not when it is made: until then
// it waits in a list in the order entities were made. Linking it at once would touch a slot
// anywhere in the array and, for a name in use, the newest entity of that name, wherever it lies
// (a copy and its original share their names): two misses for each entity of a large directory.
// The list is appended to, in order; an entity that goes before it is taken in leaves a gap,
// and the list closes its gaps when they are as many as the entities in it.
struct NamedIndex {
  struct Slot {
    Entity* head = nullptr;  // null: free
    U32 hash = 0;
  };
  std::vector<Slot> slots = std::vector<Slot>(1024);
  std::size_t names = 0;
  std::vector<Entity*> waiting;  // null: a gap
  std::size_t waitingLive = 0;
  std::size_t home(U32 hash) const { return std::size_t((U64(hash) * 0x9E3779B97F4A7C15ull) >> 32) & (slots.size() - 1); }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots.size() - 1); }
  void grow() {
    std::vector<Slot> const old = std::exchange(slots, std::vector<Slot>(slots.size() * 2));
    for (Slot const& slot : old) {
      if (!slot.head) continue;
      std::size_t i = home(slot.hash);
      while (slots[i].head) i = next(i);
      slots[i] = slot;
    }
  }
  // Frees slot `i`: the slots after it that would no longer be found move back into the gap.
  void erase(std::size_t i) {
    slots[i] = Slot();
    --names;
    for (std::size_t j = next(i); slots[j].head; j = next(j)) {
      std::size_t const want = home(slots[j].hash);
      bool const between = i <= j ? (i < want && want <= j) : (i < want || want <= j);
      if (between) continue;
      slots[i] = slots[j];
      slots[j] = Slot();
      i = j;
    }
  }
};
NamedIndex& namedIndex() {
  static auto* index = new NamedIndex;
  return *index;
}
}  // namespace

void Entity::namedLink() {
  NamedIndex& index = namedIndex();
  named_ = true;
  nameHashOrWaiting_ = name_.hash();
  prevNamed_ = nullptr;
  nextNamed_ = nullptr;
  if ((index.names + 1) * 2 > index.slots.size()) index.grow();
  std::size_t i = index.home(nameHashOrWaiting_);
  for (; index.slots[i].head; i = index.next(i)) {
    NamedIndex::Slot& slot = index.slots[i];
    if (slot.hash != nameHashOrWaiting_ || slot.head->name_ != name_) continue;
    nextNamed_ = slot.head;
    slot.head->prevNamed_ = this;
    slot.head = this;
    return;
  }
  index.slots[i] = NamedIndex::Slot{this, nameHashOrWaiting_};
  ++index.names;
}

void Entity::namedUnlink() {
  NamedIndex& index = namedIndex();
  if (!named_) {
    std::vector<Entity*>& waiting = index.waiting;
    waiting[nameHashOrWaiting_] = nullptr;
    --index.waitingLive;
    // The newest entities often go first: their gaps at the end are dropped at once.
    while (!waiting.empty() && !waiting.back()) waiting.pop_back();
    return;
  }
  if (prevNamed_) {
    prevNamed_->nextNamed_ = nextNamed_;
    if (nextNamed_) nextNamed_->prevNamed_ = prevNamed_;
    return;
  }
  std::size_t i = index.home(nameHashOrWaiting_);
  while (index.slots[i].head != this) i = index.next(i);
  if (nextNamed_) {
    index.slots[i].head = nextNamed_;
    nextNamed_->prevNamed_ = nullptr;
    return;
  }
  index.erase(i);
}

void Entity::namedTakeInWaiting() {
  NamedIndex& index = namedIndex();
  std::vector<Entity*> const waiting = std::move(index.waiting);
  index.waiting.clear();
  index.waitingLive = 0;
  for (Entity* const e : waiting)
    if (e) e->namedLink();
}

Entity::Entity(Name const& name) : name_(name) {
  NamedIndex& index = namedIndex();
  std::vector<Entity*>& waiting = index.waiting;
  if (waiting.size() >= 64 && waiting.size() >= 2 * index.waitingLive) {
    // Closing the gaps moves each entity that waits to a new place.
    std::size_t kept = 0;
    for (Entity* const e : waiting) {
      if (!e) continue;
      e->nameHashOrWaiting_ = U32(kept);
      waiting[kept++] = e;
    }
    waiting.resize(kept);
  }
  // Past the places a U32 gives, the index takes in every entity that waits.
  if (waiting.size() == std::numeric_limits<U32>::max()) namedTakeInWaiting();
  nameHashOrWaiting_ = U32(waiting.size());
  waiting.push_back(this);
  ++index.waitingLive;
}

void Entity::forEachNamed(Name const& name, FunctionRef<void(Entity*)> f) {
  namedTakeInWaiting();
  NamedIndex const& index = namedIndex();
  U32 const hash = name.hash();
  for (std::size_t i = index.home(hash); index.slots[i].head; i = index.next(i)) {
    NamedIndex::Slot const& slot = index.slots[i];
    if (slot.hash != hash || slot.head->name_ != name) continue;
    for (Entity* e = slot.head; e; e = e->nextNamed_) f(e);
    return;
  }
}

Entity::~Entity() {
  namedUnlink();
  // The observers leave the list without being told; weak ones forget their notifier, which is
  // going away (the others hold a count on it, so none is left by now).
  while (auto* observer = observers_.front()) {
    observers_.remove(observer);
    if (observer->weak_) observer->notifier_ = nullptr;
  }
}

String8 Entity::fullName() const {
  if (!parent_) return name_.string();
  // From the root down, without a call per level.
  std::vector<Entity const*> chain;
  std::size_t size = 0;
  for (Entity const* e = this; e; e = e->parent_) {
    chain.push_back(e);
    size += e->name_.string().size() + 1;
  }
  std::string out;
  out.reserve(size);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) out += '/';
    out += (*it)->name_.string().view();
  }
  return String8(out);
}

String8 Entity::attributeString(AttributeId id) const {
  if (TypeTable const* table = vorTable()) {
    if (AttrRow const* row = table->row(id); row && row->id >= AttrIds::kFirstOwn) return row->name;
  }
  switch (id) {
    case AttrIds::kFwkKey: return "fwkKey";
    case AttrIds::kName: return "name";
    case AttrIds::kParent: return "parent";
    case AttrIds::kZeroReferences: return "zeroReferences";
    case AttrIds::kIsNondestructing: return "isNondestructing";
    case AttrIds::kSyncMode: return "vorSyncMode";
    case AttrIds::kVorParent: return "vorParent";
    case AttrIds::kHasAttrLogInterface: return "vorHasAttrLogInterface";
    default: return "unknown";
  }
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const {
  return vorAgentOn(out.ptr());
}

Entity::VorNboAttrLogSa* Entity::vorAgentOn(NboAttrLog::Out const* out) const {
  // The adapters of the agents stand at the head of the list.
  for (auto* observer : observers_) {
    PtrInterface* const reactor = observer->vorRawReactor();
    if (!reactor || !reactor->vorIsAttrLogAgent()) break;
    auto* const agent = static_cast<VorNboAttrLogSa*>(reactor);
    if (agent->nboAttrLogOut() == out) return agent;
  }
  return nullptr;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaForMsgChannel(Ptr<VorNboAttrLogSa> const& agent) const {
  // No agent here serves a message channel: the answer is the first other agent of the entity, in
  // the order of its observers, whose entity id is a unified one (its lowest bit set).
  for (auto* observer : observers_) {
    PtrInterface* const reactor = observer->vorRawReactor();
    if (!reactor || !reactor->vorIsAttrLogAgent()) break;
    auto* const candidate = static_cast<VorNboAttrLogSa*>(reactor);
    if (candidate != agent.ptr() && (candidate->entityId() & 1)) return candidate;
  }
  return nullptr;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out) {
  Ptr<VorNboAttrLogSa> const agent = vorNboAttrLogSa(out);
  if (agent) agent->connectionDel();
  return agent;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaIs(U32 bits, U32, Ptr<NboAttrLog::Out> const& out, PtrInterface* owner) {
  TypeTable const* const table = vorTable();
  if (!table) {
    throwRangeException("attribute log: " + VorType::qualifiedName(fwkType()).string() + " cannot be mounted");
  }
  if (!out) throwRangeException("null ValidPtr");
  if (VorNboAttrLogSa* existing = vorAgentOn(out.ptr())) return existing;
  return static_cast<VorNboAttrLogSa*>(table->agent(bits, *this, static_cast<AttrLogConnection*>(owner)));
}

void Entity::isNondestructingIs(bool nondestructing) {
  if (nondestructing == isNondestructing()) return;
  PtrInterface::isNondestructingIs(nondestructing);
  vorNotify(TypeTable::frameworkRow(AttrIds::kIsNondestructing));
}

void Entity::zeroReferencesIs(bool) { vorNotify(TypeTable::frameworkRow(AttrIds::kZeroReferences)); }

namespace {
// Stops the agents of `e` made for it as a child; whether it had any.
bool stopChildAgents(Entity const& e, ListRaw<PtrInterface::NotifieeConst> const& observers) {
  // The agents' adapters stand at the head of the list; stopping one takes it out of the list.
  std::vector<Ptr<Entity::VorNboAttrLogSa>> agents;
  for (auto* observer : observers) {
    PtrInterface* const reactor = observer->vorRawReactor();
    if (!reactor || !reactor->vorIsAttrLogAgent()) break;
    agents.push_back(static_cast<Entity::VorNboAttrLogSa*>(reactor));
  }
  if (agents.empty()) return false;
  for (auto const& agent : agents) agent->vorLeftParent();
  return e.vorTable() != nullptr;
}
}  // namespace

void Entity::vorLeftParent() {
  if (!stopChildAgents(*this, observers_)) return;
  // Its descendants were sent through it and may outlive it in its collections: their agents stop
  // too, depth first, each subtree in the order of its owner's rows and collections. Only a subtree
  // that had agents is walked; a work list in place of a call per level (the next one last).
  std::vector<Ptr<Entity>> pending;
  std::vector<Ptr<Entity>> children;
  Ptr<Entity> at;
  for (Entity* e = this;;) {
    children.clear();
    appendChildren(*e, children);
    pending.insert(pending.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
    do {
      if (pending.empty()) return;
      at = std::move(pending.back());
      pending.pop_back();
    } while (!stopChildAgents(*at, at->observers_));
    e = at.ptr();
  }
}

ParamDifference constructorParamDifference(Entity const& child, void const* const* requested, std::size_t count,
                                           bool withKey) {
  TypeTable const* const table = child.vorTable();
  AttrRow const* const key = table->keyParam >= 0 ? &table->rows[table->keyParam] : nullptr;
  ParamDifference difference;
  std::size_t i = 0;
  auto const compare = [&](AttrRow const& row) {
    if (difference.row || i >= count) return;
    void const* const wanted = requested[i++];
    // A mutable parameter tells nothing of which child this is: it is set, not compared.
    if (row.mutableParam) return;
    void const* const current = row.get(child);
    if (!row.value->equal(current, wanted)) difference = {&row, wanted, current};
  };
  if (withKey && key) compare(*key);
  table->forEachModelRow([&](AttrRow const& row) {
    if (row.constructorParam() && &row != key) compare(row);
  });
  return difference;
}

void setMutableConstructorParams(Entity& child, void const* const* requested, std::size_t count, bool withKey) {
  TypeTable const* const table = child.vorTable();
  AttrRow const* const key = table->keyParam >= 0 ? &table->rows[table->keyParam] : nullptr;
  std::size_t i = withKey && key ? 1 : 0;
  table->forEachModelRow([&](AttrRow const& row) {
    if (!row.constructorParam() || &row == key || i >= count) return;
    void const* const wanted = requested[i++];
    if (row.mutableParam) row.set(child, wanted);
  });
}

void checkConstructorParams(Entity const& child, void const* const* requested, std::size_t count) {
  ParamDifference const d = constructorParamDifference(child, requested, count, false);
  if (!d.row) return;
  throwNameInUseException("Reinstantiating the entity with name " + valueToStrep(child.name()) +
                          " where constructor parameter attribute _" + d.row->name + " has a different value of " +
                          d.row->value->text(d.requested) + " than the current value of " +
                          d.row->value->text(d.current) + " not allowed");
}

// ---------------------------------------------------------------------------------------------
// Tables

AttrRow const* TypeTable::rowOutside(AttributeId id) const {
  if (id == AttrIds::kIsNondestructing) return &frameworkRow(id);
  return base ? base->row(id) : nullptr;
}

VorAttr* TypeTable::attrOf(AttrRow const& r) const {
  TypeTable const* root = this;
  for (TypeTable const* t = this; t; t = t->base) {
    if (&r >= t->rows && &r < t->rows + t->rowCount) return t->slots ? t->slots[r.slot] : nullptr;
    root = t;
  }
  // A framework row (isNondestructing): its descriptor is in the slots of the type that looked it
  // up, the first level; a derived type's table holds the base's copy of it.
  return root->slots ? root->slots[r.slot] : nullptr;
}

namespace {
bool isNondestructingOf(Entity const& e) { return e.isNondestructing(); }
void const* nondestructingValue(Entity const& e) {
  // The row hands out an address: the two values of a bool are constants.
  static bool const values[] = {false, true};
  return &values[isNondestructingOf(e) ? 1 : 0];
}
void nondestructingIs(Entity& e, void const* v) { e.isNondestructingIs(*static_cast<bool const*>(v)); }
void onZeroReferences(PtrInterface::NotifieeConst& n, void const*) { n.onZeroReferences(); }
void onIsNondestructing(PtrInterface::NotifieeConst& n, void const*) {
  static_cast<Entity::NotifieeConst&>(n).onIsNondestructing();
}

}  // namespace

AttrRow const TypeTable::frameworkRows[2] = {
    {AttrIds::kZeroReferences, "zeroReferences", AttrKind::notice, false, -1, 0, -1, nullptr, nullptr, &onZeroReferences,
     nullptr, nullptr, nullptr, nullptr},
    {AttrIds::kIsNondestructing, "isNondestructing", AttrKind::scalar, false, 0, 0, -1, &valueTraits<bool>, nullptr,
     &onIsNondestructing, &nondestructingValue, &nondestructingIs, nullptr, nullptr},
};

namespace {

class EntityType : public VorType {
 public:
  EntityType() : VorType(Name("Entity"), nullptr, nullptr, kEntity | kGenericIfSupport) {
    // The framework's attributes of every entity, copied into each entity type when it registers.
    for (auto const& [name, type, id] : {std::tuple<char const*, VorType*, AttributeId>{"name", Name::_fwkType(), 1},
                                         std::tuple<char const*, VorType*, AttributeId>{"parent", this, 2}}) {
      Ptr<VorAttr> const attr = new VorAttr(this, Name(name), type, nullptr, {0x220001, 0x400}, id);
      bool const wasArmed = IntrospectionTrace::armed();
      IntrospectionTrace::armedIs(false);
      attributeQEnq(attr);
      IntrospectionTrace::armedIs(wasArmed);
      typeAttr()->attrInsert(attr);
    }
  }
};

EntityType* entityType = nullptr;

}  // namespace

VorType* Entity::_fwkType() {
  if (!entityType) {
    descriptorAccessor(entityType, nullptr);
    VorType::typeNodeIs(entityType, Name("Vor::Entity"));
  }
  return entityType;
}

}  // namespace Vor
