// The particle server's renderer-side helpers: job memory under concurrent callers, the
// statistics blocks and the render commands' records; the server's GPU side.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/scene/ren_particle_data.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/views/ren_view.h"

#include "render/dx11/tests/dx_test_support.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Exercises the particle code in two halves. The first needs no device: it fills a job arena from
// eight threads, sums per-thread statistics and carves command records out of a byte block. The
// second, on the headless device, builds the particle memory, then the device, then a server in an
// inner scope, so that the server is gone before the memory and device are torn down. Those tests
// inspect recorded command lists, hold one list back to prove a wait, and read the constant blocks
// byte by byte.
TEST(ParticleJobMemory, EightThreadsGetDisjointRangesUpToTheCapacity) {
    constexpr uint32_t kCapacity = 64 * 1024;
    alignas(64) static uint8_t block[kCapacity];
    ParticleJobMemory arena;
    arena.capacity = kCapacity;
    arena.bases[0] = block;
    // Thread t appends to ranges[t] alone, so the vectors need no lock; they are merged after the
    // joins.
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges[8];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Sizes and alignments mixed so that padding is taken under contention too.
            for (uint32_t i = 0;; ++i) {
                // Sizes run 8, 32, 56, 80, 104 and repeat, while the first of every three requests
                // asks for 64-byte alignment. Every size is a multiple of 8, which bounds the
                // padding at 56 bytes.
                const uint32_t size = 8 + 24 * (i % 5), alignment = (i % 3 == 0) ? 64 : 16;
                auto* p = static_cast<uint8_t*>(ParticleJobMemory_Alloc(&arena, size, alignment));
                if (p == nullptr) break;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
                ranges[t].push_back({reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + size});
            }
        });
    for (std::thread& t : threads) t.join();
    std::vector<std::pair<uintptr_t, uintptr_t>> all;
    for (auto& r : ranges) all.insert(all.end(), r.begin(), r.end());
    std::sort(all.begin(), all.end());
    // Ranges are half-open and sorted by start, so an end equal to the next start is allowed; a
    // larger end would mean two threads were given the same bytes.
    for (size_t i = 1; i < all.size(); ++i) ASSERT_LE(all[i - 1].second, all[i].first);
    ASSERT_FALSE(all.empty());
    EXPECT_LE(all.back().second, reinterpret_cast<uintptr_t>(block) + kCapacity);
    // A request fails only if padding plus size passes the end. At worst that is 56 + 104 = 160
    // bytes, so the cursor must stand within 160 of the capacity when a thread gives up.
    EXPECT_GE(arena.cursor.load(), kCapacity - 160); // the arena was used up
}

TEST(ParticleJobMemory, EndingAtTheCapacitySucceedsOneByteMoreDoesNot) {
    alignas(16) uint8_t block[256];
    ParticleJobMemory arena;
    arena.capacity = 256;
    arena.bases[0] = block;
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 8, 16), block);
    // The cursor stands at 8 after the first request, and 16-byte alignment moves the start to 16.
    // This refusal must leave the cursor alone, or the 240 bytes asked for next, which end at
    // exactly 256, would not fit.
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 241, 16), nullptr); // 16 + 241 > 256
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 240, 16), block + 16);
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 1, 1), nullptr);
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 0, 3), nullptr); // not a power of two
    // Setting the cursor back to zero hands out the same block again: 16 records of 16 bytes fill
    // the 256 exactly, and the seventeenth is refused.
    arena.cursor = 0;
    struct Record {
        float v[4];
    };
    EXPECT_EQ(ParticleJobMemory_AllocArray<Record>(&arena, 16), reinterpret_cast<Record*>(block));
    EXPECT_EQ(ParticleJobMemory_AllocArray<Record>(&arena, 1), nullptr);
}

