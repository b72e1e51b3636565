// The throw parameter records as the flights read them: the schema's tThrowModeData (336 bytes)
// and the fourteen records that append to it, each locked to the package layout at every member
// a flight reads, and a checked view from a mode's record to its kind's record. A record is read
// in place in package data; a view is refused when its kind differs or when the bytes it needs
// are not all inside the package that holds it.
//
//   const dc::tThrowModeReturn* r = attachment::ThrowModeRecord_As<dc::tThrowModeReturn>(data);
//   if (r == nullptr) return; // wrong kind or short record
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

namespace attachment {

// The shared head.
static_assert(sizeof(dc::tThrowModeData) == 336 && alignof(dc::tThrowModeData) == 8);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tThrowModeData, Type) == 0);
static_assert(offsetof(dc::tThrowModeData, ThrowName) == 8);
static_assert(offsetof(dc::tThrowModeData, Speed) == 24);
static_assert(offsetof(dc::tThrowModeData, TimeDilation) == 72);
static_assert(offsetof(dc::tThrowModeData, ReleaseAcceleration) == 80);
static_assert(offsetof(dc::tThrowModeData, RevolutionsPerMeter) == 84);
static_assert(offsetof(dc::tThrowModeData, OutwardDistance) == 88);
static_assert(offsetof(dc::tThrowModeData, OffsetRotationCenter) == 100);
static_assert(offsetof(dc::tThrowModeData, SeekTarget) == 111);
static_assert(offsetof(dc::tThrowModeData, ThrowableTargetsWeight) == 112);
static_assert(offsetof(dc::tThrowModeData, Collision) == 128);
static_assert(offsetof(dc::tThrowModeData, OnHitAction) == 136);
static_assert(offsetof(dc::tThrowModeData, OnHitWorldAction) == 144);
static_assert(offsetof(dc::tThrowModeData, HitRotationRandomAngle) == 204);
static_assert(offsetof(dc::tThrowModeData, SeekTargetMode) == 240);
static_assert(offsetof(dc::tThrowModeData, TargetType) == 249);
static_assert(offsetof(dc::tThrowModeData, MaxTargets) == 252);
static_assert(offsetof(dc::tThrowModeData, CatchLocalOffset) == 282);
static_assert(offsetof(dc::tThrowModeData, OverrideDefaultReturnMode) == 288);
static_assert(offsetof(dc::tThrowModeData, ThrowStatePickup) == 296);
static_assert(offsetof(dc::tThrowModeData, KeepPickUpOnUntilNextThrow) == 298);
static_assert(offsetof(dc::tThrowModeData, Sound) == 304);
static_assert(offsetof(dc::tThrowModeData, Emitter) == 312);
static_assert(offsetof(dc::tThrowModeData, SyncSound) == 320);
static_assert(offsetof(dc::tThrowModeData, SyncEmitter) == 328);

