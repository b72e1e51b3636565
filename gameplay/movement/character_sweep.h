// The geometry of the character sweep move: the controller settings, contact recording, the
// contact plane of an iteration (crease and blend rules), the slide displacement, the wall
// response with its ledge push, the wedge test and the step-up displacement. Pure and exact
// (no estimates); the sweep itself casts through the physics world on top of these.
//
//   ContactPlane plane;
//   CharacterMove_ContactPlane(&plane, hitPoint, hitNormal, contacts, count, settings.sphereRadius, q);
//   Vec4 offset = CharacterMove_ScaleAlongPlane(n, plane.normal, r0Unit, skin, wallFlag, rampFlag);
#pragma once

#include "core/math/vec4.h"
#include "gameplay/movement/motion_runtime.h"

#include <cstdint>

/// The sweep's sizes and limits, from the frame's parameters and the tuning's sphere lift.
struct ControllerSettings {
    float sphereLift = 0.0f;
    float sphereRadius = 0.0f;
    float stepHeight = 0.0f; // min(highest step, radius)
    float smallStep = 0.0f;  // min(step height, 0.15)
    float epsilon = 0.001f;
    float slopeSinLimit = 0.0f;
    float slopeCosLimit = 0.0f;
    float slopeTangent = 0.0f;
    float ledgeSpeed = 0.0f;
    float groundToAir = 0.0f;
    float airToGround = 0.0f;
    float wallStickCos = 1.0f; // cos(wall-stick angle) when the angle is >= 0
};
void ControllerSettings_Init(ControllerSettings* out, const MotionRuntimeParams& params,
                             float environmentRadius, float sphereLift);

constexpr int32_t kSolveWorldContacts = 20;

/// A recorded contact (the body's frame is its own: a static body's is the world).
struct SolveWorldContact {
    Vec4 point = Vec4_Zero(); // world, at the hit
    Vec4 normal = Vec4_Zero();
    Vec4 localPoint = Vec4_Zero(); // in the hit body's frame
    Vec4 localNormal = Vec4_Zero();
    Vec4 velocity = Vec4_Zero(); // the body's point velocity
    uint64_t body = 0;
    uint64_t surface = 0;
    uint32_t surfaceFlags = 0;
};
struct SolveWorldContactList {
    SolveWorldContact entries[kSolveWorldContacts];
    uint8_t count = 0;
    uint32_t refused = 0; // past the twentieth: they shape the plane but are not recorded
};
/// Records a contact unless one of the same body lies within 0.01; false when the list is full.
bool SolveWorldContact_Append(SolveWorldContactList* list, const SolveWorldContact& contact);

constexpr int32_t kContactPlaneNearby = 20;
struct ContactPlane {
    Vec4 normal = Vec4_UnitY();
    Vec4 point = Vec4_Zero();
    float depth = 0.0f;
    uint8_t crease = 0;
    float distance[kContactPlaneNearby] = {};
    struct Nearby {
        Vec4 point, normal, velocity;
    } nearby[kContactPlaneNearby];
    uint8_t count = 0;
};
/// The plane around centre q from the contacts within the radius + 0.005 of it (the hit itself
/// among them or not): two give a blend or a crease, any other number the hit's own plane.
void CharacterMove_ContactPlane(ContactPlane* out, Vec4 hitPoint, Vec4 hitNormal,
                                const SolveWorldContact* contacts, int32_t count, float radius, Vec4 q);
void ContactPlane_FromCrease(Vec4 a, Vec4 b, Vec4 q, ContactPlane* out);
void ContactPlane_Blend(Vec4 pointA, Vec4 normalA, float xA, Vec4 pointB, Vec4 normalB, float xB, Vec4 q,
                        ContactPlane* out);
/// w = clamp(((x_main − x_other)/(x_main + x_other) + 1)/2, 0, 1).
float ContactPlane_BlendWeight(float xMain, float xOther);

/// The centre's offset from the contact: skin along the slide normal, pushed back against the
/// motion for walls, lengthened on ramps.
Vec4 CharacterMove_ScaleAlongPlane(Vec4 slideNormal, Vec4 planeNormal, Vec4 r0Unit, float skin, bool wallFlag,
                                   bool rampFlag);

/// What the ledge probe found below a contact.
struct LedgeFlags {
    Vec4 groundPoint = Vec4_Zero(); // f: the end of the downward cast when it hits nothing
    bool groundBelow = false;
    bool ledgeTop = false;
    bool low = false;
    bool steepEdge = false;
    bool steepPlane = false;
};
struct WallResponseInput {
    Vec4 planeNormal = Vec4_Zero();
    Vec4 toHit = Vec4_Zero(); // o = hit point − contact centre
    bool facesTargetValid = false;
    Vec4 targetDirection = Vec4_Zero();
    float wallSlideCos = 1.0f;
    bool stickToGround = false;
    LedgeFlags ledge;
};
struct SlideAccumulator {
    Vec4 ledgePush = Vec4_Zero();
    Vec4 wallNormal = Vec4_Zero();
};
/// The slide normal of a wall contact; r may be stopped (wall stick) or pushed off a ledge.
Vec4 CharacterMove_WallResponse(const WallResponseInput& in, const ControllerSettings& settings,
                                SlideAccumulator* accumulator, Vec4* r, bool* wallFlag);

struct WedgeScratch {
    Vec4 normal = Vec4_Zero();
    Vec4 hit = Vec4_Zero();
    Vec4 centre = Vec4_Zero();
    uint8_t stored = 0;
};
struct WedgeInput {
    Vec4 slideNormal = Vec4_Zero();
    Vec4 centre = Vec4_Zero();
    Vec4 hit = Vec4_Zero();
    Vec4 velocity = Vec4_Zero();
    Vec4 bodyVelocity = Vec4_Zero();
    bool steepPlane = false;
    bool subStepping = false;
};
bool CharacterMove_IsWedged(WedgeScratch* scratch, const ContactPlane& plane,
                            const ControllerSettings& settings, const WedgeInput& in);

/// The displacement of a step-up iteration (a the remaining time, h the step height, k the
/// direction to the hit point, kr0 = k·r₀); a zero denominator sets no limit from its term.
Vec4 CharacterMove_StepUpDisplacement(Vec4 hit, Vec4 centre, Vec4 centreOffset, Vec4 slideNormal, float a,
                                      float stepHeight, Vec4 k, float kr0, Vec4 r, Vec4 bodyVelocity);

/// The ground record of a move (contact point in the body's frame, world normal).
struct GroundProbeResult {
    Vec4 point = Vec4_Set(0, 0, 0, 1);
    Vec4 normal = Vec4_UnitY();
    const void* surface = nullptr;
    const void* client = nullptr;
    float height = 0.0f;
    uint16_t surfaceId = 0;
    uint8_t valid = 0;
};
/// The empty record with the given height.
void GroundProbeResult_Reset(GroundProbeResult* result, float height);
/// The ground cast's length below p + (0, ρ, 0): l.y + ρ + the ground-to-air distance when
/// grounded, else the air-to-ground distance; not above 0 means no cast.
float CharacterMove_GroundProbeLength(const ControllerSettings& settings, bool grounded,
                                      Vec4 relativeDisplacement);
/// The signed vertical move of the snap for a drop x (down when negative), over the move time
/// τ with the gradual speed g (<= 0: none) and the relative displacement l.
float CharacterMove_StepDownDistance(float drop, float tau, float gradualSpeed, Vec4 relativeDisplacement,
                                     float velocityY, float bodyVelocityY);
