// The attribute log: agents that mount an entity on a connection and keep copies in step.
//
// Each connection end has an AttrLogConnection. Mounting an entity there makes its agent (its
// type's Entity::VorNboAttrLogSa): the agent announces the entity, sends it whole through its
// flow-out, and from then on writes each change as one message, or, while the output has no room,
// marks the attribute (the key, the child) owed in the flow-out, where the later changes of it
// merge: the pass writes what the entity holds then. The connection end on the other side makes
// the announced entity through its type's descriptor, gives it an agent of its own and applies
// every message that arrives through the entity's setters, so its observers hear each change that
// arrives.
//
// The agent works from the entity's table (Vor/Table.h): the writer, the reader, the flow-out
// pass and the full sends are the same for every type; what differs is in the rows.
#pragma once

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/Entity.h"
#include "Vor/HashMap.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Table.h"

namespace Vor {

class AttrLogConnection;
class EntityDescriptor;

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

// Where tests make the runtime meet what the framework's own steps may raise and this runtime's
// never do. Empty, they do nothing. (Defined in the library, so that no program that includes
// this header gets a global of its own to construct.)
struct AttrLogTestHooks {
  // Before a child of a collection is announced: an EntityIdUnavailableException raised here puts
  // the child off, as a child that has no entity id on the connection yet.
  static std::function<void(Entity const& child)> announcingChild;
  // After a received announcement found or made its child: a NameInUseException raised here
  // refuses that child, which is then made anew.
  static std::function<void(Entity const& child)> receivedChild;
  // Before the agent of a child that a received message made or found is bound: an exception
  // raised here is the bind's failure.
  static std::function<void(Entity const& child)> bindingChild;
};

namespace NboAttrLog {

// Attribute ids with a meaning of their own on the log.
inline constexpr AttributeId kSyncModeAttrId = AttrIds::kSyncMode;
inline constexpr AttributeId kParentAttrId = AttrIds::kVorParent;
inline constexpr EntityId kOrphanEntityId = 1;

// The keys of one collection that a flow-out owes, each once however often it changed. The
// runtime reaches them through AnyDirtyKeys; a type's generated flow-out holds them typed.
class AnyDirtyKeys {
 public:
  virtual ~AnyDirtyKeys() = default;
  virtual void insertKey(void const* key) = 0;
  virtual void eraseKey(void const* key) = 0;
  bool empty() const { return count_ == 0; }
  // Hands each owed key, a copy of it, to `each` in the set's order and takes it out of the set
  // when `each` answers true; stops at the first false. True when the set is empty at the end.
  // `each` may change the set meanwhile (its own key included).
  virtual bool drain(FunctionRef<bool(void const*)> each) = 0;

 protected:
  U32 count_ = 0;  // the keys owed
};

template <class K>
class DirtyKeys final : public AnyDirtyKeys {
 public:
  void insert(K const& key, bool = true) {
    keys_.insert(key, true);
    count_ = keys_.size();
  }
  void erase(K const& key) {
    if (count_ == 0) return;
    keys_.erase(key);
    count_ = keys_.size();
  }
  bool contains(K const& key) const { return keys_.contains(key); }
  U32 size() const { return keys_.size(); }
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }

  void insertKey(void const* key) override { insert(*static_cast<K const*>(key)); }
  void eraseKey(void const* key) override { erase(*static_cast<K const*>(key)); }
  bool drain(FunctionRef<bool(void const*)> each) override {
    if (count_ == 0) return true;
    // One walk: the iterator finds its place again after each removal, so the set is not searched
    // from its start for every key.
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      K const key = it->key;
      if (!each(&key)) return false;
      erase(key);
    }
    return keys_.empty();
  }

 private:
  HashMap<K, bool> keys_;
};

// Where a collection's full send resumes: the key of the next element to send.
class AnyBookmark {
 public:
  virtual ~AnyBookmark() = default;
  virtual bool has() const = 0;
  virtual void reset() = 0;
  virtual void setKey(void const* key) = 0;
  virtual void const* key() const = 0;
};

template <class K>
class Bookmark final : public AnyBookmark {
 public:
  Bookmark& operator=(K const& key) {
    key_ = key;
    return *this;
  }
  explicit operator bool() const { return key_.has_value(); }
  bool has_value() const { return key_.has_value(); }
  K const& operator*() const { return *key_; }
  K const* operator->() const { return &*key_; }

  bool has() const override { return key_.has_value(); }
  void reset() override { key_.reset(); }
  void setKey(void const* key) override { key_ = *static_cast<K const*>(key); }
  void const* key() const override { return &*key_; }

 private:
  std::optional<K> key_;
};

// What one output still owes an entity: the dirty set (one bit per attribute that is sent, bit 0
// for isNondestructing; a collection's bit is set once it is synced), the dirty keys and the
// bookmark of each collection, the text in flight and where the next pass begins.
class FlowOut : public VFPtrInterface {
 public:
  // Set while a full send of values in pieces has passed its last element and that element's value
  // is still in flight: the full sends go to their end markers without a walk, and the end marker
  // that follows the value clears it.
  static constexpr U8 kSkipCollections = 4;
  static constexpr U8 kBlocked = 16;

  // The state of each collection of the type, in id order; the type's flow-out holds it.
  struct Keyed {
    AnyDirtyKeys* dirty;
    AnyBookmark* bookmark;
  };

  // Everything at or after `start` is owed; collections before it count as sent.
  FlowOut(TypeTable const& table, AttributeId start);

