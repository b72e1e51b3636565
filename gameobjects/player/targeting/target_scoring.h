// The score of one target candidate against the targeting parameters of its kind, and the
// choice among scored candidates with the sticky hold of the stick input. Pure: the caller
// measures the geometry (aim point, screen, camera) and hands it in.
//
//   TargetingRecord record;
//   TargetingRecord_Load(tuning.targeting[kindIndex], inputMagnitude, &record);
//   float score = TargetScore_Evaluate(&record, facts);   // -1: refused
//
// TargetChoice_Choose runs the whole choice over candidates and a view taken beforehand on the
// main thread, so it may run on a worker; it writes only its candidates and the hold.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// The tuning's record for one target kind (angles in degrees, full cone widths).
struct tTargetingParameters {
    float lateralStart, lateralEnd;
    float innerAngle, outerAngle, inputInnerAngle, inputOuterAngle;
    float cameraAngleStart, cameraAngleEnd;
    float depthStart, depthEnd, preferredDepth;
    float screenStart, screenEnd;
    float healthStart, healthEnd;
    float lateralWeight, angleWeight, depthWeight, priorityWeight, currentTargetBonus;
    float screenWeight, healthWeight, visibilityWeight, cameraAngleWeight;
    uint8_t requiredFlags;
    uint8_t pad[3];
};
static_assert(sizeof(tTargetingParameters) == 100);

enum : uint8_t {
    kTargetRequireDepth = 0x01,
    kTargetRequireLateral = 0x02,
    kTargetRequireAngle = 0x04,
    kTargetRequireScreen = 0x10,
    kTargetRequireHealth = 0x20,
    kTargetRequireVisibility = 0x40,
    kTargetRequireCameraAngle = 0x80,
};
// Target kinds, in the order their records load.
constexpr uint8_t kTargetKindCreature = 1;
constexpr uint8_t kTargetKindGrabbable = 2;
constexpr uint8_t kTargetKindBreakable = 4;
constexpr uint8_t kTargetKindSpecial = 8;
/// What the gather reads of a creature for its kind and its refusals, taken on the main thread.
struct TargetGatherFacts {
    uint8_t grabHandles;       // it has grab handles (a tHandleSystem)
    uint8_t handlesAsCreature; // state flag 0x2000000 with the tuning's creature-handles bit
    uint8_t specialMarker;     // its tuning marks it a special target
    uint8_t reactiveSpecial;   // a reactive controller with flag 0x20 in reaction state 2
    uint8_t reactiveRefuses;   // a reactive controller whose reaction state refuses targeting
    uint8_t handleFlag;        // creature flag bit 0
    uint8_t partnerLinked;     // linked to a partner creature
};
/// Kind 8, 2 or 1 of a creature by its facts.
uint8_t TargetKind_OfCreature(const TargetGatherFacts& facts);
/// The gather passes over it: a refusing reactive state, or grab handles held by flag or partner.
bool TargetGather_Refuses(const TargetGatherFacts& facts);
/// The aim input counts as given above this magnitude.
constexpr float kTargetInputThreshold = 0.2f;

/// The working copy: half-angles in radians, the input flag, and the once-per-record log of a
/// degenerate range.
struct TargetingRecord {
    tTargetingParameters p;
    float cosCameraAngleEnd;
    uint8_t inputGiven;
    uint8_t degenerateLogged;
};
void TargetingRecord_Load(const tTargetingParameters& tuning, float inputMagnitude, TargetingRecord* out);

/// What scoring reads of one candidate, measured by the caller.
struct TargetFacts {
    float origin[3];    // the choosing creature's position
    float aimDir[3];    // unit
    float inputDir[3];  // unit
    float aimPoint[3];  // the candidate's aim point
    float playerRadius; // capsule radii
    float candidateRadius;
    float weight;
    uint8_t kind;
    uint8_t isCurrent;    // the current target at the current aim-point index
    uint8_t behindCamera; // the aim point projects behind the main view
    float screenDistance; // from the screen centre, in the view's aspect units
    uint8_t isCreature;   // health and camera angle apply
    float health;
    uint8_t visible;     // its sphere is inside the main camera's view
    uint8_t hasCamera;   // a main camera exists
    float cameraAngle;   // radians, horizontal, camera view to the candidate
    uint8_t doNotTarget; // carries CmbtDoNotTarget
};
/// The sum of the terms, each to two decimals; -1 when a required term is negative or the
/// candidate may not be targeted. A degenerate range contributes 0 (logged once per record).
float TargetScore_Evaluate(TargetingRecord* record, const TargetFacts& facts);
/// A term value to two decimals, halves up; NaN gives 0 and the value is clamped first.
float TargetScore_Round(float value);

