// The creature motion record's frame steps (the members of CreatureMotionRecord that
// gameobjects/creatures/go_creature.h declares): attach and detach, the header reset, PrepareFrame
// and ComputeVelocity before the solve, Update and Finish after it, ApplyToCreature for creatures
// driven elsewhere. One record per job; a record touches only its own creature.
//
//   MotionFrameBlock block;
//   record->PrepareFrame(&block.frame, &block.result, dt, apply);
//   record->ComputeVelocity(dt, apply, tuning, &block.frame, &block.result);
//   ...                                     // the solve
//   record->Update(input, dt);              // Finish runs from it
#pragma once

#include "gameobjects/creatures/go_creature.h"

#include <cstdint>

/// The result of a record's frame before the solve.
struct MotionFrameResult {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero(); // world, platform velocity included
    float yaw = 0.0f;
    float companion = 0.0f;
    Vec4 attachOffset = Vec4_Zero();
    CreatureMotionRecord* parent = nullptr; // the followed creature's record, when it has one
    uint8_t stop = 0;                       // bit 0: the reversal stop
    uint8_t side = 0;
    Vec4 platformVelocity = Vec4_Zero();
    float platformYawChange = 0.0f;
};

/// One simulated creature's frame memory (alive during preparation).
struct MotionFrameBlock {
    MotionFrameResult result;
    MotionState frame;
};

/// What the solve hands Update.
struct MotionUpdateInput {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero();
    float yaw = 0.0f;
    float companion = 0.0f;
    const MotionContact* contacts = nullptr;
    int32_t contactCount = 0;
    const MotionTouch* touches = nullptr;
    int32_t touchCount = 0;
    Vec4 vector = Vec4_Zero();
    uint8_t jobBit = 0;
    MotionGroundRecord ground;
    bool landed = false;
    uint64_t value64 = 0;
    Vec4 impulseDisplacement = Vec4_Zero();
    Vec4 reference = Vec4_Zero();
    Vec4 results[6] = {};
    const MotionState* frame = nullptr;
    const ShapeChannelSet* channels = nullptr;
    uint32_t value32 = 0;
    uint8_t upright = 0;
    uint8_t side = 0;
    uint8_t verticalPad = 0;
    float lockValue = 0.0f;
};

/// The turn signal's rules: +1 when the travel turned more than dt x 100 degrees from the
/// reference while touching; then -1 when the job's reference turned more than dt x 200 degrees
/// from the frame's, or the header is in a scripted mode.
float Motion_TurnSignal(Vec4 relativeVelocity, Vec4 reference, Vec4 jobReference, Vec4 frameReference,
                        bool touching, uint8_t mode, float dt);

/// The creature's final motion override replaced (nothing without a motion record).
void CreatureMotion_SetFinalOverride(goSoldier* creature, const dc::tMotionParams& params);

/// Installs the record and the solve behind the game-object core's motion hooks.
void CreatureMotion_InstallHooks();
