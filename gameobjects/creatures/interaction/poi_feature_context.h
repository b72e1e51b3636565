// What one evaluation of a point of interest's features for one creature leaves: where the
// creature has to go and how it has to face, and the outcome the POI client and the player's
// guidance read. The embedded requests are the movement and soldier code's; this record keeps
// what they are filled with.
#pragma once

#include "core/math/vec4.h"

#include <cfloat>
#include <cstdint>

class goSoldier;

// ModifySoldierRequest.
struct PoiSoldierChange {
    uint64_t target = 0;
    uint32_t moodSet = 0;
    uint32_t moodClear = 0;
    uint8_t setFlag = 0; // soldier flag 0x40000
    uint8_t clearFlag = 0;
};

struct PoiFeatureContext {
    goSoldier* creature = nullptr;
    PoiSoldierChange soldierRequest;
    // ModifyMoveSystemRequest.
    struct Participant {
        uint64_t object;
        const void* move;
        float blend;
        uint8_t boatEntry;
    };
    struct {
        uint64_t target = 0;
        uint32_t mode = 0;
        const void* slots[3] = {};
        uint8_t weaponByte = 0;
        uint8_t synchByte = 0;
        Participant participants[16] = {};
        int32_t participantCount = 0;
        Vec4 anchor[4] = {Vec4_Zero(), Vec4_Zero(), Vec4_Zero(), Vec4_Zero()};
        int32_t anchorJoint = -1;
        int32_t anchorMode = 0;
        uint8_t synchRequested = 0;
    } moveRequest;
    // Alignment.
    Vec4 targetPosition = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    uint8_t hasTarget = 0;
    uint8_t blocked = 0;
    uint32_t value = 0;
    float bestDistance = FLT_MAX;
    uint8_t approachStraight = 0; // the first approach byte: a straight path
    uint8_t approachByte2 = 1;
    float approachValue1 = -1.0f;
    float approachValue2 = 0.0f;
    float timeValue = 0.0f;
    uint8_t withinRange = 0;
    uint8_t firstEvaluation = 0;
    Vec4 targetDirection = Vec4_Zero();
    float alignValue = 0.0f;
    // Outcome.
    uint8_t detach = 0;
    uint8_t pending = 0;
    uint8_t done = 0;
    uint8_t synchAllowed = 1;
    uint8_t restricted = 0;
    uint8_t warp = 0;
};