TEST(ParticleStats, SumAfterResetIsZeroAndAddsEveryThreadsBlock) {
    ParticleStats_Reset();
    // Starts from ones so that a sum which added to its output, or left a field unwritten, would
    // show up as non-zero.
    ParticleStats sum{1, 1, 1, 1, 1, 1, 1, 1};
    ParticleStats_Sum(&sum);
    EXPECT_EQ(sum.systems + sum.particles + sum.bytes, 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            ParticleStatsBlock* block = ParticleStats_ForThread();
            ASSERT_NE(block, nullptr);
            // A second call on the same thread must return the same block, otherwise its additions
            // would be spread over several.
            EXPECT_EQ(block, ParticleStats_ForThread());
            block->stats.particles += 10;
            block->stats.draws += 1;
        });
    // The sum is taken after the threads have ended: their additions are complete by then, and a
    // block's numbers must outlive its thread. Four threads adding 10 and 1 give 40 and 4.
    for (std::thread& t : threads) t.join();
    ParticleStats_Sum(&sum);
    EXPECT_EQ(sum.particles, 40u);
    EXPECT_EQ(sum.draws, 4u);
    ParticleStats_Reset();
}

TEST(ParticleCommands, RecordsCarveFromTheCursorWithTheirSizes) {
    // Room for one record of each kind plus 16 spare bytes. Aligning the odd start uses up 8 of
    // them, the records then occupy 8 to 48 and 48 to 13896, and 8 bytes remain.
    alignas(8) static uint8_t memory[40 + 13848 + 16];
    uint8_t* cursor = memory + 1; // an odd cursor is aligned up to 8
    const ParticleCommandRef constants = ParticleCommand_NewConstants(&cursor, memory + sizeof memory);
    ASSERT_NE(constants.record, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(constants.record), memory + 8);
    EXPECT_EQ(constants.record->recordSize, 40u);
    EXPECT_EQ(constants.payload, memory + 8 + 24);
    EXPECT_NE(constants.record->bind, nullptr);
    const ParticleCommandRef resources = ParticleCommand_NewResources(&cursor, memory + sizeof memory);
    ASSERT_NE(resources.record, nullptr);
    EXPECT_EQ(resources.record->recordSize, 13848u);
    // The two kinds of record are told apart by their bind function, so sharing one would bind a
    // record as the wrong kind.
    EXPECT_NE(resources.record->bind, constants.record->bind);
    // 8 bytes are left and a constants record takes 40, so the returned reference has a null
    // record.
    EXPECT_EQ(ParticleCommand_NewConstants(&cursor, memory + sizeof memory).record, nullptr); // full

    // The size cursor counts payloads without the 24-byte record head. From 1 it aligns to 4 and
    // adds 16, giving 20; the resources then align to 8, so 20 becomes 24 before 13824 is added.
    // The alignment keeps the largest value asked for.
    ParticleSizeCursor size{1, 1};
    ParticleSizeCursor_ReserveConstants(&size);
    EXPECT_EQ(size.size, 20u);
    EXPECT_EQ(size.alignment, 4u);
    ParticleSizeCursor_ReserveResources(&size);
    EXPECT_EQ(size.size, 24u + 13824u);
    EXPECT_EQ(size.alignment, 8u);
}

} // namespace

// The server's GPU side over the headless layer: every buffer made and released, the atlases
// rebuilt once per dirty kick, and the buffers' memory untouched until used.
namespace {

// Resident memory of the process in KiB, taken from the VmRSS line. Where that file can't be
// opened the result is -1, so two readings differ by 0 and a growth limit passes without testing
// anything.
long ResidentKiB() {
    long kib = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
        std::fclose(f);
    }
    return kib;
}

class ParticleServerGpu : public dxtest::DxTest {};

