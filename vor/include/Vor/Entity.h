// Entities and their observers.
//
// An entity is a counted object with a name, a parent, typed attributes and keyed collections.
// Observers derive from NotifieeConst; an entity keeps the observers registered with it in an
// intrusive list: the adapters of attribute-log agents at the head, the one registered last first,
// every other observer after them in the order it registered. A notification walks a snapshot of
// the list taken when it begins (Entity::vorNotify).
#pragma once

#include <utility>
#include <vector>

#include "Vor/HashMap.h"
#include "Vor/ListRaw.h"
#include "Vor/Pool.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"
#include "Vor/Table.h"
#include "Vor/VorType.h"

namespace Vor {

class Entity;

// Base of every observer. It is bound to one notifier, held by a counted reference unless the
// observer is weak, and it is called only while it is registered. A weak observer must stay
// registered, or be unbound, while its notifier may go away: the notifier unbinds the weak
// observers in its list when it is destroyed.
class PtrInterface::NotifieeConst : public VFPtrInterface, public ListRawLink {
 public:
  // The framework's notification flags at construction: enabled.
  static constexpr U32 kEnabled = 67108864;

  NotifieeConst() { hasNotificationActiveFlagIs(true); }
  // A copy observes what the original observes, as the original does: bound to its notifier (with a
  // count of its own unless weak), registered, at the tail of the list, if the original is, and
  // non-destructing if the original is. An assignment rebinds and registers the same way.
  NotifieeConst(NotifieeConst const& other);
  NotifieeConst& operator=(NotifieeConst const& other);
  ~NotifieeConst() override;

  PtrInterface const* notifier() const { return notifier_; }
  // Binds the observer to `notifier` (none unbinds it).
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);

  bool isWeakReference() const { return weak_; }
  // A weak observer holds no count on its notifier.
  void isWeakReferenceIs(bool weak);

  bool isRegisteredNotifiee() const { return registered_; }
  virtual void isRegisteredNotifieeIs(bool registered);

  U32 vor_bitSet() const { return bitSet_; }
  void vor_bitSetIs(U32 bits) { bitSet_ = bits; }

  // The object the observer serves, if any (an attribute-log agent, a reflective wrapper). An
  // observer that serves an attribute-log agent goes to the head of its notifier's list.
  virtual PtrInterface* vorRawReactor() const { return nullptr; }
  Ptr<PtrInterface> vorReactor() const { return vorRawReactor(); }
  // True for an attribute-log agent itself.
  virtual bool isStreamAdapter() const { return false; }
  // The same without a call: an attribute-log agent, whose handler a notification takes in part.
  bool vorAttrLogAgent() const { return vorAttrLogAgent_; }

  // A handler of this observer threw while the notifier notified attribute `id`.
  virtual void onNotificationException(AttributeId id);
  virtual void onZeroReferences() {}
  // The notifier changed the attribute of `row` (at `key` in a collection). An observer calls
  // its handler of that attribute; the framework's own observers take the row itself.
  virtual void vorOnAttribute(AttrRow const& row, void const* key) { row.notify(*this, key); }

  // Exceptions that reached the framework's onNotificationException, for the process to inspect.
  U32 notificationExceptions() const { return notificationExceptions_; }
  AttributeId lastNotificationException() const { return lastNotificationException_; }

 protected:
  // Binds the observer weakly to `entity` and registers it at the head of the entity's list, as
  // isWeakReferenceIs, notifierIs and isRegisteredNotifieeIs do for an attribute-log agent.
  void observeAtHead(Entity const* entity);

  // Set by an attribute-log agent: a notification takes the part of its handler that calls
  // nothing itself (Entity::vorNotify).
  bool vorAttrLogAgent_ = false;

 private:
  friend class Entity;
  void link();
  void unlink();

  PtrInterface const* notifier_ = nullptr;
  U32 bitSet_ = kEnabled;
  bool weak_ = false;
  bool registered_ = false;
  U32 notificationExceptions_ = 0;
  AttributeId lastNotificationException_ = 0;
};

namespace NboAttrLog {
class Out;
}  // namespace NboAttrLog

class Entity : public VFPtrInterface {
 public:
  class NotifieeConst;
  // The attribute-log agent of an entity on one connection (Vor/AttrLog.h).
  class VorNboAttrLogSa;

  // The parent attribute id of an entity made without a parent.
  static constexpr AttributeId kNoParentAttrId = AttrIds::kVorParent;

  explicit Entity(Name const& name);
  ~Entity() override;

