/*
 * Keeps the live state of encounters in fixed tables inside one manager: encounters, member
 * creatures, waves, prestream requests and repopulation records. Queued messages change that state
 * through EncounterManager_Execute, which EncounterSystem_Init installs as the queue's executor,
 * and EncounterManager_Update does the per-frame work on it. Facts about the game, and effects on
 * it, go through the callbacks in g_world; a missing callback gives a default answer or no effect.
 * Members and waves point at their encounter record, so they are released before that record is
 * reset.
 */
#include "gameplay/ai/encounter/encounter_manager.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Null before EncounterSystem_Init and after shutdown. Helpers such as FindElement and ReleaseSlot
// dereference it unchecked, so their callers must know that it exists; a record found by
// FindByHash already proves that.
constinit EncounterManager* g_manager = nullptr;
// Borrowed, not owned: the table has to stay alive for as long as it is set. Both the table and
// its single callbacks may be null, which is why the wrappers below test for both.
constinit const EncounterWorld* g_world = nullptr;
constinit EncounterTotals g_totals{};
RanmarState g_random{};
bool g_randomSeeded = false;

constexpr const char* kNoEncounter = "No_Encounter_Found";
constexpr const char* kNoCreature = "No Creature Found";
constexpr uint64_t kGlobalEncounterHash = StringHash64NoCase("GLOBAL_ENC");
constexpr uint64_t kDecapVariantHash = StringHash64NoCase("damageState_p5_decap");

// A payload name may come without its terminator (a foreign record): hash at most 63 characters.
uint64_t NameHash(const char* name) {
    return name != nullptr ? StringHash64NoCaseN(name, kEncounterNameBytes - 1) : 0;
}

// Names out of payloads are copied terminated before any use.
struct SafeName {
    char text[kEncounterNameBytes];
    explicit SafeName(const char* source) { EncounterName_Copy(text, source); }
};

bool InUse(const EncounterRecord& record) {
    return (record.flags & kEncounterInUse) != 0;
}
bool SlotInUse(const EncounterMember& slot) {
    return (slot.flags & kEncounterMemberInUse) != 0;
}
// Relies on the finished states standing together in the enum. A new finished state has to be
// placed between these two, or Start() will treat its encounter as still running.
bool Finished(const EncounterRecord& record) {
    return record.state >= EncounterState::Finished_Successfully &&
           record.state <= EncounterState::Finished_ForceEnded;
}
// A paused encounter is not active, so EncounterManager_Update leaves its times, leash flag and
// level of detail as they were.
bool Active(const EncounterRecord& record) {
    return record.state == EncounterState::Active_OutOfCombat ||
           record.state == EncounterState::Active_InCombat;
}

// The output is cleared before the first test, so a refused id leaves default values and not those
// of the creature looked up before. An id without kGoIdValid is turned away without asking the
// world.
bool Resolve(uint64_t creature, EncounterCreatureInfo* info) {
    *info = EncounterCreatureInfo{};
    if ((creature & kGoIdValid) == 0) return false;
    return g_world != nullptr && g_world->resolveCreature != nullptr &&
           g_world->resolveCreature(creature, info, g_world->user);
}
const void* FindZone(const char* name) {
    if (name == nullptr || name[0] == '\0' || g_world == nullptr || g_world->findLeashZone == nullptr)
        return nullptr;
    return g_world->findLeashZone(name, g_world->user);
}
void CallHook(uint64_t creature, const char* hook, const char* argument) {
    if (g_world != nullptr && g_world->callHook != nullptr)
        g_world->callHook(creature, hook, argument, g_world->user);
}
void SetAIZone(uint64_t creature, const void* zone) {
    if (g_world != nullptr && g_world->setAILeashZone != nullptr)
        g_world->setAILeashZone(creature, zone, g_world->user);
}
bool PlayerPosition(float out[3]) {
    return g_world != nullptr && g_world->playerPosition != nullptr &&
           g_world->playerPosition(out, g_world->user);
}
bool ZoneContains(const void* zone, const float point[3]) {
    return zone != nullptr && g_world != nullptr && g_world->zoneContains != nullptr &&
           g_world->zoneContains(zone, point, g_world->user);
}
// -1 stands for no known level. The repopulation code ignores negative ids, so an encounter whose
// level cannot be identified leaves no trace there.
int32_t LevelIdOf(const void* level) {
    if (level == nullptr) return -1;
    return g_world != nullptr && g_world->levelId != nullptr ? g_world->levelId(level, g_world->user) : -1;
}
// The level comes out of the handle itself, as its pool id, so this works even for a creature that
// can no longer be resolved.
int32_t CreatureLevelId(uint64_t creature) {
    return GameObjectId_Unpack(creature).poolId;
}

// The generator seeds itself on first use unless EncounterManager_SeedRandom came earlier. The
// fixed default seeds make the sequence the same from run to run.
float Uniform() {
    if (!g_randomSeeded) {
        Ranmar_Init(&g_random, 1802, 9373);
        g_randomSeeded = true;
    }
    return Ranmar::Next(&g_random);
}

// Hash 0 is what NameHash gives for a null name, so it is refused here instead of being compared
// with the records. A result also guarantees that g_manager is set.
EncounterRecord* FindByHash(uint64_t hash) {
    if (g_manager == nullptr || hash == 0) return nullptr;
    for (EncounterRecord& record : g_manager->encounters)
        if (InUse(record) && record.nameHash == hash) return &record;
    return nullptr;
}

// A wave is identified by its record and its number together, since different encounters use the
// same wave numbers.
EncounterWave* FindElement(const EncounterRecord* record, int32_t wave) {
    for (EncounterWave& element : g_manager->waveElements)
        if ((element.flags & kEncounterWaveInUse) != 0 && element.encounter == record && element.wave == wave)
            return &element;
    return nullptr;
}

// Takes a creature out of its encounter and undoes what its flags had added: the member count, the
// unleashed counts of both record and manager, and the in-combat count. The flags are the proof
// that a creature was counted, so whoever changes a count must change the matching flag too. The
// tests for > 0 keep a counter from going below zero.
void ReleaseSlot(EncounterMember& slot) {
    EncounterRecord* record = slot.encounter;
    if (record != nullptr) {
        if (record->memberCount > 0) --record->memberCount;
        if ((slot.flags & kEncounterMemberUnleashed) != 0) {
            if (record->unleashedCount > 0) --record->unleashedCount;
            if (g_manager->unleashedCount > 0) --g_manager->unleashedCount;
        }
        if ((slot.flags & kEncounterMemberInCombat) != 0 && record->inCombatCount > 0)
            --record->inCombatCount;
    }
    slot.flags = static_cast<uint8_t>(slot.flags & ~(kEncounterMemberUnleashed | kEncounterMemberInCombat));
    slot.Reset();
    // Of the flags, the top two bits at most survive the release. AddCreature keeps the same two
    // bits when it fills the slot again.
    slot.flags = static_cast<uint8_t>(slot.flags & 0xC0u);
}

// Tells the world once how an encounter ended, then marks it as reported so that a later release
// does not repeat it. An encounter that is merely out of combat, or was ended by force, is dropped
// without a report. The other states, Paused and Active_InCombat among them, are reported as they
// stand.
void FinishReport(EncounterRecord& record) {
    if (record.state == EncounterState::Active_OutOfCombat ||
        record.state == EncounterState::Finished_Reported ||
        record.state == EncounterState::Finished_ForceEnded)
        return;
    if (g_world != nullptr && g_world->reportFinished != nullptr)
        g_world->reportFinished(record, g_world->user);
    // The callback receives the record and may have released it, so the state is written only if
    // the record is still in use.
    if (InUse(record)) record.state = EncounterState::Finished_Reported;
}

