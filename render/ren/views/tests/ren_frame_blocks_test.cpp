/*
 * Checks the blocks that objects get from frame memory for one frame: their layout, the limits on
 * their number and bytes, sharing between threads, their filled contents and the jobs that fill
 * them. The base fixture brings up a frame region and an empty block list for each test; derived
 * fixtures swap in a larger region with its own heap, or run a scheduler on top. Tests create or
 * look up blocks, fill them directly or through the kick, and compare the fields with worked
 * values. A frame end is played by forgetting the blocks before the region swaps, so the list
 * holds no block whose memory is about to be reused. Hooks and job functions report through atomic
 * counters at file scope.
 */
#include "render/ren/views/ren_frame_blocks.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/threads/job_group.h"
#include "core/threads/lock_rank.h"
#include "core/threads/scheduler.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/scene/ren_id_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

class RenFrameBlocks : public gotest::GameObjectTest {
protected:
    // The region's heap is pushed just around FrameRegion_Init, so later allocations come from the
    // usual heap. The pop comes before the assertion because a failed ASSERT returns at once and
    // would leave the heap on the stack.
    void SetUp() override {
        GameObjectTest::SetUp();
        HeapZone* heap = RegionHeap();
        if (heap != nullptr) Mem_PushHeap(heap);
        const bool made = FrameRegion_Init(RegionBytes());
        if (heap != nullptr) Mem_PopHeap();
        ASSERT_TRUE(made);
        renFrameBlocks_Init();
        renFrameBlocks_Reset();
        renGpuSlotTable::Reset();
    }
    // The reverse of SetUp: blocks and hooks go first, then the region, and the heap last because
    // the region's memory lies in it. The virtual ReleaseRegionHeap still reaches a derived
    // fixture here, since TearDown runs before the destructor.
    void TearDown() override {
        renFrameBlocks_Reset();
        renFrameBlocks_SetHooks(nullptr);
        renFrameBlocks_Release();
        // A new frame number first, so that no thread keeps a block of the freed region.
        FrameRegion_Swap();
        FrameRegion_Release();
        ReleaseRegionHeap();
        GameObjectTest::TearDown();
    }
    // The size covers both halves of frame memory, so one frame can use about half of it.
    virtual uint64_t RegionBytes() const { return 8u << 20; }
    /// The heap frame memory comes from (null: the current one), asked once the memory system
    /// is up; given back once the region is released.
    virtual HeapZone* RegionHeap() { return nullptr; }
    virtual void ReleaseRegionHeap() {}
    // The frame end: blocks forgotten, and the other half of frame memory.
    static void NextFrame() {
        renFrameBlocks_Reset();
        FrameRegion_Swap();
    }
    // Joint j gets the translation (j, 0, 0), so the joints differ from each other and a copy that
    // swaps or shifts them shows up in a comparison.
    anmSkeleton* Skeleton(goGameObject* object, int32_t joints) {
        std::vector<Mat44> locals;
        for (int32_t j = 0; j < joints; ++j) locals.push_back(gotest::Translation(float(j), 0, 0));
        return GiveSkeleton(object, locals, std::vector<int32_t>(size_t(joints), -1));
    }
};

TEST_F(RenFrameBlocks, LayoutIsOnePieceWithAlignedArrays) {
    goGameObject* object = Make("GO_Layout");
    Skeleton(object, 3);
    renFrameBlockParams params;
    params.kind = 12;
    params.subtype = 2;
    params.childLinks = true;
    params.partCount = 2;
    renFrameBlock* block = renFrameBlock_Create(object, &params);
    ASSERT_NE(block, nullptr);
    auto at = [&](const void* p) {
        return static_cast<const uint8_t*>(p) - reinterpret_cast<uint8_t*>(block);
    };
    EXPECT_EQ(at(block->joints) % 16, 0);
    EXPECT_GE(at(block->joints), int64_t{sizeof(renFrameBlock)});
    // Three 64-byte matrices put the flags exactly 192 bytes after the joints, with no gap. The
    // three flag bytes then end at 195, so the next 16-aligned place for the matrix is 208 bytes
    // after the joints at the earliest.
    EXPECT_EQ(at(block->jointFlags), at(block->joints) + 3 * 64);
    EXPECT_EQ(at(block->paramMatrix) % 16, 0);
    EXPECT_GE(at(block->paramMatrix), at(block->jointFlags) + 3);
    EXPECT_EQ(at(block->partLinks) % 8, 0);
    uint32_t alignment = 0;
    const uint32_t size = renFrameBlock_Measure(object, &params, &alignment);
    // Two links of 24 bytes must end within the measured size; padding after them is allowed. The
    // byte counter then has to equal the measured size exactly, so measuring and creating must
    // agree on the layout.
    EXPECT_LE(at(block->partLinks) + 2 * 24, size);
    EXPECT_EQ(renFrameBlocks_Bytes(), size);
    EXPECT_EQ(renFrameBlocks_Count(), 1u);

    // Without parameters there is no matrix and no link array; the same layout in a buffer.
    alignas(16) uint8_t bytes[1024];
    // The buffer starts with 3 bytes used, so placement has to round up to 16, and the final use
    // is 16 plus the measured size.
    renLinearBuffer buffer{bytes, sizeof bytes, 3};
    renFrameBlock* placed = renFrameBlock_PlaceIn(&buffer, object);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(placed), bytes + 16) << "at the next aligned position";
    EXPECT_EQ(placed->paramMatrix, nullptr);
    EXPECT_EQ(placed->partLinks, nullptr);
    EXPECT_EQ(buffer.used, 16 + renFrameBlock_Measure(object, nullptr, nullptr));
    // The three joint matrices alone need 192 bytes, so 64 cannot hold the block. A failed
    // placement must leave the used count as it was.
    renLinearBuffer tiny{bytes, 64, 0};
    EXPECT_EQ(renFrameBlock_PlaceIn(&tiny, object), nullptr);
    EXPECT_EQ(tiny.used, 0u);
}

