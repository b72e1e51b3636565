// The volumetric fog passes: grid and block choice, the lighting variant of each block, the
// history weights over frames, the integrate shape and the timers, through the recorded packets.
#include "core/math/frustum.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/passes/ren_pass_fog.h"
#include "render/passes/tests/ren_pass_frame_fixture.h"
#include "render/ren/lights/ren_light_culling.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "shim/store/local_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(RenFogGrid, QualityAndStoreAnswer) {
    const struct {
        int32_t preset, fogQuality;
        bool answer;
        renFogGrid grid;
        renFogSplit split;
    } rows[] = {
        {0, 3, false, {120, 45, 64}, {6, 4, 16}},   {1, 0, false, {240, 135, 128}, {6, 4, 16}},
        {2, 0, false, {300, 150, 128}, {6, 4, 16}}, {3, 0, false, {320, 170, 192}, {6, 4, 16}},
        {4, 2, false, {300, 150, 128}, {6, 4, 16}}, {4, 9, false, {320, 170, 192}, {6, 4, 16}},
        {3, 3, true, {120, 45, 64}, {1, 1, 6}},     {4, 3, true, {120, 45, 64}, {1, 1, 6}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(renFogGridForQuality(renFogQualityLevel(r.preset, r.fogQuality, r.answer)), r.grid)
            << r.preset;
        EXPECT_EQ(renFogBlockSplit(r.answer), r.split);
    }
}

TEST(RenFogVariants, PerBlockAsATable) {
    const struct {
        bool directional, first, shadowed, density, stable;
        int32_t variant;
    } rows[] = {
        {false, false, false, false, true, 0},   {true, false, false, false, true, 1},
        {false, true, false, false, true, 2},    {false, false, false, true, true, 4},
        {false, false, true, false, true, 8},    {true, true, true, true, true, 15},
        {false, false, false, false, false, 16}, {true, true, false, true, false, 19},
        {false, false, true, false, false, 20},  {true, true, true, true, false, 23},
    };
    for (const auto& r : rows)
        EXPECT_EQ(renFogLightingVariant(r.directional, r.first, r.shadowed, r.density, r.stable), r.variant);
}

// A camera at the origin looking along +z with a 90-degree view.
renFogBlockInputs CameraInputs() {
    renFogBlockInputs in;
    in.nearValue = 0.5f;
    in.c1 = 100.0f / 31.0f;
    in.clipToWorld = Mat44_Identity();
    return in;
}

renLightCullData PointLight(float x, float y, float z, float radius) {
    renLightCullData light;
    light.position = Vec4_Set(x, y, z, 1.0f);
    light.sphere = Vec4_Set(x, y, z, radius);
    light.box.axis[0] = Vec4_Set(radius, 0, 0, 0);
    light.box.axis[1] = Vec4_Set(0, radius, 0, 0);
    light.box.axis[2] = Vec4_Set(0, 0, radius, 0);
    light.box.centre = Vec4_Set(x, y, z, 1.0f);
    light.range = radius;
    return light;
}

