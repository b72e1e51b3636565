// The AI positioning helpers: the best-five list over 10,000 scores against std::priority_queue
// bounded to five (push, and pop the worst beyond five: the same top-five selection), and follow
// point evaluation of 256 points with 8 arcs against a floor loop over plain arrays that does the
// arithmetic the evaluation must do and writes the same fields per point (one sine and cosine,
// fast lengths for reach, distance and facing, the wrap and fmod per arc).
#include "gameplay/quests/creature_services/best_five_list.h"
#include "gameplay/quests/creature_services/follow_points.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

namespace {

// Measures two positioning helpers, each beside a plain counterpart fed from the same static
// inputs. The inputs are built once, outside the timed loops, from a fixed seed or from simple
// index patterns. For the follow points, the counterpart repeats the scene's weights and vectors
// as literals, so the scene and that loop have to be changed together. Results go to DoNotOptimize
// to keep the work from being removed.
constexpr int kScores = 10000;
constexpr uint32_t kPoints = 256;
constexpr uint32_t kArcs = 8;

const std::vector<float>& Scores() {
    static const std::vector<float> scores = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> any(0.0f, 1000.0f);
        std::vector<float> out(kScores);
        for (float& s : out) s = any(random);
        return out;
    }();
    return scores;
}

void BestFive_Ours(benchmark::State& state) {
    const std::vector<float>& scores = Scores();
    for (auto _ : state) {
        BestFiveList best;
        for (int i = 0; i < kScores; ++i) best.Insert(i, scores[size_t(i)]);
        benchmark::DoNotOptimize(best.entries[best.count - 1].id);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScores);
}

void BestFive_PriorityQueue(benchmark::State& state) {
    const std::vector<float>& scores = Scores();
    struct Entry {
        float score;
        int32_t id;
        // Compares scores alone, so among equal scores it is not specified which id survives.
        bool operator<(const Entry& other) const { return score < other.score; }
    };
    for (auto _ : state) {
        std::priority_queue<Entry> best; // the worst (highest) on top
        for (int i = 0; i < kScores; ++i) {
            best.push({scores[size_t(i)], i});
            // The heap holds six entries for a moment, then drops the highest score. With 10, 20,
            // 30, 40, 50 kept, pushing 25 removes 50.
            if (best.size() > 5) best.pop();
        }
        benchmark::DoNotOptimize(best.top().id);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScores);
}

// The float vectors run in parallel: index i in each of them describes the same point.
struct Scene {
    std::vector<float> angles, radii, priorities, invalid, futureDistances, futureTimes;
    std::vector<dc::tAIFollowPointCloud_tArc> arcs;
    dc::tAIFollowPointCloud cloud{};
    FollowPointFrame frame;
};

const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        for (uint32_t i = 0; i < kPoints; ++i) {
            // Spreads the points over one full turn without repeating the first: point 64 lies at
            // a quarter turn, and point 255 stops one step short of 2 pi.
            s.angles.push_back(6.2831855f / float(kPoints) * float(i));
            s.radii.push_back(2.0f + float(i % 8));
            s.priorities.push_back(float(i % 3));
            s.invalid.push_back(0.5f);
            // Periods of four and five against minimums of 1.0 and 0.5 let some points fall on the
            // minimum and others exceed it.
            s.futureDistances.push_back(float(i % 4));
            s.futureTimes.push_back(0.25f * float(i % 5));
        }
        for (uint32_t a = 0; a < kArcs; ++a)
            s.arcs.push_back({45.0f * float(a), 20.0f, 1.0f + float(a % 3), 6.0f + float(a), 0.5f, 0.25f});
        // FollowPoints_Floor has these five numbers written out as 1, 2, 3, 1 and 0.5; a change
        // here must be made there too.
        s.cloud.DistanceWeight = 1.0f;
        s.cloud.PriorityWeight = 2.0f;
        s.cloud.FacingWeight = 3.0f;
        s.cloud.FutureDistance = 1.0f;
        s.cloud.FutureTime = 0.5f;
        s.cloud.PointPlacement = kPointPlacementWorldAligned;
        // Comes after the cloud is filled, because the frame is made from it.
        s.frame = FollowPointFrame_Make(s.cloud, Vec4_Set(4, 0, 7, 1), Vec4_Set(0.6f, 0, 0.8f, 0),
                                        Vec4_Set(1.5f, 0, 2, 0), Vec4_Set(-3, 0, 1, 1), Vec4_Set(0, 0, 1, 0),
                                        Vec4_Set(1, 0, 2, 0));
        return s;
    }();
    return scene;
}

void FollowPoints_Ours(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<FollowPointEvaluation> out(kPoints);
    // Packed before timing starts, so the loop measures evaluation and not the gathering of
    // attributes.
    std::vector<dc::tAIFollowPointCloud_tPointAttributes> attributes(kPoints);
    for (uint32_t i = 0; i < kPoints; ++i)
        attributes[i] = {s.radii[i], s.priorities[i], s.invalid[i], s.futureDistances[i], s.futureTimes[i]};
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPoints; ++i)
            FollowPoint_Evaluate(&out[i], nullptr, attributes[i], s.angles[i], s.radii[i], s.frame,
                                 s.arcs.data(), kArcs);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

// The floor: the same inputs as plain floats, the same outputs as plain floats.
inline float FastLength(float x, float y, float z) {
    const float s = x * x + y * y + z * z;
    // Below the smallest normal float the reciprocal root estimate can be infinite, and zero times
    // infinity would give NaN; such lengths count as zero.
    if (s < 1.17549435e-38f) return 0.0f;
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    // One Newton step sharpens the estimate r of 1/sqrt(s), and multiplying by s turns it into the
    // length. For (3, 0, 4), s is 25, r about 0.2 and the result about 5.
    return s * (r + 0.5f * r * (1.0f - s * r * r));
}

