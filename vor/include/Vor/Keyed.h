// The operations of a collection attribute, for the runtime that holds keys and values only as
// `void const*`.
//
// A collection's row points to one KeyedOps object, made by the generated code from the
// templates below with the collection member and the type's setter, creator and remover. The
// algorithms (full sends, readers, reflective operations) are in the runtime and call these
// operations; the remover and the setter are called through the member pointers, so a virtual
// member is called through the vtable on every internal path.
#pragma once

#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Vor/AttrLog.h"
#include "Vor/Entity.h"
#include "Vor/GenericIfEntity.h"
#include "Vor/Table.h"

namespace Vor {

// What an owner's remount does to the agents of the children of one collection: nothing, or
// remounts each with the owner's output, so that the children send their attributes again.
enum class ChildRemount : U8 { withoutOutput, withOutput };

// Where a reflective iterator of a collection of children starts when it is asked to start at a
// key that is absent: at the end, or at the child that follows the key in the collection's order.
enum class AbsentKeyStart : U8 { atEnd, atNext };

class KeyedOps {
 public:
  using Agent = Entity::VorNboAttrLogSa;
  // What a walk does after visiting an element: go on, stop there (the element is sent again
  // when the walk resumes), or stop after it.
  enum class Step { next, stopHere, stopAfter };
  // How a walk ended: at the end of the collection, stopped with the bookmark set, or stopped
  // after the last element.
  enum class Walk { end, stopped, stoppedAtEnd };

  virtual U32 size(Entity const& e) const = 0;
  virtual U32 modCount(Entity const& e) const = 0;
  virtual bool contains(Entity const& e, void const* key) const = 0;
  // The value (values) or the child entity (children) of `key`; null when absent.
  virtual void const* find(Entity const& e, void const* key) const = 0;
  // Values: inserts or replaces through the type's setter.
  virtual void set(Entity& e, void const* key, void const* value) const = 0;
  // Removes `key` through the type's remover and hands over what it removed: the value (the empty
  // value when absent) or the child (null when absent).
  virtual void del(Entity& e, void const* key, FunctionRef<void(void const*)> removed) const = 0;
  // Removes every element, each through the remover.
  virtual void removeAll(Entity& e) const = 0;
  // Children: the steps of a teardown that removes them one at a time (Entity.cpp), resumed after
  // whatever the removal of one set off. A bookmark of a key of the collection; and the removal,
  // through the remover, of the first child after the key `after` holds (the first child when it
  // holds none), whose key `after` then holds: the removed child, or none when no child follows. A
  // key put back meanwhile is behind the walk and stays, as in forEachRemoved. A child that `heard`
  // does not accept (in the teardown's later passes) is taken out unheard instead: it loses its
  // parent and its agents stop, and the owner's observers hear nothing.
  virtual std::unique_ptr<NboAttrLog::AnyBookmark> newBookmark() const { return nullptr; }
  virtual Ptr<Entity> removeNextChild(Entity&, NboAttrLog::AnyBookmark&, FunctionRef<bool(Entity const&)>) const {
    return nullptr;
  }
  // Visits the elements in map order from the bookmark (the first element not before its key;
  // the start when it holds none), which it clears; when `each` stops the walk, the bookmark
  // holds the key of the element to send next.
  virtual Walk walk(Entity const& e, NboAttrLog::AnyBookmark& bookmark,
                    FunctionRef<Step(void const* key, void const* element)> each) const = 0;
  // Values: the full send's walk where the agent writes every element at once: from the bookmark
  // like `walk`, each element written typed as its set message under `header`; the walk stops
  // after the element that leaves the output too little room for another message.
  virtual Walk sendWalk(Agent& agent, Entity const& e, NboAttrLog::AnyBookmark& bookmark,
                        NboAttrLog::MsgHeader const& header) const = 0;
  // The receiving side of a full send: the begin marker marks every element, the end marker
  // removes those still marked; an element received again loses its mark. Children are marked
  // through their agents on the agent's connection, and a child without one is removed too.
  virtual void mark(Entity& e, Agent& agent) const = 0;
  virtual void sweep(Entity& e, Agent& agent) const = 0;
  virtual void clearMark(Entity const& e, void const* key) const = 0;
  // Values: applies a received element (`removal`: its removal), the key and the value read
  // typed from `in`, through the type's setter or remover; the element loses its mark. In answer
  // mode the agent's writer sends the local element instead.
  virtual void receiveElement(Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in, bool removal,
                              bool answer) const = 0;
  // Children: applies a received announcement (the key read and handed over, the payload after
  // it), and makes a child from the reflective creation's argument list.
  virtual void receiveChild(Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in, void const* key,
                            std::size_t payloadStart, U16 wrappedIdAt) const = 0;
  // Children: reads and drops the constructor parameters of a refused announcement, after its key,
  // each as receiveChild reads it.
  virtual void readAnnouncedParams(Agent& agent, NboAttrLog::In& in) const = 0;
  virtual Ptr<Entity> createFromList(Entity& e, GenericIf::ArgList& args, char const* attrName) const = 0;
  // The name of the children's key, which a missing key's error names.
  virtual char const* keyName() const = 0;
  // Children: what the owner's remount does to their agents.
  virtual ChildRemount childRemount() const { return ChildRemount::withoutOutput; }
  // A collection keyed by a member of its values: its setter takes the value alone (`set` ignores
  // the key), and its set message carries the value alone.
  virtual bool keyedByValue() const { return false; }
  // An iterator from the start, or at `key` (when it is absent: the end, or for children whose
  // collection says so, the next child).
  virtual Ptr<GenericIfEntity::AttributeIterator> iterator(Entity const& e, AttrRow const& row, bool isConst,
                                                           void const* key) const = 0;

