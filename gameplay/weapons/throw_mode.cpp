#include "gameplay/weapons/throw_mode.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/weapons/throwable.h"

#include <algorithm>

namespace attachment {

namespace {

constinit ThrowTargetFinder g_findTarget = nullptr;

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
        PickupSlots_AssignPickup(table, pickup, held < 0 ? 1 : held + 1, nullptr, kPickupReasonGame);
        break;
    }
    case eThrowStatePickup::kTake:
        if (PickupSlots_HasPickup(table, pickup))
            PickupSlots_RemovePickup(table, pickup, PickupSlots_GetPickupStage(table, pickup));
        break;
    }
}

void ThrowMode::LookAhead(float dt) {
    Vec4 direction = Vec4_WithW(Vec4_Sub(position, previousPosition), 0.0f);
    if (Vec4_GetX(Vec4_Length3(direction)) < 0.01f) direction = Vec4_WithW(Vec4_Sub(target, position), 0.0f);
    direction = Vec4_Normalize3(direction, Vec4_UnitZ());
    const float range = throwable != nullptr ? throwable->GetMaxThrowRange() : 0.0f;
    const float weight = data != nullptr ? data->ThrowableTargetsWeight : 0.0f;
    const uint64_t attachName =
        throwable != nullptr && throwable->entry != nullptr ? throwable->entry->AttachName : 0;
    Vec4 found;
    lookAheadFound =
        ThrowMode_FindTarget(position, direction, range, weight, IsReturnMode(), attachName, &found);
    if (lookAheadFound) lookAheadPoint = Vec4_WithW(found, 1.0f);
    if (dt > 0.0f) previousPosition = position;
}

} // namespace attachment