  TypeTable const& table() const { return *table_; }
  AttributeId attrId() const { return attrId_; }
  void attrIdIs(AttributeId id) { attrId_ = id; }
  U8 vorDataBits() const { return dataBits_; }
  void vorDataBitsIs(U8 bits) { dataBits_ = bits; }
  bool blocked() const { return dataBits_ & kBlocked; }
  U32 outstandingKeys() const { return outstandingKeys_; }
  void outstandingKeysIs(U32 n) { outstandingKeys_ = n; }
  std::vector<AttributeId> const& pendingAborts() const { return pendingAborts_; }
  bool pendingAbort(AttributeId id) const {
    return std::find(pendingAborts_.begin(), pendingAborts_.end(), id) != pendingAborts_.end();
  }
  void pendingAbortIs(AttributeId id) {
    if (!pendingAbort(id)) pendingAborts_.push_back(id);
  }
  void pendingAbortDel(AttributeId id);
  // Whether anything is owed: an attribute's bit, a collection not synced or with keys owed, an
  // abort.
  bool hasDirtyAttributes() const;

  // A sent row's bit is never negative: its word and place are taken unsigned.
  bool dirty(int bit) const { return (words_[unsigned(bit) / 32] >> (unsigned(bit) % 32)) & 1u; }
  void dirtyIs(int bit, bool on) {
    U32& word = words_[unsigned(bit) / 32];
    U32 const mask = 1u << (unsigned(bit) % 32);
    word = on ? (word | mask) : (word & ~mask);
  }
  U32 vorDirtyBitSet0() const { return words_[0]; }
  U32 vorDirtyBitSet1() const { return words_[1]; }
  Keyed const& keyed(AttrRow const& row) const { return keyed_[row.flowIndex]; }

  // Starts over as made with `start`, for another agent of the same type: a flow-out that owes
  // nothing is taken up again in place of a new one.
  void restart(AttributeId start);

  // The text in flight, one at most: the offset of its next piece, the attribute it is of and, for
  // a value of a collection, its key.
  std::optional<std::size_t> const& valueIter() const { return valueIter_; }
  AttributeId valueAttr() const { return valueIter_ ? valueAttr_ : 0; }
  std::optional<String8> const& valueIterKey() const { return valueKey_; }
  void valueIterIs(AttributeId attrId, std::size_t at, String8 const* key = nullptr) {
    valueIter_ = at;
    valueAttr_ = attrId;
    if (key) {
      valueKey_ = *key;
    } else {
      valueKey_.reset();
    }
  }
  void valueIterDel() {
    valueIter_.reset();
    valueAttr_ = 0;
    valueKey_.reset();
  }
  // Whether the text in flight is that of `attrId` (at `key` in a collection; any key when none).
  bool valueInFlight(AttributeId attrId, String8 const* key = nullptr) const {
    return valueIter_ && valueAttr_ == attrId && (!key || (valueKey_ && *valueKey_ == *key));
  }
  // Where the next pass begins.
  AttributeId resume() const { return resume_; }
  void resumeIs(AttributeId id) { resume_ = id; }

 protected:
  // The type's flow-out gives its collections' state once it holds it.
  void keyedIs(Keyed const* keyed) { keyed_ = keyed; }

 private:
  friend class ::Vor::Entity::VorNboAttrLogSa;
  // The owed bits of a flow-out that starts at `start`; with its collections' bookmarks cleared
  // when `resetBookmarks`.
  void owedFrom(AttributeId start, bool resetBookmarks = false);

  TypeTable const* table_;
  bool fromTable_ = false;  // made by the table's maker, so that another agent of the type may take it up
  Keyed const* keyed_ = nullptr;
  U32 inline_[2] = {0, 0};
  std::unique_ptr<U32[]> heap_;
  U32* words_ = inline_;
  std::optional<std::size_t> valueIter_;
  AttributeId valueAttr_ = 0;
  std::optional<String8> valueKey_;
  AttributeId resume_ = 0;
  AttributeId attrId_ = 0;
  U8 dataBits_ = 0;
  U32 outstandingKeys_ = 0;
  std::vector<AttributeId> pendingAborts_;
};

// What an input is in the middle of for one entity: the transaction that is open (a collection's,
// from its begin marker), and beside it one text that arrives in pieces, under its attribute and,
// for a value of a collection, its key. Held apart from its agent, which most often has none, in a
// block of the pool.
struct FlowIn {
  AttributeId aid = 0;  // the open transaction; 0: none
  bool handlingTransaction = false;
  AttributeId textAid = 0;  // the text held; 0: none
  std::optional<String8> textKey;  // the key of the value held, for a collection
  std::optional<String8> text;
  U32 total = 0;  // the length the text's pieces declare
  // A transaction of children that began on an empty collection: while the collection's
  // modification count stays `childrenMade` (its count at the begin marker, one more for each
  // child an announcement made and bound since) and the connection end took out no agent meanwhile
  // (`agentsTakenOut`), every child holds an agent of its own, not marked, and the end marker
  // removes nothing.
  bool madeSinceEmpty = false;
  U32 childrenMade = 0;
  U64 agentsTakenOut = 0;
  bool empty() const { return aid == 0 && !text; }

  static void* operator new(std::size_t size) { return Pool::allocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { Pool::deallocate(p, size); }
};

}  // namespace NboAttrLog

