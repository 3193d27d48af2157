/*
 * Exercises an intrusive list that links elements it does not own, and the snapshots that let a
 * caller walk it while the callback changes it. A fixture owns the elements in a vector indexed by
 * id and links them into one list; tests then detach, move or destroy them and compare the ids
 * left in the list with the ids visited. What they pin down is that a plain snapshot fixes its
 * elements at construction, still yields those detached later and passes over those destroyed
 * before their turn, while a member snapshot also drops any that left their place in the list.
 */
#include "Vor/ListRaw.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Vor::ListRaw;
using Vor::MemberSnapshot;
using Vor::SnapshotIterator;

// The link is a base class, so an element holds its own place in a list and can unlink itself on
// destruction. The id is the only payload, which lets expected orders be written as plain
// integers.
struct Element : Vor::ListRawLink {
  explicit Element(int i) : id(i) {}
  int id;
};

std::vector<int> idsOf(ListRaw<Element> const& list) {
  std::vector<int> ids;
  for (Element* element : list) ids.push_back(element->id);
  return ids;
}

// Elements 0..n-1, owned here, all in `list` in order.
class ListRawFixture : public ::testing::Test {
 protected:
  void make(int n) {
    // Ids match vector indexes only because each test calls this at most once, on an empty vector;
    // at() and destroy() depend on that.
    for (int i = 0; i < n; ++i) {
      elements.push_back(std::make_unique<Element>(i));
      list.pushBack(elements.back().get());
    }
  }
  Element* at(int id) { return elements[static_cast<std::size_t>(id)].get(); }
  // Resetting the slot rather than erasing it keeps the other ids valid as indexes, and the null
  // left behind is how walk() knows the element is gone.
  void destroy(int id) { elements[static_cast<std::size_t>(id)].reset(); }

  // Walks a snapshot of the list, calling onVisit for each element; returns the ids visited.
  // After onVisit the current element may have been destroyed, in which case current() is null.
  std::vector<int> walk(std::function<void(Element*)> const& onVisit) {
    std::vector<int> visited;
    for (SnapshotIterator<Element> i(list); !i.done(); i.next()) {
      Element* element = *i;
      EXPECT_NE(element, nullptr);
      visited.push_back(element->id);
      // Copied before the callback runs, since the callback may destroy the element and the check
      // afterwards still needs its id.
      int const id = element->id;
      onVisit(element);
      // Holds in both directions: destroying the current element must null current(), and merely
      // detaching it must not.
      EXPECT_EQ(i.current() == nullptr, elements[static_cast<std::size_t>(id)] == nullptr) << id;
    }
    return visited;
  }

  // Declared before the elements, so it is destroyed after them: each element left at the end of a
  // test unlinks itself from a list that still exists.
  ListRaw<Element> list;
  std::vector<std::unique_ptr<Element>> elements;
};

using ListRawTest = ListRawFixture;

TEST_F(ListRawTest, KeepsPushOrderAtBothEnds) {
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.front(), nullptr);
  make(3);
  Element front(-1);
  Element frontmost(-2);
  list.pushFront(&front);
  list.pushFront(&frontmost);
  EXPECT_EQ(idsOf(list), (std::vector<int>{-2, -1, 0, 1, 2}));
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.front(), &frontmost);
  EXPECT_EQ(list.back(), at(2));
  EXPECT_TRUE(front.attached());
  EXPECT_TRUE(list.contains(&front));
}