TEST_F(ParticleServerGpu, BuildsEveryBufferLazilyAndRebuildsTheAtlasesWhenDirty) {
    // The tests' small "Root" does not hold the game's rings: the memory is built first with
    // small ones, and the server uses it.
    testsupport::StartSmallMemory();
    const uint32_t rings[3] = {4096, 4096, 4096};
    ASSERT_TRUE(particle::Memory_Build(rings));
    ASSERT_TRUE(DxInitialize(64, 64));
    // Both readings are baselines, taken after the memory and device exist, so the later
    // differences count what the server adds.
    const DxBufferCounters before = DxBuffer_Counters();
    const long residentBefore = ResidentKiB();
    {
        // The scope ends both servers before the buffer count is compared with its baseline.
        particle::Server server;
        particle::GpuResources* gpu = particle::GetGpuResources();
        ASSERT_TRUE(gpu->built);
        EXPECT_EQ(gpu->buffersMade, uint32_t(particle::kStateBuffers + 2 + 3 * particle::kFrameBufferCount));
        EXPECT_EQ(DxBuffer_Counters().count - before.count, 135u);
        EXPECT_EQ(gpu->frames[2].sortKeys[1].size, 3072000 * 8);
        EXPECT_EQ(gpu->frames[0].blockResultsBinding.count, 5000u);
        // About 570 MB are reserved; what building touches is the state blocks copied into
        // their buffers, the atlas and read-back copies.
        EXPECT_LT(ResidentKiB() - residentBefore, 96 * 1024) << "KiB";

        // Made while the first server is alive; both share one set of GPU resources, so the count
        // has to stay at 135.
        particle::Server second;
        EXPECT_EQ(particle::GetGpuResources()->buffersMade, 135u) << "a second server makes nothing";

        EXPECT_FALSE(particle::RebuildRampAtlases()) << "not dirty";
        particle::GetMemory()->atlasDirty = true;
        // The start of a frame is what acts on the dirty flag: it makes the two atlas textures and
        // clears the flag. The direct call further down makes two more, hence 4.
        particle::Server_BeginFrame();
        EXPECT_EQ(gpu->texturesMade, 2u);
        EXPECT_TRUE(particle::GetMemory()->atlasCreated);
        EXPECT_FALSE(particle::GetMemory()->atlasDirty);
        particle::GetMemory()->atlasDirty = true;
        EXPECT_TRUE(particle::RebuildRampAtlases());
        EXPECT_EQ(gpu->texturesMade, 4u);

        // The frame's upload: count x size into the slot's buffers, clamped to each; the three
        // clears; the read-back copies and the next slot's refresh.
        std::vector<uint8_t> memory((4u << 20) + 128);
        // Rounds the start up to a multiple of 128. At most 127 bytes are skipped, which the 128
        // extra bytes cover, so the full 4 MiB stays inside the vector.
        dmaVectorContext frameMemory((reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127},
                                     4u << 20);
        DxGfxContext gfx;
        gfx.Init();
        gfx.BeginFrame(&frameMemory);
        auto frame = std::make_unique<particle::FrameData>();
        frame->slot = 1;
        std::vector<uint8_t> bytes(6000 * 336, 0x5A);
        frame->spawnBatches = {bytes.data(), 6000}; // past the 5,000 the buffer holds
        // The array has room for 10 entries while the bucket's counter says 7 were written. The
        // upload follows the counter: 7 * 44 = 308 bytes.
        frame->dispatch[3] = {bytes.data(), 10};
        frame->counters[particle::kCountBucketBlocks + 3].value.store(7); // 7 written
        frame->systemRecords = {bytes.data(), 2};
        particle::UploadFrameData(&gfx, frame.get());
        std::vector<uint32_t> uploads;
        int clears = 0;
        // The list is walked rather than executed. The kind is checked before the cast because the
        // box belongs to the update command; for a buffer its right edge is the size in bytes.
        for (const DxCommand* p = gfx.list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_UpdateSubresource)
                uploads.push_back(static_cast<const DxCmdUpdateSubresource*>(p)->box.right);
            clears += p->kind == kDxCmd_ClearUavUint;
        }
        // Compares order as well as size. The first entry is 6000 batches cut to 5000; the last
        // two are uploaded although the test gave the frame no data for them.
        EXPECT_EQ(uploads, (std::vector<uint32_t>{5000 * 336, 7 * 44, 2 * 1100, 4096 * 8, 1024 * 24}));
        EXPECT_EQ(clears, 3);
        gfx.Release();
        DxGfxContext readback;
        readback.Init();
        readback.BeginFrame(&frameMemory);
        particle::QueueReadback(&readback, frame.get());
        int copies = 0, refreshes = 0;
        for (const DxCommand* p = readback.list.head; p != nullptr; p = p->next) {
            copies += p->kind == kDxCmd_CopyResource;
            refreshes += p->kind == kDxCmd_ReadBack;
        }
        EXPECT_EQ(copies, 2);
        EXPECT_EQ(refreshes, 2);
        readback.Release();
    }
    EXPECT_TRUE(particle::GetMemory()->built) << "left to its builder";
    EXPECT_EQ(DxBuffer_Counters().count, before.count) << "every buffer released";
    // The test built this memory, so the server leaves it standing and the test has to destroy it,
    // after the server is gone.
    particle::Memory_Destroy();
    DxShutdown();
}

