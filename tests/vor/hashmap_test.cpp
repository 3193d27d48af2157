#include "Vor/HashMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Vor::bitReverse;
using Vor::HashMap;

// A hash chosen at run time, so one test body can run against several collision patterns.
struct TableHash {
  U32 (*fn)(int) = nullptr;
  U32 operator()(int key) const { return fn(key); }
};

using TestMap = HashMap<int, int, TableHash>;

struct NamedHash {
  char const* name;
  U32 (*fn)(int);
};
void PrintTo(NamedHash const& hash, std::ostream* out) { *out << hash.name; }

// Hashes with very different collision patterns: spread, few distinct values, one value, and
// values that differ only in their high bits (which the reversal turns into low bits, so every key
// lands in the same bucket while reversed hashes still differ).
NamedHash const kHashes[] = {
    {"identity", [](int k) { return static_cast<U32>(k); }},
    {"mod7", [](int k) { return static_cast<U32>(k % 7); }},
    {"constant", [](int) { return 0x5A5A5A5Au; }},
    {"highBitsOnly", [](int k) { return static_cast<U32>(k) << 22; }},
    {"multiplicative", [](int k) { return static_cast<U32>(k) * 2654435761u; }},
};

// Map order, computed independently of the map.
struct MapOrder {
  TableHash hash;
  bool operator()(int a, int b) const {
    U32 const ra = bitReverse(hash(a));
    U32 const rb = bitReverse(hash(b));
    return ra != rb ? ra < rb : a < b;
  }
};

template <class Map>
std::vector<int> keysInIterationOrder(Map const& map) {
  std::vector<int> keys;
  for (auto const& entry : map) keys.push_back(entry.key);
  return keys;
}

TEST(BitReverseTest, ReversesAllThirtyTwoBits) {
  struct Case {
    U32 in;
    U32 out;
  };
  Case const cases[] = {
      {0x00000000u, 0x00000000u}, {0x00000001u, 0x80000000u}, {0x80000000u, 0x00000001u},
      {0x00000002u, 0x40000000u}, {0x0000FFFFu, 0xFFFF0000u}, {0x12345678u, 0x1E6A2C48u},
      {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x0000000Fu, 0xF0000000u}, {0x00010000u, 0x00008000u},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(bitReverse(c.in), c.out) << std::hex << c.in;
    EXPECT_EQ(bitReverse(c.out), c.in) << std::hex << c.out;
  }
}

TEST(BitReverseTest, IsAnInvolutionThatMovesEachBitToItsMirror) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    U32 const x = rng();
    U32 const r = bitReverse(x);
    ASSERT_EQ(bitReverse(r), x);
    for (int bit = 0; bit < 32; ++bit) {
      ASSERT_EQ((x >> bit) & 1u, (r >> (31 - bit)) & 1u) << std::hex << x << " bit " << bit;
    }
  }
}

struct Name {
  std::string text;
  U32 hash() const { return static_cast<U32>(text.size()); }
  bool operator<(Name const& other) const { return text < other.text; }
};

enum class Colour : U8 { red = 3, green = 200 };

TEST(DefaultHashTest, IntegersHashToThemselvesWidenedOrFolded) {
  EXPECT_EQ(Vor::DefaultHash<int>()(42), 42u);
  EXPECT_EQ(Vor::DefaultHash<S32>()(-1), 0xFFFFFFFFu);
  EXPECT_EQ(Vor::DefaultHash<U16>()(U16{65535}), 65535u);
  EXPECT_EQ(Vor::DefaultHash<U64>()(U64{5}), 5u);
  EXPECT_EQ(Vor::DefaultHash<U64>()(0x0000000100000002ull), 3u);
  EXPECT_EQ(Vor::DefaultHash<U64>()(0xFFFFFFFF00000000ull), 0xFFFFFFFFu);
  EXPECT_EQ(Vor::DefaultHash<S64>()(S64{7}), 7u);
  EXPECT_EQ(Vor::DefaultHash<Colour>()(Colour::green), 200u);
}

