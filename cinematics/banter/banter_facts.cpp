/*
 * Builds the fact lists that banter rules are tested against, and keeps the state behind them in
 * one static object, g_facts. Global facts come from neighbour hooks, combat timers and enemy
 * sets. The world list joins them with the fact store, and the general list lays the current
 * trigger's facts over a copy of the world list. Tracked creatures have their own lists in a pool
 * of slots. List-valued facts hold an index into a pool of fact sets. That pool must be released
 * between builds, because a build takes new sets and gives none back. The world list has to be
 * built after the global one it draws on.
 */
#include "cinematics/banter/banter_facts.h"

#include "cinematics/banter/banter_criteria.h"
#include "cinematics/banter/banter_server.h"
#include "cinematics/banter/banter_triggers.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/video/movie.h"
#include "core/math/ranmar.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "save/fact_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using criteria_resolution::BanterFactList;
using criteria_resolution::Fact;

// A fact refers to a set by its index here, not by pointer, so an index kept past a release can
// come to name another set's values.
struct FactSetPool {
    int64_t values[kFactSetCount][kFactSetCapacity];
    uint32_t counts[kFactSetCount];
    bool used[kFactSetCount];
};

// Backing slots for the dictionaries made in EnemySet, one row for each enemy set.
struct KeySetStorage {
    BanterKeySet::Slot slots[kEnemySetCount][kBanterEnemyTypeSlots];
};

// The fact lists point into arrays of this same object, so it must stay in place: a copy's lists
// would still refer to the original's arrays.
struct BanterFactState {
    FactSetPool sets{};
    KeySetStorage keySlots{};
    Fact global[kBanterGlobalFactCount]{};
    BanterFactList globalList{global, kBanterGlobalFactCount};
    Fact world[kBanterWorldFactStorage]{};
    BanterFactList worldList{world, kBanterWorldFactCapacity};
    Fact general[kBanterWorldFactStorage]{};
    BanterFactList generalList{general, kBanterWorldFactStorage};
    const criteria_resolution::FactList* generalFor = nullptr; // the trigger list the copy was made for
    bool generalValid = false;

    // Only the first trackedCount records are live, with no gaps. Each names its fact list by slot
    // index, so records can be moved or sorted while the facts stay where they are.
    BanterTrackedCreature tracked[kBanterTrackedCreatureCount]{};
    int32_t trackedCount = 0;
    int32_t iteration = 0;
    Fact creatureFacts[kBanterTrackedCreatureCount][kBanterCreatureFactCount]{};
    BanterFactList creatureLists[kBanterTrackedCreatureCount];
    bool slotUsed[kBanterTrackedCreatureCount]{};
    int32_t slotCursor = 0;
    bool refusedLogged = false;

    // The three timers read -1 while their state is not running, which keeps "not in combat" apart
    // from "combat began just now" at 0.
    float timeInCombat = -1.0f;
    float timeSinceCombat = -1.0f;
    float timeInEncounter = -1.0f;
    float lastEncounterCombatTime = 0.0f;
    int32_t activeEnemies = 0;
    bool enemySetFullLogged = false;
    int32_t storyTimeBlocks = 0;
    bool pickupUpgradeRequested = false;
};

BanterFactState g_facts;

BanterKeySet& EnemySet(int which) {
    // The dictionaries live over static slots; made once.
    static BanterKeySet sets[kEnemySetCount] = {
        {g_facts.keySlots.slots[0], kBanterEnemyTypeSlots - 1},
        {g_facts.keySlots.slots[1], kBanterEnemyTypeSlots - 1},
        {g_facts.keySlots.slots[2], kBanterEnemyTypeSlots - 1},
        {g_facts.keySlots.slots[3], kBanterEnemyTypeSlots - 1},
        {g_facts.keySlots.slots[4], kBanterEnemyTypeSlots - 1},
        {g_facts.keySlots.slots[5], kBanterEnemyTypeSlots - 1},
        {g_facts.keySlots.slots[6], kBanterEnemyTypeSlots - 1},
    };
    return sets[which];
}

// Inserts unless the key is new and every slot is taken: a 34th type is dropped (logged once).
void InsertEnemyType(BanterKeySet& set, uint64_t key) {
    // A key the set already holds needs no new slot, so it goes through even when the set is full.
    if (key != 0 && !set.Contains(key) && set.Count() >= set.SlotCount()) {
        if (!g_facts.enemySetFullLogged)
            tb::DebugPrintf("banter: more than %u enemy types at once; the rest are not listed\n",
                            kBanterEnemyTypeSlots);
        g_facts.enemySetFullLogged = true;
        return;
    }
    set.InsertKey(key);
}

