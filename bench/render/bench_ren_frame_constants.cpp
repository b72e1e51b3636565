// The main view's per-frame constants (the fog block and the frame block: motion, lens, tone
// curve, white balance, grain, bloom and its kernels) worked out from a frame's inputs, beside
// writing the same blocks from values computed beforehand (a floor of our own: what publishing
// the blocks costs at all). A steady frame moves the camera and draws new grain; the changed
// frame also changes the bloom widths and the colour temperature, so nothing comes from the
// cache.
#include "render/ren/views/ren_frame_constants.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

renFrameConstantInputs FrameInputs() {
    renFrameConstantInputs in{};
    in.adaptiveTemporal = true;
    in.lens = {1.0f, false, 1.0f, 2.8f, 3.0f, 0.03f, 24.0f, 1080.0f, true};
    in.distortion = 0.0239f;
    in.toneA = 1.2f;
    in.toneD = 0.97f;
    in.kelvin = 5600.0f;
    in.exposure = 0.5f;
    in.grain = {0.5f, 0, false, 1920.0f, 1080.0f, 512.0f, 40.0f, 1.0f, false, false, 0.0f};
    in.bloom = {{0.9f, 0.2f, 2.0f, 0.4f, 3.0f, 0.5f, 0.8f, 1.5f, 4.0f, 0.6f, 8.0f, 0.7f},
                false,
                1.0f / 60.0f,
                0.5f,
                1920.0f,
                1920.0f};
    return in;
}

renFogInputs FogInputs() {
    renFogInputs in{};
    in.colour[0] = in.colour[1] = in.colour[2] = 0.6f;
    in.intensity = 1.0f;
    in.density = 0.2f;
    in.height = 5.0f;
    in.falloff = 0.1f;
    in.elevation = 30.0f;
    in.azimuth = 45.0f;
    in.volumetricDistance = 64.0f;
    in.volumetricBlend = 0.5f;
    in.cameraForward[2] = 1.0f;
    in.nearPlane = 0.1f;
    in.farPlane = 4000.0f;
    return in;
}

struct Blocks {
    renFogConstants fog;
    renFrameConstants frame;
};

void Steady(benchmark::State& state, bool changeEverything) {
    renFrameConstantInputs in = FrameInputs();
    renFogInputs fogIn = FogInputs();
    static Blocks blocks;
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        in.previousPosition[0] = in.cameraPosition[0];
        in.cameraPosition[0] += 0.01f;
        fogIn.cameraPosition[0] = in.cameraPosition[0];
        in.frameParity = frame & 1u;
        in.grain.frameCounter = frame;
        in.grain.random = static_cast<float>(frame & 1023u) / 1024.0f;
        if (changeEverything) {
            in.bloom.p[8] = (frame & 1u) != 0 ? 4.0f : 4.5f;
            in.bloom.p[10] = (frame & 1u) != 0 ? 8.0f : 9.0f;
            in.kelvin = (frame & 1u) != 0 ? 5600.0f : 5700.0f;
        }
        blocks.fog = renUpdateFogConstants(fogIn, -1.0f);
        benchmark::DoNotOptimize(renUpdateFrameConstants(&blocks.frame, in));
        benchmark::DoNotOptimize(&blocks);
        benchmark::ClobberMemory();
    }
}

void SteadyFrame(benchmark::State& state) {
    Steady(state, false);
}

void ChangedFrame(benchmark::State& state) {
    Steady(state, true);
}

void WritePrecomputed(benchmark::State& state) {
    Blocks precomputed{};
    precomputed.fog = renUpdateFogConstants(FogInputs(), -1.0f);
    renUpdateFrameConstants(&precomputed.frame, FrameInputs());
    static Blocks blocks;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&precomputed);
        std::memcpy(&blocks, &precomputed, sizeof blocks);
        benchmark::DoNotOptimize(&blocks); // the block is read by someone, as the passes do
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(SteadyFrame)->Name("MainViewConstants/ours:steady_frame");
BENCHMARK(WritePrecomputed)->Name("MainViewConstants/floor:write_precomputed");
BENCHMARK(ChangedFrame)->Name("MainViewConstantsChanged/ours:every_input_changed");
BENCHMARK(WritePrecomputed)->Name("MainViewConstantsChanged/floor:write_precomputed");
