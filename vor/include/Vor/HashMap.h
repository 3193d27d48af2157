// Hash map with an iteration order fixed by its keys alone, whose iterators survive changes to the
// map.
//
// Order: entries are visited in ascending order of bitReverse(hash(key)); entries whose reversed
// hashes are equal are visited in ascending key order (Key::operator<). The order does not depend
// on the history of insertions, on the table size or on growth.
//
// Layout: a power-of-two array of buckets, indexed by the top bits of the reversed hash. Bucket i
// therefore holds exactly the entries whose reversed hash starts with the bits of i, so walking the
// buckets in index order walks the map in order, provided each bucket keeps its chain sorted by
// (reversed hash, key). Doubling the table splits bucket i into buckets 2i and 2i+1 on the next bit
// of the reversed hash; in a sorted chain all entries with that bit clear come first, so a split is
// one cut of the chain and keeps everything sorted. The table doubles when the load factor exceeds
// one; it never shrinks, except that clear() releases it.
//
// Iterators remember the key they stand on and the map's modification count. When they are next
// dereferenced, incremented or compared after the map changed, they look their key up again:
//  - the key is still there: the iterator carries on from it;
//  - the key was removed: the iterator stands in the gap the key left, before the first entry
//    that follows the removed key. Incrementing or dereferencing moves it onto that entry, so an
//    entry removed under an iterator never makes the walk skip its successor. Comparing does not
//    move it.
// Put simply: after visiting key K, an increment always reaches the first entry present at that
// moment that comes after K in map order. Entries inserted after the iterator's position are
// therefore visited and entries inserted before it are not, whatever rehashing happened meanwhile.
#pragma once

#include <bit>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Vor/Pool.h"
#include "Vor/Types.h"