 protected:
  ~KeyedOps() = default;
};

namespace KeyedDetail {

// A child's constructor parameter read from its announcement. An enumeration's undeclared number is
// counted on the agent's connection and taken as received, as a received attribute's is.
template <class T>
T readAnnouncedParam(KeyedOps::Agent& agent, NboAttrLog::In& in) {
  if constexpr (std::is_enum_v<T>) {
    T value{};
    bool undeclared = false;
    valueTraits<T>.read(in, &undeclared, [&](void const* v) { value = *static_cast<T const*>(v); });
    if (undeclared) agent.unknownEnumsInc(1);
    return value;
  } else {
    return Wire<T>::read(in);
  }
}

// A value that ends its message: read, then the message is read whole.
template <class T>
T readLast(NboAttrLog::In& in, char const* what) {
  T value = Wire<T>::read(in);
  in.expectEnd(what);
  return value;
}

// While an announcement is applied, the agent on that connection of the child it names takes a
// change of the child's mutable constructor parameters as received: it sends nothing back. Agents
// of the child on other connections send it.
class ChildAgentApplying {
 public:
  explicit ChildAgentApplying(KeyedOps::Agent* agent)
      : agent_(agent && !agent->flag(KeyedOps::Agent::kApplying) ? agent : nullptr) {
    if (agent_) agent_->flagIs(KeyedOps::Agent::kApplying, true);
  }
  ~ChildAgentApplying() {
    if (agent_) agent_->flagIs(KeyedOps::Agent::kApplying, false);
  }
  ChildAgentApplying(ChildAgentApplying const&) = delete;
  ChildAgentApplying& operator=(ChildAgentApplying const&) = delete;

