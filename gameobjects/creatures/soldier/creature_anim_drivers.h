// A creature's animation driver slots and the per-frame pass that fills them. The blend tree
// reads 145 numbered slots; once a frame, after the creature updates, the pass runs every
// creature's heading step, copies a synchronised-move leader's pose values to its partners and
// then fills each creature's slots from its motion, target, camera and the first player's pad.
// Most values are smoothed frame-rate independently: k = 1 - (1 - a)^(dt * 60).
// Single precision; no allocation; game thread.
//
//   AnimDriverFrame frame = ...;          // what the creature, its data and the camera give
//   SoldierAnimDrivers_Update(&slots, &pose, frame);
//   Soldiers_AnimationDriverPass(units, count);
#pragma once

#include "gameobjects/creatures/soldier/creature_heading.h"

#include <cstdint>

constexpr int32_t kAnimDriverSlotCount = 145;
constexpr uint32_t kAnimDriverScalar = 1;
constexpr uint32_t kAnimDriverVector = 2;

struct AnimDriverSlot {
    float value[4] = {};
    float second = 0.0f;
    uint32_t kind = 0;
};

struct AnimDriverSlots {
    AnimDriverSlot slot[kAnimDriverSlotCount];
    float blendTimer = 0.0f; // the stick-direction rate limit runs while above 0
    // The animation event of step 17: its frame stamp and three values.
    uint32_t eventStamp = 0;
    float eventValues[3] = {};
};

void AnimDriver_SetScalar(AnimDriverSlots* slots, int32_t index, float value);
void AnimDriver_SetVector(AnimDriverSlots* slots, int32_t index, float x, float y, float z, float w);
inline float AnimDriver_Get(const AnimDriverSlots& slots, int32_t index) { return slots.slot[index].value[0]; }
/// old + (target - old) * k with k the damp factor of responsiveness a over dt (k = 1 at a = 1).
float AnimDriver_Smooth(float old, float target, float a, float dt);

constexpr uint8_t kPoseFlagShapingBlend = 0x1;
constexpr uint8_t kPoseFlagTurnOverride = 0x2;
constexpr int32_t kSoldierPoseValues = 16;

/// The soldier's pose values the drivers read and a leader copies to its partners.
struct SoldierDriverPose {
    float animValues[kSoldierPoseValues] = {};
    uint8_t poseBytes[3] = {};
    float lookVector[4] = {};
    float lookVector2[4] = {};
    uint8_t poseFlags = 0;
    float driver31Value = -1.0f;
};

/// The creature data values the pass reads (floats by index, the stick shaping block).
struct AnimDriverTuning {
    float responsiveness[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; // a[21] .. a[31]
    float stickResponsiveness[3] = {1, 1, 1};                     // a[36], a[37], a[38]
    float stickThresholds[2] = {0.3f, 0.7f};                      // a[41], a[42]
    float driver31Divisor = 0.0f;                                 // a[70]
    bool stickShaping = false;                                    // byte 1250
    float zones[6] = {};  // floats 1252, 1256, 1260, 1264, 1268, 1272 (degrees)
    float defaultLean = 0.0f; // float 1276
    float a(int32_t index) const { return responsiveness[index - 21]; }
};

/// What the creature and its surroundings give the drivers this frame.
struct AnimDriverFrame {
    float dt = 1.0f / 60.0f;   // the creature's scaled frame time
    float dt0 = 1.0f / 60.0f;  // the frame delta of time group 0
    float world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; // rows X, Y, Z, T
    float velocity[3] = {};
    float moveDirection[4] = {};    // the first move-state vector, w its speed
    float moveDirectionAlt[4] = {}; // the third one (soldierFlags bit 0)
    bool useAltMoveDirection = false;
    float moveSpeed = 0.0f;
    uint8_t moveStateFlags = 0; // bit 2: the input direction drives [68]/[109]
    float uniformScale = 1.0f;
    float healthCurrent = 1.0f;
    float healthMaximum = 1.0f;
    int32_t collisionMode = 0;
    float contactNormal[3] = {0, 1, 0};
    bool hasTarget = false;
    float targetPoint[3] = {};
    float aimPoint[3] = {};
    float heading[3] = {}; // h0, h1, h2 of the heading step
    uint8_t pad22 = 128;   // the first player's analog channels 22 and 23
    uint8_t pad23 = 128;
    bool hasCamera = false;
    float cameraView[3] = {0, 0, 1}; // the third row of the camera matrix
    bool locomotionDirected = false; // the locomotion record's flag 2
    float locomotionDirection[3] = {0, 0, 1};
    float speedCap = 0.0f;
    float locomotionValues[2] = {};
    int32_t layer = 0;
    bool playerDriven = false;
    bool specialCombatState = false;
    float probeValue = 0.0f;    // the probe record's filled value ([135])
    float probeDistance = 0.0f; // its first value ([136])
    float probeA = 0.0f, probeB = 0.0f;
    float probeThresholds[3] = {0.0f, 0.5f, 1.0f}; // the global tuning record's t1, t2, t3
    float probeRange = 1.0f;                       // and its range c
    float globalInputs[4] = {}; // [78], [80], [72], [75], each 0 while its on-flag is clear
    uint32_t frameNumber = 0;
    // The player's creature: flag word bit 0 arms the turn override; the override is kept while
    // a playing node's weight is below 0.5 and the global mode differs from its reference.
    uint32_t playerFlagWord = 0;
    bool motionSpecialState = false;
    bool keepTurnOverride = false;
};

/// The signed angle (radians) between the creature's Z axis and the reference direction; 0
/// without a camera unless the locomotion record directs.
float SoldierAnimDrivers_YawToViewDirection(const AnimDriverFrame& frame);
/// Shapes the heading input by the turn zones; writes (x, z) back.
void SoldierAnimDrivers_ShapeStickInput(AnimDriverSlots* slots, SoldierDriverPose* pose,
                                        const AnimDriverTuning& tuning, float dt0, float* x, float* z,
                                        float previous);
void SoldierAnimDrivers_UpdateInputDrivers(AnimDriverSlots* slots, SoldierDriverPose* pose,
                                           const AnimDriverTuning& tuning, const AnimDriverFrame& frame,
                                           float x, float z);
void SoldierAnimDrivers_UpdateTurnOverride(SoldierDriverPose* pose, const AnimDriverTuning& tuning,
                                           const AnimDriverFrame& frame);
/// Every driver step in order.
void SoldierAnimDrivers_Update(AnimDriverSlots* slots, SoldierDriverPose* pose, const AnimDriverTuning& tuning,
                               const AnimDriverFrame& frame);

/// One creature of the pass.
struct AnimDriverUnit {
    AnimDriverSlots* slots = nullptr;
    SoldierDriverPose* pose = nullptr;
    const AnimDriverTuning* tuning = nullptr;
    AnimDriverFrame* frame = nullptr;
    CreatureHeading* heading = nullptr; // null: no heading step
    const CreatureHeadingFrame* headingFrame = nullptr;
    const CreatureHeadingTuning* headingTuning = nullptr;
    // A synchronised-move leader with the partner-sync flag: its partners.
    bool leadsSync = false;
    int32_t partners[4] = {-1, -1, -1, -1};
};

/// Headings first, then the leaders' pose values into their partners, then the drivers of
/// every creature whose scaled frame time is above 0.
void Soldiers_AnimationDriverPass(AnimDriverUnit* units, int32_t count);
