// The particle and voxel passes: what they dispatch, in which order and with which groups, the
// shared index buffers, the clipmap scrolls and the particle draw hand-over.
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/ren_pass_particles.h"
#include "render/passes/ren_pass_voxels.h"
#include "render/passes/ren_pass_wind.h"
#include "render/passes/ren_volume_clear.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/views/ren_passes.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Runs the particle, voxel and wind passes with tiny compute shaders and compares the command list
// they record with the expected steps. The fixture numbers its shaders, binds them to the passes
// and maps each device shader back to its number, so that Run can report a dispatch as an entry
// and an x group count. The tests without the fixture call the CPU helpers directly and check the
// bytes or numbers they produce. Passes, settings and hand-over data are global, so what a test
// changes is undone in TearDown or at the end of its own body.
struct ComputeShader {
    DxShader shader{};
    // Distinct programs: equal byte code would share one device object.
    explicit ComputeShader(uint32_t index) {
        d3d11::ShaderProgram p;
        p.type = d3d11::D3D11_SHVER_COMPUTE_SHADER;
        p.name = "particles" + std::to_string(index);
        // The index goes into the x thread-group size as well as the name. entryOf_ is keyed by
        // the device shader, so two programs sharing one object would overwrite each other's entry
        // number.
        p.threadGroup[0] = index + 1;
        p.threadGroup[1] = p.threadGroup[2] = 1;
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
        shader.kind = kDxShaderCompute;
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        // The build has to be finished here, because SetUp reads node->cs as soon as the
        // constructor returns.
        DxShader_WaitBuilt(&shader);
    }
    ~ComputeShader() { DxShader_Reset(&shader); }
};

// One dispatch: the shader entry it ran with and its x groups.
using Step = std::pair<int32_t, uint32_t>;

class RenFxPasses : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        // dynamic_cast gives null if the slot holds a pass of another type. The asserts below then
        // fail in SetUp, and the test body is not run.
        particles_ = dynamic_cast<tb::PassParticles*>(renGetPassSlot(51)->pass);
        voxels_ = dynamic_cast<VoxelsPass*>(renGetPassSlot(111)->pass);
        wind_ = dynamic_cast<PassWind*>(renGetPassSlot(82)->pass);
        ASSERT_NE(wind_, nullptr);
        ASSERT_NE(particles_, nullptr);
        ASSERT_NE(voxels_, nullptr);
        for (int32_t e = 0; e < kRenParticleShaders; ++e) {
            shaders_.push_back(std::make_unique<ComputeShader>(static_cast<uint32_t>(e)));
            particles_->shaders[e] = &shaders_.back()->shader;
            // A SetShader command carries the device shader, not the DxShader, so the map is keyed
            // by node->cs.
            entryOf_[shaders_.back()->shader.node->cs] = e;
        }
        // The voxel pass borrows the particle shader of entry 0, so its advance dispatches show as
        // entry 0 too. That stays unambiguous because Run executes one pass at a time.
        voxels_->advance = &shaders_[0]->shader;
        // The wind stages show as entries 30-37, the leaves shader as 40.
        for (uint32_t i = 0; i <= kRenWindStages; ++i) {
            // The loop goes one step past the wind stages: with i == kRenWindStages the entry is
            // 40 and the shader is bound to leaves[0] instead of a stage.
            const uint32_t entry = i < kRenWindStages ? 30 + i : 40;
            shaders_.push_back(std::make_unique<ComputeShader>(entry));
            (i < kRenWindStages ? wind_->stages[i] : wind_->leaves[0]) = &shaders_.back()->shader;
            entryOf_[shaders_.back()->shader.node->cs] = static_cast<int32_t>(entry);
        }
        // The volume clears' forms 0 (fill 1000) and 2 (float fill) show as entries 20 and 22.
        for (uint32_t form : {0u, 2u}) {
            shaders_.push_back(std::make_unique<ComputeShader>(20 + form));
            renVolumeClearShaders()[form] = &shaders_.back()->shader;
            entryOf_[shaders_.back()->shader.node->cs] = static_cast<int32_t>(20 + form);
        }
        // The voxel state is global. Resetting it gives each test ping-pong index 0, the switch
        // off and the first fill still to come.
        renVoxels_Reset();
    }
    // Puts the global state back before the fixture's objects go. The wind grid is a local of the
    // test body and is held by pointer, so it has to be withdrawn. The volume clear table points
    // into shaders_, so its entries are nulled before shaders_ is cleared, and the shaders are
    // released before the pass frame and the device are shut down.
    void TearDown() override {
        renVoxels_Reset();
        renWind_SetGrid(nullptr);
        renWindSettingsRef() = renWindSettings{};
        renPassSettingsRef().alternateScene = false;
        for (int i = 0; i < kRenVolumeClearForms; ++i) renVolumeClearShaders()[i] = nullptr;
        shaders_.clear();
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }
    // Executes the pass in a fresh frame with a default view and walks the recorded commands in
    // order. A compute SetShader sets the current entry, and it holds for every dispatch until the
    // next one: entry 22 followed by two dispatches of 32 gives {22, 32}, {22, 32}. A dispatch
    // with no shader, or with one the fixture did not make, shows as entry -1. The y and z group
    // counts are not compared.
    std::vector<Step> Run(tb::Pass* pass) {
        context_->BeginFrame(frame_.get());
        renPassContext pc{context_.get()};
        renFrameView view{};
        renPassSlot slot{};
        pass->Execute(pc, view, slot);
        std::vector<Step> steps;
        int32_t entry = -1;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            if (p->kind == kDxCmd_SetShader && p->stage == kDxStageCompute) {
                const auto it = entryOf_.find(static_cast<const DxCmdSetShader*>(p)->shader);
                entry = it != entryOf_.end() ? it->second : -1;
            } else if (p->kind == kDxCmd_Dispatch) {
                const auto* d = static_cast<const DxCmdDispatch*>(p);
                steps.push_back({entry, d->x});
            }
        }
        return steps;
    }
    // Counts commands in the list the last Run left behind, so it has to be called before the next
    // BeginFrame.
    int32_t Count(uint8_t kind) const {
        int32_t n = 0;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) n += p->kind == kind;
        return n;
    }

    // Members are destroyed in reverse order, so context_ and frame_ go before memory_.
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    std::vector<std::unique_ptr<ComputeShader>> shaders_;
    std::map<const void*, int32_t> entryOf_;
    // The three pass pointers are borrowed from the global pass slots; the fixture does not own
    // them.
    tb::PassParticles* particles_ = nullptr;
    PassWind* wind_ = nullptr;
    VoxelsPass* voxels_ = nullptr;
};