 private:
  Ptr<KeyedOps::Agent> agent_;
};

// A child taken out of its owner unheard: it loses its parent, and the agents made for it as a child
// stop, as in a removal; the owner's observers hear nothing.
inline Ptr<Entity> leftUnheard(Ptr<Entity> child) {
  if (child) {
    child->parentIs(nullptr);
    child->vorLeftParent();
  }
  return child;
}

// The walk over a map, the same for both kinds of collection.
template <class Map, class ElementOf>
KeyedOps::Walk walk(Map const& map, NboAttrLog::AnyBookmark& bookmark,
                    FunctionRef<KeyedOps::Step(void const*, void const*)> each, ElementOf&& elementOf) {
  using K = std::remove_cvref_t<decltype(map.begin()->key)>;
  // From the bookmark when it holds a key, without finding the start first: that steps over every
  // empty bucket before the first element, as many as a teardown or a sweep has emptied.
  auto it = bookmark.has() ? map.lowerBound(*static_cast<K const*>(bookmark.key())) : map.begin();
  bookmark.reset();
  // The key handed over is the iterator's own copy: it stays put whatever `each` does to the map.
  while (!it.atEnd()) {
    auto const& entry = *it;
    K const& key = it.key();
    // The element visited next is fetched while this one is sent: elements lie wherever they were
    // made, not in map order. Its first two lines hold what a child's send reads first (its
    // counts, its observers).
    if (auto const* const next = it.peekNext()) {
      char const* const element = static_cast<char const*>(elementOf(next->value));
      __builtin_prefetch(element);
      __builtin_prefetch(element + 64);
    }
    KeyedOps::Step const step = each(&key, elementOf(entry.value));
    if (step == KeyedOps::Step::stopHere) {
      bookmark.setKey(&key);
      return KeyedOps::Walk::stopped;
    }
    ++it;
    if (step == KeyedOps::Step::stopAfter) {
      if (it.atEnd()) return KeyedOps::Walk::stoppedAtEnd;
      bookmark.setKey(&it->key);
      return KeyedOps::Walk::stopped;
    }
  }
  return KeyedOps::Walk::end;
}

// The full send's walk over a map of values, `body(out, key, node)` writing each element's
// payload between the message's header and its end. Writing changes nothing in the map, so the
// walk takes the map's plain walk in place of an iterator.
template <class Map, class Body>
KeyedOps::Walk sendWalk(Map const& map, KeyedOps::Agent& agent, NboAttrLog::AnyBookmark& bookmark,
                        NboAttrLog::MsgHeader const& header, Body&& body) {
  using K = std::remove_cvref_t<decltype(map.begin()->key)>;
  K const* const from = bookmark.has() ? static_cast<K const*>(bookmark.key()) : nullptr;
  // The agent's output, at hand: the elements go as one run of messages under the header, and the
  // room left after each is asked of the run, as the agent's continueFlowOut would ask the output.
  Ptr<NboAttrLog::Out> const& outPtr = agent.connection()->outPtr();
  NboAttrLog::Out::Run run(*outPtr, header);
  bool stopped = false;
  K const* tooLarge = nullptr;
  // An element's message is a few dozen instructions once its writers are in line: every call
  // the visit makes is taken into it (their slow ways stay calls of the output).
  auto const* const next = map.walkFrom(from, [&](auto const& entry) __attribute__((flatten)) {
    run.beginMessage();
    body(outPtr, entry.key, entry.value);
    if (!outPtr->messageFits()) [[unlikely]] {
      // An element too large for the room now: the full send stops at it, blocked, until the room
      // comes.
      outPtr->dropMessage();
      tooLarge = &entry.key;
      return false;
    }
    run.endMessage();
    stopped = !run.hasSufficientBuffer();
    return !stopped;
  });
  if (tooLarge) {
    bookmark.setKey(tooLarge);
    if (NboAttrLog::FlowOut* const f = agent.flowOut()) f->vorDataBitsIs(f->vorDataBits() | NboAttrLog::FlowOut::kBlocked);
    return KeyedOps::Walk::stopped;
  }
  if (!stopped) {
    bookmark.reset();
    return KeyedOps::Walk::end;
  }
  if (!next) {
    bookmark.reset();
    return KeyedOps::Walk::stoppedAtEnd;
  }
  bookmark.setKey(&next->key);
  return KeyedOps::Walk::stopped;
}

// Removes `doomed(key, element)` elements by `remove(key)`, applying, until a walk removes nothing.
// The walk goes on past a removal at the entry that follows the removed key, whatever the
// observers of a removal change meanwhile.
template <class Map, class Doomed, class Remove>
void sweep(Map const& map, KeyedOps::Agent& agent, Doomed&& doomed, Remove&& remove) {
  using K = std::remove_cvref_t<decltype(map.begin()->key)>;
  U32 before;
  do {
    before = map.modCount();
    for (auto it = map.begin(); !it.atEnd(); ++it) {
      auto const& entry = *it;
      if (!doomed(entry.key, entry.value)) continue;
      K const key = entry.key;
      agent.whileApplying([&] { remove(key); });
    }
  } while (map.modCount() != before);
}

}  // namespace KeyedDetail

namespace KeyedDetail {

// What every value collection of E does alike: its values live in a ValueCollection<K, V> member
// and leave through the type's remover, which takes the key as KP.
template <class E, class K, class V, class KP>
class ValueOps : public KeyedOps {
 public:
  using Collection = ValueCollection<K, V>;
  constexpr ValueOps(Collection E::*member, V (E::*remover)(KP)) : member_(member), remover_(remover) {}

