/*
 * Runs waves of enemies from fixed pools. Start links an encounter into the list that UpdateAll
 * walks; for an unfinished wave, Advance moves the state, Pace works out how many spawns are due,
 * and SpawnOne picks group, template and place before asking the world for the creature.
 * Registries tie a tracked creature to its wave and spawn point, so OnEnemyRemoved can correct the
 * counts. An idle encounter sleeps until wakeAt, so outside changes must call Wake. A load reads
 * everything into a scratch block before applying it, and AdoptRestored must then run before the
 * next update of the encounter.
 */
#include "gameplay/ai/waves/wave_encounter.h"

#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/ai/encounter/wave_random.h"
#include "gameplay/ai/encounter/wave_save.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int32_t kPointStamps = 64;
constexpr int32_t kMaxCandidates = 64;
// The move used when neither the chosen spawn point nor its set names one.
constexpr uint64_t kSpawnMove = StringHash64NoCase("BRA_Spawn");

// Everything lives in fixed arrays, so pointers to encounters and waves stay valid while their
// used flag is set. Between calls, the linked list from first to last holds the encounters whose
// flag is set, in the order they were started.
struct Pools {
    WaveEncounter encounters[kWaveEncounterPool];
    bool encounterUsed[kWaveEncounterPool];
    WaveState waves[kWaveStatePool];
    bool waveUsed[kWaveStatePool];
    WaveEncounter* first;
    WaveEncounter* last;
    // Packed at the front, with disabledCount entries in use. Sets are compared by address, not by
    // content.
    const WaveSpawnPointSet* disabled[kWaveDisabledSetsMax];
    int32_t disabledCount;
    // When each spawn point was last used (its refractory period runs from there).
    struct Stamp {
        void* point;
        double at;
    } stamps[kPointStamps];
    int32_t stampCount;
    uint32_t lastFailureFrame;
    // Needed beside the frame number: without it, a first failure in an early frame would look
    // like a repeat of one in frame 0 and go unrecorded.
    bool failureRecorded;
};
Pools g_pools{};
// Callbacks into the rest of the game. Each may be null and is tested before its call, with a
// fallback that depends on the place.
WaveWorld g_world{};
bool g_earlyOut = true;
// As a wake time, minus infinity is never above elapsed, so the encounter runs, and it wins every
// std::min. Plus infinity is above any finite elapsed and loses every std::min, so it stands for
// no wake at all.
constexpr float kWakeNow = -std::numeric_limits<float>::infinity();
constexpr float kWakeNever = std::numeric_limits<float>::infinity();

// Clears the slot on taking it, not on freeing it, so a freed slot keeps its old contents until
// its next use.
WaveEncounter* TakeEncounter() {
    for (int32_t i = 0; i < kWaveEncounterPool; ++i)
        if (!g_pools.encounterUsed[i]) {
            g_pools.encounterUsed[i] = true;
            g_pools.encounters[i] = WaveEncounter{};
            return &g_pools.encounters[i];
        }
    return nullptr;
}

int32_t FreeWaveStates() {
    int32_t free = 0;
    for (bool used : g_pools.waveUsed) free += used ? 0 : 1;
    return free;
}

WaveState* TakeWave() {
    for (int32_t i = 0; i < kWaveStatePool; ++i)
        if (!g_pools.waveUsed[i]) {
            g_pools.waveUsed[i] = true;
            g_pools.waves[i] = WaveState{};
            return &g_pools.waves[i];
        }
    return nullptr;
}

void GiveWave(WaveState* wave) {
    const ptrdiff_t i = wave - g_pools.waves;
    if (i >= 0 && i < kWaveStatePool) g_pools.waveUsed[i] = false;
}

uint32_t LevelOf(void* entity) {
    return g_world.levelOf != nullptr ? g_world.levelOf(entity) : 0;
}

// The wave count of the definition, which is also the number of states linked to a started
// encounter, because Start refuses an encounter whose waves do not all fit.
int32_t WaveCount(const WaveEncounter* e) {
    return e->definition != nullptr ? static_cast<int32_t>(e->definition->waveCount) : 0;
}

// Drops every registry entry of the encounter's creatures (or of one level when `level` is set).
void DropRegistryEntries(const WaveEncounter* only, bool byLevel, uint32_t level) {
    WaveMemberMap& members = WaveMemberMap_Get();
    WaveMemberMap& points = WaveSpawnKeyMap_Get();
    WaveMemberMap& inUse = WaveSpawnKeySet_Get();
    // The matching keys are collected first and taken afterwards, so no entry is removed while
    // First and Next are still walking the map.
    uint64_t creatures[kWaveMapEntries];
    int32_t n = 0;
    uint64_t key = 0, value = 0;
    for (bool more = members.First(&key, &value); more; more = members.Next(&key, &value)) {
        const auto* wave = reinterpret_cast<const WaveState*>(value);
        const bool match = byLevel ? wave->encounter->levelId == level : wave->encounter == only;
        if (match) creatures[n++] = key;
    }
    for (int32_t i = 0; i < n; ++i) {
        members.Take(creatures[i], nullptr);
        uint64_t point = 0;
        if (points.Take(creatures[i], &point)) inUse.Take(point, nullptr);
    }
}

// A missing neighbour means that the encounter is at that end of the list, so the list's own end
// pointer is patched instead. Clearing the links afterwards means a caller walking the list must
// read next beforehand.
void Unlink(WaveEncounter* e) {
    (e->prev != nullptr ? e->prev->next : g_pools.first) = e->next;
    (e->next != nullptr ? e->next->prev : g_pools.last) = e->prev;
    e->prev = e->next = nullptr;
}

// Leaves the registries alone: the caller has to drop or recreate them, or they would keep
// pointers to wave states that are free again.
void Free(WaveEncounter* e) {
    for (WaveState* w = e->firstWave; w != nullptr;) {
        WaveState* next = w->next;
        GiveWave(w);
        w = next;
    }
    Unlink(e);
    g_pools.encounterUsed[e - g_pools.encounters] = false;
}

void PostDone(WaveEncounter* e, int32_t code) {
    // Without a waveEventsOn callback, events count as switched on.
    if (g_world.waveEventsOn != nullptr && !g_world.waveEventsOn()) return;
    if (g_world.postWaveDone != nullptr) g_world.postWaveDone(e, code);
}