TEST(RenFogBlocks, SplitBoundsAndLightMasks) {
    renFogBlockInputs in = CameraInputs();
    // A first-group light near the camera on the right, shadowed; a second-group one far ahead.
    const renLightCullData near = PointLight(1.0f, 0.0f, 1.5f, 0.3f);
    const renLightCullData far = PointLight(0.0f, 0.0f, 90.0f, 1.0f);
    in.firstGroup[0] = &near;
    in.firstShadowed[0] = true;
    in.firstCount = 1;
    in.secondGroup[0] = &far;
    in.secondCount = 1;
    std::vector<VolumetricFogBlock> blocks(kRenFogMaxBlocks);
    std::vector<renFogDispatch> out(kRenFogMaxBlocks);
    ASSERT_EQ(renFogBuildBlocks(in, blocks.data(), out.data()), 384);
    // 60 x 34 x 32 groups: X bounds 0, 10, 20 ..., Y 0, 8, 17, 25, 34, Z by 2.
    EXPECT_EQ(out[1].groups[0], 10);
    EXPECT_EQ(out[6].groups[1], 9);
    EXPECT_EQ(out[24].block->first[2], 2);
    int32_t withNear = 0, withFar = 0;
    for (int32_t n = 0; n < 384; ++n) {
        const renFogDispatch& d = out[n];
        const bool hasNear = (d.block->firstGroupAndBoxes & 1u) != 0,
                   hasFar = (d.block->secondGroupMask & 1u) != 0;
        withNear += hasNear ? 1 : 0;
        withFar += hasFar ? 1 : 0;
        EXPECT_EQ(d.variant, hasNear ? 2 + 8 : 0) << n; // shadowed only through the near light
        if (hasNear) EXPECT_LT(n, 72) << "only the first three Z slices reach the near light";
    }
    EXPECT_GT(withNear, 0);
    EXPECT_LT(withNear, 12);
    EXPECT_GT(withFar, 0);
    EXPECT_LT(withFar, 12);

    // Not stable: every block lights only.
    in.stableScale = false;
    in.directional = true;
    renFogBuildBlocks(in, blocks.data(), out.data());
    for (int32_t n = 0; n < 384; ++n) EXPECT_GE(out[n].variant, 17) << n;

    // A grid narrower than the split leaves blocks without extent.
    in.grid = {8, 8, 8};
    const int32_t count = renFogBuildBlocks(in, blocks.data(), out.data());
    int32_t empty = 0;
    for (int32_t n = 0; n < count; ++n)
        empty += out[n].groups[0] == 0 || out[n].groups[1] == 0 || out[n].groups[2] == 0 ? 1 : 0;
    EXPECT_EQ(count, 384);
    EXPECT_GT(empty, 0);
}

// The slab tests keep every light that the block's own frustum (from its eight corners) keeps.
TEST(RenFogBlocks, NoLightTheBlockFrustumKeepsIsDropped) {
    renFogBlockInputs in = CameraInputs();
    in.clipToWorld = Mat44_FromRows(Vec4_Set(0.8f, 0, 0, 0), Vec4_Set(0, 0.45f, 0, 0), Vec4_Set(0, 0, 1, 0),
                                    Vec4_Set(2, 1, -3, 1));
    std::vector<renLightCullData> lights;
    for (int32_t i = 0; i < 32; ++i) {
        const float x = float(i % 8) * 4.0f - 12.0f, z = float(i / 8) * 11.0f - 8.0f;
        renLightCullData l = PointLight(x, float(i % 3) - 1.0f, z, 1.5f + float(i % 4));
        if (i % 3 == 0) {
            l.type = kRenLightCullSpot;
            l.direction = Vec4_Set(0.0f, 0.6f, -0.8f, 0.0f);
            l.cosHalfAngle = 0.8f;
        }
        lights.push_back(l);
    }
    for (int32_t i = 0; i < 32; ++i) in.secondGroup[i] = &lights[size_t(i)];
    in.secondCount = 32;
    std::vector<VolumetricFogBlock> blocks(kRenFogMaxBlocks);
    std::vector<renFogDispatch> out(kRenFogMaxBlocks);
    ASSERT_EQ(renFogBuildBlocks(in, blocks.data(), out.data()), 384);
    const int32_t gX = 60, gY = 34, gZ = 32;
    int32_t kept = 0;
    for (int32_t n = 0; n < 384; ++n) {
        const int32_t i = n % 6, j = (n / 6) % 4, k = n / 24;
        const auto ndcX = [&](int32_t c) { return 2.0f * float(c * gX / 6) / float(gX) - 1.0f; };
        const auto ndcY = [&](int32_t c) { return 1.0f - 2.0f * float(c * gY / 4) / float(gY); };
        const auto depth = [&](int32_t c) {
            if (c == 0) return -in.nearValue;
            return (1.0f - std::exp2(in.c0 * float(c == 16 ? gZ : c * gZ / 16) / float(gZ))) * in.c1;
        };
        Vec4 corners[8];
        for (int32_t c = 0; c < 8; ++c) {
            const float x = ndcX(i + (c & 1)), y = ndcY(j + ((c >> 1) & 1)), z = -depth(k + ((c >> 2) & 1));
            corners[c] = Mat44_Transform(Vec4_Set(x * z, y * z, z, 1.0f), in.clipToWorld);
        }
        Frustum f;
        Frustum_InitFromCorners(&f, corners);
        Vec4 middle = Vec4_Zero();
        for (const Vec4& c : corners) middle = Vec4_Add(middle, Vec4_Scale(c, 0.125f));
        for (uint32_t p = 0; p < f.count; ++p)
            if (Vec4_GetX(Vec4_Dot3(f.planes[p], middle)) + Vec4_GetW(f.planes[p]) < 0.0f)
                f.planes[p] = Vec4_Neg(f.planes[p]);
        for (int32_t e = 0; e < 32; ++e) {
            if (!Light_InPlanes(lights[size_t(e)], f.planes, 6)) continue;
            ++kept;
            EXPECT_NE(out[n].block->secondGroupMask & (1u << e), 0u) << "block " << n << " light " << e;
        }
    }
    EXPECT_GT(kept, 32);
}