// The order matters. Slots and waves hold pointers to the record and ReleaseSlot writes to its
// counters, so they go first; the report needs the record's name and state, so it comes before the
// reset.
void ReleaseEncounter(EncounterRecord& record) {
    for (EncounterMember& slot : g_manager->slots)
        if (SlotInUse(slot) && slot.encounter == &record) ReleaseSlot(slot);
    for (EncounterWave& element : g_manager->waveElements)
        if ((element.flags & kEncounterWaveInUse) != 0 && element.encounter == &record) element.Reset();
    FinishReport(record);
    record.Reset();
}

// Fills a record for a new run, whether it was free or held a finished encounter of the same name.
// The payload's state must already be in range, because it is cast to the enum unchecked.
void InitRecord(EncounterRecord& record, const EncounterStartedPayload& payload, const char* name) {
    // The lower five flag bits are dropped before Start() runs, so leash and queue marks from an
    // earlier run do not carry over; 0xFF becomes 0xE0.
    const uint8_t kept = static_cast<uint8_t>(record.flags & 0xE0u);
    record.flags = kept;
    record.Start(name, 0, const_cast<void*>(payload.level), static_cast<EncounterState>(payload.state),
                 payload.repopulation != 0);
    // The hash covers what the payload carried, like every later lookup.
    record.nameHash = NameHash(name);
    record.currentWave = 0;
    // IsAnyEncounterInCombatOnLastWave compares the current wave with this value.
    record.category = payload.waveCount; // the wave count given at start
    EncounterName_Copy(record.leashZoneName, payload.leashZoneName);
}

// --- Repopulation -----------------------------------------------------------------------------

RepopulationRecord* RepopulationOf(int32_t levelId) {
    if (levelId < 0) return nullptr;
    for (RepopulationRecord& record : g_manager->repopulation)
        if (record.levelId == levelId) return &record;
    return nullptr;
}

// Hashes fill the array from the front, so the first 0 marks the end of the list and stopping
// there cannot miss a duplicate further on. A hash already held is written over itself and counts
// as added. False means that the list is full and the name was dropped.
bool AddName(RepopulationRecord& record, uint64_t hash) {
    for (uint64_t& held : record.encounterHashes)
        if (held == 0 || held == hash) {
            held = hash;
            return true;
        }
    return false;
}

// Remembers that an encounter of this level was finished, so that CanSpawnRepopulationEncounter
// refuses it later. The level's own record is used first, then a free one (levelId -1), and at
// last one taken from another level.
void RepopulationOnEnd(int32_t levelId, uint64_t hash) {
    if (levelId < 0) return;
    if (RepopulationRecord* record = RepopulationOf(levelId)) {
        (void)AddName(*record, hash);
        return;
    }
    RepopulationRecord* chosen = nullptr;
    for (RepopulationRecord& record : g_manager->repopulation)
        if (record.levelId == -1) {
            chosen = &record;
            break;
        }
    if (chosen == nullptr) {
        // With no free record, the one with the least time left is given up, as it would have run
        // out soonest. With timers of 500, 20 and 90 the record at 20 is replaced; on a tie the
        // earlier one goes.
        chosen = &g_manager->repopulation[0];
        for (RepopulationRecord& record : g_manager->repopulation)
            if (record.timer < chosen->timer) chosen = &record;
    }
    chosen->Reset();
    chosen->levelId = levelId;
    chosen->encounterHashes[0] = hash;
    chosen->timer = g_manager->repopulationTime;
    // The countdown stays off while the player is still in the level; LevelUnloading turns it on.
    chosen->active = 0;
}

// Adds the hashes of dependent encounters to the level's record, creating one if needed. Unlike
// RepopulationOnEnd it does not push out another level: with no free record the hashes are
// dropped.
void RepopulationOnDependents(const EncounterDependentsPayload& payload) {
    if (payload.levelId < 0) return;
    RepopulationRecord* record = RepopulationOf(payload.levelId);
    if (record == nullptr) {
        for (RepopulationRecord& candidate : g_manager->repopulation)
            if (candidate.levelId == -1) {
                record = &candidate;
                break;
            }
        if (record == nullptr) return;
        record->Reset();
        record->levelId = payload.levelId;
        record->timer = g_manager->repopulationTime;
        record->active = 0;
    }
    for (uint64_t hash : payload.hashes) {
        if (hash == 0) break;
        (void)AddName(*record, hash);
    }
}

// Runs the countdown of levels that have been unloaded. A record starting at 60.2 with a step of
// 0.5 drops to 59.7, and then stands still for as long as its level is loaded. Once the level is
// gone it goes on, and the record is reset when the timer falls below zero, which lets its
// encounters spawn again.
void CountDownRepopulation(float dt) {
    for (RepopulationRecord& record : g_manager->repopulation) {
        if (record.levelId < 0 || record.active == 0) continue;
        const bool loaded = g_world != nullptr && g_world->levelLoaded != nullptr &&
                            g_world->levelLoaded(record.levelId, g_world->user);
        // The last minute waits while the level stays loaded: the player is still near.
        if (record.timer < 60.0f && loaded) continue;
        record.timer -= dt;
        if (record.timer < 0.0f) {
            record.Reset();
            record.timer = 0.0f;
        }
    }
}

// --- Adding creatures --------------------------------------------------------------------------

void AddCreature(const EncounterSpawnedPayload& payload, bool queued) {
    // Puts a creature into the encounter named in the payload, or moves it there. Nothing happens
    // when the encounter is unknown, has no level or its level is unloading, when the creature
    // cannot be resolved, or when the slots are full. A creature already in this encounter keeps
    // its slot and is not counted twice.
    const SafeName name(payload.name);
    EncounterRecord* record = FindByHash(NameHash(name.text));
    if (record == nullptr || record->owner == nullptr) return;
    // A level on its way out is about to release its encounters, so a creature added now would be
    // dropped again at once.
    if (g_world != nullptr && g_world->levelUnloading != nullptr &&
        g_world->levelUnloading(record->owner, g_world->user))
        return;
    EncounterCreatureInfo info;
    if (!Resolve(payload.creature, &info)) return;
    EncounterMember* slot = FindSlot(payload.creature);
    if (slot == nullptr) {
        for (EncounterMember& candidate : g_manager->slots)
            if (!SlotInUse(candidate)) {
                slot = &candidate;
                break;
            }
        if (slot == nullptr) return; // a 41st creature
        ++record->memberCount;
    } else if (slot->encounter != record) {
        // Moving to another encounter: the old one loses the creature.
        ReleaseSlot(*slot);
        ++record->memberCount;
    }
    // The narrowing turns an element of -1 into 0xff, which GetAIQueuedEncounterSpawn turns back
    // into -1.
    slot->Assign(payload.creature, static_cast<int8_t>(payload.wave), static_cast<uint8_t>(payload.element),
                 record, info.name != nullptr ? info.name : kNoCreature);
    slot->flags = static_cast<uint8_t>((slot->flags & 0xC0u) | kEncounterMemberInUse);
    if (info.isAI) {
        if (const void* zone = FindZone(record->leashZoneName)) {
            SetAIZone(payload.creature, zone);
            CallHook(payload.creature, "OnAIReleashed", record->leashZoneName);
        } else {
            // The mark keeps Damage() from counting leash abuse for a creature without a zone.
            // CombatStatus clears it if the zone can be found when the fight starts.
            slot->flags = static_cast<uint8_t>(slot->flags | kEncounterMemberNoLeashZone);
        }
        // This has to follow Assign(), because the match is made on the encounter that the slot
        // points to.
        ClaimPrestreamRequest(slot, info);
    }
    // The slot flag marks the creature, while the record flag lets GetAIQueuedEncounterSpawn
    // return early without walking the slots.
    if (queued) {
        slot->flags = static_cast<uint8_t>(slot->flags | kEncounterMemberQueuedSpawn);
        record->flags = static_cast<uint8_t>(record->flags | kEncounterHasQueuedSpawn);
    }
}

// --- Leash, combat, damage ---------------------------------------------------------------------

void SetInCombat(EncounterRecord& record) {
    if (record.state != EncounterState::Active_InCombat) record.state = EncounterState::Active_InCombat;
}