// The sizes follow from the last primitive whose vertices still fit 16-bit indices. Quads: 196596
// bytes are 98298 indices, or 16383 quads of 6, and 16383 * 4 vertices end at 65531. Two-vertex
// ribbons share an edge with the next segment, so 32766 segments end at 2 * 32765 + 3 = 65533.
// Boxes: 8191 * 8 vertices end at 65527.
TEST(RenParticleIndices, BuffersHaveTheirSizesPatternsAndFitSixteenBits) {
    struct Case {
        eRenParticleIndices kind;
        size_t bytes;
        uint16_t highest;
        std::vector<uint16_t> second; // the pattern of primitive 1
    };
    const Case cases[] = {
        {kRenParticleQuads, 196596, 65531, {4, 5, 7, 4, 7, 6}},
        {kRenParticleRibbon2, 393192, 65533, {2, 3, 4, 3, 5, 4}},
        {kRenParticleRibbon4, 589752, 65531, {4, 5, 8, 5, 9, 8, 5, 6, 9, 6, 10, 9, 6, 7, 10, 7, 11, 10}},
        {kRenParticleBoxes, 589752, 65527, {9,  8,  10, 10, 8,  11, 12, 13, 15, 15, 13, 14,
                                            8,  9,  12, 12, 9,  13, 9,  10, 13, 13, 10, 14,
                                            10, 11, 14, 14, 11, 15, 11, 8,  15, 15, 8,  12}},
    };
    for (const Case& c : cases) {
        const std::vector<uint16_t> indices = renParticleIndices(c.kind);
        EXPECT_EQ(indices.size() * 2, c.bytes) << c.kind;
        EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), c.highest) << c.kind;
        // Takes the indices from n to 2n, where n is the length of one primitive's pattern.
        // Primitive 1 shows the vertex step between primitives, which primitive 0 cannot: 4 for
        // quads, 2 for the narrow ribbon, 8 for boxes.
        const std::vector<uint16_t> second(indices.begin() + static_cast<ptrdiff_t>(c.second.size()),
                                           indices.begin() + static_cast<ptrdiff_t>(2 * c.second.size()));
        EXPECT_EQ(second, c.second) << c.kind;
    }
}

