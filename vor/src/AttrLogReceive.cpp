#include "AttrLogPrivate.h"

namespace Vor {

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
  child->vorPeerAnnouncedIs();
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

}  // namespace Vor
