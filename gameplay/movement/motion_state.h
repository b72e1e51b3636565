// The creature motion record's request header and frame state, and the frame steps that are
// arithmetic on them: the header reset, the collision-layer mask, the shape channel blend, the
// surface bits, the air state, the pad and animation translation, float height and the free
// velocity of a frame. One record per worker; nothing here allocates or reads another creature.
//
//   MotionState frame;                          // from PrepareFrame
//   FreeVelocityResult r = MotionState_ComputeFreeVelocity(&frame, &header, rates, dt);
#pragma once

#include "core/math/mat44.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/motion_runtime.h"

#include <cstdint>

/// Second flag byte of the header.
constexpr uint8_t kMotionFlagVerticalOnly = 0x01;
constexpr uint8_t kMotionFlagEnabled = 0x02;
constexpr uint8_t kMotionFlagKeepVerticalAnim = 0x04;
constexpr uint8_t kMotionFlagRegistered = 0x08;

/// The requests scripts, synchronised moves and traversal set between frames.
struct MotionRequestHeader {
    Mat44 reference = Mat44_Identity(); // side mode: Y axis A, Z axis B, translation the target
    float sideHysteresis = 0.0f;
    float sideRangeLimit = 0.0f; // <= 0: none
    Vec4 impulseVelocity = Vec4_Zero();
    float impulseTime = 0.0f;
    const void* attachParent = nullptr;
    int32_t parentJoint = -1;
    int32_t ownJoint = -1;
    uint8_t attachFlags = 0; // follow x, y, z, yaw; 0x10 fixed transform
    uint8_t blockA[16] = {};
    uint8_t blockB[16] = {}; // first byte: lock-value update request
    Vec4 moveTarget = Vec4_Zero();
    float turnTargetYaw = 0.0f;
    float turnTimeLeft = 0.0f;
    float moveTimeLeft = 0.0f;
    uint32_t value = 9;
    Vec4 push = Vec4_Zero();
    float pushTimeLeft = 0.0f;
    float pushTotal = 0.0f;
    int32_t modeRequest = 0; // 1 set upright, 2 clear it
    uint8_t mode = 0;        // kMotionMode… bits
    uint8_t flags = kMotionFlagEnabled | kMotionFlagRegistered;
};

/// Header requests cleared; the 32-bit value 9; the mode byte, mode request and attachment gone;
/// vertical-only and keep-vertical cleared, enabled and registered set.
void MotionRequestHeader_Reset(MotionRequestHeader* header);

struct MotionGroundRecord {
    Vec4 point = Vec4_Zero(); // in the ground body's frame
    Vec4 normal = Vec4_Zero();
    const void* surface = nullptr;
    const void* client = nullptr;
    float height = 0.0f;
    uint32_t surfaceFlags = 0;
    uint16_t surfaceId = 0;
    uint8_t valid = 0;
};

/// Frame flag bits.
constexpr uint8_t kMotionFrameGrounded = 0x04;
constexpr uint8_t kMotionFrameForceStop = 0x80;

/// A creature's motion of one frame (and the record's persistent copy).
struct MotionState {
    Mat44 transform = Mat44_Identity();
    Mat44 inverse = Mat44_Identity();
    Mat44 rootDelta = Mat44_Identity();
    Vec4 pad = Vec4_Set(0, 0, -1, 0); // direction, magnitude in w
    Vec4 previousPad = Vec4_Zero();
    Vec4 padFacing = Vec4_Zero();
    Vec4 cameraFacing = Vec4_Zero();
    Vec4 platformVelocity = Vec4_Zero();
    Vec4 groundNormal = Vec4_UnitY();
    MotionRuntimeParams params;
    int32_t moveFlags = 0;
    float animPhase = 0.0f;
    float lockValue = 0.0f;
    float heightBelowPlayer = 0.0f;
    float scriptSpeed = -1.0f; // < 0: none
    float speedCap = -1.0f;    // the creature's speed-limit cap, < 0: none
    float groundDistance = 0.0f;
    bool alive = true;
    bool noPush = false;
    bool gravitySuppressed = false;
    bool groundValid = false;
    bool combatFloat = false;
    bool grounded = false;
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 velocity = Vec4_Zero(); // world
    float yaw = 0.0f;
    Vec4 shapeOffset = Vec4_Zero();
    MotionContact contacts[kMotionMaxContacts];
    int32_t contactCount = 0;
    MotionTouch touches[kMotionMaxTouches];
    int32_t touchCount = 0;
    MotionGroundRecord ground;
    Vec4 reference = Vec4_Zero(); // last frame's wanted direction
    uint8_t flags = 0;
};

/// Resets the frame to the pose: transform from the yaw about +Y and the position, its inverse.
void MotionState_SetPose(MotionState* state, Vec4 position, float yaw);
/// World direction to the creature's frame and back (w cleared).
Vec4 MotionState_ToLocal(const MotionState& state, Vec4 world);
Vec4 MotionState_ToWorld(const MotionState& state, Vec4 local);

