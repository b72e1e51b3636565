// The compass's tuning: the package record "COMPASS_GLOBALS" (type 287), read in place and
// looked up again on every use, so a package change is seen at once. Every accessor answers 0,
// false or null while the record is absent. Main thread.
//
//   float radius = CompassGlobals_FuzzRadius();      // 0 without the record
//   const char* name = CompassGlobals_CurrentRealmVariable();
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

// Only a pointer to this class appears below, so the forward declaration is enough and files that
// include this header don't pull in the class itself.
class goGameObject;

// Inline, so all files that include this header share one array. A record lookup takes a name
// together with a type number, so this constant and the type below have to be used as a pair.
inline constexpr const char kCompassGlobalsAsset[] = "COMPASS_GLOBALS";
constexpr int32_t kCompassGlobalsType = 287;
// Records of this type are looked up by id through Compass_FindIconClass, not by one fixed name,
// so no asset name stands beside this number.
constexpr int32_t kCompassIconClassType = 286;

// The struct is laid straight over package memory with no parsing step, so it has to match the
// data byte for byte. These checks turn an added, moved or resized field into a build error
// instead of silently wrong values. The total follows from the last field: a float at 784 ends at
// 788, and the 8-byte alignment rounds that up to 792.
static_assert(sizeof(dc::tCompassGlobals) == 792 && alignof(dc::tCompassGlobals) == 8);
// Every field where the package puts it.
static_assert(offsetof(dc::tCompassGlobals, LeftArrowIconName) == 0 &&
              offsetof(dc::tCompassGlobals, RightArrowIconName) == 8);
static_assert(offsetof(dc::tCompassGlobals, LeftArrowIconScale) == 16 &&
              offsetof(dc::tCompassGlobals, RightArrowIconScale) == 20);
// The float at 32 ends at 36, and the 64-bit name after it needs an 8-byte boundary, so four bytes
// of padding precede offset 40.
static_assert(offsetof(dc::tCompassGlobals, DefaultIconClass) == 24 &&
              offsetof(dc::tCompassGlobals, InWorldMarkerIconsVisibleWithinRadius) == 32);
static_assert(offsetof(dc::tCompassGlobals, InWorldMarkerIconPlacerReferenceGOName) == 40 &&
              offsetof(dc::tCompassGlobals, CurrentEdgeHysteresisFactor) == 48);
static_assert(offsetof(dc::tCompassGlobals, DirectModeTargetAdvanceRadius) == 52 &&
              offsetof(dc::tCompassGlobals, DirectModeTargetPositionLerpSpeed) == 56);
// The two multiplier sets follow each other, four floats or 16 bytes apiece: 64 to 80, then 80 to
// 96.
static_assert(offsetof(dc::tCompassGlobals, PlayerStandingThreshold) == 60 &&
              offsetof(dc::tCompassGlobals, AdvanceRadiusMultipliers) == 64);
static_assert(offsetof(dc::tCompassGlobals, LerpSpeedMultipliers) == 80 &&
              offsetof(dc::tCompassGlobals, TargetPositionCloseRadius) == 96);
// The fuzz type is a single byte at 104. The next float needs a 4-byte boundary and so starts at
// 108, behind three bytes of padding.
static_assert(offsetof(dc::tCompassGlobals, FuzzRadius) == 100 &&
              offsetof(dc::tCompassGlobals, FuzzType) == 104);
static_assert(offsetof(dc::tCompassGlobals, ContinuousModeEdgeDetectionRadius) == 108 &&
              offsetof(dc::tCompassGlobals, ContinuousModeTargetPositionLerpSpeed) == 112);
static_assert(offsetof(dc::tCompassGlobals, EdgeCapLength) == 116 &&
              offsetof(dc::tCompassGlobals, LateralOffsetPathLeadingMultiplier) == 120);
static_assert(offsetof(dc::tCompassGlobals, TargetPositionLerpFactor) == 124 &&
              offsetof(dc::tCompassGlobals, WantStraightPathDetection) == 128);
