#include "core/memory/frame_allocator.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"

#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/draw/ren_text_draws.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

bool NoGpuCreate(DxRenderTarget*) {
    return true;
}
void NoGpuRelease(DxRenderTarget*) {}

class RenDrawItems : public testing::Test {
protected:
    void SetUp() override {
        renReleaseTargets();
        renSetTargetFactory(&NoGpuCreate, &NoGpuRelease);
        renCreateTargets(1920, 1080, 1920, 1080);
        renDestroyPasses();
        renCreatePassTable();
        renResetDrawItems();
        renDrawList().Init();
        renDrawList().Clear();
        renSetQualityPreset(0);
        renSetTransparentSwitches(false, false);
    }
    void TearDown() override {
        renSetActiveMirror(false, nullptr);
        renSetFxObjectRegistry(nullptr, 0);
        renDestroyPasses();
        renReleaseTargets();
        renSetTargetFactory(nullptr, nullptr);
    }
};

renDrawMaterial Material(uint32_t flags) {
    renDrawMaterial m{};
    m.flags = flags;
    return m;
}

TEST_F(RenDrawItems, FlagDerivation) {
    constexpr uint32_t kDepthTest = 1u << 5;
    struct Row {
        uint16_t partFlags;
        uint32_t ownerFlags;
        uint32_t material;
        uint32_t blend;
        uint32_t state;
        uint32_t list;
    };
    const Row rows[] = {
        // Opaque caster with a shadow flag and part flag 0x2: list 0x801 | 4 | 8, caster bit 8.
        {0x2, 0x20 | 0x10 | 0x100, kDepthTest, 0, 0x100, 0x80D},
        // No depth test sets state bit 12; material bits 8-9 give the cull mode in bits 14-15.
        {0, 0x20, 2u << 8, 0, (1u << 12) | (2u << 14), 0x801},
        // Fixed depth (material bit 6): state bit 13 and list bit 11 gone.
        {0, 0x20, kDepthTest | (1u << 6), 0, 1u << 13, 0x1},
        // Translucent with bit 27: class 0x2000; with bit 11: 0x1000; plain: 2.
        {0, 0, kDepthTest | 0x4 | (1u << 27), 0, 0, 0x2000},
        {0, 0, kDepthTest | 0x4 | (1u << 11), 0, 0, 0x1000},
        {0, 0x20, kDepthTest | 0x4, 0, 0, 0x2},
        // Translucent with bit 24 and 25: 0x8000 added, then 0xF7FFCFFD masks class bit 1 away.
        {0, 0, kDepthTest | 0x4 | (1u << 24) | (1u << 25), 0, 0, 0x8000},
        // Owner flags 0xC000 on an opaque material of mode 0: bit 21.
        {0, 0x4000, kDepthTest, 0, 0, 0x200000},
        // Material bit 7 on a translucent material without bit 25: only bit 27 of the low group.
        {0, 0x10, kDepthTest | 0x4 | (1u << 7), 0, 0, 0x8000000},
        // Custom target: variant by state bit 5 and material bit 30; caster bit 8 cleared.
        {0, 0x20 | 0x100, kDepthTest | 0x10, 0, 0, 0x400000},
        {0, 0x20 | 0x10000, kDepthTest | 0x10 | (1u << 30), 0, 1u << 5, 0x2000000},
        // Blend parameters: mask 0xF7EF47F8 then bit 17.
        {0, 0x20 | 0x10, kDepthTest, 7, 0, 0x20000},
        // Material bit 13 is state bit 17; bit 29 is bit 16; owner 0x2000 is bit 3.
        {0, 0x2000, kDepthTest | (1u << 13) | (1u << 29), 0, (1u << 17) | (1u << 16) | (1u << 3), 0},
        // Part flags 12-15 replace owner flags 0x20/0x10/0x200/0x4000.
        {0x1000, 0x10, kDepthTest, 0, 0, 0x801},
    };
    for (const Row& row : rows) {
        renPartRecord part{};
        part.flags = row.partFlags;
        renDrawMaterial material = Material(row.material);
        material.blendParams[2] = row.blend;
        renDrawItem item{};
        renDrawItem::Init(&item, row.ownerFlags, &part, &material);
        EXPECT_EQ(item.stateFlags, row.state) << std::hex << row.material << " " << row.ownerFlags;
        EXPECT_EQ(item.listFlags, row.list) << std::hex << row.material << " " << row.ownerFlags;
    }
}

TEST_F(RenDrawItems, AdmissionByMaskViewMirrorAndShadowRules) {
    struct Row {
        int32_t mask;
        uint32_t list;
        uint32_t state;
        bool deformer;
        int32_t bindingId;
        renViewFilter filter;
        bool accepted;
    };
    const Row rows[] = {
        {0x1, 0x801, 0, false, -1, {}, true},
        {0x1, 0x809, 0, false, -1, {}, false},        // bit 3 differs
        {0x9, 0x809, 0, false, -1, {}, true},         // bit 3 agrees
        {0x800, 0x801, 0, true, -1, {}, false},       // bit 11 refuses deformed items
        {0x10000000, 0x801, 0, false, -1, {}, false}, // bit 28 needs a deformer
        {0x10000000, 0x801, 0, true, -1, {}, true},   // ... and then counts as bit 11
        {0x4, 0x4, 0x100, false, -1, {1, 1, 0, 0}, true},
        {0x4, 0x4, 0, false, -1, {1, 1, 0, 0}, false}, // caster class differs
        {0x4, 0x4, 0, false, -1, {0, 0, 1, 0}, false}, // view requires state bit 5
        {0x4, 0x4, 0x20, false, -1, {0, 0, 1, 0}, true},
        {0x4, 0x4, 0x40, false, -1, {0, 0, 0, 1}, false}, // the hero excluded
        {0x20000804, 0x800, 0, false, 3, {}, true},       // bit 29: bit 11 with a binding stands for bit 2
        {0x20000804, 0x800, 0, false, -1, {}, false},
        {0x20000804, 0x4, 0x40, false, -1, {0, 0, 0, 1}, false},
        {0x200000, 0x200000, 0, false, -1, {}, false}, // no region test: nothing in opaque refraction
        {0x40, 0x40, 0, false, -1, {}, false},         // no bit of the admission mask, not a shadow list
    };
    for (const Row& row : rows) {
        renDrawBucket bucket{};
        bucket.mask = row.mask;
        bucket.filter = row.filter;
        renDrawItem item{};
        item.listFlags = row.list;
        item.stateFlags = row.state;
        item.bindingId = row.bindingId;
        item.deformer = row.deformer ? &bucket : nullptr;
        EXPECT_EQ(renDrawItem::AcceptedBy(bucket, item), row.accepted)
            << std::hex << row.mask << " " << row.list;
    }

    // Mirror geometry: nothing without a mirror; with one, only spheres wholly behind it are refused.
    renDrawBucket mirror{};
    mirror.mask = 0x10;
    renDrawItem item{};
    item.listFlags = 0x10;
    const float behind[4] = {0.0f, 0.0f, -1.5f, 2.0f};
    std::memcpy(item.boundingSphere, behind, sizeof behind);
    EXPECT_FALSE(renDrawItem::AcceptedBy(mirror, item));
    const float plane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    renSetActiveMirror(true, plane);
    EXPECT_TRUE(renDrawItem::AcceptedBy(mirror, item)); // behind by less than its radius
    item.boundingSphere[2] = -2.5f;
    EXPECT_FALSE(renDrawItem::AcceptedBy(mirror, item));
}