// A spot whose sphere reaches over a column bound while its cone opens away from it lights only
// its own column; a point light with the same sphere lights both. Spots in both groups, at lane
// positions other than the first, so the cone answers must land on the right light's bit.
TEST(RenFogBlocks, ASpotConeOpeningAwayFromABoundStaysOutOfTheSlabBeyond) {
    renFogBlockInputs in = CameraInputs();
    // Column bounds at x / z = -1/3, 0, 1/3 around the middle; z = 10 is in the middle slices.
    renLightCullData right = PointLight(0.5f, 0.3f, 10.0f, 3.0f), left = PointLight(-0.5f, 0.3f, 10.0f, 3.0f);
    for (renLightCullData* spot : {&right, &left}) {
        spot->type = kRenLightCullSpot;
        spot->cosHalfAngle = 0.9f;
    }
    right.direction = Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f); // shines along +x
    left.direction = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);   // shines along -x
    const renLightCullData point = PointLight(0.5f, 0.3f, 10.0f, 3.0f), filler = PointLight(0, 0, -50, 0.1f);
    for (int32_t e = 0; e < 7; ++e) in.secondGroup[e] = &filler;
    in.secondGroup[5] = &right;
    in.secondGroup[6] = &point;
    in.secondCount = 7;
    in.firstGroup[0] = &filler;
    in.firstGroup[1] = &filler;
    in.firstGroup[2] = &left;
    in.firstCount = 3;
    std::vector<VolumetricFogBlock> blocks(kRenFogMaxBlocks);
    std::vector<renFogDispatch> out(kRenFogMaxBlocks);
    ASSERT_EQ(renFogBuildBlocks(in, blocks.data(), out.data()), 384);
    int32_t seen[6][3] = {}; // per column: the right spot, the point light, the left spot
    for (int32_t n = 0; n < 384; ++n) {
        const VolumetricFogBlock& b = *out[n].block;
        seen[n % 6][0] += (b.secondGroupMask >> 5) & 1u;
        seen[n % 6][1] += (b.secondGroupMask >> 6) & 1u;
        seen[n % 6][2] += (b.firstGroupAndBoxes >> 2) & 1u;
    }
    EXPECT_GT(seen[3][0], 0);
    EXPECT_EQ(seen[2][0], 0) << "the right spot's cone lies wholly right of x = 0";
    EXPECT_GT(seen[2][1], 0);
    EXPECT_GT(seen[3][1], 0);
    EXPECT_GT(seen[2][2], 0);
    EXPECT_EQ(seen[3][2], 0) << "the left spot's cone lies wholly left of x = 0";
}