// A wave's batch size and maximum alive as the update uses them: a batch of 0 or less never
// raises the target, so it counts as 1 (the data error logged once, at start).
int32_t BatchSize(const WaveDefinition& d) {
    return d.batchSize > 0 ? d.batchSize : 1;
}

// The initial burst never passes the wave's total.
int32_t InitialCount(const WaveDefinition& d) {
    return std::clamp<int32_t>(d.initialCount, 0, std::max<int32_t>(0, d.total));
}

// Data errors are logged once per encounter, not every frame they are met.
void LogDataErrorOnce(const WaveEncounter* e, const char* what) {
    // Only the last pair of hash and message is remembered. The message is compared by address, so
    // the callers pass string literals.
    static uint64_t s_lastHash = 0;
    static const char* s_lastWhat = nullptr;
    if (e->hash == s_lastHash && what == s_lastWhat) return;
    s_lastHash = e->hash, s_lastWhat = what;
    tb::DebugPrintf("Waves: encounter %016llx: %s; nothing spawned\n",
                    static_cast<unsigned long long>(e->hash), what);
}

// Both times count from now, so the delay uses up part of the duration. At elapsed 10 with delay 2
// and duration 5, spawning starts at 12 and has until 15. The target is an absolute number of
// spawned enemies, not the size of the batch.
void StartPhase(WaveState* w, float elapsed, float delay, float duration, int32_t target) {
    w->nextSpawnTime = elapsed + delay;
    w->phaseEnd = elapsed + duration;
    w->spawnedAtPhaseStart = w->spawned;
    w->phaseTarget = target;
}

// Steps 2-5 for one wave: its state moves on.
void Advance(WaveEncounter* e, WaveState* w, const WaveState* previous) {
    const WaveDefinition& d = *w->definition;
    if (w->state == kWaveWaiting) {
        // In a sequential encounter a wave waits for the one before it to be released, either by
        // finishing or by reaching its kill count in OnEnemyRemoved. The first wave has no
        // predecessor and starts at once.
        if (e->definition->sequential == 0 || previous == nullptr || previous->released != 0) {
            w->state = kWaveInitialBurst;
            StartPhase(w, e->elapsed, d.startDelay, d.initialDuration, w->spawned + InitialCount(d));
        }
    }
    // The burst ends by the number spawned, not by time. With an initial count of 10 and a maximum
    // alive of 4, it lasts until deaths have made room for all 10. A maximum of 0 could never get
    // there, so such a wave moves on directly.
    if (w->state == kWaveInitialBurst && (w->spawned >= InitialCount(d) || d.maxAlive <= 0))
        w->state = kWaveRefilling;
    if (w->state != kWaveRefilling) return;
    const int32_t total = d.total;
    // A maximum alive of 0 or less spawns nothing: the wave is done by its counts alone.
    if (d.maxAlive > 0 && w->alive < d.maxAlive && w->spawned < total && w->spawned >= w->phaseTarget) {
        // With more than busyThreshold enemies alive the next batch uses the B timings, otherwise
        // the A timings; a count equal to the threshold is not busy.
        const bool busy = w->alive > d.busyThreshold;
        // The batch is cut off at the wave's total: 6 spawned, a batch of 4 and a total of 8 give
        // a target of 8, not 10.
        StartPhase(w, e->elapsed, busy ? d.delayB : d.delayA, busy ? d.durationB : d.durationA,
                   std::min(w->spawned + BatchSize(d), total));
    }
    const bool spawnedAll = w->spawned >= total || d.maxAlive <= 0;
    if (spawnedAll && w->alive == 0) {
        // UpdateAll skips waves in this state, so finishedWaves rises once per wave. Setting
        // released here lets the next sequential wave start in the same frame, because the waves
        // are visited in list order.
        w->state = kWaveDone;
        ++e->finishedWaves;
        w->released = 1;
    }
}

// Step 7: how many enemies are due this frame, then those spawned.
void Pace(WaveEncounter* e, WaveState* w, float dt) {
    const WaveDefinition& d = *w->definition;
    // The negated comparison also turns away a NaN dt, and keeps the division by dt below from
    // meeting zero.
    if (!(dt > 1e-9f) || e->elapsed < w->nextSpawnTime || w->spawned >= w->phaseTarget) return;
    if (w->state != kWaveInitialBurst && w->state != kWaveRefilling) return;
    const float framesLeft = std::max(0.0f, w->phaseEnd - e->elapsed) / dt;
    // With a target of 6, 2 spawned, 1 second left and a dt of 0.1, there are 10 frames left and
    // the rate is 0.4 per frame. At least one frame is assumed, so once the phase end has passed,
    // the rate is everything still missing.
    const float rate = float(w->phaseTarget - w->spawned) / std::max(1.0f, framesLeft);
    const float r = g_world.ranmar != nullptr ? g_world.ranmar() : 0.5f;
    // The random term varies the pace; without a generator the factor is exactly 1. The cap at the
    // target keeps a long blocked phase from piling up more than the phase may spawn.
    w->accumulator = std::min(w->accumulator + rate * (0.5f + r), float(w->phaseTarget));
    // Rounded to the nearest whole enemy: an accumulator of 2.6 with 2 spawned gives 3 - 2 = 1
    // due. Zero or a negative result spawns nothing.
    const int32_t due = static_cast<int32_t>(w->accumulator + 0.5f) - w->spawned;
    const bool burst = w->state == kWaveInitialBurst;
    for (int32_t i = 0; i < due; ++i) {
        // Read again before each spawn, because SpawnOne raises both counts.
        if (w->spawned >= w->phaseTarget || w->alive >= d.maxAlive) break;
        // One failure ends the attempts for this frame; the enemies still due are tried again in
        // later frames.
        if (!WaveEncounter::SpawnOne(e, w, burst)) break;
    }
}

