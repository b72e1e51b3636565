/*
 * Fills branch records with their defaults, tests a locomotion branch against measured values, and
 * draws one branch from a table of candidates by weighted chance. Defaults matter to the tests as
 * well: a bound equal to the same field of a reference record counts as not set and passes every
 * value. Bounds mostly come in runs of four adjacent half floats, which are written and read
 * through the address of the first. A candidate table has to be initialised before it is filled,
 * and filled before a pick.
 */
#include "gameplay/movement/branches/branch_records.h"

#include "core/math/ranmar.h"
#include "core/system/assert.h"
#include "gameplay/movement/move_command.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// The halves of the defaults, exact in half precision.
constexpr uint16_t kHalfZero = 0x0000;
// A half has 1 sign bit, 5 exponent bits (bias 15) and 10 fraction bits. Here the exponent is 15
// and the fraction 0, giving 1.0; 0xbc00 adds the sign bit, and 0xc000 has exponent 16, giving
// -2.0.
constexpr uint16_t kHalfOne = 0x3c00;
constexpr uint16_t kHalfMinusOne = 0xbc00;
constexpr uint16_t kHalfMinusTwo = 0xc000;
// Exponent 14 and fraction 614: 0.5 * (1 + 614/1024), the nearest half to 0.8. The next constant
// has the same fraction with exponent 11, the nearest half to 0.1.
constexpr uint16_t kHalfJoystickIntent = 0x3a66;     // 0.7998046875
constexpr uint16_t kHalfStopStartDeltaTime = 0x2e66; // 0.0999755859375

constexpr dc::Half H(float value) {
    return dc::Half{HalfFromFloat(value)};
}

// Writes the named field and the three halves after it, so the four bounds of a group must stay
// adjacent in the record. A field put between them would be overwritten in place of the last
// bound.
void SetGroup(dc::Half* lessThan, dc::Half value) {
    for (int i = 0; i < 4; ++i) lessThan[i] = value;
}

} // namespace

// Clears and fills the base part only; a longer record has to clear its own fields first. Whatever
// is not assigned below stays zero.
void Branch_InitDefaults(dc::tBranch* b) {
    std::memset(static_cast<void*>(b), 0, sizeof(dc::tBranch));
    // The base record: `Off` defaults to the end of the move.
    b->Off = dc::Half{kHalfOne};
    b->Type = kTNormal;
    b->HitFlags = kHitAll;
    b->ExcludeHitFlags = 0;
    b->IgnoreFlags.IgnoreFlags = kIgnoreFlagsDefault;
    b->IgnoreFlags.ActiveFlags = 0;
    b->StartPos = dc::Half{kHalfZero};
    b->PhaseMatchOverride = dc::Half{kHalfMinusTwo};
    b->TweenTimeOverride = dc::Half{kHalfMinusOne};
    b->Chance = dc::Half{kHalfOne};
    b->JoystickIntent = dc::Half{kHalfJoystickIntent};
    b->JoystickDeadZone = dc::Half{kHalfZero};
    // All bits set, which reads as -1 through the signed field.
    b->MoveID = static_cast<int16_t>(0xffff);
    b->PhaseValidity = 32767;
    b->EnemyPhaseValidity = 32767;
    b->Difficulty = 15; // kDFAll
    b->EventMod = 1;    // kEMJustDown
    b->Joystick = 0;    // kJIgnore
    b->HealthThreshold = static_cast<int8_t>(255);
    b->RecentUpDownWindow = 8;
    b->HoldDownDelayedTime = dc::Half{kHalfMinusOne};
    b->MultiKeyDelayBetween = dc::Half{kHalfMinusOne};
    b->InteractionType = 0; // kITUnspecified
    b->CameraAtOrbitConstraint = static_cast<int8_t>(255);
}