// Every byte the split writes, over scenes that vary the camera, the grid and split, and the
// mix of point, spot and directional lights, shadows and boxes. The hash was taken from the
// plain per-block form; a faster split must give the same blocks bit for bit.
struct FogSceneRandom {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    float Unit() { return static_cast<float>(Next() & 0xFFFFFF) / 16777216.0f; }
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
    int32_t Int(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % uint32_t(hi - lo + 1)); }
};

struct FogRandomScene {
    std::vector<renLightCullData> lights = std::vector<renLightCullData>(48);
    std::vector<Mat44> boxes = std::vector<Mat44>(20);
    renFogBlockInputs in;

    explicit FogRandomScene(FogSceneRandom& r) {
        const renFogGrid grids[] = {{240, 135, 128},
                                    {120, 45, 64},
                                    {300, 150, 128},
                                    {320, 170, 192},
                                    {8, 8, 8},
                                    {1, 1, 1},
                                    {r.Int(1, 400), r.Int(1, 200), r.Int(1, 200)}};
        const renFogSplit splits[] = {
            {6, 4, 16}, {6, 4, 16}, {1, 1, 6}, {r.Int(1, 10), r.Int(1, 6), r.Int(1, 20)}, {40, 1, 1}};
        in.grid = grids[r.Int(0, 6)];
        in.split = splits[r.Int(0, 4)];
        in.nearValue = r.Range(0.05f, 1.0f);
        in.c0 = r.Range(3.0f, 7.0f);
        in.c1 = r.Range(40.0f, 400.0f) / 31.0f;
        const float far = (std::exp2(in.c0) - 1.0f) * in.c1;
        // A camera turned every way, with its frustum's half widths in the x and y rows.
        const float yaw = r.Range(-3.1f, 3.1f), pitch = r.Range(-1.2f, 1.2f), roll = r.Range(-0.4f, 0.4f);
        const Vec4 forward =
            Vec4_Set(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f);
        const Vec4 flatRight = Vec4_Set(std::cos(yaw), 0.0f, -std::sin(yaw), 0.0f);
        const Vec4 flatUp = Vec4_Cross3(forward, flatRight);
        const Vec4 right =
            Vec4_Add(Vec4_Scale(flatRight, std::cos(roll)), Vec4_Scale(flatUp, std::sin(roll)));
        const Vec4 up = Vec4_Cross3(forward, right);
        const float sx = r.Range(0.3f, 1.2f), sy = sx * r.Range(0.4f, 0.8f);
        // Draws into locals first: the order of a call's arguments is the compiler's choice.
        const float ex = r.Range(-50, 50), ey = r.Range(-5, 20), ez = r.Range(-50, 50);
        const Vec4 eye = Vec4_Set(ex, ey, ez, 1.0f);
        in.clipToWorld = Mat44_FromRows(Vec4_Scale(right, sx), Vec4_Scale(up, sy), forward, eye);
        const auto inView = [&](float reach) {
            const float z = r.Range(-2.0f, reach), x = r.Range(-1.3f, 1.3f), y = r.Range(-1.3f, 1.3f);
            const Vec4 p = Vec4_Add(
                Vec4_Add(Vec4_Scale(right, x * sx * std::fabs(z)), Vec4_Scale(up, y * sy * std::fabs(z))),
                Vec4_Scale(forward, z));
            return Vec4_SetW(Vec4_Add(eye, p), Vec4_Splat(1.0f));
        };
        const float reach = far * (r.Int(0, 3) == 0 ? 1.0f : 0.15f);
        for (renLightCullData& l : lights) {
            const Vec4 p = inView(reach);
            const float range = r.Range(0.2f, 0.1f * reach + 1.0f);
            const float dx = r.Range(-1, 1), dy = r.Range(-1, 1), dz = r.Range(-1, 1);
            const Vec4 d = Vec4_Normalize3ZeroW(Vec4_Set(dx, dy, dz, 0.0f));
            const uint32_t kinds[] = {
                0, 0, 0, kRenLightCullSpot, kRenLightCullSpot, kRenLightCullSpot, kRenLightCullDirectional,
                7};
            l.type = kinds[r.Int(0, 7)];
            l.position = p;
            l.direction = d;
            l.range = range;
            l.cosHalfAngle = r.Int(0, 9) == 0 ? 0.0f : r.Range(0.3f, 0.99f);
            // A spot's sphere sits halfway down its cone.
            const Vec4 centre = l.type == kRenLightCullSpot ? Vec4_Sub(p, Vec4_Scale(d, 0.5f * range)) : p;
            l.sphere = Vec4_SetW(centre, Vec4_Splat(l.type == kRenLightCullSpot ? 0.75f * range : range));
            l.box = {{Vec4_Set(range, 0, 0, 0), Vec4_Set(0, range, 0, 0), Vec4_Set(0, 0, range, 0)}, centre};
        }
        in.firstCount = r.Int(0, 3) == 0 ? r.Int(0, 20) : r.Int(0, 16);
        in.secondCount = r.Int(0, 3) == 0 ? r.Int(0, 40) : r.Int(0, 32);
        for (int32_t e = 0; e < 16; ++e) {
            in.firstGroup[e] = r.Int(0, 9) == 0 ? nullptr : &lights[size_t(e)];
            in.firstShadowed[e] = r.Int(0, 3) == 0;
        }
        for (int32_t e = 0; e < 32; ++e) {
            in.secondGroup[e] = r.Int(0, 9) == 0 ? nullptr : &lights[size_t(16 + e)];
            in.secondShadowed[e] = r.Int(0, 4) == 0;
        }
        for (Mat44& b : boxes) {
            const float edgeX = r.Range(1, 30), edgeY = r.Range(1, 10), edgeZ = r.Range(1, 30),
                        turn = r.Range(-1.5f, 1.5f);
            b = Mat44_FromRows(
                Vec4_Set(edgeX * std::cos(turn), 0, edgeX * std::sin(turn), 0), Vec4_Set(0, edgeY, 0, 0),
                Vec4_Set(-edgeZ * std::sin(turn), 0, edgeZ * std::cos(turn), 0), inView(reach));
        }
        in.boxes = boxes.data();
        in.boxCount = r.Int(0, 20);
        in.directional = r.Int(0, 1) == 1;
        in.density = r.Int(0, 1) == 1;
        in.stableScale = r.Int(0, 2) != 0;
    }
};