// Entry 0 is the emission and entry 1 the decay, which runs even with an empty record. Simulation
// groups 0 and 1 come before the two volume clears, then groups 4, 2 and 3 in that order. Groups
// 0, 3 and 4 run entries 2 and 5 as a pair, group 1 runs entry 3 and group 2 entry 4. Sort stage s
// is entry 6 + s and follows its group's simulation, so a count of 5 in stage 1 gives {7, 5}.
TEST_F(RenFxPasses, ParticleDispatchOrderFollowsTheRecord) {
    struct Case {
        const char* name;
        uint32_t emission;
        uint32_t simulation[kRenParticleGroups];
        uint32_t sort[kRenParticleGroups][kRenParticleSortStages];
        std::vector<Step> expected;
    };
    const Case cases[] = {
        {"nothing handed over: the decay and volume clears alone", 0, {}, {}, {{1, 1}, {22, 32}, {22, 32}}},
        {"every group, no sorts",
         7,
         {1, 2, 3, 4, 5},
         {},
         {{0, 7},
          {1, 1},
          {2, 1},
          {5, 1},
          {3, 2},
          {22, 32},
          {22, 32},
          {2, 5},
          {5, 5},
          {4, 3},
          {2, 4},
          {5, 4}}},
        {"sort counts (0, 5, 0, 7) run stages 1 and 3",
         0,
         {0, 3, 0, 0, 0},
         {{}, {0, 5, 0, 7}},
         {{1, 1}, {3, 3}, {7, 5}, {9, 7}, {22, 32}, {22, 32}}},
        {"a group without simulation skips its sort",
         0,
         {0, 0, 0, 0, 2},
         {{9, 9, 9, 9}, {}, {}, {}, {1, 0, 0, 0}},
         {{1, 1}, {22, 32}, {22, 32}, {2, 2}, {5, 2}, {6, 1}}},
    };
    for (const Case& c : cases) {
        // The record is rebuilt in full for each case, so no count carries over from the one
        // before.
        particles_->record = renParticleDispatch{};
        particles_->record.emissionGroups = c.emission;
        for (int32_t g = 0; g < kRenParticleGroups; ++g) {
            particles_->record.simulationGroups[g] = c.simulation[g];
            for (int32_t s = 0; s < kRenParticleSortStages; ++s)
                particles_->record.sortGroups[g][s] = c.sort[g][s];
        }
        // The two volume clears run every frame, with or without a server record.
        EXPECT_EQ(Run(particles_), c.expected) << c.name;
        // The record is the server's for one frame only.
        EXPECT_EQ(particles_->record.simulationGroups[4], 0u) << c.name;
        EXPECT_EQ(context_->computeBlock, kDxComputeBlockNone) << c.name;
    }
}

// With a frame record attached, the scratch buffer is cleared for the group that runs entry 2 but
// not for the one that runs entry 3, which gives one clear. Each of the two counters is copied to
// its read-back buffer, which gives two copies.
TEST_F(RenFxPasses, ParticleServerRecordAddsTheScratchClearsAndReadBacks) {
    DxBuffer buffers[5] = {};
    for (DxBuffer& b : buffers) {
        b.size = 64;
        b.stride = 4;
        DxBuffer::CreateAsync(&b, nullptr, 0);
    }
    renParticleFrameRecord frame;
    frame.scratch = &buffers[0];
    frame.counters[0] = &buffers[1];
    frame.counterReadbacks[0] = &buffers[2];
    frame.counters[1] = &buffers[3];
    frame.counterReadbacks[1] = &buffers[4];
    particles_->record.frame = &frame;
    particles_->record.simulationGroups[0] = 1; // entry 2: one scratch clear
    particles_->record.simulationGroups[1] = 1; // entry 3: none
    Run(particles_);
    EXPECT_EQ(Count(kDxCmd_ClearUavUint), 1) << "no particle frame handed over: no upload and no clears";
    EXPECT_EQ(Count(kDxCmd_CopyResource), 2);
    // The buffers are locals, so they are released before they go out of scope. The checks above
    // are EXPECTs, which do not leave the function early.
    for (DxBuffer& b : buffers) DxBuffer::Release(&b);
}