template <class Fn> void ForEachKey(const BanterKeySet& set, Fn&& fn) {
    for (const auto& at : set) fn(at.KeyOf());
}

// The target is cleared first, so both arguments must not be the same set: its keys would be gone
// before they were read.
void CopyKeys(BanterKeySet& to, const BanterKeySet& from) {
    to.Clear();
    ForEachKey(from, [&](uint64_t key) { to.InsertKey(key); });
}

uint64_t Hash(const char* name) {
    return StringHash64NoCase(name);
}

// The value must already be in its tagged form, or be a fact set index, which is stored as it is.
void AddFact(BanterFactList& list, const char* name, int64_t value) {
    list.Append(Fact{Hash(name), value, kFactPermanent});
}

float Distance(const BanterVec3& a, const BanterVec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Dot(const BanterVec3& a, const BanterVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

BanterVec3 Sub(const BanterVec3& a, const BanterVec3& b) {
    return BanterVec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// A zero vector gives a zero vector instead of a division by zero. Written as a negated test, the
// check also catches a NaN length.
BanterVec3 Normalised(const BanterVec3& v) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f)) return BanterVec3{};
    return BanterVec3{v.x / length, v.y / length, v.z / length};
}

// A creature without a positive maximum health counts as having none left, which also avoids the
// division by zero.
float HealthRatio(const BanterCreatureInfo& info) {
    return info.maxHealth > 0.0f ? info.health / info.maxHealth : 0.0f;
}

bool CompanionIncapacitated() {
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (Banter_CompanionCreature() == 0) return false;
    if (hooks.companionStateKey == nullptr) {
        BanterSeam(eBanterSeam::kMovement);
        return false;
    }
    return hooks.companionStateKey() == Hash("INCAPACITATED");
}

bool InCinematic() {
    return Movie_CoversScreen();
}

BanterEncounterState Encounters() {
    BanterEncounterState state;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.encounters == nullptr)
        BanterSeam(eBanterSeam::kAI);
    else
        hooks.encounters(&state);
    return state;
}

// Both axes are filled in either way, so a caller may ignore the result. When the hook answers
// false, anything it wrote is replaced by the fallback axes.
bool MainView(BanterVec3* x, BanterVec3* z) {
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.mainView == nullptr || !hooks.mainView(x, z)) {
        if (hooks.mainView == nullptr) BanterSeam(eBanterSeam::kCamera);
        // No view: the identity's axes.
        *x = BanterVec3{1.0f, 0.0f, 0.0f};
        *z = BanterVec3{0.0f, 0.0f, 1.0f};
        return false;
    }
    return true;
}

} // namespace

// Fact sets

uint32_t FactSet_Take() {
    // The lowest free index is taken. The count is reset here, not on release, so a reused set
    // starts empty although its old values are still in the array.
    for (uint32_t i = 0; i < kFactSetCount; ++i)
        if (!g_facts.sets.used[i]) {
            g_facts.sets.used[i] = true;
            g_facts.sets.counts[i] = 0;
            return i;
        }
    return kFactSetNone;
}

void FactSet_Release(uint32_t index) {
    if (index < kFactSetCount) g_facts.sets.used[index] = false;
}

// Every index handed out so far becomes invalid, including those inside fact lists already built.
// Those lists need rebuilding before their list-valued facts are tested again.
void FactSet_ReleaseAll() {
    std::memset(g_facts.sets.used, 0, sizeof g_facts.sets.used);
}

// An index outside the pool or not taken reads as an empty set. The count is a snapshot, so values
// appended later are not seen through an earlier result.
FactSet FactSet_Get(uint32_t index) {
    if (index >= kFactSetCount || !g_facts.sets.used[index]) return FactSet{nullptr, 0};
    return FactSet{g_facts.sets.values[index], g_facts.sets.counts[index]};
}

// A full set drops the value and answers false. Duplicates are not looked for and take a place
// each.
bool FactSet_Append(uint32_t index, int64_t value) {
    if (index >= kFactSetCount || !g_facts.sets.used[index]) return false;
    uint32_t& count = g_facts.sets.counts[index];
    if (count >= kFactSetCapacity) return false;
    g_facts.sets.values[index][count++] = value;
    return true;
}

uint32_t FactSet_FromKeySet(const BanterKeySet& keys) {
    const uint32_t set = FactSet_Take();
    if (set == kFactSetNone) return set;
    ForEachKey(keys, [&](uint64_t key) { FactSet_Append(set, FactValue_FromHash(key)); });
    return set;
}