// Shared between the test's threads and the render thread, hence atomic. Null matches no list, so
// nothing is held until the test names one.
std::atomic<const DxGfxContext*> g_heldList{nullptr};
std::atomic<bool> g_releaseList{false};

// The back end's execution, holding back one list until the test lets it run.
void HoldOneList(DxGfxContext* context) {
    if (context == g_heldList.load())
        while (!g_releaseList.load()) std::this_thread::yield();
    // The hook takes the place of normal execution, so a list that was held back still has to be
    // run here once it is let go.
    DxCommandList_Execute(&context->list, DxGetImmediateContext());
}

// A frame's block results reach the CPU copy its slot reads three frames later, and the kick that
// simulates the slot again waits until the render thread has run that refresh: its jobs never
// read a copy still being written, nor the one from six frames back.
TEST_F(ParticleServerGpu, AKickReadsItsSlotsResultsOnlyOnceTheRefreshQueuedForThemHasRun) {
    testsupport::StartSmallMemory();
    const uint32_t rings[3] = {1u << 16, 4096, 4096}; // ring 0 holds the kick's stage records
    ASSERT_TRUE(particle::Memory_Build(rings));
    ASSERT_TRUE(DxInitialize(64, 64));
    // The hold depends on lists running on another thread. If submitting ran them in place, the
    // held list would spin before the thread that releases it had been created.
    ASSERT_TRUE(DxGetRenderThread().IsRunning());
    DxGfxContext_SetExecuteHook(&HoldOneList);
    {
        particle::Server server;
        particle::GpuResources* gpu = particle::GetGpuResources();
        ASSERT_TRUE(gpu->built);
        particle::Memory* memory = particle::GetMemory();
        ASSERT_EQ(memory->frameSlot, 0u); // the next kick simulates slot 1
        std::vector<uint8_t> bytes((4u << 20) + 128);
        dmaVectorContext frameMemory((reinterpret_cast<uint64_t>(bytes.data()) + 127) & ~uint64_t{127},
                                     4u << 20);
        // What the GPU wrote in the frame of slot 1; then the frames of slots 2 and 0.
        std::vector<particle::BlockResult> written(particle::kBlockCount,
                                                   particle::BlockResult{37, {1, 2, 3}, {4, 5, 6}});
        DxGfxContext lists[3];
        for (uint32_t f = 0; f < 3; ++f) {
            DxGfxContext& gfx = lists[f];
            gfx.Init();
            gfx.BeginFrame(&frameMemory);
            particle::FrameData frame;
            // The slots come out as 1, 2, 0. Each list refreshes the slot after its own, so list 0
            // refreshes slot 2, list 1 slot 0 and list 2 slot 1.
            frame.slot = (1 + f) % particle::kFrameSlots;
            // The results are written ahead of the copy queued in the same list, so that the copy
            // picks them up.
            if (f == 0)
                gfx.UploadBuffer(&gpu->frames[1].blockResults, written.data(),
                                 int32_t(written.size() * sizeof(particle::BlockResult)));
            particle::QueueReadback(&gfx, &frame);
        }
        for (DxGfxContext& gfx : lists)
            ASSERT_EQ(gfx.list.tail->kind, kDxCmd_Callback) << "after the refresh";
        // Must be set before the lists are submitted, or the render thread could run the third one
        // before it is known as the list to hold.
        g_heldList = &lists[2]; // the one that refreshes slot 1
        for (DxGfxContext& gfx : lists) DxGetRenderThread().SubmitCommandList(&gfx);
        std::atomic<bool> released{false};
        std::thread backEnd([&] {
            // Gives the kick time to reach its wait while the list is still held.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_NE(memory->results[1][0].liveCount, 37u) << "not refreshed before its list runs";
            // Set before the list is let go, so a kick that really waited for the refresh is bound
            // to find it true.
            released = true;
            g_releaseList = true;
        });
        particle::KickFrameJobs(&server);
        // Read straight after the kick and before waiting for the jobs; read later, the 100 ms
        // might have passed during the jobs and hidden a kick that did not wait.
        const bool waited = released.load();
        particle::WaitFrameJobs();
        EXPECT_EQ(memory->frameSlot, 1u);
        EXPECT_TRUE(waited) << "the kick ran before its slot's refresh";
        EXPECT_EQ(memory->results[1][0].liveCount, 37u);
        // The last block is checked too, which shows that the copy reached the end of the array.
        EXPECT_EQ(memory->results[1][particle::kBlockCount - 1].boundsMax[2], 6.0f);
        // The thread uses locals of this scope, and a thread object destroyed while still joinable
        // ends the program.
        backEnd.join();
        // The render thread must be done with the lists before they are released below.
        DxGetRenderThread().WaitIdle();
        // Nothing queued for slot 2 since its last refresh ran: the next kick goes at once.
        EXPECT_TRUE(particle::WaitReadbackRefresh(2));
        for (DxGfxContext& gfx : lists) gfx.Release();
    }
    // The hook and both flags are global. Left set, they would carry over into later tests, and a
    // release flag still true would stop the hold from holding.
    DxGfxContext_SetExecuteHook(nullptr);
    g_heldList = nullptr;
    g_releaseList = false;
    particle::Memory_Destroy();
    DxShutdown();
}