TEST_F(RenDrawItems, BucketMasksByKindPresetAndSwitches) {
    struct Row {
        int32_t passId;
        int32_t preset;
        bool low;
        bool full;
        uint32_t mask;
    };
    const Row rows[] = {
        {21, 0, false, false, 0x1},    {10, 0, false, false, 0x800},      {35, 0, false, false, 0x4},
        {35, 2, false, false, 0x4},    {35, 3, false, false, 0x20000804}, {36, 3, false, false, 0x4},
        {46, 0, false, false, 0x2},    {46, 0, true, false, 0},           {46, 0, false, true, 0x1002},
        {47, 0, false, false, 0x1000}, {47, 0, true, false, 0x1002},      {47, 0, false, true, 0},
        {77, 0, false, false, 0x10},   {124, 0, false, false, 0x200000},  {2, 0, false, false, 0},
    };
    for (const Row& row : rows) {
        renSetQualityPreset(row.preset);
        renSetTransparentSwitches(row.low, row.full);
        EXPECT_EQ(renBucketMaskForPass(row.passId), row.mask) << row.passId << " preset " << row.preset;
    }

    // The frame start applies the settings' preset (the custom value for preset 4).
    renTargetSettings saved = renTargetSettingsRef();
    renTargetSettingsRef().qualityPreset = 4;
    renTargetSettingsRef().customShadowQuality = 3;
    renBeginFrameViews();
    EXPECT_EQ(renBucketMaskForPass(35), 0x20000804u);
    renTargetSettingsRef() = saved;

    // Shadow views at preset 3 take bits 2, 11 and 29; at 0-2 bit 2 alone.
    renDrawItem item{};
    renDrawBucket bucket{};
    for (int32_t preset : {2, 3}) {
        renSetQualityPreset(preset);
        bucket.mask = static_cast<int32_t>(renBucketMaskForPass(35));
        item.listFlags = 0x800;
        item.bindingId = 0;
        EXPECT_EQ(renDrawItem::AcceptedBy(bucket, item), preset == 3);
    }
}

TEST_F(RenDrawItems, FrameViewsShareBucketsByMaskAndView) {
    renSetTransparentSwitches(false, false);
    renBeginFrameViews();
    int view = 0;
    int other = 0;
    renAddView(21, 0, &view);
    renAddView(55, 0, &view);  // kind 1 too: the same mask
    renAddView(22, 0, &other); // another view
    renAddView(10, 0, &view);  // another mask
    renAddView(2, 0, &view);   // no drawing kind
    renViewFilter filter{1, 1, 0, 0};
    for (int32_t i = 0; i < renFrameViewCount(); ++i) renBucketForView(renGetFrameView(i), &filter);
    EXPECT_EQ(renDrawBucketCount(), 3);
    EXPECT_EQ(renGetFrameView(0)->bucket, renGetFrameView(1)->bucket);
    EXPECT_NE(renGetFrameView(0)->bucket, renGetFrameView(2)->bucket);
    EXPECT_EQ(renGetFrameView(4)->bucket, nullptr);
    const renDrawBucket* bucket = renGetFrameView(3)->bucket;
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->hashSeed, 0x811C9DC5u);
    EXPECT_EQ(bucket->shaderSlot, 2);
    EXPECT_EQ(bucket->filter.casterClassEnable, 1);

    // The 65th distinct bucket is refused and counted.
    renBeginFrameViews();
    const uint64_t refusedBefore = renRefusedDrawBuckets();
    std::vector<int> views(65);
    for (int& v : views) renAddView(21, 0, &v);
    for (int32_t i = 0; i < renFrameViewCount(); ++i) renBucketForView(renGetFrameView(i), nullptr);
    EXPECT_EQ(renDrawBucketCount(), kRenMaxDrawBuckets);
    EXPECT_EQ(renGetFrameView(64)->bucket, nullptr);
    EXPECT_EQ(renRefusedDrawBuckets(), refusedBefore + 1);
}

TEST_F(RenDrawItems, StateWordDecoders) {
    struct DepthRow {
        uint64_t word;
        uint8_t expected[17];
    };
    const DepthRow rows[] = {
        {0x000, {0, 0, 7, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}},
        {0x800, {1, 1, 7, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}},
        {0x100, {1, 0, 2, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}},
        {0xB00, {1, 1, 4, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}},
        {0x400, {1, 0, 6, 0, 7, 7, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0}},
        {0x040, {0, 0, 7, 1, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0}}, // stencil on, masks 0: always, keep
        {0x70700000B40ull, {1, 1, 4, 1, 7, 7, 0, 3, 0, 0, 3, 0, 7, 0, 7, 255, 0}},
        {0xFF0307000000C0ull, {0, 0, 7, 1, 5, 5, 0, 3, 0, 0, 3, 0, 3, 255, 7, 255, 0}},
        {0x10100200004Aull, {0, 0, 7, 1, 7, 7, 0, 3, 0, 0, 3, 0, 16, 0, 16, 255, 0}},
    };
    for (const DepthRow& row : rows) {
        renDepthStencilDesc desc{};
        renDecodeDepthStencil(row.word, &desc);
        EXPECT_EQ(std::memcmp(desc.bytes, row.expected, 17), 0) << std::hex << row.word;
    }
    struct RasterRow {
        uint64_t word;
        uint32_t packed;
    };
    const RasterRow raster[] = {
        {0, 0x02020100u},          // cull back, solid, clockwise
        {1ull << 20, 0x02010100u}, // cull front
        {2ull << 20, 0x02000100u}, // none
        {3ull << 20, 0x02020100u}, // back
        {1ull << 22, 0x01020100u}, // wireframe
        {1ull << 23, 0x02020000u}, // counter-clockwise
    };
    for (const RasterRow& row : raster)
        EXPECT_EQ(renDecodeRaster(row.word), row.packed) << std::hex << row.word;
}

