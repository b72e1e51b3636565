// What a creature keeps of the interaction it runs with an object of the world: the moves played
// when it ends, the zone object and the interacted object, the zone's handle and the holders. The
// flag bytes live in the creature's interactionFlags word (byte 0 the interaction's flags, byte 2
// the second byte), beside the world-use and spawn bits other code keeps there.
#pragma once

#include <cstdint>

// interactionFlags, byte 0.
constexpr uint32_t kInteractionFinished = 0x01;
constexpr uint32_t kInteractionAborted = 0x02;
constexpr uint32_t kInteractionWaiting = 0x04; // no holder came yet
constexpr uint32_t kInteractionNoDefaultFinish = 0x08;
constexpr uint32_t kInteractionNoDefaultAbort = 0x10;
constexpr uint32_t kInteractionExitDone = 0x20;
/// The bits a start keeps of byte 0 (2, 6 and 7).
constexpr uint32_t kInteractionKeptOnStart = 0xC4;
// interactionFlags, byte 2.
constexpr uint32_t kInteractionScriptFlag = 1u << 16;
constexpr uint32_t kInteractionStartedThisFrame = 1u << 17;
/// The holder count's bits of interactionLocks.
constexpr uint32_t kInteractionHolderMask = 0x3FF;
/// exitFlags bit 0: no exit move at all.
constexpr uint8_t kInteractionExitSuppressed = 0x1;

struct CreatureInteractionState {
    uint64_t exitMove = 0;
    uint64_t finishMove = 0;
    uint64_t abortMove = 0;
    uint8_t exitFlags = 0;
    uint64_t zoneObjectId = 0;     // the object with the interact zone; 0 when idle
    uint64_t interactObjectId = 0; // may be 0
    uint64_t zoneHandle = 0;       // the interact zone's typed handle
    uint32_t interactionLocks = 0; // low 10 bits: holders
};

/// Material-effect surface substitutions, applied in order (A to B then B to C turns A into C).
struct CreatureSurfaceRemaps {
    static constexpr int32_t kCapacity = 3;
    struct Pair {
        const void* from;
        const void* to;
    } pairs[kCapacity] = {};
    int32_t count = 0;
};
