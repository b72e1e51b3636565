// The action rank's frame step with 40 hostile creatures around the player (the scores, the
// buckets and the sorted table through its world), beside two floors: a plain loop computing the
// same three scores and a std::sort of the 40 by total then id; and the same followed by what the
// step must still do with the sorted 40, the buckets and a plain 67-slot open-addressed table of
// id -> {bucket, rank} beside the ids in rank order.
#include "gameplay/ai/action_rank/action_rank.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Ring() builds one fixed set of candidates that the three benchmarks share, so they rank the same
// data. The first hands it to the action rank through BenchWorld and times ActionRank_Update
// alone; the two floors pass the vector straight to FloorScoreAndSort with a default
// ActionRankConfig. The second floor then walks the sorted array to derive each bucket and fill
// its table, which relies on the ids being nonzero.
constexpr int32_t kCreatures = 40;

// Lays the creatures on a widening spiral that restarts every nine: i = 0 stands at radius 2
// straight along -z, i = 8 at 2 + 8 * 2.7 = 23.6, and i = 9 is back at 2. The spread gives near,
// far, front and rear cases.
std::vector<ActionRankCandidate> Ring() {
    std::vector<ActionRankCandidate> out;
    for (int32_t i = 0; i < kCreatures; ++i) {
        const float a = float(i) * 0.61f, r = 2.0f + float(i % 9) * 2.7f;
        // The low bit keeps an id from being zero, which the table floor reads as an empty slot.
        // For i = 1 the id is (107 << 18) | 1 = 28049409.
        out.push_back(ActionRankCandidate{(uint64_t(100 + i * 7) << 18) | 1,
                                          {r * std::sin(a), 0.0f, -r * std::cos(a)},
                                          0.4f,
                                          (i % 5) == 0});
    }
    return out;
}

constexpr ActionRankView kView = {{0, 0, 0}, {0, 0, -1}, {0.2f, 0, -0.98f}};

class BenchWorld final : public ActionRankWorld {
public:
    std::vector<ActionRankCandidate> creatures = Ring();
    bool Player(ActionRankView* out) override {
        *out = kView;
        return true;
    }
    int32_t HostileCreatures(ActionRankCandidate* out, int32_t capacity) override {
        // The caller's capacity bounds the copy, so a smaller buffer gets the first creatures in
        // ring order.
        const int32_t n = std::min(capacity, int32_t(creatures.size()));
        std::copy_n(creatures.data(), n, out);
        return n;
    }
    bool ConfigAsset(ActionRankConfig*) override { return false; }
};

void ActionRank_Update40(benchmark::State& state) {
    BenchWorld world;
    // The world is a local of this function, so the pointer is cleared again before it goes out of
    // scope.
    ActionRank_SetWorld(&world);
    for (auto _ : state) {
        ActionRank_Update();
        benchmark::DoNotOptimize(ActionRank_Ids());
    }
    ActionRank_SetWorld(nullptr);
}
BENCHMARK(ActionRank_Update40)->Name("ActionRank40/ours:ActionRank_Update");

struct Scored {
    uint64_t id;
    float total;
};