TEST_F(RenDrawItems, SortKeysAtTheirClamps) {
    const uint64_t high = renSortKeyHigh(5, false, 3, true);
    EXPECT_EQ(high >> 54, 5u);
    EXPECT_EQ((high >> 51) & 3u, 3u); // bit 52 and NOT material bit 6
    EXPECT_EQ((high >> 47) & 0xFu, 3u);
    const auto distanceBits = [&](float d, bool secondary) {
        return static_cast<uint32_t>((renDistanceSortKey(high, false, d, secondary, false, 0) >> 19) &
                                     0xFFFFFFFFu);
    };
    const auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    EXPECT_EQ(distanceBits(0.0f, false), bits(1.1920929e-7f));
    EXPECT_EQ(distanceBits(std::numeric_limits<float>::quiet_NaN(), false), bits(1.1920929e-7f));
    EXPECT_EQ(distanceBits(1e9f, false), bits(22500.0f));
    EXPECT_EQ(distanceBits(1e9f, true), bits(90000.0f));
    EXPECT_EQ(distanceBits(400.0f, false), bits(400.0f));

    // Depth codes: equal beyond the clamp, no undefined conversion near the pole at -2048.
    const auto code = [&](float depth) { return (renDepthSortKey(high, depth, 0) >> 20) & 0x7FFFFFu; };
    EXPECT_EQ(code(4194303.0f), code(1e12f));
    EXPECT_EQ(code(-4194303.0f), code(-1e12f));
    EXPECT_EQ(code(0.0f), 0u);
    (void)code(-2047.9998f);
    (void)code(std::numeric_limits<float>::quiet_NaN());
    const uint64_t depthKey = renDepthSortKey(high, 10.0f, 0x1FFFF);
    EXPECT_EQ((depthKey >> 47) & 1u, 1u);
    EXPECT_EQ((depthKey >> 19) & 1u, 1u);
    EXPECT_EQ((depthKey >> 15) & 1u, 1u); // the mirrored bit moved down
    EXPECT_EQ(depthKey & 0x7FFFu, 0x7FFFu);
    EXPECT_EQ((depthKey >> 48) & 0xFu, 3u);
}

