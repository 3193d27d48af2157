#include "AttrLogPrivate.h"

namespace Vor {

std::function<void(Entity const& child)> AttrLogTestHooks::announcingChild;
std::function<void(Entity const& child)> AttrLogTestHooks::receivedChild;
std::function<void(Entity const& child)> AttrLogTestHooks::bindingChild;

// ---------------------------------------------------------------------------------------------
// The connection end

std::size_t AttrLogConnection::AgentMap::home(EntityId id) const {
  // An end gives its ids one after the other, and the agents of a directory's children are made,
  // bound and looked up in that order: sixteen ids in a row (the two ends' alike, the lowest bit
  // dropped) share one block of slots, four cache lines, and a multiplicative hash of the rest
  // spreads the blocks over the array. Its top bits choose the block, so that doubling the array
  // sends each block to twice its place, or the one after.
  U64 const x = id >> 1;
  std::size_t const group = static_cast<std::size_t>(((x >> 4) * 0x9E3779B97F4A7C15ull) >> shift_) & ~std::size_t(15);
  return group | static_cast<std::size_t>(x & 15);
}

AttrLogConnection::AgentMap::~AgentMap() { clear(); }

Entity::VorNboAttrLogSa* AttrLogConnection::AgentMap::find(EntityId id) const {
  if (slots_.empty() || id == 0) return nullptr;
  for (std::size_t i = home(id);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].id == id) return slots_[i].agent;
    if (slots_[i].id == 0) return nullptr;
  }
}

void AttrLogConnection::AgentMap::place(EntityId id, Agent* agent) {
  std::size_t i = home(id);
  while (slots_[i].id != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = Slot{id, agent};
}

void AttrLogConnection::AgentMap::insert(EntityId id, Agent* agent) {
  if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
  // One probe: the id's slot, or the free slot where it goes.
  std::size_t const mask = slots_.size() - 1;
  std::size_t i = home(id);
  // The first id of a block of slots fetches the block of the ids that come after this one's: an
  // end's ids are most often bound one after the other, and the blocks lie anywhere in the array.
  if (((id >> 2) & 7) == 0) {
    Slot const* const next = &slots_[home(id + (8 << 2)) & ~std::size_t(15)];
    for (std::size_t line = 0; line < 4; ++line) __builtin_prefetch(next + 4 * line, 1);
  }
  for (; slots_[i].id != 0; i = (i + 1) & mask) {
    if (slots_[i].id == id) throwInternalException(format("attribute log: the entity id %llu is taken", (unsigned long long)id));
  }
  agent->newRef();
  agent->mapped_ = true;
  slots_[i] = Slot{id, agent};
  ++size_;
}

Ptr<Entity::VorNboAttrLogSa> AttrLogConnection::AgentMap::erase(EntityId id) {
  if (slots_.empty() || id == 0) return nullptr;
  std::size_t const mask = slots_.size() - 1;
  std::size_t i = home(id);
  while (slots_[i].id != id) {
    if (slots_[i].id == 0) return nullptr;
    i = (i + 1) & mask;
  }
  Agent* const removed = slots_[i].agent;
  slots_[i] = Slot();
  --size_;
  // The entries after the gap that would no longer be found move back into it.
  for (std::size_t j = (i + 1) & mask; slots_[j].id != 0; j = (j + 1) & mask) {
    std::size_t const want = home(slots_[j].id);
    bool const between = i <= j ? (i < want && want <= j) : (i < want || want <= j);
    if (between) continue;
    slots_[i] = slots_[j];
    slots_[j] = Slot();
    i = j;
  }
  ++erased_;
  removed->mapped_ = false;
  Ptr<Agent> held(removed);
  removed->delRef();
  return held;
}

void AttrLogConnection::AgentMap::reserve(std::size_t n) {
  std::size_t slots = std::max<std::size_t>(16, slots_.size());
  while (n * 2 > slots) slots *= 2;
  if (slots != slots_.size()) rehash(slots);
}

void AttrLogConnection::AgentMap::rehash(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot());
  shift_ = 64 - std::countr_zero(slots);
  for (Slot const& slot : old)
    if (slot.id) place(slot.id, slot.agent);
}

std::vector<Ptr<Entity::VorNboAttrLogSa>> AttrLogConnection::AgentMap::all() const {
  std::vector<Ptr<Agent>> out;
  forEach([&](EntityId, Agent* agent) { out.push_back(agent); });
  return out;
}

void AttrLogConnection::AgentMap::clear() {
  std::vector<Slot> const old = std::move(slots_);
  slots_.clear();
  shift_ = 64;
  erased_ += size_;
  size_ = 0;
  for (Slot const& slot : old) {
    if (!slot.id) continue;
    slot.agent->mapped_ = false;
    slot.agent->delRef();
  }
}

namespace {
// Puts `items` in order of `depthOf`, the deepest first and, at each depth, in the order given: a
// counting sort, in time linear in the items and the depth.
template <class T, class DepthOf>
void sortDeepestFirst(std::vector<T>& items, DepthOf&& depthOf) {
  if (items.size() < 2) return;
  std::size_t deepest = 0;
  for (T const& item : items) deepest = std::max<std::size_t>(deepest, depthOf(item));
  if (deepest == 0) return;
  // Where each depth's items begin, the deepest level's first.
  std::vector<std::size_t> start(deepest + 1, 0);
  for (T const& item : items) ++start[depthOf(item)];
  std::size_t at = 0;
  for (std::size_t depth = deepest + 1; depth-- > 0;) at += std::exchange(start[depth], at);
  std::vector<T> sorted(items.size());
  for (T& item : items) {
    std::size_t& slot = start[depthOf(item)];
    sorted[slot++] = std::move(item);
  }
  items = std::move(sorted);
}
}  // namespace