// Builds a plain branch at the front of the block. The whole block gets the unwritten marker
// first, so the bytes after the branch record still carry it; filling later would wipe the branch.
// The returned pointer is into `bytes` and is good only as long as the block.
dc::tBranch* MoveCommandBlock::Init(uint8_t type, const dc::tMove* move) {
    static_assert(sizeof bytes == ms::kMoveCommandBytes);
    std::memset(bytes, ms::kMoveCommandUnwritten, sizeof bytes);
    auto* branch = reinterpret_cast<dc::tBranch*>(bytes);
    Branch_InitDefaults(branch);
    branch->Type = type;
    branch->Move = const_cast<dc::tMove*>(move);
    return branch;
}

// The order matters: the wipe covers the whole record, the base defaults go over it, and the type
// comes after them because they set kTNormal.
void BranchLocomotion_InitDefaults(dc::tBranchLocomotion* b) {
    std::memset(static_cast<void*>(b), 0, sizeof(dc::tBranchLocomotion));
    Branch_InitDefaults(b);
    b->Type = kTLocomotion;
    const dc::Half minusOne{kHalfMinusOne};
    // Signed angles take -181 as their unset value because it lies outside -180 to 180, while -1
    // is an ordinary angle. The absolute angle below can use -1, since it is never negative.
    const dc::Half minus181 = H(-181.0f);
    SetGroup(&b->TargetSpeedLessThan, minusOne);
    SetGroup(&b->NextSpeedLessThan, minusOne);
    SetGroup(&b->PathLengthLessThan, minusOne);
    SetGroup(&b->PathStraightDistanceLessThan, minusOne);
    SetGroup(&b->PathAngleLessThan, minus181);
    SetGroup(&b->AbsPathAngleLessThan, minusOne);
    SetGroup(&b->LeftFootPhaseLessThan, minusOne);
    SetGroup(&b->RightFootPhaseLessThan, minusOne);
    b->IsPathingEnabled = static_cast<int8_t>(kBranchSelectorAny);
    b->IsTraversalApproachEnabled = static_cast<int8_t>(kBranchSelectorAny);
    b->IsStartingApproach = static_cast<int8_t>(kBranchSelectorAny);
    b->IsStrafe = static_cast<int8_t>(kBranchSelectorAny);
    b->PlantOnApproachStart = static_cast<int8_t>(kBranchSelectorAny);
    SetGroup(&b->FocusAngleDifferenceLessThan, minus181);
    SetGroup(&b->PathfindStopTargetXDistanceLessThan, H(-11.0f));
    SetGroup(&b->PositionToFocusAngleLessThan, minus181);
    b->CloseRangeApproach = 0; // kCRATNone
    // Zero switches off the approach test in BranchLocomotion_Passes.
    b->LocoStrafeDir = kLSDInvalid;
    b->AllowMultipleInstancesOverride = static_cast<int8_t>(255);
}

