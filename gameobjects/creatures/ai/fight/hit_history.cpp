/*
 * Turns repeated hits into a shrinking damage factor, with a bounded list of sources that each
 * hold a bounded list of timed hits. Recording finds or creates the source's entry, adds the hit
 * by the tuning's mode, and only then reads the factor, so a hit counts itself. Decay is what ages
 * both lists, so without it nothing expires. The lists stay packed from index 0, and removals
 * shift later elements down, so an entry pointer may name another source after the next add or
 * Decay.
 */
#include "gameobjects/creatures/ai/fight/hit_history.h"

#include <algorithm>

namespace {

// The largest finite float: subtracting a frame's dt rounds back to the same value, so a hit
// holding it outlasts Decay, and a full list won't evict it.
constexpr float kNoExpiry = 3.4028235e38f;

bool Matches(const HitSourceEntry& e, HitSource s) {
    if (e.kind == 0 || e.kind != s.kind) return false;
    // The source pointer is ignored here, so all ownerless hits share one entry.
    if (s.kind == kHitSourceNoOwner) return true;
    if (s.kind == kHitSourcePlayer || s.kind == kHitSourceCreature) return e.source == s.source;
    return false;
}
int32_t Count(const HitHistory* h) {
    return std::clamp(h->last + 1, 0, kHitHistorySources);
}
int32_t HitCount(const HitSourceEntry* e) {
    return std::clamp(e->lastHit + 1, 0, kHitHistoryHits);
}
void RemoveEntry(HitHistory* h, int32_t i) {
    const int32_t n = Count(h);
    for (int32_t k = i; k + 1 < n; ++k) h->entries[k] = h->entries[k + 1];
    // n - 2 is the new last index; removing the sole entry gives -1, the empty state.
    h->last = n - 2;
}
void RemoveHit(HitSourceEntry* e, int32_t i) {
    const int32_t n = HitCount(e);
    for (int32_t k = i; k + 1 < n; ++k) e->hits[k] = e->hits[k + 1];
    e->lastHit = n - 2;
}
void AppendHit(HitSourceEntry* e, float t) {
    const int32_t n = HitCount(e);
    if (n >= kHitHistoryHits) return;
    e->hits[n] = {t, 0};
    e->lastHit = n;
}
HitSourceEntry* Find(HitHistory* h, HitSource s) {
    for (int32_t i = Count(h) - 1; i >= 0; --i)
        if (Matches(h->entries[i], s)) return &h->entries[i];
    return nullptr;
}
// Lifetime and spacing of the kind; whether hits are recorded.
bool KindValues(const HitRepetitionTuning* t, uint8_t kind, float* lifetime, float* spacing) {
    if (!HitStep_FindByte(t->tableA, kind, lifetime)) *lifetime = 1.0f;
    return t->tableB != nullptr && HitStep_FindByte(t->tableB, kind, spacing);
}

} // namespace

// Walks a search tree stored as an array, where node i has its children at 2i+1 and 2i+2. A miss
// leaves out untouched, so callers can preset a default.
bool HitStep_FindByte(const HitStepTable* table, uint8_t key, float* out) {
    if (table == nullptr || table->byteNodes == nullptr) return false;
    for (int64_t i = 0; i < table->byteCount;) {
        const HitStepByteNode& n = table->byteNodes[i];
        if (n.key == 255) return false;
        if (n.key == key) {
            *out = n.value;
            return true;
        }
        i = n.key >= key ? 2 * i + 1 : 2 * i + 2;
    }
    return false;
}

bool HitStep_FindInt(const HitStepTable* table, int32_t key, float* out) {
    if (table == nullptr || table->intNodes == nullptr) return false;
    for (int64_t i = 0; i < table->intCount;) {
        const HitStepIntNode& n = table->intNodes[i];
        if (n.key == -1) return false;
        if (n.key == key) {
            *out = n.value;
            return true;
        }
        i = n.key >= key ? 2 * i + 1 : 2 * i + 2;
    }
    return false;
}

// Takes the value of the largest key not above n. With keys 0, 1 and 3, n = 2 misses and falls to
// key 1; with no such key the answer is 100 percent.
float HitStep_Stepped(const HitStepTable* table, int32_t n) {
    float v = 100.0f;
    for (int32_t k = n; k >= 0; --k)
        if (HitStep_FindInt(table, k, &v)) return v;
    return 100.0f;
}

// Keeps the tuning pointer, not a copy, so the tuning must outlive the history.
void HitHistory_Init(HitHistory* history, const HitRepetitionTuning* tuning) {
    *history = {};
    history->tuning = tuning;
    history->last = -1;
}

