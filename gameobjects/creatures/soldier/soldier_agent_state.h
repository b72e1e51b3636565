// A soldier's agent state: its movement state with two history words, the agent flag word, the
// held direction of its move state, the collision-reaction offset with its saved copy, the logic
// state and the physical motion overrides. The agent actions of the script nodes write it; the
// soldier owns it (one per soldier, cleared at construction). Main thread.
//
//   SoldierAgentState& s = soldier->agentState;
//   SoldierAgentState_SetMovementState(&s, kAgentStateFalling);
#pragma once

#include <cstdint>

constexpr int32_t kAgentStateGround = 1;
constexpr int32_t kAgentStateFalling = 4;
constexpr int32_t kSoldierMostMotionOverrides = 10;

struct SoldierMotionOverride {
    uint64_t id;
    const void* argument;
    uint64_t source;
};

struct SoldierAgentState {
    int32_t movementState = 0;
    int32_t previousState = 0;
    int32_t lastDifferentState = 0;
    uint32_t flags = 0;
    float heldDirection[3] = {};
    float collisionOffset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float savedCollisionOffset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t logicState = 0;
    SoldierMotionOverride overrides[kSoldierMostMotionOverrides] = {};
    int32_t overrideCount = 0;
};

/// The previous state becomes the current one, the last different state too when the state
/// changes, then the current state is `state`.
inline void SoldierAgentState_SetMovementState(SoldierAgentState* s, int32_t state) {
    s->previousState = s->movementState;
    if (s->movementState != state) s->lastDifferentState = s->movementState;
    s->movementState = state;
}

/// Set when an agent action changed the soldier's navigation banks and asked for its path anew.
constexpr uint32_t kSoldierAgentFlagBanksChanged = 0x4000;