// The attribute-log agent of one entity on one connection end. A type's agent is this class
// (with the type's flow-out); everything it does, it does from the entity's table.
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
  // No flow-out is owed that has not been made yet.
  static constexpr AttributeId kNothingOwed = INT_MIN;

  // An agent of `entity`: it is registered, weakly, at the head of the entity's observers, and
  // hears every change before any other observer.
  VorNboAttrLogSa(U32 bits, Entity* entity, AttrLogConnection* connection);
  // An agent that serves no entity.
  VorNboAttrLogSa(U32 bits, AttrLogConnection* connection);
  ~VorNboAttrLogSa() override;

  bool isStreamAdapter() const override { return true; }
  bool vorIsAttrLogAgent() const override { return true; }
  PtrInterface* vorRawReactor() const override { return const_cast<VorNboAttrLogSa*>(this); }
  // A change of the entity: its writer runs. Most often while a received value is applied, when
  // the writer sends nothing and only lifts the applying flag (see write()).
  void vorOnAttribute(AttrRow const& row, void const* key) final {
    if (heardQuietly(row)) return;
    write(row, key);
  }
  // The part of that which sends nothing: a change heard while the agent has stopped observing, or
  // the change of the received value being applied, which lifts the applying flag. True: done,
  // nothing to write. A notification takes this part without calling the agent.
  bool heardQuietly(AttrRow const& row) {
    if (!observing_) return true;
    if ((flags_ & (kApplying | kSyncMode)) == kApplying && liftsApplying(row)) {
      flags_ &= ~kApplying;
      return true;
    }
    return false;
  }
  // A received value, text, reference or element: once its change is heard, the applying flag has
  // served. (A child's announcement keeps it until the child's agent is bound.)
  static bool liftsApplying(AttrRow const& row) {
    return (row.kind >= AttrKind::scalar && row.kind <= AttrKind::reference) || row.kind == AttrKind::valueCollection ||
           row.kind == AttrKind::textCollection;
  }

  U32 flags() const { return flags_; }
  bool flag(U32 bit) const { return (flags_ & bit) != 0; }
  void flagIs(U32 bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

  EntityId entityId() const { return entityId_; }
  void entityIdIs(EntityId id) { entityId_ = id; }
  AttrLogConnection* connection() const { return connection_; }
  NboAttrLog::Out* nboAttrLogOut() const;
  // The flow-out: what the agent still owes its output. One that owes the whole entity is made
  // when it is first looked at (most often by the pass that sends it).
  NboAttrLog::FlowOut* flowOut() const {
    if (owedFrom_ != kNothingOwed) makeOwedFlowOut();
    return flowOut_.ptr();
  }
  // Drops the flow-out; on a connection end, one that nobody else holds is kept for the next agent
  // of its type.
  void flowOutDel();
  U32 syncMode() const { return syncMode_; }
  virtual Entity* vorNotifierEntity() const { return entity_; }

  // What a change of the attribute of `row` (at `key` in a collection) sends.
  void write(AttrRow const& row, void const* key);

  // The steps of the log, from the entity's table.
  virtual void handleAttrDeserialization(AttributeId attrId, U32 options, U32 size, Ptr<NboAttrLog::In> const& in);
  virtual void handleAttrTransaction(AttributeId attrId, U32 type, U32 n);
  virtual void syncModeIs(U32 mode);
  virtual AttributeId handleAttrFlowOut(AttributeId resume);
  virtual Ptr<NboAttrLog::FlowOut> flowOutIs(AttributeId start);
  void freeResyncState(NboAttrLog::FlowOut* flowOut);
  virtual void doSerializeOrphan();
  // Sends the entity as it was made: the attributes themselves go with the flow-out (the
  // framework's part sends nothing); an owner of children then sends, in id order, each collection
  // of them, as far as the output takes it, and the state of a single child. True: done.
  virtual bool vorInstantiateSerialize();
  // Sends the entity whole again on this agent's output: a new flow-out that owes everything, in
  // place of one that may be in the middle of a full send. The announcement stands. The agents of
  // the children of a collection that says so (ChildRemount::withOutput) are remounted too.
  virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);
  // The framework asks for the agent of `child`, of the collection (or single child) of `row`:
  // it is made when the child has none, and the child is announced, unless this agent's own
  // announcement is still to go (the full send that follows it announces the child).
  void announceChild(AttrRow const& row, Entity& child);
  virtual void doNotification(AttributeId attrId, void const* key);
  // Stops writing: the agent leaves the entity's observers.
  virtual void vorDetach();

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
  NboAttrLog::In* applyInput() const;
  NboAttrLog::FlowIn* flowIn() const { return flowIn_.get(); }
  NboAttrLog::FlowIn* flowInIs();
  void flowInDel();
  void unknownEnumsInc(U32 n);
  [[noreturn]] void throwReadOnlyUpdate() const;
  void doBaseVorNboAttrLogSaMsg(AttributeId attrId, U32 options, U32 size, Ptr<NboAttrLog::In> const& in);

  // A message header for this agent's entity.
  NboAttrLog::MsgHeader header(AttributeId attrId, bool variableSize, U32 fixedSize, U32 code = 0) const {
    return NboAttrLog::MsgHeader(entityId_, attrId, variableSize, fixedSize, code);
  }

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

  // A collection element or its removal: true when it may be written now; otherwise its key has
  // been left to the flow-out (`deferKey` puts it into the dirty keys).
  bool mayWriteElementNow(AttributeId attrId, FunctionRef<void()> deferKey);

  // ---- The steps every reader shares -----------------------------------------------------------

  // Chooses the mode of one received message: answer (an input stream is given: read from it and
  // send the local value) or apply (read from the connection's input and apply through the
  // setters, the applying flag set for as long as the guard lives).
  class Receive {
   public:
    Receive(VorNboAttrLogSa& agent, AttributeId attrId, NboAttrLog::In* in);
    ~Receive() {
      if (setApplying_) agent_.flagIs(kApplying, false);
    }
    Receive(Receive const&) = delete;
    Receive& operator=(Receive const&) = delete;
    NboAttrLog::In* in() const { return in_; }
    bool answer() const { return answer_; }

   private:
    VorNboAttrLogSa& agent_;
    NboAttrLog::In* in_ = nullptr;
    bool answer_ = false;
    bool setApplying_ = false;
  };

  // Takes one piece of a text that arrives in pieces (a value of a collection at `key`); the whole
  // text once its last piece is in. A piece goes on with the text held only when it is of the same
  // attribute and key; a text's first piece that does not complete it takes the place of any
  // other text held.
  std::optional<String8> receiveTextPiece(NboAttrLog::In& in, AttributeId attrId, U32 size, String8 const* key = nullptr);
  // Steps 1 and 2 of a transaction marker: the flow-in record.
  void transactionFlowIn(AttributeId attrId, U32 type);
  // A marker of a text: false when it is not for the text in progress; drops it at abort and end.
  bool textTransaction(AttributeId attrId, U32 type);
  // Drops the partial text of the flow-in record, and the record with it when it holds nothing else.
  void dropPartialText();

  // The agent of `child` on this agent's connection, made when it has none: it gets a new entity
  // id, and the child's whole state is owed on it.
  VorNboAttrLogSa* childAgentIs(Entity* child);
  VorNboAttrLogSa* childAgentOf(Entity const* child) const;
  // Binds the agent of a received child on this connection to the id the other side chose (made
  // when the child has none), and clears its deletion mark. True when it made the agent.
  bool bindChildAgent(Entity* child, EntityId id);
  // The same for the child a writer hears of while a message is applied, bound to the id the
  // message gave: a failure refuses the message once it is applied (it would otherwise end in the
  // notification's guard).
  bool bindReceivedChild(Entity* child);
  // The id the announcement being applied gave its child.
  EntityId receivedChildId() const { return receivedChildId_; }
  // The id a received announcement gives the child of `row` (at `key` in a collection), checked
  // before anything is made: it must be the peer's to give, and either free or the id that child
  // has here already; a new one must keep the peer within its limit of entities.
  void receivedChildIdIs(EntityId id, AttrRow const& row, void const* key);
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
  // The agent's entity left its parent's collection: an agent made for it as a child stops at
  // once and goes at the connection's next poll or pass. Its entity id is not used again.
  void vorLeftParent();
  // Takes this agent out of its connection end: messages for its entity id are no longer taken
  // there. The agent stays with its entity while somebody counts it.
  void connectionDel();
  // The agent of a removed child that stopped under `id` on this connection leaves it at once, so
  // that a child announced again with that id takes it.
  void releaseStoppedChild(EntityId id);

  // A sync-mode message: the new mode for this agent (and the agents of the same entity on every
  // connection), the collections bracketed while a message is applied. From a read-only peer the
  // mode changes and nothing is marked or removed.
  void vorSyncModeMessage(U32 mode);

 protected:
  // The decision of a scalar or reference writer: true to write now; otherwise the value has been
  // left dirty in the flow-out.
  bool mayWriteNow(AttributeId attrId, int bit);
  // The flow-out owes something: the connection's next pass visits this agent.
  void owe();
  // Everything from `start` on is owed: the flow-out that says so is made when first looked at.
  void flowOutOwedFrom(AttributeId start) {
    flowOut_ = nullptr;
    owedFrom_ = start;
  }

  Ptr<NboAttrLog::FlowOut> flowOut_;

 private:
  TypeTable const& table() const { return table_ ? *table_ : *entity_->vorTable(); }
  // Whether a writer sends at once, its every test passed: the common case, checked first.
  bool writesAtOnce() const;
  VorAttr* attrOf(AttrRow const& row) const { return table().attrOf(row); }
  // The writers, by kind, and what each does while a received value is applied.
  void writeWhileApplying(AttrRow const& row, void const* key);
  void writeScalar(AttrRow const& row);
  void writeReference(AttrRow const& row);
  bool writeText(AttrRow const& row);
  // A value of a collection of texts (or its removal, for none), in pieces, its key whole in each:
  // true once its last message went out. The key's own length bounds it: a key too long for a
  // message with a piece beside it is refused with a RangeException, before anything is written
  // or owed.
  bool writeTextElement(AttrRow const& row, void const* key, String8 const* value);
  // The size of a message that carries a key of `keyLength` bytes and a piece of `piece` bytes.
  std::size_t pieceMessageBound(AttributeId attrId, std::size_t keyLength, std::size_t piece) const;
  void writeElement(AttrRow const& row, void const* key, void const* value);
  // A value too large for the room the output has now: its message is dropped, and the value (the
  // element at `key` in a collection) is left owed, the pass stopped at it until the room comes.
  void deferTooLarge(AttrRow const& row, void const* key);
  void writeChild(AttrRow const& row, void const* key, Entity* child);
  bool childStateGoesOut(AttrRow const& row) const;
  void writeSingleChild(AttrRow const& row);
  // An announcement of a child: its key (none for a single child), its constructor parameters
  // besides the key, and its agent's entity id on this connection.
  void writeAnnouncement(AttrRow const& row, void const* key, Entity& child, bool withKeyParam);
  // The full send of a collection; true when it finished. `resumesWalk`: the pass goes on after
  // the child whose announcement filled a batch of fresh children (AttrLogConnection::Pause).
  bool fullSend(AttrRow const& row, bool resumesWalk = false);
  // A pass of an agent that has no flow-out: the collections' full sends without markers.
  AttributeId passWithoutFlowOut();
  // The remount of the children's agents, for each collection whose children are remounted, and
  // of their children's in turn.
  void remountChildren(Ptr<NboAttrLog::Out> const& out);
  // The agent's own part of doRemountSelf: false when it does not remount on `out`.
  bool remountOwn(Ptr<NboAttrLog::Out> const& out);
  // The reader of one message of the entity, and its part for a value.
  void receiveScalar(AttrRow const& row, NboAttrLog::In& in, bool answer);
  void receive(AttrRow const& row, AttributeId attrId, NboAttrLog::In& in, bool answer, U32 size, std::size_t payloadStart,
               U16 wrappedIdAt);
  // The row of a received message's attribute when the type takes such a message; null otherwise.
  AttrRow const* acceptedRow(AttributeId attrId) const;
  // The same when the message is a value or a value collection's element (or its removal), which
  // the short way of handleAttrDeserialization applies; null otherwise.
  AttrRow const* elementRow(AttributeId attrId) const;
  static bool takesShortWay(AttrRow const& row) { return row.kind == AttrKind::valueCollection || row.kind == AttrKind::scalar; }
  // Whether the agent may apply such a message by the short way now: it is on a connection end,
  // not applying already and not read only.
  // Whether a transaction marker for `attrId` is for an attribute of the type.
  bool takesMarker(AttributeId attrId) const {
    AttrRow const* const row = entity_ ? table().row(attrId) : nullptr;
    return row && row->id == attrId;
  }
  // The descriptor of the entity's type, for errors; null without an entity.
  VorType const* entityType() const {
    Entity const* const entity = vorNotifierEntity();
    return entity ? entity->fwkType() : nullptr;
  }
  bool mayApplyAtOnce() const { return connection_ && (flags_ & (kApplying | kReadOnly)) == 0; }
  // The same for the next message of a run, taken without apply(): the agent also still serves
  // its entity and stands in its end's map.
  bool appliesAtOnce() const { return entity_ && mapped_ && mayApplyAtOnce(); }
  // The short way: the connection's message being applied (its `current_`), for `row`.
  void applyElement(AttrRow const& row, bool removal);
  // handleAttrDeserialization past its short way: a message for the accepted `row`, taken with
  // the checks of a Receive.
  [[gnu::noinline]] void receiveMessage(AttrRow const& row, AttributeId attrId, U32 size, Ptr<NboAttrLog::In> const& given);
  bool ownsChildren() const;
  // A received message for an id that no type's row has: the sync mode, a wrapped collection
  // message, or one that is refused.
  void receiveFramework(AttributeId attrId, U32 options, U32 size, Ptr<NboAttrLog::In> const& given);

  void makeOwedFlowOut() const;
  // Drops the flow-out; `owesNothing` says that it owes nothing, so that it may be taken up again.
  void dropFlowOut(bool owesNothing);

  // The wider members first: an agent, one for each child on either end, takes few cache lines.
  Entity* entity_ = nullptr;
  TypeTable const* table_ = nullptr;  // the entity's, kept: an owed flow-out may be made after the entity went
  Ptr<Entity> held_;  // what the agent serves, kept alive while it is mounted
  AttrLogConnection* connection_;
  std::unique_ptr<NboAttrLog::FlowIn> flowIn_;
  EntityId entityId_ = 0;
  EntityId receivedChildId_ = 0;
  U32 flags_;
  mutable AttributeId owedFrom_ = kNothingOwed;  // the start of an owed flow-out not made yet
  U32 syncMode_ = 0;
  U32 depth_ = 0;  // the levels below its root of the entity served, as its connection end made it known
  bool observing_ = false;
  bool receivedChildIdFree_ = false;  // no agent stood under receivedChildId_ when it was checked
  bool isChild_ = false;              // made for a child of a mounted entity, not mounted itself
  bool queued_ = false;               // in the connection's queue of agents that owe something
  bool announcementPending_ = false;  // mounted, not announced yet
  bool mapped_ = false;               // in its connection end's map of agents by id
  bool fromPeer_ = false;             // bound by the peer's announcement (a copy, or a received child)
};

