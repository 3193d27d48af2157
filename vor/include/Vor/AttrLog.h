// The attribute log: agents that mount an entity on a connection and keep copies in step.
//
// Each connection end has an AttrLogConnection. Mounting an entity there makes its agent (the
// generated Entity::VorNboAttrLogSa of its type): the agent announces the entity, sends it whole
// through its flow-out, and from then on writes each change as one message, or defers it to the
// flow-out while the output has no room. The connection end on the other side makes the announced
// entity through its type's descriptor, gives it an agent of its own and applies every message
// that arrives through the entity's setters, so its observers hear of each change.
#pragma once

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/Entity.h"
#include "Vor/NboAttrLog.h"

namespace Vor {

class AttrLogConnection;

// A received entity reference of another type than the attribute's.
class AttrLogEntityException : public Exception {
 public:
  using Exception::Exception;
};

// A reference whose target has no entity id on the connection yet.
class EntityIdUnavailableException : public Exception {
 public:
  using Exception::Exception;
};

namespace NboAttrLog {

// Codes of the messages the framework itself writes.
inline constexpr U32 kCodeAttribute = 0;
inline constexpr U32 kCodeChildAnnouncement = 151;
inline constexpr U32 kCodeTransactionMarker = 160;
// Attribute ids with a meaning of their own on the log.
inline constexpr AttributeId kSyncModeAttrId = 135;
inline constexpr AttributeId kParentAttrId = 136;
inline constexpr EntityId kOrphanEntityId = 1;

// What one output still owes an entity. The generated flow-out of each type adds its dirty word,
// its dirty-key maps, the bookmark of a collection's full send and a text in progress.
class FlowOut : public VFPtrInterface {
 public:
  static constexpr U8 kSkipCollections = 4;
  static constexpr U8 kBlocked = 16;

  AttributeId attrId() const { return attrId_; }
  void attrIdIs(AttributeId id) { attrId_ = id; }
  U8 vorDataBits() const { return dataBits_; }
  void vorDataBitsIs(U8 bits) { dataBits_ = bits; }
  bool blocked() const { return dataBits_ & kBlocked; }
  U32 outstandingKeys() const { return outstandingKeys_; }
  void outstandingKeysIs(U32 n) { outstandingKeys_ = n; }
  std::vector<AttributeId> const& pendingAborts() const { return pendingAborts_; }
  void pendingAbortIs(AttributeId id) { pendingAborts_.push_back(id); }
  void pendingAbortDel(AttributeId id);
  virtual bool hasDirtyAttributes() const { return !pendingAborts_.empty(); }

  // The dirty words: bit i of the type's attributes that are not constants, in id order.
  bool dirty(int bit) const { return (dirty_[bit / 32] >> (bit % 32)) & 1u; }
  void dirtyIs(int bit, bool on) {
    U32 const mask = 1u << (bit % 32);
    dirty_[bit / 32] = on ? (dirty_[bit / 32] | mask) : (dirty_[bit / 32] & ~mask);
  }
  U32 vorDirtyBitSet0() const { return dirty_[0]; }
  U32 vorDirtyBitSet1() const { return dirty_[1]; }
  // The offset of a text in progress.
  std::optional<std::size_t> const& valueIter() const { return valueIter_; }
  void valueIterIs(std::optional<std::size_t> at) { valueIter_ = at; }
  // Where the next pass begins.
  AttributeId resume() const { return resume_; }
  void resumeIs(AttributeId id) { resume_ = id; }

 private:
  U32 dirty_[2] = {0, 0};
  std::optional<std::size_t> valueIter_;
  AttributeId resume_ = 0;
  AttributeId attrId_ = 0;
  U8 dataBits_ = 0;
  U32 outstandingKeys_ = 0;
  std::vector<AttributeId> pendingAborts_;
};

// What an input is in the middle of for one entity: a text that arrives in pieces, and whether a
// transaction is open.
struct FlowIn {
  AttributeId aid = 0;
  bool handlingTransaction = false;
  std::optional<String8> text;
};

}  // namespace NboAttrLog

// The attribute-log agent of one entity on one connection end.
class Entity::VorNboAttrLogSa : public PtrInterface::NotifieeConst {
 public:
  friend class AttrLogConnection;
  // The flag word.
  static constexpr U32 kLocalReadOnly = 4;
  static constexpr U32 kReadOnly = 8;
  static constexpr U32 kApplying = 16;
  static constexpr U32 kSilencing = 32;
  static constexpr U32 kSilencing2 = 256;
  static constexpr U32 kWeakReference = 64;
  static constexpr U32 kSyncMode = 8192;
  static constexpr U32 kOnDemand = 1048576;
  static constexpr U32 kFlowOutPass = 4194304;
  static constexpr U32 kEnabled = 67108864;
  static constexpr U32 kHold = 134217728;
  // The start attribute of a flow-out made only to defer one value: nothing else is owed.
  static constexpr AttributeId kDeferOnly = INT_MAX;