// Both bodies (the running processor's and the baseline) over the same scenes. The arrays are
// filled with a pattern first: every byte up to the count is written, none after it.
TEST(RenFogBlocks, OutputBytesOverVariedScenes) {
    using Build = int32_t (*)(const renFogBlockInputs&, VolumetricFogBlock*, renFogDispatch*);
    for (const Build build : {Build{renFogBuildBlocks}, Build{renFogBuildBlocksBaseline}}) {
        FogSceneRandom r{0x5eed};
        std::vector<VolumetricFogBlock> blocks(kRenFogMaxBlocks + 1);
        std::vector<renFogDispatch> out(kRenFogMaxBlocks + 1);
        uint64_t hash = 14695981039346656037ull;
        const auto mix = [&hash](const void* data, size_t size) {
            for (size_t b = 0; b < size; ++b)
                hash = (hash ^ static_cast<const uint8_t*>(data)[b]) * 1099511628211ull;
        };
        uint64_t bits = 0, possible = 0;
        int32_t variantsSeen = 0, overrun = 0;
        // Then splits wider than the places a slice takes at once, odd ones among them.
        for (int32_t scene = 0; scene < 640; ++scene) {
            FogRandomScene s(r);
            if (scene >= 600) {
                s.in.split = scene % 2 == 0 ? renFogSplit{32, 8, 4} : renFogSplit{17, 9, 2};
                s.in.grid = {320, 170, 192};
            }
            std::memset(blocks.data(), 0xA5, blocks.size() * sizeof(VolumetricFogBlock));
            std::memset(out.data(), 0xA5, out.size() * sizeof(renFogDispatch));
            const int32_t n = build(s.in, blocks.data(), out.data());
            mix(&n, sizeof n);
            for (int32_t i = 0; i < n; ++i) {
                const renFogDispatch& d = out[size_t(i)];
                // The block pointer as its index, so the hash does not hang on where the vectors are.
                const int64_t block = d.block - blocks.data();
                mix(&blocks[size_t(i)], sizeof(VolumetricFogBlock));
                mix(d.groups, sizeof d.groups);
                mix(&d.pad, sizeof d.pad);
                mix(&block, sizeof block);
                mix(&d.variant, sizeof d.variant);
                mix(&d.pad2, sizeof d.pad2);
                bits += uint64_t(__builtin_popcount(blocks[size_t(i)].secondGroupMask)) +
                        uint64_t(__builtin_popcount(blocks[size_t(i)].firstGroupAndBoxes));
                variantsSeen |= 1 << d.variant;
            }
            const auto* afterBlock = reinterpret_cast<const uint8_t*>(blocks.data() + n);
            const auto* afterEntry = reinterpret_cast<const uint8_t*>(out.data() + n);
            for (size_t b = 0; b < sizeof(VolumetricFogBlock); ++b) overrun += afterBlock[b] != 0xA5 ? 1 : 0;
            for (size_t b = 0; b < sizeof(renFogDispatch); ++b) overrun += afterEntry[b] != 0xA5 ? 1 : 0;
            possible += uint64_t(n) * (uint64_t(std::clamp(s.in.secondCount, 0, 32)) +
                                       uint64_t(std::clamp(s.in.firstCount, 0, 16)) +
                                       uint64_t(std::clamp(s.in.boxCount, 0, 16)));
        }
        // The scenes keep some objects in some blocks, not none and not all.
        EXPECT_GT(bits, possible / 50);
        EXPECT_LT(bits, possible / 2);
        EXPECT_EQ(__builtin_popcount(uint32_t(variantsSeen)), 24);
        EXPECT_EQ(overrun, 0);
        EXPECT_EQ(hash, 0x4bb0360ef177e416ull) << std::hex << hash;
    }
}