struct PlainEvaluation {
    uint8_t outside;
    float position[4], futurePoint[4], futureTarget[4];
    float distance, priority, arcDistance, arcPriority, facing, invalid, totalDistance, totalPriority;
    int32_t state;
    float score;
    void* entry;
};

void FollowPoints_Floor(benchmark::State& state) {
    const Scene& s = TheScene();
    // Target, follower position, facing axis and velocity repeat the vectors given to
    // FollowPointFrame_Make and must stay equal to them.
    const float tx = 4, ty = 0, tz = 7, tw = 1;
    const float fx = -3, fy = 0, fz = 1;
    const float ax = 0, ay = 0, az = 1;
    const float vx = 1.5f, vy = 0, vz = 2;
    // Motion direction and yaw are read from the finished frame, so deriving them is timed on
    // neither side.
    const float mx = Vec4_GetX(s.frame.motionDirection), my = Vec4_GetY(s.frame.motionDirection),
                mz = Vec4_GetZ(s.frame.motionDirection), mw = Vec4_GetW(s.frame.motionDirection);
    const float yaw = s.frame.facingYaw;
    std::vector<PlainEvaluation> out(kPoints);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPoints; ++i) {
            const float angle = s.angles[i], radius = s.radii[i];
            // Angle zero points along +z and growing angles turn toward -x. Point 64, at a quarter
            // turn with radius 2, lands at x = 4 - 2 = 2, z = 7.
            const float px = tx - std::sin(angle) * radius, py = ty, pz = tz + std::cos(angle) * radius;
            // The speed is 2.5. Point 0 reaches max(1, 2.5 * 0.5) = 1.25; point 3 reaches max(3,
            // 2.5 * 0.75) = 3.
            const float reach = std::fmax(std::fmax(1.0f, s.futureDistances[i]),
                                          FastLength(vx, vy, vz) * std::fmax(0.5f, s.futureTimes[i]));
            const float dx = px - fx, dy = py - fy, dz = pz - fz;
            const float d = FastLength(dx, dy, dz);
            float arcDistance = 0, arcPriority = 0;
            bool held = false;
            for (uint32_t a = 0; a < kArcs; ++a) {
                const dc::tAIFollowPointCloud_tArc& arc = s.arcs[a];
                // Both ends are inclusive.
                if (!(arc.StartDistance <= radius && radius <= arc.EndDistance)) continue;
                const float c = yaw + arc.CenterAngle * 0.017453292f + 3.1415927f;
                // c already carries an extra pi, so this brings the centre into -pi to pi. With
                // yaw 0 and a 315 degree centre, c is 8.639, one turn comes off, and -0.785
                // remains.
                const float wrapped = c - std::floor(c * 0.15915494f) * 6.2831855f - 3.1415927f;
                // The shortest way round between the two angles. For 6.2 and 0.1 the sum is 9.242,
                // fmod leaves 2.958, and the difference is 0.183 instead of 6.1. Since angle
                // starts at zero and wrapped does not exceed pi, fmod gets no negative input
                // beyond rounding.
                const float delta =
                    std::fabs(std::fmod(angle - wrapped + 3.1415927f, 6.2831855f) - 3.1415927f);
                // The sweep is a half width: 20 degrees accepts points up to 20 degrees on either
                // side of the centre.
                if (arc.SweepAngle * 0.017453292f >= delta) {
                    held = true;
                    // No early exit, because the weights of all arcs that hold the point add up.
                    arcDistance += arc.DistanceWeight;
                    arcPriority += arc.PriorityWeight;
                }
            }
            const float length = FastLength(dx, dy, dz);
            // A point right on the follower gets inverse 0, hence dot 0 and a facing cost of 1.5,
            // instead of a division by zero.
            const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
            const float dot = (dx * ax + dy * ay + dz * az) * inverse;
            PlainEvaluation& e = out[i];
            e.outside = held ? 0 : 1;
            e.position[0] = px, e.position[1] = py, e.position[2] = pz, e.position[3] = tw;
            e.futurePoint[0] = px + reach * mx, e.futurePoint[1] = py + reach * my;
            e.futurePoint[2] = pz + reach * mz, e.futurePoint[3] = tw + reach * mw;
            e.futureTarget[0] = tx + reach * mx, e.futureTarget[1] = ty + reach * my;
            e.futureTarget[2] = tz + reach * mz, e.futureTarget[3] = tw + reach * mw;
            e.distance = d * 1.0f;
            e.priority = s.priorities[i] * 2.0f;
            e.arcDistance = d * arcDistance;
            e.arcPriority = arcPriority * 2.0f;
            // Maps dot 1 to 0 and dot -1 to the full weight of 3.
            e.facing = 3.0f * (0.5f - 0.5f * dot);
            e.invalid = s.invalid[i];
            // Totals read the fields stored just above, so they must follow them.
            e.totalDistance = e.arcDistance + e.distance;
            e.totalPriority = e.arcPriority + e.priority;
            e.state = 0;
            e.score = 0;
            e.entry = nullptr;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

} // namespace

BENCHMARK(BestFive_Ours)->Name("BestFiveInsert10000/ours:best-five-list");
BENCHMARK(BestFive_PriorityQueue)->Name("BestFiveInsert10000/peer:std-priority_queue");
BENCHMARK(FollowPoints_Ours)->Name("FollowPointEvaluate256x8/ours:evaluate");
BENCHMARK(FollowPoints_Floor)->Name("FollowPointEvaluate256x8/floor:plain-arrays");