// Marks a creature as having left its leash and counts it in both its encounter and the manager.
// The abuse count starts again from 0 even when the creature was already unleashed, since that
// line comes before the early return.
void Unleash(uint64_t creature) {
    EncounterMember* slot = FindSlot(creature);
    if (slot == nullptr || slot->encounter == nullptr) return;
    EncounterRecord& record = *slot->encounter;
    record.leashAbuseCount = 0;
    if ((slot->flags & kEncounterMemberUnleashed) != 0) return; // counted once
    slot->flags = static_cast<uint8_t>(slot->flags | kEncounterMemberUnleashed);
    ++record.unleashedCount;
    ++g_manager->unleashedCount;
    EncounterCreatureInfo info;
    if (Resolve(creature, &info) && info.isAI) CallHook(creature, "OnAIUnleashed", nullptr);
}

// Records that the leash zone was left, but only while no creature of the encounter is unleashed.
// Once one is loose the event brings nothing new. ReleashUnleashedEncounterEnemies clears the
// flag.
void LeashExit(uint64_t creature) {
    EncounterMember* slot = FindSlot(creature);
    if (slot == nullptr || slot->encounter == nullptr) return;
    if ((slot->flags & kEncounterMemberUnleashed) != 0 || slot->encounter->unleashedCount != 0) return;
    slot->encounter->flags = static_cast<uint8_t>(slot->encounter->flags | kEncounterLeashZoneExitTriggered);
}

// Keeps the in-combat count and the encounter's state in step with one creature's status. The slot
// flag makes repeated messages harmless: a second "on" or "off" for the same creature changes no
// count.
void CombatStatus(uint64_t creature, bool on) {
    EncounterMember* slot = FindSlot(creature);
    if (slot == nullptr || slot->encounter == nullptr) return;
    EncounterRecord& record = *slot->encounter;
    if (on) {
        // This must be tested before the count goes up, or the first creature would not be
        // recognised as the first. The zone may have become available since the creatures spawned.
        if (record.inCombatCount == 0) {
            // The first one in combat brings back the creatures that found no zone at spawn.
            const void* zone = FindZone(record.leashZoneName);
            for (EncounterMember& other : g_manager->slots) {
                if (!SlotInUse(other) || other.encounter != &record) continue;
                EncounterCreatureInfo info;
                if (!Resolve(other.creature, &info) || !info.isAI) continue;
                const bool hasZone = g_world != nullptr && g_world->aiLeashZone != nullptr &&
                                     g_world->aiLeashZone(other.creature, g_world->user) != nullptr;
                if (hasZone || zone == nullptr) continue;
                SetAIZone(other.creature, zone);
                other.flags = static_cast<uint8_t>(other.flags & ~kEncounterMemberNoLeashZone);
                CallHook(other.creature, "OnAIReleashed", record.leashZoneName);
            }
        }
        if ((slot->flags & kEncounterMemberInCombat) == 0) {
            slot->flags = static_cast<uint8_t>(slot->flags | kEncounterMemberInCombat);
            ++record.inCombatCount;
            SetInCombat(record);
        }
        return;
    }
    if ((slot->flags & kEncounterMemberInCombat) == 0) return;
    slot->flags = static_cast<uint8_t>(slot->flags & ~kEncounterMemberInCombat);
    if (record.inCombatCount > 0) --record.inCombatCount;
    // The encounter calms down only when its last fighter has stopped and the player is outside
    // the leash zone. While the player is inside, the state stays in combat with a count of 0. The
    // zone flag is the one from the last EncounterManager_Update.
    if (record.inCombatCount == 0 && (record.flags & kEncounterPlayerInLeashZone) == 0 &&
        record.state == EncounterState::Active_InCombat)
        record.state = EncounterState::Active_OutOfCombat;
}

// Handles both directions of a hit. When the player strikes a member, the member's encounter
// enters combat and the hit may count as leash abuse. When a member strikes, the amount is added
// to the totals of the creature and of its encounter. If neither side matches, nothing changes.
void Damage(const EncounterDamagePayload& payload) {
    const bool byPlayerController = g_world != nullptr && g_world->isPlayerController != nullptr &&
                                    g_world->isPlayerController(payload.attacker, g_world->user);
    const bool byPlayerObject = g_world != nullptr && g_world->isPlayerObject != nullptr &&
                                g_world->isPlayerObject(payload.attacker, g_world->user);
    if (byPlayerController || byPlayerObject) {
        EncounterMember* victim = FindSlot(payload.victim);
        if (victim == nullptr || victim->encounter == nullptr) return;
        SetInCombat(*victim->encounter);
        // Leash abuse is counted for the player controller alone; a hit by another player object
        // has done its work by starting the combat.
        if (!byPlayerController) return;
        // A creature that is already loose, or has no zone, is not held back by a leash, so
        // hitting it from outside is no abuse.
        if ((victim->flags & (kEncounterMemberUnleashed | kEncounterMemberNoLeashZone)) != 0) return;
        // g_world needs no test here, because byPlayerController can be true only when it is set.
        const void* zone =
            g_world->aiLeashZone != nullptr ? g_world->aiLeashZone(payload.victim, g_world->user) : nullptr;
        float player[3];
        // Counts a hit made while the player stands outside the zone that holds the victim. If the
        // zone or the player's position is unknown, the hit is not counted.
        if (zone != nullptr && PlayerPosition(player) && !ZoneContains(zone, player))
            ++victim->encounter->leashAbuseCount;
        return;
    }
    EncounterMember* attacker = FindSlot(payload.attacker);
    if (attacker == nullptr || attacker->encounter == nullptr || (payload.victim & kGoIdValid) == 0) return;
    // One NaN would spoil the sums for good and travel through End() into g_totals, so a
    // non-finite amount counts as 0.
    const float amount = std::isfinite(payload.amount) ? payload.amount : 0.0f;
    attacker->damageTotal += amount;
    attacker->encounter->damageTotal += amount;
    SetInCombat(*attacker->encounter);
}

// --- Events -------------------------------------------------------------------------------------

void Start(const EncounterStartedPayload& payload) {
    // An encounter is found by name, so a start for a known name does not take a second record. A
    // finished one is set up afresh, while one still running just takes the new state and keeps
    // its members, waves and times. This is also how a paused encounter resumes.
    const SafeName name(payload.name);
    EncounterRecord* record = FindByHash(NameHash(name.text));
    // The value is cast to the enum later, so a number above 9 is replaced by 1 before it gets
    // there.
    const uint8_t state = payload.state <= 9 ? payload.state : 1;
    // The payload belongs to the message and is const, so the corrected state goes into a copy.
    EncounterStartedPayload checked = payload;
    checked.state = state;
    if (record != nullptr) {
        if (Finished(*record)) {
            InitRecord(*record, checked, name.text);
            // Spreads the first level of detail check over 1 to 3 seconds, so that encounters
            // restarted together do not all switch in the same frame.
            record->lodTimer = 1.0f + 2.0f * Uniform();
        } else {
            record->state = static_cast<EncounterState>(state);
        }
        return;
    }
    for (EncounterRecord& candidate : g_manager->encounters)
        if (!InUse(candidate)) {
            InitRecord(candidate, checked, name.text);
            return;
        }
    tb::DebugPrintf("Encounters: no free record for \"%s\" (32 in use)\n", name.text);
}

// Closes an encounter as successful. The record stays in use afterwards, with its name and state
// still open to queries, until it is started again or released by a level unload or the player's
// death.
void End(const char* rawName) {
    const SafeName name(rawName);
    EncounterRecord* record = FindByHash(NameHash(name.text));
    if (record == nullptr) return;
    // The state has to be set before FinishReport, which skips an encounter that is still
    // Active_OutOfCombat and shows the state to the world.
    record->state = EncounterState::Finished_Successfully;
    if ((record->flags & kEncounterRepopulation) != 0)
        RepopulationOnEnd(LevelIdOf(record->owner), record->nameHash);
    ReleasePrestreamRequestsOfName(record->nameHash);
    FinishReport(*record);
    g_totals.kills += record->enemiesKilled;
    g_totals.combatMovesC += record->combatMoveCount3;
    g_totals.combatMovesA += record->combatMoveCount1;
    g_totals.combatMovesB += record->combatMoveCount2;
    g_totals.arrowHits += record->arrowHitCount;
    g_totals.damageToPlayer += record->damageTotal;
}

