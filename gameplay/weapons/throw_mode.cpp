/*
 * Holds what thrown-weapon flights share: the throw-state pickup, owner lookups, guarded placement
 * and the speed and spin calculations. Begin gives the pickup, a derived flight moves the weapon
 * through Place, and the destructor takes the pickup away or notes it on the throwable. Throwable,
 * owner and record may each be null, and the helpers then fall back to neutral values. The target
 * finder is one function pointer shared by all modes.
 */
#include "gameplay/weapons/throw_mode.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/weapons/throwable.h"

#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"

#include <algorithm>
#include <cmath>

namespace attachment {

namespace {

// Null until a finder is installed; ThrowMode_FindTarget then answers false and leaves its out
// parameter unwritten.
constinit ThrowTargetFinder g_findTarget = nullptr;

// Any missing link from throwable to owner to controller gives null, so callers test one pointer
// instead of three.
Inventory* OwnerInventory(const tThrowable* throwable) {
    goCreature* owner = throwable != nullptr ? throwable->Owner() : nullptr;
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    return controller != nullptr ? controller->inventory : nullptr;
}

} // namespace

void ThrowMode_InstallTargetFinder(ThrowTargetFinder finder) {
    g_findTarget = finder;
}

bool ThrowMode_FindTarget(Vec4 from, Vec4 direction, float range, float weight, bool returning,
                          uint64_t attachName, Vec4* out) {
    return g_findTarget != nullptr &&
           g_findTarget(from, direction, range, weight, returning, attachName, out);
}

float EaseOutCurve(float t, float k) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (!(k > 0.0f)) return t > 0.0f ? 1.0f : 0.0f;
    const float inverse = 1.0f / k;
    return (inverse - 1.0f / (t + k)) / (inverse - 1.0f / (1.0f + k));
}

ThrowMode::ThrowMode(tThrowable* throwable_, const dc::tThrowModeData* data_)
    : transform(Mat44_Identity()), position(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)),
      previousPosition(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)), target(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)),
      catchOffset(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)), lookAheadPoint(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)),
      throwable(throwable_), data(data_) {}

// Runs after the derived destructor, so the throwable and the record must still be valid when a
// mode is destroyed.
ThrowMode::~ThrowMode() {
    ApplyThrowStatePickup(eThrowStatePickup::kTake);
}

void ThrowMode::Begin(Vec4 targetPoint, const ThrowLaunch* launch) {
    (void)launch;
    ApplyThrowStatePickup(eThrowStatePickup::kGive);
    const Vec4 origin = throwable != nullptr ? throwable->GetThrowOrigin() : position;
    Vec4 d = Vec4_WithW(Vec4_Sub(targetPoint, origin), 0.0f);
    d = Vec4_Normalize3(d, d);
    previousPosition = Vec4_WithW(Vec4_Sub(position, d), Vec4_GetW(position));
}

// The keep case is decided before the inventory check, so the pickup is noted on the throwable
// even when the owner has no inventory; its stage is then -1. The other steps do nothing without
// an inventory.
void ThrowMode::ApplyThrowStatePickup(eThrowStatePickup kind) {
    if (data == nullptr || data->ThrowStatePickup < 0) return;
    const int32_t pickup = data->ThrowStatePickup;
    Inventory* table = OwnerInventory(throwable);
    if (kind == eThrowStatePickup::kTake && data->KeepPickUpOnUntilNextThrow != 0 && throwable != nullptr) {
        // The next throw takes it away.
        throwable->keptPickup = pickup;
        throwable->keptPickupStage = table != nullptr ? PickupSlots_GetPickupStage(table, pickup) : -1;
        return;
    }
    if (table == nullptr) return;
    switch (kind) {
    case eThrowStatePickup::kGive:
        PickupSlots_AssignPickup(table, pickup, 0, nullptr, kPickupReasonGame);
        break;
    case eThrowStatePickup::kRaise: {
        // Searched from the last slot down, as every pickup-slot search is.
        const int32_t held =
            PickupSlots_HasPickup(table, pickup) ? PickupSlots_GetPickupStage(table, pickup) : -1;
        // Raising counts from the held stage: stage 2 becomes 3. An owner without the pickup gets
        // stage 1, not the stage 0 that kGive assigns.
        PickupSlots_AssignPickup(table, pickup, held < 0 ? 1 : held + 1, nullptr, kPickupReasonGame);
        break;
    }
    case eThrowStatePickup::kTake:
        // Removal names the stage held at this moment, because raises during the throw may have
        // moved it on from 0.
        if (PickupSlots_HasPickup(table, pickup))
            PickupSlots_RemovePickup(table, pickup, PickupSlots_GetPickupStage(table, pickup));
        break;
    }
}

goCreature* ThrowMode::GetOwnerCreature() const {
    return throwable != nullptr ? throwable->Owner() : nullptr;
}

Vec4 ThrowMode::GetSpinPivot(const Mat44& frame) const {
    const float depth = data != nullptr ? data->OffsetRotationCenter : 0.0f;
    // Row 2 of the frame is its Z axis and row 3 its translation. If the record's depth or the
    // axis makes the result non-finite, the plain translation serves as the pivot.
    const Vec4 pivot =
        Vec4_WithW(Vec4_Sub(frame.r[3], Vec4_Scale(Vec4_WithW(frame.r[2], 0.0f), depth)), 1.0f);
    return Vec4_IsFinite(pivot) ? pivot : Vec4_WithW(frame.r[3], 1.0f);
}