TEST(DefaultHashTest, ClassKeysUseTheirOwnHashAndOrder) {
  HashMap<Name, int> map;
  for (char const* text : {"ccc", "a", "bb", "b", "aaa", "dd"}) map.insert(Name{text}, 0);
  // Hashes are the lengths 1, 2, 3: reversed, 1 (0x80000000) < 3 (0xC0000000) and 2 (0x40000000)
  // comes first.
  std::vector<std::string> order;
  for (auto const& entry : map) order.push_back(entry.key.text);
  EXPECT_EQ(order, (std::vector<std::string>{"bb", "dd", "a", "b", "aaa", "ccc"}));
  EXPECT_TRUE(map.contains(Name{"dd"}));
  EXPECT_FALSE(map.contains(Name{"d"}));
}

class HashMapModelTest : public ::testing::TestWithParam<NamedHash> {
 protected:
  TableHash hash() const { return TableHash{GetParam().fn}; }
};

// Random inserts, replacements and erases, checked against an ordered reference model: iteration
// order, lookups, size and the modification count.
TEST_P(HashMapModelTest, IterationOrderAndContentsFollowTheModel) {
  std::mt19937 rng(1234);
  TestMap map(hash());
  std::map<int, int, MapOrder> model(MapOrder{hash()});
  U32 expectedModCount = 0;

  auto checkAgainstModel = [&](int step) {
    std::vector<int> expected;
    for (auto const& [key, value] : model) expected.push_back(key);
    ASSERT_EQ(keysInIterationOrder(map), expected) << "step " << step;
    ASSERT_EQ(map.size(), model.size());
    ASSERT_EQ(map.modCount(), expectedModCount);
    for (auto const& [key, value] : model) {
      int const* found = map.find(key);
      ASSERT_NE(found, nullptr) << key;
      ASSERT_EQ(*found, value) << key;
    }
  };

  for (int step = 0; step < 6000; ++step) {
    int const key = static_cast<int>(rng() % 700);
    int const value = static_cast<int>(rng());
    bool const present = model.count(key) != 0;
    switch (rng() % 5) {
      case 0:
      case 1: {  // insert or replace
        auto const [stored, inserted] = map.insert(key, value);
        ASSERT_EQ(inserted, !present);
        ASSERT_EQ(*stored, value);
        model[key] = value;
        if (!present) ++expectedModCount;
        break;
      }
      case 2: {  // find or insert
        int& stored = map.findOrInsert(key);
        ASSERT_EQ(stored, present ? model[key] : 0);
        stored = value;
        model[key] = value;
        if (!present) ++expectedModCount;
        break;
      }
      default: {  // erase, present or not
        int removed = -1;
        ASSERT_EQ(map.erase(key, &removed), present);
        if (present) {
          ASSERT_EQ(removed, model[key]);
          model.erase(key);
          ++expectedModCount;
        } else {
          ASSERT_EQ(removed, -1);
        }
        break;
      }
    }
    ASSERT_EQ(map.contains(key), model.count(key) != 0);
    if (step % 101 == 0) checkAgainstModel(step);
  }
  checkAgainstModel(-1);
}

// Keys inserted in map order, as a copy receives its original's entries, some of them erased as
// soon as they are made and made again; then the plain walk from every bookmark, stopped after a few
// entries, against the model.
TEST_P(HashMapModelTest, InsertionsInMapOrderAndThePlainWalkFollowTheModel) {
  std::vector<int> keys(900);
  for (int i = 0; i < 900; ++i) keys[std::size_t(i)] = i;
  std::sort(keys.begin(), keys.end(), MapOrder{hash()});
  TestMap map(hash());
  std::vector<int> expected;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    int const key = keys[i];
    ASSERT_TRUE(map.insert(key, key).second);
    if (i % 7 == 3) {
      ASSERT_TRUE(map.erase(key));
    }
    if (i % 14 == 3) {
      ASSERT_TRUE(map.insert(key, key).second);
    }
    if (i % 7 != 3 || i % 14 == 3) expected.push_back(key);
  }
  ASSERT_EQ(keysInIterationOrder(map), expected);
  for (std::size_t from = 0; from < keys.size(); from += 37) {
    std::vector<int> walked;
    auto const* next = map.walkFrom(&keys[from], [&](auto const& entry) {
      walked.push_back(entry.key);
      return walked.size() < 5;
    });
    auto const start = std::lower_bound(expected.begin(), expected.end(), keys[from], MapOrder{hash()});
    std::size_t const left = std::size_t(expected.end() - start);
    ASSERT_EQ(walked, std::vector<int>(start, start + std::ptrdiff_t(std::min<std::size_t>(5, left)))) << from;
    if (left > 5) {
      ASSERT_NE(next, nullptr);
      ASSERT_EQ(next->key, *(start + 5));
    } else {
      ASSERT_EQ(next, nullptr);
    }
  }
}

