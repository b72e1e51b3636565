// The rail camera's parameter refinement on a 16-segment cubic rail: ours is
// camera::CameraCurve_Refine from the coarse start (64 samples, the dynamic camera's first rail
// step 0.05), the peer Boost's brent_find_minima on the same evaluator, bracketed by the coarse
// sample spacing about the same start, to the same tolerance in the parameter (the refinement
// stops at a squared movement of 2.25e-8: 1.5e-4). Both minimise the distance from one of 64
// targets near the rail; evaluations per search are reported, the parameters checked alike.
// The scheme takes about 17 evaluations where Brent's parabolas take about 10, so the floor row
// is the scheme's own trial evaluations without the search around them.
#include "core/math/cubic_curve.h"
#include "gameplay/camera/authored/camera_curve_search.h"

#include <benchmark/benchmark.h>
#include <boost/math/tools/minima.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSegments = 16;
constexpr int kTargets = 64;
constexpr int kCoarse = 64;
constexpr float kLength = static_cast<float>(kSegments);
constexpr float kTolerance = 1.5e-4f;
constexpr float kFirstStep = 0.05f; // the dynamic camera's first rail step

// A closed wave of Hermite segments with Catmull-Rom tangents through points on a ring.
CubicCurve* MakeRail() {
    CubicCurve* curve = CubicCurve_Create(kSegments, 4, 0);
    const auto point = [](int i) {
        const float a = 6.2831853f * static_cast<float>(i) / kSegments;
        return Vec4_Set(12.0f * std::cos(a), 2.0f * std::sin(3.0f * a), 8.0f * std::sin(a), 1.0f);
    };
    for (int s = 0; s < kSegments; ++s) {
        const Vec4 p0 = point(s), p1 = point(s + 1);
        const Vec4 t0 = Vec4_Scale(Vec4_Sub(p1, point(s - 1)), 0.5f);
        const Vec4 t1 = Vec4_Scale(Vec4_Sub(point(s + 2), p0), 0.5f);
        Vec4* rows = curve->Rows() + 4 * s;
        const Vec4 a = Vec4_Add(Vec4_Add(Vec4_Scale(Vec4_Sub(p0, p1), 2.0f), t0), t1);
        const Vec4 b = Vec4_Sub(Vec4_Sub(Vec4_Scale(Vec4_Sub(p1, p0), 3.0f), Vec4_Scale(t0, 2.0f)), t1);
        rows[0] = Vec4_WithW(a, 0.0f);
        rows[1] = Vec4_WithW(b, 0.0f);
        rows[2] = Vec4_WithW(t0, 0.0f);
        rows[3] = Vec4_WithW(p0, 1.0f);
        curve->Knots()[s] = static_cast<float>(s + 1);
    }
    curve->UpdateEnd();
    return curve;
}

struct Case {
    CubicCurve* Rail = MakeRail();
    std::vector<camera::PathTracker> Trackers;
    std::vector<float> Starts;
    std::vector<std::vector<float>> Visited; // the parameters the refinement evaluates, per target
    Case() {
        for (int i = 0; i < kTargets; ++i) {
            // Targets off the rail at pseudo-random places along it.
            const float t = std::fmod(static_cast<float>(i) * 5.3719f, kLength);
            const Vec4 on = Rail->Evaluate(t);
            const Vec4 off = Vec4_Set(1.5f * std::sin(static_cast<float>(i)), 1.0f,
                                      1.5f * std::cos(static_cast<float>(i) * 1.7f), 0.0f);
            Trackers.push_back({Vec4_Add(on, off), Rail});
            Starts.push_back(Trackers.back().CoarseSearch(kLength, kCoarse));
        }
        for (int i = 0; i < kTargets; ++i) {
            struct Recorder {
                const camera::PathTracker* Tracker;
                std::vector<float>* Out;
                Vec4 operator()(float t) const {
                    Out->push_back(t);
                    return Tracker->Evaluate(t);
                }
            };
            Visited.emplace_back();
            const Recorder r{&Trackers[i], &Visited.back()};
            (void)camera::CameraCurve_Refine(camera::CurveEvaluator::Of(r), Starts[i], kLength, false,
                                             kFirstStep);
        }
    }
    ~Case() { CubicCurve_Release(Rail); }
};

