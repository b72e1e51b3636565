// The volumetric fog's block split: 384 blocks of the 240 x 135 x 128 grid, each with its
// frustum built from eight corners, 12 first-group and 32 second-group lights and 4 ambient
// boxes tested against it and its lighting variant chosen. The floor is one pass over the
// blocks that writes the same blocks and dispatch entries from masks and bounds worked out
// beforehand.
#include "render/passes/ren_pass_fog.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times the building of fog blocks from one fixed scene against a plain rewrite of the finished
// result. Each benchmark constructs its own scene, whose input record points into the scene's own
// light vector and box array, so the scene must stay in place, and the vector keep its size, while
// the input is in use. One loop runs the builder on the same input each iteration. The other runs
// it once before timing, keeps copies of the blocks and dispatches, and then only stores them
// again.
struct FogScene {
    std::vector<renLightCullData> lights = std::vector<renLightCullData>(44);
    Mat44 boxes[4];
    renFogBlockInputs in;

    FogScene() {
        in.nearValue = 0.1f;
        in.c1 = 200.0f / 31.0f;
        in.clipToWorld = Mat44_FromRows(Vec4_Set(0.6f, 0, 0, 0), Vec4_Set(0, 0.35f, 0, 0),
                                        Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 1.5f, 0, 1));
        for (int32_t i = 0; i < 44; ++i) {
            renLightCullData& l = lights[size_t(i)];
            // Eleven lights to a row, four rows deep; i / 11 is an integer division, so z steps by
            // whole rows. Light 13 lands at x = 2 * 3 - 15 = -9, z = 4 + 9 = 13 with radius 2 + 1
            // = 3.
            const float x = float(i % 11) * 3.0f - 15.0f, z = 4.0f + float(i / 11) * 9.0f,
                        r = 2.0f + float(i % 3);
            l.type = i % 4 == 0 ? kRenLightCullSpot : 0;
            l.position = Vec4_Set(x, 1.0f, z, 1.0f);
            l.direction = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
            l.sphere = Vec4_Set(x, 1.0f, z, r);
            l.box = {{Vec4_Set(r, 0, 0, 0), Vec4_Set(0, r, 0, 0), Vec4_Set(0, 0, r, 0)},
                     Vec4_Set(x, 1, z, 1)};
            l.range = r;
            l.cosHalfAngle = 0.7f;
            if (i < 12) {
                in.firstGroup[i] = &l;
                in.firstShadowed[i] = i % 5 == 0;
            } else {
                // The second array starts again at 0: light 12 takes slot 0 and light 43 slot 31,
                // which is why the counts below are 12 and 32.
                in.secondGroup[i - 12] = &l;
            }
        }
        in.firstCount = 12;
        in.secondCount = 32;
        for (int32_t b = 0; b < 4; ++b)
            boxes[b] = Mat44_FromRows(Vec4_Set(8, 0, 0, 0), Vec4_Set(0, 6, 0, 0), Vec4_Set(0, 0, 8, 0),
                                      Vec4_Set(float(b) * 10.0f - 15.0f, 2.0f, 20.0f, 1.0f));
        in.boxes = boxes;
        in.boxCount = 4;
        in.directional = true;
    }
};

void FogBlocks_Ours(benchmark::State& state) {
    FogScene scene;
    std::vector<VolumetricFogBlock> blocks(kRenFogMaxBlocks);
    std::vector<renFogDispatch> out(kRenFogMaxBlocks);
    for (auto _ : state) {
        const int32_t n = renFogBuildBlocks(scene.in, blocks.data(), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FogBlocks_Ours)->Name("FogBlocks384/ours:frustum_masks_and_variant");

void FogBlocks_Floor(benchmark::State& state) {
    FogScene scene;
    std::vector<VolumetricFogBlock> blocks(kRenFogMaxBlocks);
    std::vector<renFogDispatch> out(kRenFogMaxBlocks);
    const int32_t n = renFogBuildBlocks(scene.in, blocks.data(), out.data());
    // Sources kept apart from the destination arrays, so the loop moves real data instead of
    // assigning elements to themselves.
    const std::vector<VolumetricFogBlock> made(blocks.begin(), blocks.begin() + n);
    std::vector<renFogDispatch> shapes(out.begin(), out.begin() + n);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) {
            blocks[size_t(i)] = made[size_t(i)];
            // The entry is rebuilt field by field because it must point at the block just written
            // in this array.
            out[size_t(i)] = {
                {shapes[size_t(i)].groups[0], shapes[size_t(i)].groups[1], shapes[size_t(i)].groups[2]},
                0,
                &blocks[size_t(i)],
                shapes[size_t(i)].variant,
                0};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FogBlocks_Floor)->Name("FogBlocks384/floor:write_precomputed_blocks");

} // namespace