// Random walks while the map changes under the iterator. The whole contract in one rule: after
// the iterator has shown key K, incrementing shows the first key present at that moment that comes
// after K in map order; dereferencing shows K if still present, else that same successor; and
// comparing with end() never moves the iterator.
TEST_P(HashMapModelTest, IteratorKeepsItsPlaceWhileTheMapChanges) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    MapOrder const order{hash()};
    TestMap map(hash());
    std::set<int, MapOrder> model(order);
    int const keyRange = 20 + static_cast<int>(rng() % 400);
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) {
      int const key = static_cast<int>(rng() % keyRange);
      map.insert(key, key);
      model.insert(key);
    }

    std::optional<int> pos;  // the key last shown; empty before the first entry is shown
    bool atEnd = model.empty();
    auto successor = [&]() -> std::optional<int> {
      auto next = pos ? model.upper_bound(*pos) : model.begin();
      return next == model.end() ? std::nullopt : std::optional<int>(*next);
    };
    auto expectAtEnd = [&] { return atEnd || (!model.count(*pos) && !successor()); };

    TestMap::iterator it = map.begin();
    if (!atEnd) pos = *model.begin();
    for (int step = 0; step < 300 && !atEnd; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      ASSERT_EQ(it == map.end(), expectAtEnd());
      if (!expectAtEnd()) {
        if (!model.count(*pos)) pos = successor();
        ASSERT_EQ(it->key, *pos);
        ASSERT_EQ(it->value, *pos);
      }

      for (int m = 0, n = static_cast<int>(rng() % 4); m < n; ++m) {
        int const key = static_cast<int>(rng() % keyRange);
        switch (rng() % 4) {
          case 0:  // erase the current key
            map.erase(*pos);
            model.erase(*pos);
            break;
          case 1:
            map.erase(key);
            model.erase(key);
            break;
          default:
            map.insert(key, key);
            model.insert(key);
            break;
        }
      }
      switch (rng() % 3) {
        case 0:  // comparing must not move the iterator
          ASSERT_EQ(it == map.end(), expectAtEnd());
          break;
        case 1:  // dereferencing moves it off a removed key, onto the successor
          if (!expectAtEnd()) {
            if (!model.count(*pos)) pos = successor();
            ASSERT_EQ(it->key, *pos);
          }
          break;
        default:
          break;
      }

      ++it;
      std::optional<int> const next = successor();
      if (next) {
        pos = next;
      } else {
        atEnd = true;
      }
    }
    if (atEnd) {
      ASSERT_TRUE(it == map.end());
      map.insert(0, 0);  // an iterator that has run off the end stays there
      ASSERT_TRUE(it == map.end());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CollisionPatterns, HashMapModelTest, ::testing::ValuesIn(kHashes),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(HashMapModCountTest, CountsNewKeysAndRemovalsButNotReplacements) {
  struct Step {
    char const* what;
    std::function<void(HashMap<int, int>&)> op;
    U32 delta;
  };
  Step const steps[] = {
      {"erase on an empty map", [](auto& m) { EXPECT_FALSE(m.erase(1)); }, 0},
      {"insert a new key", [](auto& m) { EXPECT_TRUE(m.insert(1, 10).second); }, 1},
      {"insert replaces", [](auto& m) { EXPECT_FALSE(m.insert(1, 11).second); }, 0},
      {"findOrInsert a present key", [](auto& m) { m.findOrInsert(1) = 12; }, 0},
      {"findOrInsert a new key", [](auto& m) { EXPECT_EQ(m.findOrInsert(2), 0); }, 1},
      {"erase an absent key", [](auto& m) { EXPECT_FALSE(m.erase(3)); }, 0},
      {"erase a present key", [](auto& m) { EXPECT_TRUE(m.erase(2)); }, 1},
      {"100 new keys, growing the table", [](auto& m) { for (int k = 100; k < 200; ++k) m.insert(k, k); }, 100},
      {"clear of 101 entries", [](auto& m) { m.clear(); }, 101},
      {"clear of an empty map", [](auto& m) { m.clear(); }, 0},
      {"insert after clear", [](auto& m) { EXPECT_TRUE(m.insert(1, 1).second); }, 1},
  };
  HashMap<int, int> map;
  for (Step const& step : steps) {
    U32 const before = map.modCount();
    step.op(map);
    EXPECT_EQ(map.modCount() - before, step.delta) << step.what;
  }
  EXPECT_EQ(*map.find(1), 1);
  EXPECT_EQ(map.size(), 1u);
}

TEST(HashMapModCountTest, MovingCountsEntriesTakenAndGiven) {
  HashMap<int, int> source;
  for (int k = 0; k < 5; ++k) source.insert(k, k);
  HashMap<int, int> target(std::move(source));
  EXPECT_EQ(target.modCount(), 5u);
  EXPECT_EQ(source.modCount(), 10u);  // NOLINT(bugprone-use-after-move): moved-from is valid and empty
  EXPECT_TRUE(source.empty());

  HashMap<int, int> other;
  other.insert(7, 7);
  other.insert(8, 8);  // modCount 2
  other = std::move(target);
  EXPECT_EQ(other.modCount(), 2u + 2u + 5u);  // two removals, five insertions
  EXPECT_EQ(keysInIterationOrder(other), (std::vector<int>{0, 4, 2, 1, 3}));
}

// A map of 0..15 with identity hashes: map order is bit-reversed order.
class HashMapIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 16; ++k) map.insert(k, k * 10);
  }

  // Walks the rest of the map from it, collecting keys.
  static std::vector<int> rest(HashMap<int, int>& map, HashMap<int, int>::iterator it) {
    std::vector<int> keys;
    for (; it != map.end(); ++it) keys.push_back(it->key);
    return keys;
  }

  HashMap<int, int> map;
  std::vector<int> const order{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
};