TEST_F(RenDrawItems, HalfFloatsAndTheConstantBlock) {
    EXPECT_EQ(renFloatToHalf(65504.0f), 0x7BFFu);
    EXPECT_EQ(renFloatToHalf(1e9f), 0x7BFFu);
    EXPECT_EQ(renFloatToHalf(-1e9f), 0xFBFFu);
    EXPECT_EQ(renFloatToHalf(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(renFloatToHalf(1.0f), 0x3C00u);
    EXPECT_EQ(renFloatToHalf(1.0009f), 0x3C00u); // toward zero
    EXPECT_EQ(renHalfToFloat(renFloatToHalf(-0.5f)), -0.5f);

    renPartRecord part{};
    part.flags = 0x400 | 0x40;
    part.halfExtents[0] = 1.0f;
    part.halfExtents[1] = 2.0f;
    part.halfExtents[2] = 3.0f;
    part.centre[0] = 5.0f;
    renDrawOwner owner{};
    owner.objectKey = 0xABCD;
    const renFxObjectEntry fx[2] = {{{1, 2}, 10, 11, 12, 0}, {{7, 0xABCD}, 20, 21, 22, 0}};
    renSetFxObjectRegistry(fx, 2);
    renDrawItem item{};
    item.part = &part;
    item.owner = &owner;
    item.stateFlags = 0x10 | 0x80 | 0x10000;
    item.fade = renFloatToHalf(0.5f);
    item.opacity = renFloatToHalf(1.5f);
    item.bindingId = 9;
    alignas(64) uint8_t raw[kRenRenderStateBytes];
    std::memset(raw, 0xFF, sizeof raw); // reused memory
    auto* block = renDrawItem::BuildRenderState(&item, nullptr, reinterpret_cast<renRenderStateBlock*>(raw));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->one, 1u);
    EXPECT_EQ(block->flags, 0x4u | 0x10u | 0x20u | 0x40u);
    EXPECT_EQ(block->opacity, 1.0f);
    EXPECT_EQ(block->fxSlot, 1u);
    EXPECT_EQ(block->fxValueA, 20u);
    EXPECT_EQ(block->fxValueB, 21u);
    EXPECT_EQ(block->fxValueD, 22u);
    EXPECT_EQ(block->boxScale[2], 6.0f);
    EXPECT_EQ(block->boxOffset[0], 4.0f);
    for (size_t offset : {28u, 60u, 76u, 92u}) {
        uint32_t word;
        std::memcpy(&word, raw + offset, 4);
        EXPECT_EQ(word, 0u) << offset;
    }
    // Not found, or without bit 16: slot 64 and zeros; a NaN opacity stores 0.
    item.stateFlags = 0;
    item.opacity = 0x7E00; // half NaN pattern reads back as a large value: clamped
    block = renDrawItem::BuildRenderState(&item, nullptr, reinterpret_cast<renRenderStateBlock*>(raw));
    EXPECT_EQ(block->fxSlot, 64u);
    EXPECT_EQ(block->fxValueA, 0u);
    EXPECT_EQ(block->opacity, 1.0f);
    item.opacity = renFloatToHalf(std::numeric_limits<float>::quiet_NaN());
    block = renDrawItem::BuildRenderState(&item, nullptr, reinterpret_cast<renRenderStateBlock*>(raw));
    EXPECT_EQ(block->opacity, 0.0f);
}

TEST_F(RenDrawItems, InstanceRecordBytes) {
    renDrawItem item{};
    float m[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    std::memcpy(&item.world, m, sizeof m);
    item.prevWorld = item.world;
    struct Row {
        float fade;
        float fadeParam;
        int32_t binding;
        int32_t variant;
        uint32_t word100;
        uint32_t word96;
    };
    const Row rows[] = {
        {1.0f, 1.0f, 5, -1, 0x7FFF0005u, 0},
        {-1.0f, 0.0f, -3, 12, 0xFF000000u, 3},
        {-0.0f, 0.5f, 70000, 8, 0x007F0000u | (70000 & 0xFFFF), 2},
        {-0.001f, -2.0f, 0, 0, 0, 0}, // magnitude truncates to 0: no sign; negatives give 0
        {2.0f, 0.25f, 1, 4, 0x7F3F0001u, 1},
    };
    for (const Row& row : rows) {
        item.fade = renFloatToHalf(row.fade);
        item.fadeParam = renFloatToHalf(row.fadeParam);
        item.bindingId = row.binding;
        item.variantValue = row.variant;
        uint8_t out[kRenInstanceBytes];
        renWriteInstanceRecord(out, item, item.world, item.prevWorld);
        float rows3[12];
        std::memcpy(rows3, out, sizeof rows3);
        const float expected[12] = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
        EXPECT_EQ(std::memcmp(rows3, expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(out, out + 48, 48), 0);
        uint32_t w96, w100;
        std::memcpy(&w96, out + 96, 4);
        std::memcpy(&w100, out + 100, 4);
        EXPECT_EQ(w96, row.word96) << row.fade;
        EXPECT_EQ(w100, row.word100) << row.fade;
    }
}

TEST_F(RenDrawItems, InstanceBufferLimitAndFlip) {
    renInstanceBuffersFlip();
    const int32_t half = renCurrentInstanceHalf();
    const uint64_t refusedBefore = renRefusedInstances();
    renInstanceReservation first = renReserveInstances(kRenInstanceLimit - 1);
    ASSERT_NE(first.cpu, nullptr);
    renInstanceReservation last = renReserveInstances(1);
    ASSERT_NE(last.cpu, nullptr);
    EXPECT_EQ(last.first, static_cast<int32_t>(kRenInstanceLimit) - 1);
    EXPECT_EQ(static_cast<uint8_t*>(last.cpu) - renInstanceMemory(half), (kRenInstanceLimit - 1) * 104);
    testing::internal::CaptureStderr();
    renInstanceReservation over = renReserveInstances(1);
    renReserveInstances(1); // reported once a frame
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(over.cpu, nullptr);
    EXPECT_EQ(renInstanceCount(half), kRenInstanceLimit);
    EXPECT_EQ(renRefusedInstances(), refusedBefore + 2);
    EXPECT_EQ(message, "\nInstance buffer overflow, crashing (count 81921 > limit 81920)\n\n");
    std::memset(renInstanceMemory(half), 0x5A, 104);
    renInstanceBuffersFlip();
    EXPECT_NE(renCurrentInstanceHalf(), half);
    EXPECT_EQ(renInstanceCount(renCurrentInstanceHalf()), 0u);
    EXPECT_EQ(renInstanceCount(half), kRenInstanceLimit);
    EXPECT_EQ(renInstanceMemory(half)[0], 0x5A);
}

TEST_F(RenDrawItems, PoolRefusesPastItsCapacity) {
    EXPECT_EQ(renDrawItemCapacity(), 30720u);
    const uint64_t before = renRefusedDrawItems();
    EXPECT_EQ(renAllocDrawItems(30000), 0u);
    EXPECT_EQ(renAllocDrawItems(720), 30000u);
    EXPECT_EQ(renAllocDrawItems(1), kRenDrawItemNone);
    EXPECT_EQ(renRefusedDrawItems(), before + 1);
    renResetDrawItems();
    EXPECT_EQ(renAllocDrawItems(1), 0u);
}

// A fixture of one part drawn in one pass.
struct PacketFixture {
    renShaderPair pairs[2] = {
        {reinterpret_cast<const DxShader*>(0x100), reinterpret_cast<const DxShader*>(0x200)},
        {reinterpret_cast<const DxShader*>(0x300), nullptr}};
    renShaderSet set{0, (1u << 1) | (1u << 3), pairs};
    renPartDrawSlot slot{&set, nullptr, 36, 0};
    renPartRecord part{};
    renDrawMaterial material{};
    renDrawItem item{};
    renPacketView view{};
    alignas(64) renDrawPacket packet{};
    alignas(64) renRenderStateBlock block{};

    PacketFixture() {
        material.flags = 1u << 5;
        item.partShaders = &slot;
        item.part = &part;
        item.material = &material;
        item.opacity = renFloatToHalf(1.0f);
        view.state = 0x70700000141ull;
        view.passId = 21;
    }
    renDrawPacket* Build(uint32_t passBit = 1) {
        return renDrawItem::BuildDrawPacket(&item, &block, view, passBit, &packet,
                                            reinterpret_cast<const DxBuffer*>(1), 1);
    }
};

TEST_F(RenDrawItems, PacketStateBlendShadersAndList) {
    PacketFixture f;
    renDrawItem::Init(&f.item, 0x20, &f.part, &f.material);
    ASSERT_NE(f.Build(), nullptr);
    EXPECT_EQ(f.packet.shader, f.pairs[0].shader);
    EXPECT_EQ(f.packet.secondaryShader, f.pairs[0].secondary);
    EXPECT_EQ(f.packet.stateKey & 0xF0000u, 0u);
    EXPECT_EQ(f.packet.viewParam, -1);
    EXPECT_EQ(f.packet.instanceCount, 1u);
    ASSERT_EQ(renDrawList().Count(), 1u);
    EXPECT_EQ(renDrawList().Entries()[0].kind, 2u);
    EXPECT_EQ(renDrawList().Entries()[0].target, &f.packet);

    // Pass 117 gives blend nibble 4 whatever the material says.
    f.material.blendParams[0] = 1;
    f.material.blendByte = 7;
    f.view.passId = 117;
    ASSERT_NE(f.Build(), nullptr);
    EXPECT_EQ(f.packet.stateKey & 0xF0000u, 0x40000u);
    f.view.passId = 21;
    ASSERT_NE(f.Build(), nullptr);
    EXPECT_EQ(f.packet.stateKey & 0xF0000u, 0x80000u);

    // A fixed-depth material takes 0x70700000B40 as its base whatever the pass (cull bits aside).
    f.material = Material((1u << 5) | (1u << 6));
    renDrawItem::Init(&f.item, 0, &f.part, &f.material);
    f.item.stateFlags |= 3u << 9;  // a cull mode that keeps the stencil bits
    f.item.stateFlags |= 3u << 14; // keep the target record's cull bits
    f.view.state = 0x10101000000B52ull;
    ASSERT_NE(f.Build(), nullptr);
    EXPECT_EQ(f.packet.stateKey & ~(0x1Full << 16) & ~(3ull << 30), 0x70700000B40ull);

    // A pass bit the shader set lacks draws nothing.
    EXPECT_EQ(f.Build(2), nullptr);
    // Pass bit 3 with state bit 17 drops the secondary without the material's byte.
    f.item.stateFlags |= 1u << 17;
    f.pairs[1].secondary = reinterpret_cast<const DxShader*>(0x400);
    ASSERT_NE(f.Build(3), nullptr);
    EXPECT_EQ(f.packet.secondaryShader, nullptr);

    // Depth passes: an opaque unfaded item loses its pixel shader; a translucent one without one
    // gets "depthModelAlpha" (null here: no shader package in this test).
    f.item.stateFlags = 0;
    f.view.passId = 11;
    ASSERT_NE(f.Build(1), nullptr);
    EXPECT_EQ(f.packet.secondaryShader, nullptr);
    f.material.secondFlags = 1u << 13;
    ASSERT_NE(f.Build(1), nullptr);
    EXPECT_EQ(f.packet.secondaryShader, f.pairs[0].secondary);
    f.pairs[0].secondary = nullptr;
    f.item.opacity = renFloatToHalf(0.5f);
    ASSERT_NE(f.Build(1), nullptr);
    EXPECT_EQ(f.packet.secondaryShader, renDepthModelAlphaShader());
}

TEST_F(RenDrawItems, PacketViewValueAndAnimatedMaterialBlock) {
    testsupport::StartSmallMemory();
    ASSERT_TRUE(FrameRegion_Init(1u << 20));
    // The thread's block from an earlier case names a freed region until it syncs.
    FrameBlockAllocator::Sync();
    struct Region {
        // A new frame number first, so that no thread keeps a block of the freed region.
        ~Region() {
            FrameRegion_Swap();
            FrameRegion_Release();
        }
    } region;
    PacketFixture f;
    renDrawItem::Init(&f.item, 0x20, &f.part, &f.material);
    f.material.decalParam = 7;
    // The mesh-decal passes carry the material's value, secondary views 0, others -1.
    const struct {
        uint32_t passId;
        bool secondary;
        int32_t value;
    } views[] = {{25, false, 7}, {26, true, 7}, {21, true, 0}, {24, false, -1}};
    for (const auto& v : views) {
        f.view.passId = v.passId;
        f.view.secondary = v.secondary;
        ASSERT_NE(f.Build(), nullptr);
        EXPECT_EQ(f.packet.viewParam, v.value) << v.passId;
    }

    // Entries of the owner: two match the material's key (groups 0 and 2, the second past the
    // last frame), one names another material, one a group the block does not have.
    float frames[3][32];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 32; ++j) frames[i][j] = static_cast<float>(i * 100 + j);
    const renAnimMaterialEntry entries[] = {{0xAB, 0, 1}, {0xAB, 2, 9}, {0xCD, 1, 0}, {0xAB, 3, 0}};
    const renAnimMaterialParams params{frames, 3, entries, 4};
    renDrawOwner owner{};
    owner.animParams = &params;
    f.item.owner = &owner;
    f.material.animKey = 0xAB;
    f.view.targetState[2] = 0x5150;
    for (uint32_t passId : {21u, 22u, 23u}) {
        f.view.passId = passId;
        ASSERT_NE(f.Build(), nullptr);
        if (passId == 23) {
            EXPECT_EQ(f.packet.targetState[2], 0x5150u);
            continue;
        }
        const auto* upload = reinterpret_cast<const renConstantUpload*>(f.packet.targetState[2]);
        ASSERT_NE(upload, nullptr);
        ASSERT_EQ(upload->size, kRenAnimBlockBytes);
        const float* block = static_cast<const float*>(upload->data);
        EXPECT_EQ(std::memcmp(block, frames[1], 128), 0);
        for (int j = 0; j < 32; ++j) EXPECT_EQ(block[32 + j], 0.0f);
        EXPECT_EQ(std::memcmp(block + 64, frames[2], 128), 0);
    }
    // No entries: the frame view's word stays.
    owner.animParams = nullptr;
    f.view.passId = 21;
    ASSERT_NE(f.Build(), nullptr);
    EXPECT_EQ(f.packet.targetState[2], 0x5150u);

    // The owner's rig material drivers alone make the block too, asked for the material's key;
    // with animated entries they go last, over the frame of the same layer.
    uint64_t asked = 0;
    const renMaterialDrivers drivers{&asked,
                                     [](const void* rig, uint64_t key, float* block, uint32_t floats) {
                                         *static_cast<uint64_t*>(const_cast<void*>(rig)) = key;
                                         if (floats == 96)
                                             for (int j = 0; j < 32; ++j) block[j] = -float(j);
                                     }};
    owner.materialDrivers = &drivers;
    f.material.materialKey = 0x1234;
    for (const renAnimMaterialParams* animated :
         {static_cast<const renAnimMaterialParams*>(nullptr), &params}) {
        owner.animParams = animated;
        asked = 0;
        ASSERT_NE(f.Build(), nullptr);
        const auto* upload = reinterpret_cast<const renConstantUpload*>(f.packet.targetState[2]);
        ASSERT_NE(upload, reinterpret_cast<const renConstantUpload*>(0x5150));
        ASSERT_NE(upload, nullptr);
        const float* block = static_cast<const float*>(upload->data);
        EXPECT_EQ(asked, 0x1234u);
        for (int j = 0; j < 32; ++j) EXPECT_EQ(block[j], -float(j));
        EXPECT_EQ(block[64], animated != nullptr ? frames[2][0] : 0.0f);
    }
    f.view.passId = 23;
    ASSERT_NE(f.Build(), nullptr);
    EXPECT_EQ(f.packet.targetState[2], 0x5150u) << "not an opaque pass";
}

// The frame memory and instance buffers the offered items' packets are built in.
struct PacketFrame {
    PacketFrame() {
        testsupport::StartSmallMemory();
        ok = FrameRegion_Init(1u << 20);
        if (!ok) return;
        FrameBlockAllocator::Sync();
        renCreateInstanceBuffers();
    }
    ~PacketFrame() {
        if (!ok) return;
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
    }
    PacketFrame(const PacketFrame&) = delete;
    PacketFrame& operator=(const PacketFrame&) = delete;
    bool ok = false;
};

// A model part reaches the draw list through the frame's buckets: one packet per bucket that
// admits it and whose pass slot its shaders have, keyed and listed under the bucket's first view.
TEST_F(RenDrawItems, ItemsOfferedToTheFrameBuckets) {
    const PacketFrame frame;
    ASSERT_TRUE(frame.ok);
    renView main{};
    main.camera.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    renView other{};
    other.viewId = 5;
    renBeginFrameViews();
    renAddView(2, 0, &main);   // no bucket
    renAddView(21, 0, &main);  // the opaque bucket ...
    renAddView(22, 0, &main);  // ... shared by the second opaque view
    renAddView(10, 0, &main);  // a depth bucket
    renAddView(21, 0, &other); // another view's opaque bucket
    renBeginDrawBuckets();
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        renFrameView* v = renGetFrameView(i);
        v->currentView = v->view;
        renBucketForView(v, nullptr);
    }
    ASSERT_EQ(renDrawBucketCount(), 3);
    for (int32_t i = 0; i < renDrawBucketCount(); ++i) {
        renDrawBucket* bucket = renGetDrawBucket(i);
        const Mat44& camera = static_cast<const renView*>(bucket->currentView)->camera;
        for (int row = 0; row < 4; ++row) Vec4_Store(camera.r[row], &bucket->camera[row * 4]);
    }

    PacketFixture f;
    renDrawItem::Init(&f.item, 0x20, &f.part, &f.material);
    f.item.boundingSphere[3] = 1.0f;
    const renDrawBucket& opaque = *renGetFrameView(1)->bucket;
    ASSERT_TRUE(renDrawItem::AcceptedBy(opaque, f.item));
    const int32_t opaqueSlot = opaque.shaderSlot;
    renPacketView view{};
    ASSERT_TRUE(renBucketPacketView(opaque, &view));
    EXPECT_EQ(view.frameViewIndex, renGetFrameView(1)->sequence);
    EXPECT_EQ(view.passId, 21u);
    EXPECT_EQ(view.frameView, renGetFrameView(1));
    EXPECT_EQ(view.cameraPosition[2], 3.0f);
    EXPECT_EQ(view.camera, &main.camera);

    // Shaders for the opaque slot only: the two opaque buckets draw it, the depth bucket not.
    f.set.passMask = 1u << opaqueSlot;
    renDrawList().Clear();
    EXPECT_EQ(renOfferToDrawBuckets(&f.item), 2u);
    ASSERT_EQ(renDrawList().Count(), 2u);
    const tb::DrawList::Entry* entries = renDrawList().Entries();
    EXPECT_EQ(entries[0].view, renGetFrameView(1));
    EXPECT_EQ(entries[1].view, renGetFrameView(4));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].kind, tb::DrawList::kDrawPacket);
        EXPECT_EQ(entries[i].key >> kRenKeyViewShift, entries[i].view->sequence);
        const auto* packet = static_cast<const renDrawPacket*>(entries[i].target);
        EXPECT_EQ(packet->item, &f.item);
        EXPECT_EQ(packet->shader, f.pairs[0].shader);
        EXPECT_EQ(packet->instanceCount, 1u);
        ASSERT_NE(packet->constants, nullptr);
    }

    // Only the buckets of the views that saw the part.
    const int32_t seenByOther[] = {5};
    const int32_t seenByNone[] = {7};
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, seenByOther, 1), 1u);
    EXPECT_EQ(renDrawList().Entries()[2].view, renGetFrameView(4));
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, seenByNone, 1), 0u);
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, seenByOther, 0), 0u);

    // Only the buckets whose view draws one of the item's layers.
    main.mask = 0x1;
    other.mask = 0x6;
    const uint32_t listed = renDrawList().Count();
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, nullptr, 0, 0x4), 1u);
    EXPECT_EQ(renDrawList().Entries()[listed].view, renGetFrameView(4));
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, nullptr, 0, 0x1), 1u);
    EXPECT_EQ(renDrawList().Entries()[listed + 1].view, renGetFrameView(1));
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, nullptr, 0, 0x100), 0u) << "a custom target's layer";
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, seenByOther, 1, 0x1), 0u) << "both tests hold";
    main.mask = other.mask = 0;

    // No shaders for any bucket's slot, or a bucket that refuses the item: nothing is listed.
    f.set.passMask = 1u << 30;
    EXPECT_EQ(renOfferToDrawBuckets(&f.item), 0u);
    f.set.passMask = 1u << opaqueSlot;
    f.item.listFlags = 0;
    EXPECT_EQ(renOfferToDrawBuckets(&f.item), 0u);
    EXPECT_EQ(renDrawList().Count(), 5u);
    EXPECT_EQ(renOfferToDrawBuckets(nullptr), 0u);

    // A bucket no frame view uses has no packet view.
    renBeginFrameViews();
    EXPECT_FALSE(renBucketPacketView(opaque, &view));
    renDrawList().Clear();
}