  U32 size(Entity const& e) const override { return of(e).size(); }
  U32 modCount(Entity const& e) const override { return of(e).modCount(); }
  bool contains(Entity const& e, void const* key) const override { return of(e).contains(k(key)); }
  void const* find(Entity const& e, void const* key) const override {
    auto const* node = of(e).node(k(key));
    return node ? &node->value() : nullptr;
  }
  void del(Entity& e, void const* key, FunctionRef<void(void const*)> removed) const override {
    V const value = (static_cast<E&>(e).*remover_)(k(key));
    removed(&value);
  }
  void removeAll(Entity& e) const override {
    const_cast<Collection&>(of(e)).forEachRemoved([&](K const& key) { (static_cast<E&>(e).*remover_)(key); });
  }
  Walk walk(Entity const& e, NboAttrLog::AnyBookmark& bookmark,
            FunctionRef<Step(void const*, void const*)> each) const override {
    return KeyedDetail::walk(of(e).map(), bookmark, each, [](auto const& node) -> void const* { return &node->value(); });
  }
  void mark(Entity& e, Agent&) const override {
    Collection& c = const_cast<Collection&>(of(e));
    // A fresh copy's collection, at the begin marker of its first full send, is empty: no walk.
    if (c.size() == 0) {
      c.markedAtMostIs(0);
      return;
    }
    for (auto const& entry : c) entry.value->vorMarkedForDeletionIs(true);
    c.markedAtMostIs(c.size());
  }
  void sweep(Entity& e, Agent& agent) const override {
    Collection& c = const_cast<Collection&>(of(e));
    if (c.markedAtMost() == 0) return;
    KeyedDetail::sweep(
        c.map(), agent, [](K const&, auto const& node) { return node->vorMarkedForDeletion(); },
        [&](K const& key) { (static_cast<E&>(e).*remover_)(key); });
    c.markedAtMostIs(0);
  }
  void clearMark(Entity const& e, void const* key) const override {
    Collection& c = const_cast<Collection&>(of(e));
    if (c.markedAtMost() == 0) return;
    auto* const node = c.node(k(key));
    if (!node || !node->vorMarkedForDeletion()) return;
    node->vorMarkedForDeletionIs(false);
    c.markedAtMostIs(c.markedAtMost() - 1);
  }
  void receiveChild(Agent&, AttrRow const&, Entity&, NboAttrLog::In&, void const*, std::size_t, U16) const override {}
  void readAnnouncedParams(Agent&, NboAttrLog::In&) const override {}
  Ptr<Entity> createFromList(Entity&, GenericIf::ArgList&, char const*) const override { return nullptr; }
  Ptr<GenericIfEntity::AttributeIterator> iterator(Entity const& e, AttrRow const& row, bool isConst,
                                                   void const* key) const override {
    auto const& map = of(e).map();
    VorType const* const keyType = row.key->descriptor();
    VorType const* const valueType = row.value->descriptor();
    return mapIterator(
        &e, map, key ? map.iteratorAt(k(key)) : map.begin(), [keyType](K const& element) { return wrap(keyType, element, true); },
        [valueType, isConst](typename Collection::Node const* node) { return wrap(valueType, node->value(), isConst); });
  }

 protected:
  static K const& k(void const* key) { return *static_cast<K const*>(key); }
  Collection const& of(Entity const& e) const { return static_cast<E const&>(e).*member_; }
  // A received element of a type whose setter takes two values for one (a double's zeros): the
  // stored element takes the received bits, as a received scalar does, that the copy be its
  // original's.
  void mirror(Entity const& e, K const& key, V const& received) const {
    auto* const node = of(e).node(key);
    if (!node) return;
    V stored = node->value();
    valueTraits<V>.mirror(&stored, &received);
    node->valueIs(stored);
  }
  // A received removal of `key`: applied, or in answer mode the local element sent instead.
  void receiveRemoval(Agent& agent, AttrRow const& row, Entity& e, K const& key, bool answer) const {
    if (answer) {
      agent.write(row, &key);
      return;
    }
    (static_cast<E&>(e).*remover_)(key);
  }

