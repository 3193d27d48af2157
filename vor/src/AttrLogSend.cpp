#include "AttrLogPrivate.h"

namespace Vor {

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

namespace {
// A writer that runs where its pass may stop for a batch of fresh children (AttrLogConnection::
// Pause): while it runs, the connection end holds its agent as the one that may stop, and the
// announcement that fills a batch stops the pass there. Not `here`, the spot stays as it was.
class PauseSpot {
 public:
  PauseSpot(Agent*& spot, Agent* agent, bool here = true) : spot_(spot), outer_(spot) {
    if (here) spot = agent;
  }
  ~PauseSpot() { spot_ = outer_; }
  PauseSpot(PauseSpot const&) = delete;
  PauseSpot& operator=(PauseSpot const&) = delete;

 private:
  Agent*& spot_;
  Agent* outer_;
};
}  // namespace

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
      if (AttrLogTestHooks::announcingChild) {
        // What the hook writes is no place for the pass to stop.
        PauseSpot const elsewhere(connection_->pausable_, nullptr);
        AttrLogTestHooks::announcingChild(*child);
      }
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
  if (connection_->freshChildren_.size() >= AttrLogConnection::kFreshBatch) connection_->batchFull(this);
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
bool Agent::fullSend(AttrRow const& row, bool resumesWalk) {
  AttributeId const id = row.id;
  if (flag(kSyncMode) || (!flag(kApplying) && handlingFlowInFor(id))) return false;
  if (flag(kSilencing) || flag(kSilencing2) || !flag(kEnabled) || flag(kApplying) || !nboAttrLogOut()) return true;
  if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly(attrOf(row));
  NboAttrLog::FlowOut* const f = flowOut();
  bool const children = row.kind == AttrKind::children;
  bool const texts = row.kind == AttrKind::textCollection;
  // A full send of children that starts makes room at once for the agents it is about to make.
  if (children && !resumesWalk && (!f || !f->keyed(row).bookmark->has())) {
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
  // A child's announcement that fills a batch of fresh children stops the pass after it, where the
  // pass was to ask for more room, and the walk (or the drain of the keys owed) goes on there once
  // the batch is passed.
  bool const mayPause = children && connection_->passing_ == this;
  if (!(f->vorDataBits() & NboAttrLog::FlowOut::kSkipCollections) && !f->dirty(row.bit)) {
    auto const each = [&](void const* key, void const* element) {
      bool done;
      {
        PauseSpot const spot(connection_->pausable_, this, mayPause);
        done = sendOne(key, element);
      }
      if (f->blocked()) return KeyedOps::Step::stopHere;
      // A value left in flight stays owed, and the walk goes on after it next time.
      if (!done) {
        keyed.dirty->insertKey(key);
        return KeyedOps::Step::stopAfter;
      }
      if (!keyed.dirty->empty()) keyed.dirty->eraseKey(key);
      if (connection_->batchDue_) return KeyedOps::Step::stopAfter;
      return continueFlowOut() ? KeyedOps::Step::next : KeyedOps::Step::stopAfter;
    };
    KeyedOps::Walk walk;
    if (resumesWalk) {
      // Where the walk stopped for the batch: it asks for room, and goes on after the child (the
      // bookmark holds the next one; none after the last) as it would have gone on then.
      bool const more = continueFlowOut();
      bool const after = keyed.bookmark->has();
      walk = !more ? (after ? KeyedOps::Walk::stopped : KeyedOps::Walk::stoppedAtEnd)
                   : after ? row.keyed->walk(*entity_, *keyed.bookmark, each)
                           : KeyedOps::Walk::end;
    } else {
      if (!keyed.bookmark->has()) sendTransactionMarker(id, 0, 0);
      // Values that the writer sends at once, with no key owed besides: the collection's own walk
      // writes them typed, as the writer would, one after the other.
      bool const atOnce = !children && !texts && writesAtOnce() && !f->blocked() && keyed.dirty->empty();
      walk = atOnce ? row.keyed->sendWalk(*this, *entity_, *keyed.bookmark, header(id, true, 0))
                    : row.keyed->walk(*entity_, *keyed.bookmark, each);
    }
    if (walk != KeyedOps::Walk::end && connection_->batchDue_) {
      if (!f->blocked()) connection_->pause_ = AttrLogConnection::Pause::inWalk;
      return false;
    }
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
  bool const drained = keyed.dirty->drain([&](void const* key) {
    // After a child that filled a batch, the pass stops before it asks for more room; it goes on
    // at this key once the batch is passed.
    if (connection_->batchDue_) return false;
    if (!continueFlowOut()) return false;
    if (texts) return sendOne(key, row.keyed->find(*entity_, key)) && !f->blocked();
    PauseSpot const spot(connection_->pausable_, this, mayPause);
    write(row, key);
    return !f->blocked();
  });
  if (!drained && connection_->batchDue_ && !f->blocked()) connection_->pause_ = AttrLogConnection::Pause::inKeys;
  return drained;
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
  // A pass that stopped for a batch of fresh children goes on at the row where it stopped, as it
  // stood there: only a pass of its own takes the steps before the rows first.
  using Pause = AttrLogConnection::Pause;
  Pause resumed = connection_ ? connection_->resumedAt() : Pause::none;
  if (resumed == Pause::none) {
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
  }
  TypeTable const& t = table();
  AttrRow const* const* const orderEnd = t.sentRows + t.sentCount;
  for (AttrRow const* const* it = passStart(t, resume); it != orderEnd; ++it) {
    AttrRow const& row = **it;
    f->attrIdIs(row.id);
    bool finished = true;
    bool const mayStop = row.kind == AttrKind::text || row.keyedKind();
    // A row the pass had finished when it stopped is not sent again.
    if (resumed != Pause::afterRow) {
      switch (row.kind) {
        case AttrKind::text:
          if (!f->valueInFlight(row.id) && !f->dirty(row.bit)) break;
          f->dirtyIs(row.bit, !writeText(row));
          finished = !f->dirty(row.bit);
          break;
        case AttrKind::valueCollection:
        case AttrKind::textCollection:
        case AttrKind::children: finished = fullSend(row, resumed == Pause::inWalk); break;
        case AttrKind::child:
          if (!f->dirty(row.bit)) break;
          if (connection_ && connection_->passing_ == this) {
            // The single child's announcement may fill a batch: the pass stops after it.
            PauseSpot const spot(connection_->pausable_, this);
            write(row, nullptr);
          } else {
            write(row, nullptr);
          }
          break;
        default:
          if (f->dirty(row.bit)) write(row, nullptr);
          break;
      }
    }
    resumed = Pause::none;
    if (f->blocked()) return row.id;
    // An attribute left unfinished (the last one too) is where the next pass begins: nothing after
    // it goes before it is done.
    if (!finished) return row.id;
    // A row whose last child filled a batch: the pass stops before it asks for more room.
    if (connection_ && connection_->batchDue_) {
      connection_->pause_ = Pause::afterRow;
      return row.id;
    }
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
  // The agents of the children that remount with their owner, and theirs, each remounted in turn,
  // in the order a walk down the tree meets them (the next one last): a tree takes no stack for
  // each level. An owner's agents are taken before their remounts: a remount changes nothing in
  // the collections.
  std::vector<Ptr<VorNboAttrLogSa>> due;
  auto const childrenOf = [&](VorNboAttrLogSa& owner) {
    std::size_t const from = due.size();
    owner.table().forEachModelRow([&](AttrRow const& row) {
      if (row.kind != AttrKind::children || row.keyed->childRemount() != ChildRemount::withOutput) return;
      NboAttrLog::Bookmark<int> none;
      row.keyed->walk(*owner.entity_, none, [&](void const*, void const* child) {
        if (VorNboAttrLogSa* const agent = owner.childAgentOf(static_cast<Entity const*>(child))) due.push_back(agent);
        return KeyedOps::Step::next;
      });
    });
    std::reverse(due.begin() + static_cast<std::ptrdiff_t>(from), due.end());
  };
  childrenOf(*this);
  while (!due.empty()) {
    Ptr<VorNboAttrLogSa> const agent = std::move(due.back());
    due.pop_back();
    if (agent->remountOwn(out) && agent->entity_) childrenOf(*agent);
  }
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

// The constructor arguments of an announcement without a parent: the name (or the key), then the
// other parameters in order; with `fixedOnly`, the mutable ones left out.
void writeConstructorArguments(Ptr<NboAttrLog::Out> const& out, Entity const& entity, bool fixedOnly) {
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

void Agent::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
  if (remountOwn(out) && entity_) remountChildren(out);
}

bool Agent::remountOwn(Ptr<NboAttrLog::Out> const& out) {
  if (!connection_ || out.ptr() != nboAttrLogOut() || announcementPending_) return false;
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
  return true;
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

}  // namespace Vor