// One end of a connection on which entities are mounted.
class AttrLogConnection : public VFPtrInterface {
 public:
  // `side` keeps the entity ids of the two ends apart (0 or 1).
  AttrLogConnection(Ptr<Connection::Out> out, Ptr<Connection::In> in, int side);
  ~AttrLogConnection() override;
  // An end released from inside its own poll (by a handler or an observer) goes when that poll
  // is done.
  void handleZeroRef() const override;

  NboAttrLog::Out* out() const { return out_.ptr(); }
  Ptr<NboAttrLog::Out> const& outPtr() const { return out_; }
  String8 peerName() const { return connectionOut_->peerName(); }

  // The copies this end makes of announced entities may not be changed here; updates that this
  // end receives come from a read-only proxy and are refused.
  void readOnlyCopiesIs(bool readOnly) { readOnlyCopies_ = readOnly; }
  // A peer made read-only (or writable) is so for the entities mounted already too.
  void peerIsReadOnlyIs(bool readOnly);
  bool peerIsReadOnly() const { return peerReadOnly_; }
  // On-demand agents write directly and make a flow-out only to defer; hold makes them defer
  // even when the output has room.
  void onDemandIs(bool onDemand) { onDemand_ = onDemand; }
  void holdIs(bool hold);

  // Mounts `entity`: announces it and sends it whole, as far as the output takes it now.
  Ptr<Entity::VorNboAttrLogSa> mount(Ptr<Entity> const& entity);
  // The id of `target`, mounted here first when it has none: a root entity that a reference of a
  // mounted entity names. 0 when it cannot be mounted, or not announced now (the output is full:
  // the next pass announces it).
  EntityId mountTarget(Entity* target);
  // Sends a mounted entity whole again (its agent's doRemountSelf); false when it is not mounted.
  bool remount(Entity const* entity);
  // Called for each entity the other end announces without a parent, once it exists here: a root
  // the peer mounted, or an entity that a reference of a mounted entity names (a copy taken over
  // with adoptCopiesOf too, once the peer announces it again). Never for a child: a copy's
  // children arrive through its collections, and an observer of the copy hears each one come and
  // go (the collection's keyed handler).
  void onMountIs(std::function<void(Ptr<Entity> const&)> handler) { onMount_ = std::move(handler); }