/// The layer mask of the seven CollidesWith… values: 28, −12 without actors, −16 without
/// vehicles, +2 with environment and walls, +32 water, +2048 barriers, +65536 fight-space.
uint32_t MotionLayers_Mask(const MotionRuntimeParams& params);
/// A shape's filter with the mask written into the bits its definition has within 0x1083E;
/// shapes flagged 0x300 keep theirs. Returns whether the value changed.
bool MotionLayers_Apply(uint32_t* filter, uint32_t definitionFilter, uint32_t shapeFlags, uint32_t mask);

/// The blended collision shape: channels 0 environment radius, 1-3 offset x, y, z, 5 creature
/// radius, 6 attack radius (4 is not advanced).
struct ShapeChannel {
    float from = 0.0f, to = 0.0f, elapsed = 0.0f, duration = 0.0f;
    float Value() const;
};
struct ShapeChannelSet {
    ShapeChannel channels[7];
    uint64_t joint = 0, previousJoint = 0;
    float jointBlendTime = 0.0f, jointElapsed = 0.0f;
    uint8_t initialised = 0;
};
/// The offset joint's position in the creature frame (none: zero).
using MotionJointLookup = Vec4 (*)(uint64_t jointHash, const void* user);
/// Advances the channels toward the parameters' targets over BlendTime; returns the shape offset
/// (joint x + channel 1, channel 2, joint z + channel 3).
Vec4 ShapeChannelSet_Update(ShapeChannelSet* set, const MotionRuntimeParams& params, float dt,
                            MotionJointLookup lookup = nullptr, const void* user = nullptr);

struct MotionSurfaceBits {
    bool flat = false;
    bool touching = false;
    bool steep = false;
};
constexpr uint32_t kMotionSurfaceNotFlat = 0x200000;
constexpr float kMotionFlatGroundY = 0.9063078f; // 25° from up
MotionSurfaceBits MotionSurface_Classify(const MotionGroundRecord& ground, const MotionContact* contacts,
                                         int32_t contactCount, bool groundVectorsSet);
/// The first ten of a list: the count taken.
int32_t MotionContacts_Take(MotionContact* out, const MotionContact* in, int32_t count);

/// Creature locomotion states and the record's own.
constexpr int32_t kCreatureLocoGrounded = 1, kCreatureLocoLanded = 2, kCreatureLocoFalling = 4,
                  kCreatureLocoAirborne = 5, kCreatureLocoOff = 6;
constexpr int32_t kMotionAirGrounded = 0, kMotionAirFalling = 1, kMotionAirAirborne = 2, kMotionAirOff = 3;
constexpr float kMotionAirGrace = 0.08f;
struct MotionAirState {
    int32_t creature = kCreatureLocoGrounded;
    int32_t previous = kCreatureLocoGrounded;
    int32_t beforePrevious = kCreatureLocoGrounded;
    int32_t record = kMotionAirGrounded;
    float airTime = 0.0f;
};
struct MotionAirInput {
    bool grounded = false;
    bool flat = false;
    bool landed = false;
    bool sticks = false;     // StickToGround or GradualStickToGround
    float relativeUp = 0.0f; // local vertical velocity relative to the platform
    float gravity = 0.0f;
    float dt = 0.0f;
};
void MotionAirState_Update(MotionAirState* state, const MotionAirInput& in);

/// The pad's wanted velocity change (local).
Vec4 Motion_PadTranslationDelta(const MotionState& state, const MotionRequestHeader& header,
                                Vec4 currentLocal, Vec4 animVelocity, float dt);
/// The animation root motion's velocity change (local); animVelocityOut gets the velocity before
/// speed control.
Vec4 Motion_AnimTranslationDelta(const MotionState& state, Vec4 currentLocal, float dt,
                                 Vec4* animVelocityOut);

/// A downward ray for float height: the height above what it hits (false: nothing within 10 m).
using MotionDownRay = bool (*)(Vec4 from, float length, float* heightOut, const void* user);
/// The vertical speed that keeps the creature at its float height.
Vec4 Motion_ApplyFloatHeight(const MotionState& state, Vec4 velocity, float dt, MotionDownRay ray = nullptr,
                             const void* user = nullptr);

struct FreeVelocityResult {
    Vec4 local = Vec4_Zero();
    Vec4 world = Vec4_Zero();
    Vec4 impulse = Vec4_Zero();
    bool stop = false;
};
/// The frame's free velocity, steps a-k (the header is read, not changed).
FreeVelocityResult MotionState_ComputeFreeVelocity(const MotionState& state,
                                                   const MotionRequestHeader& header,
                                                   const LocomotionRates& rates, float dt,
                                                   bool allowStop = true, MotionDownRay ray = nullptr,
                                                   const void* user = nullptr);