 private:
  Collection E::*member_;
  V (E::*remover_)(KP);
};

}  // namespace KeyedDetail

// A value collection of E: the member, the setter and the remover. KP and VP are how the setter
// takes the key and the value.
template <class E, class K, class V, class KP, class VP>
class ValueCollectionOps final : public KeyedDetail::ValueOps<E, K, V, KP> {
  using Base = KeyedDetail::ValueOps<E, K, V, KP>;
  using Base::k;

 public:
  using typename Base::Collection;
  constexpr ValueCollectionOps(Collection E::*member, void (E::*setter)(KP, VP), V (E::*remover)(KP))
      : Base(member, remover), setter_(setter) {}

  void set(Entity& e, void const* key, void const* value) const override {
    (static_cast<E&>(e).*setter_)(k(key), *static_cast<V const*>(value));
  }
  // A set carries the key and the value, a removal the key. The readers are taken in line, as
  // the sender's writers are.
  [[gnu::flatten]] void receiveElement(KeyedOps::Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in,
                                       bool removal, bool answer) const override {
    K const key = Wire<K>::read(in);
    if (removal) {
      if (!answer) in.expectEnd("a key");
      this->receiveRemoval(agent, row, e, key, answer);
      return;
    }
    if (answer) {
      Wire<V>::read(in);
      agent.write(row, &key);
      return;
    }
    if constexpr (valueTraits<V>.mirror != nullptr) {
      V const value = KeyedDetail::readLast<V>(in, "a value");
      (static_cast<E&>(e).*setter_)(key, value);
      this->mirror(e, key, value);
    } else {
      // The value read is the setter's argument itself, not a copy moved into it.
      (static_cast<E&>(e).*setter_)(key, KeyedDetail::readLast<V>(in, "a value"));
    }
    this->clearMark(e, &key);
  }
  KeyedOps::Walk sendWalk(KeyedOps::Agent& agent, Entity const& e, NboAttrLog::AnyBookmark& bookmark,
                          NboAttrLog::MsgHeader const& header) const override {
    return KeyedDetail::sendWalk(this->of(e).map(), agent, bookmark, header,
                                 [](Ptr<NboAttrLog::Out> const& out, K const& key, auto const& node) {
                                   Wire<K>::write(out, key);
                                   Wire<V>::write(out, node->value());
                                 });
  }
  char const* keyName() const override { return "vor_index"; }

 private:
  void (E::*setter_)(KP, VP);
};

// A value collection of E whose values carry their own key (member KeyOf of V): the member, the
// setter, which takes the value, and the remover, which takes the key.
template <class E, class K, class V, class KP, class VP, auto KeyOf>
class MemberCollectionOps final : public KeyedDetail::ValueOps<E, K, V, KP> {
  using Base = KeyedDetail::ValueOps<E, K, V, KP>;

 public:
  using typename Base::Collection;
  constexpr MemberCollectionOps(Collection E::*member, void (E::*setter)(VP), V (E::*remover)(KP), char const* keyName)
      : Base(member, remover), setter_(setter), keyName_(keyName) {}

  void set(Entity& e, void const*, void const* value) const override {
    (static_cast<E&>(e).*setter_)(*static_cast<V const*>(value));
  }
  // A set carries the value alone, a removal the key; the readers in line.
  [[gnu::flatten]] void receiveElement(KeyedOps::Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in,
                                       bool removal, bool answer) const override {
    if (removal) {
      K const key = Wire<K>::read(in);
      if (!answer) in.expectEnd("a key");
      this->receiveRemoval(agent, row, e, key, answer);
      return;
    }
    V value = Wire<V>::read(in);
    K const key = (value.*KeyOf)();
    if (answer) {
      agent.write(row, &key);
      return;
    }
    in.expectEnd("a value");
    if constexpr (valueTraits<V>.mirror != nullptr) {
      (static_cast<E&>(e).*setter_)(value);
      this->mirror(e, key, value);
    } else {
      (static_cast<E&>(e).*setter_)(std::move(value));
    }
    this->clearMark(e, &key);
  }
  // The value alone: the key is inside it.
  KeyedOps::Walk sendWalk(KeyedOps::Agent& agent, Entity const& e, NboAttrLog::AnyBookmark& bookmark,
                          NboAttrLog::MsgHeader const& header) const override {
    return KeyedDetail::sendWalk(this->of(e).map(), agent, bookmark, header,
                                 [](Ptr<NboAttrLog::Out> const& out, K const&, auto const& node) {
                                   Wire<V>::write(out, node->value());
                                 });
  }
  char const* keyName() const override { return keyName_; }
  bool keyedByValue() const override { return true; }