  // Takes the frames that have arrived and applies them, until it has taken pollBudget() bytes
  // (a frame is taken whole, so a poll takes at least one when one has arrived): a process that
  // polls several connection ends serves each in turn, however much one peer sends. A poll that
  // stops at its budget leaves the rest waiting in the input for the next one (a stream
  // connection's poll() returns at once while a whole frame waits). A message that is refused
  // (malformed, for an unknown entity or attribute, or by the entity) changes nothing; it is
  // counted, its error kept, and the next message is taken. Returns the number of messages taken.
  //
  // Every handler and observer that a poll calls may release this end, close its connection, let
  // another end adopt its copies, or mount and poll again: the poll then takes nothing more of the
  // frame it was in if this end has stopped, and touches nothing that went.
  std::size_t poll();
  static constexpr std::size_t kDefaultPollBudget = std::size_t(1) << 20;
  std::size_t pollBudget() const { return pollBudget_; }
  void pollBudgetIs(std::size_t bytes) { pollBudget_ = bytes; }
  // Runs the flow-out passes of the agents that owe anything, while the output takes more. With
  // nothing owed and no agent to retire, as after most polls, it returns at once.
  void flowOutPasses() {
    if (inPass_ || (retired_.empty() && pendingAnnouncements_.empty() && queue_.empty())) return;
    flowOutPassesNow();
  }