TEST_F(HashMapIteratorTest, WalksInBitReversedOrder) {
  EXPECT_EQ(keysInIterationOrder(map), order);
  HashMap<int, int> const& constMap = map;
  HashMap<int, int>::const_iterator fromMutable = map.begin();
  EXPECT_TRUE(fromMutable == constMap.begin());
  EXPECT_EQ(std::distance(constMap.begin(), constMap.end()), 16);
}

TEST_F(HashMapIteratorTest, ErasingTheCurrentKeyContinuesAtItsSuccessor) {
  auto it = map.begin();
  ++it;
  ++it;  // at 4
  ASSERT_EQ(it->key, 4);
  map.erase(4);
  ++it;
  EXPECT_EQ(it->key, 12);

  // Dereferencing after the erase moves onto the successor, which then counts as visited.
  map.erase(12);
  EXPECT_EQ(it->key, 2);
  ++it;
  EXPECT_EQ(it->key, 10);
}

TEST_F(HashMapIteratorTest, ErasingEachEntryAsItIsVisitedVisitsAllOnce) {
  std::vector<int> visited;
  for (auto it = map.begin(); it != map.end(); ++it) {
    visited.push_back(it->key);
    map.erase(it->key);  // the key lives in the entry being erased
  }
  EXPECT_EQ(visited, order);
  EXPECT_TRUE(map.empty());
}

TEST_F(HashMapIteratorTest, ComparingAfterAnEraseDoesNotMoveTheIterator) {
  auto it = map.begin();  // at 0
  map.erase(0);
  EXPECT_FALSE(it == map.end());
  EXPECT_FALSE(it == map.end());
  ++it;
  EXPECT_EQ(it->key, 8);
}

TEST_F(HashMapIteratorTest, ErasingTheLastEntryLeavesAGapThatLaterInsertsFill) {
  auto it = map.lowerBound(15);
  map.erase(15);
  EXPECT_TRUE(it == map.end());
  map.insert(31, 0);  // reversed 0xF8000000: after 15 (0xF0000000)
  map.insert(47, 0);  // reversed 0xF4000000: between 15 and 31
  map.insert(16, 0);  // reversed 0x08000000: far behind
  EXPECT_EQ(rest(map, it), (std::vector<int>{47, 31}));
}