// Ends the encounters when the player dies. One that was in combat or paused is marked as the
// killer's own if a member slot holds the killer, and otherwise as ended by another encounter's
// kill. Those out of combat or already finished keep their state, so FinishReport can still tell
// them apart. A killer of 0 matches no slot.
void PlayerDeath(uint64_t killer) {
    for (EncounterRecord& record : g_manager->encounters) {
        if (!InUse(record)) continue;
        const EncounterState s = record.state;
        if (s == EncounterState::Active_OutOfCombat || s == EncounterState::Finished_Successfully ||
            s == EncounterState::Finished_Reported || s == EncounterState::Finished_ForceEnded)
            continue;
        bool holdsKiller = false;
        for (const EncounterMember& slot : g_manager->slots)
            if (SlotInUse(slot) && slot.encounter == &record && slot.creature == killer && killer != 0)
                holdsKiller = true;
        record.state = holdsKiller ? EncounterState::Finished_KilledPlayer
                                   : EncounterState::Finished_PlayerKilledByOtherEncounter;
    }
    // A second pass, so that every record has its final state before the first report reaches the
    // world.
    for (EncounterRecord& record : g_manager->encounters)
        if (InUse(record)) ReleaseEncounter(record);
}

// Opens a wave and makes it the current one. A wave that is already open keeps its element and its
// kill count. When no element is free the wave number still advances, but kills in that wave are
// then counted only for the encounter.
void WaveStart(const EncounterWavePayload& payload) {
    const SafeName name(payload.name);
    EncounterRecord* record = FindByHash(NameHash(name.text));
    if (record == nullptr) return;
    const int16_t wave = static_cast<int16_t>(payload.wave);
    if (FindElement(record, wave) == nullptr) {
        for (EncounterWave& element : g_manager->waveElements)
            if ((element.flags & kEncounterWaveInUse) == 0) {
                element.Assign(wave, record, static_cast<int16_t>(payload.limit));
                element.killed = 0;
                break;
            }
    }
    record->currentWave = wave;
}

// Releases the creatures of one wave and its element, or those of the whole encounter when the
// wave is 0 or less. A positive wave without an open element changes nothing, not even its
// creatures.
void WaveDespawned(const EncounterWavePayload& payload) {
    const SafeName name(payload.name);
    EncounterRecord* record = FindByHash(NameHash(name.text));
    if (record == nullptr) return;
    const bool all = payload.wave <= 0;
    EncounterWave* element = all ? nullptr : FindElement(record, static_cast<int16_t>(payload.wave));
    if (!all && element == nullptr) return;
    for (EncounterMember& slot : g_manager->slots) {
        // Each ReleaseSlot lowers the member count, so the search can stop as soon as it reaches
        // 0.
        if (record->memberCount == 0) break;
        if (SlotInUse(slot) && slot.encounter == record && (all || slot.wave == payload.wave))
            ReleaseSlot(slot);
    }
    if (!all) {
        element->Reset();
        return;
    }
    for (EncounterWave& candidate : g_manager->waveElements)
        if ((candidate.flags & kEncounterWaveInUse) != 0 && candidate.encounter == record) candidate.Reset();
}

// Counts a death for the wave, the encounter and the prestream request, but leaves the slot in
// use. Name and wave queries therefore still find the creature until the next
// EncounterManager_Update frees the slot. The dead flag stops a repeated message from counting
// twice.
void Death(uint64_t creature) {
    EncounterMember* slot = FindSlot(creature);
    if (slot == nullptr) return;
    if ((slot->flags & kEncounterMemberDead) != 0) return; // one death per creature
    EncounterRecord* record = slot->encounter;
    if (record != nullptr) {
        if (EncounterWave* element = FindElement(record, slot->wave)) ++element->killed;
        ++record->enemiesKilled;
        // Request 0 is a real one: 255 alone means none.
        if (slot->damageStateIndex < kPrestreamRequestCount) {
            EncounterDamageStateRecord& request = g_manager->prestream[slot->damageStateIndex];
            // The request may have been freed and used again since the creature claimed it. The
            // hash check keeps this death from lowering the count of another encounter's request.
            if (request.package != nullptr && request.encounterHash == record->nameHash) {
                if (request.liveCount > 0) --request.liveCount;
                // The last creature that needed the request is gone. UpdatePrestreamRequests
                // resets it on its next pass.
                if (request.liveCount == 0) request.released = 1;
            }
        }
    }
    slot->flags = static_cast<uint8_t>(slot->flags | kEncounterMemberDead);
    ++g_manager->deadSlotCount;
}

// Removes what depends on a level that is going away: loose creatures, prestream requests, queued
// messages and its encounters. The level's repopulation countdown starts here as well.
void LevelUnloading(const void* level) {
    if (level == nullptr) return;
    const int32_t levelId = LevelIdOf(level);
    // An unleashed creature may belong to an encounter owned by another level, which stays alive.
    // Such slots are found by the creature's own level, and the count skips the walk when nothing
    // is loose.
    if (g_manager->unleashedCount > 0)
        for (EncounterMember& slot : g_manager->slots)
            if (SlotInUse(slot) && (slot.flags & kEncounterMemberUnleashed) != 0 &&
                CreatureLevelId(slot.creature) == levelId)
                ReleaseSlot(slot);
    if (RepopulationRecord* record = RepopulationOf(levelId))
        if (record->active == 0) {
            record->timer = g_manager->repopulationTime;
            record->active = 1;
        }
    ReleasePrestreamRequestsOfLevel(level);
    EncounterMessageQueue::ForgetLevel(level, levelId);
    for (EncounterRecord& record : g_manager->encounters) {
        if (!InUse(record) || record.owner != level) continue;
        const EncounterState s = record.state;
        // A fight cut short gets its own result so that it is reported as such. An encounter out
        // of combat keeps its state and is released without a report.
        if (s != EncounterState::Active_OutOfCombat && s != EncounterState::Finished_Successfully &&
            s != EncounterState::Finished_Reported && s != EncounterState::Finished_ForceEnded)
            record.state = EncounterState::Finished_FromUnloading;
        ReleaseEncounter(record);
    }
}

void ExecuteRecord(const EncounterMessage& message, void*) {
    EncounterManager_Execute(message);
}

// --- Level of detail ---------------------------------------------------------------------------

bool LodSuspended() {
    return g_world != nullptr && g_world->lodSuspended != nullptr && g_world->lodSuspended(g_world->user);
}

} // namespace

// May be called again: an existing manager is kept and the executor is set once more. The aligned
// form of new is needed to match the aligned delete in EncounterSystem_Shutdown.
void EncounterSystem_Init() {
    if (g_manager == nullptr)
        g_manager = new (std::align_val_t{alignof(EncounterManager)}) EncounterManager();
    EncounterMessages_SetExecutor(&ExecuteRecord, nullptr);
}

void EncounterSystem_Shutdown() {
    // The executor goes first, so that the queue has no way to call in here while the manager is
    // being destroyed.
    EncounterMessages_SetExecutor(nullptr, nullptr);
    if (g_manager != nullptr) {
        // Memory from an aligned new has to go back through the aligned delete with the same
        // alignment, hence the separate destructor call.
        g_manager->~EncounterManager();
        ::operator delete (g_manager, std::align_val_t{alignof(EncounterManager)});
    }
    g_manager = nullptr;
}

EncounterManager* EncounterManager_Get() {
    return g_manager;
}

// Destroys the manager and builds a new one in the same storage, so the pointer from
// EncounterManager_Get keeps its value while the tables start afresh. The totals are cleared too;
// the world table and the random generator are left as they are.
void EncounterManager_Reset() {
    if (g_manager == nullptr) return;
    g_manager->~EncounterManager();
    new (g_manager) EncounterManager();
    g_totals = EncounterTotals{};
}

