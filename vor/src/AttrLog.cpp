#include "Vor/AttrLog.h"

#include <algorithm>

#include "Vor/GenericIfEntity.h"

namespace Vor {

using Agent = Entity::VorNboAttrLogSa;

namespace {
// Every connection end of the process: a sync-mode message reaches the agents of its entity on all.
std::vector<AttrLogConnection*>& connections() {
  static std::vector<AttrLogConnection*> all;
  return all;
}
}  // namespace

void NboAttrLog::FlowOut::pendingAbortDel(AttributeId id) {
  pendingAborts_.erase(std::remove(pendingAborts_.begin(), pendingAborts_.end(), id), pendingAborts_.end());
}

// ---------------------------------------------------------------------------------------------
// The agent's framework part

Agent::VorNboAttrLogSa(U32 bits, AttrLogConnection* connection) : flags_(bits), connection_(connection) {}

Agent::~VorNboAttrLogSa() = default;

NboAttrLog::Out* Agent::nboAttrLogOut() const { return connection_ ? connection_->out() : nullptr; }

void Agent::handleAttrTransaction(AttributeId attrId, U32 type, U32) {
  // The record a begin marker made for an attribute without a text of its own is done with at the
  // transaction's end or abort.
  NboAttrLog::FlowIn const* record = flowIn();
  if ((type == 1 || type == 2) && record && record->aid == attrId && !record->text) flowInDel();
}

AttributeId Agent::handleAttrFlowOut(AttributeId) { return 0; }

bool Agent::handlingFlowInFor(AttributeId attrId) const {
  NboAttrLog::FlowIn const* record = flowIn();
  return record && record->aid == attrId && record->text.has_value();
}

void Agent::doThrowReadOnly(Ptr<VorAttr> const& attr) const {
  Entity const* entity = vorNotifierEntity();
  throwInternalException("read-only copy " + (entity ? entity->fullName() : String8()) + ": attribute " +
                         (attr ? attr->name().string() : String8("?")) + " may not be changed here");
}

bool Agent::prepareImmediateTransmission(AttributeId attrId, bool noRoom) const {
  if (noRoom) return false;
  // A pass lets its current attribute through, held or not: the full send and the pass over the
  // dirty keys drop what they hand to the writers.
  if (flag(kFlowOutPass) && flowOut_ && flowOut_->attrId() == attrId) return true;
  return !flag(kHold);
}

bool Agent::continueFlowOut() const {
  NboAttrLog::Out const* out = nboAttrLogOut();
  return out && out->hasSufficientBuffer();
}

void Agent::createFlowOut() {
  if (!flowOut_) flowOut_ = flowOutIs(kDeferOnly);
}

void Agent::sendTransactionMarker(AttributeId attrId, U32 type, U32 n) {
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.nextHeaderIs(header(attrId, false, 8, NboAttrLog::kCodeTransactionMarker));
  out.transactTokenIs(Connection::Out::tokenBegin);
  out.writeU32(type);
  out.writeU32(n);
  out.transactTokenIs(Connection::Out::tokenEnd);
}

EntityId Agent::entityIdOf(Entity const* target) const {
  if (!target) return 0;
  if (Agent const* agent = connection_ ? connection_->agentOf(target) : nullptr) return agent->entityId();
  throw EntityIdUnavailableException("no entity id for " + target->fullName() + " on this connection");
}

Ptr<Entity> Agent::entityOf(EntityId id) const {
  if (id == 0) return nullptr;
  Agent const* agent = connection_ ? connection_->agent(id) : nullptr;
  if (!agent) throwRangeException(format("attribute log: no entity with id %llu on this connection", (unsigned long long)id));
  return agent->vorNotifierEntity();
}

Ptr<NboAttrLog::In> Agent::applyInput() const {
  if (!connection_ || !connection_->current_) return nullptr;
  NboAttrLog::Message const& message = *connection_->current_;
  connection_->currentIn_->resetTo(message.payload(), message.payloadSize);
  return connection_->currentIn_;
}

NboAttrLog::FlowIn* Agent::flowIn() const {
  if (!connection_) return nullptr;
  auto const it = connection_->flowIns_.find(entityId_);
  return it == connection_->flowIns_.end() ? nullptr : &it->second;
}

NboAttrLog::FlowIn* Agent::flowInIs() { return &connection_->flowIns_[entityId_]; }

void Agent::flowInDel() { connection_->flowIns_.erase(entityId_); }

void Agent::unknownEnumsInc(U32 n) {
  if (connection_) connection_->unknownEnums_ += n;
}

void Agent::throwReadOnlyUpdate() const {
  Entity const* entity = vorNotifierEntity();
  throwInternalException("write-update from readonly proxy: " + (entity ? entity->fullName() : String8()) +
                         " peerName: " + (connection_ ? connection_->peerName() : String8()));
}

void Agent::doBaseVorNboAttrLogSaMsg(AttributeId attrId, U32, U32, Ptr<NboAttrLog::In> const&) {
  Entity const* entity = vorNotifierEntity();
  throwRangeException(format("attribute log: %s has no attribute %d",
                             entity ? VorType::qualifiedName(entity->fwkType()).c_str() : "an entity", attrId));
}

NboAttrLog::MsgHeader Agent::header(AttributeId attrId, bool variableSize, U32 fixedSize, U32 code) const {
  NboAttrLog::MsgHeader h;
  h.entityId = entityId_;
  h.attrId = attrId;
  h.variableSize = variableSize;
  h.fixedSize = fixedSize;
  h.code = code;
  return h;
}

// ---------------------------------------------------------------------------------------------
// Writers

Agent::WriterEntry::WriterEntry(VorNboAttrLogSa& agent, AttributeId attrId, VorAttr* attr) : agent_(agent) {
  if (agent.flag(kSyncMode)) {
    textResult_ = false;
    return;
  }
  if (!agent.flag(kApplying) && agent.handlingFlowInFor(attrId)) {
    textResult_ = false;
    return;
  }
  clearsApplying_ = true;
  if (agent.flag(kSilencing) || agent.flag(kSilencing2) || !agent.flag(kEnabled) || agent.flag(kApplying)) return;
  if (!agent.nboAttrLogOut()) return;
  if (agent.flag(kLocalReadOnly) && !agent.convertedToWritable(false)) agent.doThrowReadOnly(attr);
  go_ = true;
}

bool Agent::mayWriteNow(AttributeId attrId, int bit) {
  bool const room = nboAttrLogOut()->hasSufficientBuffer();
  if (flag(kOnDemand)) {
    if (flag(kFlowOutPass)) {
      // What a pass writes is no longer owed, so that a pass that sent everything leaves the
      // flow-out with nothing dirty. A direct write outside a pass leaves the bit as it was.
      if (flowOut_) flowOut_->dirtyIs(bit, false);
      return true;
    }
    if (room && !flag(kHold)) return true;
    createFlowOut();
    if (flowOut_) {
      flowOut_->attrIdIs(attrId);
      flowOut_->dirtyIs(bit, true);
    }
    return false;
  }
  if (flowOut_ && prepareImmediateTransmission(attrId, !room)) {
    flowOut_->dirtyIs(bit, false);
    return true;
  }
  if (flowOut_) flowOut_->dirtyIs(bit, true);
  return false;
}

void Agent::writeReference(AttributeId attrId, int bit, VorAttr* attr, Entity const* target) {
  WriterEntry const entry(*this, attrId, attr);
  if (!entry.go()) return;
  if (!mayWriteNow(attrId, bit)) return;
  EntityId id;
  try {
    id = entityIdOf(target);
  } catch (EntityIdUnavailableException const&) {
    if (!flowOut_) {
      createFlowOut();
      if (flowOut_) flowOut_->attrIdIs(attrId);
    }
    if (flowOut_) {
      flowOut_->dirtyIs(bit, true);
      flowOut_->vorDataBitsIs(flowOut_->vorDataBits() | NboAttrLog::FlowOut::kBlocked);
    }
    return;
  }
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.nextHeaderIs(header(attrId, true, 0));
  out.transactTokenIs(Connection::Out::tokenBegin);
  out.writeU64(id);
  out.transactTokenIs(Connection::Out::tokenEnd);
}

bool Agent::writeText(AttributeId attrId, int bit, VorAttr* attr, String8 const& text) {
  WriterEntry const entry(*this, attrId, attr);
  if (!entry.go()) return entry.textResult();
  // Outside a pass the writer runs because the text changed: a piece of the old text that is
  // still parked is dropped, and the new text goes out from its start (which makes the receiver
  // drop what it holds of the old one).
  if (!flag(kFlowOutPass) && flowOut_ && flowOut_->valueIter()) flowOut_->valueIterIs(std::nullopt);
  NboAttrLog::Out& out = *nboAttrLogOut();
  std::size_t offset = 0;
  bool const withFlowOut = !flag(kOnDemand) && flowOut_;
  if (withFlowOut) {
    if (!flag(kFlowOutPass)) {
      prepareImmediateTransmission(attrId, true);
      flowOut_->dirtyIs(bit, true);
      return false;
    }
    if (flowOut_->valueIter()) {
      offset = std::min(*flowOut_->valueIter(), text.size());
      flowOut_->valueIterIs(std::nullopt);
    }
  } else if (flag(kFlowOutPass) && flowOut_ && flowOut_->valueIter()) {
    // A deferral flow-out's pass goes on with the text it holds.
    offset = std::min(*flowOut_->valueIter(), text.size());
    flowOut_->valueIterIs(std::nullopt);
  }
  bool const inPass = flag(kFlowOutPass) && flowOut_;
  auto at = text.begin() + static_cast<std::ptrdiff_t>(offset);
  auto const defer = [&] {
    createFlowOut();
    if (flowOut_) {
      flowOut_->attrIdIs(attrId);
      flowOut_->dirtyIs(bit, true);
      flowOut_->outstandingKeysIs(1);
      flowOut_->valueIterIs(static_cast<std::size_t>(at - text.begin()));
    }
    return false;
  };
  bool first = true;
  while (first || at != text.end()) {
    if (inPass) {
      if (!first && !continueFlowOut()) return defer();
      if (!out.hasRoomFor(out.maxMessageSize())) return defer();
    } else if (at != text.begin() || !out.hasRoomFor(out.bufferBlockSize()) || flag(kHold)) {
      return defer();
    }
    first = false;
    out.nextHeaderIs(header(attrId, true, 0));
    out.transactTokenIs(Connection::Out::tokenBegin);
    out.writeTextPiece(text, at);
    out.transactTokenIs(Connection::Out::tokenEnd);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Readers

Agent::Receive::Receive(VorNboAttrLogSa& agent, AttributeId attrId, Ptr<NboAttrLog::In> const& in) : agent_(agent) {
  if (in) {
    in_ = in;
    answer_ = true;
    return;
  }
  in_ = agent.applyInput();
  if (!in_) return;
  if (agent.flag(kApplying)) throwInternalException("entity reactor is already active");
  agent.flagIs(kApplying, true);
  setApplying_ = true;
  if (agent.flag(kReadOnly) && !agent.readOnlyRemoteOk(attrId) && !agent.convertedToWritable(false)) {
    // The guard's destructor does not run when its constructor throws: clear the flag here.
    agent.flagIs(kApplying, false);
    setApplying_ = false;
    agent.throwReadOnlyUpdate();
  }
}

std::optional<String8> Agent::receiveTextPiece(NboAttrLog::In& in, AttributeId attrId, U32 size) {
  NboAttrLog::FlowIn* record = flowIn();
  String8 held;
  if (record && record->aid == attrId && record->text) held = *record->text;
  bool whole = true;
  if (size != 0) whole = in.nextTextPiece(&held);
  if (whole) {
    if (record && record->aid == attrId) flowInDel();
    return held;
  }
  record = flowInIs();
  record->aid = attrId;
  record->text = held;
  return std::nullopt;
}

void Agent::transactionFlowIn(AttributeId attrId, U32 type) {
  NboAttrLog::FlowIn* record = flowIn();
  if (record && type == 2 && record->aid == attrId) record->handlingTransaction = true;
  if (!record && !flag(kSyncMode) && type == 0) flowInIs()->aid = attrId;
}

bool Agent::textTransaction(AttributeId attrId, U32 type) {
  NboAttrLog::FlowIn* record = flowIn();
  if (!record || record->aid != attrId) return false;
  if (type == 1 || type == 2) flowInDel();
  return true;
}

Agent* Agent::childAgentOf(Entity const* child) const { return connection_ ? connection_->agentOf(child) : nullptr; }

Agent* Agent::childAgentIs(Entity* child) {
  if (Agent* known = childAgentOf(child)) return known;
  Ptr<Agent> const agent = connection_->attach(child, connection_->nextEntityId(), false);
  agent->isChild_ = true;
  agent->flowOut_ = agent->flowOutIs(0);
  return agent.ptr();
}

void Agent::bindChildAgent(Entity* child, EntityId id) {
  Agent* agent = childAgentOf(child);
  if (!agent) {
    agent = connection_->attach(child, id, true).ptr();
    agent->isChild_ = true;
  } else if (agent->entityId() != id) {
    connection_->rebind(agent, id);
  }
  agent->flagIs(kSilencing, false);
}

void Agent::childrenRemoved() {
  if (connection_) connection_->retireRemovedChildren();
}

void Agent::connectionDel() {
  if (connection_) connection_->agentDel(entityId_);
}

void Agent::vorSyncModeMessage(U32 mode) {
  if (entityId_ & 1) {
    Entity const* entity = vorNotifierEntity();
    for (AttrLogConnection* connection : connections()) {
      Agent* agent = connection->agent(entityId_);
      if (!agent || agent->vorNotifierEntity() != entity) continue;
      agent->flagIs(kSyncMode, true);
      try {
        agent->syncModeIs(mode);
      } catch (...) {
        agent->flagIs(kSyncMode, false);
        throw;
      }
      agent->flagIs(kSyncMode, false);
    }
  }
  if (mode == 1) {
    // An entity's parent that is a directory entity would be told here; these entities have none.
  }
}

// ---------------------------------------------------------------------------------------------
// The connection end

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

AttrLogConnection::~AttrLogConnection() {
  connectionOut_->drainHandlerIs(nullptr);
  for (auto& [id, agent] : agents_) agent->vorDetach();
  auto& all = connections();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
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

Ptr<Agent> AttrLogConnection::attach(Ptr<Entity> const& entity, EntityId id, bool copy) {
  Ptr<Agent> agent = entity->vorNboAttrLogSaIs(agentBits(copy), 0, out_, this);
  agent->entityIdIs(id);
  agents_[id] = agent;
  entities_[id] = entity;
  if (!onDemand_) agent->createFlowOut();
  return agent;
}

void AttrLogConnection::rebind(Agent* agent, EntityId id) {
  if (agents_.count(id)) throwRangeException(format("attribute log: the entity id %llu is taken", (unsigned long long)id));
  EntityId const old = agent->entityId();
  Ptr<Agent> const held = agent;
  Ptr<Entity> const entity = entities_[old];
  agents_.erase(old);
  entities_.erase(old);
  agent->entityIdIs(id);
  agents_[id] = held;
  entities_[id] = entity;
}

void AttrLogConnection::retireRemovedChildren() {
  for (auto const& [id, agent] : agents_) {
    if (!agent->isChild_ || !agent->flag(Agent::kEnabled)) continue;
    auto const entity = entities_.find(id);
    if (entity == entities_.end() || entity->second->parent()) continue;
    agent->flagIs(Agent::kEnabled, false);
    agent->vorDetach();
    retired_.push_back(id);
  }
}

void AttrLogConnection::agentDel(EntityId id) {
  // Inside a walk over the agents the entry goes when the walk is over.
  if (inPass_ || current_) {
    retired_.push_back(id);
    return;
  }
  agents_.erase(id);
  entities_.erase(id);
  flowIns_.erase(id);
  pendingAnnouncements_.erase(std::remove(pendingAnnouncements_.begin(), pendingAnnouncements_.end(), id),
                              pendingAnnouncements_.end());
}

void AttrLogConnection::purgeRetired() {
  if (inPass_ || current_) return;
  std::vector<EntityId> const retired = std::move(retired_);
  retired_.clear();
  for (EntityId const id : retired) agentDel(id);
}

Ptr<Agent> AttrLogConnection::mount(Ptr<Entity> const& entity) {
  if (Agent* known = agentOf(entity.ptr())) return known;
  Ptr<Agent> agent = attach(entity, nextEntityId(), false);
  pendingAnnouncements_.push_back(agent->entityId());
  flowOutPasses();
  return agent;
}

void AttrLogConnection::holdIs(bool hold) {
  hold_ = hold;
  for (auto& [id, agent] : agents_) agent->flagIs(Agent::kHold, hold);
  if (!hold) flowOutPasses();
}

Agent* AttrLogConnection::agent(EntityId id) const {
  auto const it = agents_.find(id);
  return it == agents_.end() ? nullptr : it->second.ptr();
}

Agent* AttrLogConnection::agentOf(Entity const* entity) const {
  for (auto const& [id, agent] : agents_)
    if (agent->vorNotifierEntity() == entity) return agent.ptr();
  return nullptr;
}

std::vector<Ptr<Entity>> AttrLogConnection::entities() const {
  std::vector<Ptr<Entity>> out;
  for (auto const& [id, entity] : entities_) out.push_back(entity);
  return out;
}

std::size_t AttrLogConnection::poll() {
  purgeRetired();
  std::size_t taken = 0;
  std::vector<U8> frame;
  while (in_->nextFrame(&frame)) {
    ++taken;
    try {
      NboAttrLog::Message const message = NboAttrLog::decodeFrame(std::move(frame));
      apply(message);
    } catch (Exception const& e) {
      ++refused_;
      lastError_ = e.message();
    }
    current_ = nullptr;
  }
  flowOutPasses();
  return taken;
}

void AttrLogConnection::apply(NboAttrLog::Message const& message) {
  NboAttrLog::MsgHeader const& h = message.header;
  if (h.entityId == NboAttrLog::kOrphanEntityId && h.attrId == NboAttrLog::kParentAttrId) {
    announced(message);
    return;
  }
  Agent* agent = this->agent(h.entityId);
  if (!agent) throwRangeException(format("attribute log: no entity with id %llu on this connection", (unsigned long long)h.entityId));
  Ptr<Agent> const hold = agent;
  if (h.code == NboAttrLog::kCodeTransactionMarker) {
    Ptr<NboAttrLog::In> const in = message.payloadReader();
    U32 const type = in->nextU32();
    U32 const n = in->nextU32();
    // A read-only peer may not open or close a transaction any more than it may send an update.
    if (agent->flag(Agent::kReadOnly)) agent->throwReadOnlyUpdate();
    agent->handleAttrTransaction(h.attrId, type, n);
    return;
  }
  current_ = &message;
  agent->handleAttrDeserialization(h.attrId, 0, static_cast<U32>(message.payloadSize), nullptr);
}

void AttrLogConnection::announced(NboAttrLog::Message const& message) {
  Ptr<NboAttrLog::In> const in = message.payloadReader();
  U8 number = 0;
  Ptr<NboAttrLog::In> section;
  String8 typeName;
  Ptr<NboAttrLog::In> arguments;
  std::optional<EntityId> id;
  while (in->nextSection(&number, &section)) {
    if (number == 1 && typeName.empty()) typeName = section->nextString();
    if (number == 3) arguments = section;
    if (number == 4) id = section->nextU64();
  }
  if (typeName.empty() || !arguments || !id) throwRangeException("attribute log: an announcement without its sections");
  auto const* type = dynamic_cast<EntityDescriptor const*>(VorType::typeNode(Name(typeName)));
  if (!type) throwRangeException("attribute log: an announcement of the unknown entity type " + valueToStrep(typeName));
  if (*id == 0 || *id == NboAttrLog::kOrphanEntityId || agents_.count(*id)) {
    throwRangeException(format("attribute log: an announcement of the entity id %llu, which is taken", (unsigned long long)*id));
  }
  Ptr<Entity> const entity = type->newEntity(arguments, 0, 0, nullptr);
  attach(entity, *id, true);
  if (onMount_) onMount_(entity);
}

void AttrLogConnection::flowOutPasses() {
  if (inPass_) return;
  purgeRetired();
  inPass_ = true;
  try {
    while (!pendingAnnouncements_.empty() && out_->hasSufficientBuffer()) {
      Agent* agent = this->agent(pendingAnnouncements_.front());
      pendingAnnouncements_.erase(pendingAnnouncements_.begin());
      if (!agent) continue;
      agent->doSerializeOrphan();
      // The whole entity is owed now.
      agent->flowOut_ = agent->flowOutIs(0);
    }
    for (auto const& [id, agent] : agents_) {
      if (!out_->hasSufficientBuffer()) break;
      if (std::find(pendingAnnouncements_.begin(), pendingAnnouncements_.end(), id) != pendingAnnouncements_.end()) continue;
      NboAttrLog::FlowOut* flowOut = agent->flowOut();
      if (!flowOut || !flowOut->hasDirtyAttributes()) continue;
      Ptr<Agent> const hold = agent;
      AttributeId const next = agent->handleAttrFlowOut(flowOut->resume());
      if (agent->flowOut() != flowOut) continue;
      flowOut->resumeIs(next);
      // What a pass has sent whole is done with: an on-demand agent drops its flow-out.
      if (next == 0 && !flowOut->hasDirtyAttributes() && agent->flag(Agent::kOnDemand)) agent->flowOutDel();
    }
  } catch (...) {
    inPass_ = false;
    throw;
  }
  inPass_ = false;
}

}  // namespace Vor
