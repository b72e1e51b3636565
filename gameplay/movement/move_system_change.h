// A change of a creature's move system that a script or an AI asks for, carried here by value so
// that the request classes above the movement code need not be known to it: queued move commands,
// a named (Lua) move event, and a synchronised move with its participants. Game thread.
//
//   ms::MoveSystemChange change;
//   change.commands[0] = branch;
//   change.commandValue = 5;                     // "ForceMove"
//   ms::MoveSystem_ApplyChange(creature, change);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tBranch;
}

namespace ms {

struct MoveSystemChangeParticipant {
    uint64_t handle = 0; // bit 0: valid
    uint64_t moveName = 0;
    float start = -1.0f;
    int32_t role = 0;
    uint8_t joinFlag = 0;
};

struct MoveSystemChange {
    static constexpr int32_t kCommands = 3;
    static constexpr int32_t kParticipants = 16;

    int32_t commandValue = 0;
    const dc::tBranch* commands[kCommands] = {};
    uint64_t moveEvent = 0; // no-case name hash; 0: none
    uint8_t synchronised = 0;
    Mat44 syncFrame = Mat44_Identity();
    const void* syncRequest = nullptr;
    int32_t participantCount = 0;
    MoveSystemChangeParticipant participants[kParticipants];
};

/// Applies the change to the creature's move system; nothing without a creature or move system.
/// Each command is queued with the command value as its source while fewer than four wait (the
/// rest are dropped); the move event is the request on that Lua event against the move target,
/// chosen and played; a synchronised move breaks the creature's running one, starts from the
/// frame and adds each valid participant. What was applied: commands queued, whether the event
/// played a branch, whether a synchronised move started.
struct MoveSystemChangeResult {
    int32_t queued = 0;
    bool eventPlayed = false;
    bool syncStarted = false;
};
MoveSystemChangeResult MoveSystem_ApplyChange(goSoldier* creature, const MoveSystemChange& change);

} // namespace ms