void ThrowMode::Place(Vec4 at, float spin, const Mat44& frame) {
    if (throwable == nullptr || !Vec4_IsFinite(at) || !Mat44_IsFinite(frame)) return;
    throwable->MoveObject(at, std::isfinite(spin) ? spin : 0.0f, frame);
}

Vec4 ThrowMode::ClampToOutwardDistance(Vec4 point, const Mat44& frame) const {
    const Vec4 from = Vec4_WithW(frame.r[3], 1.0f);
    const Vec4 d = Vec4_WithW(Vec4_Sub(point, from), 0.0f);
    const float length = Vec4_GetX(Vec4_Length3(d));
    const float outward = data != nullptr ? data->OutwardDistance : 0.0f;
    // With OutwardDistance 3 and a point 12 away the factor is 0.25, which leaves the point 3
    // away; a point already nearer than that keeps its place. The 0.1 floor avoids a division by
    // zero, and also draws points closer than 0.1 further in. Without a record the result is the
    // frame's translation.
    return Vec4_WithW(Vec4_Add(from, Vec4_Scale(d, std::min(outward, length) / std::max(length, 0.1f))),
                      1.0f);
}

Vec4 ThrowMode::GetCatchPoint() const {
    goCreature* owner = GetOwnerCreature();
    if (owner == nullptr || owner->gameObject == nullptr) return Vec4_WithW(catchOffset, 1.0f);
    Mat44 world;
    // The matrix is read anew on each call, so a flight that asks again follows an owner who
    // moves.
    owner->gameObject->transform.GetWorldMatrix(&world);
    return Vec4_WithW(Mat44_Transform(Vec4_WithW(catchOffset, 1.0f), world), 1.0f);
}

float ThrowMode::EvaluateSpeed() const {
    if (data == nullptr) return 0.0f;
    // The cast gives null when there is no owner or the owner is not a goSoldier, and that null is
    // passed on to the scaling.
    const float speed =
        AttributeScale_Apply(dynamic_cast<goSoldier*>(GetOwnerCreature()), &data->Speed, nullptr);
    return std::isfinite(speed) ? speed : 0.0f;
}

// The result includes a fresh random draw, so two calls with equal arguments can differ; a flight
// that needs a stable angle must keep the first result.
float ThrowMode::PlanSpinAngle(float distance, Vec4 referenceAxis, const Mat44& frame, Vec4 direction) const {
    constexpr float kPi = 3.14159265f;
    const float perMetre = data != nullptr ? data->RevolutionsPerMeter : 0.0f;
    const float randomDegrees = data != nullptr ? data->HitRotationRandomAngle : 0.0f;
    // Rounds to the nearest whole turn: 0.4 revolutions per metre over 9 metres is 3.6, which
    // becomes 4.
    const float turns = std::floor(perMetre * distance + 0.5f);
    const Vec4 d = Vec4_Normalize3(Vec4_WithW(direction, 0.0f), Vec4_UnitZ());
    const Vec4 axis = Vec4_Normalize3(Vec4_WithW(referenceAxis, 0.0f), Vec4_UnitZ());
    // The clamp matters because rounding can push the dot product of two unit vectors just past 1,
    // where acos returns NaN.
    const float theta = std::acos(std::clamp(Vec4_GetX(Vec4_Dot3(axis, d)), -1.0f, 1.0f));
    // Positive when the flight runs against the frame's Y axis. This picks whether theta is added
    // to or taken from the quarter turn: for a theta of 30 degrees the sum starts from 120 degrees
    // or from 60.
    const float side = -Vec4_GetX(Vec4_Dot3(Vec4_WithW(frame.r[1], 0.0f), d));
    const float extra = Ranmar_RandomRange(0.0f, randomDegrees * kPi / 180.0f) + 0.12217305f +
                        (side > 0.0f ? theta + kPi * 0.5f : kPi * 0.5f - theta);
    return turns * 2.0f * kPi + extra;
}

// The search works on a copy of the mode's fields. Position and target are inputs only, while the
// found flag, aim point and previous position are copied back, so the search can also change the
// direction of travel.
void ThrowMode::UpdateTargetAttraction(float dt) {
    ThrowAttractionState state{};
    state.position = position;
    state.previousPosition = previousPosition;
    state.targetPosition = target;
    // The last result goes back in, so the search knows whether it already had an aim point.
    state.found = lookAheadFound ? 1 : 0;
    state.aimPoint = lookAheadPoint;
    // The flight update only calls past the delay; a mode without a throwable searches as well.
    state.flightTime = throwable != nullptr ? throwable->flightTime : kThrowAttractionDelay + 1.0f;
    ThrowAttractionParams params{};
    params.radius = throwable != nullptr ? throwable->GetMaxThrowRange() : 0.0f;
    params.cone = data != nullptr ? data->ThrowableTargetsWeight : 0.0f;
    params.attachNameHash =
        throwable != nullptr && throwable->entry != nullptr ? throwable->entry->AttachName : 0;
    params.throwerJoint =
        throwable != nullptr ? Vec4_WithW(throwable->GetHandJointPosition(), 1.0f) : position;
    params.useScaleB = IsReturnMode();
    ThrowAttraction_Update(&state, params, dt);
    lookAheadFound = state.found != 0;
    // Stored whether or not something was found; read it together with lookAheadFound.
    lookAheadPoint = Vec4_WithW(state.aimPoint, 1.0f);
    previousPosition = state.previousPosition;
}

} // namespace attachment