// The interface's text objects: one item per part, a packet for each draw view whose render
// view shares a layer; values from the style chain; hidden objects and the switch draw nothing.
TEST_F(RenDrawItems, TextObjectsBecomeItemsPerPartAndPacketsPerLayeredView) {
    const PacketFrame frame;
    ASSERT_TRUE(frame.ok);
    renView main{};
    main.mask = 1;
    renView other{};
    other.viewId = 5;
    other.mask = 256;
    renBeginFrameViews();
    renAddView(21, 0, &main);
    renAddView(21, 0, &other);
    renBeginDrawBuckets();
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        renFrameView* v = renGetFrameView(i);
        v->currentView = v->view;
        renBucketForView(v, nullptr);
    }
    renCollectDrawViews();
    ASSERT_EQ(renDrawViewCount(), 2);

    PacketFixture f;
    f.set.passMask = 1u << renGetDrawView(0)->bucket->shaderSlot;
    renPartDrawSlot slots[2] = {{&f.set, nullptr, 12, 0}, {&f.set, nullptr, 6, 12}};
    const renTextObjectPart parts[2] = {{&slots[0], &f.material, nullptr}, {&slots[1], &f.material, nullptr}};
    const renTextStyleRecord root{nullptr, renFloatToHalf(0.5f), 0, 0, 0};
    const uint8_t shaderBits[] = {0, 6};
    renTextStyleRecord style{&root, renFloatToHalf(0.5f), renFloatToHalf(0.75f), 0x20 | 0x2000, 9};
    renTextObjectRecord object{};
    object.transforms[0] = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(1, 2, 3, 1));
    object.transforms[1] = Mat44_Identity();
    object.visible[0] = 1;
    object.viewMask = 1;
    object.primitive = &f.part;
    object.parts = parts;
    object.partCount = 2;
    object.style = &style;
    object.styleShaderBits = shaderBits;
    object.styleShaderBitCount = 2;
    object.styleIndex = 1;
    const renTextObjectRecord* list[] = {&object};

    renResetDrawItems();
    renDrawList().Clear();
    renSetTextObjectList(list, 1, false);
    EXPECT_EQ(renSubmitTextObjectDraws(), 0u) << "the switch is off";
    renSetTextObjectList(list, 1, true);
    EXPECT_EQ(renSubmitTextObjectDraws(), 2u) << "two parts, one view with the object's layer";
    ASSERT_EQ(renDrawItemCount(), 2u);
    const renDrawItem& item = *renGetDrawItem(0);
    EXPECT_EQ(item.partShaders, &slots[0]);
    EXPECT_EQ(renGetDrawItem(1)->partShaders, &slots[1]);
    EXPECT_EQ(renHalfToFloat(item.opacity), 0.25f) << "the chain's product";
    EXPECT_EQ(renHalfToFloat(item.paramA), 1.0f);
    EXPECT_EQ(renHalfToFloat(item.paramB), 0.75f);
    EXPECT_EQ(item.ownerParam, 9u);
    EXPECT_EQ(item.boundingSphere[2], 3.0f);
    EXPECT_EQ(Vec4_GetX(item.prevWorld.r[3]), 0.0f) << "the other transform is the previous one";
    // Shader bits 6: raster bits 1 and 2; style flag 0x2000: bit 3; bit 7 never.
    EXPECT_EQ(item.stateFlags & 0x8Eu, 0xEu);
    for (uint32_t i = 0; i < renDrawList().Count(); ++i)
        EXPECT_EQ(renDrawList().Entries()[i].view, renGetFrameView(0));

    object.viewMask = 257; // both views' layers
    renDrawList().Clear();
    EXPECT_EQ(renSubmitTextObjectDraws(), 4u);
    object.current = 1; // the current slot is hidden
    EXPECT_EQ(renSubmitTextObjectDraws(), 0u);
    renSetTextObjectList(nullptr, 0, false);
    renSetDrawViews(nullptr, 0);
    renDrawList().Clear();
}