TEST(RenFogShapes, IntegrateGroupsAndStillness) {
    uint32_t g[2];
    renFogIntegrateGroups({240, 135, 128}, 0.5f, g);
    EXPECT_EQ(g[0], 15u);
    EXPECT_EQ(g[1], 9u);
    renFogIntegrateGroups({120, 45, 64}, 1.0f, g);
    EXPECT_EQ(g[0], 15u);
    EXPECT_EQ(g[1], 6u);

    const Mat44 still = Mat44_Identity();
    EXPECT_FLOAT_EQ(renFogStillness(still, still), 1.0f);
    Mat44 moved = still;
    moved.r[3] = Vec4_Set(0.2f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(renFogStillness(moved, still), 0.0f);
    // A z axis a hair longer than 1 gives a dot product above 1: still finite, still 1.
    Mat44 longer = still;
    longer.r[2] = Vec4_Set(0.0f, 0.0f, 1.0000001f, 0.0f);
    EXPECT_TRUE(std::isfinite(renFogStillness(longer, longer)));
    EXPECT_FLOAT_EQ(renFogStillness(longer, longer), 1.0f);
}

TEST(RenFogParameters, OnlyViewsZeroAndOneHaveTheirOwn) {
    const renFogSettings saved = renFogSettingsRef();
    renFogSettingsRef().hasParameters[0] = renFogSettingsRef().hasParameters[1] = true;
    renFogSettingsRef().parameters[0][8] = 2.0f;
    renFogSettingsRef().parameters[1][8] = 3.0f;
    const struct {
        int32_t view;
        float q8;
    } rows[] = {{0, 2.0f}, {1, 3.0f}, {2, 1.0f}, {-1, 1.0f}, {7, 1.0f}};
    for (const auto& r : rows) EXPECT_FLOAT_EQ(renFogParameters(r.view)[8], r.q8) << r.view;
    renFogSettingsRef().hasParameters[1] = false;
    EXPECT_FLOAT_EQ(renFogParameters(1)[8], 1.0f) << "a view without a block takes the defaults";
    renFogSettingsRef() = saved;
}

TEST(RenFogTimers, ClampedAndCountedDown) {
    const struct { float set, expect; } rows[] = {{5.0f, 5.0f}, {0.01f, 0.1f}, {45.0f, 20.0f}, {NAN, 0.1f}};
    for (const auto& r : rows) {
        renFogCorrectDensityAtFogLights(r.set);
        EXPECT_FLOAT_EQ(renFogLightsTimer().remaining, r.expect);
        EXPECT_FLOAT_EQ(renFogLightsTimer().duration, r.expect);
        renFogFadeInDensityMap(r.set);
        EXPECT_FLOAT_EQ(renFogFadeInTimer().remaining, r.expect);
    }
    renFogCorrectDensityAtFogLights(0.1f);
    renFogFadeInDensityMap(0.1f);
}

class RenFogPasses : public rentest::PassFrame {
protected:
    void BeforePasses() override {
        settings_ = renFogSettingsRef();
        renFogSettingsRef().preset = 0; // the small grid keeps the volumes cheap
    }
    void SetUp() override {
        PassFrame::SetUp();
        fog_ = static_cast<PassVolumetricFog*>(renGetPassSlot(67)->pass);
        transmittance_ = static_cast<PassVolumetricFogDensityTransmittance*>(renGetPassSlot(112)->pass);
        ASSERT_STREQ(fog_->ClassName(), "PassVolumetricFog");
        ASSERT_STREQ(transmittance_->ClassName(), "PassVolumetricFogDensityTransmittance");
        for (const void*& s : fog_->lighting) s = Compute();
        for (const void*& s : fog_->integrate) s = Compute();
        for (const void*& s : fog_->density) s = Compute();
        for (const void*& s : transmittance_->shaders) s = Compute();
        view_.viewId = 0;
        view_.nearClip = 0.5f;
        view_.projection = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 1),
                                          Vec4_Set(0, 0, -0.5f, 0));
    }
    void TearDown() override {
        PassFrame::TearDown();
        renFogSettingsRef() = settings_;
        steam::SteamAPI_Shutdown();
        steam::UseNoStore();
    }

    renFogSettings settings_;
    PassVolumetricFog* fog_ = nullptr;
    PassVolumetricFogDensityTransmittance* transmittance_ = nullptr;
};