TEST_F(RenFxPasses, MissingShadersRecordNoDispatches) {
    // The system package without these shaders: the lookups reported them; nothing is bound.
    for (const void*& shader : particles_->shaders) shader = nullptr;
    // The counts are non-zero so that only the null shaders can explain the absent dispatches.
    // Even the decay, which needs no count, drops out.
    particles_->record.emissionGroups = 3;
    particles_->record.simulationGroups[0] = 2;
    particles_->record.sortGroups[0][1] = 4;
    EXPECT_EQ(Run(particles_), (std::vector<Step>{{22, 32}, {22, 32}})); // the clears have theirs
    renVoxels_SetEnabled(true);
    voxels_->advance = nullptr;
    // The one-time fill uses the volume clear shader and still runs. It is used up by this frame,
    // so the next run records no dispatch although the voxels are switched on.
    EXPECT_EQ(Run(voxels_), (std::vector<Step>{{20, 32}, {20, 32}}));
    EXPECT_TRUE(Run(voxels_).empty());
}

TEST_F(RenFxPasses, SyncPassRecordsNothing) {
    EXPECT_TRUE(Run(renGetPassSlot(52)->pass).empty());
    // Stronger than the line above: the list holds no command of any kind, not merely no dispatch.
    EXPECT_EQ(context_->list.head, nullptr);
}

TEST(RenParticleHandOver, OneClaimantFillsLightsAndShadowSlots) {
    std::vector<uint8_t> blocks(3 * kRenParticleDrawBlockBytes, 0);
    static renParticleDrawData data{};
    // The static object keeps its contents if the test is repeated in one process, so it is
    // cleared before use.
    data = renParticleDrawData{};
    data.lists[0].count = 2;
    data.lists[0].draws[0] = {&blocks[0], 1};
    // The second value of a draw picks the shadow set. -1 means the view has no environment, and
    // the draw then gets the maps of set 0.
    data.lists[0].draws[1] = {&blocks[kRenParticleDrawBlockBytes], -1};
    // A list far from the first shows that finishing does not stop at list 0. Its draw uses the
    // third block.
    data.lists[8].count = 1;
    data.lists[8].draws[0] = {&blocks[2 * kRenParticleDrawBlockBytes], 1};
    // The blocks start as zeros and the table is all 0xAB, so the first byte of the copied table
    // can be told from the byte just before it.
    std::vector<uint8_t> table(kRenParticleLightTableBytes, 0xAB);
    // Only the addresses of these ints matter: they serve as distinct texture handles to compare.
    int maps[6] = {};
    renParticleLighting& lighting = renParticleLightingRef();
    lighting = renParticleLighting{};
    lighting.lightTable = table.data();
    lighting.shadowMaps[0][0] = &maps[0];
    lighting.shadowMaps[1][0] = &maps[1];
    lighting.shadowMaps[1][1] = &maps[2];
    lighting.shadowMapCount[0] = 1;
    lighting.shadowMapCount[1] = 2;
    lighting.defaultShadow = &maps[5];

    renParticles_HandOver(&data);
    // Prepare and the server's own finishing step race: exactly one of them gets the data.
    std::atomic<int> claimed{0};
    // Either thread may win the claim. The loser gets null and must not touch the data, since the
    // winner is writing into the blocks.
    std::thread other([&] {
        if (renParticleDrawData* d = renParticles_ClaimHandOver()) {
            claimed.fetch_add(1);
            renParticles_FinishDraws(d);
        }
    });
    if (renParticleDrawData* d = renParticles_ClaimHandOver()) {
        claimed.fetch_add(1);
        renParticles_FinishDraws(d);
    }
    // The join comes before any check, because the other thread may be the one filling the blocks.
    other.join();
    EXPECT_EQ(claimed.load(), 1);
    EXPECT_EQ(renParticles_ClaimHandOver(), nullptr);

    // Reads one 8-byte texture handle out of a draw's block. memcpy is used because the block is
    // plain bytes with no pointer objects in it.
    auto shadow = [&](int32_t draw, int32_t slot) {
        const void* h = nullptr;
        std::memcpy(&h, &blocks[draw * kRenParticleDrawBlockBytes + kRenParticleShadowsAt + 8 * slot],
                    sizeof h);
        return h;
    };
    // A 2-map set: its two maps, then the default texture; a view without an environment: set 0.
    const void* expected[3][4] = {{&maps[1], &maps[2], &maps[5], &maps[5]},
                                  {&maps[0], &maps[5], &maps[5], &maps[5]},
                                  {&maps[1], &maps[2], &maps[5], &maps[5]}};
    for (int32_t d = 0; d < 3; ++d) {
        for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(shadow(d, s), expected[d][s]) << d << " " << s;
        EXPECT_EQ(blocks[d * kRenParticleDrawBlockBytes + kRenParticleLightTableAt], 0xAB);
        EXPECT_EQ(blocks[d * kRenParticleDrawBlockBytes + kRenParticleLightTableAt - 1], 0);
    }
    // The global lighting still points at the local table and maps, so it is cleared before they
    // go out of scope.
    lighting = renParticleLighting{};
}