TEST_F(HashMapIteratorTest, VisitsInsertsAheadOfItButNotBehindIt) {
  auto it = map.lowerBound(2);  // 0 8 4 12 are behind
  map.insert(16, 0);  // reversed 0x00000008: right after 0, behind
  map.insert(20, 0);  // after 4, behind
  map.insert(18, 0);  // after 2, ahead
  map.insert(17, 0);  // after 1, ahead
  map.insert(2, 99);  // replacing the current value changes nothing
  std::vector<int> expected{2, 18, 10, 6, 14, 1, 17, 9, 5, 13, 3, 11, 7, 15};
  EXPECT_EQ(rest(map, it), expected);
}

TEST_F(HashMapIteratorTest, ReinsertingTheCurrentKeyDoesNotRevisitIt) {
  auto it = map.lowerBound(12);
  map.erase(12);
  map.insert(12, 0);
  ++it;
  EXPECT_EQ(it->key, 2);
}

TEST_F(HashMapIteratorTest, KeepsItsPlaceAcrossGrowth) {
  auto it = map.lowerBound(10);
  for (int k = 16; k < 2000; ++k) map.insert(k, k);  // several doublings
  std::vector<int> all(2000);
  std::iota(all.begin(), all.end(), 0);
  std::sort(all.begin(), all.end(), MapOrder{TableHash{[](int k) { return static_cast<U32>(k); }}});
  std::vector<int> const expected(std::find(all.begin(), all.end(), 10), all.end());
  EXPECT_EQ(rest(map, it), expected);
}

TEST_F(HashMapIteratorTest, ClearEndsTheWalk) {
  auto it = map.lowerBound(1);
  map.clear();
  EXPECT_TRUE(it == map.end());
  ++it;
  EXPECT_TRUE(it == map.end());
}

TEST_F(HashMapIteratorTest, PostIncrementReturnsThePreviousPosition) {
  auto it = map.begin();
  auto before = it++;
  EXPECT_EQ(before->key, 0);
  EXPECT_EQ(it->key, 8);
}

TEST(HashMapLowerBoundTest, FindsTheFirstEntryNotBeforeTheKey) {
  // hash = key % 4; reversed, hash 0 < hash 2 < hash 1 < hash 3. Map order: 4 8 | 2 10 | 1 9.
  TestMap map(TableHash{[](int k) { return static_cast<U32>(k % 4); }});
  for (int k : {9, 1, 10, 2, 8, 4}) map.insert(k, k);
  ASSERT_EQ(keysInIterationOrder(map), (std::vector<int>{4, 8, 2, 10, 1, 9}));

  struct Case {
    int key;
    std::optional<int> expected;
  };
  Case const cases[] = {
      {4, 4},             // present
      {10, 10},           // present, second of its hash
      {0, 4},             // absent, before the first key of its hash
      {6, 10},            // absent, between keys of its hash
      {12, 2},            // absent, after its hash group: first of the next group
      {14, 1},            // likewise, one group later
      {5, 9},             //
      {13, std::nullopt}, // after the last entry
      {3, std::nullopt},  // its hash group (3) comes after everything
  };
  for (Case const& c : cases) {
    auto it = map.lowerBound(c.key);
    if (c.expected) {
      ASSERT_FALSE(it == map.end()) << c.key;
      EXPECT_EQ(it->key, *c.expected) << c.key;
    } else {
      EXPECT_TRUE(it == map.end()) << c.key;
    }
    auto exact = map.iteratorAt(c.key);
    if (map.contains(c.key)) {
      ASSERT_FALSE(exact == map.end()) << c.key;
      EXPECT_EQ(exact->key, c.key);
    } else {
      EXPECT_TRUE(exact == map.end()) << c.key;
    }
  }

  // A walk bookmarked by key resumes where it stopped, even once the bookmarked key is gone.
  map.erase(10);
  std::vector<int> resumed;
  for (auto it = map.lowerBound(10); it != map.end(); ++it) resumed.push_back(it->key);
  EXPECT_EQ(resumed, (std::vector<int>{1, 9}));

  TestMap const empty(TableHash{[](int k) { return static_cast<U32>(k); }});
  EXPECT_TRUE(empty.lowerBound(1) == empty.end());
  EXPECT_TRUE(empty.iteratorAt(1) == empty.end());
}

