// The payloads of the encounter kinds the message queue does not read itself, and the engine's
// post functions (they post nothing while posting is disabled). Kinds 7 and 16 share the
// spawned payload; 8, 12 and 13 carry only the creature.
#pragma once

#include "script/encounter/encounter_queue.h"

/// Kinds 1, 2 and 19.
struct EncounterNamePayload {
    char name[kEncounterNameBytes];
};
/// Kinds 5, 6 and 17 (the limit only for 5; -1 an open wave).
struct EncounterWavePayload {
    char name[kEncounterNameBytes];
    int32_t wave;
    int32_t limit;
};
/// Kind 11.
struct EncounterArrowPayload {
    uint64_t creature;
    const void* arrow;
    float value;
};
/// Kind 14.
struct EncounterCombatStatusPayload {
    uint64_t creature;
    uint8_t inCombat;
};
/// Kind 15.
struct EncounterLodRangesPayload {
    char name[kEncounterNameBytes];
    float nearRange;
    float midRange;
    float farRange;
};
/// Kind 18: the hashes end at the first 0.
struct EncounterDependentsPayload {
    int32_t levelId;
    uint64_t hashes[4];
};
/// Kind 20.
struct EncounterPrestreamPayload {
    const void* owner;
    char name[kEncounterNameBytes];
    uint64_t configHash;
    uint64_t variantHash;
    float position[4];
};

/// A record of the kind with its payload copied in; false when posting is disabled or the
/// buffer is full.
template <class Payload> bool EncounterPost(int64_t kind, const Payload& payload) {
    if (EncounterMessages_PostingDisabled()) return false;
    EncounterMessage message = EncounterMessage_Make(kind);
    *EncounterMessage_As<Payload>(&message) = payload;
    return EncounterMessageQueue::Post(message);
}

bool EncounterPost_Started(const char* name, const char* leashZone, const void* level, uint8_t waveCount,
                           uint8_t state, bool repopulation);
bool EncounterPost_Name(int64_t kind, const char* name);
bool EncounterPost_Spawned(const char* name, uint64_t creature, int32_t wave, int32_t element);
bool EncounterPost_Creature(int64_t kind, uint64_t creature);
bool EncounterPost_CombatStatus(uint64_t creature, bool inCombat);
bool EncounterPost_Wave(int64_t kind, const char* name, int32_t wave, int32_t limit);
