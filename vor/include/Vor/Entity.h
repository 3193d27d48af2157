// Entities and their observers.
//
// An entity is a counted object with a name, a parent, typed attributes and keyed collections.
// Observers derive from NotifieeConst; an entity keeps the observers registered with it in an
// intrusive list: the adapters of attribute-log agents at the head, the one registered last first,
// every other observer after them in the order it registered. A notification walks a snapshot of
// the list taken when it begins (Entity::vorNotify).
#pragma once

#include <vector>

#include "Vor/HashMap.h"
#include "Vor/ListRaw.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"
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

  // A handler of this observer threw while the notifier notified attribute `id`.
  virtual void onNotificationException(AttributeId id);
  virtual void onZeroReferences() {}

  // Exceptions that reached the framework's onNotificationException, for the process to inspect.
  U32 notificationExceptions() const { return notificationExceptions_; }
  AttributeId lastNotificationException() const { return lastNotificationException_; }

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
  static constexpr AttributeId kNoParentAttrId = 136;

  explicit Entity(Name const& name);
  ~Entity() override;

  // Every live entity, for finding one by its full name.
  static std::vector<Entity*> const& liveEntities();

  virtual Name const& name() const { return name_; }
  Entity* parent() const { return parent_; }
  virtual void parentIs(Entity* parent) { parent_ = parent; }
  AttributeId parentAttrId() const { return parentAttrId_; }
  virtual void parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }
  // The names from the root down, separated by '/'.
  String8 fullName() const;

  // The name of attribute `id`: the framework's names for its own ids, "unknown" otherwise.
  virtual String8 attributeString(AttributeId id) const;
  virtual bool vorHasAttrLogInterface() const { return false; }
  // The entity's attribute-log agents, one per output it is mounted on. An entity type whose
  // agents are generated overrides these; the framework's answer is that there is none.
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSaForMsgChannel(Ptr<VorNboAttrLogSa> const& agent) const;
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);
  // Makes (or finds) the entity's agent on `out`; an entity type whose agents are generated
  // overrides it. `owner` is the connection end.
  virtual Ptr<VorNboAttrLogSa> vorNboAttrLogSaIs(U32 bits, U32 n, Ptr<NboAttrLog::Out> const& out,
                                                 PtrInterface* owner);

  // Notifies the observers of a change of the non-destructing mark (id 6) and of the last
  // reference going away (id 5).
  virtual void zeroReferencesIs(bool) {}
  void handleZeroRef() const override;

  U32 observers() const { return observers_.size(); }

  static VorType* _fwkType();

 protected:
  // Calls `handler` on every observer, over a snapshot of the list taken now. An exception from a
  // handler goes to that observer's onNotificationException with `id`; the others are still
  // called. An observer that nothing but the snapshot holds any more is skipped.
  template <class Observer, class Handler>
  void vorNotify(AttributeId id, Handler&& handler) const {
    if (observers_.empty()) return;
    // The snapshot: inline for the few observers an entity usually has.
    constexpr std::size_t kInline = 8;
    Ptr<PtrInterface::NotifieeConst> inlineSlots[kInline];
    std::vector<Ptr<PtrInterface::NotifieeConst>> heapSlots;
    std::size_t const count = observers_.size();
    Ptr<PtrInterface::NotifieeConst>* snapshot = inlineSlots;
    if (count > kInline) {
      heapSlots.resize(count);
      snapshot = heapSlots.data();
    }
    std::size_t n = 0;
    for (auto* observer : observers_) snapshot[n++] = observer;
    for (std::size_t i = 0; i < count; ++i) {
      if (!snapshot[i]) continue;
      auto& observer = static_cast<Observer&>(*snapshot[i]);
      try {
        handler(observer);
      } catch (...) {
        observer.onNotificationException(id);
      }
      snapshot[i] = nullptr;
      // Observers that nothing but the snapshot holds any more are dropped before the next call.
      for (std::size_t j = i + 1; j < count; ++j) {
        if (snapshot[j] && snapshot[j]->references() == 1) snapshot[j] = nullptr;
      }
    }
  }

 private:
  friend class PtrInterface::NotifieeConst;
  Name name_;
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = kNoParentAttrId;
  mutable ListRaw<PtrInterface::NotifieeConst> observers_;
};

class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
 public:
  virtual void onParent() {}
  virtual void onVersion() {}
  // The name of the entity watched; empty when unbound.
  String8 name() const;
};

// A value collection: values keyed by K, each in a counted node, iterated in the hash map's order.
template <class K, class V>
class CollectionNode : public VFPtrInterface {
 public:
  CollectionNode(K const& key, V const& value) : key_(key), value_(value) {}
  K const& key() const { return key_; }
  V const& value() const { return value_; }
  void valueIs(V const& value) { value_ = value; }

 private:
  K const key_;
  V value_;
};

// What both kinds of collection share: a hash map from K to a counted Stored, its counts and its
// iteration in the map's order.
template <class K, class Stored>
class KeyedCollection {
 public:
  using Map = HashMap<K, Ptr<Stored>>;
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
  Stored* find(K const& key) const {
    auto const* stored = map_.find(key);
    return stored ? stored->ptr() : nullptr;
  }
  Map map_;
};

template <class K, class V>
class ValueCollection : public KeyedCollection<K, CollectionNode<K, V>> {
  using Base = KeyedCollection<K, CollectionNode<K, V>>;
  using Base::map_;

 public:
  using Node = CollectionNode<K, V>;

  // The value of `key`, or the empty value.
  V get(K const& key) const {
    Node const* node = this->find(key);
    return node ? node->value() : V();
  }
  Node* node(K const& key) const { return this->find(key); }
  // Inserts or replaces; false when an equal value was already stored (nothing changed).
  bool set(K const& key, V const& value) {
    if (Node* node = this->find(key)) {
      if (node->value() == value) return false;
      node->valueIs(value);
      return true;
    }
    insertNew(key, value);
    return true;
  }
  // The insertion step alone: for a key that is absent.
  Ptr<Node> insertNew(K const& key, V const& value) {
    Ptr<Node> node = new Node(key, value);
    map_.insert(key, node);
    return node;
  }
  // Removes `key`; returns whether it was present and its value in `removed`.
  bool remove(K const& key, V* removed) {
    Ptr<Node> node;
    if (!map_.erase(key, &node)) return false;
    *removed = node->value();
    return true;
  }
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
class ChildCollection : public KeyedCollection<K, Child> {
  using KeyedCollection<K, Child>::map_;

 public:
  Child* get(K const& key) const { return this->find(key); }
  void insert(K const& key, Ptr<Child> const& child) { map_.insert(key, child); }
  Ptr<Child> remove(K const& key) {
    Ptr<Child> child;
    map_.erase(key, &child);
    return child;
  }
};

}  // namespace Vor