// Frame memory for a whole budget of blocks (21 MiB a frame), in a heap of its own: the shared
// test heap need not hold that much in one piece after the tests that ran before.
class RenFrameBlockLimits : public RenFrameBlocks {
protected:
    // The base SetUp calls RegionHeap, which sets heap_, so the check can only follow it. Without
    // the check, a failed malloc would go on with a region from the current heap.
    void SetUp() override {
        RenFrameBlocks::SetUp();
        ASSERT_NE(heap_, nullptr);
    }
    HeapZone* RegionHeap() override {
        // From the C allocator: operator new would take it from the shared test heap too.
        constexpr uintptr_t kAlign = 0x4000;
        memory_ = std::malloc(kHeapBytes + kAlign);
        if (memory_ == nullptr) return nullptr;
        // Rounds up to the next multiple of 0x4000: 0x10010 becomes 0x14000. At most 0x3FFF bytes
        // are skipped, which the extra kAlign bytes cover. The unrounded pointer stays in memory_
        // because free needs it.
        void* base =
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory_) + kAlign - 1) & ~(kAlign - 1));
        heap_ = Mem_CreateHeap(base, kHeapBytes, "RenFrameBlockLimits", nullptr);
        return heap_;
    }
    // The heap lies inside memory_, so it is destroyed before the memory is freed. Both steps cope
    // with a RegionHeap that failed: the heap is checked, and free accepts null.
    void ReleaseRegionHeap() override {
        if (heap_ != nullptr) Mem_DestroyHeap(heap_);
        heap_ = nullptr;
        std::free(memory_);
        memory_ = nullptr;
    }
    // Two halves of 21 MiB: the budget of 20 MiB plus room for the last block, which may run past
    // it.
    uint64_t RegionBytes() const override { return 42u << 20; }

    static constexpr uint32_t kHeapBytes = 43u << 20; // the region and the heap's own records
    void* memory_ = nullptr;
    HeapZone* heap_ = nullptr;
};

// Once 20 MiB or 40,960 blocks exist in a frame, further objects get none until the frame ends.
TEST_F(RenFrameBlockLimits, BudgetAndListLimits) {
    goGameObject* heavy = Make("GO_Heavy");
    // 1,000 joints take at least 65,000 bytes, so the byte budget runs out after some 320 blocks,
    // long before the list is full.
    Skeleton(heavy, 1000);
    const uint32_t size = renFrameBlock_Measure(heavy, nullptr, nullptr);
    uint32_t made = 0;
    while (renFrameBlock_Create(heavy, nullptr) != nullptr) ++made;
    // A division rounded up, because a block is granted while the total is still below the budget.
    // With a budget of 100 and blocks of 30, the totals 0, 30, 60 and 90 each allow one more,
    // which makes 4 = (100 + 29) / 30.
    EXPECT_EQ(made, (kRenFrameBlockBudget + size - 1) / size) << "the block that reaches 20 MiB is the last";
    EXPECT_EQ(renFrameBlocks_Count(), made);
    EXPECT_EQ(renFrameBlocks_Refused(), 1u);
    NextFrame();
    ASSERT_NE(renFrameBlock_Create(heavy, nullptr), nullptr) << "a new frame, a new budget";
    // Drops the block just made, so that the light objects can use the full list.
    NextFrame();

    // No skeleton, so the block is small: 20 MiB over 40,960 entries leaves 512 bytes each, and
    // below that the list fills before the budget does.
    goGameObject* light = Make("GO_Light");
    for (uint32_t i = 0; i < kRenFrameBlockCapacity; ++i)
        ASSERT_NE(renFrameBlock_Create(light, nullptr), nullptr) << i;
    EXPECT_EQ(renFrameBlock_Create(light, nullptr), nullptr);
    EXPECT_EQ(renFrameBlocks_Count(), kRenFrameBlockCapacity);
    EXPECT_EQ(renFrameBlocks_At(kRenFrameBlockCapacity - 1)->object, light);
    EXPECT_EQ(renFrameBlocks_At(kRenFrameBlockCapacity), nullptr);
}