void EncounterManager_SetWorld(const EncounterWorld* world) {
    g_world = world;
}

const EncounterTotals& EncounterManager_Totals() {
    return g_totals;
}

// Also marks the generator as seeded, since Uniform() would otherwise overwrite these seeds with
// its own on the first draw.
void EncounterManager_SeedRandom(int32_t ij, int32_t kl) {
    Ranmar_Init(&g_random, ij, kl);
    g_randomSeeded = true;
}

// Applies one message to the state. The kind decides how the payload bytes are read, so each case
// must use the type that the poster wrote for that kind. Invalid messages and unknown kinds are
// ignored.
void EncounterManager_Execute(const EncounterMessage& message) {
    if (g_manager == nullptr || message.valid == 0) return;
    switch (message.kind) {
    case kEncounterStarted:
        Start(*EncounterMessage_As<EncounterStartedPayload>(&message));
        break;
    case kEncounterPaused: {
        const SafeName name(EncounterMessage_As<EncounterNamePayload>(&message)->name);
        if (EncounterRecord* record = FindEncounter(name.text)) record->state = EncounterState::Paused;
        break;
    }
    case kEncounterEnd:
        End(EncounterMessage_As<EncounterNamePayload>(&message)->name);
        break;
    case kEncounterLevelUnloading:
        LevelUnloading(EncounterMessage_As<EncounterLevelPayload>(&message)->level);
        break;
    case kEncounterPlayerDeath:
        PlayerDeath(EncounterMessage_As<EncounterPlayerDeathPayload>(&message)->killer);
        break;
    case kEncounterWaveStart:
        WaveStart(*EncounterMessage_As<EncounterWavePayload>(&message));
        break;
    case kEncounterWaveEnd: {
        const EncounterWavePayload& payload = *EncounterMessage_As<EncounterWavePayload>(&message);
        const SafeName name(payload.name);
        // Ending a wave frees its element and nothing else: its creatures stay in their slots,
        // unlike in WaveDespawned.
        if (EncounterRecord* record = FindEncounter(name.text))
            if (EncounterWave* element = FindElement(record, static_cast<int16_t>(payload.wave)))
                element->Reset();
        break;
    }
    case kEncounterSpawned:
        AddCreature(*EncounterMessage_As<EncounterSpawnedPayload>(&message), false);
        break;
    case kEncounterAddSpawn:
        AddCreature(*EncounterMessage_As<EncounterSpawnedPayload>(&message), true);
        break;
    case kEncounterDeath:
        Death(EncounterMessage_As<EncounterHandlePayload>(&message)->creature);
        break;
    case kEncounterDamage:
        Damage(*EncounterMessage_As<EncounterDamagePayload>(&message));
        break;
    case kEncounterCombatMove: {
        const EncounterCombatMovePayload& payload =
            *EncounterMessage_As<EncounterCombatMovePayload>(&message);
        // The message names no creature or encounter, so the move is counted for every encounter
        // that is in combat at the moment.
        for (EncounterRecord& record : g_manager->encounters) {
            if (!InUse(record) || record.state != EncounterState::Active_InCombat) continue;
            if (payload.moveType == 1)
                ++record.combatMoveCount1;
            else if (payload.moveType == 2)
                ++record.combatMoveCount2;
            else if (payload.moveType == 3)
                ++record.combatMoveCount3;
        }
        break;
    }
    case kEncounterArrow:
        if (EncounterMember* slot = FindSlot(EncounterMessage_As<EncounterArrowPayload>(&message)->creature))
            if (slot->encounter != nullptr) ++slot->encounter->arrowHitCount;
        break;
    case kEncounterUnleashed:
        Unleash(EncounterMessage_As<EncounterHandlePayload>(&message)->creature);
        break;
    case kEncounterLeashExit:
        LeashExit(EncounterMessage_As<EncounterHandlePayload>(&message)->creature);
        break;
    case kEncounterCombatStatus: {
        const EncounterCombatStatusPayload& payload =
            *EncounterMessage_As<EncounterCombatStatusPayload>(&message);
        CombatStatus(payload.creature, payload.inCombat != 0);
        break;
    }
    case kEncounterLodRanges: {
        const EncounterLodRangesPayload& payload = *EncounterMessage_As<EncounterLodRangesPayload>(&message);
        const SafeName name(payload.name);
        if (EncounterRecord* record = FindEncounter(name.text)) {
            // A non-finite range becomes 0. For the far range this switches level of detail off,
            // because UpdateEncounterLOD needs it above 0.
            record->lodRange[0] = std::isfinite(payload.nearRange) ? payload.nearRange : 0.0f;
            record->lodRange[1] = std::isfinite(payload.midRange) ? payload.midRange : 0.0f;
            record->lodRange[2] = std::isfinite(payload.farRange) ? payload.farRange : 0.0f;
        }
        break;
    }
    case kEncounterWaveDespawned:
        WaveDespawned(*EncounterMessage_As<EncounterWavePayload>(&message));
        break;
    case kEncounterEndedToDependents:
        RepopulationOnDependents(*EncounterMessage_As<EncounterDependentsPayload>(&message));
        break;
    case kEncounterForceEnd: {
        const SafeName name(EncounterMessage_As<EncounterNamePayload>(&message)->name);
        const uint64_t hash = NameHash(name.text);
        // Only the state changes here. The next EncounterManager_Update releases the record and
        // its members, and FinishReport stays silent for this state.
        if (EncounterRecord* record = FindByHash(hash)) record->state = EncounterState::Finished_ForceEnded;
        // Done outside the test above, because requests can exist for a name whose encounter has
        // not started yet.
        ReleasePrestreamRequestsOfName(hash);
        break;
    }
    case kEncounterPrestream: {
        const EncounterPrestreamPayload& payload = *EncounterMessage_As<EncounterPrestreamPayload>(&message);
        const SafeName name(payload.name);
        RequestEncounterPrestream(payload.owner, name.text, payload.configHash, payload.variantHash,
                                  payload.position);
        break;
    }
    case kEncounterClearGlobal:
        // These requests are reset at once, whereas a release by name only marks them for the next
        // update.
        for (EncounterDamageStateRecord& request : g_manager->prestream)
            if (request.package != nullptr && request.encounterHash == kGlobalEncounterHash) request.Reset();
        break;
    default:
        break;
    }
}

// The frame step. Dead members are freed first, so the level of detail and the totals below work
// with the living. A negative or non-finite step counts as 0, which keeps the timers from running
// backwards or turning into NaN.
void EncounterManager_Update(float dt) {
    if (g_manager == nullptr) return;
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    for (EncounterMember& slot : g_manager->slots)
        if (SlotInUse(slot) && (slot.flags & kEncounterMemberDead) != 0) ReleaseSlot(slot);
    g_manager->deadSlotCount = 0;
    // Built up again from the active encounters in the loop below. The total returned by
    // GetEnemiesInCombatCount is thus that of the last update, while its count for a named
    // encounter is current.
    g_manager->inCombatTotal = 0;
    float player[3];
    const bool hasPlayer = PlayerPosition(player);
    for (EncounterRecord& record : g_manager->encounters) {
        if (!InUse(record)) continue;
        if (Active(record)) {
            record.timeActive += dt;
            if (record.state == EncounterState::Active_InCombat) record.timeInCombat += dt;
            // Without a player position or a zone the flag keeps its last value, so a short gap in
            // the data does not look like leaving the zone.
            if (hasPlayer)
                if (const void* zone = FindZone(record.leashZoneName)) {
                    const bool inside = ZoneContains(zone, player);
                    record.flags = static_cast<uint8_t>(inside ? record.flags | kEncounterPlayerInLeashZone
                                                               : record.flags & ~kEncounterPlayerInLeashZone);
                }
            (void)UpdateEncounterLOD(&record, dt);
            g_manager->inCombatTotal += record.inCombatCount;
        } else if (record.state == EncounterState::Finished_ForceEnded) {
            ReleaseEncounter(record);
        }
    }
    UpdatePrestreamRequests();
    CountDownRepopulation(dt);
}