// The particle data block and the view blocks name the slot's buffers where the programs read
// them, and the pass's dispatch counts only what the upload put into each buffer.
TEST_F(ParticleServerGpu, TheDataBlockNamesTheSlotsBuffersAndTheDispatchCountsWhatWasUploaded) {
    testsupport::StartSmallMemory();
    const uint32_t rings[3] = {4096, 4096, 4096};
    ASSERT_TRUE(particle::Memory_Build(rings));
    ASSERT_TRUE(DxInitialize(64, 64));
    {
        particle::Server server;
        particle::GpuResources* gpu = particle::GetGpuResources();
        ASSERT_TRUE(gpu->built);
        const particle::FrameBuffers& f = gpu->frames[2];
        auto frame = std::make_unique<particle::FrameData>();
        // The slot is taken modulo three, so 5 selects frames[2], the buffers held in f.
        frame->slot = 5; // slot 2 of the three
        std::vector<uint8_t> bytes(6000 * 336);
        frame->spawnBatches = {bytes.data(), 6000}; // the buffer holds 5,000
        frame->dispatch[3] = {bytes.data(), 10};
        frame->counters[particle::kCountBucketBlocks + 3].value.store(7);
        frame->sortLists[3][1] = {bytes.data(), 4};
        // Counters lie four to a bucket, so this one is bucket 3, list 1. It claims 9 entries
        // where the array has room for 4, and the dispatch must settle on 4.
        frame->counters[particle::kCountSortEntries + 4 * 3 + 1].value.store(9); // 4 were written
        renView view;
        view.viewProjection.r[3] = Vec4_Set(1, 2, 3, 1);
        view.viewport[2] = 320.0f, view.viewport[3] = 160.0f;
        frame->views[0][0] = {&view, 1, 0, 0x2, {0, 0, 0}, nullptr, &view};
        frame->viewCount[0] = 1;

        // Further view 8, the last of the renderer's nine.
        renView* nine = renGetViewArray(9, nullptr);
        ASSERT_NE(nine, nullptr);
        // The view array belongs to the renderer, so the ninth entry is saved here and put back
        // once the block has been built from it.
        const renView savedNinth = nine[8];
        nine[8].viewProjection.r[3] = Vec4_Set(4, 5, 6, 1);
        nine[8].viewport[2] = 64.0f, nine[8].viewport[3] = 32.0f, nine[8].farClip = 90.0f;
        nine[8].viewKind = 3;

        std::vector<uint8_t> block(particle::kDataBlockBytes);
        ASSERT_TRUE(particle::BuildFrameConstants(frame.get(), block.data()));
        nine[8] = savedNinth;
        {
            const uint8_t* at = &block[particle::kDataFurtherViews + 8 * particle::kFurtherViewBytes];
            // Sixteen floats of matrix followed by four words. The last word is an integer, so it
            // is read a second time below as one.
            float further[20];
            std::memcpy(further, at, 16 * 4);
            std::memcpy(further + 16, at + particle::kViewMatrixBytes, 16);
            EXPECT_EQ(further[3], 4.0f) << "laid out as the main views";
            EXPECT_EQ(further[11], 6.0f);
            EXPECT_EQ(further[16], 64.0f);
            EXPECT_EQ(further[17], 32.0f);
            EXPECT_EQ(further[18], 90.0f);
            int32_t kind;
            std::memcpy(&kind, at + particle::kViewMatrixBytes + 12, 4);
            EXPECT_EQ(kind, 3);
            EXPECT_LE(particle::kDataConstantsUsed, particle::kDataConstantsBytes);
        }
        const auto u32 = [&](const uint8_t* at) {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return v;
        };
        // Reads a stored pointer by copying its bytes, which avoids assuming anything about the
        // alignment or type of the byte block.
        const auto handle = [&](const std::vector<uint8_t>& b, uint32_t at) {
            const void* v;
            std::memcpy(&v, b.data() + at, sizeof v);
            return v;
        };
        EXPECT_EQ(u32(&block[particle::kDataSlot]), 2u);
        EXPECT_EQ(u32(&block[particle::kDataBatchCount]), 5000u);
        float rows[16];
        std::memcpy(rows, &block[particle::kDataMainViews], sizeof rows);
        // The matrix is stored transposed: row 3 was set to (1, 2, 3, 1), so its x and y turn up
        // at indices 3 and 7.
        EXPECT_EQ(rows[3], 1.0f) << "the view-projection's translation is its rows' last column";
        EXPECT_EQ(rows[7], 2.0f);
        // Handles follow the constants, 8 bytes apiece: first the read views, then the write
        // views.
        constexpr uint32_t kSrvs = particle::kDataConstantsBytes, kUavs = kSrvs + 8 * particle::kDataSrvs;
        // Checked first because two null handles would also compare equal and prove nothing.
        ASSERT_NE(f.spawnBatches.srv, nullptr);
        ASSERT_NE(gpu->state[0].uav, nullptr);
        EXPECT_EQ(handle(block, kSrvs + 8 * particle::kSrvSpawnBatches), f.spawnBatches.srv);
        EXPECT_EQ(handle(block, kSrvs + 8 * particle::kSrvSystemRecords), f.systemRecords.srv);
        for (int32_t s = 0; s < particle::kStateBuffers; ++s)
            EXPECT_EQ(handle(block, kUavs + 8 * (particle::kUavState + uint32_t(s))), gpu->state[s].uav) << s;
        EXPECT_EQ(handle(block, kUavs + 8 * particle::kUavSprites), f.spriteVertices[0].uav);
        EXPECT_EQ(handle(block, kUavs + 8 * particle::kUavBlockResults), f.blockResults.uav);
        for (uint32_t u = particle::kUavMiniModels + 1; u < particle::kDataUavs; ++u)
            EXPECT_EQ(handle(block, kUavs + 8 * u), nullptr)
                << "the groups' inputs are not bound for writing";

        frame->frameConstants = block.data();
        particle::PassDispatch d;
        particle::FillPassDispatch(frame.get(), &d);
        EXPECT_EQ(d.data, block.data());
        // One group per uploaded batch: the frame asks for 6000, but the buffer took 5000.
        EXPECT_EQ(d.emissionGroups, 5000u);
        EXPECT_EQ(d.emissionInput, f.spawnBatches.srv);
        for (int32_t b = 0; b < particle::kRenderBuckets; ++b)
            EXPECT_EQ(d.simulationGroups[b], b == 3 ? 7u : 0u) << b;
        EXPECT_EQ(d.simulationInputs[3], f.dispatch[3].srv);
        // A bucket without groups gets no input either.
        EXPECT_EQ(d.simulationInputs[0], nullptr);
        EXPECT_EQ(d.sortGroups[3][1], 4u);
        EXPECT_EQ(d.sortInputs[3][1], f.sortLists[3][1].srv);
        EXPECT_EQ(d.sortGroups[3][0], 0u);

        std::vector<uint8_t> viewBlock(particle::kViewBlockBytes);
        ASSERT_TRUE(particle::BuildViewConstants(frame.get(), 0, 0, viewBlock.data()));
        // The temporary vector lives until the call has returned, long enough for a call that is
        // expected to refuse.
        EXPECT_FALSE(particle::BuildViewConstants(frame.get(), 0, 1, std::vector<uint8_t>(13848).data()))
            << "list 0 has one view";
        // The block opens with a pointer to its own payload, which lies directly behind the
        // header, and then the total size. Moving the bytes elsewhere would leave that pointer
        // aimed at the old place.
        EXPECT_EQ(handle(viewBlock, 0), viewBlock.data() + particle::kViewBlockHeader);
        EXPECT_EQ(u32(&viewBlock[8]), 13848u);
        constexpr uint32_t kPayload = particle::kViewBlockHeader;
        float sizes[6];
        std::memcpy(sizes, &viewBlock[kPayload + particle::kViewSizes], sizeof sizes);
        EXPECT_EQ(sizes[0], 320.0f);
        EXPECT_EQ(sizes[4], 1.0f / 160.0f);
        EXPECT_EQ(handle(viewBlock, kPayload + particle::kViewHandles + 8 * particle::kViewSprites),
                  f.spriteVertices[0].srv);
        EXPECT_EQ(u32(&viewBlock[kPayload + particle::kViewFlags]), 0x2u);
        // Two shadow maps of a set: slots 0 and 1 take them, 2 and 3 the default.
        frame->viewBlocks[0][0] = viewBlock.data();
        std::vector<uint8_t> globals(particle::kViewGlobalBytes, 0x7E);
        // Only the addresses of these integers matter; they stand as distinguishable handles.
        int a = 0, b = 0, fallback = 0;
        const void* shadows[2] = {&a, &b};
        particle::FillViewShadowHandles(frame.get(), globals.data(), shadows, 2, &fallback);
        EXPECT_EQ(viewBlock[kPayload + particle::kViewGlobals + 12239], 0x7E);
        const void* expected[4] = {&a, &b, &fallback, &fallback};
        for (uint32_t s = 0; s < 4; ++s)
            EXPECT_EQ(handle(viewBlock, kPayload + particle::kViewHandles + 8 * (particle::kViewShadows + s)),
                      expected[s])
                << s;

        frame->failed = true;
        // Reuses d, which still holds the good frame's values, so the null and zero below show
        // that a failed frame overwrites them.
        particle::FillPassDispatch(frame.get(), &d);
        EXPECT_EQ(d.data, nullptr) << "a failed frame dispatches nothing";
        EXPECT_EQ(d.simulationGroups[3], 0u);
        EXPECT_FALSE(particle::BuildFrameConstants(frame.get(), block.data()));
    }
    particle::Memory_Destroy();
    DxShutdown();
}

} // namespace