 private:
  void (E::*setter_)(VP);
  char const* keyName_;
};

// A collection of children of E: the member, the creator (find or make) and the remover. Made is
// what the creator returns (a Ptr or a ValidPtr of Child); KP is how they take the key; P are the
// children's other constructor parameters.
template <class E, class K, class Child, class Made, class KP, class... P>
class ChildCollectionOps final : public KeyedOps {
 public:
  using Collection = ChildCollection<K, Child>;
  constexpr ChildCollectionOps(Collection E::*member, Made (E::*creator)(KP, P...), Ptr<Child> (E::*remover)(KP),
                               char const* keyName, ChildRemount remount = ChildRemount::withoutOutput,
                               AbsentKeyStart absentKey = AbsentKeyStart::atEnd)
      : member_(member), creator_(creator), remover_(remover), keyName_(keyName), remount_(remount), absentKey_(absentKey) {}

  U32 size(Entity const& e) const override { return of(e).size(); }
  U32 modCount(Entity const& e) const override { return of(e).modCount(); }
  bool contains(Entity const& e, void const* key) const override { return of(e).contains(k(key)); }
  void const* find(Entity const& e, void const* key) const override {
    Entity const* const child = of(e).find(k(key));
    return child;
  }
  void set(Entity&, void const*, void const*) const override {}
  void del(Entity& e, void const* key, FunctionRef<void(void const*)> removed) const override {
    Ptr<Child> const child = (static_cast<E&>(e).*remover_)(k(key));
    Entity const* const entity = child.ptr();
    removed(entity);
  }
  void removeAll(Entity& e) const override {
    const_cast<Collection&>(of(e)).forEachRemoved([&](K const& key) { (static_cast<E&>(e).*remover_)(key); });
  }
  std::unique_ptr<NboAttrLog::AnyBookmark> newBookmark() const override {
    return std::make_unique<NboAttrLog::Bookmark<K>>();
  }
  Ptr<Entity> removeNextChild(Entity& e, NboAttrLog::AnyBookmark& after,
                              FunctionRef<bool(Entity const&)> heard) const override {
    auto const& map = of(e).map();
    // From the key removed last, never from the start: the buckets before it are those the
    // teardown emptied, and stepping over them at each removal would make a teardown quadratic in
    // the collection's size. From the key, a removal steps over the empty buckets up to the next
    // child alone, so that the whole teardown steps over each bucket once.
    auto it = after.has() ? map.lowerBound(k(after.key())) : map.begin();
    if (after.has() && !it.atEnd() && it->key == k(after.key())) ++it;
    if (it.atEnd()) return nullptr;
    auto const& entry = *it;
    K const key = entry.key;
    bool const notified = heard(*entry.value);
    after.setKey(&key);
    if (notified) return (static_cast<E&>(e).*remover_)(key);
    auto const taken = const_cast<Collection&>(of(e)).take(key);
    return KeyedDetail::leftUnheard(taken ? std::move(taken->value) : nullptr);
  }
  Walk walk(Entity const& e, NboAttrLog::AnyBookmark& bookmark,
            FunctionRef<Step(void const*, void const*)> each) const override {
    return KeyedDetail::walk(of(e).map(), bookmark, each, [](Ptr<Child> const& child) -> void const* {
      Entity const* const entity = child.ptr();
      return entity;
    });
  }
  void mark(Entity& e, Agent& agent) const override {
    for (auto const& entry : of(e))
      if (Agent* const a = agent.childAgentOf(entry.value.ptr())) a->flagIs(Agent::kSilencing, true);
  }
  void sweep(Entity& e, Agent& agent) const override {
    KeyedDetail::sweep(
        of(e).map(), agent,
        [&](K const&, Ptr<Child> const& child) {
          Agent const* const a = agent.childAgentOf(child.ptr());
          return !a || a->flag(Agent::kSilencing);
        },
        [&](K const& key) { (static_cast<E&>(e).*remover_)(key); });
  }
  // A child's mark is its agent's, lifted when its announcement binds the agent.
  void clearMark(Entity const&, void const*) const override {}
  Walk sendWalk(Agent&, Entity const&, NboAttrLog::AnyBookmark&, NboAttrLog::MsgHeader const&) const override {
    return Walk::end;
  }
  void receiveElement(Agent&, AttrRow const&, Entity&, NboAttrLog::In&, bool, bool) const override {}
  void receiveChild(Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in, void const* key,
                    std::size_t payloadStart, U16 wrappedIdAt) const override {
    // The children's other constructor parameters follow the key; the child's entity id comes
    // last (where a wrapped message says it is).
    std::tuple<std::remove_cvref_t<P>...> const params{KeyedDetail::readAnnouncedParam<std::remove_cvref_t<P>>(agent, in)...};
    if (wrappedIdAt != 0) in.skipTo(payloadStart + wrappedIdAt);
    EntityId const id = in.nextU64();
    in.expectEnd("a child's entity id");
    agent.receivedChildIdIs(id, row, key);
    auto const create = [&] {
      return std::apply([&](auto const&... p) { return (static_cast<E&>(e).*creator_)(k(key), p...); }, params);
    };
    try {
      Ptr<Child> child;
      {
        Child const* const existing = of(e).get(k(key));
        KeyedDetail::ChildAgentApplying const quiet(existing ? agent.childAgentOf(existing) : nullptr);
        child = create();
      }
      if (AttrLogTestHooks::receivedChild) AttrLogTestHooks::receivedChild(*child);
    } catch (NameInUseException const&) {
      // A child of that key that may not stand (made with other parameters): it goes, and the
      // announced one is made. The removal is applied like the sweep's, so that nothing goes back,
      // whether or not the creation's notification had lifted the applying flag already. An owner
      // that refuses new children keeps the one it has.
      checkMayMakeChild(e);
      agent.flagIs(Agent::kApplying, true);
      (static_cast<E&>(e).*remover_)(k(key));
      // The removed child's agent, stopped, gives up the id the announcement binds the new one to.
      agent.releaseStoppedChild(agent.receivedChildId());
      agent.flagIs(Agent::kApplying, true);
      create();
    }
  }
  void readAnnouncedParams(Agent& agent, NboAttrLog::In& in) const override {
    [[maybe_unused]] std::tuple<std::remove_cvref_t<P>...> const params{
        KeyedDetail::readAnnouncedParam<std::remove_cvref_t<P>>(agent, in)...};
  }
  Ptr<Entity> createFromList(Entity& e, GenericIf::ArgList& args, char const* attrName) const override {
    K const& key = args.next<K>(keyName_, descriptorOf<K>());
    // The other parameters by their position, by the names the child gives them.
    char const* names[sizeof...(P) + 1] = {};
    std::size_t n = 0;
    Child::vorTypeTable.forEachModelRow([&](AttrRow const& row) {
      if (row.constructorParam() && row.name != std::string_view(keyName_) && n < sizeof...(P)) names[n++] = row.name;
    });
    auto const params = EntityOps::nextArgs<std::remove_cvref_t<P>...>(args, names);
    args.finish(attrName);
    return std::apply([&](auto const&... p) { return Ptr<Entity>((static_cast<E&>(e).*creator_)(key, p...)); }, params);
  }
  char const* keyName() const override { return keyName_; }
  ChildRemount childRemount() const override { return remount_; }
  Ptr<GenericIfEntity::AttributeIterator> iterator(Entity const& e, AttrRow const& row, bool isConst,
                                                   void const* key) const override {
    auto const& map = of(e).map();
    VorType const* const keyType = row.key->descriptor();
    auto const at = !key ? map.begin() : absentKey_ == AbsentKeyStart::atNext ? map.lowerBound(k(key)) : map.iteratorAt(k(key));
    return mapIterator(
        &e, map, at, [keyType](K const& element) { return wrap(keyType, element, true); },
        [isConst](Ptr<Child> const& child) { return genericIfOf(child.ptr(), isConst); });
  }