// Eight workers asking for the same objects get one block each per frame.
TEST_F(RenFrameBlocks, OneBlockPerObjectPerFrameFromEightWorkers) {
    std::vector<goGameObject*> objects;
    for (int i = 0; i < 64; ++i) objects.push_back(Make("GO_Shared"));
    std::set<renFrameBlock*> previous;
    for (int frame = 0; frame < 3; ++frame) {
        // Each worker writes only its own row, so the results need no lock; they are read after
        // the joins.
        std::vector<std::vector<renFrameBlock*>> got(8, std::vector<renFrameBlock*>(objects.size()));
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&, w] {
                for (size_t i = 0; i < objects.size(); ++i) {
                    // 7 shares no factor with 64, so each worker visits each object exactly once,
                    // starting 13 places after the worker before it. Worker 1 goes 13, 20, 27 and
                    // so on.
                    const size_t k = (i * 7 + size_t(w) * 13) % objects.size(); // each worker its own order
                    got[w][k] = renObject_GetFrameBlock(objects[k], nullptr);
                }
            });
        for (std::thread& t : workers) t.join();
        EXPECT_EQ(renFrameBlocks_Count(), objects.size()) << "frame " << frame;
        std::set<renFrameBlock*> blocks;
        for (size_t k = 0; k < objects.size(); ++k) {
            for (int w = 1; w < 8; ++w) ASSERT_EQ(got[w][k], got[0][k]);
            ASSERT_NE(got[0][k], nullptr);
            EXPECT_EQ(got[0][k]->object, objects[k]);
            blocks.insert(got[0][k]);
            EXPECT_EQ(previous.count(got[0][k]), 0u) << "a block of an earlier frame handed out again";
        }
        // Only the last frame's blocks are kept for comparison. Frame memory has two halves, so an
        // address from two frames ago may rightly come back.
        previous = blocks;
        NextFrame();
    }
}

std::atomic<int> g_deferredUpdates{0};
// -1 means the hook has not run, which 0 could not show, as 0 is the expected count in builds
// without lock ranks.
std::atomic<int> g_locksHeldInUpdate{-1};

