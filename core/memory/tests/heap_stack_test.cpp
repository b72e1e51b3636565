/*
 * Exercises the calling thread's stack of current heaps, and the global new and delete that
 * allocate from its top. The fixture makes two 1 MB heaps in one reservation and keeps the stack
 * it found in a save record, so a test may empty or overfill the stack and teardown still puts the
 * old one back. Tests that need a known depth first restore a zeroed record, which empties the
 * stack. The last two tests use no fixture: one asks for more than 4 GB, the other allocates on a
 * thread that has pushed no heap.
 */
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/tests/memory_test_support.h"
#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

class HeapStackTest : public testing::Test {
protected:
    void SetUp() override {
        Mem_InitTagTables();
        // Saved before the heaps exist, so the record cannot name a_ or b_.
        Mem_SaveHeapStack(&saved_);
        a_ = Mem_CreateHeap(space_.At(0), 1 << 20, "a", nullptr);
        // a_ ends at 1 MB and b_ starts at 2 MB, so neither encloses the other and Mem_FindHeap
        // has one clear owner for a block.
        b_ = Mem_CreateHeap(space_.At(2 << 20), 1 << 20, "b", nullptr);
        ASSERT_TRUE(a_ && b_);
    }
    void TearDown() override {
        // The stack goes back first: a test may leave a_ or b_ on it, and they must be off before
        // they are destroyed.
        Mem_RestoreHeapStack(&saved_);
        Mem_DestroyHeap(b_);
        Mem_DestroyHeap(a_);
    }
    memtest::Reservation space_{4 << 20, true};
    HeapStackSave saved_{};
    HeapZone* a_ = nullptr;
    HeapZone* b_ = nullptr;
};

void ThrowInside(HeapZone* zone) {
    ScopedHeap scoped(zone);
    throw std::runtime_error("unwind");
}

int ReturnEarly(HeapZone* zone, bool early) {
    ScopedHeap scoped(zone);
    if (early) return 1;
    return 2;
}

TEST_F(HeapStackTest, ScopedHeapsPopOnEveryWayOut) {
    // The thread may already hold heaps, so the test compares with this depth, not with zero.
    const int depth = Mem_GetHeapStackDepth();
    EXPECT_THROW(ThrowInside(a_), std::runtime_error);
    EXPECT_EQ(Mem_GetHeapStackDepth(), depth);
    ReturnEarly(a_, true);
    ReturnEarly(a_, false);
    EXPECT_EQ(Mem_GetHeapStackDepth(), depth);
    {
        ScopedHeap outer(a_);
        {
            ScopedHeap inner(b_);
            void* p = Mem_Alloc(64, 16);
            EXPECT_EQ(Mem_FindHeap(p), b_);
            Mem_Free(p);
        }
        EXPECT_EQ(Mem_GetCurrentHeap(), a_);
    }
    EXPECT_EQ(Mem_GetHeapStackDepth(), depth);
}