 private:
  static K const& k(void const* key) { return *static_cast<K const*>(key); }
  Collection const& of(Entity const& e) const { return static_cast<E const&>(e).*member_; }

  Collection E::*member_;
  Made (E::*creator_)(KP, P...);
  Ptr<Child> (E::*remover_)(KP);
  char const* keyName_;
  ChildRemount remount_;
  AbsentKeyStart absentKey_;
};

// The operations of a single child attribute.
class ChildOps {
 public:
  using Agent = Entity::VorNboAttrLogSa;
  // Applies a received announcement: the child's constructor parameters, then its entity id
  // (where a wrapped message says it is).
  virtual void receive(Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in, std::size_t payloadStart,
                       U16 wrappedIdAt) const = 0;
  virtual Ptr<Entity> createFromList(Entity& e, GenericIf::ArgList& args, char const* attrName) const = 0;
  // Removes the child through the type's remover; the removed child, or none.
  virtual Ptr<Entity> remove(Entity& e) const = 0;
  // Takes the child out unheard, as a teardown's later passes do (KeyedOps::removeNextChild).
  virtual Ptr<Entity> removeUnheard(Entity& e) const = 0;

 protected:
  ~ChildOps() = default;
};

// A single child of E: the member, the creator (the child of these parameters) and the remover.
template <class E, class Child, class... P>
class SingleChildOps final : public ChildOps {
 public:
  constexpr SingleChildOps(Ptr<Child> E::*member, Ptr<Child> (E::*creator)(P...), Ptr<Child> (E::*remover)())
      : member_(member), creator_(creator), remover_(remover) {}