TEST(HashMapValueTest, HoldsMoveOnlyValues) {
  HashMap<int, std::unique_ptr<int>> map;
  EXPECT_TRUE(map.insert(1, std::make_unique<int>(1)).second);
  EXPECT_FALSE(map.insert(1, std::make_unique<int>(11)).second);
  EXPECT_EQ(**map.find(1), 11);
  EXPECT_EQ(map.findOrInsert(2), nullptr);
  map.findOrInsert(2) = std::make_unique<int>(2);
  for (auto& entry : map) *entry.value += 100;

  std::unique_ptr<int> removed;
  EXPECT_TRUE(map.erase(1, &removed));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(*removed, 111);

  HashMap<int, std::unique_ptr<int>> moved(std::move(map));
  EXPECT_EQ(**moved.find(2), 102);
  static_assert(!std::is_copy_constructible_v<HashMap<int, std::unique_ptr<int>>>);
  static_assert(std::is_nothrow_move_constructible_v<HashMap<int, std::unique_ptr<int>>>);
}

TEST(HashMapValueTest, ReleasesCountedValuesOnReplaceEraseClearAndDestruction) {
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  {
    HashMap<int, std::shared_ptr<int>> map;
    map.insert(1, a);
    map.insert(2, b);
    map.insert(3, a);
    EXPECT_EQ(a.use_count(), 3);
    map.insert(3, b);  // replace
    EXPECT_EQ(a.use_count(), 2);
    std::shared_ptr<int> removed;
    map.erase(1, &removed);  // moved out, not copied
    EXPECT_EQ(a.use_count(), 2);
    removed.reset();
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 3);
    map.clear();
    EXPECT_EQ(b.use_count(), 1);
    map.insert(4, b);
  }
  EXPECT_EQ(b.use_count(), 1);
}

// A value whose destructor looks at the map holding it, as observers in the framework do.
struct Watcher {
  HashMap<int, Watcher>* map = nullptr;
  std::vector<U32>* sizesSeen = nullptr;
  Watcher() = default;
  Watcher(HashMap<int, Watcher>* m, std::vector<U32>* seen) : map(m), sizesSeen(seen) {}
  Watcher(Watcher&& other) noexcept : map(other.map), sizesSeen(other.sizesSeen) { other.map = nullptr; }
  Watcher& operator=(Watcher&& other) noexcept {
    std::swap(map, other.map);
    std::swap(sizesSeen, other.sizesSeen);
    return *this;
  }
  ~Watcher() {
    if (map == nullptr) return;
    sizesSeen->push_back(map->size());
    for (auto const& entry : *map) (void)entry;  // walks the map from inside the removal
  }
};

TEST(HashMapValueTest, ValueDestructorsSeeAConsistentMap) {
  HashMap<int, Watcher> map;
  std::vector<U32> sizesSeen;
  for (int k = 0; k < 20; ++k) map.insert(k, Watcher(&map, &sizesSeen));
  EXPECT_TRUE(map.erase(3));
  EXPECT_EQ(sizesSeen, (std::vector<U32>{19}));
  EXPECT_FALSE(map.contains(3));
  sizesSeen.clear();
  map.clear();
  EXPECT_EQ(sizesSeen, std::vector<U32>(19, 0));
}

TEST(HashMapCopyTest, CopyIsEqualAndIndependent) {
  TestMap original(TableHash{[](int k) { return static_cast<U32>(k % 3); }});
  for (int k = 0; k < 50; ++k) original.insert(k, -k);
  TestMap copy(original);
  EXPECT_EQ(keysInIterationOrder(copy), keysInIterationOrder(original));
  EXPECT_EQ(copy.modCount(), 50u);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(*copy.find(k), -k);

  copy.erase(7);
  copy.insert(100, 0);
  *copy.find(8) = 1;
  EXPECT_TRUE(original.contains(7));
  EXPECT_FALSE(original.contains(100));
  EXPECT_EQ(*original.find(8), -8);

  original = copy;
  EXPECT_EQ(keysInIterationOrder(original), keysInIterationOrder(copy));
  EXPECT_EQ(*original.find(8), 1);
}

}  // namespace