// Without the hook the answer is still a taken, empty set, so the fact names a real set that holds
// nothing.
uint32_t FactSet_CreaturePickups(uint64_t creature) {
    const uint32_t set = FactSet_Take();
    if (set == kFactSetNone) return set;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.creaturePickups == nullptr) {
        BanterSeam(eBanterSeam::kPickups);
        return set;
    }
    // 4 groups of 16 slots.
    int32_t pickups[64];
    // The clamp keeps the loop inside the buffer whatever the hook answers: -1 gives an empty set,
    // 70 reads 64 entries.
    const int32_t n = std::clamp(hooks.creaturePickups(creature, pickups, 64), 0, 64);
    for (int32_t i = 0; i < n; ++i) FactSet_Append(set, FactValue_FromInt(pickups[i]));
    return set;
}

uint32_t FactSet_LoadedLevels() {
    const uint32_t set = FactSet_Take();
    if (set == kFactSetNone) return set;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.loadedLevelNames == nullptr) return set;
    const char* names[64];
    const int32_t n = std::clamp(hooks.loadedLevelNames(names, 64), 0, 64);
    // A null or empty name is stored as hash value 0 without being hashed, so it still takes up an
    // entry.
    for (int32_t i = 0; i < n; ++i)
        FactSet_Append(set,
                       FactValue_FromHash(names[i] != nullptr && names[i][0] != '\0' ? Hash(names[i]) : 0));
    return set;
}

// A value past the last set falls back to the current enemies, so the reference is always to a
// real set.
BanterKeySet& Banter_EnemySet(eBanterEnemySet which) {
    return EnemySet(which < kEnemySetCount ? which : kEnemiesCurrent);
}

// Global, world and general facts

criteria_resolution::BanterFactList& Banter_GlobalFacts() {
    return g_facts.globalList;
}

criteria_resolution::BanterFactList& Banter_WorldFacts() {
    return g_facts.worldList;
}

void Banter_BuildGlobalFacts(float dt) {
    // While paused or without a player, the whole step is skipped: the previous facts stay
    // readable and the timers stand still.
    if (Banter_GamePaused() || !Banter_PlayerExists()) return;
    // The enemy sets and timers are brought up to date first because the facts below are read from
    // them. In the other order they would lag one build behind.
    Banter_UpdateCurrentEnemies();
    Banter_UpdateCombatTimers(dt);
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    BanterCreatureInfo hero;
    Banter_CreatureInfo(Banter_HeroCreature(), &hero);
    BanterCreatureInfo companion;
    const bool hasCompanion = Banter_CreatureInfo(Banter_CompanionCreature(), &companion);
    const BanterEncounterState encounters = Encounters();
    int32_t cine = 0;
    // When the hook answers false, the number is set back to 0, so nothing it may have written
    // reaches the fact.
    if (hooks.completedCineNumber == nullptr)
        BanterSeam(eBanterSeam::kLevelEntities);
    else if (!hooks.completedCineNumber(&cine))
        cine = 0;
    bool inCombat = false;
    if (hooks.inCombat == nullptr)
        BanterSeam(eBanterSeam::kAI);
    else
        inCombat = hooks.inCombat();
    float boat = -1.0f;
    if (hooks.timeInBoat == nullptr)
        BanterSeam(eBanterSeam::kVehicles);
    else
        boat = hooks.timeInBoat();
    uint64_t weapon = 0;
    float idle = 0.0f;
    bool synch = false;
    if (hooks.heroWeapon == nullptr || hooks.playerIdleTime == nullptr || hooks.playerInSynch == nullptr)
        BanterSeam(eBanterSeam::kCreatures);
    if (hooks.heroWeapon != nullptr) weapon = hooks.heroWeapon();
    if (hooks.playerIdleTime != nullptr) idle = hooks.playerIdleTime();
    if (hooks.playerInSynch != nullptr) synch = hooks.playerInSynch();
    uint64_t behaviour = 0;
    // The behaviour is asked for only with a companion present. Otherwise the fact holds hash 0.
    if (hasCompanion) {
        if (hooks.companionContextBehaviour == nullptr)
            BanterSeam(eBanterSeam::kAI);
        else
            behaviour = hooks.companionContextBehaviour();
    }

    BanterFactList& list = g_facts.globalList;
    // The first fact of a name decides a criterion, so without this clear the values of the last
    // build would win over those appended now.
    list.Clear();
    AddFact(list, "Hero Health", FactValue_Percent(HealthRatio(hero)));
    AddFact(list, "Hero Distance to Son",
            FactValue_Number(hasCompanion ? Distance(companion.position, hero.position)
                                          : kBanterNoCompanionDistance));
    AddFact(list, "Hero Weapon", FactValue_FromHash(weapon));
    AddFact(list, "Number of Active Enemies", FactValue_FromInt(g_facts.activeEnemies));
    AddFact(list, "In Combat", FactValue_FromBool(inCombat));
    AddFact(list, "Time in Boat", FactValue_Number(boat));
    AddFact(list, "Story Time Allowed", FactValue_FromBool(StoryTime_Allowed()));
    // Rolled once per build, so all rules tested before the next build see the same number.
    AddFact(list, "Per Frame Dice Roll", FactValue_Number(Banter_RandomPercent()));
    AddFact(list, "Time in Combat", FactValue_Number(g_facts.timeInCombat));
    AddFact(list, "Time Since Combat", FactValue_Number(g_facts.timeSinceCombat));
    AddFact(list, "Time In Encounter", FactValue_Number(g_facts.timeInEncounter));
    AddFact(list, "Time Idle", FactValue_Number(idle));
    AddFact(list, "On Last Wave Of Encounter", FactValue_FromBool(encounters.combat && encounters.lastWave));
    AddFact(list, "Completed Cine Number", FactValue_FromInt(cine));
    AddFact(list, "Son Incapacitated", FactValue_FromBool(hasCompanion && CompanionIncapacitated()));
    AddFact(list, "In Cinematic", FactValue_FromBool(InCinematic()));
    AddFact(list, "Son Context Behavior", FactValue_FromHash(behaviour));
    AddFact(list, "Player In Synch", FactValue_FromBool(synch));
    // The set's index itself is the value; the Contains operation reads it from the low 32 bits.
    // Clearing the list does not give the set back.
    AddFact(list, "Enemy Type List", FactSet_FromKeySet(EnemySet(kEnemiesCurrent)));
    AddFact(list, "Recent Enemy List Any Fight", FactSet_FromKeySet(EnemySet(kEnemiesAnyFight)));
    AddFact(list, "Recent Enemy List All Fights", FactSet_FromKeySet(EnemySet(kEnemiesAllFights)));
    AddFact(list, "Enemy Types Last Fight", FactSet_FromKeySet(EnemySet(kEnemiesLastFight)));
    AddFact(list, "Time Since Banter Played", FactValue_Number(Banter_IdleTime()));
    AddFact(list, "Level Wad List", FactSet_LoadedLevels());
}