TEST_F(ListRawTest, RemoveUnlinksFromAnyPosition) {
  struct Case {
    int length;
    int removed;
    std::vector<int> expected;
  };
  // In order: the head, a middle element, the tail, and a sole element whose removal leaves the
  // list empty.
  Case const cases[] = {
      {4, 0, {1, 2, 3}}, {4, 2, {0, 1, 3}}, {4, 3, {0, 1, 2}}, {1, 0, {}},
  };
  for (Case const& c : cases) {
    // These two locals hide the fixture's members of the same names, giving every case a fresh
    // list.
    ListRaw<Element> list;
    std::vector<std::unique_ptr<Element>> elements;
    for (int i = 0; i < c.length; ++i) {
      elements.push_back(std::make_unique<Element>(i));
      list.pushBack(elements.back().get());
    }
    Element* removed = elements[static_cast<std::size_t>(c.removed)].get();
    list.remove(removed);
    EXPECT_EQ(idsOf(list), c.expected) << "removing " << c.removed << " of " << c.length;
    EXPECT_EQ(list.size(), c.expected.size());
    EXPECT_FALSE(removed->attached());
    // The list is still sound at both ends: it grows again from either.
    list.pushBack(removed);
    EXPECT_EQ(list.back(), removed);
    // The element is already at the back, so this moves it to the front; the size therefore grows
    // by one over the expected ids, not two.
    list.pushFront(removed);
    EXPECT_EQ(list.front(), removed);
    EXPECT_EQ(list.size(), c.expected.size() + 1);
  }
}

TEST_F(ListRawTest, RemovingAnElementNotInTheListDoesNothing) {
  make(2);
  Element detached(7);
  list.remove(&detached);
  EXPECT_FALSE(detached.attached());

  ListRaw<Element> other;
  Element foreign(8);
  other.pushBack(&foreign);
  // The element is attached, but to another list, so being attached is not enough for a removal to
  // act: it has to be this list's own element.
  list.remove(&foreign);
  EXPECT_TRUE(other.contains(&foreign));
  EXPECT_FALSE(list.contains(&foreign));
  EXPECT_EQ(idsOf(list), (std::vector<int>{0, 1}));
  EXPECT_EQ(other.size(), 1u);

  list.remove(at(0));
  list.remove(at(0));  // a second removal is a no-op too
  EXPECT_EQ(idsOf(list), (std::vector<int>{1}));
}

TEST_F(ListRawTest, PushingAnAttachedElementMovesIt) {
  make(4);
  list.pushBack(at(1));
  EXPECT_EQ(idsOf(list), (std::vector<int>{0, 2, 3, 1}));
  list.pushFront(at(3));
  EXPECT_EQ(idsOf(list), (std::vector<int>{3, 0, 2, 1}));
  EXPECT_EQ(list.size(), 4u);

  ListRaw<Element> other;
  // An element is in one list at a time, so pushing it here takes it out of the first list with no
  // explicit remove.
  other.pushBack(at(0));
  EXPECT_EQ(idsOf(list), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(idsOf(other), (std::vector<int>{0}));
}

TEST_F(ListRawTest, DestroyingAnElementUnlinksIt) {
  make(5);
  destroy(0);
  destroy(2);
  destroy(4);
  EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front(), at(1));
  EXPECT_EQ(list.back(), at(3));
}

TEST_F(ListRawTest, DestroyingTheListDetachesItsElements) {
  Element a(1);
  Element b(2);
  {
    ListRaw<Element> shortLived;
    shortLived.pushBack(&a);
    shortLived.pushBack(&b);
  }
  EXPECT_FALSE(a.attached());
  EXPECT_FALSE(b.attached());
  list.pushBack(&b);  // b's link is clean and usable again
  EXPECT_EQ(idsOf(list), (std::vector<int>{2}));
}

TEST_F(ListRawTest, ACopiedElementStartsDetached) {
  make(1);
  // Copying takes the id but not the link; two elements claiming one position would corrupt the
  // neighbours' links.
  Element copy(*at(0));
  EXPECT_FALSE(copy.attached());
  Element assigned(9);
  assigned = *at(0);
  EXPECT_FALSE(assigned.attached());
  EXPECT_EQ(idsOf(list), (std::vector<int>{0}));
}

using SnapshotIteratorTest = ListRawFixture;