TEST_F(RenFogPasses, StoreAnswerGivesTheSmallGridInSixBlocks) {
    steam::LocalStoreConfig store;
    store.handheld = true;
    steam::UseLocalStore(store);
    ASSERT_TRUE(steam::SteamAPI_Init());
    renFogSettingsRef().preset = 3;
    const std::vector<const DxCommand*> dispatches = Frame(67, kDxCmd_Dispatch);
    EXPECT_EQ(fog_->grid, (renFogGrid{120, 45, 64}));
    EXPECT_EQ(fog_->split, (renFogSplit{1, 1, 6}));
    EXPECT_EQ(fog_->lastBlockCount, 6);
    ASSERT_EQ(dispatches.size(), 6u + 1u) << "six blocks and the integrate step";
    EXPECT_EQ(Shape(dispatches[0]), (std::vector<uint32_t>{30, 12, 2}));
    EXPECT_EQ(Shape(dispatches.back()), (std::vector<uint32_t>{15, 6, 1}));
}

TEST_F(RenFogPasses, ClearsAndHistoryWeightsOverFrames) {
    renFogSettingsRef().hasParameters[0] = true;
    renFogSettingsRef().parameters[0][23] = 0.9f;
    // The first frame makes the volumes and clears all seven; weights stay 0 while the frame
    // count is 0..2. A selector change clears at once and restarts the count after its frame.
    const struct {
        uint8_t selector;
        size_t clears;
        bool weighted;
    } frames[] = {{0, 7, false}, {0, 0, false}, {0, 0, false}, {0, 0, true}, {1, 7, true},
                  {1, 0, false}, {1, 0, false}, {1, 0, false}, {1, 0, true}};
    int n = 0;
    for (const auto& f : frames) {
        renFogSettingsRef().viewSelector = f.selector;
        EXPECT_EQ(Frame(67, kDxCmd_ClearUavUint).size(), f.clears) << n;
        EXPECT_EQ(fog_->lastWeights[0] > 0.0f, f.weighted) << n;
        EXPECT_EQ(fog_->lastWeights[1] > 0.0f, f.weighted) << n;
        ++n;
    }
    // A change of level re-creates, clears and zeroes the weights in the same frame.
    renFogSettingsRef().preset = 1;
    EXPECT_EQ(Frame(67, kDxCmd_ClearUavUint).size(), 7u);
    EXPECT_EQ(fog_->grid, (renFogGrid{240, 135, 128}));
    EXPECT_EQ(fog_->lastWeights[0], 0.0f);
}

