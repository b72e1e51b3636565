/*
 * Builds the payloads for encounter messages and hands them to EncounterPost, which copies them
 * into a queue record. The result of that post is passed back, so false tells the caller that
 * nothing was queued. Helpers that take a kind do not check it against the payload they fill, so
 * the caller must pass a kind whose reader expects that layout.
 */
#include "gameplay/ai/encounter/encounter_events.h"

bool EncounterPost_Started(const char* name, const char* leashZone, const void* level, uint8_t waveCount,
                           uint8_t state, bool repopulation) {
    // The braces zero the whole payload first, so a field that is not assigned below would read as
    // 0.
    EncounterStartedPayload payload{};
    EncounterName_Copy(payload.name, name);
    EncounterName_Copy(payload.leashZoneName, leashZone);
    payload.level = level;
    payload.waveCount = waveCount;
    payload.state = state;
    payload.repopulation = repopulation ? 1 : 0;
    return EncounterPost(kEncounterStarted, payload);
}

bool EncounterPost_Name(int64_t kind, const char* name) {
    EncounterNamePayload payload{};
    EncounterName_Copy(payload.name, name);
    return EncounterPost(kind, payload);
}

bool EncounterPost_Spawned(const char* name, uint64_t creature, int32_t wave, int32_t element) {
    EncounterSpawnedPayload payload{};
    EncounterName_Copy(payload.name, name);
    payload.creature = creature;
    payload.wave = wave;
    payload.element = element;
    return EncounterPost(kEncounterSpawned, payload);
}

bool EncounterPost_Creature(int64_t kind, uint64_t creature) {
    // The temporary may end with this call, because EncounterPost assigns it into the message by
    // value.
    return EncounterPost(kind, EncounterHandlePayload{creature});
}

bool EncounterPost_CombatStatus(uint64_t creature, bool inCombat) {
    return EncounterPost(kEncounterCombatStatus,
                         EncounterCombatStatusPayload{creature, uint8_t(inCombat ? 1 : 0)});
}

bool EncounterPost_Wave(int64_t kind, const char* name, int32_t wave, int32_t limit) {
    EncounterWavePayload payload{};
    EncounterName_Copy(payload.name, name);
    payload.wave = wave;
    payload.limit = limit;
    return EncounterPost(kind, payload);
}