/// The index of the best of `count` scores: strictly above 0 and the first of equals; -1 none.
int32_t TargetScore_PickBest(const float* scores, int32_t count);

/// The stick-input hold kept between choices while the sticky flag is set.
struct TargetInputHold {
    float heldInput[4];
    float heldMagnitude;
    uint8_t freshInput = 1;
    uint8_t keepCurrentBlocked = 1;
    float holdTimer;
};
/// Applies the hold rule to the input (xyz direction scaled, w magnitude) for one choice.
void TargetInputHold_Apply(TargetInputHold* hold, float input[4], float frameTime, float holdTime);
/// The sticky decision once the best is known: true when the current target is kept.
bool TargetInputHold_KeepsCurrent(TargetInputHold* hold, bool bestIsCurrent, bool currentHeldAndClear);

/// A candidate as the chooser reads it, taken on the main thread.
struct TargetChoiceCandidate {
    uint64_t handle;
    float aimPoint[3];
    float radius; // capsule radius; 1 for an object
    float health;
    float weight; // 1 from gathering
    uint16_t aimPointIndex;
    int16_t bodyPart; // -1 for objects
    uint8_t kind;
    uint8_t isCreature;
    uint8_t doNotTarget;
    uint8_t obstructed; // the last sight test failed
    uint8_t visible;    // its sphere lay inside the main camera's view at the snapshot
};
constexpr int32_t kTargetCandidateCapacity = 256;

/// The main view: projection for the screen term, the camera for the camera-angle term.
struct TargetView {
    Mat44 viewProjection;   // clip = Mat44_Transform((p, 1), viewProjection)
    float aspect;           // width over height
    float cameraForward[3]; // horizontal unit
    uint8_t hasProjection;
    uint8_t hasCamera;
};

/// Everything one choice reads besides its candidates.
struct TargetChoiceInput {
    float origin[3];
    float aimDir[3]; // unit
    float facing[3]; // unit; stands in for an input without direction
    float input[4];  // direction scaled by the magnitude, the magnitude in [3]
    float playerRadius;
    uint64_t currentHandle;
    int32_t currentPoint;
    uint8_t sticky;
    uint8_t recordsLoaded; // bit i: records[i] (kinds 1, 2, 4, 8) is given
    float frameTime;
    float holdTime;
    tTargetingParameters records[4];
    TargetView view;
};

struct TargetChoiceResult {
    uint64_t handle;    // 0: none
    int32_t pointIndex; // 0 with none
    int32_t index;      // the chosen candidate; -1 none
};

/// The sight test of a candidate with an aim-point index above 0; true when clear.
using TargetSightFn = bool (*)(void* context, const TargetChoiceCandidate& candidate);

/// 0..3 for kinds 1, 2, 4 and 8; -1 for any other.
int32_t TargetKind_Index(uint8_t kind);
/// The facts of one candidate against the view; inputDir unit.
TargetFacts TargetChoice_Facts(const TargetChoiceInput& in, const float inputDir[3],
                               const TargetChoiceCandidate& c, bool isCurrent);
/// The choice: the hold rule when sticky, every candidate scored in order (the first of equal
/// scores, never one at 0 or refused), the sticky keep of the current target. A null sight
/// marks nobody obstructed.
TargetChoiceResult TargetChoice_Choose(TargetChoiceInput in, TargetChoiceCandidate* candidates, int32_t count,
                                       TargetInputHold* hold, TargetSightFn sight, void* sightContext);
/// The score of the candidate with the handle; -1 when none holds it or a record is missing.
/// No hold: the input counts above the threshold, else the facing stands in.
float TargetChoice_Score(const TargetChoiceInput& in, const TargetChoiceCandidate* candidates, int32_t count,
                         uint64_t handle);