// Both positions snap down to the level's voxel grid, and the scroll is the difference in whole
// texels. From 0.15 to 0.25 at 0.1875 m a voxel is 0.8 to 1.33, so texel 0 to 1: a scroll of 1. At
// 10 m, level 0 would move 53 texels; that is a jump, reported as 128 on all three axes, even the
// still ones. Level 1 with 0.5625 m voxels scrolls floor(17.8) = 17. The decision is made for each
// level separately.
TEST(RenVoxels, ScrollsRoundHalvesUpAndJumpsRebuild) {
    struct Case {
        const char* name;
        float from[3];
        float to[3];
        float expected[kRenVoxelLevels][4];
    };
    const Case cases[] = {
        {"still", {5, 5, 5}, {5, 5, 5}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        // 0.1 m at level 0 (0.1875 m voxels): 0 or 1 texel, depending on where the grid line falls.
        {"0.1 m inside one texel", {0.0f, 0, 0}, {0.1f, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"0.1 m across a texel", {0.15f, 0, 0}, {0.25f, 0, 0}, {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"0.1 m back across", {0.25f, 0, 0}, {0.15f, 0, 0}, {{-1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"10 m along x", {0, 0, 0}, {10, 0, 0}, {{128, 128, 128, 0}, {17, 0, 0, 0}, {5, 0, 0, 0}}},
        // Every axis is tested, not x alone.
        {"10 m up", {0, 0, 0}, {0, 10, 0}, {{128, 128, 128, 0}, {0, 17, 0, 0}, {0, 5, 0, 0}}},
        {"32 texels is still a scroll",
         {0, 0, 0},
         {6.0f, 0, 0},
         {{32, 0, 0, 0}, {10, 0, 0, 0}, {3, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        for (int32_t level = 0; level < kRenVoxelLevels; ++level) {
            float scroll[4];
            renVoxelScroll(c.from, c.to, level, scroll);
            for (int a = 0; a < 4; ++a)
                EXPECT_EQ(scroll[a], c.expected[level][a]) << c.name << " level " << level;
        }
    }
}

// The block is three levels of eight floats: the origin in 0 to 2, the side in 3, its inverse in
// 4, a fixed fraction of the side in 5 and zero in 6. Snapping goes down for negative values too:
// -1 / 0.1875 = -5.33 becomes -6, which is -1.125. The origin is checked for level 0 only.
TEST(RenVoxels, ClipmapBlockHoldsEachLevelsOriginAndSize) {
    uint8_t block[kRenVoxelClipmapBytes];
    const float position[3] = {1.0f, -1.0f, 100.0f};
    renVoxelClipmap_Fill(block, position);
    float f[24];
    std::memcpy(f, block, sizeof f);
    // Level 0: 24 m, 0.1875 m voxels; snapped 0.9375, -1.125, 99.9375; origin = snapped - 12.
    EXPECT_FLOAT_EQ(f[0], 0.9375f - 12.0f);
    EXPECT_FLOAT_EQ(f[1], -1.125f - 12.0f);
    EXPECT_FLOAT_EQ(f[2], 99.9375f - 12.0f);
    // Each level is three times as wide as the one before. With 128 voxels a side that makes
    // voxels of 0.1875, 0.5625 and 1.6875 m.
    const float sides[3] = {24.0f, 72.0f, 216.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(f[8 * i + 3], sides[i]);
        EXPECT_FLOAT_EQ(f[8 * i + 4], 1.0f / sides[i]);
        EXPECT_FLOAT_EQ(f[8 * i + 5], sides[i] * 0.009375f);
        EXPECT_EQ(f[8 * i + 6], 0.0f);
    }
}

TEST_F(RenFxPasses, VoxelsFillOnceFlipAndAdvanceThreeLevelsWhenOn) {
    renFrameView view{};
    EXPECT_EQ(renVoxels_PingPong(), 0);
    // Prepare flips the ping-pong index even while the voxels are switched off; the second call
    // further down flips it back to 0.
    voxels_->Prepare(view);
    EXPECT_EQ(renVoxels_PingPong(), 1);
    EXPECT_NE(renVoxels_Constants(), nullptr);
    // Switch off: the first frame fills both stacked volumes and nothing else ever runs.
    EXPECT_EQ(Run(voxels_), (std::vector<Step>{{20, 32}, {20, 32}}));
    EXPECT_TRUE(Run(voxels_).empty());
    renVoxels_SetEnabled(true);
    // One dispatch for each clipmap level. The fill does not come back when the switch goes on.
    EXPECT_EQ(Run(voxels_), (std::vector<Step>{{0, 32}, {0, 32}, {0, 32}}));
    voxels_->Prepare(view);
    EXPECT_EQ(renVoxels_PingPong(), 0);
}

// Drops the group counts, so that a test can compare the order of shaders alone.
std::vector<int32_t> Entries(const std::vector<Step>& steps) {
    std::vector<int32_t> out;
    for (const Step& s : steps) out.push_back(s.first);
    return out;
}

// Contexts with leaves clients, each with `instances` registered leaves.
struct WindContexts {
    // The contexts are built with the address of parm. It is declared before them and so outlives
    // them.
    svrMultiClientParm parm{};
    std::vector<std::unique_ptr<tb::WindContext>> contexts;
    // Plain pointers in creation order, the form SetContexts takes. They stay valid while the
    // vectors grow because each context has its own allocation.
    std::vector<tb::WindContext*> list;
    WindContexts(int32_t count, int32_t instances, const char* const* names = nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            contexts.push_back(std::make_unique<tb::WindContext>(&parm));
            tb::WindContext& c = *contexts.back();
            c.leaves.Init(instances, 0);
            for (int32_t n = 0; n < instances; ++n) c.leaves.RegisterInRange(false, nullptr, Guid{});
            c.leavesClients[0] = 1;
            c.packageName = names != nullptr ? names[i] : "pkg";
            list.push_back(&c);
        }
    }
};

// A grid that did not move gives 25 dispatches: stage 1 fifteen times, then stages 2 to 7 with
// stages 4 and 6 three times each. A shift on one axis is enough to put stage 0 in front, which
// makes 26.
TEST_F(RenFxPasses, WindStagesRunInOrderAndSkipStageZeroWhenTheGridStood) {
    renWindGrid grid;
    grid.cells[0] = grid.cells[1] = grid.cells[2] = 32;
    grid.extents[0] = grid.extents[1] = grid.extents[2] = 64.0f;
    renWind_SetGrid(&grid);
    // The step must not be zero, or the simulation would be skipped as paused.
    renWindSettingsRef().dt = 1.0f / 30;
    WindContexts none(0, 0);
    wind_->SetContexts(none.list.data(), 0);
    std::vector<int32_t> still(15, 31);
    for (int32_t e : {32, 33, 34, 34, 34, 35, 36, 36, 36, 37}) still.push_back(e);
    for (bool moved : {false, true}) {
        // The grid was handed over by address, so a change made here is what the next BeginFrame
        // sees.
        grid.shift[1] = moved ? 1 : 0;
        renFrameView view{};
        wind_->BeginFrame(view);
        ASSERT_NE(wind_->simulationTable, nullptr);
        const std::vector<Step> steps = Run(wind_);
        std::vector<int32_t> expected = still;
        if (moved) expected.insert(expected.begin(), 30);
        EXPECT_EQ(Entries(steps), expected) << moved;
        EXPECT_EQ(steps[0].second, 8u); // 32 cells / 4
    }
    // The contexts are locals of the test, so the pass has to let go of them before it ends.
    wind_->SetContexts(nullptr, 0);
}

// A zero step leaves the simulation table null but still builds the leaves table, so only entry 40
// runs, once for each context.
TEST_F(RenFxPasses, PausedWindRunsOnlyTheLeavesWithStepZeroAndAtMostSixteenContexts) {
    renWindGrid grid;
    grid.cells[0] = grid.cells[1] = grid.cells[2] = 16;
    renWind_SetGrid(&grid);
    renWindSettingsRef().dt = 0.0f;
    WindContexts many(17, 65);
    wind_->SetContexts(many.list.data(), 17);
    renFrameView view{};
    wind_->BeginFrame(view);
    EXPECT_EQ(wind_->simulationTable, nullptr);
    ASSERT_NE(wind_->leavesTable, nullptr);
    float step = -1.0f;
    std::memcpy(&step, wind_->leavesTable + 12, 4);
    EXPECT_EQ(step, 0.0f);
    EXPECT_EQ(wind_->batchCount, 16);                          // the 17th context is not animated
    EXPECT_EQ(Run(wind_), std::vector<Step>(16, Step{40, 2})); // ceil(65 / 64)

    // The alternate scene animates only the packages whose names begin with "R_".
    const char* names[3] = {"R_Cabin", "Forest", "R_"};
    // The third name is nothing but the prefix and still counts as a match. The batches keep the
    // order of the list, so they hold contexts 0 and 2.
    WindContexts some(3, 1, names);
    wind_->SetContexts(some.list.data(), 3);
    renPassSettingsRef().alternateScene = true;
    wind_->BeginFrame(view);
    ASSERT_EQ(wind_->batchCount, 2);
    EXPECT_EQ(wind_->batches[0].context, some.list[0]);
    EXPECT_EQ(wind_->batches[1].context, some.list[2]);
    wind_->SetContexts(nullptr, 0);
}

TEST_F(RenFxPasses, WindUploadsChangedLeavesOnceAndCopiesTheGridOutput) {
    DxBuffer buffers[3] = {};
    for (DxBuffer& b : buffers) {
        b.size = 64;
        b.stride = 4;
    }
    buffers[0].usage = kDxBufUsageCpuWrite; // the leaves data: written with a discarding map
    // The usage and kind have to be set before CreateAsync reads them.
    buffers[0].kind = kDxBufKindReadOnlyMapped;
    for (DxBuffer& b : buffers) DxBuffer::CreateAsync(&b, nullptr, 0);
    renWindGrid grid;
    grid.cells[0] = grid.cells[1] = grid.cells[2] = 8;
    grid.output = &buffers[1];
    grid.staging = &buffers[2];
    renWind_SetGrid(&grid);
    renWindSettingsRef().dt = 0.5f;
    WindContexts one(1, 2);
    tb::WindContext& c = *one.list[0];
    c.leaves.SetValue(1, 7.0f);
    c.leavesBuffers[3] = &buffers[0];
    c.leaves.dirty.store(1);
    wind_->SetContexts(one.list.data(), 1);
    renFrameView view{};
    // Nothing changes between the two frames. The first Run uploads the leaves and clears the
    // dirty flag, so the second has nothing to upload.
    for (int frame = 0; frame < 2; ++frame) {
        wind_->BeginFrame(view);
        Run(wind_);
        // The records go up only in the frame that changed them; the grid's output every frame.
        EXPECT_EQ(Count(kDxCmd_MapWrite), frame == 0 ? 1 : 0) << frame;
        EXPECT_EQ(Count(kDxCmd_CopyResource), 1) << frame;
    }
    EXPECT_EQ(c.leaves.dirty.load(), 0);
    renFrameView other{};
    other.value = 1; // a view with another caller value does nothing
    // Run is not used here because it makes its own default view. BeginFrame empties the list
    // first, so a null head means that Execute recorded nothing.
    context_->BeginFrame(frame_.get());
    renPassContext pc{context_.get()};
    renPassSlot slot{};
    wind_->Execute(pc, other, slot);
    EXPECT_EQ(context_->list.head, nullptr);
    wind_->SetContexts(nullptr, 0);
    for (DxBuffer& b : buffers) DxBuffer::Release(&b);
}

// Builds the table from more sources than it can hold and reads it back at fixed byte offsets: the
// grid at 0, the counts at 96, the first motor at 128 and the first region at 5760.
TEST(RenWindTable, MotorsAndRegionsAreCappedAndHiddenSourcesSkipped) {
    renWindGrid grid;
    grid.cells[0] = 8;
    grid.cells[1] = 4;
    grid.cells[2] = 2;
    grid.extents[0] = 16.0f; // 0.5 cells a unit; the zero extents add nothing
    std::vector<renWindSource> sources;
    renWindSource motor;
    motor.type = 0;
    motor.radius = 2.0f;
    motor.strength = 3.0f;
    for (int i = 0; i < 33; ++i) sources.push_back(motor);
    // The three type 2 sources differ only in their flags. Object flag 0x800 hides the first, the
    // second lacks bit 0x40 in its slot state, and the third has that bit and no hiding flag, so
    // it is the one that counts.
    renWindSource hidden = motor;
    hidden.type = 2;
    hidden.slot = 4;
    hidden.objectFlags = 0x800;
    hidden.slotState = 0x43;
    sources.push_back(hidden);
    renWindSource unplaced = hidden;
    unplaced.objectFlags = 0;
    unplaced.slotState = 0x03;
    sources.push_back(unplaced);
    renWindSource placed = unplaced;
    placed.slotState = 0x43;
    sources.push_back(placed);
    renWindSource stillMover = motor;
    stillMover.type = 3; // no previous position: not added
    sources.push_back(stillMover);
    renWindSource region;
    region.region = true;
    region.regionFlag = true;
    region.type = 1;
    region.length = 4.0f;
    region.radius = 1.0f;
    region.falloff = 0.5f;
    for (int i = 0; i < 17; ++i) sources.push_back(region);
    std::vector<uint8_t> table(kRenWindSimulationBytes);
    renWind_BuildSimulationTable(table.data(), grid, 0.5f, sources.data(),
                                 static_cast<int32_t>(sources.size()));
    int32_t ints[8];
    std::memcpy(ints, table.data() + 96, sizeof ints);
    EXPECT_EQ(ints[0], 32); // type 0, the 33rd dropped
    EXPECT_EQ(ints[1], 1);  // type 2: only the placed, shown object
    EXPECT_EQ(ints[2], 0);
    EXPECT_EQ(ints[3], 0); // type 3 without a previous position
    EXPECT_EQ(ints[4], 0);
    EXPECT_EQ(ints[5], 16); // the 17th flagged region dropped
    float f[8];
    std::memcpy(f, table.data() + 120, 4);
    // 8 cells over 16 units make 0.5 cells a unit and the step is 0.5 as well, so the value is
    // about 0.0417.
    EXPECT_FLOAT_EQ(f[0], 0.5f / 6.0f * 0.5f);
    std::memcpy(f, table.data() + 128, sizeof f);
    // The radius is 2, so its square is 4. The next line's push is 1 * 3 * 0.5 = 1.5.
    EXPECT_EQ(f[3], 4.0f); // radius squared
    EXPECT_EQ(f[5], 1.5f); // the Y axis times strength times dt
    std::memcpy(f, table.data() + 5760, sizeof f);
    // The region sits at the origin with length 4 along y, so it runs from -2 to 2. Its outer
    // radius is 1 + 0.5.
    EXPECT_EQ(f[1], -2.0f); // start: p - y * L / 2
    EXPECT_EQ(f[5], 2.0f);  // end
    EXPECT_EQ(f[7], 1.5f);  // radius + falloff
    int32_t mode = 0;
    std::memcpy(&mode, table.data() + 5760 + 52, 4);
    EXPECT_EQ(mode, 2);
    std::memcpy(ints, table.data(), 12);
    // The table holds the last cell index of an axis, not the count: 8 - 1 = 7 along x and 2 - 1 =
    // 1 along z.
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(ints[2], 1);
}

TEST(RenWindTable, LeavesStepFollowsPauseOverrideAndScene) {
    renWindSettings s;
    s.dt = 0.25f;
    EXPECT_EQ(renWind_LeavesStep(s, false), 0.25f);
    s.paused = true;
    EXPECT_EQ(renWind_LeavesStep(s, false), 0.0f);
    s.overrideFlag = true;
    s.paused = false;
    // The override stops the leaves even without a pause, but only while the second argument is
    // false; with true the full step comes back.
    EXPECT_EQ(renWind_LeavesStep(s, false), 0.0f);
    EXPECT_EQ(renWind_LeavesStep(s, true), 0.25f);
}

} // namespace