AttrLogConnection::AttrLogConnection(Ptr<Connection::Out> out, Ptr<Connection::In> in, int side)
    : connectionOut_(std::move(out)),
      in_(std::move(in)),
      out_(new NboAttrLog::Out(connectionOut_)),
      side_(side & 1),
      currentIn_(new NboAttrLog::In(nullptr, 0)) {
  connectionOut_->drainHandlerIs([this] { flowOutPasses(); });
  peerReadOnly_ = connectionOut_->readOnly();
  connections().push_back(this);
}

void AttrLogConnection::handleZeroRef() const {
  // Released from inside its own poll: the poll destroys it once it is done.
  if (polling_) {
    releasedInPoll_ = true;
    halted_ = true;
    return;
  }
  VFPtrInterface::handleZeroRef();
}

AttrLogConnection::~AttrLogConnection() {
  connectionOut_->drainHandlerIs(nullptr);
  auto& all = connections();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  stopAgents();
}

void AttrLogConnection::stopAgents() {
  // The agents stop before what they hold goes: an entity destroyed now finds no connection.
  std::vector<Ptr<Agent>> agents = agents_.all();
  for (auto const& agent : agents) {
    agent->vorDetach();
    agent->connection_ = nullptr;
  }
  queue_.clear();
  freshChildren_.clear();
  pendingAnnouncements_.clear();
  agents_.clear();
  peerEntities_ = 0;
  // The deepest let go first: a child still in its parent is then held by the parent alone, and
  // its last count goes inside the parent's teardown, while the parent stands, as in a local tree;
  // one that has left its parent goes before its former parent.
  sortDeepestFirst(agents, [](Ptr<Agent> const& agent) { return agent->depth_; });
  for (auto const& agent : agents) agent->held_ = nullptr;
}

void AttrLogConnection::onPeerGoneIs(std::function<void()> handler) { onPeerGone_ = std::move(handler); }

void AttrLogConnection::notePeerGone() {
  if (peerGone_ || !in_->ended()) return;
  peerGone_ = true;
  peerGoneReason_ = in_->endReason();
  if (onPeerGone_) onPeerGone_();
}

bool AttrLogConnection::inStep(Entity const* copy) const { return !peerGone_ && agentOf(copy) != nullptr; }

void AttrLogConnection::adoptCopiesOf(AttrLogConnection& ended) {
  if (&ended == this) return;
  std::vector<Ptr<Entity>> copies;
  ended.agents_.forEach([&](EntityId, Agent* agent) {
    if (agent->fromPeer_ && !agent->isChild_ && agent->held_) copies.push_back(agent->held_);
  });
  for (auto const& [key, copy] : ended.adopted_) copies.push_back(copy);
  ended.adopted_.clear();
  ended.stopAgents();
  ended.stopped_ = true;
  ended.halted_ = true;
  for (Ptr<Entity> const& copy : copies) adopted_[adoptionKey(*copy)] = copy;
}

std::vector<Ptr<Entity>> AttrLogConnection::copiesOutOfStep() const {
  std::vector<Ptr<Entity>> out;
  for (auto const& [key, copy] : adopted_) out.push_back(copy);
  return out;
}

EntityId AttrLogConnection::nextEntityId() { return ((++idCounter_) << 2) | (U64(side_) << 1) | 1; }

U32 AttrLogConnection::agentBits(bool copy) const {
  U32 bits = Agent::kEnabled;
  if (onDemand_) bits |= Agent::kOnDemand;
  if (hold_) bits |= Agent::kHold;
  if (copy && readOnlyCopies_) bits |= Agent::kLocalReadOnly;
  if (peerReadOnly_) bits |= Agent::kReadOnly;
  return bits;
}