TEST_F(RenFrameBlocks, FillCopiesJointsFlagsFadesAndLinks) {
    goGameObject* parent = Make("GO_Parent");
    goGameObject* object = Make("GO_Child", parent);
    anmSkeleton* skeleton = Skeleton(object, 3);
    object->flags |= 1u;
    // The two fades multiply: 0.5 x 0.25 = 0.125, all exact in half precision, so the results can
    // be compared for equality.
    object->factors[0] = renFloatToHalf(0.5f);
    parent->factors[0] = renFloatToHalf(0.25f);
    object->factors[1] = renFloatToHalf(2.0f);
    // Static, so that the hooks can use them without a capture.
    static const Guid kKnown{1, 2, 3, 4};
    static const int record = 0;
    renFrameBlockHooks hooks;
    // The row marks joints 0 and 2. It decides bit 0x40 in both directions: joint 1 drops from
    // 0x43 to 0x03, and joint 2 rises from 0x03 to 0x43.
    hooks.takeVisibilityRow = [](anmSkeleton*, uint64_t* visible, int32_t) {
        visible[0] = 0b101;
        return true;
    };
    hooks.runDeferredUpdate = [](anmSkeleton*) {
        g_locksHeldInUpdate = LockRank_HeldCount();
        ++g_deferredUpdates;
        return true;
    };
    hooks.takeParameterStamp = [](anmSkeleton*) { return true; };
    // The skeleton's own flags: every joint drawn, joint 2 without its variant bit; the row
    // goes over them.
    hooks.jointFlags = [](const anmSkeleton*, uint8_t* out, int32_t count) {
        for (int32_t j = 0; j < count; ++j) out[j] = j == 2 ? 0x03 : 0x43;
    };
    hooks.findChild = [](const goGameObject*, const Guid& id, int64_t* slot, const void** found) {
        if (!(id == kKnown)) return false;
        *slot = 7;
        *found = &record;
        return true;
    };
    renFrameBlocks_SetHooks(&hooks);
    const Guid ids[3] = {kKnown, Guid{9, 9, 9, 9}, Guid{}};
    renFrameBlockParams params;
    params.kind = 12;
    params.subtype = 2;
    params.flags = 0x800;
    params.childLinks = true;
    params.partCount = 3;
    params.partChildIds = ids;
    params.counter = 5;
    params.matrix = gotest::Translation(1, 2, 3);
    g_deferredUpdates = 0;
    renFrameBlock* block = renObject_GetFrameBlock(object, &params);
    ASSERT_NE(block, nullptr);
    renFrameBlock_Fill(block);

    for (int32_t j = 0; j < 3; ++j) gotest::ExpectNear(block->joints[j], skeleton->worldCache[j]);
    EXPECT_EQ(block->jointFlags[0], 0x43);
    EXPECT_EQ(block->jointFlags[1], 0x03);
    EXPECT_EQ(block->jointFlags[2], 0x43);
    EXPECT_EQ(g_deferredUpdates.load(), 1);
    EXPECT_EQ(g_locksHeldInUpdate.load(), WYRM_LOCK_RANKS ? 1 : 0) << "run under the frame-block lock";
    gotest::ExpectNear(*block->paramMatrix, params.matrix);
    EXPECT_EQ(block->drawn, 1);
    EXPECT_EQ(block->visible, 1);
    EXPECT_EQ(block->fade, renFloatToHalf(0.125f)) << "times the parent's fade for flag 0x800";
    EXPECT_EQ(block->values[0], renFloatToHalf(2.0f));
    // The caller's own parameters are written to: the counter goes from 5 to 0 and the frame
    // number is stamped. They therefore have to outlive the calls that use them.
    EXPECT_EQ(params.counter, 0);
    EXPECT_EQ(params.stampedFrame, renFrameBlocks_FrameNumber());
    EXPECT_EQ(block->partLinks[0].slot, 7);
    EXPECT_EQ(block->partLinks[0].record, &record);
    for (int i : {1, 2}) {
        EXPECT_EQ(block->partLinks[i].slot, -1) << "an id no child has keeps the empty link";
        EXPECT_EQ(block->partLinks[i].record, nullptr);
    }
    EXPECT_EQ(block->filled, 1);

    // Without flag 0x808 the parents' fades stay out.
    renFrameBlocks_Reset();
    params.flags = 0;
    block = renObject_GetFrameBlock(object, &params);
    renFrameBlock_Fill(block);
    EXPECT_EQ(block->fade, renFloatToHalf(0.5f));
}

struct IdClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

// Only lists 13 and 14 (client types 14 and 15) with kind 2 are searched, in list order.
TEST_F(RenFrameBlocks, FindClientByIdSearchesTheKindTwoClientsOfListsThirteenAndFourteen) {
    goGameObject* object = Make("GO_Clients");
    const Guid id{5, 6, 7, 8};
    // The clients are built on pointers to these records. Separate allocations keep the addresses
    // fixed while the vector grows, and declaring them first makes them outlive the clients.
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms;
    std::vector<std::unique_ptr<IdClient>> clients;
    auto add = [&](uint8_t type, uint8_t kind) {
        parms.push_back(std::make_unique<goAttachmentClientParm>());
        parms.back()->typeWord = type | (uint32_t(kind) << kSvrKindShift);
        parms.back()->animChannelFirst = 0xFFFF;
        clients.push_back(std::make_unique<IdClient>(parms.back().get(), object));
        clients.back()->id = id;
        return clients.back().get();
    };
    // A client of type t goes to list t - 1, so type 13 just misses the searched range. Both of
    // these clients carry the right id, yet neither may be found.
    add(13, 2); // list 12
    add(14, 1); // wrong kind
    EXPECT_EQ(goGameObject_FindClientById(object, id), nullptr);
    IdClient* first = add(15, 2);
    add(15, 2);
    EXPECT_EQ(goGameObject_FindClientById(object, id), first);
    EXPECT_EQ(goGameObject_FindClientById(object, Guid{5, 6, 7, 9}), nullptr);
    // The plain array search skips null entries and ignores the kind: it returns the kind 1 client
    // that the object search passed over. With a count of 1 it sees just the null.
    goClient* array[3] = {nullptr, clients[1].get(), first};
    EXPECT_EQ(ClientArray_FindById(array, 3, id), clients[1].get());
    EXPECT_EQ(ClientArray_FindById(array, 1, id), nullptr);
    clients.clear();
}