TEST_F(HeapStackTest, PopsByCountAndCurrentAllocationsTakeTheTopOrNothing) {
    HeapStackSave empty{};
    Mem_RestoreHeapStack(&empty);
    EXPECT_EQ(Mem_AllocCurrent(64), nullptr) << "an empty stack gives no block";
    Mem_PushHeap(a_);
    Mem_PushHeap(b_);
    Mem_PushHeap(a_);
    void* p = Mem_AllocCurrent(24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(Mem_FindHeap(p), a_);
    Mem_Free(p);
    // From the bottom the stack is a_, b_, a_; two pops take the upper a_ and b_ and leave the
    // first a_.
    HeapStack_Pop(2);
    EXPECT_EQ(Mem_GetHeapStackDepth(), 1);
    EXPECT_EQ(Mem_GetCurrentHeap(), a_);
    HeapStack_Pop(3); // past the bottom: the stack stays empty
    EXPECT_EQ(Mem_GetHeapStackDepth(), 0);
}

TEST_F(HeapStackTest, SaveAndRestoreGiveBackTheStackExactly) {
    HeapStackSave empty{};
    Mem_RestoreHeapStack(&empty);
    EXPECT_EQ(Mem_PopHeap(), nullptr); // popping an empty stack leaves it empty
    EXPECT_EQ(Mem_GetHeapStackDepth(), 0);
    EXPECT_EQ(Mem_GetCurrentHeap(), nullptr);
    EXPECT_EQ(Mem_Alloc(16, 16), nullptr); // no heap, no block region

    Mem_PushHeap(a_);
    Mem_PushHeap(b_);
    HeapStackSave record;
    Mem_SaveHeapStack(&record);
    EXPECT_EQ(record.count, 2);
    // The depth goes from 2 to 7, and the restore has to cut it back to the same two heaps without
    // a pop here.
    for (int i = 0; i < 5; ++i) Mem_PushHeap(a_);
    Mem_RestoreHeapStack(&record);
    EXPECT_EQ(Mem_GetHeapStackDepth(), 2);
    EXPECT_EQ(Mem_PopHeap(), b_);
    EXPECT_EQ(Mem_PopHeap(), a_);
    EXPECT_EQ(Mem_PopHeap(), nullptr);
}

TEST_F(HeapStackTest, ASwapTradesTheStackForTheSavedOneAndASecondSwapTradesBack) {
    struct Case {
        int threadDepth;
        int savedDepth;
    };
    for (const Case c :
         {Case{0, 0}, Case{3, 0}, Case{0, 2}, Case{1, kHeapStackDepth}, Case{kHeapStackDepth, 5}}) {
        SCOPED_TRACE(testing::Message() << c.threadDepth << " on the thread, " << c.savedDepth << " saved");
        HeapStackSave saved{};
        saved.count = c.savedDepth;
        // The saved side starts with b_ and the thread's side with a_, so the two differ at each
        // index and an entry left untraded would show. For {3, 0} the thread holds a_, b_, a_ and
        // the record nothing.
        for (int i = 0; i < c.savedDepth; ++i) saved.zones[i] = i % 2 == 0 ? b_ : a_;
        HeapStackSave empty{};
        Mem_RestoreHeapStack(&empty);
        for (int i = 0; i < c.threadDepth; ++i) Mem_PushHeap(i % 2 == 0 ? a_ : b_);

        Mem_SwapHeapStack(&saved);
        EXPECT_EQ(saved.count, c.threadDepth);
        for (int i = 0; i < c.threadDepth; ++i) EXPECT_EQ(saved.zones[i], i % 2 == 0 ? a_ : b_);
        HeapStackSave now{};
        Mem_SaveHeapStack(&now);
        EXPECT_EQ(now.count, c.savedDepth);
        for (int i = 0; i < c.savedDepth; ++i) EXPECT_EQ(now.zones[i], i % 2 == 0 ? b_ : a_);

        Mem_SwapHeapStack(&saved);
        EXPECT_EQ(saved.count, c.savedDepth);
        for (int i = 0; i < c.savedDepth; ++i) EXPECT_EQ(saved.zones[i], i % 2 == 0 ? b_ : a_);
        // Pops come from the top, so the index counts down.
        for (int i = c.threadDepth - 1; i >= 0; --i) EXPECT_EQ(Mem_PopHeap(), i % 2 == 0 ? a_ : b_);
        EXPECT_EQ(Mem_PopHeap(), nullptr);
    }
}

TEST_F(HeapStackTest, APushBeyondTheDepthIsRefusedAndStaysBalanced) {
    HeapStackSave empty{};
    Mem_RestoreHeapStack(&empty);
    memtest::AssertCapture asserts;
    for (int i = 0; i < kHeapStackDepth; ++i) Mem_PushHeap(a_);
    Mem_PushHeap(b_);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(Mem_GetCurrentHeap(), a_);
    EXPECT_EQ(Mem_PopHeap(), nullptr); // the refused push
    // The pop that matched the refused push took none of the stored heaps. Were it to remove one,
    // a push and pop pair beyond the limit would take away a heap that an outer scope still counts
    // on.
    EXPECT_EQ(Mem_GetHeapStackDepth(), kHeapStackDepth);
}

TEST_F(HeapStackTest, GlobalOperatorsAllocateFromTheCurrentHeap) {
    ScopedHeap scoped(a_);
    // The vector object and its 100 ints are two blocks; std::allocator reaches the same global
    // operator new for the second.
    auto* values = new std::vector<int>(100, 7);
    EXPECT_EQ(Mem_FindHeap(values), a_);
    EXPECT_EQ(Mem_FindHeap(values->data()), a_);
    delete values;
    EXPECT_EQ(Mem_GetHeapFree(a_, 0, nullptr), 1u << 20);

    void* zero1 = ::operator new(0);
    void* zero2 = ::operator new(0);
    EXPECT_NE(zero1, zero2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zero1) % 16, 0u);
    ::operator delete(zero1);
    ::operator delete(zero2);

    auto* aligned = new (std::align_val_t{256}) char[300];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    ::operator delete[](aligned, std::align_val_t{256});

    // The heap is full: the throwing form throws, the nothrow form answers null.
    EXPECT_THROW((void)::operator new(2 << 20), std::bad_alloc);
    // 2 MB is twice the whole heap, so it fails with nothing else allocated, and there is no
    // fall-back to the run-time library while a heap is current.
    EXPECT_EQ(::operator new(2 << 20, std::nothrow), nullptr);
}