namespace {
// What the error of a refused type chain says of the chain announced: its first names, each cut
// at a length, then the number of the others when they are few, or else the bytes they take. The
// text stays small and takes a few steps, whatever the peer sends.
constexpr std::size_t kQuotedNames = 3;
constexpr std::size_t kQuotedNameBytes = 64;
constexpr std::size_t kCountedNames = 8;

// A name of an announced chain (or an unknown type's) as the error quotes it: whole up to
// kQuotedNameBytes; past that its first kQuotedNameBytes bytes and its length.
String8 quotedName(std::string_view name) {
  if (name.size() <= kQuotedNameBytes) return valueToStrep(String8(name));
  return valueToStrep(String8(name.substr(0, kQuotedNameBytes))) + format("... (a name of %zu bytes)", name.size());
}

// The chain announced in `chain` as the error gives it, appended to `text`; with no text, only
// read, so that a name of what the error gives that runs past the chain is refused here, as any
// string that runs past its message.
void announcedChain(U8 const* chain, std::size_t size, String8* text) {
  NboAttrLog::In names(chain, size);
  for (std::size_t quoted = 0; quoted < kQuotedNames && names.remaining() != 0; ++quoted) {
    std::string_view const name = names.nextStringView();
    if (text) *text += (quoted == 0 ? "" : ", ") + quotedName(name);
  }
  std::size_t const rest = names.remaining();
  std::size_t more = 0;
  for (; more < kCountedNames && names.remaining() != 0; ++more) names.nextStringView();
  if (!text) return;
  if (names.remaining() != 0) {
    *text += format(" and %zu more bytes of names", rest);
  } else if (more != 0) {
    *text += format(" and %zu more name%s", more, more == 1 ? "" : "s");
  }
}

// Whether `rest`, the type chain of an announcement of `type` after its first name, goes on as the
// chain registered for the type: its bases' names, most derived first, and nothing after them.
bool chainAgrees(EntityDescriptor const& type, NboAttrLog::In& rest) {
  TypeTable const* const table = type.table();
  for (TypeTable const* level = table ? table->base : nullptr; level; level = level->base) {
    if (rest.remaining() == 0 || rest.nextStringView() != level->qualifiedName) return false;
  }
  return rest.remaining() == 0;
}

// The error of an announcement of `type` whose chain `chain` disagrees with the one registered:
// both chains, the one announced as announcedChain gives it (read already).
String8 typeChainError(EntityDescriptor const& type, U8 const* chain, std::size_t size) {
  String8 announced;
  announcedChain(chain, size, &announced);
  TypeTable const* const table = type.table();
  String8 registered;
  if (!table) registered = valueToStrep(NboAttrLog::In(chain, size).nextString());
  for (TypeTable const* level = table; level; level = level->base) {
    registered += (registered.empty() ? "" : ", ") + valueToStrep(String8(level->qualifiedName));
  }
  return "attribute log: an announcement of the type chain " + announced + ", where the library registers " + registered;
}
}  // namespace

void AttrLogConnection::formatRefusal() const {
  using Kind = Refusal::Kind;
  Refusal& r = pending_;
  switch (r.kind) {
    case Kind::none: return;
    case Kind::noEntity: lastError_ = noEntityError(r.number); break;
    case Kind::noAttribute: lastError_ = noAttributeError(r.type, static_cast<AttributeId>(static_cast<S64>(r.number))); break;
    case Kind::readOnlyUpdate: lastError_ = readOnlyError(r.entity ? r.entity->fullName() : String8(), peerName()); break;
    case Kind::readOnlyAnnouncement: lastError_ = readOnlyError(r.text, peerName()); break;
    case Kind::unknownType:
      lastError_ = "attribute log: an announcement of the entity type " + quotedName(r.text.view()) +
                   ", which no library loaded in this process registers";
      break;
    case Kind::notPeersId: lastError_ = notPeersIdError("an announcement of", r.number); break;
    case Kind::idTaken: lastError_ = idTakenError("an announcement of", r.number); break;
    case Kind::peerEntityLimit: lastError_ = peerEntityLimitError(std::size_t(r.number)); break;
    case Kind::noSections: lastError_ = "attribute log: an announcement without its sections"; break;
    case Kind::typeChain:
      lastError_ = typeChainError(*static_cast<EntityDescriptor const*>(r.type), r.bytes, r.size);
      break;
    case Kind::markerType: lastError_ = markerTypeError(static_cast<U32>(r.number)); break;
  }
  r.kind = Kind::none;
  r.entity = nullptr;
  r.text = String8();
  r.bytes = nullptr;
  r.size = 0;
}

void AttrLogConnection::admitPeersId(EntityId id, char const* what) const {
  if (!isPeersId(id)) throwRangeException(notPeersIdError(what, id));
}

void AttrLogConnection::admitPeerEntity() const {
  if (peerEntities_ >= maxPeerEntities_) throwRangeException(peerEntityLimitError(peerEntities_));
}

void AttrLogConnection::mapped(EntityId id) {
  if (isPeersId(id)) ++peerEntities_;
}

void AttrLogConnection::unmapped(EntityId id) {
  if (isPeersId(id)) --peerEntities_;
}

Agent* AttrLogConnection::attach(Ptr<Entity> const& entity, EntityId id, bool copy) {
  Ptr<Agent> const agent = entity->vorNboAttrLogSaIs(agentBits(copy), 0, out_, this);
  mapAgent(agent.ptr(), entity.ptr(), id, copy);
  return agent.ptr();
}

Agent* AttrLogConnection::attachChild(Entity* child, EntityId id, bool copy) {
  TypeTable const* const table = child->vorTable();
  // A child without a table cannot be mounted: the entity's own step refuses it.
  if (!table) return attach(child, id, copy);
  Ptr<Agent> const agent(static_cast<Agent*>(table->agent(agentBits(copy), *child, this)));
  mapAgent(agent.ptr(), child, id, copy);
  return agent.ptr();
}

void AttrLogConnection::mapAgent(Agent* agent, Entity* entity, EntityId id, bool copy) {
  agent->entityIdIs(id);
  agent->held_ = entity;
  agents_.insert(id, agent);
  mapped(id);
  agent->fromPeer_ = copy;
  if (!onDemand_) agent->createFlowOut();
}

void AttrLogConnection::rebind(Agent* agent, EntityId id) {
  admitPeersId(id, "a child announced with");
  if (agents_.contains(id)) throwRangeException(format("attribute log: the entity id %llu is taken", (unsigned long long)id));
  Ptr<Agent> const held = agents_.erase(agent->entityId());
  if (held) unmapped(agent->entityId());
  agent->entityIdIs(id);
  agents_.insert(id, agent);
  mapped(id);
  agent->fromPeer_ = true;
}

