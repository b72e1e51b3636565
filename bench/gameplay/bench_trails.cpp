// The weapon trails' frame: 8 trails of 6 lines, each line 60 samples along a swung blade, one
// TrailSystem::Update per iteration (ageing, each line's piecewise Bezier curve, its arc-length
// measure and the ribbons between neighbouring lines tessellated into quads of this frame's
// vertex stream, with u = t and v = line / (n - 1)). Peer: GLM's gtx/spline (glm::catmullRom)
// evaluating the same 60 control points of every line in a plain loop into the same vertex
// layout, as many quads as the system wrote. Heap allocations of the system's frames are counted
// (they must be 0). One thread.
#include "gameplay/weapons/trail_system.h"

#include "heap_count.h"

#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using trails::kTrailCount;
using trails::kTrailLines;
using trails::kTrailSamples;

constexpr float kFrame = 1.0f / 30.0f;

// A blade of six points swung round the owner: sample s of trail t.
Vec4 BladePoint(int32_t trail, int32_t line, int32_t sample) {
    const float a = 0.05f * static_cast<float>(sample) + 0.7f * static_cast<float>(trail);
    const float r = 0.4f + 0.15f * static_cast<float>(line);
    return Vec4_Set(static_cast<float>(trail) * 3.0f + r * std::cos(a), 1.0f + 0.1f * std::sin(3.0f * a),
                    r * std::sin(a), 1.0f);
}

// The eight trails full: 60 committed samples each, none expiring.
void FillTrails() {
    trails::TrailSystem::ResetAll();
    trails::TrailSystem::LoadStyles(nullptr, 0, nullptr);
    for (int32_t s = 0; s < kTrailSamples; ++s) {
        for (int32_t t = 0; t < kTrailCount; ++t) {
            trails::TrailSample sample{};
            sample.lineCount = kTrailLines;
            for (int32_t l = 0; l < kTrailLines; ++l) sample.points[l] = BladePoint(t, l, s);
            trails::TrailSystem::AddSample(uint64_t(100 + t) << 1, 1, sample.points[kTrailLines - 1], sample,
                                           1e9f, 1.0f, nullptr, nullptr, -1);
        }
        trails::TrailSystem::Update(trails::kTrailCommitAge * 1.01f);
    }
}

int32_t QuadsWritten() {
    int32_t quads = 0;
    for (int32_t t = 0; t < kTrailCount; ++t) quads += trails::TrailSystem::Record(t).vertexCount / 4;
    return quads;
}

void BM_TrailSystemUpdate(benchmark::State& state) {
    FillTrails();
    trails::TrailSystem::Update(0.0f);
    const int32_t quads = QuadsWritten();
    const uint64_t heapBefore = g_benchHeapAllocations.load();
    for (auto _ : state) {
        trails::TrailSystem::Update(1e-6f);
        benchmark::DoNotOptimize(trails::TrailSystem::Streams(0).positions[0][0]);
    }
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["heap_allocs"] = static_cast<double>(g_benchHeapAllocations.load() - heapBefore);
    trails::TrailSystem::ResetAll();
}
BENCHMARK(BM_TrailSystemUpdate);

// The same control points through glm::catmullRom, quads between neighbouring lines, the same
// count per trail as the system wrote, into positions and uvs laid out as the system's streams.
void BM_GlmSplineTrails(benchmark::State& state) {
    FillTrails();
    trails::TrailSystem::Update(0.0f);
    std::vector<int32_t> quadsOf(kTrailCount);
    for (int32_t t = 0; t < kTrailCount; ++t) quadsOf[t] = trails::TrailSystem::Record(t).vertexCount / 4;
    trails::TrailSystem::ResetAll();
    std::vector<glm::vec3> points(size_t(kTrailCount) * kTrailLines * kTrailSamples);
    for (int32_t t = 0; t < kTrailCount; ++t)
        for (int32_t l = 0; l < kTrailLines; ++l)
            for (int32_t s = 0; s < kTrailSamples; ++s) {
                const Vec4 p = BladePoint(t, l, s);
                points[(size_t(t) * kTrailLines + l) * kTrailSamples + s] =
                    glm::vec3(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p));
            }
    std::vector<glm::vec4> positions(trails::kTrailMaxVertices);
    std::vector<glm::vec2> uvs(trails::kTrailMaxVertices);
    auto at = [&](int32_t t, int32_t l, float u) {
        const glm::vec3* line = &points[(size_t(t) * kTrailLines + l) * kTrailSamples];
        const float x = u * float(kTrailSamples - 1);
        const int32_t k = std::min(int32_t(x), kTrailSamples - 2);
        const float f = x - float(k);
        const glm::vec3& p0 = line[std::max(k - 1, 0)];
        const glm::vec3& p3 = line[std::min(k + 2, kTrailSamples - 1)];
        return glm::catmullRom(p0, line[k], line[k + 1], p3, f);
    };
    for (auto _ : state) {
        for (int32_t t = 0; t < kTrailCount; ++t) {
            const int32_t ribbons = kTrailLines - 1;
            const int32_t steps = quadsOf[t] / ribbons;
            int32_t v = 0;
            for (int32_t r = 0; r < ribbons && steps > 0; ++r) {
                const float v0 = float(r) / float(ribbons), v1 = float(r + 1) / float(ribbons);
                for (int32_t i = 0; i < steps; ++i) {
                    const float u0 = float(i) / float(steps), u1 = float(i + 1) / float(steps);
                    positions[v] = glm::vec4(at(t, r, u0), 1.0f), uvs[v++] = glm::vec2(u0, v0);
                    positions[v] = glm::vec4(at(t, r, u1), 1.0f), uvs[v++] = glm::vec2(u1, v0);
                    positions[v] = glm::vec4(at(t, r + 1, u1), 1.0f), uvs[v++] = glm::vec2(u1, v1);
                    positions[v] = glm::vec4(at(t, r + 1, u0), 1.0f), uvs[v++] = glm::vec2(u0, v1);
                }
            }
            benchmark::DoNotOptimize(positions.data());
            benchmark::DoNotOptimize(uvs.data());
        }
    }
}
BENCHMARK(BM_GlmSplineTrails);

} // namespace