// Built in the same order as the locomotion record: wipe, base defaults, then the type. Most
// bounds here are separate fields with their own defaults, so they are assigned one by one, and
// SetGroup serves only the two groups of four near the end.
void BranchNavigation_InitDefaults(dc::tBranchNavigation* b) {
    std::memset(static_cast<void*>(b), 0, sizeof(dc::tBranchNavigation));
    Branch_InitDefaults(b);
    b->Type = kTNavigation;
    b->HACKFixMemoryAlignment = nullptr;
    b->CameraFacingDeltaLessThan = H(-180.0f);
    b->CameraFacingDeltaGreaterThan = H(180.0f);
    b->StickAngleChangeGreaterThan = H(0.0f);
    b->StickIntentChangeGreaterThan = H(1.0f);
    b->CameraAngleChangeGreaterThan = H(0.0f);
    b->StickAngle = H(0.0f);
    b->MaxStickAngle = H(0.0f);
    b->StickDeflectionTime = H(0.0f);
    b->StickIdleTime = H(0.0f);
    b->StickDeflectionLessThan = H(0.0f);
    b->StickVelocityLessThan = H(-1.0f);
    b->StickVelocityGreaterThan = H(1.0f);
    b->StickIntentLessThan = H(0.0f);
    b->StickIntentGreaterThan = H(1.0f);
    b->LocalStickAngle = H(0.0f);
    b->LocalStickAngleTolerance = H(0.0f);
    b->TargetSpeedLessThanEqual = H(10.0f);
    b->TargetSpeedGreaterThan = H(10.0f);
    b->MaxSpeedOverrideLessThanEqual = H(10.0f);
    b->MaxSpeedOverrideGreaterThan = H(10.0f);
    b->CollisionProbeDistanceLessThan = H(-1.0f);
    b->CollisionProbeDistanceGreaterThan = H(-1.0f);
    b->DistanceToCollisionLessThan = H(-1.0f);
    b->DistanceToCollisionGreaterThan = H(-1.0f);
    b->SlopeAngleLessThan = H(0.0f);
    b->SlopeAngleGreaterThan = H(90.0f);
    b->SlopeFaceAngleLessThan = H(-90.0f);
    b->SlopeFaceAngleGreaterThan = H(90.0f);
    b->StopStartTurnAngleGreaterThan = H(0.0f);
    b->StopStartDeltaTime = dc::Half{kHalfStopStartDeltaTime};
    b->ThrottlingGreaterThan = H(1.0f);
    b->ThrottlingLessThan = H(0.0f);
    b->VelocityLessThan = H(0.0f);
    b->VelocityGreaterThan = H(100.0f);
    b->TraverseLinkEdgeAngleGreaterThan = H(180.0f);
    b->TraverseLinkEdgeAngleLessThan = H(-180.0f);
    b->TraverseLinkHeightGreaterThan = H(-10.0f);
    b->TraverseLinkHeightLessThan = H(-10.0f);
    dc::Half* minusOnes[] = {&b->TraverseLinkDistanceToEndLessThan,
                             &b->TraverseLinkDistanceToEndGreaterThan,
                             &b->DistanceToGroundLessThan,
                             &b->DistanceToVaultLessThan,
                             &b->DistanceToVaultGreaterThan,
                             &b->DistanceToTraverseDownLessThan,
                             &b->DistanceToTraverseDownGreaterThan,
                             &b->DistanceToJumpWallLessThan,
                             &b->DistanceToJumpWallGreaterThan,
                             &b->JumpDistanceLessThan,
                             &b->JumpDistanceGreaterThan};
    // Distances are not negative, so -1 stands apart from any real measure. These fields are set
    // by their own addresses because SetGroup would write on into the three halves after each.
    for (dc::Half* field : minusOnes) *field = H(-1.0f);
    b->SurfaceDetected = 0;
    b->SurfaceNotDetected = 0;
    SetGroup(&b->FocusAngleDifferenceLessThan, H(-181.0f));
    b->PreviousPadCurrentPadAngleGreaterThanEqual = H(0.0f);
    b->GamepadCacheCleared = 0;
    b->EasingCurveOverride = 0; // kEaseNone
    b->MoodFlags = 0;
    b->MoodExcludeFlags = 0;
    SetGroup(&b->AbsRawTargetDirAngleLessThan, H(-1.0f));
    b->LocoStartSpeed = H(-1.0f);
    b->CheckAllowBranchFlag = 0;
    b->UsingPreviousPad = 0;
}

// Set means different from the reference, not merely present in the data: with a reference of -1,
// a bound of -1 is the same as no bound.
bool HalfBound_IsSet(dc::Half value, dc::Half reference) {
    return BranchHalf(value) != BranchHalf(reference);
}

// An unset bound passes any value. With a reference of -1 and a bound of 3, 2.5 passes and 3
// fails; HalfBound_AtMost differs only in letting 3 through.
bool HalfBound_Below(float x, dc::Half bound, dc::Half reference) {
    return !HalfBound_IsSet(bound, reference) || x < BranchHalf(bound);
}

bool HalfBound_AtMost(float x, dc::Half bound, dc::Half reference) {
    return !HalfBound_IsSet(bound, reference) || x <= BranchHalf(bound);
}

bool HalfBound_Above(float x, dc::Half bound, dc::Half reference) {
    return !HalfBound_IsSet(bound, reference) || x > BranchHalf(bound);
}

bool HalfBound_AtLeast(float x, dc::Half bound, dc::Half reference) {
    return !HalfBound_IsSet(bound, reference) || x >= BranchHalf(bound);
}