void Banter_BuildWorldFacts() {
    g_facts.worldList = BanterFactList(g_facts.world, kBanterWorldFactStorage, kBanterWorldFactCapacity,
                                       g_facts.globalList, FactStore_GetList());
    // The general list was copied from the old world list, so it must be made again on the next
    // request.
    g_facts.generalValid = false;
}

// Without a trigger this is the world list itself. With one, the merged copy is made on first use
// and kept until the trigger list's address changes or the world facts are rebuilt. Changes made
// inside the same trigger list are not noticed before then. The copy is shared, so a reference
// kept across a change of trigger shows the new trigger's facts.
const criteria_resolution::FactList& Banter_GetGeneralFacts() {
    const criteria_resolution::FactList* trigger = Banter_GetCurrentTriggerFacts();
    if (trigger == nullptr) return g_facts.worldList;
    if (!g_facts.generalValid || g_facts.generalFor != trigger) {
        BanterFactList& copy = g_facts.generalList;
        copy.Clear();
        copy.capacity = kBanterWorldFactStorage;
        copy.AppendAll(g_facts.worldList);
        // Applied after the world facts are in place and only to the copy, so the world list keeps
        // its own values for use without a trigger.
        copy.ApplyAll(*trigger);
        g_facts.generalFor = trigger;
        g_facts.generalValid = true;
    }
    return g_facts.generalList;
}

// Tracked creatures

void Banter_TrackCreature(uint64_t creature) {
    // Handle 0 means no creature and is ignored. Other handles are not compared with those already
    // tracked, so a caller should add a creature once.
    if (creature == 0) return;
    if (g_facts.trackedCount >= kBanterTrackedCreatureCount) {
        if (!g_facts.refusedLogged)
            tb::DebugPrintf("banter: %d creatures are tracked already; more are refused\n",
                            kBanterTrackedCreatureCount);
        g_facts.refusedLogged = true;
        return;
    }
    BanterTrackedCreature& record = g_facts.tracked[g_facts.trackedCount++];
    record = BanterTrackedCreature{};
    record.creature = creature;
    record.spawnTime = Banter_GameTime();
    Banter_TakeCreatureFactList(&record);
}