  VorNboAttrLogSa(U32 bits, AttrLogConnection* connection);
  ~VorNboAttrLogSa() override;

  bool isStreamAdapter() const override { return true; }

  U32 flags() const { return flags_; }
  bool flag(U32 bit) const { return (flags_ & bit) != 0; }
  void flagIs(U32 bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

  EntityId entityId() const { return entityId_; }
  void entityIdIs(EntityId id) { entityId_ = id; }
  AttrLogConnection* connection() const { return connection_; }
  NboAttrLog::Out* nboAttrLogOut() const;
  NboAttrLog::FlowOut* flowOut() const { return flowOut_.ptr(); }
  void flowOutDel() { flowOut_ = nullptr; }
  U32 syncMode() const { return syncMode_; }
  virtual Entity* vorNotifierEntity() const = 0;

  // The generated part.
  virtual void handleAttrDeserialization(AttributeId attrId, U32 options, U32 size,
                                         Ptr<NboAttrLog::In> const& in) = 0;
  virtual void handleAttrTransaction(AttributeId attrId, U32 type, U32 n);
  virtual void syncModeIs(U32 mode) { syncMode_ = mode; }
  virtual AttributeId handleAttrFlowOut(AttributeId resume);
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(AttributeId start) = 0;
  virtual void doSerializeOrphan() = 0;
  virtual void doNotification(AttributeId attrId, void const* key) = 0;
  // Stops writing: the agent's adapter leaves the entity.
  virtual void vorDetach() = 0;

  // What the writers ask of the framework.
  bool handlingFlowInFor(AttributeId attrId) const;
  bool convertedToWritable(bool) const { return false; }
  [[noreturn]] void doThrowReadOnly(Ptr<VorAttr> const& attr) const;
  bool prepareImmediateTransmission(AttributeId attrId, bool noRoom) const;
  bool continueFlowOut() const;
  void createFlowOut();
  void sendTransactionMarker(AttributeId attrId, U32 type, U32 n);
  // A read-only peer may still set the sync mode (which then marks and removes nothing).
  bool readOnlyRemoteOk(AttributeId attrId) const { return attrId == NboAttrLog::kSyncModeAttrId; }
  // The id of `target` on this agent's connection; raises EntityIdUnavailableException when it
  // has none yet. Null has id 0.
  EntityId entityIdOf(Entity const* target) const;
  // The entity of a received id on this agent's connection; 0 is none. An id the connection does
  // not know is refused.
  Ptr<Entity> entityOf(EntityId id) const;

  // What the readers ask of the framework.
  // The input of the message being applied (apply mode reads it from the connection's input).
  Ptr<NboAttrLog::In> applyInput() const;
  NboAttrLog::FlowIn* flowIn() const;
  NboAttrLog::FlowIn* flowInIs();
  void flowInDel();
  void unknownEnumsInc(U32 n);
  [[noreturn]] void throwReadOnlyUpdate() const;
  void doBaseVorNboAttrLogSaMsg(AttributeId attrId, U32 options, U32 size, Ptr<NboAttrLog::In> const& in);

  // A message header for this agent's entity.
  NboAttrLog::MsgHeader header(AttributeId attrId, bool variableSize, U32 fixedSize, U32 code = 0) const;

  // ---- The steps every writer shares -----------------------------------------------------------

  // The entry test of a writer of `attrId`: false when the writer does nothing. From the point
  // where it touches the applying flag on, every way out of the writer clears that flag (the
  // guard's destructor). A read-only copy that cannot be made writable raises the read-only error.
  class WriterEntry {
   public:
    WriterEntry(VorNboAttrLogSa& agent, AttributeId attrId, VorAttr* attr);
    ~WriterEntry() {
      if (clearsApplying_) agent_.flagIs(kApplying, false);
    }
    WriterEntry(WriterEntry const&) = delete;
    WriterEntry& operator=(WriterEntry const&) = delete;
    bool go() const { return go_; }
    // What a text writer returns when the entry test stops it.
    bool textResult() const { return textResult_; }

   private:
    VorNboAttrLogSa& agent_;
    bool go_ = false;
    bool clearsApplying_ = false;
    bool textResult_ = true;
  };

  // A scalar: written now when the output has room (and the agent is not held), else its dirty
  // bit is set in the flow-out. `payload(out)` writes the value as it is now.
  template <class Payload>
  void writeScalar(AttributeId attrId, int bit, bool variableSize, U32 fixedSize, VorAttr* attr, Payload&& payload) {
    WriterEntry const entry(*this, attrId, attr);
    if (!entry.go()) return;
    if (!mayWriteNow(attrId, bit)) return;
    NboAttrLog::Out& out = *nboAttrLogOut();
    out.nextHeaderIs(header(attrId, variableSize, fixedSize));
    out.transactTokenIs(Connection::Out::tokenBegin);
    payload(out);
    out.transactTokenIs(Connection::Out::tokenEnd);
  }

  // A reference: the target's entity id on this connection; while the target has none, the
  // reference waits in the flow-out, which is blocked at it.
  void writeReference(AttributeId attrId, int bit, VorAttr* attr, Entity const* target);

  // A text, in pieces (`text` is the value as it is now). True when the whole text has gone out or
  // nothing is to be sent.
  bool writeText(AttributeId attrId, int bit, VorAttr* attr, String8 const& text);

  // A collection element or its removal: true when it may be written now; otherwise its key has
  // been left to the flow-out (`deferKey` puts it into the dirty-key map).
  template <class DeferKey>
  bool mayWriteElementNow(AttributeId attrId, DeferKey&& deferKey) {
    bool const room = nboAttrLogOut()->hasSufficientBuffer();
    if (flag(kOnDemand)) {
      if (flag(kFlowOutPass) || (room && !flag(kHold))) return true;
      createFlowOut();
      if (flowOut_) {
        flowOut_->attrIdIs(attrId);
        deferKey();
      }
      return false;
    }
    // In a pass the pass weighs the room (continueFlowOut before each element): the element it
    // hands over is written even when a marker took the last of a message's room, as on demand.
    bool const passing = flag(kFlowOutPass) && flowOut_ && flowOut_->attrId() == attrId;
    if (flowOut_ && prepareImmediateTransmission(attrId, false) && (room || passing)) return true;
    if (flowOut_) deferKey();
    return false;
  }

  // ---- The steps every reader shares -----------------------------------------------------------

  // Chooses the mode of one received message: answer (an input stream is given: read from it and
  // send the local value) or apply (read from the connection's input and apply through the
  // setters, the applying flag set for as long as the guard lives).
  class Receive {
   public:
    Receive(VorNboAttrLogSa& agent, AttributeId attrId, Ptr<NboAttrLog::In> const& in);
    ~Receive() {
      if (setApplying_) agent_.flagIs(kApplying, false);
    }
    Receive(Receive const&) = delete;
    Receive& operator=(Receive const&) = delete;
    NboAttrLog::In* in() const { return in_.ptr(); }
    bool answer() const { return answer_; }

   private:
    VorNboAttrLogSa& agent_;
    Ptr<NboAttrLog::In> in_;
    bool answer_ = false;
    bool setApplying_ = false;
  };

  // Takes one piece of a text that arrives in pieces; the whole text once its last piece is in.
  std::optional<String8> receiveTextPiece(NboAttrLog::In& in, AttributeId attrId, U32 size);
  // Steps 1 and 2 of a transaction marker: the flow-in record.
  void transactionFlowIn(AttributeId attrId, U32 type);
  // A marker of a text: false when it is not for the text in progress; drops it at abort and end.
  bool textTransaction(AttributeId attrId, U32 type);
  // A marker of a value collection: begin marks every element, end removes those still marked.
  template <class K, class V, class Remove>
  void markAndSweep(ValueCollection<K, V> const& collection, U32 type, Remove&& remove) {
    if (type == 0) {
      for (auto const& entry : collection) entry.value->vorMarkedForDeletionIs(true);
      return;
    }
    if (type != 2) return;
    U32 before;
    do {
      before = collection.modCount();
      std::vector<K> marked;
      for (auto const& entry : collection)
        if (entry.value->vorMarkedForDeletion()) marked.push_back(entry.key);
      for (K const& key : marked) {
        if (!collection.contains(key) || !collection.node(key)->vorMarkedForDeletion()) continue;
        whileApplying([&] { remove(key); });
      }
    } while (collection.modCount() != before);
  }
  // The flow-out pass over the type's attributes from `resume`. `order` lists the attributes that
  // are not constants, in id order, each with whether it is a text or a collection (whose step may
  // stop unfinished); `step(id)` sends what the flow-out owes of one and answers whether it
  // finished. Returns the attribute at which the next pass begins, or 0.
  template <class Step>
  AttributeId flowOutPass(AttributeId resume, std::initializer_list<std::pair<AttributeId, bool>> order, Step&& step) {
    NboAttrLog::FlowOut* const f = flowOut_.ptr();
    if (!f) return 0;
    bool const wasInPass = flag(kFlowOutPass);
    flagIs(kFlowOutPass, true);
    struct Restore {
      VorNboAttrLogSa& agent;
      bool was;
      ~Restore() { agent.flagIs(kFlowOutPass, was); }
    } const restore{*this, wasInPass};
    f->vorDataBitsIs(f->vorDataBits() & ~NboAttrLog::FlowOut::kBlocked);
    for (AttributeId const id : std::vector<AttributeId>(f->pendingAborts())) {
      sendTransactionMarker(id, 1, 0);
      f->pendingAbortDel(id);
    }
    if (resume < 6) {
      AttributeId const next = VorNboAttrLogSa::handleAttrFlowOut(resume);
      if (next != 0) return next;
      if (!continueFlowOut()) return 6;
      resume = 6;
    }
    auto it = std::find_if(order.begin(), order.end(), [&](auto const& a) { return a.first == resume; });
    if (it == order.end()) return 0;
    for (; it != order.end(); ++it) {
      f->attrIdIs(it->first);
      bool const finished = step(it->first);
      if (f->blocked()) return it->first;
      auto const next = it + 1;
      if (next == order.end()) return 0;
      if (continueFlowOut()) continue;
      if (it->second) {
        if (!finished) return it->first;
        if (!f->hasDirtyAttributes()) return 0;
      }
      return next->first;
    }
    return 0;
  }

  // The agent of `child` on this agent's connection, made when it has none: it gets a new entity
  // id, and the child's whole state is owed on it.
  VorNboAttrLogSa* childAgentIs(Entity* child);
  // Binds the agent of a received child on this connection to the id the other side chose (made
  // when the child has none), and clears its deletion mark.
  void bindChildAgent(Entity* child, EntityId id);
  // Runs `f` with the applying flag (16) set, and clears it however `f` ends.
  template <class F>
  void whileApplying(F&& f) {
    flagIs(kApplying, true);
    try {
      f();
    } catch (...) {
      flagIs(kApplying, false);
      throw;
    }
    flagIs(kApplying, false);
  }
  // A child left its collection: the agents of removed children on this connection stop writing
  // at once and go at the connection's next poll or pass. Their entity ids are not used again.
  void childrenRemoved();
  // Takes this agent out of its connection end: messages for its entity id are no longer taken
  // there. The agent stays with its entity while somebody counts it.
  void connectionDel();
  // A marker of a collection of children: begin marks each child's agent on this connection (flag
  // 32), end removes every child still marked or without an agent here.
  template <class K, class Child, class Remove>
  void markAndSweepChildren(ChildCollection<K, Child> const& collection, U32 type, Remove&& remove) {
    if (type == 0) {
      for (auto const& entry : collection)
        if (VorNboAttrLogSa* agent = childAgentOf(entry.value.ptr())) agent->flagIs(kSilencing, true);
      return;
    }
    if (type != 2) return;
    U32 before;
    do {
      before = collection.modCount();
      std::vector<K> doomed;
      for (auto const& entry : collection) {
        VorNboAttrLogSa const* agent = childAgentOf(entry.value.ptr());
        if (!agent || agent->flag(kSilencing)) doomed.push_back(entry.key);
      }
      for (K const& key : doomed) {
        whileApplying([&] { remove(key); });
      }
    } while (collection.modCount() != before);
  }
  VorNboAttrLogSa* childAgentOf(Entity const* child) const;

  // A sync-mode message: the new mode for this agent (and the agents of the same entity on every
  // connection), the collections bracketed while a message is applied. From a read-only peer the
  // mode changes and nothing is marked or removed.
  void vorSyncModeMessage(U32 mode);
  // The bracket of syncModeIs: `transaction(type)` for each collection.
  template <class Bracket>
  void syncModeBracket(U32 mode, Bracket&& bracket) {
    VorNboAttrLogSa::syncModeIs(mode);
    if (flag(kApplying) && !flag(kReadOnly)) bracket(mode == 2 ? 0u : 2u);
  }

 protected:
  // The decision of a scalar or reference writer: true to write now; otherwise the value has been
  // left dirty in the flow-out.
  bool mayWriteNow(AttributeId attrId, int bit);

  Ptr<NboAttrLog::FlowOut> flowOut_;

 private:
  U32 flags_;
  EntityId entityId_ = 0;
  AttrLogConnection* connection_;
  U32 syncMode_ = 0;
  bool isChild_ = false;  // made for a child of a mounted entity, not mounted itself
};

// One end of a connection on which entities are mounted.
class AttrLogConnection : public VFPtrInterface {
 public:
  // `side` keeps the entity ids of the two ends apart (0 or 1).
  AttrLogConnection(Ptr<Connection::Out> out, Ptr<Connection::In> in, int side);
  ~AttrLogConnection() override;