// The earliest elapsed time at which Advance or Pace could change the wave again, read after both
// ran this frame and mirroring their conditions: kWakeNow when the next frame may move it on,
// kWakeNever when only an outside change (a removal, a reset, a load) can.
float WakeTime(const WaveEncounter* e, const WaveState* w, const WaveState* previous) {
    const WaveDefinition& d = *w->definition;
    switch (w->state) {
    case kWaveWaiting:
        // A wave that is still waiting needs no time of its own: a predecessor that finishes does
        // so earlier in the same walk, and one released by kills wakes the encounter from
        // OnEnemyRemoved.
        return e->definition->sequential == 0 || previous == nullptr || previous->released != 0 ? kWakeNow
                                                                                                : kWakeNever;
    case kWaveInitialBurst:
        if (w->spawned >= InitialCount(d) || d.maxAlive <= 0) return kWakeNow;
        break;
    case kWaveRefilling:
        // There is room for a new batch and the last target is met, so the next Advance can start
        // a phase.
        if (d.maxAlive > 0 && w->alive < d.maxAlive && w->spawned < d.total && w->spawned >= w->phaseTarget)
            return kWakeNow;
        if ((w->spawned >= d.total || d.maxAlive <= 0) && w->alive == 0) return kWakeNow;
        break;
    default:
        return kWakeNever; // done, or a state neither step acts on
    }
    // The target is met but no new phase can start yet, so the wave depends on a death, and
    // OnEnemyRemoved wakes the encounter for that.
    if (w->spawned >= w->phaseTarget) return kWakeNever;
    // Pace runs once elapsed is not below the due time; a NaN due time is never below.
    return std::isnan(w->nextSpawnTime) ? kWakeNow : w->nextSpawnTime;
}

bool IsDisabled(const WaveSpawnPointSet* set) {
    for (int32_t i = 0; i < g_pools.disabledCount; ++i)
        if (g_pools.disabled[i] == set) return true;
    return false;
}

// Returns the stamp of the point, or null when there is none and make is false. A later use
// updates the time in place without moving the entry, so the array keeps the order in which the
// points were first stamped.
Pools::Stamp* StampOf(void* point, bool make) {
    for (int32_t i = 0; i < g_pools.stampCount; ++i)
        if (g_pools.stamps[i].point == point) return &g_pools.stamps[i];
    if (!make) return nullptr;
    if (g_pools.stampCount == kPointStamps) {
        // The oldest stamp goes: its point is the one most likely past its period.
        std::rotate(g_pools.stamps, g_pools.stamps + 1, g_pools.stamps + kPointStamps);
        --g_pools.stampCount;
    }
    // A new stamp starts far in the past, so by itself it does not hold the point back;
    // PointAvailable then writes the current time into it.
    Pools::Stamp* s = &g_pools.stamps[g_pools.stampCount++];
    *s = {point, -1e30};
    return s;
}

// Without a clock the time stands at 0. A point with a positive period is then never available
// again after its first use, while a period of 0 does not limit it.
double Now() {
    return g_world.seconds != nullptr ? g_world.seconds() : 0.0;
}

// The availability test; passing it stamps the point as used now.
bool PointAvailable(void* point, const WavePointFacts& facts) {
    if ((facts.flags & kWavePointUnavailable) != 0) return false;
    if (g_world.pointEnabled != nullptr && !g_world.pointEnabled(point)) return false;
    // With a period of 5 and a last use at second 10, the point is refused at 12, because 2 is
    // less than 5, and allowed again from 15.
    const float period = g_world.pointRefractory != nullptr ? g_world.pointRefractory(point) : 0.0f;
    Pools::Stamp* stamp = StampOf(point, false);
    const double now = Now();
    // A negative period: never again after its first use.
    if (stamp != nullptr && (period < 0.0f || now - stamp->at < double(period))) return false;
    StampOf(point, true)->at = now;
    return true;
}

// The entity of that name whose path shares the longest prefix with the encounter's.
void* NearestNamed(void* encounterEntity, const char* name) {
    if (g_world.entitiesNamed == nullptr || name == nullptr) return nullptr;
    void* found[16];
    // The callback may report more matches than the array holds, so the count is limited to what
    // can be read.
    const int32_t n = std::min(g_world.entitiesNamed(encounterEntity, name, found, 16), 16);
    const char* own = g_world.entityPath != nullptr ? g_world.entityPath(encounterEntity) : "";
    void* best = nullptr;
    // Starts below 0 so that an entity sharing no prefix at all is still found. On a tie the first
    // entity listed stays.
    int32_t bestShared = -1;
    for (int32_t i = 0; i < n; ++i) {
        const char* path = g_world.entityPath != nullptr ? g_world.entityPath(found[i]) : "";
        const int32_t shared = WaveSpawn_SharedPathPrefix(own, path);
        if (shared > bestShared) bestShared = shared, best = found[i];
    }
    return best;
}

// The facts are kept with the candidate, so the chosen point need not be asked a second time.
struct Candidate {
    void* point;
    uint8_t weight;
    WavePointFacts facts;
};

// Collects the usable points of the set and picks one. False means that none was found, and
// SpawnOne then looks for a place without a spawn point.
bool ChoosePoint(WaveEncounter* e, const WaveSpawnPointSet& set, bool initialBurst, Candidate* out) {
    Candidate candidates[kMaxCandidates];
    int32_t n = 0;
    const uint32_t count = std::min(set.pointCount, kWaveMaxPoints);
    WaveMemberMap& inUse = WaveSpawnKeySet_Get();
    for (uint32_t i = 0; i < count && n < kMaxCandidates && set.points != nullptr; ++i) {
        const WaveSpawnPoint& p = set.points[i];
        void* point = NearestNamed(e->entity, p.name);
        WavePointFacts facts{};
        // Defaults for whatever pointFacts does not fill in; -1 means no entity.
        facts.entityId = -1;
        facts.world = Mat44_Identity();
        if (point == nullptr || g_world.pointFacts == nullptr || !g_world.pointFacts(point, &facts)) continue;
        if (!PointAvailable(point, facts)) continue;
        // A point that is not reusable is closed while the enemy spawned there is registered.
        // OnEnemyRemoved and DropRegistryEntries open it again.
        if (p.reusable == 0 && inUse.Find(reinterpret_cast<uint64_t>(point), nullptr)) continue;
        // A weight of 0 counts as 1, so each candidate can be drawn and the total weight below
        // cannot be zero.
        candidates[n++] = {point, std::max<uint8_t>(p.weight, 1), facts};
    }
    if (n == 0) return false;
    // Mode 1 takes the first usable point in the order of the set. Mode 2 does so during the
    // initial burst only and draws by weight afterwards.
    if (set.choiceMode == 1 || (set.choiceMode == 2 && initialBurst)) {
        *out = candidates[0];
        return true;
    }
    uint32_t totalWeight = 0;
    for (int32_t i = 0; i < n; ++i) totalWeight += candidates[i].weight;
    // The float shares may add up to slightly less than 1, so a draw close to 1 can match no
    // candidate. It is then drawn again, at least 4 times in all.
    const int32_t tries = std::max(4, n);
    for (int32_t t = 0; t < tries; ++t) {
        const float u = WaveGen_ToFloat(WaveGen_Next());
        float running = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            // With weights 1 and 3 the running sums are 0.25 and 1.0: a draw of 0.2 takes the
            // first point and 0.6 the second.
            running += float(candidates[i].weight) / float(totalWeight);
            if (running > u) {
                *out = candidates[i];
                return true;
            }
        }
    }
    return false;
}