// Searches from the cursor and wraps around, so a slot just released is not the first to be
// reused. With the cursor at 0 and slot 0 taken, slot 1 is given out and the cursor moves to 2.
// The record must not hold a slot already, since its index is overwritten without a release. With
// no slot free it stays -1.
void Banter_TakeCreatureFactList(BanterTrackedCreature* record) {
    record->factSlot = -1;
    for (int32_t step = 0; step < kBanterTrackedCreatureCount; ++step) {
        const int32_t slot = (g_facts.slotCursor + step) % kBanterTrackedCreatureCount;
        if (g_facts.slotUsed[slot]) continue;
        g_facts.slotUsed[slot] = true;
        g_facts.slotCursor = (slot + 1) % kBanterTrackedCreatureCount;
        // A new list of size 0 over the slot's storage, so facts of the slot's previous creature
        // cannot be read.
        g_facts.creatureLists[slot] =
            BanterFactList(g_facts.creatureFacts[slot], 0, kBanterCreatureFactCount);
        record->factSlot = slot;
        return;
    }
}

void Banter_ReleaseCreatureFactList(BanterTrackedCreature* record) {
    // -1 means no slot, which makes a second release do nothing.
    if (record->factSlot == -1) return;
    TB_ASSERT(record->factSlot >= 0 && record->factSlot < kBanterTrackedCreatureCount,
              "banter: a tracked creature holds fact slot %d", record->factSlot);
    // The range is tested again so that a bad index cannot write outside slotUsed if execution
    // continues past the assert.
    if (record->factSlot >= 0 && record->factSlot < kBanterTrackedCreatureCount)
        g_facts.slotUsed[record->factSlot] = false;
    record->factSlot = -1;
}

int32_t Banter_CompareDistance(const BanterTrackedCreature& a, const BanterTrackedCreature& b) {
    return a.distance < b.distance ? -1 : (b.distance < a.distance ? 1 : 0);
}

// Refreshes or drops each creature, then sorts nearest first. Records move in both steps, so
// record pointers and a running First/Next walk do not survive this call.
void Banter_UpdateTrackedCreatures() {
    for (int32_t i = 0; i < g_facts.trackedCount;) {
        BanterTrackedCreature& record = g_facts.tracked[i];
        BanterCreatureInfo info;
        if (Banter_CreatureInfo(record.creature, &info) && info.aiOrPlayerControlled) {
            Banter_BuildCreatureFacts(&record, info);
            ++i;
            continue;
        }
        // The slot is released before the last record overwrites this one, or its index would be
        // lost. The loop index stays put so the moved record is examined too: with three tracked
        // and the first gone, record 2 moves to 0, the count becomes 2, and index 0 is looked at
        // again.
        Banter_ReleaseCreatureFactList(&record);
        record = g_facts.tracked[--g_facts.trackedCount];
        g_facts.tracked[g_facts.trackedCount] = BanterTrackedCreature{};
    }
    // Sorting comes after the loop because the distances are refreshed there.
    std::sort(g_facts.tracked, g_facts.tracked + g_facts.trackedCount,
              [](const BanterTrackedCreature& a, const BanterTrackedCreature& b) {
                  return Banter_CompareDistance(a, b) < 0;
              });
}

// Sorts an offset into one of six named directions, height first. With viewX (1,0,0) and viewZ
// (0,0,1), forward is (0,0,-1). The offset (3,0,-1) has a cosine of about 0.32 and a positive
// side, hence "Right". The offset (0,4,-1) is "Above" although it also lies ahead. A zero offset
// gives "Left".
uint64_t Banter_Direction(const BanterVec3& offset, const BanterVec3& viewX, const BanterVec3& viewZ,
                          bool* front180) {
    const BanterVec3 d = Normalised(offset);
    // The view looks along its negative z axis. Height is removed so that tilting the camera does
    // not change the result. Looking straight up or down leaves nothing to normalise, so the full
    // axis is used then.
    BanterVec3 forward{-viewZ.x, 0.0f, -viewZ.z};
    if (Dot(forward, forward) <= 1e-30f) forward = BanterVec3{-viewZ.x, -viewZ.y, -viewZ.z};
    forward = Normalised(forward);
    const float c = Dot(d, forward);
    // Written before the height tests return, so creatures above or below get a valid answer as
    // well.
    if (front180 != nullptr) *front180 = c > 0.0f;
    if (offset.y > 3.5f) return Hash("Above");
    if (offset.y < -3.5f) return Hash("Below");
    // The limits are cosines: 0.7071 is 45 degrees from forward and -0.1736 is 100 degrees. The
    // sides therefore cover 45 to 100 degrees, and the rest is behind.
    if (c > 0.70710677f) return Hash("In Front");
    if (c >= -0.17364813f) return Dot(d, viewX) > 0.0f ? Hash("Right") : Hash("Left");
    return Hash("Behind");
}