// A custom target's passes draw with its own render view: their bucket, draw view and packet
// camera are that view's, and only a part that view saw is listed there.
TEST_F(RenDrawItems, ACustomTargetsBucketDrawsWithItsOwnView) {
    const PacketFrame frame;
    ASSERT_TRUE(frame.ok);
    renView main{};
    main.camera.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    renView box{};
    box.viewId = 7;
    box.mask = 256;
    box.camera.r[3] = Vec4_Set(4.0f, 5.0f, 6.0f, 1.0f);
    renBeginFrameViews();
    renSetCurrentView(&main);
    renAddView(21, 0, nullptr); // the main view's opaque bucket
    renAddView(83, 0, &box);    // "CustomRT0"
    renBeginDrawBuckets();
    for (int32_t i = 0; i < renFrameViewCount(); ++i) renBucketForView(renGetFrameView(i), nullptr);
    ASSERT_EQ(renDrawBucketCount(), 2);
    renCollectDrawViews();
    ASSERT_EQ(renDrawViewCount(), 2);
    EXPECT_EQ(renGetDrawView(0)->view, &main);
    EXPECT_EQ(renGetDrawView(1)->view, &box);
    const renDrawBucket& custom = *renGetFrameView(1)->bucket;
    renPacketView view{};
    ASSERT_TRUE(renBucketPacketView(custom, &view));
    EXPECT_EQ(view.camera, &box.camera);

    PacketFixture f;
    renDrawItem::Init(&f.item, 0x20, &f.part, &f.material);
    f.item.listFlags = 0x20000; // the custom-target pass word
    f.item.boundingSphere[3] = 1.0f;
    f.set.passMask = 1u << custom.shaderSlot;
    renDrawList().Clear();
    const int32_t seenByMain[] = {0};
    const int32_t seenByBox[] = {7};
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, seenByMain, 1), 0u);
    EXPECT_EQ(renOfferToDrawBuckets(&f.item, seenByBox, 1), 1u);
    ASSERT_EQ(renDrawList().Count(), 1u);
    EXPECT_EQ(renDrawList().Entries()[0].view, renGetFrameView(1));
    renDrawList().Clear();
    renSetCurrentView(nullptr);
    renBeginFrameViews();
}

