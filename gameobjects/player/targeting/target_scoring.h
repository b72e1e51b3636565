// The score of one target candidate against the targeting parameters of its kind, and the
// choice among scored candidates with the sticky hold of the stick input. Pure: the caller
// measures the geometry (aim point, screen, camera) and hands it in.
//
//   TargetingRecord record;
//   TargetingRecord_Load(tuning.targeting[kindIndex], inputMagnitude, &record);
//   float score = TargetScore_Evaluate(&record, facts);   // -1: refused
#pragma once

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
