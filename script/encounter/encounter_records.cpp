/*
 * Gives encounter states and categories their texts, and fills or frees the records for
 * encounters, members, waves, repopulation, damage states and damage reports. The constructors of
 * the five resettable records end in Reset, so a new record starts out free. What marks a free one
 * differs: a cleared in-use bit for encounters, members and waves, a negative level id for
 * repopulation, a null package for damage states. A wave reads its encounter's timeActive when
 * assigned, so the encounter's Start has to come first.
 */
#include "script/encounter/encounter_records.h"

#include "core/system/timer.h"
#include "core/text/string_hash.h"

#include <cstring>

namespace {

constexpr const char* kStateNotDefined = "EncounterState Not defined. See StringFromEncounterState() to fix";

// Size must be at least 1, as the closing zero is always written: a 70-character name in a 64-byte
// field keeps 63 characters, with the zero at index 63. Bytes after the zero keep their old
// content, so compare these fields as strings.
void CopyCut(char* destination, int32_t size, const char* source) {
    int32_t n = 0;
    if (source != nullptr)
        while (n < size - 1 && source[n] != '\0') ++n;
    // Skipped for an empty or null source, since memcpy must not be given a null pointer even for
    // zero bytes.
    if (n != 0) std::memcpy(destination, source, static_cast<size_t>(n));
    destination[n] = '\0';
}

} // namespace

const char* StringFromEncounterState(EncounterState state) {
    switch (state) {
    case EncounterState::Uninitialized:
        return "Uninitialized";
    case EncounterState::Active_InCombat:
        return "Active_InCombat";
    case EncounterState::Paused:
        return "Paused";
    case EncounterState::Finished_Successfully:
        return "Finished_Successfully";
    case EncounterState::Finished_FromUnloading:
        return "Finished_FromUnloading";
    case EncounterState::Finished_PlayerKilledByOtherEncounter:
        return "Finished_PlayerKilledByOtherEncounter";
    case EncounterState::Finished_KilledPlayer:
        return "Finished_KilledPlayer";
    case EncounterState::Finished_Reported:
        return "Finished_Reported";
    default:
        return kStateNotDefined;
    }
}

const char* StringFromEncounterCategory(uint8_t category) {
    return category == static_cast<uint8_t>(EncounterCategory::PlayerDefense) ? "PlayerDefense"
                                                                              : "InvalidCategory";
}

// Reset leaves flag bits 5 to 7 as they are, so they need a defined value before it runs.
EncounterRecord::EncounterRecord() : flags(0) {
    nameHash = 0;
    Reset();
}

// Rewrites every field except flag bits 5 to 7, so a used record can be started again without a
// Reset between.
void EncounterRecord::Start(const char* encounterName, uint8_t encounterCategory, void* encounterOwner,
                            EncounterState startState, bool repopulation) {
    flags = static_cast<uint8_t>(
        flags & ~(kEncounterLeashZoneExitTriggered | kEncounterHasQueuedSpawn | kEncounterRepopulation));
    // From flags 0xEA the step above leaves 0xE0, this one makes 0xE5, and a repopulation start
    // ends at 0xF5.
    flags = static_cast<uint8_t>(flags | kEncounterInUse | kEncounterPlayerInLeashZone);
    if (repopulation) flags = static_cast<uint8_t>(flags | kEncounterRepopulation);
    leashAbuseCount = unleashedCount = inCombatCount = lodLevel = 0;
    state = startState;
    currentWave = 0;
    combatMoveCount3 = arrowHitCount = combatMoveCount1 = combatMoveCount2 = 0;
    category = encounterCategory;
    memberCount = enemiesKilled = 0;
    timeActive = timeInCombat = damageTotal = lodTimer = 0.0f;
    lodRange[0] = lodRange[1] = lodRange[2] = 0.0f;
    startTime = Timer_GetTicks();
    owner = encounterOwner;
    nameHash = StringHash64NoCase(encounterName);
    CopyCut(name, kEncounterRecordNameBytes, encounterName);
    leashZoneName[0] = '\0';
}

