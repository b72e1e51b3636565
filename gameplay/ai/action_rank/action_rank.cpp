#include "gameplay/ai/action_rank/action_rank.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace {

ActionRankWorld* g_rankWorld = nullptr;
ActionRankTable g_rankTables[2];
int32_t g_rankFront = 0;
ActionRankCandidate g_rankCandidates[kActionRankMaxCandidates];

// A candidate's sort key: the total's order bits inverted over its id, so one unsigned compare
// sorts by total (highest first) and then by id (smaller first), with no branch on the halves.
using RankKey = unsigned __int128;
RankKey g_rankKeys[kActionRankMaxCandidates];

RankKey RankKeyOf(float total, uint64_t id) {
    // NaN (from a tuning record or a position) would break the ordering: it ranks as 0. Adding
    // +0 turns -0 into +0, which the float compare held equal to it. No branches: totals of 0
    // are common and come in no order.
    total = total == total ? total + 0.0f : 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(total);
    // Negative floats reversed, positive ones lifted above them: unsigned order is float order.
    const uint32_t ascending = bits ^ (uint32_t(int32_t(bits) >> 31) | 0x80000000u);
    return (RankKey(~ascending) << 64) | id;
}

float RankTotalOf(RankKey key) {
    const uint32_t ascending = ~uint32_t(key >> 64);
    return std::bit_cast<float>(ascending ^ (~uint32_t(int32_t(ascending) >> 31) | 0x80000000u));
}

float RankDot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void RankNormalise3(float v[3]) {
    const float s = RankDot3(v, v);
    if (s <= 1e-30f) return;
    const float inv = 1.0f / std::sqrt(s);
    v[0] *= inv, v[1] *= inv, v[2] *= inv;
}

void RankClearTable(ActionRankTable* t) {
    t->byId.Clear();
    t->count = 0;
}

} // namespace

void ActionRank_SetWorld(ActionRankWorld* world) {
    g_rankWorld = world;
}

namespace {

// What every candidate's score reads, taken once a step.
struct RankFrame {
    float maxAngle, maxDistance, angleWeight, distanceWeight, offScreenWeight;
    float px, py, pz, fx, fy, fz, cx, cz;
    // The point one step behind the player that the yaw is seen from.
    float bx, bz;
};

RankFrame RankFrameOf(const ActionRankConfig& config, const ActionRankView& view) {
    const float* p = view.position;
    const float* f = view.facing;
    return RankFrame{config.maxAngle * 6.2831855f / 360.0f,
                     config.maxDistance,
                     config.angleWeight,
                     config.distanceWeight,
                     config.offScreenWeight,
                     p[0], p[1], p[2], f[0], f[1], f[2],
                     view.cameraForward[0], view.cameraForward[2],
                     p[0] - f[0], p[2] - f[2]};
}

// A candidate's distance and the two terms of its yaw.
struct RankGeometry {
    float distance, cross, dot;
    bool inFront;
};
RankGeometry g_rankGeometry[kActionRankMaxCandidates];
float g_rankAngle[kActionRankMaxCandidates];

inline RankGeometry RankGeometryOf(const RankFrame& r, const ActionRankCandidate& c) {
    const float tx = c.position[0] - r.px, ty = c.position[1] - r.py, tz = c.position[2] - r.pz;
    const float squared = tx * tx + ty * ty + tz * tz;
    // Seen from one step behind the player, so a creature at the player's side still has a yaw.
    const float x = c.position[0] - r.bx, z = c.position[2] - r.bz;
    return RankGeometry{squared < FLT_MIN ? 0.0f : std::sqrt(squared), r.cx * z - r.cz * x, r.cx * x + r.cz * z,
                        // The sign of the dot product is the normalised one's.
                        tx * r.fx + ty * r.fy + tz * r.fz >= 0.0f};
}

inline float RankAngleOf(const RankFrame& r, const RankGeometry& g) {
    if (!g.inFront) return r.maxAngle;
    return g.cross == 0.0f && g.dot == 0.0f ? 0.0f : std::fabs(std::atan2(g.cross, g.dot));
}

inline ActionRankScore RankScoresOf(const RankFrame& r, const RankGeometry& g, float a, bool offScreen) {
    ActionRankScore s;
    // A zero maximum angle or distance gives that score nothing rather than a division by zero.
    s.angle = r.maxAngle > 0.0f ? (1.0f - std::min(std::max(a, 0.0f), r.maxAngle) / r.maxAngle) * r.angleWeight
                                : 0.0f;
    const float near =
        r.maxDistance > 0.0f ? std::max(r.maxDistance - g.distance, 0.0f) / r.maxDistance : 0.0f;
    s.distance = near * near * r.distanceWeight;
    s.flag = offScreen && g.inFront ? r.offScreenWeight : 0.0f;
    s.total = s.distance + s.angle + s.flag;
    return s;
}

// Every candidate's total into its key, one step at a time over all of them: across a libm call
// every float register is lost, so scoring a candidate at a time spills and reloads its whole
// state around each atan2; here only the yaw loop spans the calls.
void RankScoreAll(const RankFrame& r, const ActionRankCandidate* candidates, int32_t count) {
    for (int32_t i = 0; i < count; ++i) g_rankGeometry[i] = RankGeometryOf(r, candidates[i]);
    for (int32_t i = 0; i < count; ++i) g_rankAngle[i] = RankAngleOf(r, g_rankGeometry[i]);
    for (int32_t i = 0; i < count; ++i) {
        const float total = RankScoresOf(r, g_rankGeometry[i], g_rankAngle[i], candidates[i].offScreen).total;
        g_rankKeys[i] = RankKeyOf(total, candidates[i].id);
    }
}

} // namespace