TEST_F(SnapshotIteratorTest, ElementsAttachedDuringTheWalkAreNotVisited) {
  make(3);
  std::vector<std::unique_ptr<Element>> added;
  auto visited = walk([&](Element*) {
    added.push_back(std::make_unique<Element>(100 + static_cast<int>(added.size())));
    list.pushBack(added.back().get());
    added.push_back(std::make_unique<Element>(100 + static_cast<int>(added.size())));
    list.pushFront(added.back().get());
  });
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2}));
  // Three visits add two elements each: 3 + 6 = 9.
  EXPECT_EQ(list.size(), 9u);
}

TEST_F(SnapshotIteratorTest, ElementsDetachedDuringTheWalkAreStillVisited) {
  make(4);
  auto visited = walk([&](Element* element) {
    if (element->id == 0) {
      list.remove(at(2));
      list.remove(at(3));
    }
    // For ids 2 and 3 this is a repeat removal that does nothing, as the visit to 0 already
    // detached them. They are still visited because they are alive.
    list.remove(element);
  });
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(list.empty());
}

TEST_F(SnapshotIteratorTest, ElementsDestroyedDuringTheWalkAreSkipped) {
  make(6);
  auto visited = walk([&](Element* element) {
    if (element->id == 1) {
      destroy(3);            // still attached when destroyed
      list.remove(at(4));    // detached first, then destroyed: no longer reachable from the list
      destroy(4);
      destroy(0);            // already visited
    }
  });
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 5}));
  EXPECT_EQ(idsOf(list), (std::vector<int>{1, 2, 5}));
}

TEST_F(SnapshotIteratorTest, TheCurrentElementMayDestroyItself) {
  make(4);
  auto visited = walk([&](Element* element) {
    if (element->id % 2 == 0) destroy(element->id);
  });
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3}));
}

TEST_F(SnapshotIteratorTest, LongListsAreSnapshottedWhole) {
  make(40);
  auto visited = walk([&](Element* element) {
    int const id = element->id;
    // Visiting 0 destroys 1, 3 destroys 4, and so on up to 36 destroying 37. The bound matters at
    // 39, whose successor would lie outside the vector.
    if (id % 3 == 0 && id + 1 < 40) destroy(id + 1);  // ahead
    if (id == 20) {
      for (int k = 0; k < 20; ++k) {
        if (elements[static_cast<std::size_t>(k)]) destroy(k);  // behind
      }
    }
  });
  std::vector<int> expected;
  for (int id = 0; id < 40; ++id) {
    if (!(id % 3 == 1)) expected.push_back(id);
  }
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(list.size(), 14u);  // 20..39 without 22, 25, ..., 37
}

