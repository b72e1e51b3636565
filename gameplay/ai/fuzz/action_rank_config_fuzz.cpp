// libFuzzer target of the action rank's tuning record: the first 32 bytes are the record as a
// package holds it (any floats: NaN, infinities, zero or negative limits), the rest places
// hostile creatures around the player. Whatever the values, at most 40 are ranked, ranks are
// 0..count-1 in order and every ranked id is one of the candidates.
#include "gameplay/ai/action_rank/action_rank.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ActionRankConfig config;
    if (size >= sizeof config) {
        std::memcpy(&config, data, sizeof config);
        data += sizeof config, size -= sizeof config;
    }
    static ActionRankCandidate candidates[kActionRankMaxCandidates];
    int32_t n = 0;
    constexpr size_t kPer = 13;
    for (; size >= kPer && n < kActionRankMaxCandidates; data += kPer, size -= kPer, ++n) {
        ActionRankCandidate& c = candidates[n];
        c.id = uint64_t(data[0]) + 1; // repeats on purpose
        std::memcpy(c.position, data + 1, sizeof c.position);
        c.radius = 0.5f;
        c.offScreen = (data[0] & 0x80) != 0;
    }
    const ActionRankView view = {{0, 0, 0}, {0, 0, -1}, {0.3f, 0, -1}};
    ActionRank_Rank(config, view, candidates, n);
    const int32_t count = ActionRank_Count();
    if (count < 0 || count > kActionRankCapacity || count > n) std::abort();
    for (int32_t i = 0; i < count; ++i) {
        const ActionRankEntry* e = SoldierTable_Find(ActionRank_IdAt(i));
        if (e == nullptr || e->rank != i || e->bucket > 3) std::abort();
    }
    return 0;
}