void EncounterRecord::Reset() {
    startTime = -1;
    owner = nullptr;
    nameHash = 0;
    timeActive = timeInCombat = damageTotal = lodTimer = -1.0f;
    lodRange[0] = lodRange[1] = lodRange[2] = -1.0f;
    currentWave = -1;
    combatMoveCount3 = arrowHitCount = combatMoveCount1 = combatMoveCount2 = 0xffff;
    CopyCut(name, kEncounterRecordNameBytes, "Uninitialized");
    leashZoneName[0] = '\0';
    // In a free record 0xff means "no value", while Start's zeros are real counts, so totals over
    // a table have to skip free records.
    category = memberCount = enemiesKilled = leashAbuseCount = unleashedCount = inCombatCount = 0xff;
    lodLevel = 0;
    state = EncounterState::Uninitialized;
    flags = static_cast<uint8_t>(flags & ~(kEncounterInUse | kEncounterLeashZoneExitTriggered |
                                           kEncounterHasQueuedSpawn | kEncounterRepopulation));
    flags = static_cast<uint8_t>(flags | kEncounterPlayerInLeashZone);
}

EncounterMember::EncounterMember() : creature(0), flags(0) {
    Reset();
}

void EncounterMember::Assign(uint64_t creatureId, int8_t waveNumber, uint8_t elementIndex,
                             EncounterRecord* owner, const char* creatureName) {
    damageTotal = 0.0f;
    creature = creatureId;
    encounter = owner;
    wave = waveNumber;
    element = elementIndex;
    CopyCut(name, kEncounterMemberNameBytes, creatureName);
    // The mask 0x3e covers bits 1 to 5, so the last user's dead, unleashed and queued marks go
    // while bits 6 and 7 stay: 0xC3 becomes 0xC1.
    flags = static_cast<uint8_t>((flags & ~0x3eu) | kEncounterMemberInUse);
}

// A leftover creature id does not show that the slot is taken; kEncounterMemberInUse does.
void EncounterMember::Reset() {
    damageTotal = -1.0f;
    encounter = nullptr;
    CopyCut(name, kEncounterMemberNameBytes, "None");
    wave = -1;
    element = 0xff;
    damageStateIndex = 0xff;
    flags = static_cast<uint8_t>(flags & ~0x3fu);
}

EncounterWave::EncounterWave() : flags(0) {
    Reset();
}

void EncounterWave::Assign(int16_t waveNumber, EncounterRecord* owner, int16_t value) {
    encounter = owner;
    wave = waveNumber;
    waveValue = value;
    // Measured on the encounter's own active time, not on the tick count that
    // EncounterRecord::startTime holds.
    startTime = owner != nullptr ? owner->timeActive : 0.0f;
    killed = 0;
    flags = static_cast<uint8_t>(flags | kEncounterWaveInUse);
    // An Assign with another value does not clear this bit, so a reused wave needs a Reset first.
    if (value == -1) flags = static_cast<uint8_t>(flags | kEncounterWaveValueUnset);
}

void EncounterWave::Reset() {
    encounter = nullptr;
    startTime = -1.0f;
    wave = -1;
    waveValue = -1;
    killed = 0xffff;
    flags = static_cast<uint8_t>(flags & ~(kEncounterWaveInUse | kEncounterWaveValueUnset));
}

RepopulationRecord::RepopulationRecord() {
    Reset();
}

void RepopulationRecord::Reset() {
    for (uint64_t& hash : encounterHashes) hash = 0;
    levelId = -1;
    timer = 0.0f;
    active = 0;
}

int32_t RepopulationRecord::IsFree() const {
    return levelId < 0 ? 1 : 0;
}

EncounterDamageStateRecord::EncounterDamageStateRecord() {
    encounterHash = objectHash = damageStateHash = 0;
    Reset();
}

void EncounterDamageStateRecord::Reset() {
    modelClient = nullptr;
    package = nullptr;
    encounterHash = objectHash = damageStateHash = 0;
    position[0] = position[1] = position[2] = 0.0f;
    position[3] = 1.0f;
    stateIndex = 0;
    distanceSquared = 0.0f;
    for (uint64_t& word : visibleParts) word = 0;
    liveCount = released = near = resolved = suppressed = linked = 0;
}

void EncounterDamageReport::Fill(const EncounterLastHit& lastHit, uint64_t victimId) {
    attacker[0] = lastHit.attacker[0];
    attacker[1] = lastHit.attacker[1];
    victim = victimId;
    // Positive for a loss: 80 before and 55 after give 25. Health that rose gives a negative
    // damage, with no clamp here.
    damage = lastHit.healthBefore - lastHit.healthAfter;
}