// Two one-byte flags at 128 and 129 are followed by two bytes of padding before the float at 132.
// Widening either flag to four bytes would shift the fields behind them.
static_assert(offsetof(dc::tCompassGlobals, WantStraightPathDetectionOnlyInBoat) == 129 &&
              offsetof(dc::tCompassGlobals, StraightPathDetectionRadius) == 132);
// Four label tables start here, at 144, 224, 304 and 384, and end at 464. Each spans 80 bytes,
// which is room for ten 8-byte entries, so an index into them has to stay below ten.
static_assert(offsetof(dc::tCompassGlobals, StraightPathDetectionRadiusMultAt100m) == 136 &&
              offsetof(dc::tCompassGlobals, MainQuestDistanceLabelNames) == 144);
static_assert(offsetof(dc::tCompassGlobals, SideQuestDistanceLabelNames) == 224 &&
              offsetof(dc::tCompassGlobals, MainQuestDistanceLabelUiTextVarNames) == 304);
static_assert(offsetof(dc::tCompassGlobals, SideQuestDistanceLabelUiTextVarNames) == 384 &&
              offsetof(dc::tCompassGlobals, MainQuestDistanceLabelScale) == 464);
static_assert(offsetof(dc::tCompassGlobals, SideQuestDistanceLabelScale) == 468 &&
              offsetof(dc::tCompassGlobals, MainQuestDistanceLabelVertOffset) == 472);
static_assert(offsetof(dc::tCompassGlobals, SideQuestDistanceLabelVertOffset) == 476 &&
              offsetof(dc::tCompassGlobals, DistanceLabelUiTextMachineName) == 480);
static_assert(offsetof(dc::tCompassGlobals, NorthDirection) == 488 &&
              offsetof(dc::tCompassGlobals, NorthIconName) == 496);
static_assert(offsetof(dc::tCompassGlobals, SouthIconName) == 504 &&
              offsetof(dc::tCompassGlobals, WestIconName) == 512);
static_assert(offsetof(dc::tCompassGlobals, EastIconName) == 520 &&
              offsetof(dc::tCompassGlobals, DirectionTickIconName) == 528);
static_assert(offsetof(dc::tCompassGlobals, NorthIconScale) == 536 &&
              offsetof(dc::tCompassGlobals, SouthIconScale) == 540);
static_assert(offsetof(dc::tCompassGlobals, WestIconScale) == 544 &&
              offsetof(dc::tCompassGlobals, EastIconScale) == 548);
static_assert(offsetof(dc::tCompassGlobals, DirectionTickIconScale) == 552 &&
              offsetof(dc::tCompassGlobals, CardinalDirectionScreenspaceVertOffset) == 556);
static_assert(offsetof(dc::tCompassGlobals, CardinalDirectionTickScreenspaceVertOffset) == 560 &&
              offsetof(dc::tCompassGlobals, ScreenspacePosition) == 564);
static_assert(offsetof(dc::tCompassGlobals, ScreenspaceWidth) == 572 &&
              offsetof(dc::tCompassGlobals, Scale) == 576);
static_assert(offsetof(dc::tCompassGlobals, Curvature) == 580 && offsetof(dc::tCompassGlobals, FOV) == 584);
static_assert(offsetof(dc::tCompassGlobals, ZDelta) == 588 &&
              offsetof(dc::tCompassGlobals, EndStackYOffset) == 592);
static_assert(offsetof(dc::tCompassGlobals, EndStackYOffsetMult) == 596 &&
              offsetof(dc::tCompassGlobals, EndStackArrowHorizOffset) == 600);
static_assert(offsetof(dc::tCompassGlobals, EndStackArrowVertOffset) == 604 &&
              offsetof(dc::tCompassGlobals, HiddenWaypointReminderDistance) == 608);
static_assert(offsetof(dc::tCompassGlobals, OnCompassXPenetration) == 612 &&
              offsetof(dc::tCompassGlobals, NearWaypointDistance) == 616);