// The plain scoring loop and sort both floors share.
inline void FloorScoreAndSort(const std::vector<ActionRankCandidate>& creatures, const ActionRankConfig& c,
                              const ActionRankView& view, std::vector<Scored>& scored) {
    const float* p = view.position;
    const float* f = view.facing;
    // Degrees to radians: 90 becomes about 1.571.
    const float maxAngle = c.maxAngle * 6.2831855f / 360.0f;
    float cx = view.cameraForward[0], cz = view.cameraForward[2];
    // Needs a camera direction with a horizontal part; one pointing straight up or down would
    // divide by zero.
    const float cl = 1.0f / std::sqrt(cx * cx + cz * cz);
    cx *= cl, cz *= cl;
    for (int32_t i = 0; i < kCreatures; ++i) {
        const ActionRankCandidate& k = creatures[size_t(i)];
        const float dx = k.position[0] - p[0], dy = k.position[1] - p[1], dz = k.position[2] - p[2];
        const float s = dx * dx + dy * dy + dz * dz;
        // A squared distance below the smallest normal float counts as standing on the player.
        const float d = s < FLT_MIN ? 0.0f : std::sqrt(s);
        const bool front = dx * f[0] + dy * f[1] + dz * f[2] >= 0.0f;
        // Adding the facing measures the angle from one facing length behind the player, so a
        // creature on the player's own spot still has a direction.
        const float x = dx + f[0], z = dz + f[2];
        // Cross and dot product give the unsigned angle to the camera; a creature behind gets
        // maxAngle and so an angle score of zero.
        const float a = front ? std::fabs(std::atan2(cx * z - cz * x, cx * x + cz * z)) : maxAngle;
        const float angle = (1.0f - std::min(std::max(a, 0.0f), maxAngle) / maxAngle) * c.angleWeight;
        const float near = std::max(c.maxDistance - d, 0.0f) / c.maxDistance;
        const float flag = k.offScreen && front ? c.offScreenWeight : 0.0f;
        // Squaring makes closeness fall off quickly: at half of maxDistance, near is 0.5 and earns
        // a quarter of distanceWeight.
        scored[size_t(i)] = Scored{k.id, near * near * c.distanceWeight + angle + flag};
    }
    // The id breaks ties, so equal totals still come out in one fixed order.
    std::sort(scored.begin(), scored.end(), [](const Scored& l, const Scored& r) {
        return l.total != r.total ? l.total > r.total : l.id < r.id;
    });
}

void Floor_ScoreAndSort40(benchmark::State& state) {
    const std::vector<ActionRankCandidate> creatures = Ring();
    const ActionRankConfig c;
    std::vector<Scored> scored(kCreatures);
    ActionRankView view = kView; // the player's place is data, as in the step
    for (auto _ : state) {
        benchmark::DoNotOptimize(&view);
        FloorScoreAndSort(creatures, c, view, scored);
        benchmark::DoNotOptimize(scored.data());
    }
}
BENCHMARK(Floor_ScoreAndSort40)->Name("ActionRank40/floor:score-and-sort");

struct PlainSlot {
    uint64_t id;
    int32_t rank;
    uint8_t bucket;
};

void Floor_ScoreSortAndTable40(benchmark::State& state) {
    const std::vector<ActionRankCandidate> creatures = Ring();
    const ActionRankConfig c;
    std::vector<Scored> scored(kCreatures);
    ActionRankView view = kView;
    // With 40 ids at most, empty slots remain and the probe below must end.
    PlainSlot slots[67];
    uint64_t ids[kCreatures];
    for (auto _ : state) {
        benchmark::DoNotOptimize(&view);
        FloorScoreAndSort(creatures, c, view, scored);
        std::memset(slots, 0, sizeof slots);
        int32_t n = 0;
        for (int32_t k = 0; k < kCreatures; ++k) {
            const Scored& e = scored[size_t(k)];
            uint8_t bucket = 0;
            // Assumes ascending thresholds and stops at the first one not reached: a total that
            // meets the first two but not the third gets bucket 2.
            for (uint8_t l = 1; l <= 3 && c.thresholds[l - 1] <= e.total; ++l) bucket = l;
            uint64_t h = e.id % 67;
            while (slots[h].id != 0 && slots[h].id != e.id) h = h == 66 ? 0 : h + 1;
            // A repeated id keeps its first, better rank and uses up no place in ids.
            if (slots[h].id == e.id) continue;
            slots[h] = PlainSlot{e.id, n, bucket};
            ids[n++] = e.id;
        }
        benchmark::DoNotOptimize(slots);
        benchmark::DoNotOptimize(ids);
    }
}
BENCHMARK(Floor_ScoreSortAndTable40)->Name("ActionRank40/floor:score-sort-and-table");

} // namespace