  // The messages refused, and the errors of the last and of the first of them (empty while none
  // was). One refusal often brings others after it: the messages for an entity whose
  // announcement was refused are refused in turn, for an entity that is not there; the first
  // error keeps the cause.
  std::size_t refused() const { return refused_; }
  String8 const& lastError() const {
    if (pending_.kind != Refusal::Kind::none) formatRefusal();
    return lastError_;
  }
  String8 const& firstError() const { return firstError_; }
  U32 unknownEnums() const { return unknownEnums_; }

  // Limits on what the peer can make this end hold. An announcement that would give the peer more
  // entities than maxPeerEntities (those bound to ids from its range), and a text whose pieces
  // declare more than maxTextSize bytes, are refused whole; the connection goes on.
  static constexpr std::size_t kDefaultMaxPeerEntities = std::size_t(1) << 20;
  static constexpr std::size_t kDefaultMaxTextSize = std::size_t(64) << 20;
  std::size_t maxPeerEntities() const { return maxPeerEntities_; }
  void maxPeerEntitiesIs(std::size_t n) { maxPeerEntities_ = n; }
  std::size_t maxTextSize() const { return maxTextSize_; }
  void maxTextSizeIs(std::size_t n) { maxTextSize_ = n; }
  // An announcement of a child that would stand more than maxTreeDepth levels below its root (a
  // root is at level 0) is refused whole too. Mounting a tree, sending it whole, remounting it,
  // tearing it down and comparing it take stack that does not grow with its depth.
  static constexpr std::size_t kDefaultMaxTreeDepth = 1024;
  std::size_t maxTreeDepth() const { return maxTreeDepth_; }
  void maxTreeDepthIs(std::size_t n) { maxTreeDepth_ = n; }
  // The entities bound to ids from the peer's range.
  std::size_t peerEntities() const { return peerEntities_; }
  // Bytes the gathering of texts that arrive in pieces has copied: each piece once, and the text
  // so far when its room grows.
  U64 textBytesCopied() const { return textBytesCopied_; }

  // The ids of the two ends: odd, their second-lowest bit the side of the end that gives them; id 1
  // belongs to neither (it carries announcements of entities without a parent).
  bool isOwnId(EntityId id) const { return isIdOf(side_, id); }
  bool isPeersId(EntityId id) const { return isIdOf(side_ ^ 1, id); }
  static bool isIdOf(int side, EntityId id) {
    return (id & 1) != 0 && ((id >> 1) & 1) == U64(side) && id != NboAttrLog::kOrphanEntityId;
  }
  // The first way in which the agents of this end disagree with the entities they serve, empty
  // when they all agree: each agent in the id map stands under its own id, serves an entity that it
  // holds and that finds it as its agent on this end, of the type the agent was made for, and its
  // id is from the range of the end whose announcement bound it; and each child of a copy that the
  // peer announced has an agent here, unless its announcement is still owed (a child the program
  // made in a read-only copy has none, and is not reported).
  String8 invariantViolation() const;

  // The peer has gone: its connection ended (the end of the stream, a reset, a frame cut short)
  // and every message that arrived before was taken. The copies stay as they are, readable and no
  // longer in step; the end's poll goes on, quietly. The handler runs once, from the poll that
  // finds it.
  bool peerGone() const { return peerGone_; }
  String8 const& peerGoneReason() const { return peerGoneReason_; }
  void onPeerGoneIs(std::function<void()> handler);
  // Whether `copy` is in step with its original: bound on this end, and the peer not gone.
  bool inStep(Entity const* copy) const;
  // Takes over the copies that `ended` made of the entities its peer announced (an end whose peer
  // has gone, or one the process gives up), with those it had taken over itself. `ended` stops
  // and holds nothing more. The copies wait here, readable and out of step, until the peer of
  // this end announces each again (the same type and constructor arguments): its full send then
  // replaces what the copy holds, so that its observers hear only what changed.
  void adoptCopiesOf(AttrLogConnection& ended);
  // The copies taken over that wait to be announced again.
  std::vector<Ptr<Entity>> copiesOutOfStep() const;

  // The agents of the end, by entity id and by entity.
  Entity::VorNboAttrLogSa* agent(EntityId id) const;
  Entity::VorNboAttrLogSa* agentOf(Entity const* entity) const;
  // The entities the agents serve, in entity id order.
  std::vector<Ptr<Entity>> entities() const;