static_assert(offsetof(dc::tCompassGlobals, FarWaypointDistance) == 620 &&
              offsetof(dc::tCompassGlobals, FarWaypointScale) == 624);
static_assert(offsetof(dc::tCompassGlobals, DebugDisplayFwdOffset) == 628 &&
              offsetof(dc::tCompassGlobals, DebugDisplayVertOffset) == 632);
static_assert(offsetof(dc::tCompassGlobals, VerticalUpIconName) == 640 &&
              offsetof(dc::tCompassGlobals, VerticalDownIconName) == 648);
// Each offset fills four bytes, two 16-bit halves, which is why its accessor writes two floats and
// not four.
static_assert(offsetof(dc::tCompassGlobals, VerticalUpIconOffset) == 656 &&
              offsetof(dc::tCompassGlobals, VerticalDownIconOffset) == 660);
static_assert(offsetof(dc::tCompassGlobals, VerticalUpIconScale) == 664 &&
              offsetof(dc::tCompassGlobals, VerticalDownIconScale) == 668);
static_assert(offsetof(dc::tCompassGlobals, VerticalMarkerMinDistance) == 672 &&
              offsetof(dc::tCompassGlobals, VerticalMarkerMaxZXDistance) == 676);
static_assert(offsetof(dc::tCompassGlobals, VerticalMarkerMaxAngleFromVertical) == 680 &&
              offsetof(dc::tCompassGlobals, MaximumEdgeLengthForOpenArea) == 684);
static_assert(offsetof(dc::tCompassGlobals, CurrentRealmVariable) == 688 &&
              offsetof(dc::tCompassGlobals, RealmToVariableMapping) == 696);
static_assert(offsetof(dc::tCompassGlobals, AlwaysLoadedRegions) == 712 &&
              offsetof(dc::tCompassGlobals, CentralRealmTravelPoint) == 728);
// The map ends by offset 748, so the flag sits directly behind it and the next scale set starts at
// 752 after three bytes of padding.
static_assert(offsetof(dc::tCompassGlobals, MultiRealmMarkers) == 736 &&
              offsetof(dc::tCompassGlobals, ShowMultipleDistances) == 748);
static_assert(offsetof(dc::tCompassGlobals, CurrentPathBias) == 752 &&
              offsetof(dc::tCompassGlobals, CurrentPathBiasFalloff) == 768);
static_assert(offsetof(dc::tCompassGlobals, WarningDistanceFromEdge) == 784);
// Four floats in the order standing, moving, sprinting, boating. The accessors return this struct
// by value, so a caller's copy doesn't depend on the package staying loaded.
static_assert(sizeof(dc::tCompassGlobals_tCompassGlobalScaleSet) == 16 &&
              offsetof(dc::tCompassGlobals_tCompassGlobalScaleSet, StandingMultiplier) == 0 &&
              offsetof(dc::tCompassGlobals_tCompassGlobalScaleSet, MovingMultiplier) == 4 &&
              offsetof(dc::tCompassGlobals_tCompassGlobalScaleSet, SprintingMultiplier) == 8 &&
              offsetof(dc::tCompassGlobals_tCompassGlobalScaleSet, BoatingMultiplier) == 12);
// The graph build reads the marker names as a list of ids in which the position is the realm
// index, so their order carries meaning and must not be sorted or compacted.
static_assert(sizeof(dc::tCompassGlobals_tCompassMultiRealmHelper) == 16 &&
              offsetof(dc::tCompassGlobals_tCompassMultiRealmHelper, MarkerNames) == 0);
// The scale at 24 and the one-byte flag at 28 share the last eight bytes, with three bytes of
// padding closing the record at 32.
static_assert(sizeof(dc::tCompassIconClass) == 32 && offsetof(dc::tCompassIconClass, IconName) == 0 &&
              offsetof(dc::tCompassIconClass, RadiusIconName) == 8 &&
              offsetof(dc::tCompassIconClass, InWorld_tMPIcon_Name) == 16 &&
              offsetof(dc::tCompassIconClass, IconScale) == 24 &&
              offsetof(dc::tCompassIconClass, IsMainQuest) == 28);