void Banter_BuildCreatureFacts(BanterTrackedCreature* record, const BanterCreatureInfo& creature) {
    const uint64_t heroHandle = Banter_HeroCreature();
    BanterCreatureInfo hero;
    const bool hasHero = Banter_CreatureInfo(heroHandle, &hero);
    // Without a hero the distance is 0, which sorts the creature among the nearest.
    record->distance = hasHero ? Distance(creature.position, hero.position) : 0.0f;

    uint64_t direction = Hash("Far Away");
    bool front180 = false;
    if (hasHero) {
        BanterVec3 viewX, viewZ;
        MainView(&viewX, &viewZ);
        direction = Banter_Direction(Sub(creature.position, hero.position), viewX, viewZ, &front180);
    }
    BanterCreatureInfo companion;
    const bool hasCompanion = Banter_CreatureInfo(Banter_CompanionCreature(), &companion);
    const BanterVec3 sonForward{-companion.zAxis.x, -companion.zAxis.y, -companion.zAxis.z};
    // A plain half-space test: anything ahead of the companion's negative z axis passes. Distance
    // and obstacles play no part.
    const bool visibleToSon =
        hasCompanion && Dot(Sub(creature.position, companion.position), sonForward) > 0.0f;

    // Time on camera adds up over separate glimpses and is not lowered when the creature leaves
    // the view: 0.6 and later 0.5 make 1.1, which passes the limit of 1 below.
    if (creature.onCamera) record->noticedTime += Banter_GameTimeStep();
    // A creature that has had a callout is held at 2, above that limit, so it counts as noticed
    // whether or not it was on camera.
    if (record->lastCalloutTime > 0.0f) record->noticedTime = 2.0f;
    BanterCreatureInfo target;
    const bool hasTarget = Banter_CreatureInfo(creature.targetHandle, &target);
    const float now = Banter_GameTime();

    // Distance and noticed time are updated before this exit because sorting and later updates
    // need them even for a record without a fact list.
    if (record->factSlot < 0) return;
    BanterFactList& list = g_facts.creatureLists[record->factSlot];
    list.Clear();
    AddFact(list, "Health Percent", FactValue_Percent(HealthRatio(creature)));
    AddFact(list, "Creature Type", FactValue_FromHash(creature.typeHash));
    AddFact(list, "Active Weapon", FactValue_FromInt(creature.primaryWeaponFlags));
    AddFact(list, "Distance to Hero", FactValue_Number(record->distance));
    AddFact(list, "Direction from Hero", FactValue_FromHash(direction));
    AddFact(list, "Is in front of Hero 180", FactValue_FromBool(hasHero && front180));
    AddFact(list, "Visible to Son", FactValue_FromBool(visibleToSon));
    AddFact(list, "On Camera", FactValue_FromBool(creature.onCamera));
    AddFact(list, "Has Been Noticed", FactValue_FromBool(record->noticedTime > 1.0f));
    AddFact(list, "Pickup List", FactSet_CreaturePickups(record->creature));
    AddFact(list, "Hostile to Player",
            FactValue_FromBool(hasHero && record->creature != heroHandle &&
                               Banter_Hostile(creature.team, hero.team)));
    AddFact(list, "Target Creature Type", FactValue_FromHash(hasTarget ? target.typeHash : 0));
    // Despite the name, the fact holds the time elapsed since the callout: one made at 40 reads 12
    // when the clock is at 52.
    AddFact(list, "Last Callout Time", FactValue_Number(now - record->lastCalloutTime));
    AddFact(list, "Last Callout Name", FactValue_FromHash(record->lastCalloutName));
    // True while the hero has an active move and targets this creature; whether a blow landed is
    // not considered.
    AddFact(list, "Attacked By Player",
            FactValue_FromBool(hasHero && hero.activeMove && hero.targetHandle == record->creature));
    AddFact(list, "Time Since Spawn", FactValue_Number(now - record->spawnTime));
}

// Only the record changes here. The creature's facts show the callout after their next build. A
// creature that is not tracked is ignored.
void Banter_RecordCallout(uint64_t creature, uint64_t callout) {
    for (int32_t i = 0; i < g_facts.trackedCount; ++i)
        if (g_facts.tracked[i].creature == creature) {
            g_facts.tracked[i].lastCalloutTime = Banter_GameTime();
            g_facts.tracked[i].lastCalloutName = callout;
            return;
        }
}