const Case& TheCase() {
    static const Case c;
    return c;
}

float Distance(const camera::PathTracker& tracker, float t) {
    return Vec4_GetW(tracker.Evaluate(t));
}

struct BrentAnswer {
    float Param;
    int Evaluations;
};

BrentAnswer BrentSearch(const camera::PathTracker& tracker, float start) {
    constexpr float spacing = kLength / kCoarse;
    const double lo = std::max(start - spacing, 0.0f), hi = std::min(start + spacing, kLength);
    int evaluations = 0;
    // In double: Boost caps the bits of a float search at half its digits (2^-11 relative).
    const auto f = [&](double t) {
        ++evaluations;
        return static_cast<double>(Distance(tracker, static_cast<float>(t)));
    };
    // Brent's tolerance is relative: the bits give 1.5e-4 at the rail's far end.
    const int bits = 1 + static_cast<int>(std::ceil(-std::log2(kTolerance / kLength)));
    std::uintmax_t iterations = 1000;
    const auto r = boost::math::tools::brent_find_minima(f, lo, hi, bits, iterations);
    return {static_cast<float>(r.first), evaluations};
}

// The rail's evaluator as the dynamic camera passes it: a callable the search inlines.
auto Evaluator(const camera::PathTracker& tracker) {
    return [&tracker](float t) { return tracker.Evaluate(t); };
}

void Check() {
    const Case& c = TheCase();
    float worst = 0.0f;
    for (int i = 0; i < kTargets; ++i) {
        const float ours = Vec4_GetW(
            camera::CameraCurve_Refine(Evaluator(c.Trackers[i]), c.Starts[i], kLength, false, kFirstStep));
        const float brent = BrentSearch(c.Trackers[i], c.Starts[i]).Param;
        worst = std::max(worst, std::fabs(ours - brent));
    }
    if (!(worst <= 1e-3f)) {
        std::fprintf(stderr, "the searches disagree by %g\n", static_cast<double>(worst));
        std::abort();
    }
}

void RailRefine_Ours(benchmark::State& state) {
    Check();
    const Case& c = TheCase();
    int i = 0;
    int64_t evaluations = 0;
    for (auto _ : state) {
        int32_t n = 0;
        benchmark::DoNotOptimize(camera::CameraCurve_Refine(Evaluator(c.Trackers[i]), c.Starts[i], kLength,
                                                            false, kFirstStep, &n));
        evaluations += n;
        i = (i + 1) % kTargets;
    }
    state.counters["evaluations"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RailRefine_Ours)->Name("RailRefine/ours:step");

void RailRefine_Brent(benchmark::State& state) {
    const Case& c = TheCase();
    int i = 0;
    int64_t evaluations = 0;
    for (auto _ : state) {
        const BrentAnswer a = BrentSearch(c.Trackers[i], c.Starts[i]);
        benchmark::DoNotOptimize(a.Param);
        evaluations += a.Evaluations;
        i = (i + 1) % kTargets;
    }
    state.counters["evaluations"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RailRefine_Brent)->Name("RailRefine/peer:boost_brent");

// The work the refinement's scheme requires: its own trial parameters evaluated one after the
// other, each waiting on the score before it (as every trial of the scheme does), and the least
// score kept, without the stepping that chooses them.
void RailRefine_Floor(benchmark::State& state) {
    const Case& c = TheCase();
    int i = 0;
    int64_t evaluations = 0;
    for (auto _ : state) {
        const std::vector<float>& visited = c.Visited[i];
        Vec4 best = c.Trackers[i].Evaluate(visited[0]);
        for (size_t k = 1; k < visited.size(); ++k) {
            // 0 × the last score (kept without fast maths) makes the trial wait for it.
            const Vec4 v = c.Trackers[i].Evaluate(visited[k] + 0.0f * Vec4_GetW(best));
            if (Vec4_GetW(v) < Vec4_GetW(best)) best = v;
        }
        benchmark::DoNotOptimize(best);
        evaluations += static_cast<int64_t>(visited.size());
        i = (i + 1) % kTargets;
    }
    state.counters["evaluations"] =
        benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RailRefine_Floor)->Name("RailRefine/floor:scheme_evaluations");

} // namespace