 private:
  friend class Entity::VorNboAttrLogSa;
  using Agent = Entity::VorNboAttrLogSa;
  EntityId nextEntityId();
  // Applies one message; `last` holds the agent of the message before, and takes this one's.
  void apply(NboAttrLog::Message const& message, Ptr<Agent>* last);
  // After `message` (applied or refused): the messages of the frame that follow it under its
  // header, each taken as a message of its own (counted in `taken`, and what it removed purged
  // when `outer`), applied by the short way of its agent without finding agent and row again.
  void applyRepeats(NboAttrLog::FrameReader& frame, NboAttrLog::Message& message, Ptr<Agent>* last, std::size_t* taken,
                    bool outer);
  void announced(NboAttrLog::Message const& message);
  // The new agent of `entity` under `id`, held by the map of agents.
  Agent* attach(Ptr<Entity> const& entity, EntityId id, bool copy);
  // The same for a child found to have no agent here: its table makes the agent at once.
  Agent* attachChild(Entity* child, EntityId id, bool copy);
  void mapAgent(Agent* agent, Entity* entity, EntityId id, bool copy);
  void rebind(Agent* agent, EntityId id);
  U32 agentBits(bool copy) const;
  // The pass of one agent that owes output: true when it still owes after it.
  bool passOf(Agent* agent);
  // The agent of a child made in a pass (its announcement about to go out). The children's
  // states follow their announcements in batches of kFreshBatch, while those children are still
  // at hand (in the caches of both ends), not after every announcement of a large full send;
  // what the output does not take goes to the queue.
  static constexpr std::size_t kFreshBatch = 64;
  void freshChild(Agent* agent);
  void passFreshChildren() {
    if (!freshChildren_.empty()) passInTurn(nullptr);
  }
  // A batch is passed where it fills, in the middle of the full send that announced its last
  // child, and its children's full sends fill batches of their own: passed by calls inside that
  // full send, a tree whose levels each fill one would take stack for each level. The pass that
  // fills a batch stops where it stands instead (a writer at one of the places below announced
  // the last child, and the pass returns at once, owing what it owed), the batch is passed, with
  // every batch it fills in turn, and the pass then goes on from where it stopped, as if it had
  // never stopped: the same messages, in the same order.
  enum class Pause : U8 {
    none,      // nothing to go on with: the pass stopped for its own reasons, and owes what it said
    inWalk,    // in a collection's walk, after the child announced (the bookmark: the next one)
    inKeys,    // in the keys a collection owes, before the next one
    afterRow,  // after a single child, or a collection whose owed keys ended with the child
  };
  // The pass of `first` (none: only the batches due), with every batch it fills passed in turn.
  // Whether `first` still owes after it.
  bool passInTurn(Agent* first);
  // One agent's pass, or its resumption at `at`: whether it still owes after it.
  bool passStep(Agent* agent, Pause at, bool owed);
  bool passOn(Agent* agent, NboAttrLog::FlowOut* flowOut);
  // A writer announced the last child of a batch: the pass stops for it, where `agent` may
  // stop; otherwise the batch is passed now.
  void batchFull(Agent* agent);
  // Where a pass that stopped for a batch goes on: taken by the pass as it resumes.
  Pause resumedAt() { return std::exchange(pause_, Pause::none); }
  // An interrupted pass, and the batches under way below it.
  struct Level {
    Ptr<Agent> paused;  // none: the batches due outside any pass
    Pause at = Pause::none;
    bool owed = false;  // what the pass said it owes, when it has nothing to go on with
    std::vector<Ptr<Agent>> batch;
    std::size_t next = 0;
  };
  // The levels in use, innermost last; those past `levels_` stay, with their batches' room, for
  // the next.
  std::vector<Level> levelRoom_;
  std::size_t levels_ = 0;
  Agent* passing_ = nullptr;   // the agent whose pass passInTurn runs
  Agent* pausable_ = nullptr;  // that agent, while its writer stands where its pass may stop
  bool batchDue_ = false;      // the pass announced the last child of a batch, and stops for it
  Pause pause_ = Pause::none;  // where it stopped; where a resumption goes on
  // An agent owes output: the next pass visits it, in entity id order.
  void enqueue(Agent* agent);
  // A flow-out of `table` that an agent dropped whole, or none; and one more to keep.
  Ptr<NboAttrLog::FlowOut> spareFlowOut(TypeTable const& table);
  void spareFlowOutIs(Ptr<NboAttrLog::FlowOut> flowOut);
  // Agents that stopped (children removed, agents taken out) leave the maps where no walk over
  // them is under way.
  void retire(Agent* agent);
  void purgeRetired() {
    if (!retired_.empty() && !inPass_ && !current_) purgeRetiredNow();
  }
  void purgeRetiredNow();
  void flowOutPassesNow();
  // A stopped child's agent under `id` leaves the maps now, not at the next poll or pass.
  void releaseStopped(EntityId id);
  void agentDel(EntityId id);
  // The first child of the entity of a copy's agent that the peer announced and that has no agent
  // here, leaving out those whose announcement the agent still owes; none when each has one.
  Entity const* childWithoutAgent(Agent const& agent) const;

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
  std::deque<Ptr<Agent>> pendingAnnouncements_;
  // A flow-in record that holds nothing, for the next agent that opens a transaction: most
  // transactions of a mount are one child's begin and end markers, one after the other.
  std::unique_ptr<NboAttrLog::FlowIn> spareFlowIn_;
  // The agents by entity id: open addressing in one array, so that an agent costs no node of its
  // own and a look-up one probe or a few.
  class AgentMap {
   public:
    AgentMap() = default;
    AgentMap(AgentMap const&) = delete;
    AgentMap& operator=(AgentMap const&) = delete;
    ~AgentMap();
    Agent* find(EntityId id) const;
    bool contains(EntityId id) const { return find(id) != nullptr; }
    // Adds `agent` under `id`, counted; an id that is taken is an internal error.
    void insert(EntityId id, Agent* agent);
    // Room for `n` agents in all, so that adding that many grows nothing.
    void reserve(std::size_t n);
    std::size_t size() const { return size_; }
    Ptr<Agent> erase(EntityId id);
    // How many agents left the map, ever.
    U64 erased() const { return erased_; }
    template <class F>
    void forEach(F&& f) const {
      for (Slot const& slot : slots_)
        if (slot.id) f(slot.id, slot.agent);
    }
    std::vector<Ptr<Agent>> all() const;
    void clear();