// Null covers three cases: handle 0, a creature that is not tracked, and one without a slot. The
// list belongs to the slot, so once the creature is dropped the pointer may show another
// creature's facts.
const criteria_resolution::BanterFactList* Banter_FindCreatureFacts(uint64_t creature) {
    if (creature == 0) return nullptr;
    for (int32_t i = 0; i < g_facts.trackedCount; ++i) {
        const BanterTrackedCreature& record = g_facts.tracked[i];
        if (record.creature != creature) continue;
        return record.factSlot >= 0 ? &g_facts.creatureLists[record.factSlot] : nullptr;
    }
    return nullptr;
}

BanterTrackedCreature* Banter_FirstTrackedCreature() {
    // Record 0 is returned right here, so the next call continues at 1. There is one cursor for
    // all callers, so walks cannot be nested.
    g_facts.iteration = 1;
    return g_facts.trackedCount > 0 ? &g_facts.tracked[0] : nullptr;
}

BanterTrackedCreature* Banter_NextTrackedCreature() {
    if (g_facts.iteration >= g_facts.trackedCount) return nullptr;
    return &g_facts.tracked[g_facts.iteration++];
}

int32_t Banter_TrackedCreatureCount() {
    return g_facts.trackedCount;
}

BanterTrackedCreature* Banter_TrackedCreatureAt(int32_t index) {
    return index >= 0 && index < g_facts.trackedCount ? &g_facts.tracked[index] : nullptr;
}

// Combat and enemies

bool Banter_IsHostileToParty(uint64_t creature, const BanterCreatureInfo& info) {
    // A creature counts only while alive and targeting someone other than itself. Being of a
    // hostile team is not enough: its target must be the player or the companion.
    if (info.deadOrDying || info.targetHandle == 0 || info.targetHandle == creature) return false;
    BanterCreatureInfo target;
    if (!Banter_CreatureInfo(info.targetHandle, &target)) return false;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    goGameObject* companion = nullptr;
    if (hooks.companionObject != nullptr) companion = hooks.companionObject();
    // The null test matters: without it, a missing companion would match any target whose object
    // is null.
    if (!target.playerControlled && (companion == nullptr || target.object != companion)) return false;
    return Banter_Hostile(info.team, target.team);
}

// Counts creatures but lists types: three enemies of one type make a count of 3 and one key. The
// count also rises when a full set drops the type.
void Banter_UpdateCurrentEnemies() {
    BanterKeySet& current = EnemySet(kEnemiesCurrent);
    current.Clear();
    g_facts.activeEnemies = 0;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.creatures == nullptr) {
        BanterSeam(eBanterSeam::kCreatures);
        return;
    }
    uint64_t handles[256];
    const int32_t n = std::clamp(hooks.creatures(handles, 256), 0, 256);
    for (int32_t i = 0; i < n; ++i) {
        BanterCreatureInfo info;
        if (!Banter_CreatureInfo(handles[i], &info) || !Banter_IsHostileToParty(handles[i], info)) continue;
        InsertEnemyType(current, info.typeHash);
        // This set is not cleared here. It gathers types over the whole fight until
        // Banter_EndFightSummary moves it on.
        InsertEnemyType(EnemySet(kEnemiesThisFight), info.typeHash);
        ++g_facts.activeEnemies;
    }
}

void Banter_UpdateCombatTimers(float dt) {
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    const bool inCombat = hooks.inCombat != nullptr && hooks.inCombat();
    if (inCombat) {
        // Raising the timer to 0 first keeps the -1 marker out of the sum: a first step of 0.1
        // gives 0.1, not -0.9.
        g_facts.timeInCombat = std::max(g_facts.timeInCombat, 0.0f) + dt;
        g_facts.timeSinceCombat = -1.0f;
    } else {
        g_facts.timeSinceCombat = std::max(g_facts.timeSinceCombat, 0.0f) + dt;
        g_facts.timeInCombat = -1.0f;
    }
    if (Encounters().combat) {
        g_facts.timeInEncounter = std::max(g_facts.timeInEncounter, 0.0f) + dt;
        // Keeps the length of the last encounter after the running timer falls back to -1. The
        // next encounter overwrites it from its first step.
        g_facts.lastEncounterCombatTime = g_facts.timeInEncounter;
    } else {
        g_facts.timeInEncounter = -1.0f;
    }
}