Ptr<NboAttrLog::FlowOut> AttrLogConnection::spareFlowOut(TypeTable const& table) {
  for (auto it = spareFlowOuts_.rbegin(); it != spareFlowOuts_.rend(); ++it) {
    if (&(*it)->table() != &table) continue;
    Ptr<NboAttrLog::FlowOut> spare = std::move(*it);
    spareFlowOuts_.erase(std::next(it).base());
    return spare;
  }
  return nullptr;
}

void AttrLogConnection::spareFlowOutIs(Ptr<NboAttrLog::FlowOut> flowOut) {
  // A few are enough: the agents that finish their passes one after the other.
  constexpr std::size_t kSpares = 8;
  if (spareFlowOuts_.size() == kSpares) spareFlowOuts_.erase(spareFlowOuts_.begin());
  spareFlowOuts_.push_back(std::move(flowOut));
}

void AttrLogConnection::enqueue(Agent* agent) {
  agent->queued_ = true;
  queue_.push(agent);
}

namespace {
bool later(Ptr<Agent> const& a, Ptr<Agent> const& b) { return a->entityId() > b->entityId(); }
}  // namespace

void AttrLogConnection::OwingQueue::push(Ptr<Agent> agent) {
  if (run_.empty() || run_.back()->entityId() < agent->entityId()) {
    run_.push_back(std::move(agent));
    return;
  }
  heap_.push_back(std::move(agent));
  std::push_heap(heap_.begin(), heap_.end(), later);
}

Ptr<Agent> AttrLogConnection::OwingQueue::pop() {
  if (heap_.empty() || (!run_.empty() && run_.front()->entityId() < heap_.front()->entityId())) {
    Ptr<Agent> agent = std::move(run_.front());
    run_.pop_front();
    return agent;
  }
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Ptr<Agent> agent = std::move(heap_.back());
  heap_.pop_back();
  return agent;
}

void AttrLogConnection::retire(Agent* agent) {
  retired_.push_back(agent->entityId());
  // Outside a pass and a message, at once: the removed child goes while it is at hand, not with
  // every other one removed before the next poll.
  if (!polling_) purgeRetired();
}

void AttrLogConnection::agentDel(EntityId id) {
  // Inside a walk over the agents the entry goes when the walk is over.
  if (inPass_ || current_) {
    retired_.push_back(id);
    return;
  }
  Ptr<Agent> const agent = agents_.erase(id);
  if (!agent) return;
  unmapped(id);
  agent->vorDetach();
  agent->flowInDel();
  agent->announcementPending_ = false;
  agent->held_ = nullptr;
}

void AttrLogConnection::releaseStopped(EntityId id) {
  Agent* const agent = agents_.find(id);
  if (!agent || !agent->isChild_ || agent->flag(Agent::kEnabled)) return;
  retired_.erase(std::remove(retired_.begin(), retired_.end(), id), retired_.end());
  Ptr<Agent> const held = agents_.erase(id);
  unmapped(id);
  agent->flowInDel();
  agent->held_ = nullptr;
}

void AttrLogConnection::purgeRetiredNow() {
  std::vector<EntityId> retired = std::move(retired_);
  retired_.clear();
  // The deepest let go first, as stopAgents() lets go: the children of a subtree removed go inside
  // its root's teardown, while their parents stand.
  sortDeepestFirst(retired, [this](EntityId id) {
    Agent const* const agent = agents_.find(id);
    return agent ? agent->depth_ : 0;
  });
  for (EntityId const id : retired) agentDel(id);
}

Ptr<Agent> AttrLogConnection::mount(Ptr<Entity> const& entity) {
  if (Agent* known = agentOf(entity.ptr())) return known;
  Ptr<Agent> const agent = attach(entity, nextEntityId(), false);
  agent->announcementPending_ = true;
  pendingAnnouncements_.push_back(agent);
  flowOutPasses();
  return agent;
}

EntityId AttrLogConnection::mountTarget(Entity* target) {
  // A child is made known by its parent's collection, not announced by itself.
  if (!target || !target->vorTable() || target->parent()) return 0;
  Agent* agent = agentOf(target);
  if (!agent) {
    Ptr<Agent> const made = attach(target, nextEntityId(), false);
    made->announcementPending_ = true;
    pendingAnnouncements_.push_back(made);
    agent = made.ptr();
  }
  if (!agent->announcementPending_) return agent->entityId();
  // Announced now when the output takes it; otherwise by the next pass, before the agents that owe.
  if (!out_->hasSufficientBuffer()) return 0;
  agent->announcementPending_ = false;
  agent->doSerializeOrphan();
  agent->flowOutOwedFrom(0);
  agent->owe();
  return agent->entityId();
}

bool AttrLogConnection::remount(Entity const* entity) {
  Agent* const agent = agentOf(entity);
  if (!agent) return false;
  agent->doRemountSelf(out_);
  flowOutPasses();
  return true;
}

void AttrLogConnection::peerIsReadOnlyIs(bool readOnly) {
  peerReadOnly_ = readOnly;
  agents_.forEach([readOnly](EntityId, Agent* agent) { agent->flagIs(Agent::kReadOnly, readOnly); });
}

void AttrLogConnection::holdIs(bool hold) {
  hold_ = hold;
  agents_.forEach([hold](EntityId, Agent* agent) { agent->flagIs(Agent::kHold, hold); });
  if (!hold) flowOutPasses();
}