// --- Queries ------------------------------------------------------------------------------------

EncounterRecord* FindEncounter(const char* name) {
    return name != nullptr ? FindByHash(NameHash(name)) : nullptr;
}

// Finds the slot that holds a creature. Callers need not check for the manager or a valid id, as
// both end in null. A dead creature is still found until its slot is freed.
EncounterMember* FindSlot(uint64_t creature) {
    if (g_manager == nullptr || (creature & kGoIdValid) == 0) return nullptr;
    for (EncounterMember& slot : g_manager->slots)
        if (SlotInUse(slot) && slot.creature == creature) return &slot;
    return nullptr;
}

const char* GetEncounterName(uint64_t creature) {
    const EncounterMember* slot = FindSlot(creature);
    return slot != nullptr && slot->encounter != nullptr ? slot->encounter->name : kNoEncounter;
}

const char* GetCreatureName(uint64_t creature) {
    const EncounterMember* slot = FindSlot(creature);
    return slot != nullptr ? slot->name : kNoCreature;
}

int32_t GetEncounterLODLevel(uint64_t creature) {
    const EncounterMember* slot = FindSlot(creature);
    if (slot == nullptr || slot->encounter == nullptr) return 0;
    switch (slot->encounter->lodLevel) {
    case kEncounterLodAI:
        return 1;
    case kEncounterLodAnimation:
        return 2;
    case kEncounterLodHidden:
        return 3;
    default:
        return 0;
    }
}

// Without a manager this returns the largest int32_t, not 0, so a caller must not take the number
// for a real count.
int32_t GetUnleashEncounterEnemyCount() {
    return g_manager != nullptr ? g_manager->unleashedCount : 2147483647;
}

int32_t GetEnemiesInCombatCount(const char* name) {
    if (g_manager == nullptr) return 0;
    if (name == nullptr) return g_manager->inCombatTotal;
    const EncounterRecord* record = FindEncounter(name);
    return record != nullptr ? record->inCombatCount : 0;
}

int32_t GetLeashAbuseCount(const char* name) {
    const EncounterRecord* record = FindEncounter(name);
    return record != nullptr ? record->leashAbuseCount : 0;
}

bool GetLeashZoneExitTriggered(const char* name) {
    const EncounterRecord* record = FindEncounter(name);
    return record != nullptr && (record->flags & kEncounterLeashZoneExitTriggered) != 0;
}

bool IsPlayerInEncounterLeashZone(const char* name) {
    const EncounterRecord* record = FindEncounter(name);
    return record != nullptr && (record->flags & kEncounterPlayerInLeashZone) != 0;
}

// Answers with the encounter's flag from the last update, not with the zone that the creature
// itself holds at the moment.
bool IsPlayerInAILeashZone(uint64_t creature) {
    const EncounterMember* slot = FindSlot(creature);
    return slot != nullptr && slot->encounter != nullptr &&
           (slot->encounter->flags & kEncounterPlayerInLeashZone) != 0;
}

// Hands out one queued creature per call. With A and B queued and alive, the first call returns A,
// meets B and sets the record flag again; the second returns B and leaves the flag clear; the
// third returns at once with found still false. Queued creatures that are dead or cannot be
// resolved are released on the way.
EncounterQueuedSpawn GetAIQueuedEncounterSpawn(const char* name) {
    EncounterQueuedSpawn result;
    EncounterRecord* record = FindEncounter(name);
    if (record == nullptr || (record->flags & kEncounterHasQueuedSpawn) == 0) return result;
    // Cleared in advance and set again below only if a second live creature is waiting, so the
    // flag does not outlast the queue.
    record->flags = static_cast<uint8_t>(record->flags & ~kEncounterHasQueuedSpawn);
    for (EncounterMember& slot : g_manager->slots) {
        if (!SlotInUse(slot) || slot.encounter != record || (slot.flags & kEncounterMemberQueuedSpawn) == 0)
            continue;
        EncounterCreatureInfo info;
        const bool live =
            (slot.flags & kEncounterMemberDead) == 0 && Resolve(slot.creature, &info) && info.alive;
        if (!live) {
            slot.flags = static_cast<uint8_t>(slot.flags & ~kEncounterMemberQueuedSpawn);
            ReleaseSlot(slot);
            continue;
        }
        if (result.found) {
            record->flags = static_cast<uint8_t>(record->flags | kEncounterHasQueuedSpawn);
            break;
        }
        // The loop goes on after the first find, since it still has to learn whether another one
        // waits.
        result.found = true;
        result.creature = slot.creature;
        result.wave = slot.wave;
        result.element = slot.element == 0xff ? -1 : slot.element;
        slot.flags = static_cast<uint8_t>(slot.flags & ~kEncounterMemberQueuedSpawn);
    }
    return result;
}

bool IsInLoadingState() {
    return g_world != nullptr && g_world->loading != nullptr && g_world->loading(g_world->user);
}

const char* EncounterState_ToString(EncounterState state) {
    return StringFromEncounterState(state);
}

// Picks the active encounter with the latest start time; on a tie the earlier record wins. The
// text belongs to the record, so it changes or disappears when that record is reset.
const char* GetActiveEncounterName() {
    if (g_manager == nullptr) return "";
    const EncounterRecord* latest = nullptr;
    for (const EncounterRecord& record : g_manager->encounters)
        if (InUse(record) && Active(record) && (latest == nullptr || record.startTime > latest->startTime))
            latest = &record;
    return latest != nullptr ? latest->name : "";
}

bool IsAnyEncounterInCombat() {
    if (g_manager == nullptr) return false;
    for (const EncounterRecord& record : g_manager->encounters)
        if (InUse(record) && record.state == EncounterState::Active_InCombat) return true;
    return false;
}

bool IsAnyEncounterInCombatOnLastWave() {
    if (g_manager == nullptr) return false;
    for (const EncounterRecord& record : g_manager->encounters)
        if (InUse(record) && record.state == EncounterState::Active_InCombat &&
            record.currentWave == int16_t(record.category))
            return true;
    return false;
}

bool IsLevelInEncounter(const void* level) {
    if (g_manager == nullptr || level == nullptr) return false;
    for (const EncounterRecord& record : g_manager->encounters)
        if (InUse(record) && record.owner == level) return true;
    return false;
}

int32_t GetCreatureWave(uint64_t creature) {
    const EncounterMember* slot = FindSlot(creature);
    return slot != nullptr ? slot->wave : -1;
}

int32_t GetEncounterLevelId(const char* name) {
    const EncounterRecord* record = FindEncounter(name);
    return record != nullptr ? LevelIdOf(record->owner) : -1;
}

EncounterWave* FindWaveElement(const char* name, int32_t wave) {
    const EncounterRecord* record = FindEncounter(name);
    return record != nullptr ? FindElement(record, wave) : nullptr;
}

// --- Leash ---------------------------------------------------------------------------------------

void ReleashUnleashedEncounterEnemies(const char* name) {
    // Sends the loose creatures of an encounter back to its zone and takes them off both counts.
    // Without a zone none is moved, but the exit flag is still cleared at the end.
    EncounterRecord* record = FindEncounter(name);
    if (record == nullptr) return;
    const void* zone = FindZone(record->leashZoneName);
    if (record->unleashedCount > 0 && zone != nullptr) {
        for (EncounterMember& slot : g_manager->slots) {
            if (record->unleashedCount == 0) break;
            if (!SlotInUse(slot) || slot.encounter != record || (slot.flags & kEncounterMemberUnleashed) == 0)
                continue;
            EncounterCreatureInfo info;
            // A creature that cannot be resolved stays marked and counted as unleashed.
            // ReleaseSlot takes it off the counts later.
            if (!Resolve(slot.creature, &info) || !info.isAI) continue;
            SetAIZone(slot.creature, zone);
            --record->unleashedCount;
            if (g_manager->unleashedCount > 0) --g_manager->unleashedCount;
            // Cleared together with the counts; if it stayed set, ReleaseSlot would subtract this
            // creature a second time.
            slot.flags = static_cast<uint8_t>(slot.flags & ~kEncounterMemberUnleashed);
            CallHook(slot.creature, "OnAIReleashed", record->leashZoneName);
        }
    }
    record->flags = static_cast<uint8_t>(record->flags & ~kEncounterLeashZoneExitTriggered);
}

