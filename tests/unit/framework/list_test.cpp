// VLKList at its edges: clamped indexing, removal past the end, the links.
#include <gtest/gtest.h>

#include "framework/vlk_list.h"

namespace {

// The list stores only pointers to these, so they must outlive each list. Their sum of 6 later
// shows that clear() did not touch them.
int a = 1, b = 2, c = 3;

void Fill(VLKList<int*>& list) {
    list.push_back(&a);
    list.push_back(&b);
    list.push_back(&c);
}

TEST(VLKList, EmptyStateLinksTheSentinels) {
    VLKList<int*> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.Head.next, &list.Tail);
    EXPECT_EQ(list.Tail.prev, &list.Head);
    EXPECT_EQ(list.Head.prev, nullptr);
    EXPECT_EQ(list.Tail.next, nullptr);
    // With no element to return, at() hands back the tail sentinel, so callers can compare against
    // &list.Tail.
    EXPECT_EQ(list.at(0), &list.Tail);
    // Removal from an empty list must do nothing: unlinking a sentinel would break the links
    // checked again below.
    list.pop_back();
    list.remove(0);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.Head.next, &list.Tail);
}

TEST(VLKList, IndexingClampsToTheLastElement) {
    VLKList<int*> list;
    Fill(list);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[2], &c);
    // With three elements the last valid index is 2, so 3, 5 and the largest 64-bit value all give
    // c.
    EXPECT_EQ(list[3], &c);
    EXPECT_EQ(list[5], &c);
    EXPECT_EQ(list[UINT64_MAX], &c);
    EXPECT_EQ(list.at(1)->value, &b);
    // Unlike operator[], at() does not clamp here: the index just past the end gives the sentinel.
    EXPECT_EQ(list.at(3), &list.Tail);
}

TEST(VLKList, WalksBothWaysBetweenTheSentinels) {
    VLKList<int*> list;
    Fill(list);
    std::vector<int*> backwards;
    auto* node = list.Tail.prev;
    for (; node != &list.Head; node = node->prev) backwards.push_back(node->value);
    // The loop stops on Head itself, whose prev must be null.
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(backwards, (std::vector<int*>{&c, &b, &a}));
    std::vector<int*> forwards;
    for (node = list.Head.next; node != &list.Tail; node = node->next) forwards.push_back(node->value);
    EXPECT_EQ(forwards, (std::vector<int*>{&a, &b, &c}));
}

TEST(VLKList, RemoveAtOrPastTheEndTakesTheLastElement) {
    VLKList<int*> list;
    Fill(list);
    // Index 7 is clamped to 2, so c goes and a, b remain.
    list.remove(7);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], &b);
    list.remove(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &b);
    // The one node left must have both sentinels as its neighbours.
    EXPECT_EQ(list.Head.next->prev, &list.Head);
    EXPECT_EQ(list.Tail.prev->next, &list.Tail);
}

TEST(VLKList, ClearLeavesTheRecordsAlone) {
    VLKList<int*> list;
    Fill(list);
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.Tail.prev, &list.Head);
    EXPECT_EQ(a + b + c, 6);
    list.push_back(&b);  // usable again after clear
    EXPECT_EQ(list[0], &b);
}

}  // namespace