  NboAttrLog::Out* out() const { return out_.ptr(); }
  Ptr<NboAttrLog::Out> const& outPtr() const { return out_; }
  String8 peerName() const { return connectionOut_->peerName(); }

  // The copies this end makes of announced entities may not be changed here; updates that this
  // end receives come from a read-only proxy and are refused.
  void readOnlyCopiesIs(bool readOnly) { readOnlyCopies_ = readOnly; }
  void peerIsReadOnlyIs(bool readOnly) { peerReadOnly_ = readOnly; }
  bool peerIsReadOnly() const { return peerReadOnly_; }
  // On-demand agents write directly and make a flow-out only to defer; hold makes them defer
  // even when the output has room.
  void onDemandIs(bool onDemand) { onDemand_ = onDemand; }
  void holdIs(bool hold);

  // Mounts `entity`: announces it and sends it whole, as far as the output takes it now.
  Ptr<Entity::VorNboAttrLogSa> mount(Ptr<Entity> const& entity);
  // Called for each entity the other end announces, once it exists here.
  void onMountIs(std::function<void(Ptr<Entity> const&)> handler) { onMount_ = std::move(handler); }

  // Takes every frame that has arrived and applies it. A message that is refused (malformed,
  // for an unknown entity or attribute, or by the entity) changes nothing; its error is counted
  // and kept, and the next message is taken. Returns the number of messages taken.
  std::size_t poll();
  // Runs the flow-out passes of the agents that owe anything, while the output takes more.
  void flowOutPasses();