TEST_F(RenDrawItems, DrawListRefusesPast65536) {
    tb::DrawList& list = renDrawList();
    const uint64_t before = list.RefusedCount();
    for (uint32_t i = list.Count(); i < tb::DrawList::kCapacity; ++i) ASSERT_NE(list.AllocEntry(), nullptr);
    PacketFixture f;
    EXPECT_EQ(f.Build(), nullptr);
    EXPECT_EQ(list.RefusedCount(), before + 1);
    EXPECT_EQ(list.Count(), tb::DrawList::kCapacity);
}

TEST_F(RenDrawItems, StateHashPairsAndWorkers) {
    renDrawItem a{};
    a.stateFlags = 0x1000;
    a.listFlags = 0x801;
    a.opacity = renFloatToHalf(1.0f);
    renDrawItem b = a;
    b.world.r[0] = b.world.r[1]; // fields outside the hash do not count
    b.sortDepth = 7.0f;
    EXPECT_EQ(renDrawItem::StateHash(a), renDrawItem::StateHash(b));
    b.fade = renFloatToHalf(0.25f);
    renDrawItem c = a;
    c.fade = renFloatToHalf(0.75f); // only whether there is a fade counts
    EXPECT_NE(renDrawItem::StateHash(a), renDrawItem::StateHash(b));
    EXPECT_EQ(renDrawItem::StateHash(b), renDrawItem::StateHash(c));
    renDrawItem d = a;
    d.ownerParam = 1;
    EXPECT_NE(renDrawItem::StateHash(a), renDrawItem::StateHash(d));
    d = a;
    d.listFlags ^= 0x100;
    EXPECT_NE(renDrawItem::StateHash(a), renDrawItem::StateHash(d));
    // The empty item: one step per byte from h = 1 (29 zero bytes ... then the fade step).
    renDrawItem empty{};
    uint64_t h = 1;
    for (int i = 0; i < 8 + 24 + 1 + 4 + 16 + 4; ++i) {
        h *= 1025;
        h ^= h >> 6;
    }
    EXPECT_EQ(renDrawItem::StateHash(empty), h);

    // Items built from the same inputs on 1 and on 8 workers hash alike.
    static renDrawMaterial materials[4] = {Material(1u << 5), Material(0x4), Material((1u << 5) | (1u << 6)),
                                           Material(0x10)};
    static renPartRecord parts[4] = {};
    const auto build = [](uint32_t index) {
        renDrawItem item{};
        item.part = &parts[index % 4];
        item.material = &materials[(index / 4) % 4];
        item.opacity = renFloatToHalf(static_cast<float>(index % 3) / 2.0f);
        renDrawItem::Init(&item, 0x20 | ((index & 1) != 0 ? 0x10 : 0), item.part, item.material);
        return renDrawItem::StateHash(item);
    };
    constexpr uint32_t kItems = 4096;
    std::vector<uint64_t> one(kItems), eight(kItems);
    for (uint32_t i = 0; i < kItems; ++i) one[i] = build(i);
    std::vector<std::thread> workers;
    for (uint32_t w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            for (uint32_t i = w; i < kItems; i += 8) eight[i] = build(i);
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(one, eight);

    // A batch template's key is the hash of the item it stands for.
    renBatchTemplate batch{};
    renBuildBatchTemplate(&batch, &parts[0], &materials[0], 0x80);
    renDrawItem fromRow{};
    fromRow.part = &parts[0];
    fromRow.material = &materials[0];
    fromRow.bindingId = -1;
    fromRow.opacity = renFloatToHalf(1.0f);
    renDrawItem::InitFromInstanceRow(&fromRow, &parts[0], &materials[0], 0x80);
    EXPECT_EQ(batch.batchKey, renDrawItem::StateHash(fromRow));
    EXPECT_EQ(batch.listFlags, 0x801u);
}

Mat44 Matrix(const float (&m)[16]) {
    Mat44 out;
    std::memcpy(&out, m, sizeof m);
    return out;
}

TEST_F(RenDrawItems, ModelPartOwnerBits) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float mirrored[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Row {
        uint32_t ownerFlags;
        bool focus;
        uint16_t partFlags;
        bool mirroredWorld;
        bool flip;
        float fade;
        float opacity;
        uint32_t cull;
        uint32_t state;
        uint32_t list;
    };
    const Row rows[] = {
        {0x10 | 0x200, false, 0, false, false, 0.0f, 1.0f, 2, 2u << 9, 0x14},
        {0x10 | 0x200, false, 0, true, false, 0.0f, 1.0f, 0, 1u << 7, 0x14},
        {0x10 | 0x200, false, 0, true, true, 0.0f, 1.0f, 0, 0, 0x14},
        {0x10 | 0x200, false, 0, false, false, 0.5f, 1.0f, 0, 0, 0},       // fading: no shadow, no bit 4
        {0x10 | 0x200, false, 0x40, false, false, 0.5f, 1.0f, 0, 0, 0x14}, // ... unless it fades out whole
        {0x10 | 0x200, false, 0, false, false, 0.0f, 0.5f, 0, 0, 0},
        {0x20000 | 0x2000, true, 0x2, false, false, 0.0f, 1.0f, 0,
         (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6), 0x8},
    };
    renDrawMaterial material = Material(1u << 5);
    renPartRecord part{};
    for (const Row& row : rows) {
        renDrawOwner owner{};
        owner.flags = row.ownerFlags;
        owner.focus = row.focus;
        part.flags = row.partFlags;
        renModelPartDraw draw{};
        draw.owner = &owner;
        draw.part = &part;
        draw.material = &material;
        draw.world = Matrix(row.mirroredWorld ? mirrored : identity);
        draw.prevWorld = draw.world;
        draw.mirrorFlip = row.flip;
        draw.fade = row.fade;
        draw.opacity = row.opacity;
        draw.cullMode = row.cull;
        draw.sortDepth = -80.0f;
        renDrawItem item{};
        alignas(64) renRenderStateBlock block{};
        renInitModelPartItem(&item, draw, &block);
        EXPECT_EQ(item.renderState, &block);
        EXPECT_EQ(item.stateFlags, row.state) << std::hex << row.ownerFlags << " " << row.fade;
        EXPECT_EQ(item.listFlags, row.list) << std::hex << row.ownerFlags << " " << row.fade;
        EXPECT_EQ(item.sortDepth, -50.0f);
    }
}

TEST_F(RenDrawItems, ModelPartOwnerChainKeepsOrDropsBit21) {
    // Chain: the owner's object (kind 1), then a flagged object; the first flagged non-kind-1
    // object decides, later ones are not looked at.
    struct Row {
        uint32_t skeletonOwnerFlags;
        uint32_t firstKind;
        uint32_t decidingFlags;
        bool withChain;
        uint32_t list;
    };
    const Row rows[] = {
        {0, 1, 0x80000, true, 0x0},             // deciding object lacks 0x40: dropped
        {0, 1, 0x80000 | 0x40, true, 0x200000}, // has 0x40: kept
        {0x8000, 1, 0x80000, true, 0x200000},   // the skeleton owner's flag skips the walk
        {0, 1, 0, true, 0x200000},              // unflagged: the next one up decides
        {0, 2, 0x80000 | 0x40, true, 0x0},      // the first object decides when not of kind 1
        {0, 1, 0x80000, false, 0x200000},       // no chain
    };
    renDrawMaterial material = Material(1u << 5);
    renPartRecord part{};
    for (const Row& row : rows) {
        renOwnerObject top{5, 0x80000 | 0x40, nullptr};
        renOwnerObject deciding{3, row.decidingFlags, &top};
        // The first object carries the flag without 0x40.
        renOwnerObject first{row.firstKind, 0x80000, &deciding};
        renDrawOwner owner{};
        owner.flags = 0x4000;
        owner.skeletonOwnerFlags = row.skeletonOwnerFlags;
        owner.object = row.withChain ? &first : nullptr;
        renModelPartDraw draw{};
        draw.owner = &owner;
        draw.part = &part;
        draw.material = &material;
        draw.opacity = 1.0f;
        renDrawItem item{};
        alignas(64) renRenderStateBlock block{};
        renInitModelPartItem(&item, draw, &block);
        EXPECT_EQ(item.listFlags & 0x200000u, row.list)
            << std::hex << row.skeletonOwnerFlags << " " << row.firstKind << " " << row.decidingFlags;
    }
    // A cyclic chain ends the walk without a decision.
    renOwnerObject loop{1, 0, nullptr};
    loop.parent = &loop;
    renDrawOwner owner{};
    owner.flags = 0x4000;
    owner.object = &loop;
    renDrawItem item{};
    item.owner = &owner;
    item.listFlags = 0x200000;
    renApplyOwnerChain(&item);
    EXPECT_EQ(item.listFlags, 0x200000u);
}

TEST_F(RenDrawItems, OrientToCamera) {
    // A camera turned a quarter about y, at (0, 0, 10).
    const float camera[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1};
    const float scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
    Mat44 m = Matrix(scaled);
    renDrawItem::OrientToCamera(&m, true, false, Matrix(camera));
    float out[16];
    std::memcpy(out, &m, sizeof out);
    const float facing[16] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 3, 4, 5, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], facing[i]) << i;

    // Turning about its own up axis: x' = up x (camera - position), rows orthonormal, scaled.
    const float atOrigin[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1};
    m = Matrix(atOrigin);
    renDrawItem::OrientToCamera(&m, false, true, Matrix(camera));
    std::memcpy(out, &m, sizeof out);
    // to = (-10, 0, 10): x' = (0, 1, 0) x (-10, 0, 10) = (10, 0, 10) / |.|
    EXPECT_NEAR(out[0], 2.0f * 0.70710678f, 1e-5f);
    EXPECT_NEAR(out[2], 2.0f * 0.70710678f, 1e-5f);
    EXPECT_NEAR(out[5], 2.0f, 1e-5f);
    EXPECT_NEAR(out[8] * out[0] + out[10] * out[2], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out[12], 10.0f);
}

} // namespace