// Moves the fight history on by one and rebuilds the two summaries. It should run once per fight,
// since an extra call pushes in an empty fight and loses the oldest.
void Banter_EndFightSummary() {
    // Oldest first, so each set is saved before it is overwritten. With A, B, C as oldest, older
    // and last and D just fought, the result is B, C, D. In the reverse order D would end up in
    // all three.
    CopyKeys(EnemySet(kEnemiesOldestFight), EnemySet(kEnemiesOlderFight));
    CopyKeys(EnemySet(kEnemiesOlderFight), EnemySet(kEnemiesLastFight));
    CopyKeys(EnemySet(kEnemiesLastFight), EnemySet(kEnemiesThisFight));
    EnemySet(kEnemiesThisFight).Clear();
    // Types are added from the latest fight backwards, so when space runs out it is the older
    // fights' types that are left out.
    BanterKeySet& any = EnemySet(kEnemiesAnyFight);
    any.Clear();
    // The union of three sets of 33 may not fit 33 slots: what does not is dropped.
    for (int which : {kEnemiesLastFight, kEnemiesOlderFight, kEnemiesOldestFight})
        ForEachKey(EnemySet(which), [&](uint64_t key) { InsertEnemyType(any, key); });
    BanterKeySet& all = EnemySet(kEnemiesAllFights);
    all.Clear();
    // Only types met in all three fights are kept, so the set stays empty until three fights have
    // been recorded. It is a subset of the last fight's set and needs no check for a full set.
    ForEachKey(EnemySet(kEnemiesLastFight), [&](uint64_t key) {
        if (EnemySet(kEnemiesOlderFight).Contains(key) && EnemySet(kEnemiesOldestFight).Contains(key))
            all.InsertKey(key);
    });
}

int32_t Banter_ActiveEnemyCount() {
    return g_facts.activeEnemies;
}

float Banter_LastEncounterCombatTime() {
    return g_facts.lastEncounterCombatTime;
}

// Small services

float Banter_RandomPercent() {
    return Ranmar_Uniform() * 100.0f;
}

bool StoryTime_Allowed() {
    return g_facts.storyTimeBlocks <= 0;
}

// True lowers the block count and false raises it, so each block needs a matching allow. The count
// may go below 0, and an extra allow then cancels a later block: from -1, one block gives 0, and
// story time is still allowed.
void StoryTime_Block(bool allow) {
    g_facts.storyTimeBlocks += allow ? -1 : 1;
}

void StoryTime_Reset() {
    g_facts.storyTimeBlocks = 0;
}

int32_t StoryTime_Count() {
    return g_facts.storyTimeBlocks;
}

// Takes the count as given, negative values included, so a number read with StoryTime_Count can be
// put back unchanged.
void StoryTime_SetCount(int32_t count) {
    g_facts.storyTimeBlocks = count;
}

// Only a flag is set, so several requests before the next run lead to a single upgrade.
void Banter_RequestPickupUpgrade() {
    g_facts.pickupUpgradeRequested = true;
}

void Banter_RunPickupUpgrade() {
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.inventoryExists == nullptr || hooks.autoUpgradePickups == nullptr) {
        BanterSeam(eBanterSeam::kPickups);
        return;
    }
    // Without an inventory the request stays pending and is served by a later call.
    if (!hooks.inventoryExists() || !g_facts.pickupUpgradeRequested) return;
    // Cleared before the hook runs, so a request made during the upgrade is kept for the next run.
    g_facts.pickupUpgradeRequested = false;
    hooks.autoUpgradePickups();
}

// Returns the state to its starting values. Record and fact list pointers handed out earlier must
// not be used afterwards.
void BanterFacts_Reset() {
    FactSet_ReleaseAll();
    for (int which = 0; which < kEnemySetCount; ++which) EnemySet(which).Clear();
    g_facts.globalList.Clear();
    g_facts.worldList.Clear();
    g_facts.generalList.Clear();
    g_facts.generalValid = false;
    g_facts.generalFor = nullptr;
    g_facts.trackedCount = 0;
    g_facts.iteration = 0;
    for (BanterTrackedCreature& record : g_facts.tracked) record = BanterTrackedCreature{};
    // All slots are freed at once, as the records that held them were just wiped. The creature
    // lists keep their old contents, which is harmless because taking a slot starts a new list.
    std::memset(g_facts.slotUsed, 0, sizeof g_facts.slotUsed);
    g_facts.slotCursor = 0;
    g_facts.refusedLogged = false;
    g_facts.timeInCombat = -1.0f;
    g_facts.timeSinceCombat = -1.0f;
    g_facts.timeInEncounter = -1.0f;
    g_facts.lastEncounterCombatTime = 0.0f;
    g_facts.activeEnemies = 0;
    g_facts.enemySetFullLogged = false;
    g_facts.storyTimeBlocks = 0;
    g_facts.pickupUpgradeRequested = false;
}
