// The per-thread allocator stack: the top serves, pushes and pops run init and release, and a
// table without an allocate entry (or nothing pushed) falls back to the C heap.
#include "core/memory/thread_allocator_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Arena {
    std::string calls;
    int live = 0;
};

const ThreadAllocatorTable kCounting = {
    [](void* c, uint64_t argument) {
        static_cast<Arena*>(c)->calls += "init" + std::to_string(argument) + " ";
    },
    [](void* c, size_t size) {
        ++static_cast<Arena*>(c)->live;
        return std::malloc(size);
    },
    nullptr,
    [](void* c, void* block) {
        --static_cast<Arena*>(c)->live;
        std::free(block);
    },
    [](void* c) { static_cast<Arena*>(c)->calls += "release "; },
};

TEST(ThreadAllocatorStack, TheTopServesAndPushesAndPopsRunInitAndRelease) {
    Arena outer, inner;
    ASSERT_TRUE(ThreadAllocatorStack_Push(&kCounting, &outer, 7));
    ASSERT_TRUE(ThreadAllocatorStack_Push(&kCounting, &inner, 96));
    EXPECT_EQ(ThreadAllocatorStack_Depth(), 2);
    void* block = ThreadAllocator_Allocate(32);
    EXPECT_EQ(inner.live, 1);
    EXPECT_EQ(outer.live, 0);
    // Without a reallocate entry: a new block, the bytes copied, the old one freed.
    static_cast<char*>(block)[0] = 'x';
    block = ThreadAllocator_Reallocate(block, 32, 64);
    EXPECT_EQ(static_cast<char*>(block)[0], 'x');
    EXPECT_EQ(inner.live, 1);
    ThreadAllocator_Free(block);
    EXPECT_EQ(inner.live, 0);
    ThreadAllocatorStack_Pop();
    ThreadAllocatorStack_Pop();
    ThreadAllocatorStack_Pop(); // an empty stack pops nothing
    EXPECT_EQ(inner.calls, "init96 release ");
    EXPECT_EQ(outer.calls, "init7 release ");
    EXPECT_EQ(ThreadAllocatorStack_Depth(), 0);
}

TEST(ThreadAllocatorStack, AnEmptyTableOrNothingPushedIsTheHeapAndEachThreadHasItsOwn) {
    EXPECT_EQ(ThreadAllocatorStack_Top().table, &ThreadAllocator_HeapTable());
    const ThreadAllocatorTable empty{};
    ASSERT_TRUE(ThreadAllocatorStack_Push(&empty, nullptr, 0));
    EXPECT_EQ(ThreadAllocatorStack_Top().table, &ThreadAllocator_HeapTable());
    void* block = ThreadAllocator_Allocate(16);
    ASSERT_NE(block, nullptr);
    ThreadAllocator_Free(block);
    int otherDepth = -1;
    std::thread([&] { otherDepth = ThreadAllocatorStack_Depth(); }).join();
    EXPECT_EQ(otherDepth, 0);
    ThreadAllocatorStack_Pop();
}

} // namespace