// Draws places in a square around the player and keeps those strictly inside the ring between the
// two radii with ground below. If the maximum radius is not larger than the minimum, every try
// fails.
bool PlaceFallback(const float player[3], const WaveSpawnGroup& group, Mat44* world) {
    const float maxR = group.maxRadius, minR = group.minRadius;
    for (int32_t t = 0; t < kWavePlacementTries; ++t) {
        const float x = (WaveGen_ToFloat(WaveGen_Next()) * 2.0f - 1.0f) * maxR;
        const float z = (WaveGen_ToFloat(WaveGen_Next()) * 2.0f - 1.0f) * maxR;
        const float d2 = x * x + z * z;
        // With radii 3 and 10, an offset of 6 and 2 gives 40, which lies between 9 and 100 and
        // passes; 9 and 9 give 162, in a corner of the square, and are dropped. Squares are
        // compared to spare the root.
        if (!(minR * minR < d2 && d2 < maxR * maxR)) continue;
        // The ray runs from 1 above the player's height to 50 below it. Without a rayDown callback
        // no place can be confirmed and all tries fail.
        const float from[3] = {player[0] + x, player[1] + 1.0f, player[2] + z};
        const float to[3] = {player[0] + x, player[1] - 50.0f, player[2] + z};
        float hit[3];
        if (g_world.rayDown == nullptr || !g_world.rayDown(from, to, hit)) continue;
        const float at[3] = {player[0] + x, player[1], player[2] + z};
        *world = WaveSpawn_FacingPlayer(at, player);
        return true;
    }
    return false;
}

void RecordPlacementFailure() {
    const uint32_t frame = g_world.frameNumber != nullptr ? g_world.frameNumber() : 0;
    // Failures that follow closely are dropped without moving the recorded frame, so a lasting
    // failure is logged again each time the interval has passed. The unsigned difference stays
    // right when the frame counter wraps.
    if (g_pools.failureRecorded && frame - g_pools.lastFailureFrame < kWaveFailureRefreshFrames) return;
    g_pools.failureRecorded = true;
    g_pools.lastFailureFrame = frame;
    tb::DebugPrintf("Waves: no place found for an enemy after %d tries (frame %u)\n", kWavePlacementTries,
                    frame);
}

} // namespace

// Counts equal characters, not whole path parts: "a/b/x" and "a/b/y" share 4. The loop also ends
// at the end of b, whose terminator differs from any character left in a.
int32_t WaveSpawn_SharedPathPrefix(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 0;
    int32_t n = 0;
    while (a[n] != '\0' && a[n] == b[n]) ++n;
    return n;
}

