// Repeated-hit damage scaling: a creature keeps the recent sources of hits (8) and per source the
// times of its recent hits (24); a hit's damage factor is the smaller of the percentages by the
// number of sources and by this source's hits, read from the step tables of its tuning. Main
// thread.
//
//   HitHistory_Init(&history, &tuning);
//   float factor = HitHistory_RecordAndGetFactor(&history, HitSource{kHitSourcePlayer, object});
//   HitHistory_Decay(&history, dt);   // once a frame
#pragma once

#include <cstdint>

constexpr int32_t kHitHistorySources = 8;
constexpr int32_t kHitHistoryHits = 24;
enum eHitSourceKind : uint8_t { kHitSourcePlayer = 1, kHitSourceCreature = 2, kHitSourceNoOwner = 4 };

struct HitSource {
    uint8_t kind;
    const void* source;
};
struct HitStepByteNode {
    float value;
    uint8_t key; // 255: empty
};
struct HitStepIntNode {
    float value;
    int32_t key; // -1: empty
};
struct HitStepTable {
    const HitStepByteNode* byteNodes;
    int32_t byteCount;
    const HitStepIntNode* intNodes;
    int32_t intCount;
};
struct HitRepetitionTuning {
    uint8_t kindMask;
    uint8_t mode; // 0, 1 or 2
    const HitStepTable* tableA;
    const HitStepTable* tableB; // may be null
};
struct HitRecord {
    float remaining;
    uint8_t consolidated;
};
struct HitSourceEntry {
    float lifetime;
    uint8_t kind;
    const void* source;
    HitRecord hits[kHitHistoryHits];
    int32_t lastHit; // -1: none
};
struct HitHistory {
    const HitRepetitionTuning* tuning;
    HitSourceEntry entries[kHitHistorySources];
    int32_t last; // -1: none
};

void HitHistory_Init(HitHistory* history, const HitRepetitionTuning* tuning);
HitSourceEntry* HitHistory_FindOrAdd(HitHistory* history, HitSource source);
void HitHistory_RecordHit(HitSourceEntry* entry, int32_t mode, float lifetime, float spacing);
float HitHistory_GetDamageFactor(const HitRepetitionTuning* tuning, const HitHistory* history,
                                 const HitSourceEntry* entry);
void HitHistory_Decay(HitHistory* history, float dt);
float HitHistory_LowestHitPercent(const HitHistory* history, const HitRepetitionTuning* tuning);
float HitHistory_RecordAndGetFactor(HitHistory* history, HitSource source);
float HitHistory_PeekFactor(HitHistory* history, HitSource source);

/// Byte-keyed and stepped int-keyed lookups of a table part (breadth-first search trees).
bool HitStep_FindByte(const HitStepTable* table, uint8_t key, float* out);
bool HitStep_FindInt(const HitStepTable* table, int32_t key, float* out);
float HitStep_Stepped(const HitStepTable* table, int32_t n);
