/*
 * Reads back, byte offset by byte offset, the blocks and handle tables that the scene code fills
 * for shaders, so a moved field fails here. Most inputs are small distinct numbers, and the
 * handles are addresses of local ints that serve only for comparison. Scene blocks go through two
 * steps, build and then publish, and only the second makes them visible. Published blocks, render
 * targets, the target factory and the random generator are global, so the tests that use them
 * reset or release them around their checks.
 */
#include "render/ren/views/ren_scene.h"

#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/views/ren_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Offsets are in bytes. The copy through memcpy reads a float from raw bytes without breaking
// aliasing or alignment rules.
float F(const void* block, uint32_t offset) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}
int32_t I(const void* block, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

TEST(RenSceneBlocks, BuiltBlocksArePublishedAndOthersKeepTheirs) {
    std::vector<uint8_t> bytes(1u << 16);
    dmaVectorContext frame(reinterpret_cast<uint64_t>(bytes.data()), bytes.size());
    // Index 0 must start without a block, or the check before the first publish would find one
    // from an earlier run.
    renSceneBlock_Reset();
    renSceneInputs in;
    in.integers[1] = 7;
    in.values[1] = 2.5f;
    in.environment[2] = 9.0f;
    in.capture = true;
    in.bits[1] = true;
    in.fog[51] = 4.0f;
    const void* first = renSceneBlock_Build(0, in, &frame);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(renSceneBlock(0), nullptr); // not before the publish
    const std::pair<uint32_t, float> floats[] = {{0, 1.0f},  {20, 7.0f},  {40, 0.4f},  {60, 2.5f}, {64, 9.0f},
                                                 {80, 1.0f}, {84, 1.3f},  {88, 3.0f},  {316, 4.0f}};
    // Integers[1] is stored converted, as 7.0f at 20. Fog[51] at 316 puts the start of that array
    // at 316 - 51 x 4 = 112. Entries such as 0.4 at 40 come from no input set above.
    for (const auto& [offset, value] : floats) EXPECT_EQ(F(first, offset), value) << offset;
    // Bits 31 and 1 are set and the rest are clear. The cast keeps the top bit from making the
    // comparison a signed one.
    EXPECT_EQ(static_cast<uint32_t>(I(first, 96)), 0x80000002u);
    renSceneBlock_Publish();
    EXPECT_EQ(renSceneBlock(0), first);
    const void* second = renSceneBlock_Build(32, in, &frame);
    renSceneBlock_Publish();
    EXPECT_EQ(renSceneBlock(0), first); // kept: nothing new for index 0
    EXPECT_EQ(renSceneBlock(32), second);
    // Index 32 was built above and 33 gives null, so 32 is the last valid index.
    EXPECT_EQ(renSceneBlock_Build(33, in, &frame), nullptr);
    // The blocks were built with the local frame memory, so the published pointers are dropped
    // before that memory goes away.
    renSceneBlock_Reset();
}

// Compares addresses, so a copy with equal values would fail: callers get the one shared default.
TEST(RenLightingEnvironment, EveryIndexTakesTheDefaultUntilBlendersExist) {
    const renLightingEnvironment& d = renDefaultLightingEnvironment();
    EXPECT_EQ(d.sh[5][8][3], 1.1804544f);
    EXPECT_EQ(&renLightingEnvironment_Get(0), &d);
    EXPECT_EQ(&renLightingEnvironment_Get(2), &d);
}

// A box scaled evenly by size and moved to (10, 20, 30), with the translation in the last row. The
// three texture sizes differ, so a swapped axis shows up in the results.
renAmbientVolume Box(float size, bool main) {
    renAmbientVolume v;
    v.transform = Mat44_FromRows(Vec4_Set(size, 0, 0, 0), Vec4_Set(0, size, 0, 0), Vec4_Set(0, 0, size, 0),
                                 Vec4_Set(10, 20, 30, 1));
    v.hasMain = main;
    v.mainSize[0] = 4;
    v.mainSize[1] = 8;
    v.mainSize[2] = 16;
    v.colour[1] = 0.5f;
    v.intensity = 2.0f;
    return v;
}

TEST(RenAmbientVolumes, TheTableOrdersFillsAndStopsAtFour) {
    // The 0xEE fill marks bytes that the fill function leaves alone; the sampler check below
    // relies on it.
    std::vector<uint8_t> block(kRenAmbientVolumesBlockBytes, 0xEE);
    int placeholder = 0, mainTexture = 0;
    // The smallest box stands fifth: sorting before the cut at four would put it first and drop
    // the size 8 box instead.
    renAmbientVolume volumes[5] = {Box(4, true), Box(2, false), Box(8, false), Box(1, false), Box(0.5f, false)};
    volumes[0].textures[0] = &mainTexture;
    volumes[0].hasRange[1] = true;
    for (int i = 0; i < 8; ++i) volumes[0].ranges[1][i] = static_cast<float>(i);
    volumes[0].scale = 0.5f;
    const void* copy[20] = {};
    renFillAmbientVolumesSRT(block.data(), volumes, 5, renDefaultLightingEnvironment(), &placeholder, copy);
    EXPECT_EQ(I(block.data(), 0), 4);
    EXPECT_EQ(F(block.data(), 16), 0.75f); // the ambient constants follow the count
    // Ordered by box: sizes 1, 2, 4, 8 (the fifth volume was never taken).
    const float inverseScale[4] = {1.0f, 0.5f, 0.25f, 0.125f};
    // Records start at 912 and are 320 bytes apart. Each begins with the inverse of the box
    // transform, so its first float is 1 / size.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(F(block.data(), 912 + i * 320), inverseScale[i]) << i;
    // This volume was first in the input and is third after sorting, so its record starts at 912 +
    // 640 = 1552.
    const uint32_t r = 912 + 2 * 320; // the size-4 volume
    EXPECT_FLOAT_EQ(F(block.data(), r + 48), -10.0f * 0.25f); // the inverse's translation row
    EXPECT_EQ(F(block.data(), r + 112), 4.0f);
    EXPECT_EQ(F(block.data(), r + 136), 1.0f / 16.0f);
    EXPECT_EQ(F(block.data(), r + 144), 1.0f); // no second texture
    // An absent range is written as first 0 and span 1, which leaves a value unchanged when
    // applied as an offset and a factor.
    EXPECT_EQ(F(block.data(), r + 176), 0.0f); // range 0 absent: 0 and 1
    EXPECT_EQ(F(block.data(), r + 192), 1.0f);
    // The range holds 0 to 7, with the firsts in the lower four and the ends in the upper four.
    // For component 1 that gives 1 x 0.5 = 0.5 and (5 - 1) x 0.5 = 2.0.
    EXPECT_EQ(F(block.data(), r + 208 + 4), 0.5f); // range 1: first x scale, then the span x scale
    EXPECT_EQ(F(block.data(), r + 224 + 4), 2.0f);
    // |(4/4, 4/16, 4/8)| x 0.1 / 8 with the depth and height swapped.
    EXPECT_FLOAT_EQ(F(block.data(), r + 272), 0.1f * std::sqrt(1.0f + 0.0625f + 0.25f) / 8.0f);
    // The colour is stored already multiplied by the intensity, 0.5 x 2.0 = 1.0, and the intensity
    // itself follows at 300.
    EXPECT_EQ(F(block.data(), r + 292), 1.0f);
    EXPECT_EQ(F(block.data(), r + 300), 2.0f);
    EXPECT_EQ(I(block.data(), r + 304), 1);
    // The last record stops where the handles begin.
    EXPECT_EQ(I(block.data(), 912 + 3 * 320 + 304), 0);
    // Four full records would end at 912 + 4 x 320 = 2192, but the handles begin at 2184. The last
    // record therefore has to be cut short by 8 bytes, and writing it whole after the handles
    // would overwrite the first one.
    const void* handles[20];
    std::memcpy(static_cast<void*>(handles), block.data() + 2184, sizeof handles);
    // The texture lands at its volume's sorted position, 2, not at its input position, 0. The
    // handles thus run volume by volume within a texture slot, and unused ones get the
    // placeholder, not null.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(handles[i], i == 2 ? static_cast<const void*>(&mainTexture) : &placeholder) << i;
    EXPECT_EQ(std::memcmp(handles, copy, sizeof handles), 0);
    EXPECT_EQ(block[2184 + 160], 0xEE); // the samplers are the caller's

    renFillAmbientVolumesDefault(block.data(), &placeholder);
    EXPECT_EQ(I(block.data(), 0), 0);
    EXPECT_EQ(F(block.data(), 912), 0.0f);
}

// The margin is 0.1 times the length of box size over texture size. Here 2 / 2 = 1 on each axis,
// which gives 0.1 x sqrt(3), about 0.173. A main texture divides that by 8, about 0.0217, even
// while a second one is present; with neither, the margin is 0.
TEST(RenAmbientVolumes, BlendMarginByTheTexturesThereAre) {
    renAmbientVolume v = Box(2, false);
    EXPECT_EQ(renAmbientVolumes_BlendMargin(v), 0.0f);
    v.hasSecond = true;
    v.secondSize[0] = v.secondSize[1] = v.secondSize[2] = 2;
    EXPECT_FLOAT_EQ(renAmbientVolumes_BlendMargin(v), 0.1f * std::sqrt(3.0f));
    v.hasMain = true;
    v.mainSize[0] = v.mainSize[1] = v.mainSize[2] = 2;
    EXPECT_FLOAT_EQ(renAmbientVolumes_BlendMargin(v), 0.1f * std::sqrt(3.0f) / 8.0f);
}

TEST(RenPostEffectTextures, LoadSeedsTheGeneratorOnce) {
    // Loading does nothing when already loaded, so the release makes the next call seed the
    // generator.
    renReleasePostEffectTextures();
    renLoadPostEffectTextures();
    RanmarState expected;
    Ranmar_Init(&expected, 8252, 17061);
    // Both generators advance in step, one number per comparison. If the second load seeded again,
    // the shared one would repeat its first number and the last comparison would fail.
    EXPECT_EQ(Ranmar::Next(renRandom()), Ranmar::Next(&expected));
    renLoadPostEffectTextures(); // already loaded: the generator goes on
    EXPECT_EQ(Ranmar::Next(renRandom()), Ranmar::Next(&expected));
    EXPECT_TRUE(renGetPostEffectTextures().loaded);
    EXPECT_EQ(renGetPostEffectTextures().filmGrain, nullptr); // no system package here
    EXPECT_EQ(renRotationNoiseTexture()->width, 256);
    renReleasePostEffectTextures();
}

// Reports success without making a view, which is why the table test assigns the views by hand.
bool SceneNoGpuCreate(DxRenderTarget*) {
    return true;
}
void SceneNoGpuRelease(DxRenderTarget*) {}

TEST(RenGBufferTable, TexturesAndSamplersAfterTheConstants) {
    renReleaseTargets();
    renSetTargetFactory(&SceneNoGpuCreate, &SceneNoGpuRelease);
    renCreateTargets(1920, 1080, 1920, 1080);
    renRenderViewRecords_Setup();
    int placeholder = 0, buffer = 0, samplers[3] = {};
    renGBufferInputs in;
    in.buffer = &buffer;
    in.placeholder = &placeholder;
    for (int i = 0; i < 3; ++i) in.samplers[i] = &samplers[i];
    // The table holds the targets' views, not their texture records.
    int views[3] = {};
    renGetRenderTarget(4)->srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(&views[0]);
    renGetRenderTarget(46)->srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(&views[1]);
    renGetRenderTarget(33)->srv = reinterpret_cast<d3d11::ID3D11ShaderResourceView*>(&views[2]);
    std::vector<uint8_t> block(kRenGBufferBlockBytes);
    // The same block is filled twice, so the second pass also shows that handle 9 is rewritten. It
    // is null in the first mode, not the placeholder, and the view of target 33 in the plain one.
    for (bool plain : {false, true}) {
        renFillGBufferSRT(block.data(), 0, plain, in);
        EXPECT_EQ(F(block.data(), 152), 1920.0f);
        EXPECT_EQ(I(block.data(), 164), 1080);
        const void* handles[13];
        std::memcpy(static_cast<void*>(handles), block.data() + 192, sizeof handles);
        EXPECT_EQ(handles[0], &views[0]);
        EXPECT_EQ(handles[7], &views[1]);
        EXPECT_EQ(handles[8], &buffer);
        EXPECT_EQ(handles[9], plain ? static_cast<const void*>(&views[2]) : nullptr);
        EXPECT_EQ(handles[10], &placeholder); // the rotation noise is not baked
        EXPECT_EQ(handles[11], &samplers[0]);
        EXPECT_EQ(handles[12], &samplers[2]);
    }
    // The views are addresses of local ints, not COM objects, so they must be cleared before the
    // targets are released.
    for (int32_t id : {4, 46, 33}) renGetRenderTarget(id)->srv = nullptr;
    renReleaseTargets();
    renSetTargetFactory(nullptr, nullptr);
}

} // namespace
