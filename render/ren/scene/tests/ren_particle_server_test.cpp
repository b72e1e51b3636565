// The particle server's renderer-side helpers: job memory under concurrent callers, the
// statistics blocks and the render commands' records; the server's GPU side.
#include "render/ren/scene/ren_particle_server.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/scene/ren_particle_frame.h"

#include "render/dx11/tests/dx_test_support.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(ParticleJobMemory, EightThreadsGetDisjointRangesUpToTheCapacity) {
    constexpr uint32_t kCapacity = 64 * 1024;
    alignas(64) static uint8_t block[kCapacity];
    ParticleJobMemory arena;
    arena.capacity = kCapacity;
    arena.bases[0] = block;
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges[8];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Sizes and alignments mixed so that padding is taken under contention too.
            for (uint32_t i = 0;; ++i) {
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
    for (size_t i = 1; i < all.size(); ++i) ASSERT_LE(all[i - 1].second, all[i].first);
    ASSERT_FALSE(all.empty());
    EXPECT_LE(all.back().second, reinterpret_cast<uintptr_t>(block) + kCapacity);
    EXPECT_GE(arena.cursor.load(), kCapacity - 160); // the arena was used up
}

TEST(ParticleJobMemory, EndingAtTheCapacitySucceedsOneByteMoreDoesNot) {
    alignas(16) uint8_t block[256];
    ParticleJobMemory arena;
    arena.capacity = 256;
    arena.bases[0] = block;
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 8, 16), block);
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 241, 16), nullptr); // 16 + 241 > 256
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 240, 16), block + 16);
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 1, 1), nullptr);
    EXPECT_EQ(ParticleJobMemory_Alloc(&arena, 0, 3), nullptr); // not a power of two
    arena.cursor = 0;
    struct Record {
        float v[4];
    };
    EXPECT_EQ(ParticleJobMemory_AllocArray<Record>(&arena, 16), reinterpret_cast<Record*>(block));
    EXPECT_EQ(ParticleJobMemory_AllocArray<Record>(&arena, 1), nullptr);
}

TEST(ParticleStats, SumAfterResetIsZeroAndAddsEveryThreadsBlock) {
    ParticleStats_Reset();
    ParticleStats sum{1, 1, 1, 1, 1, 1, 1, 1};
    ParticleStats_Sum(&sum);
    EXPECT_EQ(sum.systems + sum.particles + sum.bytes, 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            ParticleStatsBlock* block = ParticleStats_ForThread();
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block, ParticleStats_ForThread());
            block->stats.particles += 10;
            block->stats.draws += 1;
        });
    for (std::thread& t : threads) t.join();
    ParticleStats_Sum(&sum);
    EXPECT_EQ(sum.particles, 40u);
    EXPECT_EQ(sum.draws, 4u);
    ParticleStats_Reset();
}

TEST(ParticleCommands, RecordsCarveFromTheCursorWithTheirSizes) {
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
    EXPECT_NE(resources.record->bind, constants.record->bind);
    EXPECT_EQ(ParticleCommand_NewConstants(&cursor, memory + sizeof memory).record, nullptr); // full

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
    const DxBufferCounters before = DxBuffer_Counters();
    const long residentBefore = ResidentKiB();
    {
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

        particle::Server second;
        EXPECT_EQ(particle::GetGpuResources()->buffersMade, 135u) << "a second server makes nothing";

        EXPECT_FALSE(particle::RebuildRampAtlases()) << "not dirty";
        particle::GetMemory()->atlasDirty = true;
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
        dmaVectorContext frameMemory((reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127}, 4u << 20);
        DxGfxContext gfx;
        gfx.Init();
        gfx.BeginFrame(&frameMemory);
        auto frame = std::make_unique<particle::FrameData>();
        frame->slot = 1;
        std::vector<uint8_t> bytes(6000 * 336, 0x5A);
        frame->spawnBatches = {bytes.data(), 6000}; // past the 5,000 the buffer holds
        frame->dispatch[3] = {bytes.data(), 10};
        frame->counters[particle::kCountBucketBlocks + 3].value.store(7); // 7 written
        frame->systemRecords = {bytes.data(), 2};
        particle::UploadFrameData(&gfx, frame.get());
        std::vector<uint32_t> uploads;
        int clears = 0;
        for (const DxCommand* p = gfx.list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_UpdateSubresource)
                uploads.push_back(static_cast<const DxCmdUpdateSubresource*>(p)->box.right);
            clears += p->kind == kDxCmd_ClearUavUint;
        }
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
    particle::Memory_Destroy();
    DxShutdown();
}

} // namespace