/// The record, or null when the current package context has none (or it lies outside its package).
const dc::tCompassGlobals* GetCompassGlobals();

/// Runs once at start-up: the proximity object (the in-world marker icon placer) and the four
/// straight-path values the guide update reads.
void Compass_ApplyGlobals();

/// The straight-path values copied by Compass_ApplyGlobals.
struct CompassStraightPath {
    // These members are a snapshot taken at start-up. Unlike the accessors below, they don't
    // follow a later package change until Compass_ApplyGlobals runs again. The default values
    // leave detection off with a radius of 0.
    bool want = false;
    bool onlyInBoat = false;
    float radius = 0.0f;
    float radiusMultAt100m = 0.0f;
};
// Hands out a reference to the shared copy, so no record lookup takes place here. Code that needs
// the live package values has to call the accessors of the same fields instead.
const CompassStraightPath& Compass_StraightPath();
/// The proximity object made by Compass_ApplyGlobals, or null.
goGameObject* CompassBar_ProximityObject();
/// Forgets what Compass_ApplyGlobals made (shutdown and tests).
void Compass_ReleaseGlobals();

// Plain fields.
uint64_t CompassGlobals_LeftArrowIconName();
uint64_t CompassGlobals_RightArrowIconName();
float CompassGlobals_LeftArrowIconScale();
float CompassGlobals_RightArrowIconScale();
// An id, not a pointer. It is 0 without the record, so test it before using it to look up an icon
// class.
uint64_t CompassGlobals_DefaultIconClass();
float CompassGlobals_InWorldMarkerIconsVisibleWithinRadius();
uint64_t CompassGlobals_InWorldMarkerIconPlacerReferenceGOName();
float CompassGlobals_CurrentEdgeHysteresisFactor();
float CompassGlobals_DirectModeTargetAdvanceRadius();
float CompassGlobals_DirectModeTargetPositionLerpSpeed();
float CompassGlobals_PlayerStandingThreshold();
float CompassGlobals_TargetPositionCloseRadius();
float CompassGlobals_FuzzRadius();
// The raw byte from the record. Since 0 is also the answer without a record, a caller that must
// tell the two apart has to check GetCompassGlobals for null.
uint8_t CompassGlobals_FuzzType();
float CompassGlobals_ContinuousModeEdgeDetectionRadius();
float CompassGlobals_ContinuousModeTargetPositionLerpSpeed();
float CompassGlobals_EdgeCapLength();
float CompassGlobals_LateralOffsetPathLeadingMultiplier();
float CompassGlobals_TargetPositionLerpFactor();
// Reads the package at the time of the call, whereas CompassStraightPath keeps the start-up value.
// After a package change the two can differ, so a single calculation should not mix them.
bool CompassGlobals_WantStraightPathDetection();
bool CompassGlobals_WantStraightPathDetectionOnlyInBoat();
float CompassGlobals_StraightPathDetectionRadius();
float CompassGlobals_StraightPathDetectionRadiusMultAt100m();
float CompassGlobals_MainQuestDistanceLabelScale();
float CompassGlobals_SideQuestDistanceLabelScale();
float CompassGlobals_MainQuestDistanceLabelVertOffset();
float CompassGlobals_SideQuestDistanceLabelVertOffset();
uint64_t CompassGlobals_NorthIconName();
uint64_t CompassGlobals_SouthIconName();
uint64_t CompassGlobals_WestIconName();
uint64_t CompassGlobals_EastIconName();
uint64_t CompassGlobals_DirectionTickIconName();
float CompassGlobals_NorthIconScale();
float CompassGlobals_SouthIconScale();
float CompassGlobals_WestIconScale();
float CompassGlobals_EastIconScale();
float CompassGlobals_DirectionTickIconScale();
float CompassGlobals_CardinalDirectionScreenspaceVertOffset();
float CompassGlobals_CardinalDirectionTickScreenspaceVertOffset();
float CompassGlobals_ScreenspaceWidth();
// Without the record this is 0, not 1. A size multiplied by it collapses to nothing, and code that
// divides by it needs its own test first.
float CompassGlobals_Scale();
float CompassGlobals_Curvature();
float CompassGlobals_FOV();
float CompassGlobals_ZDelta();
float CompassGlobals_EndStackYOffset();
float CompassGlobals_EndStackYOffsetMult();
float CompassGlobals_EndStackArrowHorizOffset();
float CompassGlobals_EndStackArrowVertOffset();
float CompassGlobals_HiddenWaypointReminderDistance();
float CompassGlobals_OnCompassXPenetration();
// Without the record the near and far distances are both 0, so a blend that divides by far minus
// near must handle a zero span before it divides.
float CompassGlobals_NearWaypointDistance();
float CompassGlobals_FarWaypointDistance();
float CompassGlobals_FarWaypointScale();
float CompassGlobals_DebugDisplayFwdOffset();
float CompassGlobals_DebugDisplayVertOffset();
uint64_t CompassGlobals_VerticalUpIconName();
uint64_t CompassGlobals_VerticalDownIconName();
float CompassGlobals_VerticalUpIconScale();
float CompassGlobals_VerticalDownIconScale();
float CompassGlobals_VerticalMarkerMinDistance();
float CompassGlobals_VerticalMarkerMaxZXDistance();
float CompassGlobals_VerticalMarkerMaxAngleFromVertical();
float CompassGlobals_MaximumEdgeLengthForOpenArea();
// The graph sends the path of a marker in another realm to this node instead of to the marker. An
// answer of 0 switches that redirection off, and the path then aims at the marker's own node.
uint64_t CompassGlobals_CentralRealmTravelPoint();
bool CompassGlobals_ShowMultipleDistances();
float CompassGlobals_WarningDistanceFromEdge();