std::atomic<int> g_dependentRan{0};
void DependentJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    ++g_dependentRan;
}

// The frame's flow at several worker counts: the last producer's kick makes the pending
// objects' blocks and fills them; the dependents start only once the slot table's results are
// free; a frame without pending objects still runs the completion.
class RenFrameBlockJobs : public RenFrameBlocks, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        RenFrameBlocks::SetUp();
        Scheduler_SetThreadSlot(0);
        block_ = std::aligned_alloc(16384, Scheduler_MemorySize(GetParam()));
        ASSERT_TRUE(Scheduler_Start(GetParam(), block_));
    }
    // The scheduler stops before its memory is freed. The busy flag is shared state, so it is
    // cleared here in case a failed assertion left it set.
    void TearDown() override {
        Scheduler_Shutdown();
        std::free(block_);
        renCullResultsBusy() = 0;
        RenFrameBlocks::TearDown();
    }
    // A group holding one job, so each group that runs raises g_dependentRan by exactly one. It is
    // built in the job system's frame memory, so the tests do not free it.
    tb::Scheduler::JobGroup* Dependent() {
        auto* memory = BumpRange_AllocLow(JobGroup_FrameMemory(), sizeof(tb::Scheduler::JobGroup), 64);
        tb::Scheduler::JobGroup* group =
            JobGroup_Construct(memory, JobGroup_FrameMemory(), 40, 1, 1, false, nullptr);
        uint64_t entry = 0;
        JobEntry_Make(&entry, &DependentJob, 0);
        group->AppendJobs(&entry, 0, 0, 1, nullptr, 0);
        return group;
    }
    void* block_ = nullptr;
};

TEST_P(RenFrameBlockJobs, FillThenCompletionAfterTheSlotResults) {
    std::vector<goGameObject*> objects;
    for (int i = 0; i < 25; ++i) {
        objects.push_back(Make("GO_Pending"));
        Skeleton(objects.back(), 2);
    }
    for (int frame = 0; frame < 2; ++frame) {
        g_dependentRan = 0;
        const bool withObjects = frame == 0;
        // Each BeginFrame registers a producer that owes one kick, so two calls mean that the
        // first kick must not create any blocks.
        renFrameBlocks_BeginFrame();
        renFrameBlocks_BeginFrame(); // a second producer
        if (withObjects)
            for (goGameObject* o : objects) ASSERT_TRUE(renFrameBlocks_AddPending(o, nullptr));
        tb::Scheduler::JobGroup* dependent = Dependent();
        renFrameBlocks_AddDependent(dependent);
        // Set before the kicks, so that the completion cannot pass before the test clears it.
        renCullResultsBusy() = 1;
        renFrameBlocks_Kick();
        EXPECT_EQ(renFrameBlocks_Count(), 0u) << "one producer still holds the frame";
        renFrameBlocks_Kick();
        // Read straight after the kick without waiting: the blocks are created inside the call,
        // while their filling is checked only after the wait.
        EXPECT_EQ(renFrameBlocks_Count(), withObjects ? objects.size() : 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(g_dependentRan.load(), 0) << "the results are still being written";
        std::thread clear([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            renCullResultsBusy() = 0;
        });
        // With no workers the flag is cleared before the wait begins. With workers the wait starts
        // first, so it also has to last through the time the flag is still set.
        if (GetParam() == 0) {
            clear.join();
            renFrameBlocks_Wait();
        } else {
            renFrameBlocks_Wait();
            clear.join();
        }
        dependent->Wait(true);
        EXPECT_EQ(g_dependentRan.load(), 1) << "frame " << frame;
        for (uint32_t i = 0; i < renFrameBlocks_Count(); ++i) EXPECT_EQ(renFrameBlocks_At(i)->filled, 1) << i;
        // A group added after the completion starts at once.
        tb::Scheduler::JobGroup* late = Dependent();
        renFrameBlocks_AddDependent(late);
        late->Wait(true);
        EXPECT_EQ(g_dependentRan.load(), 2);
        renFrameBlocks_Reset();
    }
}

// 0 leaves the work to the waiting thread, 1 gives a single worker, and 4 lets jobs overlap.
INSTANTIATE_TEST_SUITE_P(Workers, RenFrameBlockJobs, ::testing::Values(0, 1, 4));

} // namespace