// The records of the kinds.
static_assert(sizeof(dc::tThrowModeArcUp) == 360);
static_assert(offsetof(dc::tThrowModeArcUp, OutwardVertical) == 336);
static_assert(offsetof(dc::tThrowModeArcUp, RotateArc) == 340);
static_assert(offsetof(dc::tThrowModeArcUp, LobTossCurveOut) == 344);
static_assert(offsetof(dc::tThrowModeArcUp, LobTossCurveToHand) == 356);
static_assert(sizeof(dc::tThrowModeGrind) == 360);
static_assert(sizeof(dc::tThrowModeGrindSmash) == 392);
static_assert(sizeof(dc::tThrowModeDeflectSmash) == 424);
static_assert(sizeof(dc::tThrowModeLobToss) == 352);
static_assert(offsetof(dc::tThrowModeLobToss, ScaleGravity) == 340);
static_assert(offsetof(dc::tThrowModeLobToss, MaxFallBelowGround) == 344);
static_assert(offsetof(dc::tThrowModeLobToss, ScaleDamping) == 348);
static_assert(sizeof(dc::tThrowModeChainToss) == 384);
static_assert(sizeof(dc::tThrowModeChainReturn) == 360);
static_assert(sizeof(dc::tThrowModeProjectile) == 360);
static_assert(offsetof(dc::tThrowModeProjectile, LaunchMode) == 336);
static_assert(offsetof(dc::tThrowModeProjectile, GoToTargetInStraightLineLaunchMode) == 337);
static_assert(offsetof(dc::tThrowModeProjectile, LaunchSpeed) == 340);
static_assert(offsetof(dc::tThrowModeProjectile, LaunchAngleVertical) == 344);
static_assert(offsetof(dc::tThrowModeProjectile, LaunchAngleHorizontal) == 348);
static_assert(offsetof(dc::tThrowModeProjectile, AccuracyRadius) == 352);
static_assert(sizeof(dc::tThrowModeMultiHit) == 336);
static_assert(sizeof(dc::tThrowModeSeekTarget) == 344);
static_assert(sizeof(dc::tThrowModeReturn) == 432);
static_assert(offsetof(dc::tThrowModeReturn, MaxReturnLength) == 336);
static_assert(offsetof(dc::tThrowModeReturn, MaxReturnTime) == 356);
static_assert(offsetof(dc::tThrowModeReturn, MinReturnSpeed) == 360);
static_assert(offsetof(dc::tThrowModeReturn, CurveAmount) == 364);
static_assert(offsetof(dc::tThrowModeReturn, MinTangentSize) == 368);
static_assert(offsetof(dc::tThrowModeReturn, MinTangentDistance) == 372);
static_assert(offsetof(dc::tThrowModeReturn, MaxTangentSize) == 376);
static_assert(offsetof(dc::tThrowModeReturn, MaxTangentDistance) == 380);
static_assert(offsetof(dc::tThrowModeReturn, ForceCatchPos) == 384);
static_assert(offsetof(dc::tThrowModeReturn, ReturnDelayTime) == 388);
static_assert(offsetof(dc::tThrowModeReturn, ShakeAngle) == 396);
static_assert(offsetof(dc::tThrowModeReturn, OnWeaponUnembedHook) == 408);
static_assert(offsetof(dc::tThrowModeReturn, WiggleSound) == 416);
static_assert(offsetof(dc::tThrowModeReturn, WiggleEmitter) == 424);
static_assert(sizeof(dc::tThrowModeStraight) == 336);
static_assert(sizeof(dc::tThrowModeThrowDown) == 344);
static_assert(offsetof(dc::tThrowModeThrowDown, ThrowDownAngle) == 336);
static_assert(offsetof(dc::tThrowModeThrowDown, ThrowDownAutoTarget) == 340);
#pragma GCC diagnostic pop
static_assert(sizeof(dc::tThrowModeWhirlWind) == 360);

/// The kind whose record is R (0 for the shared head).
template <class R> constexpr int32_t ThrowModeKindOf();
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeData>() {
    return 0;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeThrowDown>() {
    return 1;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeStraight>() {
    return 2;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeLobToss>() {
    return 3;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeChainToss>() {
    return 4;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeChainReturn>() {
    return 5;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeProjectile>() {
    return 6;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeMultiHit>() {
    return 7;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeArcUp>() {
    return 8;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeWhirlWind>() {
    return 9;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeGrindSmash>() {
    return 10;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeGrind>() {
    return 11;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeDeflectSmash>() {
    return 12;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeReturn>() {
    return 13;
}
template <> constexpr int32_t ThrowModeKindOf<dc::tThrowModeSeekTarget>() {
    return 14;
}

/// Whether [address, address + bytes) lies inside one loaded package. The application installs
/// its package check; without one (tests, fuzzing) every record is taken at its full size.
using ThrowRecordBoundsCheck = bool (*)(const void* address, uint32_t bytes);
void ThrowModeRecords_InstallBoundsCheck(ThrowRecordBoundsCheck check);
bool ThrowModeRecords_Holds(const void* address, uint32_t bytes);

/// The record of kind R behind a mode's data, or null (logged once per kind) for another kind
/// or a record shorter than R in its package.
const void* ThrowModeRecord_Checked(const dc::tThrowModeData* data, int32_t kind, uint32_t bytes);
template <class R> const R* ThrowModeRecord_As(const dc::tThrowModeData* data) {
    return static_cast<const R*>(ThrowModeRecord_Checked(data, ThrowModeKindOf<R>(), sizeof(R)));
}

/// A referenced record (SeekTargetMode, OverrideDefaultReturnMode) when it lies in a package;
/// else null.
const dc::tThrowModeData* ThrowModeRecord_Reference(const dc::tThrowModeData* reference);

} // namespace attachment