// --- Level of detail -----------------------------------------------------------------------------

bool UpdateEncounterLOD(EncounterRecord* record, float dt) {
    // Chooses a level of detail from the distance between the player and the nearest living
    // member. True means that a check was completed, even if the level stayed the same. It does
    // nothing without a far range or members, in the first 4 seconds, or while the world suspends
    // it.
    if (g_manager == nullptr || record == nullptr || !InUse(*record)) return false;
    const float farRange = record->lodRange[2];
    float player[3];
    if (!(farRange > 0.0f) || record->memberCount == 0 || record->timeActive < 4.0f || LodSuspended() ||
        !PlayerPosition(player))
        return false;
    // Larger than any expected range, so if no member can be resolved alive the encounter counts
    // as far away and becomes hidden.
    float nearest = 999999.0f;
    bool fading = false;
    for (const EncounterMember& slot : g_manager->slots) {
        if (!SlotInUse(slot) || slot.encounter != record) continue;
        EncounterCreatureInfo info;
        if (!Resolve(slot.creature, &info) || !info.alive) continue;
        // At full detail, a single member in this locomotion state puts off the whole check, and
        // the timer does not run either.
        if (info.locomotionState == 4 && record->lodLevel == 0) return false;
        const float dx = info.position[0] - player[0];
        const float dy = info.position[1] - player[1];
        const float dz = info.position[2] - player[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > farRange) {
            // Fades over half the far range beyond it. With a far range of 40, a creature at 50
            // has t = 10 / 20 = 0.5 and gets a fade value of 0.25; from 60 on it gets 0.
            const float t = std::fmin((d - farRange) / (0.5f * farRange), 1.0f);
            if (t > 0.0f && g_world->setFade != nullptr)
                g_world->setFade(slot.creature, (1.0f - t) * (1.0f - t), g_world->user);
            if (record->lodLevel == kEncounterLodAnimation && t != 1.0f) fading = true;
        }
        if (d < nearest) nearest = d;
    }
    uint8_t target;
    if (nearest > farRange) {
        // A hidden encounter comes back later than it went. With a far range of 40 it stays hidden
        // from 40 + 0.5 * 0.677 * 40 = 53.54 on, and below that it returns to the animation level.
        // The gap keeps it from flickering at the edge.
        if (record->lodLevel == kEncounterLodHidden)
            target =
                nearest >= farRange + 0.5f * 0.677f * farRange ? kEncounterLodHidden : kEncounterLodAnimation;
        else
            target = kEncounterLodHidden;
    } else if (nearest > record->lodRange[1]) {
        target = kEncounterLodAnimation;
    } else if (nearest > record->lodRange[0]) {
        target = kEncounterLodAI;
    } else {
        target = 0;
    }
    // The fades above are set in each call, while the level itself is considered only when this
    // timer has run out, every 2 seconds in the normal case.
    record->lodTimer -= dt;
    if (record->lodTimer > 0.0f) return false;
    if (target != record->lodLevel) {
        // Hiding waits until no creature is part-way faded; the expired timer retries next frame.
        if (target == kEncounterLodHidden && fading) return false;
        SetEncounterLOD(record, target);
    }
    record->lodTimer = 2.0f;
    return true;
}

// Passes on just the bits that change: going from binary 01 to 10 switches 10 on and 01 off. Equal
// flags reach no creature. The new value is stored even when there is no callback to apply it.
void SetEncounterLOD(EncounterRecord* record, uint8_t flags) {
    if (g_manager == nullptr || record == nullptr) return;
    const uint8_t old = record->lodLevel;
    const uint8_t on = static_cast<uint8_t>(flags & ~old);
    const uint8_t off = static_cast<uint8_t>(old & ~flags);
    if ((on | off) != 0 && g_world != nullptr && g_world->applyLod != nullptr)
        for (const EncounterMember& slot : g_manager->slots) {
            if (!SlotInUse(slot) || slot.encounter != record) continue;
            EncounterCreatureInfo info;
            if (Resolve(slot.creature, &info) && info.isAI)
                g_world->applyLod(slot.creature, on, off, g_world->user);
        }
    record->lodLevel = flags;
}

// --- Prestream -----------------------------------------------------------------------------------

void RequestEncounterPrestream(const void* owner, const char* name, uint64_t configHash, uint64_t variantHash,
                               const float position[4]) {
    // Registers that an encounter will need a character variant. Identical requests share one
    // record that counts them. When the table is full, a new request is dropped without notice.
    if (g_manager == nullptr || owner == nullptr) return;
    const uint64_t hash = NameHash(name);
    float p[3] = {};
    for (int32_t i = 0; i < 3; ++i)
        p[i] = position != nullptr && std::isfinite(position[i]) ? position[i] : 0.0f;
    EncounterDamageStateRecord* free = nullptr;
    for (EncounterDamageStateRecord& request : g_manager->prestream) {
        // A null package marks a free record. The first free one is remembered while the search
        // goes on, because a matching request may still follow.
        if (request.package == nullptr) {
            if (free == nullptr) free = &request;
            continue;
        }
        // A released request is about to be reset, so it is not joined; a new record is opened
        // instead.
        if (request.released == 0 && request.encounterHash == hash && request.objectHash == configHash &&
            request.damageStateHash == variantHash) {
            if (request.liveCount < 255) ++request.liveCount;
            // A running mean of the positions. With x values of 0, 10 and 20 it goes from 0 to 0 +
            // 10 / 2 = 5 and then to 5 + 15 / 3 = 10. The count has to be raised first, since it
            // is the divisor.
            for (int32_t i = 0; i < 3; ++i)
                request.position[i] += (p[i] - request.position[i]) / static_cast<float>(request.liveCount);
            return;
        }
    }
    if (free == nullptr) return;
    free->Reset();
    free->package = const_cast<void*>(owner);
    free->encounterHash = hash;
    free->objectHash = configHash;
    free->damageStateHash = variantHash;
    free->position[0] = p[0];
    free->position[1] = p[1];
    free->position[2] = p[2];
    free->position[3] = 1.0f;
    free->liveCount = 1;
}

void ClaimPrestreamRequest(EncounterMember* slot, const EncounterCreatureInfo& creature) {
    if (g_manager == nullptr || slot == nullptr || slot->encounter == nullptr) return;
    // Ties a new creature to the first unclaimed request with the same encounter, variant and
    // configuration, so that its death can lower the request's count. The linked mark lets one
    // slot claim a request; creatures that follow pass over it.
    for (int32_t i = 0; i < kPrestreamRequestCount; ++i) {
        EncounterDamageStateRecord& request = g_manager->prestream[i];
        if (request.package == nullptr || request.linked != 0 ||
            request.encounterHash != slot->encounter->nameHash ||
            request.stateIndex != creature.variantIndex || request.objectHash != creature.configHash)
            continue;
        request.linked = 1;
        slot->damageStateIndex = static_cast<uint8_t>(i);
        return;
    }
}