namespace Vor {

// Reverses the order of the 32 bits of x: bit 0 becomes bit 31 and so on.
[[gnu::always_inline]] inline U32 bitReverse(U32 x) {
  // The bytes in reverse order, then the bits of each byte.
  x = __builtin_bswap32(x);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  return ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
}

// Spreads a 64-bit value over 32 bits: the high half folded in, then the 32-bit finalizer of
// MurmurHash3, so that nearby values (consecutive ports, vlans) spread over the whole range.
inline U32 mixHash(U64 x) {
  U32 h = static_cast<U32>(x ^ (x >> 32));
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// Hash of a key: by default the key's own hash().
template <class Key>
struct DefaultHash {
  U32 operator()(Key const& key) const { return key.hash(); }
};

// Integers hash to themselves, widened to 32 bits; 64-bit integers fold their high half onto the
// low half, so small values still hash to themselves.
template <std::integral Key>
struct DefaultHash<Key> {
  U32 operator()(Key key) const {
    if constexpr (sizeof(Key) <= sizeof(U32)) {
      return static_cast<U32>(key);
    } else {
      auto const bits = static_cast<U64>(key);
      return static_cast<U32>(bits) ^ static_cast<U32>(bits >> 32);
    }
  }
};

// Enumerations hash as their underlying integer.
template <class Key>
  requires std::is_enum_v<Key>
struct DefaultHash<Key> {
  U32 operator()(Key key) const {
    return DefaultHash<std::underlying_type_t<Key>>()(static_cast<std::underlying_type_t<Key>>(key));
  }
};

// The nodes of a map that holds its values: each node is the map's own, made and freed by it.
// A map's node type has its entry (the key and the value the iteration shows), its reversed hash
// and the link to the next node of its bucket; the map makes nodes with make() and lets go of
// one it unlinked with remove(), which first moves the value into `removed` when that is given.
template <class Key, class Value>
struct MapNodes {
  struct Entry {
    Key const key;
    Value value;
  };
  struct Node {
    Entry entry;
    U32 reversedHash;  // bitReverse(hash(entry.key)): the first sort key
    Node* next;        // the next node of the same bucket, later in map order

    // Nodes and bucket arrays come from the framework's pool of small blocks.
    static void* operator new(std::size_t size) { return Pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { Pool::deallocate(p, size); }
  };
  static constexpr bool kCopyable = true;
  template <class... A>
  static Node* make(U32 reversedHash, Key const& key, Node* next, A&&... value) {
    return new Node{Entry{key, Value(std::forward<A>(value)...)}, reversedHash, next};
  }
  static void remove(Node* node, Value* removed) {
    if (removed != nullptr) *removed = std::move(node->entry.value);
    delete node;
  }
};

template <class Key, class Value, class HashFn = DefaultHash<Key>, class Nodes = MapNodes<Key, Value>>
class HashMap {
 public:
  using Entry = typename Nodes::Entry;

 private:
  using Node = typename Nodes::Node;
  using Buckets = std::vector<Node*, Pool::Allocator<Node*>>;

  template <bool kConst>
  class IteratorImpl;

 public:
  using iterator = IteratorImpl<false>;
  using const_iterator = IteratorImpl<true>;

  explicit HashMap(HashFn hash = HashFn()) : hash_(std::move(hash)) {}

  // A copy holds the same entries; its modification count starts at its size (one per insertion).
  HashMap(HashMap const& other)
    requires Nodes::kCopyable && std::copy_constructible<Key> && std::copy_constructible<Value>
      : buckets_(other.buckets_.size(), nullptr),
        bucketBits_(other.bucketBits_),
        size_(other.size_),
        modCount_(other.size_),
        hash_(other.hash_) {
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
      Node** tail = &buckets_[i];
      for (Node const* from = other.buckets_[i]; from != nullptr; from = from->next) {
        *tail = Nodes::make(from->reversedHash, from->entry.key, nullptr, from->entry.value);
        tail = &(*tail)->next;
      }
    }
  }

  // The new map counts one insertion per entry taken over; the source counts one removal per
  // entry given away, so iterators still pointing into it find it empty.
  HashMap(HashMap&& other) noexcept
      : buckets_(std::move(other.buckets_)),
        bucketBits_(other.bucketBits_),
        size_(other.size_),
        modCount_(other.size_),
        hash_(other.hash_) {
    other.forgetEntries();
  }

  HashMap& operator=(HashMap const& other)
    requires Nodes::kCopyable && std::copy_constructible<Key> && std::copy_constructible<Value>
  {
    if (this != &other) *this = HashMap(other);
    return *this;
  }

  HashMap& operator=(HashMap&& other) noexcept {
    if (this == &other) return *this;
    clear();
    buckets_ = std::move(other.buckets_);
    bucketBits_ = other.bucketBits_;
    size_ = other.size_;
    modCount_ += other.size_;
    hash_ = other.hash_;
    other.forgetEntries();
    return *this;
  }

  ~HashMap() { deleteChains(buckets_); }

  U32 size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Incremented on every insertion of a new key and every removal; replacing the value of an
  // existing key does not count.
  U32 modCount() const { return modCount_; }

  Value* find(Key const& key) {
    Node* node = nodeAt(key);
    return node != nullptr ? &node->entry.value : nullptr;
  }
  Value const* find(Key const& key) const {
    Node const* node = nodeAt(key);
    return node != nullptr ? &node->entry.value : nullptr;
  }
  bool contains(Key const& key) const { return nodeAt(key) != nullptr; }

  // Inserts key with value, or replaces the value of key if present. Returns the stored value and
  // whether the key was newly inserted.
  std::pair<Value*, bool> insert(Key const& key, Value value) {
    auto const [node, inserted] = findOrAdd(key, std::move(value));
    if (!inserted) node->entry.value = std::move(value);
    return {&node->entry.value, inserted};
  }

  // The value of key, inserting a default-constructed one first if key is absent.
  Value& findOrInsert(Key const& key) { return findOrAdd(key).first->entry.value; }

  // The node of key, or a new one made of `value` (the arguments of its value, or of the node)
  // when key is absent: the key is hashed and its bucket walked once either way. Whether it was
  // made.
  template <class... A>
  std::pair<Node*, bool> findOrAdd(Key const& key, A&&... value) {
    U32 const reversedHash = reversedHashOf(key);
    if (buckets_.empty()) {
      buckets_.assign(std::size_t{1} << kInitialBucketBits, nullptr);
      bucketBits_ = kInitialBucketBits;
    }
    Node** const link = linkForNew(reversedHash, key);
    if (isAt(*link, reversedHash, key)) return {*link, false};
    Node* const node = Nodes::make(reversedHash, key, *link, std::forward<A>(value)...);
    *link = node;
    lastMade_ = node;
    ++size_;
    ++modCount_;
    if (size_ > buckets_.size() && bucketBits_ < 32) grow();
    return {node, true};
  }

  // Removes key. If removed is given, the value is moved into it. Returns whether key was present.
  bool erase(Key const& key, Value* removed = nullptr) {
    Node* const node = unlink(key);
    if (node == nullptr) return false;
    // The map is consistent before the value goes away: its destructor may look at the map.
    Nodes::remove(node, removed);
    return true;
  }

  // An entry taken out of the map and kept by its holder, who lets go of it as the map would have:
  // its key and value stay where they are until then, whoever refers to them.
  class Taken {
   public:
    Taken(Taken&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    Taken& operator=(Taken&&) = delete;
    ~Taken() {
      if (node_ != nullptr) Nodes::remove(node_, nullptr);
    }
    explicit operator bool() const { return node_ != nullptr; }
    Entry& operator*() const { return node_->entry; }
    Entry* operator->() const { return &node_->entry; }

   private:
    friend class HashMap;
    explicit Taken(Node* node) : node_(node) {}
    Node* node_;
  };

  // Removes key as erase does, the entry handed over (empty when key is absent): what tells of the
  // removal may go on reading its key, which may be the key it was handed.
  Taken take(Key const& key) { return Taken(unlink(key)); }

  // Removes every entry, counting each removal, and releases the bucket array.
  void clear() {
    Buckets buckets = std::move(buckets_);
    forgetEntries();
    deleteChains(buckets);
  }

  iterator begin() { return iterator(this, firstNodeFrom(0)); }
  iterator end() { return iterator(this, nullptr); }
  const_iterator begin() const { return const_iterator(this, firstNodeFrom(0)); }
  const_iterator end() const { return const_iterator(this, nullptr); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  // The first entry that is not before key in map order: the entry of key if present, otherwise
  // the entry that would follow it. Resumes a walk bookmarked by key.
  iterator lowerBound(Key const& key) { return iterator(this, lowerBoundNode(key)); }
  const_iterator lowerBound(Key const& key) const { return const_iterator(this, lowerBoundNode(key)); }

  // The entry of key, or end() if key is absent.
  iterator iteratorAt(Key const& key) { return iterator(this, nodeAt(key)); }
  const_iterator iteratorAt(Key const& key) const { return const_iterator(this, nodeAt(key)); }

  // A walk in map order that nothing changes the map during: from the first entry not before
  // `*from` (the start when null), `visit(entry)` for each entry while it returns true. Returns the
  // entry that follows the one it stopped after, null at the end. Without an iterator's key copy
  // and change checks, for the walks that only read.
  template <class Visit>
  Entry const* walkFrom(Key const* from, Visit&& visit) const {
    if (buckets_.empty()) return nullptr;
    std::size_t const count = buckets_.size();
    std::size_t bucket = 0;
    if (from) {
      // The rest of the bookmark's bucket first.
      U32 const reversedHash = reversedHashOf(*from);
      bucket = bucketOf(reversedHash);
      for (Node const* node = firstInBucketNotBefore(reversedHash, *from); node != nullptr; node = node->next) {
        if (!visit(node->entry)) return entryAfter(node, bucket);
      }
      ++bucket;
    }
    // Then a group of buckets at a time: which of them hold a chain is one word, whose bits the
    // walk takes in turn, so that it does not branch on every bucket (about half of them are empty,
    // in no order a branch could learn). The count of buckets is a multiple of the group's.
    static_assert((std::size_t{1} << kInitialBucketBits) % kGroup == 0);
    for (std::size_t base = bucket & ~(kGroup - 1); base < count; base += kGroup) {
      U32 held = 0;
#pragma GCC unroll 8
      for (std::size_t i = 0; i < kGroup; ++i) held |= U32(buckets_[base + i] != nullptr) << i;
      held &= ~U32(0) << (bucket > base ? bucket - base : 0);
      fetchGroupAhead(base);
      while (held != 0) {
        std::size_t const at = base + static_cast<std::size_t>(std::countr_zero(held));
        held &= held - 1;
        Node const* node = buckets_[at];
        do {
          if (!visit(node->entry)) return entryAfter(node, at);
          node = node->next;
        } while (node != nullptr);
      }
    }
    return nullptr;
  }

 private:
  static constexpr U32 kInitialBucketBits = 3;
  static constexpr std::size_t kWalkAhead = 32;
  // The buckets a walk in map order takes at once.
  static constexpr std::size_t kGroup = 8;
  // Where a node keeps its link. (A node need not be of standard layout, but it has no virtual
  // base: the offset is the same in every node.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static constexpr std::size_t kNextAt = offsetof(Node, next);
#pragma GCC diagnostic pop

  U32 reversedHashOf(Key const& key) const { return bitReverse(static_cast<U32>(hash_(key))); }

  // Unlinks the node of key, counted as a removal; null when key is absent. (key may refer into the
  // node, so it is not used once the node is found.)
  Node* unlink(Key const& key) {
    if (buckets_.empty()) return nullptr;
    U32 const reversedHash = reversedHashOf(key);
    Node** link = linkFor(reversedHash, key);
    Node* node = *link;
    if (!isAt(node, reversedHash, key)) return nullptr;
    *link = node->next;
    if (node == lastMade_) lastMade_ = nullptr;
    --size_;
    ++modCount_;
    return node;
  }

  // The bucket holding reversedHash: its top bucketBits_ bits. Only valid while buckets exist.
  std::size_t bucketOf(U32 reversedHash) const { return reversedHash >> (32 - bucketBits_); }

  // Whether node comes before (reversedHash, key) in map order.
  static bool precedes(Node const& node, U32 reversedHash, Key const& key) {
    if (node.reversedHash != reversedHash) return node.reversedHash < reversedHash;
    return node.entry.key < key;
  }

  // Whether node, known not to precede (reversedHash, key), is the entry of key.
  static bool isAt(Node const* node, U32 reversedHash, Key const& key) {
    return node != nullptr && node->reversedHash == reversedHash && !(key < node->entry.key);
  }

  // The link (bucket head or next field) where (reversedHash, key) is or would be inserted: it
  // points to the entry of key or to the first node after it in the bucket.
  Node** linkFor(U32 reversedHash, Key const& key) {
    Node** link = &buckets_[bucketOf(reversedHash)];
    while (*link != nullptr && precedes(**link, reversedHash, key)) link = &(*link)->next;
    return link;
  }

  // linkFor for findOrAdd: the chain is walked from the node made last when that node is in the
  // same bucket and precedes the key, as it does for every key when keys arrive in map order (a
  // copy receiving its original's entries): the walk then starts at the chain's end.
  Node** linkForNew(U32 reversedHash, Key const& key) {
    std::size_t const bucket = bucketOf(reversedHash);
    Node** link = &buckets_[bucket];
    if (lastMade_ != nullptr && bucketOf(lastMade_->reversedHash) == bucket && precedes(*lastMade_, reversedHash, key)) {
      link = &lastMade_->next;
    }
    while (*link != nullptr && precedes(**link, reversedHash, key)) link = &(*link)->next;
    return link;
  }

  // The first node of the bucket of reversedHash that does not precede (reversedHash, key).
  Node* firstInBucketNotBefore(U32 reversedHash, Key const& key) const {
    Node* node = buckets_[bucketOf(reversedHash)];
    while (node != nullptr && precedes(*node, reversedHash, key)) node = node->next;
    return node;
  }

  Node* nodeAt(Key const& key) const {
    if (buckets_.empty()) return nullptr;
    U32 const reversedHash = reversedHashOf(key);
    Node* node = firstInBucketNotBefore(reversedHash, key);
    return isAt(node, reversedHash, key) ? node : nullptr;
  }

  Node* lowerBoundNode(Key const& key) const { return lowerBoundNode(reversedHashOf(key), key); }

  // The first node of the whole map that does not precede (reversedHash, key).
  Node* lowerBoundNode(U32 reversedHash, Key const& key) const {
    if (buckets_.empty()) return nullptr;
    Node* node = firstInBucketNotBefore(reversedHash, key);
    return node != nullptr ? node : firstNodeFrom(bucketOf(reversedHash) + 1);
  }

  // Fetches ahead of a walk over the buckets that stands at `bucket`: the head of the bucket
  // kWalkAhead buckets on, and the second node of the bucket half as far on, whose head was fetched
  // then. (A walk in map order visits nodes that lie wherever they were made; most chains hold one
  // or two nodes.) Nothing here branches on what it reads: a branch on a node still on its way
  // would hold the walk up for it. An empty bucket's null is fetched for nothing, harmlessly.
  [[gnu::always_inline]] static void fetchAhead(Buckets const& buckets, std::size_t bucket) {
    std::size_t const count = buckets.size();
    if (bucket + kWalkAhead < count) __builtin_prefetch(buckets[bucket + kWalkAhead]);
    if (bucket + kWalkAhead / 2 < count) fetchSecond(buckets[bucket + kWalkAhead / 2]);
  }

  // fetchAhead for the group of buckets at `base` at once: the heads of the group kWalkAhead
  // buckets on, and the second nodes of the group half as far on.
  [[gnu::always_inline]] void fetchGroupAhead(std::size_t base) const {
    std::size_t const count = buckets_.size();
    if (base + kWalkAhead + kGroup <= count) {
#pragma GCC unroll 8
      for (std::size_t i = 0; i < kGroup; ++i) __builtin_prefetch(buckets_[base + kWalkAhead + i]);
    }
    if (base + kWalkAhead / 2 + kGroup <= count) {
#pragma GCC unroll 8
      for (std::size_t i = 0; i < kGroup; ++i) fetchSecond(buckets_[base + kWalkAhead / 2 + i]);
    }
  }

  // Fetches the node after `head` (a bucket's head, fetched before), if any. The head's link, or a
  // null of our own for an empty bucket, is chosen by arithmetic: a branch here would be taken at
  // random.
  [[gnu::always_inline]] static void fetchSecond(Node const* head) {
    static Node* const kNoNext = nullptr;
    std::uintptr_t const some = std::uintptr_t(0) - std::uintptr_t(head != nullptr);
    std::uintptr_t const link = (reinterpret_cast<std::uintptr_t>(head) + kNextAt) & some;
    __builtin_prefetch(*reinterpret_cast<Node* const*>(link | (reinterpret_cast<std::uintptr_t>(&kNoNext) & ~some)));
  }

  // The entry after `node` of bucket `bucket`, null at the end of the map.
  Entry const* entryAfter(Node const* node, std::size_t bucket) const {
    Node const* const next = node->next != nullptr ? node->next : firstNodeFrom(bucket + 1);
    return next ? &next->entry : nullptr;
  }

  // The head of the first non-empty bucket at or after index bucket, fetching ahead.
  Node* firstNodeFrom(std::size_t bucket) const {
    std::size_t const count = buckets_.size();
    for (; bucket < count; ++bucket) {
      fetchAhead(buckets_, bucket);
      if (buckets_[bucket] != nullptr) return buckets_[bucket];
    }
    return nullptr;
  }

  Node* nextNode(Node const* node) const {
    return node->next != nullptr ? node->next : firstNodeFrom(bucketOf(node->reversedHash) + 1);
  }

  // Doubles the bucket array: bucket i splits into 2i (next bit of the reversed hash clear) and
  // 2i+1 (bit set). Nodes stay where they are in memory; only chains are cut.
  void grow() {
    U32 const splitBit = U32{1} << (31 - bucketBits_);
    Buckets grown(buckets_.size() * 2, nullptr);
    std::size_t const count = buckets_.size();
    for (std::size_t i = 0; i < count; ++i) {
      fetchAhead(buckets_, i);
      Node** cut = &buckets_[i];
      while (*cut != nullptr && ((*cut)->reversedHash & splitBit) == 0) cut = &(*cut)->next;
      grown[2 * i + 1] = *cut;
      *cut = nullptr;
      grown[2 * i] = buckets_[i];
    }
    buckets_ = std::move(grown);
    ++bucketBits_;
  }

  // Drops all entries without deleting them (they have been handed elsewhere); each counts as a
  // removal.
  void forgetEntries() {
    lastMade_ = nullptr;
    buckets_.clear();
    buckets_.shrink_to_fit();
    bucketBits_ = 0;
    modCount_ += size_;
    size_ = 0;
  }

  static void deleteChains(Buckets const& buckets) {
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      fetchAhead(buckets, i);
      Node* node = buckets[i];
      while (node != nullptr) {
        Node* next = node->next;
        Nodes::remove(node, nullptr);
        node = next;
      }
    }
  }

  Buckets buckets_;
  U32 bucketBits_ = 0;  // log2(buckets_.size()); 0 while there are no buckets
  U32 size_ = 0;
  U32 modCount_ = 0;
  Node* lastMade_ = nullptr;  // the node findOrAdd made last, while it is in the map
  [[no_unique_address]] HashFn hash_;
};

template <class Key, class Value, class HashFn, class Nodes>
template <bool kConst>
class HashMap<Key, Value, HashFn, Nodes>::IteratorImpl {
  using Map = std::conditional_t<kConst, HashMap const, HashMap>;

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using reference = std::conditional_t<kConst, Entry const&, Entry&>;
  using pointer = std::conditional_t<kConst, Entry const*, Entry*>;

  IteratorImpl() = default;

  operator IteratorImpl<true>() const
    requires(!kConst)
  {
    IteratorImpl<true> result;
    result.map_ = map_;
    result.node_ = node_;
    result.key_ = key_;
    result.reversedHash_ = reversedHash_;
    result.seenModCount_ = seenModCount_;
    result.inGap_ = inGap_;
    return result;
  }

  reference operator*() const {
    refind();
    leaveGap();
    assert(node_ != nullptr && "dereferencing the end of a HashMap");
    return node_->entry;
  }
  pointer operator->() const { return &**this; }

  // Whether the iterator stands at the end, as a comparison with end() says.
  bool atEnd() const {
    refind();
    return node_ == nullptr;
  }
  // The key of the entry the iterator was last moved onto: its own copy, which stays put while the
  // map changes (a dereference first, so that it is the entry's).
  Key const& key() const { return *key_; }

  // The entry an increment moves onto, the iterator left where it stands: for a walk that fetches
  // what it visits next. Null at the end.
  pointer peekNext() const {
    refind();
    Node* const next = inGap_ || node_ == nullptr ? node_ : map_->nextNode(node_);
    return next != nullptr ? &next->entry : nullptr;
  }

  IteratorImpl& operator++() {
    refind();
    if (inGap_) {
      leaveGap();  // the entry after the removed key has not been visited yet
    } else if (node_ != nullptr) {
      node_ = map_->nextNode(node_);
      rememberNode();
    }
    return *this;
  }
  IteratorImpl operator++(int) {
    IteratorImpl before = *this;
    ++*this;
    return before;
  }

  // Equal when both stand before the same entry (or both at the end); a gap left by a removed key
  // equals an iterator on the entry that follows it. Comparing never moves an iterator.
  friend bool operator==(IteratorImpl const& a, IteratorImpl const& b) {
    a.refind();
    b.refind();
    return a.node_ == b.node_;
  }

 private:
  friend class HashMap;
  friend class IteratorImpl<!kConst>;

  IteratorImpl(Map* map, Node* node) : map_(map), node_(node), seenModCount_(map->modCount_) {
    rememberNode();
  }

  // Takes node_ as the position: remembers its key for finding it again.
  void rememberNode() const {
    inGap_ = false;
    if (node_ != nullptr) {
      key_.emplace(node_->entry.key);
      reversedHash_ = node_->reversedHash;
    } else {
      key_.reset();
    }
  }

  // If the map changed since node_ was known good, looks the remembered key up again. node_ becomes
  // the entry of that key, or the entry after it if it was removed (then inGap_ is set).
  void refind() const {
    if (!key_ || seenModCount_ == map_->modCount_) return;  // at the end, or nothing changed
    node_ = map_->lowerBoundNode(reversedHash_, *key_);
    inGap_ = !isAt(node_, reversedHash_, *key_);
    seenModCount_ = map_->modCount_;
  }

  // Moves from the gap onto the entry after it.
  void leaveGap() const {
    if (inGap_) rememberNode();
  }

  Map* map_ = nullptr;
  mutable Node* node_ = nullptr;     // the current entry (the one after the gap while inGap_)
  mutable std::optional<Key> key_;   // key of the position; empty at the end
  mutable U32 reversedHash_ = 0;     // reversed hash of key_
  mutable U32 seenModCount_ = 0;     // map's modCount when node_ was last known good
  mutable bool inGap_ = false;       // key_ was removed; node_ is the entry that followed it
};

}  // namespace Vor