   private:
    // The map holds a count on each agent.
    struct Slot {
      EntityId id = 0;  // 0: free
      Agent* agent = nullptr;
    };
    std::size_t home(EntityId id) const;
    void place(EntityId id, Agent* agent);
    // Moves every entry into an array of `slots` (a power of two).
    void rehash(std::size_t slots);
    std::vector<Slot> slots_;
    int shift_ = 64;  // 64 less the bits of a slot's index
    std::size_t size_ = 0;
    U64 erased_ = 0;
  };
  AgentMap agents_;
  // The agents that owe output, smallest entity id first. Agents mostly come to owe in the order
  // of their ids (children announced one after the other): those are kept in a run, in order,
  // and only the others in a heap.
  class OwingQueue {
   public:
    bool empty() const { return run_.empty() && heap_.empty(); }
    void push(Ptr<Agent> agent);
    Ptr<Agent> pop();
    void clear() {
      run_.clear();
      heap_.clear();
    }

   private:
    std::deque<Ptr<Agent>> run_;
    std::vector<Ptr<Agent>> heap_;
  };
  OwingQueue queue_;
  std::vector<Ptr<Agent>> freshChildren_;
  std::vector<EntityId> retired_;
  // Flow-outs that owe nothing, at most a few, each for the next agent of its type.
  std::vector<Ptr<NboAttrLog::FlowOut>> spareFlowOuts_;
  NboAttrLog::Message const* current_ = nullptr;
  // Why a child's agent could not be bound while the message being applied was: empty when it was.
  String8 bindFailure_;
  bool polling_ = false;
  mutable bool releasedInPoll_ = false;  // its last count dropped while it polled
  bool framesHeld_ = false;  // frames taken from the input in place and not released yet
  // The reader of the message being applied: one object, reset for each message.
  Ptr<NboAttrLog::In> currentIn_;
  std::function<void(Ptr<Entity> const&)> onMount_;
  std::size_t refused_ = 0;
  mutable String8 lastError_;
  String8 firstError_;
  // The last refusal of the kinds a peer can send by the million (a message for an entity or an
  // attribute that is not here, an update from a read-only peer, an announcement this end does not
  // take), kept as what its error says: a flood of them costs no exception and no text each, only
  // the last one's text, made once a frame or when lastError() is asked. (A type chain refused is
  // kept as the bytes of the frame that holds it: its text is made before the frame is released.)
  struct Refusal {
    enum class Kind : U8 {
      none,
      noEntity,         // number: the entity id
      noAttribute,      // type, number: the attribute id
      readOnlyUpdate,   // entity
      readOnlyAnnouncement,  // text: the type announced
      unknownType,      // text
      notPeersId,       // number: the entity id
      idTaken,          // number
      peerEntityLimit,  // number: the peer's entities here
      noSections,
      markerType,       // number: the marker's type
      typeChain,        // type: the type announced; bytes, size: the chain announced
    };
    Kind kind = Kind::none;
    U64 number = 0;
    VorType const* type = nullptr;
    Ptr<Entity const> entity;
    String8 text;
    U8 const* bytes = nullptr;
    std::size_t size = 0;
  };
  mutable Refusal pending_;
  // A message refused with `kind`: counted, its error told later (the first one's at once).
  void refuse(Refusal::Kind kind, U64 number = 0) {
    pending_.kind = kind;
    pending_.number = number;
    countRefusal();
  }
  void refuseNoAttribute(VorType const* type, AttributeId attrId) {
    pending_.type = type;
    refuse(Refusal::Kind::noAttribute, static_cast<U64>(static_cast<S64>(attrId)));
  }
  void refuseReadOnlyUpdate(Entity const* entity) {
    pending_.entity = entity;
    refuse(Refusal::Kind::readOnlyUpdate);
  }
  void refuseAnnouncement(Refusal::Kind kind, String8&& typeName, U64 number = 0) {
    pending_.text = std::move(typeName);
    refuse(kind, number);
  }
  // A message refused by an exception: its text is at hand.
  void refuseWith(Exception const& error) {
    lastError_ = error.message();
    pending_.kind = Refusal::Kind::none;
    countRefusal();
  }
  void countRefusal() {
    if (++refused_ != 1) return;
    formatRefusal();
    firstError_ = lastError_;
  }
  void formatRefusal() const;
  // The type of the last announcement, found by its name and its chain checked (descriptors last as
  // long as the process), and the chain's bytes.
  String8 lastAnnouncedChain_;
  EntityDescriptor const* lastAnnouncedType_ = nullptr;
  std::size_t pollBudget_ = kDefaultPollBudget;
  U32 unknownEnums_ = 0;
  std::size_t maxPeerEntities_ = kDefaultMaxPeerEntities;
  std::size_t maxTextSize_ = kDefaultMaxTextSize;
  std::size_t maxTreeDepth_ = kDefaultMaxTreeDepth;
  std::size_t peerEntities_ = 0;
  U64 textBytesCopied_ = 0;
  // Raises the error of an id the peer may not give (`what` says where it was given).
  void admitPeersId(EntityId id, char const* what) const;
  // Raises the limit's error when the peer already holds as many entities as it may.
  void admitPeerEntity() const;
  void mapped(EntityId id);
  void unmapped(EntityId id);
  // Every agent stops, and the end holds nothing more.
  void stopAgents();
  // Whether the poll takes the input's frames: not once the end has stopped (its copies taken over
  // by another end) or been released, nor once the input has gone with its connection.
  bool takesInput() const { return !halted_ && !in_->gone(); }
  bool stopped_ = false;
  mutable bool halted_ = false;  // stopped, or released in its poll: one test where a poll asks
  void notePeerGone();
  bool peerGone_ = false;
  String8 peerGoneReason_;
  std::function<void()> onPeerGone_;
  // Copies taken over from an ended connection, by their type and constructor arguments.
  std::unordered_map<String8, Ptr<Entity>, StringHash> adopted_;
};

// Asked before each element of a full send: in line, where the walk stands.
inline bool Entity::VorNboAttrLogSa::continueFlowOut() const {
  NboAttrLog::Out const* out = connection_ ? connection_->out() : nullptr;
  return out && out->hasSufficientBuffer();
}

}  // namespace Vor