TEST_F(RenFogPasses, ScaleChoosesTheDensityDispatch) {
    // Stable: 384 blocks and the integrate step.
    EXPECT_EQ(Frame(67, kDxCmd_Dispatch).size(), 385u);
    // Scale 0.5 on 120 x 45 x 64: density over 60 x 23 x 32 froxels, integrate over 60 x 23.
    renFogSettingsRef().constants[12][0] = 0.5f;
    const std::vector<const DxCommand*> d = Frame(67, kDxCmd_Dispatch);
    ASSERT_EQ(d.size(), 386u);
    EXPECT_EQ(Shape(d[384]), (std::vector<uint32_t>{15, 6, 8}));
    EXPECT_EQ(Shape(d[385]), (std::vector<uint32_t>{8, 3, 1}));
    EXPECT_FALSE(fog_->stableScale);
    // Back at 1.0 the last frame's 0.5 still keeps the scale unstable for one frame.
    renFogSettingsRef().constants[12][0] = 1.0f;
    EXPECT_EQ(Frame(67, kDxCmd_Dispatch).size(), 386u);
    EXPECT_EQ(Frame(67, kDxCmd_Dispatch).size(), 385u);
}

TEST_F(RenFogPasses, MovingCameraZeroesTheJitter) {
    Frame(67, kDxCmd_Dispatch);
    EXPECT_FLOAT_EQ(fog_->lastStillness, 1.0f);
    view_.camera.r[3] = Vec4_Set(0.0f, 0.25f, 0.0f, 1.0f);
    Frame(67, kDxCmd_Dispatch);
    EXPECT_FLOAT_EQ(fog_->lastStillness, 0.0f);
}

TEST_F(RenFogPasses, TransmittanceRunsTheExtraReductionWhileTheTimerRuns) {
    // Whatever an earlier test left running runs out first.
    renFogSettingsRef().frameTime = 20.0f;
    Frame(112, kDxCmd_Dispatch);
    renFogSettingsRef().frameTime = 0.0f;
    EXPECT_EQ(Frame(112, kDxCmd_Dispatch).size(), 2u);
    EXPECT_EQ(Shape(Frame(112, kDxCmd_Dispatch)[0]), (std::vector<uint32_t>{64, 64, 1}));
    renFogCorrectDensityAtFogLights(5.0f);
    renFogSettingsRef().frameTime = 1.0f;
    // BeginFrame counts down before Execute looks: 4, 3, 2, 1 s left, then 0.
    for (int second = 0; second < 4; ++second) {
        EXPECT_EQ(Frame(112, kDxCmd_Dispatch).size(), 3u) << second;
        const uint8_t* common = static_cast<const uint8_t*>(renFogCommonBlock());
        ASSERT_NE(common, nullptr);
        const void* result = nullptr;
        std::memcpy(&result, common + 376, sizeof result);
        EXPECT_EQ(result, renFogTransmittanceResult(2)->uav);
    }
    EXPECT_EQ(Frame(112, kDxCmd_Dispatch).size(), 2u);
}

} // namespace