// The int64_t keeps the alignment at 8, so in a 64-bit build the count sits right before the first
// element with no padding.
struct WithDestructor {
    ~WithDestructor() { value = 0; }
    int64_t value = 1;
};

TEST_F(HeapStackTest, ABlockAnArrayWithACountLeftIsWholeForTheNextObject) {
    ScopedHeap scoped(a_);
    // A destructor makes new[] keep the element count in front of the elements.
    WithDestructor* array = new WithDestructor[3];
    void* block = reinterpret_cast<char*>(array) - sizeof(size_t);
    delete[] array;
    // In a 64-bit build this is 8 + 3 * 8 = 32 bytes, the size new[] asked for, so the request
    // below fits the freed block exactly.
    constexpr size_t kBytes = sizeof(size_t) + 3 * sizeof(WithDestructor);
    void* again = ::operator new(kBytes);
    ASSERT_EQ(again, block) << "the heap hands the same block on";
    std::memset(again, 0x5A, kBytes); // the count's word too
    EXPECT_EQ(static_cast<unsigned char*>(again)[0], 0x5A);
    ::operator delete(again);
}

TEST(GlobalOperators, SizesAboveFourGigabytesAreRefusedNotTruncated) {
    const size_t huge = (size_t(1) << 32) + 16; // would wrap to 16 bytes in 32 bits
    EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(Mem_GlobalAlloc(huge, 16), nullptr);
}

TEST(GlobalOperators, ThreadsWithoutAHeapUseTheRunTimeLibrary) {
    Mem_InitTagTables();
    void* p = nullptr;
    // Starts true, so a thread body that did not run cannot pass for one that found no owner.
    bool owned = true;
    sysThread thread;
    struct Args {
        void** p;
        bool* owned;
    } args{&p, &owned};
    Thread_Create(
        &thread,
        [](void* raw) {
            auto* a = static_cast<Args*>(raw);
            *a->p = ::operator new(48);
            *a->owned = Mem_FindHeap(*a->p) != nullptr;
        },
        &args, "no heap", 256 * 1024, win32::THREAD_PRIORITY_NORMAL);
    // The thread writes plain variables in this frame, so the join has to come before they are
    // read.
    ASSERT_TRUE(Thread_Join(&thread, 30000));
    Thread_CloseHandle(&thread);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(owned);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ::operator delete(p); // found in no zone: back to the run-time library
}

} // namespace