ActionRankScore ActionRank_Score(const ActionRankConfig& config, const ActionRankView& view,
                                 const ActionRankCandidate& c) {
    const RankFrame r = RankFrameOf(config, view);
    const RankGeometry g = RankGeometryOf(r, c);
    return RankScoresOf(r, g, RankAngleOf(r, g), c.offScreen);
}

uint8_t ActionRank_Bucket(const ActionRankConfig& config, float total) {
    uint8_t bucket = 0;
    for (uint8_t l = 1; l <= 3 && config.thresholds[l - 1] <= total; ++l) bucket = l;
    return bucket;
}

void ActionRank_Rank(const ActionRankConfig& config, const ActionRankView& view,
                     const ActionRankCandidate* candidates, int32_t count) {
    count = std::clamp(count, 0, kActionRankMaxCandidates);
    ActionRankView v = view;
    v.cameraForward[1] = 0.0f;
    RankNormalise3(v.cameraForward);
    RankScoreAll(RankFrameOf(config, v), candidates, count);
    // Only the best 40 are ranked: the rest are never inserted.
    const int32_t kept = std::min(count, kActionRankCapacity);
    if (kept < count)
        std::partial_sort(g_rankKeys, g_rankKeys + kept, g_rankKeys + count);
    else
        std::sort(g_rankKeys, g_rankKeys + count);
    ActionRankTable* back = &g_rankTables[1 - g_rankFront];
    RankClearTable(back);
    for (int32_t k = 0; k < kept; ++k) {
        const uint64_t id = uint64_t(g_rankKeys[k]);
        if (id == 0) continue;
        const uint64_t before = back->byId.Count();
        ActionRankEntry* e = back->byId.Emplace(id);
        if (back->byId.Count() == before) continue; // listed twice: the first (better) one stays
        *e = ActionRankEntry{ActionRank_Bucket(config, RankTotalOf(g_rankKeys[k])), back->count};
        back->ids[back->count++] = id;
    }
    g_rankFront = 1 - g_rankFront;
}

void ActionRank_Update() {
    ActionRankView view;
    if (g_rankWorld == nullptr || !g_rankWorld->Player(&view)) return;
    ActionRankConfig config;
    ActionRankConfig asset;
    if (g_rankWorld->ConfigAsset(&asset)) config = asset;
    const int32_t n = g_rankWorld->HostileCreatures(g_rankCandidates, kActionRankMaxCandidates);
    ActionRank_Rank(config, view, g_rankCandidates, n);
}

void ActionRank_Reset() {
    RankClearTable(&g_rankTables[0]);
    RankClearTable(&g_rankTables[1]);
    g_rankFront = 0;
}

const ActionRankEntry* SoldierTable_Find(uint64_t id) {
    return id != 0 ? g_rankTables[g_rankFront].byId.Find(id) : nullptr;
}

int32_t ActionRank_Count() {
    return g_rankTables[g_rankFront].count;
}

uint64_t ActionRank_IdAt(int32_t i) {
    const ActionRankTable& t = g_rankTables[g_rankFront];
    return i >= 0 && i < t.count ? t.ids[i] : 0;
}

const uint64_t* ActionRank_Ids() {
    return g_rankTables[g_rankFront].ids;
}