void HitHistory_RecordHit(HitSourceEntry* e, int32_t mode, float a, float b) {
    // A full list gives up its newest hit that can expire; if none can, AppendHit drops the new
    // one.
    if (HitCount(e) >= kHitHistoryHits) {
        for (int32_t i = HitCount(e) - 1; i >= 0; --i)
            if (e->hits[i].remaining < kNoExpiry) {
                RemoveHit(e, i);
                break;
            }
    }
    switch (mode) {
    case 0:
        AppendHit(e, b);
        break;
    case 1:
        AppendHit(e, b);
        // A spacing of zero or less leaves no hits at all, not even the one just added.
        if (b <= 0.0f) {
            e->lastHit = -1;
        } else {
            for (int32_t i = 0; i < HitCount(e); ++i) e->hits[i].remaining = b;
        }
        break;
    case 2: {
        bool recent = false;
        // With lifetime 5 and spacing 1 the limit is 4. A hit with 4.5 left is recent and blocks a
        // new record; one with 3 left is consolidated, restarts at 5 and blocks nothing.
        const float limit = std::max(a - b, 0.0f);
        for (int32_t i = 0; i < HitCount(e); ++i) {
            HitRecord& r = e->hits[i];
            if (r.consolidated != 0) {
                r.remaining = a;
            } else if (r.remaining < limit) {
                r.consolidated = 1;
                r.remaining = a;
            } else {
                recent = true;
            }
        }
        if (!recent) AppendHit(e, a);
        break;
    }
    default:
        break;
    }
}

HitSourceEntry* HitHistory_FindOrAdd(HitHistory* h, HitSource s) {
    const HitRepetitionTuning* t = h->tuning;
    if (t == nullptr || (s.kind & t->kindMask) == 0) return nullptr;
    float lifetime = 1.0f, spacing = 0.0f;
    const bool record = KindValues(t, s.kind, &lifetime, &spacing);
    if (HitSourceEntry* e = Find(h, s)) {
        if (record) HitHistory_RecordHit(e, t->mode, lifetime, spacing);
        e->lifetime = lifetime;
        return e;
    }
    if (Count(h) >= kHitHistorySources) {
        int32_t victim = -1;
        // Evicts the newest entry with less time left than the newcomer would get; if there is
        // none, the newcomer is refused with null.
        for (int32_t i = Count(h) - 1; i >= 0 && victim < 0; --i)
            if (h->entries[i].lifetime < lifetime) victim = i;
        if (victim < 0) return nullptr;
        RemoveEntry(h, victim);
    }
    const int32_t n = Count(h);
    HitSourceEntry& e = h->entries[n];
    e = {};
    e.lifetime = lifetime;
    e.kind = s.kind;
    e.source = s.source;
    e.lastHit = -1;
    h->last = n;
    if (record) HitHistory_RecordHit(&e, t->mode, lifetime, spacing);
    return &e;
}

float HitHistory_GetDamageFactor(const HitRepetitionTuning* t, const HitHistory* h, const HitSourceEntry* e) {
    if (t == nullptr) return 1.0f;
    const int32_t n = Count(h);
    float sources = 100.0f;
    // Without an exact key for n sources, the next lower key applies.
    if (n > 0 && !HitStep_FindInt(t->tableA, n, &sources)) sources = HitStep_Stepped(t->tableA, n - 1);
    float hits = 100.0f, spacing = 0.0f;
    if (e != nullptr && t->tableB != nullptr && HitStep_FindByte(t->tableB, e->kind, &spacing))
        hits = std::min(HitStep_Stepped(t->tableB, HitCount(e)), 100.0f);
    // Two sources at 50 percent and hits at 150, capped to 100, give 0.5.
    return std::min(sources, hits) * 0.01f;
}

void HitHistory_Decay(HitHistory* h, float dt) {
    // Runs backwards so that a removal shifts only entries already aged.
    for (int32_t i = Count(h) - 1; i >= 0; --i) {
        h->entries[i].lifetime -= dt;
        if (h->entries[i].lifetime <= 0.0f) RemoveEntry(h, i);
    }
    for (int32_t i = 0; i < Count(h); ++i) {
        HitSourceEntry* e = &h->entries[i];
        for (int32_t k = HitCount(e) - 1; k >= 0; --k) {
            e->hits[k].remaining -= dt;
            if (e->hits[k].remaining <= 0.0f) RemoveHit(e, k);
        }
    }
}

float HitHistory_LowestHitPercent(const HitHistory* h, const HitRepetitionTuning* t) {
    float lowest = 100.0f;
    if (t == nullptr) return lowest;
    for (int32_t i = 0; i < Count(h); ++i)
        lowest = std::min(lowest, HitStep_Stepped(t->tableB, HitCount(&h->entries[i])));
    return std::min(lowest, 100.0f);
}

float HitHistory_RecordAndGetFactor(HitHistory* h, HitSource s) {
    if (h->tuning == nullptr) return 1.0f;
    const HitSourceEntry* e = HitHistory_FindOrAdd(h, s);
    return e != nullptr ? HitHistory_GetDamageFactor(h->tuning, h, e) : 1.0f;
}

// Records and refreshes nothing. An unknown source has no hits to count, yet the number of sources
// already held can still lower its factor.
float HitHistory_PeekFactor(HitHistory* h, HitSource s) {
    if (h->tuning == nullptr) return 1.0f;
    return HitHistory_GetDamageFactor(h->tuning, h, Find(h, s));
}