// Builds an upright transform at s, turned by the ground direction only; height differences are
// ignored. For s at (5, 0, 0) and p at the origin the angle is a quarter turn and the third row
// becomes (1, 0, 0), the direction from player to place, so the negated third row looks at the
// player. Equal positions still give a defined angle, because atan2 accepts two zeros.
Mat44 WaveSpawn_FacingPlayer(const float s[3], const float p[3]) {
    const float half = std::atan2(-(s[2] - p[2]), s[0] - p[0]) / 2.0f + kPi / 4.0f;
    const float angle = 2.0f * half;
    const float c = std::cos(angle), n = std::sin(angle);
    return Mat44_FromRows(Vec4_Set(c, 0, -n, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(n, 0, c, 0),
                          Vec4_Set(s[0], s[1], s[2], 1));
}

// Clears first, so no encounter started under the old callbacks lives on under the new ones. The
// table is copied, and null installs a default one.
void WaveEncounter_Init(const WaveWorld* world) {
    WaveEncounter_Reset();
    g_world = world != nullptr ? *world : WaveWorld{};
}

void WaveEncounter_SetEarlyOut(bool on) {
    g_earlyOut = on;
}

// Also restarts the random sequence, so the draws after a reset repeat. The callbacks and the
// early-out switch stay as they are.
void WaveEncounter_Reset() {
    while (g_pools.first != nullptr) Free(g_pools.first);
    g_pools = Pools{};
    WaveMemberMap_Get().Create();
    WaveSpawnKeyMap_Get().Create();
    WaveSpawnKeySet_Get().Create();
    WaveGen_ResetSeed();
}

int32_t WaveEncounter_LiveEncounters() {
    int32_t n = 0;
    for (bool used : g_pools.encounterUsed) n += used ? 1 : 0;
    return n;
}

int32_t WaveEncounter_LiveWaves() {
    return kWaveStatePool - FreeWaveStates();
}

WaveEncounter* WaveEncounter_First() {
    return g_pools.first;
}

// Returns 0 both when no failure was recorded and when one was recorded in frame 0.
uint32_t WaveEncounter_LastPlacementFailure() {
    return g_pools.failureRecorded ? g_pools.lastFailureFrame : 0;
}

// Starting the same hash on the same entity and level again returns the running encounter
// unchanged, which the load relies on. Null means that no usable definition was found or that the
// pools are too full.
WaveEncounter* WaveEncounter::Start(void* entity, uint64_t hash) {
    const uint32_t level = LevelOf(entity);
    for (WaveEncounter* e = g_pools.first; e != nullptr; e = e->next)
        if (e->levelId == level && e->hash == hash && e->entity == entity) return e;
    const WaveEncounterDefinition* definition =
        g_world.findDefinition != nullptr ? g_world.findDefinition(entity, hash) : nullptr;
    // A definition without a wave array is accepted if it also counts no waves; such an encounter
    // runs but posts no events.
    if (definition == nullptr || (definition->waves == nullptr && definition->waveCount != 0)) {
        tb::DebugPrintf("Waves: no encounter definition %016llx\n", static_cast<unsigned long long>(hash));
        return nullptr;
    }
    // Every wave state is taken before anything is linked, so a refusal leaves nothing behind.
    if (definition->waveCount > uint32_t(FreeWaveStates()) ||
        WaveEncounter_LiveEncounters() == kWaveEncounterPool) {
        tb::DebugPrintf("Waves: encounter %016llx with %u waves does not fit the pools (%d encounters, %d "
                        "waves); not started\n",
                        static_cast<unsigned long long>(hash), definition->waveCount, kWaveEncounterPool,
                        kWaveStatePool);
        return nullptr;
    }
    // Cannot come back null, because the test above found a free encounter slot and enough wave
    // states for the loop below.
    WaveEncounter* e = TakeEncounter();
    e->levelId = level;
    e->definition = definition;
    e->hash = hash;
    e->entity = entity;
    e->wakeAt = kWakeNow;
    for (uint32_t i = 0; i < definition->waveCount; ++i) {
        const WaveDefinition& d = definition->waves[i];
        if (d.batchSize <= 0 || d.maxAlive <= 0)
            tb::DebugPrintf("Waves: wave %u of %016llx has batch size %d and maximum alive %d (batch counts "
                            "as 1; no maximum spawns nothing)\n",
                            i, static_cast<unsigned long long>(hash), d.batchSize, d.maxAlive);
        WaveState* w = TakeWave();
        // Points into the definition instead of copying it, so the definition must outlive the
        // encounter.
        w->definition = &d;
        w->encounter = e;
        // Appended at the end, so the list follows the order of the definition, on which
        // sequential release depends.
        w->prev = e->lastWave;
        (e->lastWave != nullptr ? e->lastWave->next : e->firstWave) = w;
        e->lastWave = w;
    }
    // New encounters go to the tail, so one started by a callback during UpdateAll is still
    // reached in the same walk.
    e->prev = g_pools.last;
    (g_pools.last != nullptr ? g_pools.last->next : g_pools.first) = e;
    g_pools.last = e;
    return e;
}

void WaveEncounter::UpdateAll(float dt) {
    for (WaveEncounter* e = g_pools.first; e != nullptr; e = e->next) {
        // A paused encounter's clock stands still, so on resuming, its delays and phases go on
        // where they stopped.
        if (e->paused != 0) continue;
        // The first unpaused update after a load closes the time for AdoptRestored. Enemies not
        // adopted by then were already counted as unspawned, so only the markers need clearing.
        if (e->awaiting != 0) {
            // The restore that could bring them back is over: the waves make them again.
            for (WaveState* w = e->firstWave; w != nullptr; w = w->next) w->awaiting = 0;
            e->awaiting = 0;
        }
        // The clock advances before the sleep test, so skipped frames still count towards wakeAt
        // and the phase times.
        e->elapsed += dt;
        if (g_earlyOut && e->elapsed < e->wakeAt) continue;
        // A callback below (a respawn, a posted event) may wake the encounter again; the minimum
        // keeps that.
        e->wakeAt = kWakeNever;
        float wake = kWakeNever;
        const int32_t count = WaveCount(e);
        if (int32_t(e->finishedWaves) < count) {
            const WaveState* previous = nullptr;
            for (WaveState* w = e->firstWave; w != nullptr; previous = w, w = w->next) {
                if (w->state == kWaveDone) continue;
                Advance(e, w, previous);
                // Once the last open wave is done there is nothing left to pace, and the finishing
                // events follow below.
                if (int32_t(e->finishedWaves) >= count) break;
                Pace(e, w, dt);
                wake = std::min(wake, WakeTime(e, w, previous));
            }
            if (int32_t(e->finishedWaves) >= count) {
                // Both events can fall in one frame. The one for all enemies spawned goes out
                // first if it has not been posted yet.
                if (e->allSpawned == 0) PostDone(e, kWaveDoneAllSpawned);
                e->allSpawned = 1;
                PostDone(e, kWaveDoneAllFinished);
                // Leaves wakeAt at never unless a callback has woken the encounter, so a finished
                // encounter sleeps until a reset or a load.
                continue;
            }
        }
        e->wakeAt = std::min(e->wakeAt, wake);
        // Checked after the waves were paced, so the event goes out in the frame of the last
        // spawn, while enemies may still be alive. Waves whose maximum alive is 0 or less count as
        // fully spawned.
        if (e->allSpawned == 0 && count > 0) {
            bool all = true;
            for (const WaveState* w = e->firstWave; w != nullptr && all; w = w->next)
                all = w->spawned >= w->definition->total || w->definition->maxAlive <= 0;
            if (all) {
                e->allSpawned = 1;
                PostDone(e, kWaveDoneAllSpawned);
            }
        }
    }
}

// Only marks the encounter to run in its next unpaused update and moves no wave itself.
void WaveEncounter::Wake() {
    wakeAt = kWakeNow;
}

// Puts the encounter back to its start but leaves the pause as it is. Enemies still alive are
// dropped from the registries, so their later removal does not lower the counts of the new run.
void WaveEncounter::Reset() {
    Wake();
    awaiting = 0;
    finishedWaves = 0;
    allSpawned = 0;
    elapsed = 0.0f;
    DropRegistryEntries(this, false, 0);
    for (WaveState* w = firstWave; w != nullptr; w = w->next) {
        // The links and the definition are saved because the assignment below clears the whole
        // state, including the next pointer the loop needs.
        WaveState* prevLink = w->prev;
        WaveState* nextLink = w->next;
        const WaveDefinition* d = w->definition;
        *w = WaveState{};
        w->prev = prevLink, w->next = nextLink, w->definition = d, w->encounter = this;
    }
}

// Acts on every encounter of the level with that name, compared without regard to case. The result
// says whether one matched, even if the command was unknown.
bool WaveEncounter::Control(uint32_t levelId, const char* name, int32_t command) {
    if (name == nullptr) return false;
    const uint64_t hash = StringHash64NoCase(name);
    bool any = false;
    for (WaveEncounter* e = g_pools.first; e != nullptr; e = e->next) {
        if (e->levelId != levelId || e->hash != hash) continue;
        any = true;
        if (command == kWaveControlPause)
            e->Pause();
        else if (command == kWaveControlResume)
            e->Resume();
        else if (command == kWaveControlReset)
            e->Reset();
        else
            tb::DebugPrintf("Waves: WaveControl \"%s\" with unknown command %d\n", name, command);
    }
    return any;
}

// Tries to make one enemy. The counts change only after the world has returned a creature, so on
// false the spawn stays due.
bool WaveEncounter::SpawnOne(WaveEncounter* e, WaveState* w, bool initialBurst) {
    const WaveDefinition& d = *w->definition;
    // 1. The group by weight, summed wide so huge weights cannot wrap to zero.
    const uint32_t groups = d.groups != nullptr ? std::min(d.groupCount, kWaveMaxGroups) : 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < groups; ++i)
        if (d.groups[i] != nullptr) sum += d.groups[i]->weight;
    if (sum == 0) {
        LogDataErrorOnce(e, "a wave has no spawn group of any weight");
        return false;
    }
    // With weights 2 and 3 the sum is 5: picks 0 and 1 fall to the first group, 2 to 4 to the
    // second. As the pick is below the sum, a group is always found, and one of weight 0 never is.
    const uint64_t pick = WaveGen_Next() % sum;
    const WaveSpawnGroup* group = nullptr;
    uint64_t running = 0;
    for (uint32_t i = 0; i < groups && group == nullptr; ++i) {
        if (d.groups[i] == nullptr) continue;
        running += d.groups[i]->weight;
        if (running > pick) group = d.groups[i];
    }
    // 2. The template.
    WaveSpawnRequest request{};
    const uint32_t templates = d.templates != nullptr ? std::min(d.templateCount, kWaveMaxTemplates) : 0;
    // A single template needs no draw, so it uses up no number of the random sequence.
    if (templates == 1) {
        request.templateHash = d.templates[0];
    } else if (templates > 1) {
        request.templateHash = d.templates[WaveGen_Next() % templates];
    } else {
        const char* const* names = nullptr;
        const int32_t n = g_world.creatureNames != nullptr ? g_world.creatureNames(e->entity, &names) : 0;
        if (n <= 0 || names == nullptr) {
            LogDataErrorOnce(e, "a wave has no templates and the level no creature names");
            return false;
        }
        char name[128];
        // Without templates, a creature name of the level is turned into a template name and
        // hashed like the others. Names too long for the buffer are cut off.
        std::snprintf(name, sizeof name, "CRT_%s", names[WaveGen_Next() % uint32_t(n)]);
        request.templateHash = StringHash64NoCase(name);
    }
    // 3. The record.
    request.spawnMove = kSpawnMove;
    request.configIndex = -1;
    if (group->set != nullptr && group->set->configCount > 0 && g_world.chooseConfiguration != nullptr)
        request.configIndex = g_world.chooseConfiguration(request.templateHash, group->set);
    // The wave's marker comes before the encounter entity's, and a marker on the chosen spawn
    // point replaces both further down.
    request.markerId =
        d.markerId != 0 ? d.markerId : (g_world.markerIdOf != nullptr ? g_world.markerIdOf(e->entity) : 0);
    request.entityId = -1;
    request.world = Mat44_Identity();
    // 4. A spawn point.
    void* point = nullptr;
    // A disabled set only closes its spawn points: the group stays in the draw, and its mode and
    // radii still place the enemy.
    if (group->set != nullptr && !IsDisabled(group->set)) {
        Candidate chosen{};
        if (ChoosePoint(e, *group->set, initialBurst, &chosen)) {
            point = chosen.point;
            if (chosen.facts.templateHash != 0) request.templateHash = chosen.facts.templateHash;
            // The point's own move comes first, then the set's override, then the default.
            request.spawnMove = chosen.facts.spawnMove != 0          ? chosen.facts.spawnMove
                                : group->set->spawnMoveOverride != 0 ? group->set->spawnMoveOverride
                                                                     : kSpawnMove;
            if (chosen.facts.markerId != 0) request.markerId = chosen.facts.markerId;
            request.world = chosen.facts.world;
            request.entityId = chosen.facts.entityId;
        }
    }
    // 5, 6. Without a point: the navigation mesh, else rays around the player.
    if (point == nullptr) {
        float player[3] = {0, 0, 0};
        const bool hasPlayer = g_world.playerPosition != nullptr && g_world.playerPosition(player);
        float at[3];
        bool placed = false;
        // Mode 0 searches the mesh near the player, mode 1 anywhere on it. Other modes, and modes
        // whose callbacks or player are missing, leave the enemy to the rays below.
        if (group->mode == 0 && hasPlayer && g_world.navNearest != nullptr &&
            g_world.navRandomInRadius != nullptr) {
            float nearest[3];
            placed = g_world.navNearest(player, nearest) &&
                     g_world.navRandomInRadius(nearest, group->minRadius, group->maxRadius, at);
        } else if (group->mode == 1 && g_world.navRandomAnywhere != nullptr) {
            placed = g_world.navRandomAnywhere(at);
        }
        // In mode 1 the player may be unknown; the enemy then faces the world's origin, the
        // starting value of player.
        if (placed) request.world = WaveSpawn_FacingPlayer(at, player);
        // Also used after a failed search on the mesh, in either mode, but only with a known
        // player to search around.
        if (!placed && hasPlayer) placed = PlaceFallback(player, *group, &request.world);
        if (!placed) {
            // Never at an unplaced transform: the spawn waits for a later frame.
            RecordPlacementFailure();
            return false;
        }
    }
    // 8. The enemy, registered and counted.
    void* creature = g_world.respawn != nullptr ? g_world.respawn(e->entity, request) : nullptr;
    if (creature == nullptr) return false;
    const uint64_t key = reinterpret_cast<uint64_t>(creature);
    if (!WaveMemberMap_Get().Set(key, reinterpret_cast<uint64_t>(w)))
        tb::DebugPrintf("Waves: the wave registry is full; an enemy of %016llx is counted but not tracked\n",
                        static_cast<unsigned long long>(e->hash));
    if (point != nullptr) {
        const uint64_t pointKey = reinterpret_cast<uint64_t>(point);
        if (!WaveSpawnKeyMap_Get().Set(key, pointKey) || !WaveSpawnKeySet_Get().Set(pointKey, key))
            tb::DebugPrintf("Waves: the spawn-point registry is full\n");
    }
    // Here spawned counts every enemy made and alive those not yet removed, so their difference is
    // the number of deaths that the kill count in OnEnemyRemoved uses.
    ++w->spawned;
    ++w->alive;
    e->Wake();
    return true;
}