TEST_F(SnapshotIteratorTest, NestedWalksBothSkipADestroyedElement) {
  make(5);
  std::vector<int> outer;
  std::vector<int> inner;
  for (SnapshotIterator<Element> o(list); !o.done(); o.next()) {
    outer.push_back(o->id);
    if (o->id == 1) {
      // The inner snapshot starts from the head with all five elements while the outer one stands
      // at 1. Element 3 is ahead of both when it is destroyed, so both must have it cleared.
      for (SnapshotIterator<Element> i(list); !i.done(); i.next()) {
        inner.push_back(i->id);
        if (i->id == 2) destroy(3);
      }
    }
  }
  EXPECT_EQ(outer, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(inner, (std::vector<int>{0, 1, 2, 4}));
}

TEST_F(SnapshotIteratorTest, OverlappingSnapshotsMayEndInAnyOrder) {
  make(3);
  ListRaw<Element> other;
  Element solo(50);
  other.pushBack(&solo);
  // Held by pointer so that the test picks the order in which the snapshots end; locals could only
  // end in reverse order of creation.
  auto first = std::make_unique<SnapshotIterator<Element>>(list);
  auto second = std::make_unique<SnapshotIterator<Element>>(list);
  auto third = std::make_unique<SnapshotIterator<Element>>(other);
  second->next();
  first.reset();  // ends before the snapshots created after it
  destroy(1);
  // Destruction clears the current slot but does not advance the walk; next() is still needed to
  // reach 2.
  EXPECT_EQ(second->current(), nullptr) << "1 was second's current element";
  second->next();
  EXPECT_EQ(second->current(), at(2));
  EXPECT_EQ(third->current(), &solo);
  third.reset();
  second.reset();
  destroy(2);  // no snapshot left to clear out
  EXPECT_EQ(idsOf(list), (std::vector<int>{0}));
}

TEST_F(SnapshotIteratorTest, AnAbandonedWalkLeavesNothingBehind) {
  make(12);
  for (SnapshotIterator<Element> i(list); !i.done(); i.next()) {
    if (i->id == 2) break;
  }
  // The abandoned snapshot is gone: destroying elements it had ahead must not touch it.
  for (int id = 0; id < 12; ++id) destroy(id);
  EXPECT_TRUE(list.empty());
}

TEST_F(SnapshotIteratorTest, TheWalkOutlivesTheList) {
  auto shortLived = std::make_unique<ListRaw<Element>>();
  Element a(1);
  Element b(2);
  shortLived->pushBack(&a);
  shortLived->pushBack(&b);
  std::vector<int> visited;
  for (SnapshotIterator<Element> i(*shortLived); !i.done(); i.next()) {
    visited.push_back(i->id);
    // Runs on the first visit, with b still ahead; on the second the pointer is already null and
    // nothing happens. The elements outlive the list, so the snapshot can go on to b without it.
    shortLived.reset();
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2}));
  EXPECT_FALSE(b.attached());
}

TEST_F(SnapshotIteratorTest, AnEmptyListGivesAnEmptyWalk) {
  SnapshotIterator<Element> i(list);
  EXPECT_TRUE(i.done());
  EXPECT_EQ(i.current(), nullptr);
  // Advancing a finished walk is allowed and leaves it finished.
  i.next();
  EXPECT_TRUE(i.done());
}

using MemberSnapshotTest = ListRawFixture;

// A member snapshot of the even elements of 0..11, walked while the first element it gives changes
// the list; a plain snapshot walked at the same time still visits what left the list.
TEST_F(MemberSnapshotTest, HoldsTheChosenElementsWhileEachStaysInTheList) {
  make(12);
  Element late(100);
  SnapshotIterator<Element> plain(list);
  MemberSnapshot<Element> even(list, [](Element* e) { return e->id % 2 == 0; });
  // The size counts a slot for every element of the list, chosen or not. take() gives null for the
  // six odd ones, hence the null check in the loop.
  ASSERT_EQ(even.size(), 12u);
  std::vector<int> members;
  for (U32 i = 0; i < even.size(); ++i) {
    Element* const e = even.take(i);
    if (!e) continue;
    members.push_back(e->id);
    // The changes are made once, on taking 0, while the slots of the other even elements are still
    // to come.
    if (e->id != 0) continue;
    list.remove(at(2));     // detached
    list.remove(at(4));     // detached and attached again
    list.pushBack(at(4));
    list.pushFront(at(6));  // moved within the list
    destroy(8);             // destroyed while in the list
    list.remove(at(1));     // not chosen
    list.pushBack(&late);   // attached meanwhile
  }
  // Of the even ids after 0, 2 was detached, 4 reattached, 6 moved and 8 destroyed, leaving 10.
  // Being in the list again does not restore a lost membership.
  EXPECT_EQ(members, (std::vector<int>{0, 10}));
  std::vector<int> visited;
  for (; !plain.done(); plain.next())
    if (plain.current()) visited.push_back(plain->id);
  // Only 8 is missing, as it alone was destroyed; 100 was attached after this snapshot was made.
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11}));
  // The slots passed hold no pin: destroying their elements touches no snapshot.
  for (int id = 0; id < 12; ++id)
    if (id != 8) destroy(id);
  EXPECT_EQ(idsOf(list), (std::vector<int>{100}));
}

}  // namespace