// The set bounds are joined by "and", so two of them make a range: greaterThanEqual 2 with
// lessThan 5 takes 2 and 4.9 but not 5. A group with nothing set passes.
bool HalfBoundGroup_Passes(float x, const HalfBoundGroup& bounds, const HalfBoundGroup& reference) {
    return HalfBound_Below(x, bounds.lessThan, reference.lessThan) &&
           HalfBound_AtMost(x, bounds.lessThanEqual, reference.lessThanEqual) &&
           HalfBound_Above(x, bounds.greaterThan, reference.greaterThan) &&
           HalfBound_AtLeast(x, bounds.greaterThanEqual, reference.greaterThanEqual);
}

namespace {

// One set bound is enough; this decides whether a group can be ignored when there is no valid
// angle to test.
bool GroupIsSet(const HalfBoundGroup& bounds, const HalfBoundGroup& reference) {
    return HalfBound_IsSet(bounds.lessThan, reference.lessThan) ||
           HalfBound_IsSet(bounds.lessThanEqual, reference.lessThanEqual) ||
           HalfBound_IsSet(bounds.greaterThan, reference.greaterThan) ||
           HalfBound_IsSet(bounds.greaterThanEqual, reference.greaterThanEqual);
}

// The selector is stored signed but compared unsigned. Without the casts a stored value above 127
// would be widened to a negative number and match neither the wildcard nor the state.
bool SelectorPasses(int8_t selector, uint8_t state) {
    return static_cast<uint8_t>(selector) == kBranchSelectorAny || static_cast<uint8_t>(selector) == state;
}

} // namespace

// Every condition must hold, and the first that fails ends the test. The reference record is built
// once, on the first call, and supplies the unset value for each bound.
bool BranchLocomotion_Passes(const dc::tBranchLocomotion& b, const LocomotionMeasures& m) {
    static const BranchLocomotion kReference;
    // The parameters must be references to fields inside the records: HalfBoundGroup_At gets the
    // first field and yields all four bounds, so a copied half would have no neighbours to read.
    const auto group = [&](const dc::Half& field, const dc::Half& referenceField) {
        return std::pair<const HalfBoundGroup&, const HalfBoundGroup&>(HalfBoundGroup_At(field),
                                                                       HalfBoundGroup_At(referenceField));
    };
    const auto passes = [](float x, std::pair<const HalfBoundGroup&, const HalfBoundGroup&> g) {
        return HalfBoundGroup_Passes(x, g.first, g.second);
    };
    if (!passes(m.targetSpeed, group(b.TargetSpeedLessThan, kReference.TargetSpeedLessThan))) return false;
    if (!passes(m.nextSpeed, group(b.NextSpeedLessThan, kReference.NextSpeedLessThan))) return false;
    if (!passes(m.pathLength, group(b.PathLengthLessThan, kReference.PathLengthLessThan))) return false;
    if (!passes(m.pathStraightDistance,
                group(b.PathStraightDistanceLessThan, kReference.PathStraightDistanceLessThan)))
        return false;
    // Angle groups need a valid path angle once any of their bounds is set.
    const auto angleGroup = [&](const dc::Half& field, const dc::Half& referenceField, float value) {
        const HalfBoundGroup& bounds = HalfBoundGroup_At(field);
        const HalfBoundGroup& reference = HalfBoundGroup_At(referenceField);
        // Without a valid angle, a branch that sets no bound in the group still passes, and one
        // that sets any is refused.
        if (!m.pathAngleValid) return !GroupIsSet(bounds, reference);
        return HalfBoundGroup_Passes(value, bounds, reference);
    };
    if (!angleGroup(b.PathAngleLessThan, kReference.PathAngleLessThan, m.pathAngleDegrees)) return false;
    // The sign is dropped before the test, so a lessThan of 45 accepts both 30 and -30.
    if (!angleGroup(b.AbsPathAngleLessThan, kReference.AbsPathAngleLessThan, std::fabs(m.pathAngleDegrees)))
        return false;
    if (!passes(m.leftFootPhase, group(b.LeftFootPhaseLessThan, kReference.LeftFootPhaseLessThan)))
        return false;
    if (!passes(m.rightFootPhase, group(b.RightFootPhaseLessThan, kReference.RightFootPhaseLessThan)))
        return false;
    if (!SelectorPasses(b.IsPathingEnabled, m.isPathingEnabled) ||
        !SelectorPasses(b.IsTraversalApproachEnabled, m.isTraversalApproachEnabled) ||
        !SelectorPasses(b.IsStartingApproach, m.isStartingApproach) ||
        !SelectorPasses(b.IsStrafe, m.isStrafe) ||
        !SelectorPasses(b.PlantOnApproachStart, m.plantOnApproachStart))
        return false;
    // The approach kind goes with the focus-angle group: a named kind must be the creature's.
    if (b.CloseRangeApproach != 0 && b.CloseRangeApproach != m.closeRangeApproach) return false;
    if (!passes(m.focusAngleDifferenceDegrees,
                group(b.FocusAngleDifferenceLessThan, kReference.FocusAngleDifferenceLessThan)))
        return false;
    if (!passes(m.pathfindStopTargetXDistance,
                group(b.PathfindStopTargetXDistanceLessThan, kReference.PathfindStopTargetXDistanceLessThan)))
        return false;
    if (!passes(m.positionToFocusAngleDegrees,
                group(b.PositionToFocusAngleLessThan, kReference.PositionToFocusAngleLessThan)))
        return false;
    // When no strafe direction was measured, the direction named by the branch is not tested.
    if (m.hasStrafeDirection && b.LocoStrafeDir != kLSDAny && b.LocoStrafeDir != m.strafeDirection)
        return false;
    return true;
}