void UpdatePrestreamRequests() {
    // Runs once per frame in two steps. The first resolves the requests, drops those no longer
    // needed and works out which are near and not doubled. The second hands these to the world.
    // They are kept apart because a later request can still suppress an earlier one.
    if (g_manager == nullptr) return;
    float player[3] = {};
    const bool hasPlayer = PlayerPosition(player);
    const bool loading = IsInLoadingState();
    for (int32_t i = 0; i < kPrestreamRequestCount; ++i) {
        EncounterDamageStateRecord& request = g_manager->prestream[i];
        // Cleared even for free records, so that the last loop cannot pick up a value from the
        // frame before.
        request.near = 0;
        if (request.package == nullptr) continue;
        if (request.resolved == 0) {
            if (request.released != 0) {
                request.Reset();
                continue;
            }
            const int32_t outcome = g_world != nullptr && g_world->resolvePrestream != nullptr
                                        ? g_world->resolvePrestream(&request, g_world->user)
                                        : 0;
            // A negative outcome gives the request up, 0 tries again next frame, and a positive
            // one goes on in this same pass.
            if (outcome < 0) request.Reset();
            if (outcome <= 0) continue;
            request.resolved = 1;
        }
        const bool ownerActive = g_world != nullptr && g_world->ownerActive != nullptr &&
                                 g_world->ownerActive(request.package, g_world->user);
        if (request.released != 0 || !ownerActive) {
            request.Reset();
            continue;
        }
        request.suppressed = 0;
        if (request.damageStateHash == kDecapVariantHash && hasPlayer) {
            // This variant moves with the player, so its distance is 0 and it counts as near
            // wherever its encounter stands.
            for (int32_t k = 0; k < 3; ++k) request.position[k] = player[k];
            request.distanceSquared = 0.0f;
        } else if (hasPlayer) {
            float sum = 0.0f;
            for (int32_t k = 0; k < 3; ++k)
                sum += (request.position[k] - player[k]) * (request.position[k] - player[k]);
            request.distanceSquared = sum;
        } else {
            // Close to the largest float, so without a player position the request is far beyond
            // both limits below.
            request.distanceSquared = 3.4e38f;
        }
        // Of several near requests for the same model and state, the closest stays. With squared
        // distances of 400, 100 and 50, the second suppresses the first; the third finds the first
        // already suppressed, goes on and suppresses the second. At equal distance the later one
        // stays.
        for (int32_t j = 0; j < i; ++j) {
            EncounterDamageStateRecord& earlier = g_manager->prestream[j];
            if (earlier.near == 0 || earlier.modelClient != request.modelClient ||
                earlier.stateIndex != request.stateIndex)
                continue;
            if (request.distanceSquared > earlier.distanceSquared)
                request.suppressed = 1;
            else if (earlier.suppressed == 0)
                earlier.suppressed = 1;
            else
                continue;
            break;
        }
        // The limits are squared distances: 10000 is 100 units, and 900.0001 is just over 30 units
        // while loading.
        request.near = request.distanceSquared < (loading ? 900.0001f : 10000.0f) ? 1 : 0;
    }
    if (g_world == nullptr || g_world->prestreamCharacter == nullptr) return;
    for (const EncounterDamageStateRecord& request : g_manager->prestream)
        if (request.modelClient != nullptr && request.suppressed == 0 && request.near != 0)
            g_world->prestreamCharacter(request, g_world->user);
}

void ReleasePrestreamRequestsOfName(uint64_t nameHash) {
    if (g_manager == nullptr) return;
    for (EncounterDamageStateRecord& request : g_manager->prestream)
        if (request.package != nullptr && request.encounterHash == nameHash) request.released = 1;
}

void ReleasePrestreamRequestsOfLevel(const void* level) {
    if (g_manager == nullptr || level == nullptr) return;
    for (EncounterDamageStateRecord& request : g_manager->prestream)
        if (request.package == level) {
            // The pointer is cleared here rather than at the next update, so an unloaded level is
            // not passed to the ownerActive callback. A null package also frees the record at
            // once.
            request.released = 1;
            request.package = nullptr;
        }
}

// --- Repopulation ---------------------------------------------------------------------------------

bool CanSpawnRepopulationEncounter(int32_t levelId, const char* name) {
    // An encounter is refused while its level's record holds its hash, whether or not the
    // countdown has started. A level without a record, or a negative id, allows it. Without a
    // manager nothing may spawn.
    if (g_manager == nullptr) return false;
    if (levelId < 0) return true;
    const RepopulationRecord* record = RepopulationOf(levelId);
    if (record == nullptr) return true;
    const uint64_t hash = NameHash(name);
    for (uint64_t held : record->encounterHashes)
        if (held != 0 && held == hash) return false;
    return true;
}

namespace {

// Writes the lowest byte first whatever the machine's own order, so 0x11223344 becomes 44 33 22
// 11. GetU32 reads it back the same way.
void PutU32(uint8_t* at, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetU32(const uint8_t* at) {
    // Each byte is widened before the shift; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace

void SaveRepopulation(uint8_t (&out)[kRepopulationBlockBytes]) {
    // Writes the repopulation records in a fixed layout: the hashes from byte 0 with 8 bytes each,
    // the level at 80, the bits of the timer at 84 and the active mark at 88. The bytes in between
    // stay 0, so equal states give equal blocks. RestoreRepopulation depends on these offsets.
    std::memset(out, 0, sizeof out);
    // The block must hold what the scripts reported before the save, queued or not.
    EncounterMessageQueue::DrainForSave();
    if (g_manager == nullptr) {
        // Free records need level -1; a block of zeros would be read back as records for level 0.
        for (int32_t r = 0; r < kRepopulationRecordCount; ++r)
            PutU32(out + r * kRepopulationRecordBytes + 80, 0xFFFFFFFFu);
        return;
    }
    for (int32_t r = 0; r < kRepopulationRecordCount; ++r) {
        const RepopulationRecord& record = g_manager->repopulation[r];
        uint8_t* at = out + r * kRepopulationRecordBytes;
        for (int32_t n = 0; n < kRepopulationHashCount; ++n) {
            PutU32(at + n * 8, static_cast<uint32_t>(record.encounterHashes[n]));
            PutU32(at + n * 8 + 4, static_cast<uint32_t>(record.encounterHashes[n] >> 32));
        }
        PutU32(at + 80, static_cast<uint32_t>(record.levelId));
        uint32_t timer;
        std::memcpy(&timer, &record.timer, sizeof timer);
        PutU32(at + 84, timer);
        at[88] = record.active;
    }
}

// Reads a saved block and takes it over whole or not at all. The records are built in a local
// array first, so a refusal halfway leaves the live ones untouched.
bool RestoreRepopulation(const uint8_t* data, size_t length) {
    if (g_manager == nullptr) return false;
    if (data == nullptr || length != static_cast<size_t>(kRepopulationBlockBytes)) {
        tb::DebugPrintf("RestoreRepopulation: a block of %zu bytes refused (3072 expected)\n", length);
        return false;
    }
    RepopulationRecord restored[kRepopulationRecordCount];
    for (int32_t r = 0; r < kRepopulationRecordCount; ++r) {
        const uint8_t* at = data + r * kRepopulationRecordBytes;
        RepopulationRecord& record = restored[r];
        for (int32_t n = 0; n < kRepopulationHashCount; ++n)
            record.encounterHashes[n] = uint64_t(GetU32(at + n * 8)) | uint64_t(GetU32(at + n * 8 + 4)) << 32;
        record.levelId = static_cast<int32_t>(GetU32(at + 80));
        const uint32_t timer = GetU32(at + 84);
        std::memcpy(&record.timer, &timer, sizeof timer);
        record.active = at[88];
        // -1 is a free record, so anything below it is out of range, and the active mark can only
        // be 0 or 1.
        if (record.levelId < -1 || record.active > 1) {
            tb::DebugPrintf(
                "RestoreRepopulation: record %d out of range (level %d, counting %u): block refused\n", r,
                record.levelId, record.active);
            return false;
        }
        // A NaN or positive infinity would stay as it is under the countdown and never fall below
        // zero, which would block the level's encounters for good.
        if (!std::isfinite(record.timer)) record.timer = 0.0f;
    }
    for (int32_t r = 0; r < kRepopulationRecordCount; ++r) g_manager->repopulation[r] = restored[r];
    return true;
}

// Does the same work as the queued level message, but at once, for a caller that cannot wait for
// the queue. The check is needed because LevelUnloading uses the manager directly.
void Encounter_OnLevelUnloading(const void* level) {
    if (g_manager == nullptr) return;
    LevelUnloading(level);
}