  std::size_t refused() const { return refused_; }
  String8 const& lastError() const { return lastError_; }
  U32 unknownEnums() const { return unknownEnums_; }

  // The agents of the end, by entity id.
  Entity::VorNboAttrLogSa* agent(EntityId id) const;
  Entity::VorNboAttrLogSa* agentOf(Entity const* entity) const;
  std::vector<Ptr<Entity>> entities() const;

 private:
  friend class Entity::VorNboAttrLogSa;
  EntityId nextEntityId();
  void apply(NboAttrLog::Message const& message);
  void announced(NboAttrLog::Message const& message);
  Ptr<Entity::VorNboAttrLogSa> attach(Ptr<Entity> const& entity, EntityId id, bool copy);
  void rebind(Entity::VorNboAttrLogSa* agent, EntityId id);
  U32 agentBits(bool copy) const;
  // The agents of children no longer in a collection: `retire` stops them, `purgeRetired` lets
  // them go where no walk over the agents is under way.
  void retireRemovedChildren();
  void purgeRetired();
  void agentDel(EntityId id);

  Ptr<Connection::Out> connectionOut_;
  Ptr<Connection::In> in_;
  Ptr<NboAttrLog::Out> out_;
  int side_;
  U64 idCounter_ = 0;
  bool readOnlyCopies_ = false;
  bool peerReadOnly_ = false;
  bool onDemand_ = true;
  bool hold_ = false;
  bool inPass_ = false;
  std::vector<EntityId> pendingAnnouncements_;
  std::map<EntityId, Ptr<Entity::VorNboAttrLogSa>> agents_;
  std::map<EntityId, Ptr<Entity>> entities_;  // what the agents serve, kept alive by the mount
  std::map<EntityId, NboAttrLog::FlowIn> flowIns_;
  std::vector<EntityId> retired_;
  NboAttrLog::Message const* current_ = nullptr;
  // The reader of the message being applied: one object, reset for each message.
  Ptr<NboAttrLog::In> currentIn_;
  std::function<void(Ptr<Entity> const&)> onMount_;
  std::size_t refused_ = 0;
  String8 lastError_;
  U32 unknownEnums_ = 0;
};

}  // namespace Vor
