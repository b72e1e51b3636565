#include "gameplay/ai/action_rank/action_rank.h"


#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

ActionRankWorld* g_rankWorld = nullptr;
ActionRankTable g_rankTables[2];
int32_t g_rankFront = 0;
ActionRankCandidate g_rankCandidates[kActionRankMaxCandidates];

struct RankScratch {
    uint64_t id;
    float total;
};
RankScratch g_rankScratch[kActionRankMaxCandidates];

float RankDot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void RankNormalise3(float v[3]) {
    const float s = RankDot3(v, v);
    if (s <= 1e-30f) return;
    const float inv = 1.0f / std::sqrt(s);
    v[0] *= inv, v[1] *= inv, v[2] *= inv;
}

struct RankBefore {
    bool operator()(const RankScratch& a, const RankScratch& b) const {
        return a.total != b.total ? a.total > b.total : a.id < b.id;
    }
};

void RankClearTable(ActionRankTable* t) {
    t->byId.Clear();
    t->count = 0;
}

} // namespace

void ActionRank_SetWorld(ActionRankWorld* world) {
    g_rankWorld = world;
}

namespace {

inline ActionRankScore RankScoreOf(const ActionRankConfig& config, const ActionRankView& view,
                                   const ActionRankCandidate& c) {
    const float maxAngle = config.maxAngle * 6.2831855f / 360.0f;
    float toward[3] = {c.position[0] - view.position[0], c.position[1] - view.position[1],
                       c.position[2] - view.position[2]};
    const float squared = RankDot3(toward, toward);
    const float d = squared < FLT_MIN ? 0.0f : std::sqrt(squared);
    // The sign of the dot product is the normalised one's.
    const bool inFront = RankDot3(toward, view.facing) >= 0.0f;
    float a = maxAngle;
    if (inFront) {
        // Seen from one step behind the player, so a creature at the player's side still has a yaw.
        const float x = c.position[0] - (view.position[0] - view.facing[0]);
        const float z = c.position[2] - (view.position[2] - view.facing[2]);
        const float cx = view.cameraForward[0], cz = view.cameraForward[2];
        const float cross = cx * z - cz * x, dot = cx * x + cz * z;
        a = cross == 0.0f && dot == 0.0f ? 0.0f : std::fabs(std::atan2(cross, dot));
    }
    ActionRankScore s;
    // A zero maximum angle or distance gives that score nothing rather than a division by zero.
    s.angle = maxAngle > 0.0f ? (1.0f - std::min(std::max(a, 0.0f), maxAngle) / maxAngle) * config.angleWeight
                              : 0.0f;
    const float near = config.maxDistance > 0.0f ? std::max(config.maxDistance - d, 0.0f) / config.maxDistance
                                                 : 0.0f;
    s.distance = near * near * config.distanceWeight;
    s.flag = c.offScreen && inFront ? config.offScreenWeight : 0.0f;
    s.total = s.distance + s.angle + s.flag;
    return s;
}

} // namespace

ActionRankScore ActionRank_Score(const ActionRankConfig& config, const ActionRankView& view,
                                 const ActionRankCandidate& c) {
    return RankScoreOf(config, view, c);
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
    for (int32_t i = 0; i < count; ++i) {
        const float total = RankScoreOf(config, v, candidates[i]).total;
        // A NaN (from a tuning record or a position) would break the sort's ordering.
        g_rankScratch[i] = RankScratch{candidates[i].id, total == total ? total : 0.0f};
    }
    // Only the best 40 are ranked: the rest are never inserted.
    const int32_t kept = std::min(count, kActionRankCapacity);
    if (kept < count)
        std::partial_sort(g_rankScratch, g_rankScratch + kept, g_rankScratch + count, RankBefore{});
    else
        std::sort(g_rankScratch, g_rankScratch + count, RankBefore{});
    ActionRankTable* back = &g_rankTables[1 - g_rankFront];
    RankClearTable(back);
    for (int32_t k = 0; k < kept; ++k) {
        if (g_rankScratch[k].id == 0) continue;
        const uint64_t before = back->byId.Count();
        ActionRankEntry* e = back->byId.Emplace(g_rankScratch[k].id);
        if (back->byId.Count() == before) continue; // listed twice: the first (better) one stays
        *e = ActionRankEntry{ActionRank_Bucket(config, g_rankScratch[k].total), back->count};
        back->ids[back->count++] = g_rankScratch[k].id;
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