// Take removes the entry as it reads it, so a second report of the same creature returns false and
// is not counted twice. Creatures that belong to no wave return false as well.
bool WaveEncounter::OnEnemyRemoved(const void* creature) {
    const uint64_t key = reinterpret_cast<uint64_t>(creature);
    uint64_t value = 0;
    if (creature == nullptr || !WaveMemberMap_Get().Take(key, &value)) return false;
    uint64_t point = 0;
    if (WaveSpawnKeyMap_Get().Take(key, &point)) WaveSpawnKeySet_Get().Take(point, nullptr);
    auto* w = reinterpret_cast<WaveState*>(value);
    w->encounter->Wake();
    if (w->alive > 0) --w->alive;
    const WaveDefinition& d = *w->definition;
    // With 8 spawned, 3 alive and a kill count of 5, the difference reaches 5 and the next wave
    // may start while 3 enemies still live. A kill count of 0 leaves the release to the end of the
    // wave.
    if (w->encounter->definition->sequential != 0 && w->released == 0 && d.releaseKillCount > 0 &&
        w->spawned - w->alive >= d.releaseKillCount)
        w->released = 1;
    return true;
}

// Enabling a set that is not disabled, or disabling one twice, changes nothing.
void WaveEncounter::SetSpawnPointSetEnabled(const WaveSpawnPointSet* set, bool enable) {
    if (set == nullptr) return;
    int32_t at = -1;
    for (int32_t i = 0; i < g_pools.disabledCount; ++i)
        if (g_pools.disabled[i] == set) at = i;
    if (!enable) {
        if (at >= 0) return;
        if (g_pools.disabledCount == kWaveDisabledSetsMax) {
            tb::DebugPrintf("Waves: %d spawn-point sets are disabled already; one more is not\n",
                            kWaveDisabledSetsMax);
            return;
        }
        g_pools.disabled[g_pools.disabledCount++] = set;
        return;
    }
    if (at < 0) return;
    // Closes the gap and keeps the order: with 4 entries and the second removed, 4 - 1 - 1 = 2
    // entries move down. The ranges overlap, which memmove allows.
    std::memmove(&g_pools.disabled[at], &g_pools.disabled[at + 1],
                 sizeof(g_pools.disabled[0]) * size_t(g_pools.disabledCount - at - 1));
    --g_pools.disabledCount;
}

