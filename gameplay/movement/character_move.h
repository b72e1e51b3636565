// The character sweep move of one creature through its physics world for one solve pass: a sphere
// swept along the velocity at most four times, sliding on contact planes, with steps, ledges and
// wedged corners, then the ground probe and snap. Reads the world (read-only while the solve
// runs) and writes only its own result and scratch; one move per job. Needs the calling thread's
// frame stack (the casts' candidate chunks).
//
//   CharacterMoveInput in;                 // start state, cast filter, τ, settings
//   CharacterMoveResult result;
//   CharacterMove_Run(in, &scratch, &result);
#pragma once

#include "engine/physics/collision_casts.h"
#include "gameplay/movement/character_sweep.h"

#include <cstdint>

/// Contact states of a move.
constexpr uint8_t kMoveContactNone = 0, kMoveContactHit = 1, kMoveContactWedgedGrounded = 2,
                  kMoveContactWedgedAir = 3, kMoveContactWedgedAirFree = 4, kMoveContactStepUpGivenUp = 5;
constexpr int32_t kCharacterMoveIterations = 4;

struct CharacterMoveInput {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero();
    float yaw = 0.0f;
    Vec4 platformVelocity = Vec4_Zero();
    collision::QueryFilter filter = collision::QueryFilter::Defaults(); // the creature's cast query
    uint32_t layerMask = 0;                                             // 0: no collision
    bool grounded = false;
    float tau = 0.0f;
    bool follow = false;
    bool stickToGround = false;
    ControllerSettings settings;
    bool facesTargetValid = false;
    Vec4 targetDirection = Vec4_Zero();
    float wallSlideCos = 1.0f;
    float gradualSpeed = -1.0f; // <= 0: none
    // Tuning switches.
    bool groundRideLift = true;
    bool walkableSlide = false;
    bool subStepping = false;
};

struct CharacterMoveScratch {
    float remaining = 0.0f;
    float reached = 0.0f;
    uint8_t stepUpPending = 0;
    uint8_t groundedByContact = 0;
    float stepHeight = 0.0f;
    WedgeScratch wedge;
};

struct CharacterMoveResult {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero();
    float yaw = 0.0f;
    uint8_t contactState = kMoveContactHit;
    GroundProbeResult ground;
    uint8_t landed = 0;
    SolveWorldContactList contacts;
};

void CharacterMove_Run(const CharacterMoveInput& in, CharacterMoveScratch* scratch,
                       CharacterMoveResult* result);

/// The hit filter of the ground casts: hits steeper than 80° are dropped.
int CastFilter_RejectSteep(const collision::QueryFilter* filter, collision::QueryHit* hit, int zero,
                           const collision::QueryFilter* same);