// Scale sets: a zeroed set without the record.
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_AdvanceRadiusMultipliers();
// Without the record all four multipliers are 0, not 1, so a product with them becomes 0 instead
// of staying unchanged.
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_LerpSpeedMultipliers();
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_CurrentPathBias();
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_CurrentPathBiasFalloff();
// Half-float vectors, widened by the fast rule; w 0.
void CompassGlobals_NorthDirection(float out[4]);
// Writes four floats although the position itself needs fewer. The compiler doesn't check the
// array size of a parameter, so a shorter buffer would be overrun.
void CompassGlobals_ScreenspacePosition(float out[4]);
void CompassGlobals_VerticalUpIconOffset(float out[2]);
void CompassGlobals_VerticalDownIconOffset(float out[2]);
// Texts: null when absent or when the text does not lie in the record's package.
const char* CompassGlobals_DistanceLabelUiTextMachineName();
// The pointer leads into the package's own memory, so it must not be freed, nor kept beyond the
// time the package is loaded. Copy the text if it has to last longer.
const char* CompassGlobals_CurrentRealmVariable();
const char* CompassGlobals_MainQuestDistanceLabelUiTextVarName(uint32_t index);
const char* CompassGlobals_SideQuestDistanceLabelUiTextVarName(uint32_t index);
// Answers a 64-bit name id for the same kind of index, while the two functions above answer text.
// A missing record gives 0 here, not null.
uint64_t CompassGlobals_MainQuestDistanceLabelName(uint32_t index);
uint64_t CompassGlobals_SideQuestDistanceLabelName(uint32_t index);
// Arrays: the ids and their count when they lie in the package, else null and 0.
const uint64_t* CompassGlobals_RealmToVariableMapping(uint32_t* count);
// The count is written through the pointer and belongs to the array returned by the same call. The
// graph build compares these ids with a region's id to mark that region's nodes as permanently
// active.
const uint64_t* CompassGlobals_AlwaysLoadedRegions(uint32_t* count);

/// The icon class record with that id (type 286), or null.
const dc::tCompassIconClass* Compass_FindIconClass(uint64_t id);