bool WaveEncounter::IsSpawnPointSetDisabled(const WaveSpawnPointSet* set) {
    return IsDisabled(set);
}

// The registry entries go first, while the wave states they point to still know their encounters.
void WaveEncounter::OnLevelUnloaded(uint32_t levelId) {
    DropRegistryEntries(nullptr, true, levelId);
    int32_t kept = 0;
    for (int32_t i = 0; i < g_pools.disabledCount; ++i) {
        const WaveSpawnPointSet* set = g_pools.disabled[i];
        // Kept sets are moved to the front of the same array; kept never passes i, so no unread
        // entry is overwritten. Without the callback no set can be matched to a level, and all
        // stay disabled.
        if (g_world.setOwnedByLevel == nullptr || !g_world.setOwnedByLevel(set, levelId))
            g_pools.disabled[kept++] = set;
    }
    g_pools.disabledCount = kept;
    for (WaveEncounter* e = g_pools.first; e != nullptr;) {
        // Read before Free, which clears the links.
        WaveEncounter* next = e->next;
        if (e->levelId == levelId) Free(e);
        e = next;
    }
}

// --- the level save -----------------------------------------------------------------------------

namespace {

// Working area for one save or load. The nodes and encounters arrays run in parallel, and each
// node's elements are a slice of the one shared block, so the nodes are valid only until the
// scratch is cleared.
struct SaveScratch {
    WaveSaveNode nodes[kWaveEncounterPool];
    WaveEncounter* encounters[kWaveEncounterPool];
    WaveSaveElement elements[kWaveStatePool];
    int32_t nodeCount;
    int32_t elementsUsed;
    uint32_t levelId;
    bool overflow; // a read named more encounters than the pool holds
};
constinit SaveScratch g_scratch{};

uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Times that are NaN or infinite would upset the comparisons of the update, so a load turns them
// into 0.
float FiniteOr0(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

float FloatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return FiniteOr0(value);
}

int32_t EntityNumber(void* entity) {
    return g_world.entityNumber != nullptr ? g_world.entityNumber(entity) : -1;
}

// A slot of the scratch for the encounter, its elements taken from the shared element block.
WaveSaveNode* ScratchNode(WaveEncounter* e) {
    for (int32_t i = 0; i < g_scratch.nodeCount; ++i)
        if (g_scratch.encounters[i] == e) return &g_scratch.nodes[i];
    const int32_t waves = WaveCount(e);
    // Tested before anything is taken, so a refused encounter uses up neither a node nor elements.
    if (g_scratch.nodeCount == kWaveEncounterPool || g_scratch.elementsUsed + waves > kWaveStatePool) {
        g_scratch.overflow = true;
        return nullptr;
    }
    WaveSaveNode& node = g_scratch.nodes[g_scratch.nodeCount];
    g_scratch.encounters[g_scratch.nodeCount++] = e;
    node = WaveSaveNode{};
    node.key = e->hash;
    node.counter = static_cast<int32_t>(e->finishedWaves);
    node.flagOne = e->allSpawned != 0;
    node.flagTwo = e->paused != 0;
    node.entityNumber = EntityNumber(e->entity);
    node.field = BitsOf(e->elapsed);
    node.elements = &g_scratch.elements[g_scratch.elementsUsed];
    node.elementCount = waves;
    g_scratch.elementsUsed += waves;
    int32_t i = 0;
    for (const WaveState* w = e->firstWave; w != nullptr && i < waves; w = w->next, ++i) {
        WaveSaveElement& out = node.elements[i];
        out = WaveSaveElement{};
        // ApplyNode reads the same positions back, so the two must change together.
        out.fields[0] = w->spawned;
        out.fields[1] = w->alive;
        out.fields[2] = w->spawnedAtPhaseStart;
        out.fields[3] = w->phaseTarget;
        out.fields[4] = w->state;
        out.rawFloat = w->nextSpawnTime;
        out.rawBits = BitsOf(w->phaseEnd);
        out.quantised = w->accumulator;
        out.flag = w->released != 0;
    }
    return &node;
}

void FillScratchForWrite(uint32_t levelId) {
    g_scratch = SaveScratch{};
    g_scratch.levelId = levelId;
    // The scratch is as large as the pools and each wave has one state, so the running encounters
    // of a level fit and the result needs no check.
    for (WaveEncounter* e = g_pools.first; e != nullptr; e = e->next)
        if (e->levelId == levelId) (void)ScratchNode(e);
}

// Saved values back onto the running encounter, each kept inside what its wave allows.
void ApplyNode(WaveEncounter* e, const WaveSaveNode& node) {
    // Enemies still tied to the encounter would be counted off states that no longer hold them.
    DropRegistryEntries(e, false, 0);
    e->Wake();
    e->allSpawned = node.flagOne ? 1 : 0;
    e->paused = node.flagTwo ? 1 : 0;
    e->elapsed = std::max(0.0f, FloatOf(node.field));
    int32_t finished = 0, i = 0;
    e->awaiting = 0;
    for (WaveState* w = e->firstWave; w != nullptr && i < node.elementCount; w = w->next, ++i) {
        const WaveSaveElement& in = node.elements[i];
        const int32_t total = std::max<int32_t>(0, w->definition->total);
        w->state = in.fields[4];
        w->phaseTarget = std::min(in.fields[3], total);
        w->spawnedAtPhaseStart = std::min(in.fields[2], w->phaseTarget);
        // The living enemies are not part of the save: counting them unspawned lets the wave
        // make them again instead of waiting forever on deaths it will never hear of.
        const int32_t spawned = std::min(in.fields[0], total);
        // Saved as 8 spawned and 3 alive with a total of 10, the wave comes back with 5 spawned, 0
        // alive and 3 awaiting. The number of deaths, 5, stays the same.
        w->spawned = std::max(0, spawned - in.fields[1]);
        w->alive = 0;
        w->awaiting = static_cast<uint8_t>(std::max(0, spawned - w->spawned));
        e->awaiting += w->awaiting;
        w->nextSpawnTime = FiniteOr0(in.rawFloat);
        w->phaseEnd = FloatOf(in.rawBits);
        // The accumulator keeps its saved height while spawned went down, so enemies that are not
        // adopted are due again as soon as the phase may spawn: 8 against 5 gives 3.
        w->accumulator = std::min(FiniteOr0(in.quantised), float(w->phaseTarget));
        w->released = in.flag ? 1 : 0;
        // A wave saved as done that now falls short of its total is opened again, so the missing
        // enemies are made. Waves whose maximum alive is 0 or less spawn nothing and stay done.
        if (w->state == kWaveDone && w->spawned < total && w->definition->maxAlive > 0)
            w->state = kWaveRefilling;
        finished += w->state == kWaveDone ? 1 : 0;
    }
    // The counter follows the states so the two cannot disagree.
    if (finished != node.counter)
        tb::DebugPrintf(
            "Waves: saved encounter %016llx counts %d finished waves, its states %d; states kept\n",
            static_cast<unsigned long long>(e->hash), node.counter, finished);
    e->finishedWaves = static_cast<uint32_t>(finished);
}

// The bridge between the save code and the scratch: the number of nodes, a node by index, and a
// node by entity number and encounter key. The last one starts the encounter if it is not running
// yet and relies on the scratch's levelId being set before the read.
const WaveSaveHost kSaveHost = {
    [](int32_t, void*) { return g_scratch.nodeCount; },
    [](int32_t, int32_t index, void*) -> WaveSaveNode* {
        return index >= 0 && index < g_scratch.nodeCount ? &g_scratch.nodes[index] : nullptr;
    },
    [](int32_t, int32_t number, uint64_t key, void*) -> WaveSaveNode* {
        void* entity =
            g_world.entityByNumber != nullptr ? g_world.entityByNumber(g_scratch.levelId, number) : nullptr;
        // An entity that now belongs to another level is refused, so a load touches only its own
        // level.
        if (entity == nullptr || LevelOf(entity) != g_scratch.levelId) return nullptr;
        WaveEncounter* e = WaveEncounter::Start(entity, key);
        return e != nullptr ? ScratchNode(e) : nullptr;
    },
    nullptr,
};

} // namespace

