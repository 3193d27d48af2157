#include "Vor/AttrLog.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "Vor/GenericIfEntity.h"
#include "Vor/Keyed.h"

namespace Vor {

std::function<void(Entity const& child)> AttrLogTestHooks::announcingChild;
std::function<void(Entity const& child)> AttrLogTestHooks::receivedChild;
std::function<void(Entity const& child)> AttrLogTestHooks::bindingChild;

namespace {
// The errors of refused messages, each told in one place: raised where a refusal throws, and kept
// where a flood of them is only counted (AttrLogConnection::formatRefusal).
String8 noEntityError(EntityId id) {
  return format("attribute log: no entity with id %llu on this connection", (unsigned long long)id);
}
String8 noAttributeError(VorType const* type, AttributeId attrId) {
  return format("attribute log: %s has no attribute %d", type ? VorType::qualifiedName(type).c_str() : "an entity", attrId);
}
String8 readOnlyError(String8 const& what, String8 const& peerName) {
  return "write-update from readonly proxy: " + what + " peerName: " + peerName;
}
String8 notPeersIdError(char const* where, EntityId id) {
  return format(
      "attribute log: %s the entity id %llu, which is not the peer's to give (the two ends of a connection take sides 0 "
      "and 1, one each)",
      where, (unsigned long long)id);
}
String8 idTakenError(char const* where, EntityId id) {
  return format("attribute log: %s the entity id %llu, which is taken", where, (unsigned long long)id);
}
String8 peerEntityLimitError(std::size_t held) {
  return format("attribute log: the peer holds %zu entities here, its limit (maxPeerEntities)", held);
}
String8 markerTypeError(U32 type) {
  return format("attribute log: a transaction marker of type %u, which is none of begin (0), abort (1) and end (2)", type);
}

// Lifts the agent's applying flag when it leaves the scope.
struct ApplyingCleared {
  Entity::VorNboAttrLogSa& agent;
  ~ApplyingCleared() { agent.flagIs(Entity::VorNboAttrLogSa::kApplying, false); }
};
}  // namespace

using Agent = Entity::VorNboAttrLogSa;

namespace {
// Every connection end of the process: a sync-mode message reaches the agents of its entity on all.
std::vector<AttrLogConnection*>& connections() {
  static std::vector<AttrLogConnection*> all;
  return all;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// The flow-out

NboAttrLog::FlowOut::FlowOut(TypeTable const& table, AttributeId start) : table_(&table) {
  std::size_t const words = (std::size_t(table.bits) + 31) / 32;
  if (words > 2) {
    heap_.reset(new U32[words]());
    words_ = heap_.get();
  }
  owedFrom(start);
}

void NboAttrLog::FlowOut::owedFrom(AttributeId start, bool resetBookmarks) {
  for (U16 i = 0; i < table_->sentCount; ++i) {
    AttrRow const& row = *table_->sentRows[i];
    // A collection's bit says it is synced: those before the start count as sent.
    if (row.keyedKind()) {
      if (resetBookmarks) keyed(row).bookmark->reset();
      if (start > row.id) dirtyIs(row.bit, true);
    } else if (start <= row.id && !row.mutableParam) {
      // A mutable constructor parameter goes with the announcement: it is owed only once changed.
      dirtyIs(row.bit, true);
    }
  }
}

void NboAttrLog::FlowOut::restart(AttributeId start) {
  std::fill(words_, words_ + (std::size_t(table_->bits) + 31) / 32, 0u);
  // The bookmarks and the owed bits in one walk over the rows.
  owedFrom(start, true);
  valueIterDel();
  resume_ = 0;
  attrId_ = 0;
  dataBits_ = 0;
  outstandingKeys_ = 0;
  pendingAborts_.clear();
}

void NboAttrLog::FlowOut::pendingAbortDel(AttributeId id) {
  pendingAborts_.erase(std::remove(pendingAborts_.begin(), pendingAborts_.end(), id), pendingAborts_.end());
}

bool NboAttrLog::FlowOut::hasDirtyAttributes() const {
  if (!pendingAborts_.empty()) return true;
  for (U16 i = 0; i < table_->sentCount; ++i) {
    AttrRow const& row = *table_->sentRows[i];
    if (row.keyedKind() ? !dirty(row.bit) || !keyed(row).dirty->empty() : dirty(row.bit)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The agent's framework part

Agent::VorNboAttrLogSa(U32 bits, AttrLogConnection* connection) : connection_(connection), flags_(bits) {}

// An agent starts with its connection's bits, which never hold kApplying (agentBits): no agent is
// made applying a message, so none brackets its collections as it is made, as syncModeIs does for
// a change of sync mode while a message is applied. The marks of a full send come with its
// markers.
Agent::VorNboAttrLogSa(U32 bits, Entity* entity, AttrLogConnection* connection)
    : entity_(entity), table_(entity ? entity->vorTable() : nullptr), connection_(connection), flags_(bits) {
  // Weak: the entity does not hold its agent, and the agent takes no count on an entity that may
  // be under construction.
  observeAtHead(entity);
  observing_ = true;
  vorAttrLogAgent_ = true;
}

Agent::~VorNboAttrLogSa() { vorDetach(); }

void Agent::vorDetach() {
  if (!observing_) return;
  observing_ = false;
  isRegisteredNotifieeIs(false);
  notifierIs(nullptr);
}

NboAttrLog::Out* Agent::nboAttrLogOut() const { return connection_ ? connection_->out() : nullptr; }

Ptr<NboAttrLog::FlowOut> Agent::flowOutIs(AttributeId start) {
  if (connection_) {
    if (Ptr<NboAttrLog::FlowOut> spare = connection_->spareFlowOut(table())) {
      spare->restart(start);
      return spare;
    }
  }
  Ptr<NboAttrLog::FlowOut> made = table().flowOut(start);
  if (made) made->fromTable_ = true;
  return made;
}

void Agent::makeOwedFlowOut() const {
  AttributeId const start = owedFrom_;
  owedFrom_ = kNothingOwed;
  auto* const self = const_cast<VorNboAttrLogSa*>(this);
  self->flowOut_ = self->flowOutIs(start);
}

void Agent::flowOutDel() { dropFlowOut(flowOut_ && !flowOut_->hasDirtyAttributes()); }

void Agent::dropFlowOut(bool owesNothing) {
  owedFrom_ = kNothingOwed;
  Ptr<NboAttrLog::FlowOut> dropped = std::move(flowOut_);
  flowOut_ = nullptr;
  // Only one that this agent alone holds and that owes nothing any more is taken up again.
  if (owesNothing && dropped && connection_ && dropped->fromTable_ && dropped->references() == 1 &&
      &dropped->table() == &table()) {
    connection_->spareFlowOutIs(std::move(dropped));
  }
}

void Agent::owe() {
  if (connection_ && !queued_) connection_->enqueue(this);
}

bool Agent::handlingFlowInFor(AttributeId attrId) const {
  NboAttrLog::FlowIn const* record = flowIn();
  return record && record->textAid == attrId && record->text.has_value();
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
  if (flag(kFlowOutPass) && flowOut() && flowOut()->attrId() == attrId) return true;
  return !flag(kHold);
}

void Agent::createFlowOut() {
  if (flowOut()) return;
  flowOut_ = flowOutIs(kDeferOnly);
  owe();
}

void Agent::sendTransactionMarker(AttributeId attrId, U32 type, U32 n) {
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessageInLine(header(attrId, false, 8, NboAttrLog::kCodeTransactionMarker));
  out.writeU32(type);
  out.writeU32(n);
  out.endMessage();
}

EntityId Agent::entityIdOf(Entity const* target) const {
  if (!target) return 0;
  // An id whose announcement has not gone out yet means nothing to the other side.
  if (Agent const* agent = connection_ ? connection_->agentOf(target) : nullptr; agent && !agent->announcementPending_) {
    return agent->entityId();
  }
  throw EntityIdUnavailableException("no entity id for " + target->fullName() + " on this connection");
}

Ptr<Entity> Agent::entityOf(EntityId id) const {
  if (id == 0) return nullptr;
  Agent const* agent = connection_ ? connection_->agent(id) : nullptr;
  if (!agent) throwRangeException(noEntityError(id));
  return agent->vorNotifierEntity();
}

NboAttrLog::In* Agent::applyInput() const {
  if (!connection_ || !connection_->current_) return nullptr;
  NboAttrLog::Message const& message = *connection_->current_;
  connection_->currentIn_->resetTo(message.payload(), message.payloadSize);
  return connection_->currentIn_.ptr();
}

NboAttrLog::FlowIn* Agent::flowInIs() {
  if (flowIn_) return flowIn_.get();
  if (connection_ && connection_->spareFlowIn_) {
    flowIn_ = std::move(connection_->spareFlowIn_);
    *flowIn_ = NboAttrLog::FlowIn();
  } else {
    flowIn_.reset(new NboAttrLog::FlowIn);
  }
  return flowIn_.get();
}

void Agent::flowInDel() {
  if (flowIn_ && connection_ && !connection_->spareFlowIn_ && flowIn_->empty()) {
    connection_->spareFlowIn_ = std::move(flowIn_);
    return;
  }
  flowIn_.reset();
}

void Agent::unknownEnumsInc(U32 n) {
  if (connection_) connection_->unknownEnums_ += n;
}

void Agent::throwReadOnlyUpdate() const {
  Entity const* entity = vorNotifierEntity();
  throwInternalException(readOnlyError(entity ? entity->fullName() : String8(), connection_ ? connection_->peerName() : String8()));
}

void Agent::doBaseVorNboAttrLogSaMsg(AttributeId attrId, U32, U32, Ptr<NboAttrLog::In> const&) {
  throwRangeException(noAttributeError(entityType(), attrId));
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

void Agent::write(AttrRow const& row, void const* key) {
  if (flags_ & kApplying) {
    if (!(flags_ & kSyncMode) && liftsApplying(row)) {
      flags_ &= ~kApplying;
      return;
    }
    writeWhileApplying(row, key);
    return;
  }
  // A root mounted but not announced yet (its announcement waits for room) sends nothing of a
  // change: the peer knows no entity under its id, and the whole entity follows the announcement.
  if (announcementPending_) [[unlikely]] return;
  switch (row.kind) {
    case AttrKind::scalar: writeScalar(row); return;
    case AttrKind::text: writeText(row); return;
    case AttrKind::reference: writeReference(row); return;
    case AttrKind::valueCollection: writeElement(row, key, row.keyed->find(*entity_, key)); return;
    case AttrKind::textCollection:
      writeTextElement(row, key, static_cast<String8 const*>(row.keyed->find(*entity_, key)));
      return;
    case AttrKind::children: {
      Entity const* const child = static_cast<Entity const*>(row.keyed->find(*entity_, key));
      writeChild(row, key, const_cast<Entity*>(child));
      return;
    }
    case AttrKind::child: writeSingleChild(row); return;
    case AttrKind::notice:
    case AttrKind::constant:
    case AttrKind::ctorParam: return;
  }
}

// A writer called while a received message is applied through the setters sends nothing: it
// lifts the applying flag (not in sync mode, where it leaves every flag as it is), and a child that
// the message made gets its agent, bound to the entity id the other side chose.
void Agent::writeWhileApplying(AttrRow const& row, void const* key) {
  if (flags_ & kSyncMode) return;
  Entity const* child = nullptr;
  switch (row.kind) {
    case AttrKind::notice:
    case AttrKind::constant:
    case AttrKind::ctorParam: return;
    case AttrKind::children: child = static_cast<Entity const*>(row.keyed->find(*entity_, key)); break;
    case AttrKind::child: child = static_cast<Entity const*>(row.get(*entity_)); break;
    default: break;
  }
  ApplyingCleared const cleared{*this};
  if (!child || !connection_) return;
  if (bindReceivedChild(const_cast<Entity*>(child)) && row.kind == AttrKind::children && flowIn_ &&
      flowIn_->aid == row.id && flowIn_->madeSinceEmpty) {
    ++flowIn_->childrenMade;
  }
}

void Agent::doNotification(AttributeId attrId, void const* key) {
  AttrRow const* const row = table().rowOfMagnitude(attrId);
  // A negated id is the removal of a collection's key; nothing else has one. A mutable constructor
  // parameter is not sent again by id: its value travels in the announcements.
  if (row && (attrId > 0 || row->keyedKind()) && !row->mutableParam) write(*row, key);
}

bool Agent::mayWriteNow(AttributeId attrId, int bit) {
  bool const room = nboAttrLogOut()->hasSufficientBuffer();
  if (flag(kOnDemand)) {
    if (flag(kFlowOutPass)) {
      // What a pass writes is no longer owed, so that a pass that sent everything leaves the
      // flow-out with nothing dirty. A direct write outside a pass leaves the bit as it was.
      if (flowOut()) flowOut()->dirtyIs(bit, false);
      return true;
    }
    if (room && !flag(kHold)) return true;
    createFlowOut();
    if (flowOut()) {
      flowOut()->attrIdIs(attrId);
      flowOut()->dirtyIs(bit, true);
      owe();
    }
    return false;
  }
  if (flowOut() && prepareImmediateTransmission(attrId, !room)) {
    flowOut()->dirtyIs(bit, false);
    return true;
  }
  if (flowOut()) {
    flowOut()->dirtyIs(bit, true);
    owe();
  }
  return false;
}

bool Agent::mayWriteElementNow(AttributeId attrId, FunctionRef<void()> deferKey) {
  bool const room = nboAttrLogOut()->hasSufficientBuffer();
  if (flag(kOnDemand)) {
    if (flag(kFlowOutPass) || (room && !flag(kHold))) return true;
    createFlowOut();
    if (flowOut()) {
      flowOut()->attrIdIs(attrId);
      deferKey();
      owe();
    }
    return false;
  }
  // In a pass the pass weighs the room (continueFlowOut before each element): the element it
  // hands over is written even when a marker took the last of a message's room, as on demand.
  bool const passing = flag(kFlowOutPass) && flowOut() && flowOut()->attrId() == attrId;
  if (flowOut() && prepareImmediateTransmission(attrId, false) && (room || passing)) return true;
  if (flowOut()) {
    deferKey();
    owe();
  }
  return false;
}

void Agent::deferTooLarge(AttrRow const& row, void const* key) {
  nboAttrLogOut()->dropMessage();
  if (!flowOut()) {
    createFlowOut();
    if (flowOut()) flowOut()->attrIdIs(row.id);
  }
  NboAttrLog::FlowOut* const f = flowOut();
  if (!f) return;
  if (row.keyedKind()) {
    f->keyed(row).dirty->insertKey(key);
  } else {
    f->dirtyIs(row.bit, true);
  }
  f->vorDataBitsIs(f->vorDataBits() | NboAttrLog::FlowOut::kBlocked);
  owe();
}

bool Agent::writesAtOnce() const {
  // An on-demand agent that nothing stops, with no flow-in of a text: what a writer's entry test
  // and its send decision come to in a pass, or outside one when the output has room and the
  // agent is not held.
  constexpr U32 kStops = kSyncMode | kApplying | kSilencing | kSilencing2 | kLocalReadOnly;
  if ((flags_ & (kStops | kEnabled | kOnDemand)) != (kEnabled | kOnDemand) || flowIn_ || !connection_) return false;
  if (flags_ & kFlowOutPass) return true;
  return !(flags_ & kHold) && connection_->out()->hasSufficientBuffer();
}

void Agent::writeScalar(AttrRow const& row) {
  if (writesAtOnce()) {
    // What a pass writes is no longer owed.
    if (flowOut() && (flags_ & kFlowOutPass)) flowOut()->dirtyIs(row.bit, false);
    NboAttrLog::Out& out = *connection_->out();
    out.beginMessageInLine(header(row.id, row.value->fixedSize == 0, row.value->fixedSize));
    row.value->write(connection_->outPtr(), row.get(*entity_));
    if (!out.messageFits()) [[unlikely]] {
      deferTooLarge(row, nullptr);
      return;
    }
    out.endMessage();
    return;
  }
  WriterEntry const entry(*this, row.id, attrOf(row));
  if (!entry.go()) return;
  if (!mayWriteNow(row.id, row.bit)) return;
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessage(header(row.id, row.value->fixedSize == 0, row.value->fixedSize));
  row.value->write(connection_->outPtr(), row.get(*entity_));
  if (!out.messageFits()) [[unlikely]] {
    deferTooLarge(row, nullptr);
    return;
  }
  out.endMessage();
}

void Agent::writeReference(AttrRow const& row) {
  WriterEntry const entry(*this, row.id, attrOf(row));
  if (!entry.go()) return;
  if (!mayWriteNow(row.id, row.bit)) return;
  EntityId id;
  try {
    id = entityIdOf(static_cast<Entity const*>(row.get(*entity_)));
  } catch (EntityIdUnavailableException const&) {
    // A target the connection can mount is mounted first, so that the reference goes out right
    // after its announcement; one that cannot be announced now puts the reference off.
    Entity* const target = const_cast<Entity*>(static_cast<Entity const*>(row.get(*entity_)));
    id = connection_ ? connection_->mountTarget(target) : 0;
  }
  if (id == 0 && row.get(*entity_)) {
    if (!flowOut()) {
      createFlowOut();
      if (flowOut()) flowOut()->attrIdIs(row.id);
    }
    if (flowOut()) {
      flowOut()->dirtyIs(row.bit, true);
      flowOut()->vorDataBitsIs(flowOut()->vorDataBits() | NboAttrLog::FlowOut::kBlocked);
      owe();
    }
    return;
  }
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessage(header(row.id, true, 0));
  out.writeU64(id);
  out.endMessage();
}

bool Agent::writeText(AttrRow const& row) {
  AttributeId const attrId = row.id;
  int const bit = row.bit;
  WriterEntry const entry(*this, attrId, attrOf(row));
  if (!entry.go()) return entry.textResult();
  String8 const& text = *static_cast<String8 const*>(row.get(*entity_));
  // One text is in flight at a time: while another's pieces are parked, this one waits its turn.
  if (flowOut() && flowOut()->valueIter() && !flowOut()->valueInFlight(attrId)) {
    flowOut()->dirtyIs(bit, true);
    owe();
    return false;
  }
  // Outside a pass the writer runs because the text changed: a piece of the old text that is
  // still parked is dropped, and the new text goes out from its start (which makes the receiver
  // drop what it holds of the old one).
  if (!flag(kFlowOutPass) && flowOut() && flowOut()->valueIter()) flowOut()->valueIterDel();
  NboAttrLog::Out& out = *nboAttrLogOut();
  std::size_t offset = 0;
  bool const withFlowOut = !flag(kOnDemand) && flowOut();
  if (withFlowOut) {
    if (!flag(kFlowOutPass)) {
      prepareImmediateTransmission(attrId, true);
      flowOut()->dirtyIs(bit, true);
      owe();
      return false;
    }
    if (flowOut()->valueIter()) {
      offset = std::min(*flowOut()->valueIter(), text.size());
      flowOut()->valueIterDel();
    }
  } else if (flag(kFlowOutPass) && flowOut() && flowOut()->valueIter()) {
    // A deferral flow-out's pass goes on with the text it holds.
    offset = std::min(*flowOut()->valueIter(), text.size());
    flowOut()->valueIterDel();
  }
  bool const inPass = flag(kFlowOutPass) && flowOut();
  auto at = text.begin() + static_cast<std::ptrdiff_t>(offset);
  auto const defer = [&] {
    createFlowOut();
    if (flowOut()) {
      flowOut()->attrIdIs(attrId);
      flowOut()->dirtyIs(bit, true);
      flowOut()->outstandingKeysIs(1);
      flowOut()->valueIterIs(attrId, static_cast<std::size_t>(at - text.begin()));
      owe();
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
    out.beginMessage(header(attrId, true, 0));
    out.writeTextPiece(text, at);
    out.endMessage();
  }
  return true;
}

namespace {
// A value in pieces carries its key whole in every piece: a message of the key and the smallest
// piece (the key's length and 33 bytes, as a removal is estimated) must stay below one buffer
// block of the output, which a key of more than 49,118 bytes does not.
constexpr std::size_t kLongestTextKey = NboAttrLog::Out::kBufferBlockSize - 34;
bool textKeyFits(void const* key) { return static_cast<String8 const*>(key)->size() <= kLongestTextKey; }
void checkTextKey(String8 const& key) {
  if (key.size() > kLongestTextKey) {
    throwRangeException(format("attribute log: a key of %zu bytes cannot go with a value in pieces; the longest is %zu",
                               key.size(), kLongestTextKey));
  }
}
// A piece beside a key takes 32,735 bytes less the key's length, never less than one byte, so that
// every piece advances.
std::size_t pieceLimit(std::size_t keyLength) { return keyLength < 32735 ? 32735 - keyLength : 1; }
// The most a transaction marker takes, its frame's length included.
constexpr std::size_t kMarkerRoom = NboAttrLog::MsgHeader::kLengthSize + NboAttrLog::MsgHeader::kSize + 8;
}  // namespace

std::size_t Agent::pieceMessageBound(AttributeId attrId, std::size_t keyLength, std::size_t piece) const {
  using Out = NboAttrLog::Out;
  // The key's length and bytes, the piece's three numbers and its bytes, under the message's header
  // and its frame's length.
  std::size_t const payload = Out::varSize(keyLength) + keyLength + 12 + piece;
  U64 const magnitude = attrId < 0 ? U64(-S64(attrId)) : U64(attrId);
  return NboAttrLog::MsgHeader::kLengthSize + 1 + Out::varSize(entityId_) + Out::varSize(magnitude) + Out::varSize(payload) +
         payload;
}

bool Agent::writeTextElement(AttrRow const& row, void const* key, String8 const* value) {
  AttributeId const id = row.id;
  WriterEntry const entry(*this, id, attrOf(row));
  if (!entry.go()) return entry.textResult();
  // The collection's keys are texts (the model compiler takes no other for values in pieces).
  String8 const& k = *static_cast<String8 const*>(key);
  checkTextKey(k);
  NboAttrLog::Out& out = *nboAttrLogOut();
  NboAttrLog::FlowOut* f = flowOut();
  bool const pass = flag(kFlowOutPass) && f;
  bool const onDemand = flag(kOnDemand);
  // Whether this key's earlier value is in flight, and whether any of its pieces went out already.
  bool const mine = f && f->valueInFlight(id, &k);
  bool const begun = mine && *f->valueIter() != 0;
  // The key is left owed to a later pass, with the offset its value goes on from when given.
  auto const defer = [&](std::optional<std::size_t> at) {
    if (!f) {
      createFlowOut();
      f = flowOut();
      if (!f) return false;
    }
    if (onDemand) f->attrIdIs(id);
    f->keyed(row).dirty->insertKey(key);
    if (at) {
      f->valueIterIs(id, *at, &k);
      f->outstandingKeysIs(1);
    }
    owe();
    return false;
  };
  // Outside a pass: whether the agent may write now at all (the room aside).
  bool const mayNow = pass || (onDemand ? !flag(kHold) : f && prepareImmediateTransmission(id, false));

  if (!value) {
    if (mine) {
      // A partly sent value is aborted before its key's removal: in a pass right away, otherwise
      // by the next pass, which then sends the removal.
      f->valueIterDel();
      if (begun && !pass) f->pendingAbortIs(id);
      if (!pass) return defer(std::nullopt);
      if (begun) sendTransactionMarker(id, 1, 0);
    }
    std::size_t const estimate = k.size() + 33;
    std::size_t const bound = pieceMessageBound(-id, k.size(), 0);
    bool const room = pass ? out.hasRoomFor(bound)
                           : out.hasRoomFor(std::max(estimate + out.bufferBlockSize(), bound)) &&
                                 (onDemand || estimate <= out.maxMessageSize());
    if (!mayNow || !room) return defer(std::nullopt);
    out.beginMessage(header(-id, true, 0));
    row.key->write(connection_->outPtr(), key);
    out.endMessage();
    if (f) f->keyed(row).dirty->eraseKey(key);
    return true;
  }

  // One text is in flight at a time: while another's pieces are parked, this value waits its turn.
  if (f && f->valueIter() && !mine) return defer(std::nullopt);
  // Nor does a value go before the abort still owed for its attribute: the abort would drop it on
  // arrival. It goes from its start after the abort, with the next pass.
  if (f && !pass && f->pendingAbort(id)) return defer(std::size_t(0));
  std::size_t offset = 0;
  if (mine && !pass) {
    // A new value of the key whose earlier value is partly sent: that one is aborted, and the new
    // one goes from its start with the next pass.
    if (begun) f->pendingAbortIs(id);
    return defer(std::size_t(0));
  }
  if (mine) offset = std::min(*f->valueIter(), value->size());
  std::size_t const estimate = k.size() + value->size() + 37;
  bool const withFlowOut = !onDemand && f;
  if (!pass) {
    bool const room = withFlowOut ? out.hasRoomFor(estimate + out.bufferBlockSize()) && estimate <= out.maxMessageSize()
                                  : out.hasRoomFor(out.bufferBlockSize());
    if (!mayNow || !room) return defer(withFlowOut ? std::nullopt : std::optional<std::size_t>(0));
  }
  std::size_t const limit = pieceLimit(k.size());
  auto at = value->begin() + static_cast<std::ptrdiff_t>(offset);
  bool first = true;
  while (first || at != value->end()) {
    std::size_t const left = static_cast<std::size_t>(value->end() - at);
    std::size_t const bound = pieceMessageBound(id, k.size(), std::min({left, limit, NboAttrLog::Out::kTextPieceRoom}));
    // In a pass every piece while the pass may go on; with a flow-out outside a pass the pieces
    // the output takes; on demand one piece at once, with a block of room.
    bool stop;
    if (pass || withFlowOut) {
      stop = (pass && !first && !continueFlowOut()) ||
             !out.hasRoomFor(std::max(std::min(out.maxMessageSize(), estimate), bound));
    } else {
      stop = !first || !out.hasRoomFor(std::max(out.bufferBlockSize(), bound));
    }
    if (stop) {
      std::size_t const reached = static_cast<std::size_t>(at - value->begin());
      if (!pass) return defer(reached);
      // The full send that called keeps the key owed.
      f->valueIterIs(id, reached, &k);
      f->outstandingKeysIs(1);
      return false;
    }
    first = false;
    out.beginMessage(header(id, true, 0));
    row.key->write(connection_->outPtr(), key);
    out.writeTextPiece(*value, at, limit);
    out.endMessage();
  }
  if (f) {
    if (mine) f->valueIterDel();
    f->keyed(row).dirty->eraseKey(key);
  }
  return true;
}

void Agent::writeElement(AttrRow const& row, void const* key, void const* value) {
  if (!writesAtOnce()) {
    WriterEntry const entry(*this, row.id, attrOf(row));
    if (!entry.go()) return;
    if (!mayWriteElementNow(row.id, [&] { flowOut()->keyed(row).dirty->insertKey(key); })) return;
    if (!flag(kOnDemand) && flowOut()) flowOut()->keyed(row).dirty->eraseKey(key);
  }
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessageInLine(header(value ? row.id : -row.id, true, 0));
  // A collection keyed by a member of its values sends a value alone: the key is inside it.
  if (!value || !row.keyed->keyedByValue()) row.key->write(connection_->outPtr(), key);
  if (value) row.value->write(connection_->outPtr(), value);
  if (!out.messageFits()) [[unlikely]] {
    deferTooLarge(row, key);
    return;
  }
  out.endMessage();
}

// Whether a child's state goes out: always while a received announcement is applied (the child's
// agent is bound then); otherwise unless the attribute's flow-in is under way or the agent is
// silent.
bool Agent::childStateGoesOut(AttrRow const& row) const {
  if (!flag(kApplying)) {
    if (handlingFlowInFor(row.id)) return false;
    if (flag(kSilencing) || flag(kSilencing2) || !flag(kEnabled)) return false;
  }
  return nboAttrLogOut() != nullptr;
}

// One key's state: the child's announcement (its agent on this connection made first when it has
// none), or the key's removal. While an announcement from the other side is being applied, it
// binds the child's agent to the entity id that side chose instead.
void Agent::writeChild(AttrRow const& row, void const* key, Entity* child) {
  if (flag(kSyncMode)) return;
  ApplyingCleared const cleared{*this};
  if (!childStateGoesOut(row)) return;
  if (flag(kApplying)) {
    if (child) bindReceivedChild(child);
    return;
  }
  if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly(attrOf(row));
  if (!mayWriteElementNow(row.id, [&] { flowOut()->keyed(row).dirty->insertKey(key); })) return;
  if (!flag(kOnDemand) && flowOut()) flowOut()->keyed(row).dirty->eraseKey(key);
  if (child) {
    try {
      if (AttrLogTestHooks::announcingChild) AttrLogTestHooks::announcingChild(*child);
      writeAnnouncement(row, key, *child, false);
    } catch (EntityIdUnavailableException const&) {
      // The child cannot be announced yet: its key stays owed, and a full send stops at it until
      // the next pass.
      if (!flowOut()) {
        createFlowOut();
        if (flowOut()) flowOut()->attrIdIs(row.id);
      }
      if (flowOut()) {
        flowOut()->keyed(row).dirty->insertKey(key);
        flowOut()->vorDataBitsIs(flowOut()->vorDataBits() | NboAttrLog::FlowOut::kBlocked);
        owe();
      }
    }
    return;
  }
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessage(header(-row.id, true, 0));
  row.key->write(connection_->outPtr(), key);
  out.endMessage();
}

void Agent::writeAnnouncement(AttrRow const& row, void const* key, Entity& child, bool withKeyParam) {
  VorNboAttrLogSa* const childAgent = childAgentIs(&child);
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessageInLine(header(row.id, true, 0, NboAttrLog::kCodeChildAnnouncement));
  if (key) row.key->write(connection_->outPtr(), key);
  // The child's constructor parameters, the key first when it is not written already.
  TypeTable const& childTable = *child.vorTable();
  AttrRow const* const keyParam = childTable.keyParam >= 0 ? &childTable.rows[childTable.keyParam] : nullptr;
  if (withKeyParam && keyParam) keyParam->value->write(connection_->outPtr(), keyParam->get(child));
  childTable.forEachModelRow([&](AttrRow const& param) {
    if (param.constructorParam() && &param != keyParam) param.value->write(connection_->outPtr(), param.get(child));
  });
  out.writeU64(childAgent->entityId());
  out.endMessage();
  if (connection_->freshChildren_.size() >= AttrLogConnection::kFreshBatch) connection_->passFreshChildren();
}

// The single child's state: its announcement, or its removal (no key: a payload of fixed size 0).
// While an announcement
// from the other side is being applied, it binds the child's agent to the entity id that side
// chose instead.
void Agent::writeSingleChild(AttrRow const& row) {
  if (flag(kSyncMode)) return;
  ApplyingCleared const cleared{*this};
  if (!childStateGoesOut(row)) return;
  Entity* const child = const_cast<Entity*>(static_cast<Entity const*>(row.get(*entity_)));
  if (flag(kApplying)) {
    if (child) bindReceivedChild(child);
    return;
  }
  if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly(attrOf(row));
  if (!mayWriteNow(row.id, row.bit)) return;
  if (child) {
    writeAnnouncement(row, nullptr, *child, true);
    return;
  }
  NboAttrLog::Out& out = *nboAttrLogOut();
  out.beginMessage(header(-row.id, false, 0));
  out.endMessage();
}

// The full send: begin marker, every element in map order, end marker; resumed at a bookmark;
// then the keys that changed meanwhile. A collection of values in pieces first finishes the value
// in flight, and its end marker waits for the value of its last element.
bool Agent::fullSend(AttrRow const& row) {
  AttributeId const id = row.id;
  if (flag(kSyncMode) || (!flag(kApplying) && handlingFlowInFor(id))) return false;
  if (flag(kSilencing) || flag(kSilencing2) || !flag(kEnabled) || flag(kApplying) || !nboAttrLogOut()) return true;
  if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly(attrOf(row));
  NboAttrLog::FlowOut* const f = flowOut();
  bool const children = row.kind == AttrKind::children;
  bool const texts = row.kind == AttrKind::textCollection;
  // A full send of children that starts makes room at once for the agents it is about to make.
  if (children && (!f || !f->keyed(row).bookmark->has())) {
    connection_->agents_.reserve(connection_->agents_.size() + row.keyed->size(*entity_));
  }
  // One element; whether its last message went out (a value in pieces may be left in flight). A
  // value whose key is too long to go with it is never sent.
  auto const sendOne = [&](void const* key, void const* element) {
    if (children) {
      writeChild(row, key, const_cast<Entity*>(static_cast<Entity const*>(element)));
    } else if (texts) {
      return !textKeyFits(key) || writeTextElement(row, key, static_cast<String8 const*>(element));
    } else {
      writeElement(row, key, element);
    }
    return true;
  };
  if (!f) {
    NboAttrLog::Bookmark<int> none;
    row.keyed->walk(*entity_, none, [&](void const* key, void const* element) {
      sendOne(key, element);
      return KeyedOps::Step::next;
    });
    return true;
  }
  NboAttrLog::FlowOut::Keyed const& keyed = f->keyed(row);
  if (texts && f->valueInFlight(id)) {
    // The value in flight goes on first (its removal, should its key have gone meanwhile).
    String8 const key = *f->valueIterKey();
    if (!sendOne(&key, row.keyed->find(*entity_, &key))) {
      keyed.dirty->insertKey(&key);
      return false;
    }
    if (!continueFlowOut()) return false;
  }
  if (!(f->vorDataBits() & NboAttrLog::FlowOut::kSkipCollections) && !f->dirty(row.bit)) {
    if (!keyed.bookmark->has()) sendTransactionMarker(id, 0, 0);
    // Values that the writer sends at once, with no key owed besides: the collection's own walk
    // writes them typed, as the writer would, one after the other.
    bool const atOnce = !children && !texts && writesAtOnce() && !f->blocked() && keyed.dirty->empty();
    KeyedOps::Walk const walk =
        atOnce ? row.keyed->sendWalk(*this, *entity_, *keyed.bookmark, header(id, true, 0))
               : row.keyed->walk(*entity_, *keyed.bookmark, [&](void const* key, void const* element) {
                   bool const done = sendOne(key, element);
                   if (f->blocked()) return KeyedOps::Step::stopHere;
                   // A value left in flight stays owed, and the walk goes on after it next time.
                   if (!done) {
                     keyed.dirty->insertKey(key);
                     return KeyedOps::Step::stopAfter;
                   }
                   if (!keyed.dirty->empty()) keyed.dirty->eraseKey(key);
                   return continueFlowOut() ? KeyedOps::Step::next : KeyedOps::Step::stopAfter;
                 });
    if (walk == KeyedOps::Walk::stopped) return false;
    if (walk == KeyedOps::Walk::stoppedAtEnd) {
      // The last element's value is in flight, or the last element took the room of the end marker:
      // the end marker follows with the next pass, and until then every full send goes straight to
      // its end.
      if ((texts && f->valueInFlight(id)) || !nboAttrLogOut()->hasRoomFor(kMarkerRoom)) {
        f->vorDataBitsIs(f->vorDataBits() | NboAttrLog::FlowOut::kSkipCollections);
        return false;
      }
      sendTransactionMarker(id, 2, 0);
      f->dirtyIs(row.bit, true);
      return keyed.dirty->empty();
    }
  }
  if (f->attrId() != id) return true;
  if (!f->dirty(row.bit)) {
    f->dirtyIs(row.bit, true);
    sendTransactionMarker(id, 2, 0);
    f->vorDataBitsIs(f->vorDataBits() & ~NboAttrLog::FlowOut::kSkipCollections);
  }
  // The keys that changed meanwhile, each while the output takes more; one the writer could not
  // send (blocked), or whose value it left in flight, stays owed and ends the drain.
  return keyed.dirty->drain([&](void const* key) {
    if (!continueFlowOut()) return false;
    if (texts) return sendOne(key, row.keyed->find(*entity_, key)) && !f->blocked();
    write(row, key);
    return !f->blocked();
  });
}

// The flow-out pass over the type's attributes from `resume`: the ones that are sent, in id
// order, each sending what the flow-out owes of it. Returns the attribute at which the next pass
// begins, or 0.
namespace {
// Where a pass that resumes at `resume` begins: at the row of that attribute. At an id that the
// level it falls in does not send (the level whose first id is the last not above it, or the
// first), at the first row of the level derived from that one, as a derived type's pass goes on
// where its base's ends; with no such level, at the end.
AttrRow const* const* passStart(TypeTable const& t, AttributeId resume) {
  AttrRow const* const* const order = t.sentRows;
  AttrRow const* const* const orderEnd = t.sentRows + t.sentCount;
  AttrRow const* const* const at = std::find_if(order, orderEnd, [&](AttrRow const* row) { return row->id == resume; });
  if (at != orderEnd || !t.base) return at;
  TypeTable const* level = &t;
  while (level->base && level->firstId > resume) level = level->base;
  if (level == &t) return orderEnd;
  TypeTable const* next = &t;
  while (next->base != level) next = next->base;
  return std::find_if(order, orderEnd, [&](AttrRow const* row) { return row >= next->rows && row < next->rows + next->rowCount; });
}
}  // namespace

AttributeId Agent::handleAttrFlowOut(AttributeId resume) {
  NboAttrLog::FlowOut* const f = flowOut();
  if (!f) return passWithoutFlowOut();
  bool const wasInPass = flag(kFlowOutPass);
  flagIs(kFlowOutPass, true);
  struct Restore {
    VorNboAttrLogSa& agent;
    bool was;
    ~Restore() { agent.flagIs(kFlowOutPass, was); }
  } const restore{*this, wasInPass};
  f->vorDataBitsIs(f->vorDataBits() & ~NboAttrLog::FlowOut::kBlocked);
  if (!f->pendingAborts().empty()) {
    for (AttributeId const id : std::vector<AttributeId>(f->pendingAborts())) {
      sendTransactionMarker(id, 1, 0);
      f->pendingAbortDel(id);
    }
  }
  // A text in flight goes on first: no other text starts while its pieces are parked. What the
  // pass passes over for it, a later pass sends.
  if (f->valueAttr() != 0) resume = f->valueAttr();
  if (resume < AttrIds::kIsNondestructing) {
    if (!continueFlowOut()) return AttrIds::kIsNondestructing;
    resume = AttrIds::kIsNondestructing;
  }
  TypeTable const& t = table();
  AttrRow const* const* const orderEnd = t.sentRows + t.sentCount;
  for (AttrRow const* const* it = passStart(t, resume); it != orderEnd; ++it) {
    AttrRow const& row = **it;
    f->attrIdIs(row.id);
    bool finished = true;
    bool const mayStop = row.kind == AttrKind::text || row.keyedKind();
    switch (row.kind) {
      case AttrKind::text:
        if (!f->valueInFlight(row.id) && !f->dirty(row.bit)) break;
        f->dirtyIs(row.bit, !writeText(row));
        finished = !f->dirty(row.bit);
        break;
      case AttrKind::valueCollection:
      case AttrKind::textCollection:
      case AttrKind::children: finished = fullSend(row); break;
      default:
        if (f->dirty(row.bit)) write(row, nullptr);
        break;
    }
    if (f->blocked()) return row.id;
    // An attribute left unfinished (the last one too) is where the next pass begins: nothing after
    // it goes before it is done.
    if (!finished) return row.id;
    auto const next = it + 1;
    if (next == orderEnd) return 0;
    if (continueFlowOut()) continue;
    if (mayStop && !f->hasDirtyAttributes()) return 0;
    return (*next)->id;
  }
  return 0;
}

AttributeId Agent::passWithoutFlowOut() {
  // Nothing is owed for the attributes; each collection goes whole, without markers (its full
  // send's way without a flow-out), outside a pass.
  bool const wasInPass = flag(kFlowOutPass);
  flagIs(kFlowOutPass, false);
  struct Restore {
    VorNboAttrLogSa& agent;
    bool was;
    ~Restore() { agent.flagIs(kFlowOutPass, was); }
  } const restore{*this, wasInPass};
  if (!entity_) return 0;
  table().forEachModelRow([&](AttrRow const& row) {
    if (row.keyedKind()) fullSend(row);
  });
  return 0;
}

bool Agent::vorInstantiateSerialize() {
  bool done = true;
  if (!entity_) return done;
  // In id order: each collection of children whole, and a single child's state between them.
  table().forEachModelRow([&](AttrRow const& row) {
    if (row.kind == AttrKind::children) done = fullSend(row) && done;
    if (row.kind == AttrKind::child) writeSingleChild(row);
  });
  return done;
}

void Agent::announceChild(AttrRow const& row, Entity& child) {
  if (!connection_) return;
  childAgentIs(&child);
  if (announcementPending_) return;
  // A child of a collection keyed by its name is announced with the name as its key; any other
  // with its key parameter.
  TypeTable const& t = *child.vorTable();
  Name const name = child.name();
  bool const byName = row.kind == AttrKind::children && t.keyParam < 0;
  writeAnnouncement(row, byName ? &name : nullptr, child, true);
}

void Agent::remountChildren(Ptr<NboAttrLog::Out> const& out) {
  table().forEachModelRow([&](AttrRow const& row) {
    if (row.kind != AttrKind::children || row.keyed->childRemount() != ChildRemount::withOutput) return;
    // The agents first, then their remounts: a remount changes nothing in the collection.
    std::vector<Ptr<VorNboAttrLogSa>> agents;
    NboAttrLog::Bookmark<int> none;
    row.keyed->walk(*entity_, none, [&](void const*, void const* child) {
      if (VorNboAttrLogSa* const agent = childAgentOf(static_cast<Entity const*>(child))) agents.push_back(agent);
      return KeyedOps::Step::next;
    });
    for (Ptr<VorNboAttrLogSa> const& agent : agents) agent->doRemountSelf(out);
  });
}

void Agent::freeResyncState(NboAttrLog::FlowOut* flowOut) {
  AttrRow const* const row = table().row(flowOut->attrId());
  if (!row) return;
  // The text in flight of the attribute, with its key, and a collection's bookmark.
  if ((row->kind == AttrKind::text || row->kind == AttrKind::textCollection) && flowOut->valueInFlight(row->id)) {
    flowOut->valueIterDel();
  }
  if (row->keyedKind()) flowOut->keyed(*row).bookmark->reset();
}

namespace {
// The constructor arguments of an announcement without a parent: the name (or the key), then the
// other parameters in order; with `fixedOnly`, the mutable ones left out.
void writeConstructorArguments(Ptr<NboAttrLog::Out> const& out, Entity const& entity, bool fixedOnly = false) {
  TypeTable const& t = *entity.vorTable();
  AttrRow const* const key = t.keyParam >= 0 ? &t.rows[t.keyParam] : nullptr;
  if (key) {
    key->value->write(out, key->get(entity));
  } else {
    out->writeString(entity.name().string());
  }
  t.forEachModelRow([&](AttrRow const& row) {
    if (row.constructorParam() && &row != key && !(fixedOnly && row.mutableParam)) row.value->write(out, row.get(entity));
  });
}

// What tells an entity without a parent from the others of its type: its type and its fixed
// constructor arguments, as an announcement carries them. A mutable one may have changed while the
// peer was away: the announcement gives the copy its value.
String8 adoptionKey(Entity const& entity) {
  Ptr<NboAttrLog::Out> const arguments = new NboAttrLog::Out;
  writeConstructorArguments(arguments, entity, true);
  std::vector<U8> const& bytes = arguments->bytes();
  String8 key = VorType::qualifiedName(entity.fwkType()).string();
  key += '\0';
  key.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
  return key;
}

// Gives `copy` the mutable constructor parameters of `announced`, each through its setter.
void takeMutableParams(Entity& copy, Entity const& announced) {
  copy.vorTable()->forEachModelRow([&](AttrRow const& row) {
    if (row.mutableParam) row.set(copy, row.get(announced));
  });
}
}  // namespace

void Agent::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  if (!connection_ || out.ptr() != nboAttrLogOut() || announcementPending_) return;
  // A collection whose full send was under way is aborted first (its begin marker went out), then
  // sent again from its start.
  NboAttrLog::FlowOut* const under = flowOut();
  std::vector<AttributeId> aborts = under ? under->pendingAborts() : std::vector<AttributeId>();
  // So is a text partly sent: the copy drops what it holds of it.
  if (under && under->valueAttr() != 0 && *under->valueIter() != 0) aborts.push_back(under->valueAttr());
  if (under) {
    for (U16 i = 0; i < table().sentCount; ++i) {
      AttrRow const& row = *table().sentRows[i];
      if (row.keyedKind() && under->keyed(row).bookmark->has()) aborts.push_back(row.id);
    }
  }
  flowOut_ = flowOutIs(0);
  for (AttributeId const id : aborts) flowOut_->pendingAbortIs(id);
  owe();
  if (entity_) remountChildren(out);
}

void Agent::doSerializeOrphan() {
  NboAttrLog::MsgHeader h;
  h.entityId = NboAttrLog::kOrphanEntityId;
  h.attrId = NboAttrLog::kParentAttrId;
  h.variableSize = true;
  NboAttrLog::Out& out = *nboAttrLogOut();
  TypeTable const& t = table();
  out.beginMessage(h);
  // The type chain, most derived first.
  out.currentPayloadSectionIs(1);
  for (TypeTable const* type = &t; type; type = type->base) out.writeString(type->qualifiedName);
  out.currentPayloadSectionIs(3);
  writeConstructorArguments(connection_->outPtr(), *entity_);
  out.currentPayloadSectionIs(4);
  out.writeU64(entityId());
  out.endMessage();
}

// ---------------------------------------------------------------------------------------------
// Readers

[[gnu::always_inline]] inline Agent::Receive::Receive(VorNboAttrLogSa& agent, AttributeId attrId, NboAttrLog::In* in)
    : agent_(agent) {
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
    // The message the connection end applies is refused there, without an exception: nothing is
    // read of it.
    if (AttrLogConnection* const c = agent.connection_; c && c->current_) {
      c->refuseReadOnlyUpdate(agent.vorNotifierEntity());
      in_ = nullptr;
      return;
    }
    agent.throwReadOnlyUpdate();
  }
}

bool Agent::ownsChildren() const {
  bool owns = false;
  table().forEachModelRow([&](AttrRow const& row) {
    owns = owns || row.kind == AttrKind::children || row.kind == AttrKind::child;
  });
  return owns;
}

[[gnu::always_inline]] inline AttrRow const* Agent::acceptedRow(AttributeId attrId) const {
  AttrRow const* const row = table().rowOfMagnitude(attrId);
  if (!row || !row->sent()) return nullptr;
  return attrId > 0 || row->keyedKind() || row->kind == AttrKind::child ? row : nullptr;
}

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

// A received value's two ways: in answer mode the writer sends ours back; otherwise it is applied
// through the setter. Taken in line by its two callers: most messages make one call here, not two.
[[gnu::always_inline]] inline void Agent::receive(AttrRow const& row, AttributeId attrId, NboAttrLog::In& in, bool answer, U32 size,
                    std::size_t payloadStart, U16 wrappedIdAt) {
  Entity& entity = *entity_;
  switch (row.kind) {
    case AttrKind::scalar: receiveScalar(row, in, answer); return;
    case AttrKind::reference: {
      Ptr<Entity> const received = entityOf(in.nextU64());
      if (received && !row.value->isA(received.ptr())) throw AttrLogEntityException("Entity is the wrong type");
      if (answer) {
        write(row, nullptr);
      } else {
        in.expectEnd("a reference");
        row.set(entity, received.ptr());
      }
      return;
    }
    case AttrKind::text:
      if (answer) {
        write(row, nullptr);
      } else if (auto const text = receiveTextPiece(in, row.id, size)) {
        row.set(entity, &*text);
      }
      return;
    case AttrKind::valueCollection: row.keyed->receiveElement(*this, row, entity, in, attrId < 0, answer); return;
    case AttrKind::textCollection:
      // The key, whole; then, for a value, its piece, which the value waits for until it is whole.
      row.key->read(in, nullptr, [&](void const* key) {
        if (answer) {
          write(row, key);
        } else if (attrId < 0) {
          in.expectEnd("a key");
          row.keyed->del(entity, key, [](void const*) {});
        } else if (auto const text = receiveTextPiece(in, row.id, static_cast<U32>(in.remaining()),
                                                      static_cast<String8 const*>(key))) {
          row.keyed->set(entity, key, &*text);
          row.keyed->clearMark(entity, key);
        }
      });
      return;
    case AttrKind::children:
      row.key->read(in, nullptr, [&](void const* key) {
        if (answer) {
          // A refused announcement's parameters are read as an applied one's are (its undeclared
          // numbers counted); the local state of the key goes back.
          if (attrId > 0) row.keyed->readAnnouncedParams(*this, in);
          write(row, key);
          return;
        }
        if (attrId < 0) {
          in.expectEnd("a key");
          row.keyed->del(entity, key, [](void const*) {});
          return;
        }
        row.keyed->receiveChild(*this, row, entity, in, key, payloadStart, wrappedIdAt);
        // A child that existed already told nobody: bind its agent here.
        if (flag(kApplying)) write(row, key);
      });
      return;
    case AttrKind::child:
      if (answer) {
        write(row, nullptr);
      } else if (attrId < 0) {
        in.expectEnd("the removal of a single child");
        row.child->remove(entity);
      } else {
        row.child->receive(*this, row, entity, in, payloadStart, wrappedIdAt);
        // A child of these parameters existed already and told nobody: bind its agent here.
        if (flag(kApplying)) write(row, nullptr);
      }
      return;
    case AttrKind::notice:
    case AttrKind::constant:
    case AttrKind::ctorParam: return;
  }
}

AttrRow const* Agent::elementRow(AttributeId attrId) const {
  AttrRow const* const row = acceptedRow(attrId);
  return row && takesShortWay(*row) ? row : nullptr;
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

void Agent::handleAttrDeserialization(AttributeId attrId, U32 options, U32 size, Ptr<NboAttrLog::In> const& given) {
  // Most messages are for an attribute of the type; the framework's ids are below every type's.
  AttrRow const* const row = entity_ ? acceptedRow(attrId) : nullptr;
  if (!row) {
    receiveFramework(attrId, options, size, given);
    return;
  }
  // Most of those set a value or set or remove an element of a value collection, to be applied
  // here by an agent that is neither applying already nor read only: the steps of receiveMessage
  // come down to these.
  if (takesShortWay(*row) && !given && mayApplyAtOnce() && connection_->current_) {
    applyElement(*row, attrId < 0);
    return;
  }
  receiveMessage(*row, attrId, size, given);
}

void Agent::receiveMessage(AttrRow const& row, AttributeId attrId, U32 size, Ptr<NboAttrLog::In> const& given) {
  Receive const rx(*this, attrId, given.ptr());
  NboAttrLog::In* const in = rx.in();
  if (!in) return;
  receive(row, attrId, *in, rx.answer(), size, in->position(), 0);
}

void Agent::receiveFramework(AttributeId attrId, U32 options, U32 size, Ptr<NboAttrLog::In> const& given) {
  bool const wrapped = attrId == AttrIds::kWrapped || attrId == -AttrIds::kWrapped;
  if (!entity_ || !(attrId == AttrIds::kSyncMode || (wrapped && ownsChildren()))) {
    // The message the connection end applies is refused there, without an exception.
    if (!given && connection_ && connection_->current_) return connection_->refuseNoAttribute(entityType(), attrId);
    doBaseVorNboAttrLogSaMsg(attrId, options, size, given);
    return;
  }
  Receive const rx(*this, attrId, given.ptr());
  NboAttrLog::In* const in = rx.in();
  if (!in) return;
  if (attrId == AttrIds::kSyncMode) {
    U32 const mode = in->nextU32();
    in->expectEnd("a sync mode");
    vorSyncModeMessage(mode);
    return;
  }
  // A collection message of children wrapped in another: the offset of the message inside, the
  // offset of the child's entity id, then the ids the receiver looks for, whole ones up to the
  // message inside.
  std::size_t const payloadStart = in->position();
  U16 const payloadAt = in->nextU16();
  U16 const wrappedIdAt = in->nextU16();
  if (payloadAt < 4 || payloadAt % 4 != 0) {
    throwRangeException(format("attribute log: a wrapped message whose ids end at offset %u, not after whole ids", payloadAt));
  }
  while (in->position() - payloadStart < payloadAt) {
    AttributeId const id = in->nextS32();
    AttrRow const* const row = table().rowOfMagnitude(id);
    if (row && (row->kind == AttrKind::children || row->kind == AttrKind::child)) {
      in->seek(payloadStart + payloadAt);
      attrId = id;
      break;
    }
  }
  if (attrId > 0) in->nextU32();
  if (attrId == AttrIds::kWrapped || attrId == -AttrIds::kWrapped) {
    doBaseVorNboAttrLogSaMsg(attrId, options, size, given);
    return;
  }
  receive(*table().rowOfMagnitude(attrId), attrId, *in, rx.answer(), size, payloadStart, wrappedIdAt);
}

std::optional<String8> Agent::receiveTextPiece(NboAttrLog::In& in, AttributeId attrId, U32 size, String8 const* key) {
  NboAttrLog::FlowIn* record = flowIn();
  bool const held = record && record->textAid == attrId && record->text &&
                    (key ? record->textKey && *record->textKey == *key : !record->textKey);
  // A value of a collection always has its piece after its key.
  if (size == 0 && !key) {
    // No piece: the text is what is held of it.
    String8 whole = held ? std::move(*record->text) : String8();
    if (held) dropPartialText();
    return whole;
  }
  // The pieces are gathered in place, in the record's text; a new text in one of its own until it
  // has to wait for its next piece. A piece never changes the transaction the record is for.
  String8 fresh;
  String8& text = held ? *record->text : fresh;
  U32 total = held ? record->total : 0;
  std::size_t const before = text.size();
  std::size_t const room = text.capacity();
  bool whole;
  try {
    whole = in.nextTextPiece(&text, &total, connection_ ? connection_->maxTextSize() : AttrLogConnection::kDefaultMaxTextSize);
    in.expectEnd("a text piece");
  } catch (...) {
    // A piece that does not belong to the text drops what was gathered of it.
    if (held) dropPartialText();
    throw;
  }
  // A piece at offset 0 begins the text anew: what it holds then is shorter than what was held (or
  // as long, or longer, and then it needs most of the room).
  bool const begunAnew = held && text.size() < before;
  if (connection_) {
    std::size_t const kept = begunAnew ? 0 : before;
    connection_->textBytesCopied_ += (text.size() - kept) + (text.capacity() != room ? kept : 0);
  }
  if (whole) {
    String8 done = std::move(text);
    if (held) dropPartialText();
    return done;
  }
  if (!held) {
    record = flowInIs();
    record->textAid = attrId;
    if (key) {
      record->textKey = *key;
    } else {
      record->textKey.reset();
    }
    // The text held before goes with its room: a short text moved into its string would keep it.
    record->text.reset();
    record->text.emplace(std::move(fresh));
  } else if (begunAnew) {
    // Nor does a text begun anew keep the room of the longer one it replaces.
    String8 anew(text.data(), text.size());
    if (connection_) connection_->textBytesCopied_ += anew.size();
    record->text.reset();
    record->text.emplace(std::move(anew));
  }
  record->total = total;
  return std::nullopt;
}

void Agent::dropPartialText() {
  NboAttrLog::FlowIn* const record = flowIn();
  if (!record) return;
  // A transaction the text's own marker opened ends with the text.
  if (record->aid == record->textAid) {
    record->aid = 0;
    record->handlingTransaction = false;
  }
  record->text.reset();
  record->textKey.reset();
  record->textAid = 0;
  record->total = 0;
  if (record->empty()) flowInDel();
}

void Agent::transactionFlowIn(AttributeId attrId, U32 type) {
  NboAttrLog::FlowIn* record = flowIn();
  if (record && type == 2 && record->aid == attrId) record->handlingTransaction = true;
  // A text's own begin marker while its pieces are held opens nothing of its own.
  bool const ownText = record && record->textAid == attrId;
  if ((!record || record->aid == 0) && !ownText && !flag(kSyncMode) && type == 0) flowInIs()->aid = attrId;
}

bool Agent::textTransaction(AttributeId attrId, U32 type) {
  NboAttrLog::FlowIn* record = flowIn();
  if (!record || record->textAid != attrId || !record->text) return false;
  if (type == 1 || type == 2) dropPartialText();
  return true;
}

void Agent::handleAttrTransaction(AttributeId attrId, U32 type, U32) {
  transactionFlowIn(attrId, type);
  if (AttrRow const* row = entity_ ? table().row(attrId) : nullptr; row && row->id == attrId) {
    // A text's abort (a text's end too) drops what is held of it; a collection of texts is swept by
    // its end marker, and its abort drops the value held (whichever key it is of).
    if (row->kind == AttrKind::text || (row->kind == AttrKind::textCollection && type == 1)) textTransaction(attrId, type);
    if (row->keyedKind()) {
      // Begin marks every element, end removes those still marked. The children that arrive in a
      // collection empty at its begin marker are counted as they are bound, so that the end need
      // not look at each of them again when they are all there is.
      NboAttrLog::FlowIn* const record = flowIn_ && flowIn_->aid == attrId ? flowIn_.get() : nullptr;
      U64 const agentsTakenOut = connection_ ? connection_->agents_.erased() : 0;
      if (type == 0) {
        row->keyed->mark(*entity_, *this);
        if (record) {
          record->madeSinceEmpty = row->kind == AttrKind::children && row->keyed->size(*entity_) == 0;
          record->childrenMade = row->keyed->modCount(*entity_);
          record->agentsTakenOut = agentsTakenOut;
        }
      }
      if (type == 2) {
        bool const onlyMade = record && record->madeSinceEmpty && record->childrenMade == row->keyed->modCount(*entity_) &&
                              record->agentsTakenOut == agentsTakenOut;
        if (!onlyMade) row->keyed->sweep(*entity_, *this);
      }
    }
    if (row->kind == AttrKind::child && type <= 2) {
      // A single child is marked, but never removed by a marker: only by its removal message. The
      // end (or abort) of the transaction lifts a mark its announcement did not clear.
      Entity const* const child = static_cast<Entity const*>(row->get(*entity_));
      if (Agent* const agent = child ? childAgentOf(child) : nullptr) agent->flagIs(kSilencing, type == 0);
    }
  }
  // The transaction a begin marker opened is done with at its end or abort; a partial text held
  // beside it stays.
  NboAttrLog::FlowIn* const record = flowIn();
  if ((type == 1 || type == 2) && record && record->aid == attrId) {
    record->aid = 0;
    record->handlingTransaction = false;
    if (record->empty()) flowInDel();
  }
}

void Agent::syncModeIs(U32 mode) {
  syncMode_ = mode;
  // While a message is applied, the collections are bracketed as by a full send.
  if (!entity_ || !flag(kApplying) || flag(kReadOnly)) return;
  U32 const type = mode == 2 ? 0u : 2u;
  table().forEachModelRow([&](AttrRow const& row) {
    if (row.keyedKind() || row.kind == AttrKind::child) handleAttrTransaction(row.id, type, 0);
  });
}

Agent* Agent::childAgentOf(Entity const* child) const { return connection_ ? connection_->agentOf(child) : nullptr; }

Agent* Agent::childAgentIs(Entity* child) {
  if (Agent* known = childAgentOf(child)) return known;
  Agent* const agent = connection_->attachChild(child, connection_->nextEntityId(), false);
  agent->isChild_ = true;
  agent->depth_ = depth_ + 1;
  agent->flowOutOwedFrom(0);
  if (connection_->inPass_) {
    connection_->freshChild(agent);
  } else {
    agent->owe();
  }
  return agent;
}

void Agent::receivedChildIdIs(EntityId id, AttrRow const& row, void const* key) {
  bool free = false;
  if (connection_) {
    connection_->admitPeersId(id, "a child announced with");
    if (Agent const* bound = connection_->agent(id)) {
      // Only the child that has this id here already may be announced with it again.
      Entity const* const child = bound->vorNotifierEntity();
      Entity const* const at = !entity_         ? nullptr
                               : row.keyedKind() ? static_cast<Entity const*>(row.keyed->find(*entity_, key))
                                                 : static_cast<Entity const*>(row.get(*entity_));
      if (!child || child != at) throwRangeException(idTakenError("a child announced with", id));
    } else {
      connection_->admitPeerEntity();
      if (depth_ >= connection_->maxTreeDepth()) {
        throwRangeException(format("attribute log: a child announced %llu levels below its root, over the limit of %zu "
                                   "levels (maxTreeDepth)",
                                   (unsigned long long)depth_ + 1, connection_->maxTreeDepth()));
      }
      free = true;
    }
  }
  receivedChildId_ = id;
  receivedChildIdFree_ = free;
}

bool Agent::bindChildAgent(Entity* child, EntityId id) {
  Agent* agent = childAgentOf(child);
  bool const made = !agent;
  if (!agent) {
    // An id that serves another entity here keeps serving it. The id of the announcement being
    // applied was found free already.
    bool const knownFree = id == receivedChildId_ && receivedChildIdFree_;
    if (id == 0 || id == NboAttrLog::kOrphanEntityId || (!knownFree && connection_->agent(id))) {
      throwRangeException(idTakenError("a child announced with", id));
    }
    receivedChildIdFree_ = false;
    agent = connection_->attachChild(child, id, true);
    agent->isChild_ = true;
    agent->depth_ = depth_ + 1;
  } else if (agent->entityId() != id) {
    connection_->rebind(agent, id);
  }
  agent->flagIs(kSilencing, false);
  return made;
}

bool Agent::bindReceivedChild(Entity* child) {
  try {
    if (AttrLogTestHooks::bindingChild) AttrLogTestHooks::bindingChild(*child);
    return bindChildAgent(child, receivedChildId_);
  } catch (Exception const& error) {
    // The notification that tells of the child would take the error and go on: the message it
    // comes from is refused with it instead, once applied.
    if (!connection_ || !connection_->current_) throw;
    if (connection_->bindFailure_.empty()) connection_->bindFailure_ = error.message();
    return false;
  }
}

void Agent::vorLeftParent() {
  if (!isChild_ || !flag(kEnabled) || !connection_) return;
  flagIs(kEnabled, false);
  vorDetach();
  connection_->retire(this);
}

void Agent::connectionDel() {
  if (connection_) connection_->agentDel(entityId_);
}

void Agent::releaseStoppedChild(EntityId id) {
  if (connection_) connection_->releaseStopped(id);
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
  std::vector<Ptr<Agent>> const agents = agents_.all();
  for (auto const& agent : agents) {
    agent->vorDetach();
    agent->connection_ = nullptr;
  }
  queue_.clear();
  freshChildren_.clear();
  pendingAnnouncements_.clear();
  agents_.clear();
  peerEntities_ = 0;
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
      lastError_ = "attribute log: an announcement of the entity type " + valueToStrep(r.text) +
                   ", which no library loaded in this process registers";
      break;
    case Kind::notPeersId: lastError_ = notPeersIdError("an announcement of", r.number); break;
    case Kind::idTaken: lastError_ = idTakenError("an announcement of", r.number); break;
    case Kind::peerEntityLimit: lastError_ = peerEntityLimitError(std::size_t(r.number)); break;
    case Kind::noSections: lastError_ = "attribute log: an announcement without its sections"; break;
    case Kind::markerType: lastError_ = markerTypeError(static_cast<U32>(r.number)); break;
  }
  r.kind = Kind::none;
  r.entity = nullptr;
  r.text = String8();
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
  std::vector<EntityId> const retired = std::move(retired_);
  retired_.clear();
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

namespace {
// The type chain of `type` as its announcement carries it, most derived first: its own name, then
// its bases', one string each (`first` read already, `rest` at the next one). A chain that names
// another base, leaves one out or goes on past the last is refused, with both chains in its error.
void checkTypeChain(EntityDescriptor const& type, String8 const& first, NboAttrLog::In& rest, U8 const* chain,
                    std::size_t chainSize) {
  TypeTable const* const table = type.table();
  bool agrees = true;
  for (TypeTable const* level = table ? table->base : nullptr; level && agrees; level = level->base) {
    agrees = rest.remaining() != 0 && rest.nextString() == level->qualifiedName;
  }
  if (agrees && rest.remaining() == 0) return;
  String8 announced;
  for (NboAttrLog::In names(chain, chainSize); names.remaining() != 0;) {
    announced += (announced.empty() ? "" : ", ") + valueToStrep(names.nextString());
  }
  String8 registered;
  if (!table) registered = valueToStrep(first);
  for (TypeTable const* level = table; level; level = level->base) {
    registered += (registered.empty() ? "" : ", ") + valueToStrep(String8(level->qualifiedName));
  }
  throwRangeException("attribute log: an announcement of the type chain " + announced + ", where the library registers " +
                      registered);
}
}  // namespace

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
    checkTypeChain(*type, typeName, chain, chainBytes, chainSize);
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
  auto const lacksAgent = [&](Entity const* child) { return child && child->vorTable() && !agentOf(child); };
  agent.table().forEachModelRow([&](AttrRow const& row) {
    if (missing || !row.sent()) return;
    if (row.kind == AttrKind::child) {
      // A child made here whose announcement is still owed has no agent yet.
      if (owed && owed->dirty(row.bit)) return;
      Entity const* const child = static_cast<Entity const*>(row.get(entity));
      if (lacksAgent(child)) missing = child;
    } else if (row.kind == AttrKind::children) {
      if (owed && (!owed->dirty(row.bit) || owed->keyed(row).bookmark->has() || !owed->keyed(row).dirty->empty())) return;
      NboAttrLog::Bookmark<int> none;
      row.keyed->walk(entity, none, [&](void const*, void const* element) {
        Entity const* const child = static_cast<Entity const*>(element);
        if (!lacksAgent(child)) return KeyedOps::Step::next;
        missing = child;
        return KeyedOps::Step::stopAfter;
      });
    }
  });
  return missing;
}

bool AttrLogConnection::passOf(Agent* agent) {
  bool const stopped = agent->connection_ != this || agent->announcementPending_ || !agent->mapped_;
  if (stopped) return false;
  // A flow-out owed from the first attribute on owes every sent attribute (a fresh child's, most
  // often): nothing to ask of it before its pass.
  bool const owesAll = agent->owedFrom_ == 0 && agent->table().sentCount > 0;
  NboAttrLog::FlowOut* flowOut = agent->flowOut();
  if (!flowOut || (!owesAll && !flowOut->hasDirtyAttributes())) return false;
  AttributeId const next = agent->handleAttrFlowOut(flowOut->resume());
  if (agent->flowOut() != flowOut) return true;
  flowOut->resumeIs(next);
  // What a pass has sent whole is done with: an on-demand agent drops its flow-out.
  if (next != 0 || flowOut->hasDirtyAttributes()) return true;
  if (agent->flag(Agent::kOnDemand)) agent->dropFlowOut(true);
  return false;
}

void AttrLogConnection::freshChild(Agent* agent) {
  // Marked as queued: nothing queues it meanwhile.
  agent->queued_ = true;
  freshChildren_.push_back(agent);
}

void AttrLogConnection::passFreshChildren() {
  while (!freshChildren_.empty()) {
    // A child's pass may make children of its own: they come in the next batch. The two lists
    // trade places, so that neither is grown anew for every batch.
    std::vector<Ptr<Agent>> batch = std::move(freshBatch_);
    batch.clear();
    batch.swap(freshChildren_);
    for (Ptr<Agent> const& agent : batch) {
      bool const owes = !out_->hasSufficientBuffer() || passOf(agent.ptr());
      agent->queued_ = false;
      if (owes) agent->owe();
    }
    batch.clear();
    freshBatch_ = std::move(batch);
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
      if (passOf(agent.ptr())) {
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
  out_->batchingIs(false);
}

}  // namespace Vor