// Must run before a table is filled again, since count, total and entries all carry over
// otherwise. The starting priority is the lowest int32, so any other priority compares higher.
void BranchCandidateTable_Init(BranchCandidateTable* table) {
    table->count = 0;
    table->totalChance = 0.0f;
    table->priority = INT32_MIN;
    // Every entry {null, null, 0.0, 0, -1}: the zero bytes in one fill, then the indices (one
    // selection clears the 2 KB of entries before it tests its branches).
    std::memset(static_cast<void*>(table->entries), 0, sizeof table->entries);
    // An index of 0 is a valid position, so empty entries need -1, which the zero fill cannot
    // give.
    for (BranchCandidate& entry : table->entries) entry.index = -1;
}

namespace {
// The first thread that chooses is the main one (tests choose without registering threads).
bool OnChoosingThread() {
    // Set once, by whichever thread calls first; calls from any other thread then return false.
    static const std::thread::id first = std::this_thread::get_id();
    return first == std::this_thread::get_id();
}
} // namespace

// Walks the entries, taking each chance off a scaled draw until it goes below zero. Chances 1, 2,
// 1 with total 4 and u 0.6 give 2.4, then 1.4, then -0.6, so the second entry is picked.
// totalChance must be the sum of the entries' chances, or the odds shift. A draw landing exactly
// on zero moves on, so an entry of chance 0 can be picked only when it is last.
const BranchCandidate* BranchCandidateTable::PickWeightedAt(float u) const {
    TB_ASSERT(count > 0, "a weighted choice among no branches");
    if (count <= 0) return nullptr;
    float r = u * totalChance;
    for (int32_t i = 0; i < count - 1; ++i) {
        r -= BranchHalf(entries[i].branch->Chance);
        if (r < 0.0f) return &entries[i];
    }
    // The last entry is taken without a subtraction, so rounding or a u of 1 still gives a branch.
    return &entries[count - 1];
}

const BranchCandidate* BranchCandidateTable::PickWeighted(int32_t* outPriority) const {
    // The program-wide stream is the main thread's; a job choosing branches keeps its own.
    TB_ASSERT(OnChoosingThread(), "branches are chosen on the main thread");
    // Written before the pick, so the caller gets the table's priority whichever entry is drawn.
    // The draw below takes one number from the shared stream even for a single candidate.
    if (outPriority) *outPriority = priority;
    return PickWeightedAt(Ranmar_Uniform());
}