  // The live entities named `name` (the last part of a full name), for finding one by its full
  // name.
  static void forEachNamed(Name const& name, FunctionRef<void(Entity*)> f);

  virtual Name const& name() const { return name_; }
  Entity* parent() const { return parent_; }
  virtual void parentIs(Entity* parent) { parent_ = parent; }
  AttributeId parentAttrId() const { return parentAttrId_; }
  virtual void parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }
  // The names from the root down, separated by '/'.
  String8 fullName() const;

  // The table of the entity's type; an entity type without generated facets has none.
  virtual TypeTable const* vorTable() const { return nullptr; }
  Entity const* vorAsEntity() const override { return this; }

  // The name of attribute `id`: the type's, the framework's names for its own ids, "unknown"
  // otherwise.
  virtual String8 attributeString(AttributeId id) const;
  virtual bool vorHasAttrLogInterface() const { return vorTable() != nullptr; }
  // The entity's attribute-log agents, one per output it is mounted on.
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
  // The same, uncounted: the agent on `out`, or null.
  VorNboAttrLogSa* vorAgentOn(NboAttrLog::Out const* out) const;
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSaForMsgChannel(Ptr<VorNboAttrLogSa> const& agent) const;
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);
  // Makes (or finds) the entity's agent on `out`, of the agent type its table names. `owner` is
  // the connection end.
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSaIs(U32 bits, U32 n, Ptr<NboAttrLog::Out> const& out,
                                                 PtrInterface* owner);

  // Notifies the observers of a change of the non-destructing mark (id 6) and of the last
  // reference going away (id 5).
  void isNondestructingIs(bool nondestructing) override;
  virtual void zeroReferencesIs(bool);
  // The last count went: the observers hear of it, then its children go, each removal notified,
  // and the entity is destroyed once those handlers return, unless a count is held then or it is
  // non-destructing (kept from its zero handlers, it keeps its children too). Counts that the
  // handlers take and drop meanwhile destroy nothing.
  void handleZeroRef() const override;

  U32 observers() const { return observers_.size(); }

  // Calls every observer's handler of the attribute of `row` (`key` in a collection): the observers
  // in the list now, in list order, each counted by the notification until it is called or passed
  // over. An exception from a handler goes to that observer's onNotificationException with the row's
  // id, and the others are still called. Right after each call, the notification's count on that
  // observer goes as any count goes (at zero it is destroyed unless non-destructing); then every
  // later observer that nothing but this notification counts is passed over, its count going the
  // same way, in list order and again until none is left, except one that nothing but notifications
  // held when the change was made and that has not left the list since. Nothing is passed over while
  // a handler runs; an observer destroyed meanwhile is skipped, and nothing of it is touched. An
  // exception that leaves an onNotificationException leaves this call after the counts on that
  // observer and on those not yet called have gone, in list order. The time it takes is linear in
  // the observers, whatever their handlers do to the list (Notification.cpp).
  void vorNotify(AttrRow const& row, void const* key = nullptr) const;

  // The entity left its parent's collection: the agents made for it as a child stop, and those of
  // its descendants under it.
  void vorLeftParent();
  // Whether a peer's announcement on an attribute-log connection made or found the entity as a
  // child of a copy. A copy's check reports such a child when it has no agent there, and passes
  // over one the program made in the copy, which a read-only copy sends nowhere.
  bool vorPeerAnnounced() const { return peerAnnounced_; }
  void vorPeerAnnouncedIs() { peerAnnounced_ = true; }
  // Whether the entity refuses new children: its teardown has gone on for its bound of rounds, and
  // goes on without any child made in it until it ends (Teardown.cpp). The teardown alone sets it.
  bool vorRefusesChildren() const { return refusesChildren_; }
  void vorRefusesChildrenIs(bool refuses) { refusesChildren_ = refuses; }

  static VorType* _fwkType();

 protected:
  // The generated destructors call it: an entity destroyed other than by its last count (made on
  // the stack or inside another object) has every child removed, each removal notified, as its
  // last count would have done; a child whose last count goes with its removal has its own children
  // removed the same way, before it is destroyed and the next child goes. Neither walk takes stack
  // that grows with the depth of the tree. A count that a handler keeps on the entity cannot keep
  // it: the process stops, naming it. An entity destroyed by its last count has no child left.
  void vorRemoveChildren();

 private:
  friend class PtrInterface::NotifieeConst;
  // vorNotify past its first steps: the lone observer held for its call, or more than one each
  // called over the snapshot.
  [[gnu::noinline]] static void vorNotifyOne(PtrInterface::NotifieeConst& observer, AttrRow const& row, void const* key);
  [[gnu::noinline]] void vorNotifyEach(AttrRow const& row, void const* key) const;

  // Whether the entity is in the index of names yet (first: it fills the room the counted base
  // leaves, and the entity grows by nothing).
  bool named_ = false;
  // Whether a peer announced the entity as a child of a copy (in the same room).
  bool peerAnnounced_ = false;
  // Whether its teardown refuses new children (in the same room).
  bool refusesChildren_ = false;
  Name name_;
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = kNoParentAttrId;
  // Once named_: the hash of the name, for the index of names. Until then: the entity's place in
  // the index's list of the entities it has yet to take in.
  U32 nameHashOrWaiting_ = 0;
  mutable ListRaw<PtrInterface::NotifieeConst> observers_;
  // The index of live entities by name, for the look-up by full name (Entity.cpp): the entities of
  // one name are linked newest first through these links of their own.
  Entity* prevNamed_ = nullptr;
  Entity* nextNamed_ = nullptr;
  void namedLink();
  void namedUnlink();
  // Links every entity the index has yet to take in, oldest first.
  static void namedTakeInWaiting();
};

