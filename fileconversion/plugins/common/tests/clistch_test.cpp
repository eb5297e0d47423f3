#include "wek/plugin/clistch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using List = CListCh<int*>;

std::vector<int*> contents(const List& list) {
  std::vector<int*> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAtIndex(i));
  return out;
}

struct PluginListCh : ::testing::Test {
  int a = 1, b = 2, c = 3, d = 4;
  List list;
};

TEST_F(PluginListCh, AddHeadAndTailKeepOrderAndCount) {
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(list.GetHeadPosition());
  EXPECT_EQ(list.AddHead(&b), 1);
  EXPECT_EQ(list.AddHead(&a), 2);
  List::Position pc = list.AddTail(&c);
  EXPECT_EQ(list.GetAt(pc), &c);
  list.AddTail(&d);
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &b, &c, &d}));
  EXPECT_EQ(list.GetAt(list.GetHeadPosition()), &a);
}

TEST_F(PluginListCh, IndexOutsideTheListGivesNothing) {
  list.AddTail(&a);
  list.AddTail(&b);
  for (int i : {-1, 2, 100}) {
    EXPECT_FALSE(list.FindIndex(i)) << i;
    EXPECT_EQ(list.GetAtIndex(i), nullptr) << i;
  }
  EXPECT_EQ(list.GetAt(list.FindIndex(1)), &b);
}

TEST_F(PluginListCh, RemovingFirstMiddleAndLastRelinksBothWays) {
  for (int* p : {&a, &b, &c, &d}) list.AddTail(p);
  List::Position middle = list.FindIndex(1);
  EXPECT_EQ(list.RemoveAt(middle), &b);
  EXPECT_FALSE(middle);  // cleared: its node is gone
  List::Position last = list.FindIndex(2);
  EXPECT_EQ(list.RemoveAt(last), &d);
  // The last pointer moved back: a new tail follows c.
  list.AddTail(&d);
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &c, &d}));
  EXPECT_EQ(list.RemoveItem(&a), &a);
  // The new first node links back to the head: adding at the head still works.
  list.AddHead(&b);
  EXPECT_EQ(contents(list), (std::vector<int*>{&b, &c, &d}));
  EXPECT_EQ(list.RemoveItem(&a), nullptr);
}

TEST_F(PluginListCh, EmptiedListBehavesLikeNew) {
  list.AddTail(&a);
  List::Position p = list.GetHeadPosition();
  EXPECT_EQ(list.RemoveAt(p), &a);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(list.GetHeadPosition());
  list.AddTail(&b);
  list.AddHead(&a);
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &b}));
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  list.AddTail(&c);
  EXPECT_EQ(contents(list), (std::vector<int*>{&c}));
}

TEST_F(PluginListCh, PositionOfAnotherListIsNeverValid) {
  // Both lists hold the same data; a position must still only act on its own list.
  List other;
  other.AddTail(&a);
  list.AddTail(&a);
  List::Position foreign = other.GetHeadPosition();
  EXPECT_FALSE(list.IsValidPosition(foreign));
  // A position that claims this list but carries the other list's node.
  List::Position forged{foreign.node, &list};
  EXPECT_FALSE(list.IsValidPosition(forged));
  EXPECT_EQ(list.GetAt(forged), nullptr);
  EXPECT_EQ(list.RemoveAt(forged), nullptr);
  EXPECT_FALSE(forged);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(other.GetCount(), 1);
  EXPECT_EQ(other.GetAtIndex(0), &a);
}

TEST_F(PluginListCh, StalePositionAfterRemovalIsRefused) {
  list.AddTail(&a);
  list.AddTail(&b);
  List::Position p = list.FindIndex(0);
  List::Position copy = p;
  EXPECT_EQ(list.RemoveAt(p), &a);
  // The copy names a freed node; it is refused without being read.
  EXPECT_FALSE(list.IsValidPosition(copy));
  EXPECT_EQ(list.RemoveAt(copy), nullptr);
  EXPECT_EQ(contents(list), (std::vector<int*>{&b}));
}

}  // namespace