Agent* AttrLogConnection::agent(EntityId id) const {
  return agents_.find(id);
}

Agent* AttrLogConnection::agentOf(Entity const* entity) const {
  // An entity's agents stand at the head of its observers, one per connection it is mounted on.
  Agent* const agent = entity ? entity->vorAgentOn(out_.ptr()) : nullptr;
  return agent && agent->connection_ == this ? agent : nullptr;
}

std::vector<Ptr<Entity>> AttrLogConnection::entities() const {
  std::vector<std::pair<EntityId, Ptr<Entity>>> held;
  agents_.forEach([&](EntityId id, Agent* agent) {
    if (agent->held_) held.emplace_back(id, agent->held_);
  });
  std::sort(held.begin(), held.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
  std::vector<Ptr<Entity>> out;
  for (auto& [id, entity] : held) out.push_back(std::move(entity));
  return out;
}

std::size_t AttrLogConnection::poll() {
  // A handler or observer called from here may drop the last count on this end: it then stays
  // until the poll is done with it (handleZeroRef), and with it the input, in whose care a
  // connection that goes meanwhile leaves the frames taken from it.
  Connection::In* const in = in_.ptr();
  purgeRetired();
  std::size_t taken = 0;
  // Frames are applied where the input keeps them. A poll from inside another (an observer's)
  // leaves them there: the outer poll, whose frame is still in use, releases them all.
  bool const outer = !polling_;
  polling_ = true;
  // The outer poll releases the frames taken (its own and an inner poll's) after each frame, and
  // at its end those that are still held.
  struct Done {
    AttrLogConnection& c;
    Connection::In& in;
    bool outer;
    ~Done() {
      if (!outer) return;
      c.polling_ = false;
      if (c.framesHeld_) {
        // A type chain refused is told from the frame's bytes, so its text is made before they go:
        // here, past an exception that left the loop (and not at all when that fails in turn).
        if (c.pending_.kind == Refusal::Kind::typeChain) {
          try {
            c.formatRefusal();
          } catch (...) {
            c.pending_.kind = Refusal::Kind::none;
          }
        }
        c.framesHeld_ = false;
        in.releaseFrames();
      }
      if (c.releasedInPoll_) {
        c.releasedInPoll_ = false;
        c.halted_ = c.stopped_;
        if (c.references() == 0) c.handleZeroRef();
      }
    }
  } const done{*this, *in, outer};
  U8 const* data;
  std::size_t size;
  NboAttrLog::Message message;
  // The agent of the messages before, which most messages of a frame are for too.
  Ptr<Agent> last;
  std::size_t bytes = 0;
  while (bytes < pollBudget_ && takesInput() && in->nextFrameView(&data, &size)) {
    framesHeld_ = true;
    bytes += size;
    try {
      // A malformed frame is refused whole, before any of its messages is applied.
      NboAttrLog::FrameReader frame(data, size);
      while (frame.next(&message)) {
        ++taken;
        try {
          apply(message, &last);
        } catch (Exception const& e) {
          refuseWith(e);
        }
        current_ = nullptr;
        if (!takesInput()) break;
        // A child that the message removed goes now, while it is at hand.
        if (outer) purgeRetired();
        if (!frame.atEnd()) {
          applyRepeats(frame, message, &last, &taken, outer);
          if (!takesInput()) break;
        }
      }
    } catch (Exception const& e) {
      ++taken;
      refuseWith(e);
    }
    current_ = nullptr;
    // The last refusal's text, once a frame.
    if (pending_.kind != Refusal::Kind::none) formatRefusal();
    if (outer) {
      framesHeld_ = false;
      in->releaseFrames();
    }
  }
  // An end released meanwhile calls nothing more: it goes when the poll is done.
  if (releasedInPoll_) return taken;
  notePeerGone();
  flowOutPasses();
  return taken;
}

void AttrLogConnection::apply(NboAttrLog::Message const& message, Ptr<Agent>* last) {
  NboAttrLog::MsgHeader const& h = message.header;
  // The agent of the message before, while it still stands under that id here; the one the map
  // finds otherwise. It is held for as long as it applies the message. (No agent stands under
  // the id of announcements.)
  Agent* agent = last->ptr();
  if (!agent || agent->entityId() != h.entityId || !agent->mapped_ || agent->connection_ != this) {
    if (h.entityId == NboAttrLog::kOrphanEntityId && h.attrId == NboAttrLog::kParentAttrId) {
      announced(message);
      return;
    }
    agent = this->agent(h.entityId);
    if (!agent) return refuse(Refusal::Kind::noEntity, h.entityId);
    *last = agent;
  }
  if (h.code == NboAttrLog::kCodeTransactionMarker) {
    NboAttrLog::In& in = *currentIn_;
    in.resetTo(message.payload(), message.payloadSize);
    U32 const type = in.nextU32();
    U32 const n = in.nextU32();
    in.expectEnd("a transaction marker's two numbers");
    // A read-only peer may not open or close a transaction any more than it may send an update;
    // nor may any peer mark an attribute the type lacks, or with a marker of no declared type.
    if (agent->flag(Agent::kReadOnly)) return refuseReadOnlyUpdate(agent->vorNotifierEntity());
    if (!agent->takesMarker(h.attrId)) return refuseNoAttribute(agent->entityType(), h.attrId);
    if (type > 2) return refuse(Refusal::Kind::markerType, type);
    agent->handleAttrTransaction(h.attrId, type, n);
    return;
  }
  current_ = &message;
  bindFailure_.clear();
  agent->handleAttrDeserialization(h.attrId, 0, static_cast<U32>(message.payloadSize), nullptr);
  // A child the message made or found whose agent could not be bound: the message is refused.
  if (!bindFailure_.empty()) [[unlikely]] throwRangeException(std::exchange(bindFailure_, String8()));
}

void AttrLogConnection::applyRepeats(NboAttrLog::FrameReader& frame, NboAttrLog::Message& message, Ptr<Agent>* last,
                                     std::size_t* taken, bool outer) {
  // A run of messages under one header (a full send's elements) is for the agent of the first,
  // which the message before has taken into `last`, and for a row of the short way.
  U8 const flags = frame.lastFlags() & ~(NboAttrLog::HeaderFlags::kHasEntity | NboAttrLog::HeaderFlags::kHasAttr);
  if (!NboAttrLog::FrameReader::repeatsHeader(flags)) return;
  Ptr<Agent> const agent = *last;
  if (!agent || agent->entityId() != message.header.entityId) return;
  AttrRow const* const row = agent->elementRow(message.header.attrId);
  if (!row) return;
  bool const removal = message.header.attrId < 0;
  while (frame.nextRepeating(flags, &message)) {
    ++*taken;
    try {
      // Each as apply() and the short way would take it, as long as the agent still may and still
      // stands under the message's entity id.
      if (agent->appliesAtOnce() && agent->entityId() == message.header.entityId) {
        current_ = &message;
        agent->applyElement(*row, removal);
      } else {
        apply(message, last);
      }
    } catch (Exception const& e) {
      refuseWith(e);
    }
    current_ = nullptr;
    if (!takesInput()) return;
    if (outer) purgeRetired();
  }
}

void AttrLogConnection::announced(NboAttrLog::Message const& message) {
  // Read where the frame holds it: an announcement refused costs no reader of its own.
  NboAttrLog::In in(message.payload(), message.payloadSize);
  U8 number = 0;
  NboAttrLog::In section(nullptr, 0);
  NboAttrLog::In chain(nullptr, 0);
  bool hasChain = false;
  NboAttrLog::In arguments(nullptr, 0);
  bool hasArguments = false;
  std::optional<EntityId> id;
  while (in.nextSection(&number, &section)) {
    if (number == 1 && !hasChain) {
      chain.resetTo(section.restBytes(), section.remaining());
      hasChain = true;
    }
    if (number == 3) {
      arguments.resetTo(section.restBytes(), section.remaining());
      hasArguments = true;
    }
    if (number == 4) {
      id = section.nextU64();
      section.expectEnd("an announcement's entity id");
    }
  }
  U8 const* const chainBytes = chain.restBytes();
  std::size_t const chainSize = chain.remaining();
  String8 typeName = hasChain && chainSize != 0 ? chain.nextString() : String8();
  using Kind = Refusal::Kind;
  if (typeName.empty() || !hasArguments || !id) return refuse(Kind::noSections);
  // A read-only peer makes nothing here, as it changes nothing.
  if (peerReadOnly_) return refuseAnnouncement(Kind::readOnlyAnnouncement, std::move(typeName));
  // Most announcements of a mount are of the type chain of the one before.
  std::string_view const chainText(reinterpret_cast<char const*>(chainBytes), chainSize);
  EntityDescriptor const* type = chainText == lastAnnouncedChain_.view() ? lastAnnouncedType_ : nullptr;
  if (!type) {
    type = dynamic_cast<EntityDescriptor const*>(VorType::typeNode(Name(typeName)));
    if (!type) return refuseAnnouncement(Kind::unknownType, std::move(typeName));
    if (!chainAgrees(*type, chain)) {
      // Its error is made from the frame's bytes, which stay while the frame is applied.
      announcedChain(chainBytes, chainSize, nullptr);
      pending_.type = type;
      pending_.bytes = chainBytes;
      pending_.size = chainSize;
      return refuse(Kind::typeChain);
    }
    lastAnnouncedChain_ = String8(chainText);
    lastAnnouncedType_ = type;
  }
  if (!isPeersId(*id)) return refuse(Kind::notPeersId, *id);
  if (agents_.contains(*id)) return refuse(Kind::idTaken, *id);
  if (peerEntities_ >= maxPeerEntities_) return refuse(Kind::peerEntityLimit, peerEntities_);
  // The constructor arguments, and nothing after them.
  Ptr<NboAttrLog::In> const argumentsIn = new NboAttrLog::In(arguments.restBytes(), arguments.remaining());
  Ptr<Entity> entity = type->newEntity(argumentsIn, 0, 0, nullptr);
  argumentsIn->expectEnd("an announcement's constructor arguments");
  // A copy kept from an earlier connection is the entity announced again: the full send that
  // follows replaces what it holds.
  Ptr<Entity> announcedOne;
  if (!adopted_.empty()) {
    auto const kept = adopted_.find(adoptionKey(*entity));
    if (kept != adopted_.end()) {
      announcedOne = std::move(entity);
      entity = kept->second;
      adopted_.erase(kept);
    }
  }
  // Before the copy has its agent here: what it takes is not sent back to the peer.
  if (announcedOne) takeMutableParams(*entity, *announcedOne);
  attach(entity, *id, true);
  if (onMount_) onMount_(entity);
}

String8 AttrLogConnection::invariantViolation() const {
  String8 found;
  std::size_t peers = 0;
  agents_.forEach([&](EntityId id, Agent* agent) {
    if (!found.empty()) return;
    Entity const* const entity = agent->entity_;
    auto const where = [&](char const* what) { found = format("the agent of entity id %llu: %s", (unsigned long long)id, what); };
    if (isPeersId(id)) ++peers;
    if (agent->entityId() != id || !agent->mapped_) return where("stands under another id");
    if (agent->connection_ != this) return where("is of another connection end");
    if (!entity || agent->held_.ptr() != entity) return where("does not hold its entity");
    if (entity->vorTable() != agent->table_) return where("serves an entity of another type");
    if (agentOf(entity) != agent && agent->flag(Agent::kEnabled)) return where("is not its entity's agent here");
    if (agent->fromPeer_ ? !isPeersId(id) : !isOwnId(id)) return where("has an id from the other end's range");
    if (Entity const* const child = agent->fromPeer_ ? childWithoutAgent(*agent) : nullptr) {
      found = format("the agent of entity id %llu: its child %s has no agent here", (unsigned long long)id,
                     child->fullName().c_str());
    }
  });
  if (found.empty() && peers != peerEntities_) found = format("%zu entities counted for the peer, %zu held", peerEntities_, peers);
  return found;
}

Entity const* AttrLogConnection::childWithoutAgent(Agent const& agent) const {
  // A stopped or silenced agent announces nothing, and one that owes its whole entity has not
  // announced its children yet.
  if (!agent.flag(Agent::kEnabled) || agent.flag(Agent::kSilencing) || agent.flag(Agent::kSilencing2) ||
      agent.owedFrom_ != Agent::kNothingOwed) {
    return nullptr;
  }
  Entity const& entity = *agent.entity_;
  NboAttrLog::FlowOut const* const owed = agent.flowOut_.ptr();
  Entity const* missing = nullptr;
  // Only a child the peer announced: one the program made in a read-only copy has no agent, as
  // nothing of the copy is sent.
  auto const lacksAgent = [&](Entity const* child) {
    return child && child->vorPeerAnnounced() && child->vorTable() && !agentOf(child);
  };
  agent.table().forEachModelRow([&](AttrRow const& row) {
    if (missing || !row.sent()) return;
    if (row.kind == AttrKind::child) {
      // A child made here whose announcement is still owed has no agent yet.
      if (owed && owed->dirty(row.bit)) return;
      Entity const* const child = static_cast<Entity const*>(row.get(entity));
      if (lacksAgent(child)) missing = child;
    } else if (row.kind == AttrKind::children) {
      if (owed && (!owed->dirty(row.bit) || owed->keyed(row).bookmark->has() || !owed->keyed(row).dirty->empty())) return;
      // The walk goes to the end: a walk that stops keeps its key in the bookmark, which is of
      // another type than the collection's keys.
      NboAttrLog::Bookmark<int> none;
      row.keyed->walk(entity, none, [&](void const*, void const* element) {
        Entity const* const child = static_cast<Entity const*>(element);
        if (!missing && lacksAgent(child)) missing = child;
        return KeyedOps::Step::next;
      });
    }
  });
  return missing;
}

// In line: every pass of an agent goes through it.
[[gnu::always_inline]] inline bool AttrLogConnection::passOn(Agent* agent, NboAttrLog::FlowOut* flowOut) {
  AttributeId const next = agent->handleAttrFlowOut(flowOut->resume());
  if (agent->flowOut() != flowOut) return true;
  flowOut->resumeIs(next);
  // A pass stopped for a batch goes on after it, from where it stopped.
  if (batchDue_ && pause_ != Pause::none) return true;
  // What a pass has sent whole is done with: an on-demand agent drops its flow-out.
  if (next != 0 || flowOut->hasDirtyAttributes()) return true;
  if (agent->flag(Agent::kOnDemand)) agent->dropFlowOut(true);
  return false;
}

[[gnu::always_inline]] inline bool AttrLogConnection::passOf(Agent* agent) {
  bool const stopped = agent->connection_ != this || agent->announcementPending_ || !agent->mapped_;
  if (stopped) return false;
  // A flow-out owed from the first attribute on owes every sent attribute (a fresh child's, most
  // often): nothing to ask of it before its pass.
  bool const owesAll = agent->owedFrom_ == 0 && agent->table().sentCount > 0;
  NboAttrLog::FlowOut* flowOut = agent->flowOut();
  if (!flowOut || (!owesAll && !flowOut->hasDirtyAttributes())) return false;
  return passOn(agent, flowOut);
}

[[gnu::always_inline]] inline bool AttrLogConnection::passStep(Agent* agent, Pause at, bool owed) {
  Agent* const outer = std::exchange(passing_, agent);
  struct Restore {
    AttrLogConnection& end;
    Agent* outer;
    ~Restore() { end.passing_ = outer; }
  } const restore{*this, outer};
  if (at == Pause::none) return passOf(agent);
  // The resumption of a pass that stopped for a batch, with nothing asked of it first: it goes on.
  NboAttrLog::FlowOut* const flowOut = agent->flowOut();
  if (!flowOut) return owed;
  pause_ = at;
  return passOn(agent, flowOut);
}

void AttrLogConnection::batchFull(Agent* agent) {
  if (pausable_ == agent) {
    pausable_ = nullptr;
    batchDue_ = true;
    return;
  }
  passFreshChildren();
}

void AttrLogConnection::freshChild(Agent* agent) {
  // Marked as queued: nothing queues it meanwhile.
  agent->queued_ = true;
  freshChildren_.push_back(agent);
}

bool AttrLogConnection::passInTurn(Agent* first) {
  // Levels above `base` are this call's; a call from inside a pass (a batch filled where its pass
  // cannot stop) takes those above its caller's.
  std::size_t const base = levels_;
  auto const open = [&](Agent* paused, Pause at, bool owed) {
    if (levels_ == levelRoom_.size()) levelRoom_.emplace_back();
    Level& level = levelRoom_[levels_++];
    level.paused = paused;
    level.at = at;
    level.owed = owed;
    level.next = 0;
  };
  // The agent whose pass runs: `first`, a child of the innermost batch (which holds it), or the
  // agent of a pass that batches stopped (held here).
  Agent* agent = first;
  Ptr<Agent> resumedOne;
  Pause at = Pause::none;  // where the agent's pass goes on; none: a pass of its own
  bool resumed = false;    // the agent's pass stopped for the batches just passed
  bool owes = false;
  if (!agent) open(nullptr, Pause::none, false);
  for (;;) {
    if (agent) {
      // A pass that stopped with nothing to go on with owes what it said then.
      if (!resumed || at != Pause::none) owes = passStep(agent, at, owes);
      if (batchDue_) {
        // The batch is passed first; the pass goes on after it.
        batchDue_ = false;
        open(agent, std::exchange(pause_, Pause::none), owes);
      } else if (levels_ == base) {
        return owes;
      } else {
        // A child of the batch under way.
        agent->queued_ = false;
        if (owes) agent->owe();
      }
      resumedOne = nullptr;
    }
    // The next child of the innermost batch; the next batch once it is done (a child's pass may
    // make children of their own: they come in the next batch); the pass that the batches
    // stopped once none is left. The batch and the list of fresh children trade places, so that
    // neither is grown anew for every batch.
    agent = nullptr;
    while (!agent) {
      Level& level = levelRoom_[levels_ - 1];
      if (level.next == level.batch.size()) {
        level.batch.clear();
        if (freshChildren_.empty()) {
          --levels_;
          at = level.at;
          owes = level.owed;
          resumed = true;
          resumedOne = std::move(level.paused);
          if (!resumedOne) return false;
          agent = resumedOne.ptr();
          break;
        }
        level.batch.swap(freshChildren_);
        level.next = 0;
      }
      Agent* const child = level.batch[level.next++].ptr();
      if (!out_->hasSufficientBuffer()) {
        child->queued_ = false;
        child->owe();
        continue;
      }
      agent = child;
      at = Pause::none;
      resumed = false;
    }
  }
}

void AttrLogConnection::flowOutPassesNow() {
  purgeRetired();
  // Nothing owed: no pass.
  if (pendingAnnouncements_.empty() && queue_.empty()) return;
  inPass_ = true;
  // What a pass writes goes out in frames of many messages, and to the channel at its end.
  out_->batchingIs(true);
  try {
    while (!pendingAnnouncements_.empty() && out_->hasSufficientBuffer()) {
      Ptr<Agent> const agent = pendingAnnouncements_.front();
      pendingAnnouncements_.pop_front();
      if (!agent->announcementPending_) continue;
      agent->announcementPending_ = false;
      agent->doSerializeOrphan();
      // The whole entity is owed now.
      agent->flowOutOwedFrom(0);
      agent->owe();
    }
    // The agents that owe something, smallest entity id first; one that still owes after its
    // pass goes back into the queue.
    // An agent stays marked as queued during its own pass, so that what it defers there does
    // not queue it a second time.
    std::vector<Ptr<Agent>> again;
    while (!queue_.empty() && out_->hasSufficientBuffer()) {
      Ptr<Agent> const agent = queue_.pop();
      if (passInTurn(agent.ptr())) {
        again.push_back(agent);
      } else {
        agent->queued_ = false;
      }
      passFreshChildren();
    }
    passFreshChildren();
    for (Ptr<Agent> const& agent : again) {
      agent->queued_ = false;
      agent->owe();
    }
  } catch (...) {
    inPass_ = false;
    // The passes that batches stopped, and the batches under way, go as a pass's own state goes
    // when it raises.
    for (std::size_t i = 0; i < levels_; ++i) {
      levelRoom_[i].paused = nullptr;
      levelRoom_[i].batch.clear();
    }
    levels_ = 0;
    passing_ = nullptr;
    pausable_ = nullptr;
    batchDue_ = false;
    pause_ = Pause::none;
    // The children made meanwhile owe their state to a later pass.
    for (Ptr<Agent> const& agent : std::exchange(freshChildren_, {})) {
      agent->queued_ = false;
      agent->owe();
    }
    try {
      out_->batchingIs(false);
    } catch (...) {
      // The frame that did not fit is gone; the first error is the one raised.
    }
    throw;
  }
  inPass_ = false;
  // The room of the levels a deep tree took goes with the passes that took it.
  constexpr std::size_t kLevelsKept = 4;
  if (levelRoom_.size() > kLevelsKept) levelRoom_.erase(levelRoom_.begin() + kLevelsKept, levelRoom_.end());
  out_->batchingIs(false);
}

}  // namespace Vor