class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
 public:
  // The observers of a type derived from another model entity say so: the attributes of their
  // level reach only observers of their type (Rows::notify), not those of the base type that may
  // be registered on the same entity.
  static constexpr bool vorDerivedLevel = false;

  virtual void onIsNondestructing() {}
  virtual void onParent() {}
  virtual void onVersion() {}
  // The name of the entity watched; empty when unbound.
  String8 name() const;
};

// A value collection's entry, one block for each: its key, its value and the links of the map
// that holds it. It is counted: the map holds it, and so may whoever a Ptr to it was handed to, so
// that a node taken out of the map lives on while it is held.
template <class K, class V>
class CollectionNode {
 public:
  // What an iteration of the map shows of the entry: the key, and the node, whose value() is the
  // value.
  struct Entry {
    K const key;
    CollectionNode* value;
  };

  template <class U>
  CollectionNode(U32 hash, K const& key, CollectionNode* following, U&& value)
      : reversedHash(hash), next(following), entry{key, this}, value_(std::forward<U>(value)) {}
  CollectionNode(CollectionNode const&) = delete;
  CollectionNode& operator=(CollectionNode const&) = delete;

  K const& key() const { return entry.key; }
  V const& value() const { return value_; }
  template <class U>
  void valueIs(U&& value) {
    value_ = std::forward<U>(value);
  }