  void receive(Agent& agent, AttrRow const& row, Entity& e, NboAttrLog::In& in, std::size_t payloadStart,
               U16 wrappedIdAt) const override {
    std::tuple<std::remove_cvref_t<P>...> const params{KeyedDetail::readAnnouncedParam<std::remove_cvref_t<P>>(agent, in)...};
    if (wrappedIdAt != 0) in.skipTo(payloadStart + wrappedIdAt);
    EntityId const id = in.nextU64();
    in.expectEnd("a child's entity id");
    agent.receivedChildIdIs(id, row, nullptr);
    std::apply(
        [&](auto const&... p) {
          // A child held with other fixed parameters is replaced: it leaves its parent first, and
          // its agent, stopped, gives up the id the announcement binds the new one to, as a
          // collection's child does. (The creator then tells the observers once.) An owner that
          // refuses new children keeps the one it has.
          if (Child* const held = (static_cast<E const&>(e).*member_).ptr()) {
            void const* const requested[] = {&p...};
            if (constructorParamDifference(*held, requested, sizeof...(P), true).row) {
              checkMayMakeChild(e);
              held->vorLeftParent();
              agent.releaseStoppedChild(agent.receivedChildId());
            }
          }
          (static_cast<E&>(e).*creator_)(p...);
        },
        params);
  }
  Ptr<Entity> createFromList(Entity& e, GenericIf::ArgList& args, char const* attrName) const override {
    char const* names[sizeof...(P) + 1] = {};
    std::size_t n = 0;
    TypeTable const& table = Child::vorTypeTable;
    if (table.keyParam >= 0) names[n++] = table.rows[table.keyParam].name;
    table.forEachModelRow([&](AttrRow const& row) {
      if (row.constructorParam() && (table.keyParam < 0 || &row != &table.rows[table.keyParam]) &&
          n < sizeof...(P)) {
        names[n++] = row.name;
      }
    });
    auto const params = EntityOps::nextArgs<std::remove_cvref_t<P>...>(args, names);
    args.finish(attrName);
    return std::apply([&](auto const&... p) { return Ptr<Entity>((static_cast<E&>(e).*creator_)(p...)); }, params);
  }
  Ptr<Entity> remove(Entity& e) const override { return (static_cast<E&>(e).*remover_)(); }
  Ptr<Entity> removeUnheard(Entity& e) const override {
    return KeyedDetail::leftUnheard(std::exchange(static_cast<E&>(e).*member_, nullptr));
  }

 private:
  Ptr<Child> E::*member_;
  Ptr<Child> (E::*creator_)(P...);
  Ptr<Child> (E::*remover_)();
};

}  // namespace Vor