// Ties a creature brought back by a restore to the first wave, in list order, that still awaits
// one. From 5 spawned, 0 alive and 3 awaiting, one adoption leads to 6, 1 and 2, so the wave makes
// one enemy fewer itself. No spawn point is registered for it.
bool WaveEncounter::AdoptRestored(uint32_t levelId, int32_t entityNumber, void* creature) {
    if (creature == nullptr) return false;
    for (WaveEncounter* e = g_pools.first; e != nullptr; e = e->next) {
        if (e->levelId != levelId || e->awaiting == 0 || EntityNumber(e->entity) != entityNumber) continue;
        for (WaveState* w = e->firstWave; w != nullptr; w = w->next) {
            if (w->awaiting == 0) continue;
            --w->awaiting;
            --e->awaiting;
            if (!WaveMemberMap_Get().Set(reinterpret_cast<uint64_t>(creature), reinterpret_cast<uint64_t>(w)))
                tb::DebugPrintf(
                    "Waves: the wave registry is full; a restored enemy of %016llx is counted but not "
                    "tracked\n",
                    static_cast<unsigned long long>(e->hash));
            ++w->spawned;
            ++w->alive;
            e->Wake();
            return true;
        }
    }
    return false;
}

// The host is installed only for the length of the call, because its answers come from the scratch
// filled just before.
bool WaveEncounter_SaveLevel(SaveBitWriter& out, uint32_t levelId) {
    FillScratchForWrite(levelId);
    WaveSave_SetHost(&kSaveHost);
    const bool ok = WaveSave_Write(out, static_cast<int32_t>(levelId));
    WaveSave_SetHost(nullptr);
    return ok;
}

bool WaveEncounter_LoadLevel(SaveBitReader& in, uint32_t levelId) {
    g_scratch = SaveScratch{};
    g_scratch.levelId = levelId;
    WaveSave_SetHost(&kSaveHost);
    const bool ok = WaveSave_Read(in, static_cast<int32_t>(levelId));
    WaveSave_SetHost(nullptr);
    if (!ok) {
        tb::DebugPrintf(
            "Waves: level %u: the saved encounter waves do not read; encounters left as they are%s\n",
            levelId, g_scratch.overflow ? " (more than the pools hold)" : "");
        return false;
    }
    // Values reach the encounters only here, after the whole read has succeeded, so a failed read
    // does not overwrite their counts and times.
    for (int32_t i = 0; i < g_scratch.nodeCount; ++i) ApplyNode(g_scratch.encounters[i], g_scratch.nodes[i]);
    return true;
}