  // The count, as a framework object's: atomic only once threads share objects.
  void newRef() const noexcept {
    if (PtrInterface::vorThreadSafeCounts()) {
      word_.fetch_add(1, std::memory_order_relaxed);
    } else {
      word_.store(word_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  void delRef() const noexcept {
    U32 remaining;
    if (PtrInterface::vorThreadSafeCounts()) {
      remaining = (word_.fetch_sub(1, std::memory_order_acq_rel) - 1) & kCountMask;
    } else {
      U32 const word = word_.load(std::memory_order_relaxed) - 1;
      word_.store(word, std::memory_order_relaxed);
      remaining = word & kCountMask;
    }
    if (remaining == 0) delete this;
  }
  U32 references() const noexcept { return word_.load(std::memory_order_relaxed) & kCountMask; }

  // The mark of a full send being received.
  bool vorMarkedForDeletion() const { return (word_.load(std::memory_order_relaxed) & kMarked) != 0; }
  void vorMarkedForDeletionIs(bool marked) {
    U32 const word = word_.load(std::memory_order_relaxed);
    word_.store(marked ? word | kMarked : word & ~kMarked, std::memory_order_relaxed);
  }

  // Counted among the framework's objects, from its pool.
  static void* operator new(std::size_t size) { return Pool::allocate(size, true); }
  static void operator delete(void* p, std::size_t size) noexcept { Pool::deallocate(p, size, true); }

 private:
  static constexpr U32 kMarked = 1u << 31;
  static constexpr U32 kCountMask = kMarked - 1;
  // The map's count first, so that the links and the entry follow in one block.
  mutable std::atomic<U32> word_{1};

 public:
  // The map's part: only the map touches these.
  U32 reversedHash;
  CollectionNode* next;
  Entry entry;

 private:
  V value_;
};

// The nodes of a value collection's map: the entries themselves, each holding the map's count.
template <class K, class V>
struct CollectionNodes {
  using Node = CollectionNode<K, V>;
  using Entry = typename Node::Entry;
  static constexpr bool kCopyable = false;
  template <class U>
  static Node* make(U32 reversedHash, K const& key, Node* next, U&& value) {
    return new Node(reversedHash, key, next, std::forward<U>(value));
  }
  // The map's count goes with the node into `removed`, or is dropped.
  static void remove(Node* node, Node** removed) {
    if (removed != nullptr) {
      *removed = node;
    } else {
      node->delRef();
    }
  }
};

// What both kinds of collection share: a hash map from K to what each entry holds, its counts
// and its iteration in the map's order.
template <class K, class MapType>
class KeyedCollection {
 public:
  using Map = MapType;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  U32 size() const { return map_.size(); }
  U32 modCount() const { return map_.modCount(); }
  bool contains(K const& key) const { return map_.contains(key); }

  Map& map() { return map_; }
  Map const& map() const { return map_; }
  iterator begin() { return map_.begin(); }
  iterator end() { return map_.end(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }

  // How many entries may carry the mark of a full send being received: set to the size when they
  // are all marked, lowered as marks are lifted. Never below the number marked, so that none
  // means no entry needs looking at.
  U32 markedAtMost() const { return markedAtMost_; }
  void markedAtMostIs(U32 n) { markedAtMost_ = n; }

  // Runs `remove(key)`, which removes the key, for every entry in map order until none is left.
  // After each removal the walk goes on at the entry that now follows the removed key, so that
  // entries added or removed meanwhile (by observers) are taken into account; a key put back
  // meanwhile is behind the walk and stays.
  template <class Remove>
  void forEachRemoved(Remove&& remove) {
    auto it = map_.begin();
    while (it != map_.end()) {
      K const key = it->key;
      remove(key);
      it = map_.lowerBound(key);
      if (it != map_.end() && it->key == key) ++it;
    }
  }

 protected:
  Map map_;
  U32 markedAtMost_ = 0;
};

template <class K, class V>
class ValueCollection : public KeyedCollection<K, HashMap<K, CollectionNode<K, V>*, DefaultHash<K>, CollectionNodes<K, V>>> {
  using Base = KeyedCollection<K, HashMap<K, CollectionNode<K, V>*, DefaultHash<K>, CollectionNodes<K, V>>>;
  using Base::map_;

 public:
  using Node = CollectionNode<K, V>;

  // The value of `key`, or the empty value.
  V get(K const& key) const {
    Node const* node = this->node(key);
    return node ? node->value() : V();
  }
  Node* node(K const& key) const {
    Node* const* found = map_.find(key);
    return found ? *found : nullptr;
  }
  // Inserts or replaces; false when an equal value was already stored (nothing changed). The key
  // is hashed once; a value handed over is moved into its entry.
  template <class U>
  bool set(K const& key, U&& value) {
    auto const [node, made] = map_.findOrAdd(key, std::forward<U>(value));
    if (made) return true;
    if (node->value() == value) return false;
    node->valueIs(std::forward<U>(value));
    return true;
  }
  // The insertion step alone, meant for a key that is absent; a present key's value is replaced.
  Ptr<Node> insertNew(K const& key, V const& value) {
    auto const [node, made] = map_.findOrAdd(key, value);
    if (!made) node->valueIs(value);
    return node;
  }
  // Takes `key` out: its entry, held until the result goes, or none when it was absent.
  typename Base::Map::Taken take(K const& key) { return map_.take(key); }
  // Removes every entry in map order, calling `removed(key)` after each removal.
  template <class Removed>
  void removeAll(Removed&& removed) {
    this->forEachRemoved([&](K const& key) {
      map_.erase(key);
      removed(key);
    });
  }
};

// An instantiating collection: child entities keyed by K, created and owned by the collection.
template <class K, class Child>
class ChildCollection : public KeyedCollection<K, HashMap<K, Ptr<Child>>> {
  using Base = KeyedCollection<K, HashMap<K, Ptr<Child>>>;
  using Base::map_;

 public:
  Child* get(K const& key) const {
    auto const* stored = map_.find(key);
    return stored ? stored->ptr() : nullptr;
  }
  // The same, for the look-up that follows an insertion (the creation's notification): the child
  // inserted last is found without hashing its key again while the map has not changed since.
  Child* find(K const& key) const {
    if (last_.entry && last_.modCount == map_.modCount() && last_.entry->key == key) return last_.entry->value.ptr();
    return get(key);
  }
  void insert(K const& key, Ptr<Child> const& child) {
    auto const [node, made] = map_.findOrAdd(key, child);
    if (!made) node->entry.value = child;
    last_.entry = &node->entry;
    last_.modCount = map_.modCount();
  }
  // The child of `key`, or the one `make()` gives, inserted under it, with the key hashed once;
  // whether it was made. A child that cannot be made leaves no entry.
  template <class Make>
  std::pair<Child*, bool> findOrMake(K const& key, Make&& make) {
    auto const [node, added] = map_.findOrAdd(key);
    if (!added) return {node->entry.value.ptr(), false};
    try {
      node->entry.value = make();
    } catch (...) {
      map_.erase(key);
      throw;
    }
    last_.entry = &node->entry;
    last_.modCount = map_.modCount();
    return {node->entry.value.ptr(), true};
  }
  // Takes `key` out: its entry, held until the result goes, or none when it was absent.
  typename Base::Map::Taken take(K const& key) { return map_.take(key); }

 private:
  // The entry inserted last and the map's modification count then; a copy of the collection
  // starts without one.
  struct LastInserted {
    typename Base::Map::Entry const* entry = nullptr;
    U32 modCount = 0;
    LastInserted() = default;
    LastInserted(LastInserted const&) {}
    LastInserted& operator=(LastInserted const&) {
      entry = nullptr;
      return *this;
    }
  };
  LastInserted last_;
};

}  // namespace Vor

namespace Vor {

// ---------------------------------------------------------------------------------------------
// The steps of the generated setters, the same for every type.

// A scalar, a text or a reference: a setter given the value already stored does nothing and
// notifies nobody (a double that is not a number always counts as a change, since it equals
// nothing). A reference compares by identity; the new target is held before the old is released.
template <class T, class U>
void setScalar(Entity const& e, T& field, U&& value, AttrRow const& row) {
  if (field == value) return;
  field = std::forward<U>(value);
  e.vorNotify(row);
}

// A value collection's setter and remover. Each change is announced through the type's notifier
// of the collection (`notify(key)`), which a derived type may override when the model makes the
// collection's members virtual. The setter inserts or replaces, and an equal value changes
// nothing; the remover answers the removed value, or the empty value when the key was absent. The
// removal is announced with the removed entry's own key, held meanwhile: the key handed over may
// be that one.
template <class K, class V, class U, class Notify>
void setElementVia(ValueCollection<K, V>& c, K const& key, U&& value, Notify&& notify) {
  if (c.set(key, std::forward<U>(value))) notify(key);
}
template <class K, class V, class Notify>
V removeElementVia(ValueCollection<K, V>& c, K const& key, Notify&& notify) {
  auto const taken = c.take(key);
  // One named result on both paths, so that it is made in the caller's place.
  V removed = taken ? taken->value->value() : V();
  if (taken) notify(taken->key);
  return removed;
}

// A counter's increment: adds `n` modulo 2^32, notifies when the value changed, returns the new
// value (an increment by 0 changes nothing).
inline U32 incrementScalar(Entity const& e, U32& field, U32 n, AttrRow const& row) {
  U32 const next = field + n;
  if (next == field) return field;
  field = next;
  e.vorNotify(row);
  return field;
}

// Raises the internal error that names `owner`, whose teardown refuses new children.
[[noreturn, gnu::cold]] void throwChildRefused(Entity const& owner);

// Refuses the making of a child of `owner` while its teardown refuses new children: every step that
// makes one asks first, before it changes anything.
inline void checkMayMakeChild(Entity const& owner) {
  if (owner.vorRefusesChildren()) [[unlikely]] throwChildRefused(owner);
}

// Refuses the making of the child of `key` of an owner that refuses new children, unless that
// child is present. Out of line and cold, so that the creation step pays a test of one byte.
template <class K, class Child>
[[gnu::cold, gnu::noinline]] void refuseUnlessPresent(Entity const& owner, ChildCollection<K, Child> const& c,
                                                      K const& key) {
  if (!c.contains(key)) throwChildRefused(owner);
}

// The creation step of a child: made with its constructor arguments, given the collection's id
// as its parent attribute, inserted, then given its parent. A key that is present keeps its child,
// which is returned as it is: an insertion would replace it and leave it with its parent. While
// the owner refuses new children, one that would be made is refused before the map is touched.
template <class Child, class K, class... P>
Ptr<Child> newChild(Entity& owner, ChildCollection<K, Child>& c, AttrRow const& row, K const& key, P const&... args) {
  if (owner.vorRefusesChildren()) [[unlikely]] refuseUnlessPresent(owner, c, key);
  auto const [child, made] = c.findOrMake(key, [&] {
    Ptr<Child> const fresh = new Child(key, args...);
    fresh->parentAttrIdIs(row.id);
    return fresh;
  });
  if (made) child->parentIs(&owner);
  return child;
}

// Whether `child` was made with the constructor parameters `requested` (besides its key, or all of
// them with `withKey`), in the order its constructor takes them. The first that differs, if any, is
// given in `*differs` with the value the child holds.
struct ParamDifference {
  AttrRow const* row = nullptr;
  void const* requested = nullptr;
  void const* current = nullptr;
};
ParamDifference constructorParamDifference(Entity const& child, void const* const* requested, std::size_t count,
                                           bool withKey);

// Raises the name-in-use error when `child` was made with other constructor parameters (besides
// its key) than `requested`, in their declaration order. Mutable parameters are not compared.
void checkConstructorParams(Entity const& child, void const* const* requested, std::size_t count);

// Sets the mutable constructor parameters of `child` to those of `requested` (laid out as for
// constructorParamDifference), each through its setter: its observers hear of each that changed.
void setMutableConstructorParams(Entity& child, void const* const* requested, std::size_t count, bool withKey);

// The child of `key`, made first by `make` (the type's creator) and notified when there is none.
// A child that exists with other fixed constructor parameters is refused with the name-in-use
// error; one that has them takes the mutable ones asked for (the collection tells nobody).
template <class K, class Child, class Make, class... P>
Ptr<Child> childIs(Entity const& owner, ChildCollection<K, Child> const& c, AttrRow const& row, K const& key, Make&& make,
                   P const&... args) {
  Ptr<Child> child = c.get(key);
  if (child) {
    if constexpr (sizeof...(P) > 0) {
      void const* const requested[] = {&args...};
      checkConstructorParams(*child, requested, sizeof...(P));
      setMutableConstructorParams(*child, requested, sizeof...(P), false);
    }
    return child;
  }
  child = make();
  owner.vorNotify(row, &key);
  return ValidPtr<Child>(child);
}

// Removes the child of `key`: it loses its parent (its attribute-log agents made for it as a
// child stop), then the observers hear of it, with the removed entry's own key, held meanwhile (the
// key handed over may be that one). The removed child, or none.
template <class K, class Child>
Ptr<Child> delChild(Entity const& owner, ChildCollection<K, Child>& c, K const& key, AttrRow const& row) {
  auto const taken = c.take(key);
  if (!taken) return nullptr;
  Ptr<Child> child = std::move(taken->value);
  if (!child) return nullptr;
  child->parentIs(nullptr);
  child->vorLeftParent();
  owner.vorNotify(row, &taken->key);
  return child;
}

// The creation step of a single child: made with its constructor arguments, given the attribute's
// id as its parent attribute and its parent. It is not held.
template <class Child, class... P>
Ptr<Child> newSingleChild(Entity& owner, AttrRow const& row, P const&... args) {
  checkMayMakeChild(owner);
  Ptr<Child> child = new Child(args...);
  child->parentAttrIdIs(row.id);
  child->parentIs(&owner);
  return child;
}

// The single child of these constructor parameters: the one held when it has them, or one made by
// `make` in its place (the old child loses its parent; the observers hear of it once). Refused
// while the owner refuses new children, the old child is left as it is.
template <class Child, class Make, class... P>
Ptr<Child> singleChildIs(Entity const& owner, Ptr<Child>& held, AttrRow const& row, Make&& make, P const&... args) {
  if (held) {
    void const* const requested[] = {&args...};
    if (!constructorParamDifference(*held, requested, sizeof...(P), true).row) {
      setMutableConstructorParams(*held, requested, sizeof...(P), true);
      return held;
    }
    checkMayMakeChild(owner);
    held->parentIs(nullptr);
    held->vorLeftParent();
  }
  held = make();
  owner.vorNotify(row);
  return ValidPtr<Child>(held);
}

// Removes the single child: it loses its parent, then the observers hear of it. The removed
// child, or none.
template <class Child>
Ptr<Child> delSingleChild(Entity const& owner, Ptr<Child>& held, AttrRow const& row) {
  if (!held) return nullptr;
  Ptr<Child> child = std::move(held);
  held = nullptr;
  child->parentIs(nullptr);
  child->vorLeftParent();
  owner.vorNotify(row);
  return child;
}

}  // namespace Vor
