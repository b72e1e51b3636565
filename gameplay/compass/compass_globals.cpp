/*
 * Gives the rest of the compass code read access to one settings record, found by hashed asset
 * name and type through CompassHost. The getters look the record up afresh on each call and return
 * zero, false or null when it is absent, so a caller can't tell a missing record from a stored
 * zero. Two things are held between calls instead: the straight-path settings and the proximity
 * object. Compass_ApplyGlobals fills both and Compass_ReleaseGlobals clears them, so their readers
 * depend on that order.
 */
#include "gameplay/compass/compass_globals.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_host.h"

namespace {

// A copy of four settings, taken by Compass_ApplyGlobals. Edits to the record after that don't
// show here until it runs again.
CompassStraightPath g_straightPath;
// Null until Compass_ApplyGlobals has created the object, and null again after
// Compass_ReleaseGlobals.
goGameObject* g_proximityObject = nullptr;

// Pointers and arrays stored in a record are resolved through this view rather than followed
// directly. Without the hook the view holds two nulls, and the callers here use it without testing
// for that.
WadDataView ViewOf(const void* record) {
    const CompassHost& host = Compass_Host();
    return host.viewOf != nullptr ? host.viewOf(record) : WadDataView{nullptr, nullptr};
}

// Works in two steps: the host finds the raw asset by hash and type, then the asset's view turns
// it into a typed record. Nothing ties T to the type number, so each call must pass a matching
// pair. Null means there is no hook or no such asset, or that the view gave none.
template <class T> const T* FindRecord(uint64_t hash, int32_t type) {
    const CompassHost& host = Compass_Host();
    const void* found = host.findAsset != nullptr ? host.findAsset(hash, type) : nullptr;
    return found != nullptr ? ViewOf(found).Record<T>(found) : nullptr;
}

// Takes a pointer to member so that one null check serves the four scale sets. The set is returned
// by value, so the caller's copy doesn't depend on the record staying loaded.
dc::tCompassGlobals_tCompassGlobalScaleSet
ReadScaleSet(dc::tCompassGlobals_tCompassGlobalScaleSet dc::tCompassGlobals::*field) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->*field : dc::tCompassGlobals_tCompassGlobalScaleSet{};
}

// The record stores its vectors as 16-bit half floats. The fourth component is set to 0 because
// callers work with four floats, and a value left over in out would otherwise leak into their
// sums.
void Widen3(const dc::tVector3& v, float out[4]) {
    out[0] = HalfToFloatFast(v.X.bits);
    out[1] = HalfToFloatFast(v.Y.bits);
    out[2] = HalfToFloatFast(v.Z.bits);
    out[3] = 0.0f;
}

// Expects the address of a field inside the current settings record, not the text itself. The
// stored pointer is tested for null first and then resolved by the record's view, so callers must
// not read the field as a plain C string.
const char* TextField(const char* const* field) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    if (g == nullptr || *field == nullptr) return nullptr;
    return ViewOf(g).Text(*field);
}

// The count is cleared before the lookup, so a missing record yields null with a count of 0 and a
// loop over the result does nothing. count itself must not be null.
const uint64_t* IdArray(dc::Array<uint64_t> dc::tCompassGlobals::*field, uint32_t* count) {
    *count = 0;
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? ViewOf(g).Elements(g->*field, count) : nullptr;
}

} // namespace

const dc::tCompassGlobals* GetCompassGlobals() {
    // Only the hash is kept between calls, since the name is constant. The record pointer is
    // looked up anew, so a record that is loaded, replaced or removed later is noticed, at the
    // price of one host lookup per getter call.
    static const uint64_t hash = StringHash64NoCase(kCompassGlobalsAsset);
    return FindRecord<dc::tCompassGlobals>(hash, kCompassGlobalsType);
}

// An id of 0 means no class and skips the lookup. Any other id may still give null when the asset
// isn't found.
const dc::tCompassIconClass* Compass_FindIconClass(uint64_t id) {
    return id != 0 ? FindRecord<dc::tCompassIconClass>(id, kCompassIconClassType) : nullptr;
}

// Needs the host hooks and the settings record in place: run without the record, it leaves the
// proximity object null and the straight-path settings at false and 0.
void Compass_ApplyGlobals() {
    const CompassHost& host = Compass_Host();
    const uint64_t placer = CompassGlobals_InWorldMarkerIconPlacerReferenceGOName();
    g_proximityObject =
        placer != 0 && host.instantiateNamedObject != nullptr ? host.instantiateNamedObject(placer) : nullptr;
    // A placer of 0 is accepted silently as nothing configured. The message is for a name that is
    // set but yields no object, whether the hook is missing or the host returned null. The cast
    // matches %llx on platforms where uint64_t is unsigned long.
    if (g_proximityObject == nullptr && placer != 0)
        tb::DebugPrintf("Compass: no in-world marker icon placer object %016llx\n",
                        static_cast<unsigned long long>(placer));
    g_straightPath.want = CompassGlobals_WantStraightPathDetection();
    g_straightPath.onlyInBoat = CompassGlobals_WantStraightPathDetectionOnlyInBoat();
    g_straightPath.radius = CompassGlobals_StraightPathDetectionRadius();
    g_straightPath.radiusMultAt100m = CompassGlobals_StraightPathDetectionRadiusMultAt100m();
}

// Returns a reference to the shared copy, so a caller that holds on to it sees later applies and
// releases too. Copy the struct to keep a stable set of values.
const CompassStraightPath& Compass_StraightPath() {
    return g_straightPath;
}

// May be null even after Compass_ApplyGlobals, when no placer is configured or the object could
// not be created, so callers have to test it.
goGameObject* CompassBar_ProximityObject() {
    return g_proximityObject;
}

// Drops the pointer without destroying the object through the host; its lifetime is not managed
// here.
void Compass_ReleaseGlobals() {
    g_proximityObject = nullptr;
    g_straightPath = {};
}

// Without a record this and the next three return a value-initialised set, not neutral factors of
// 1.
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_AdvanceRadiusMultipliers() {
    return ReadScaleSet(&dc::tCompassGlobals::AdvanceRadiusMultipliers);
}
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_LerpSpeedMultipliers() {
    return ReadScaleSet(&dc::tCompassGlobals::LerpSpeedMultipliers);
}
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_CurrentPathBias() {
    return ReadScaleSet(&dc::tCompassGlobals::CurrentPathBias);
}
dc::tCompassGlobals_tCompassGlobalScaleSet CompassGlobals_CurrentPathBiasFalloff() {
    return ReadScaleSet(&dc::tCompassGlobals::CurrentPathBiasFalloff);
}

// The vector comes as stored, with no normalising. CompassBar_GetNorthDirection does that and
// caches the result, so directions should normally be taken from there.
void CompassGlobals_NorthDirection(float out[4]) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    Widen3(g != nullptr ? g->NorthDirection : dc::tVector3{}, out);
}
// The stored position, before any correction for the screen's shape; CompassBar_GetOrigin starts
// from this and adjusts y.
void CompassGlobals_ScreenspacePosition(float out[4]) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    Widen3(g != nullptr ? g->ScreenspacePosition : dc::tVector3{}, out);
}
// Both components are written on every path, so out needs no initialising by the caller.
void CompassGlobals_VerticalUpIconOffset(float out[2]) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    out[0] = g != nullptr ? HalfToFloatFast(g->VerticalUpIconOffset.X.bits) : 0.0f;
    out[1] = g != nullptr ? HalfToFloatFast(g->VerticalUpIconOffset.Y.bits) : 0.0f;
}
void CompassGlobals_VerticalDownIconOffset(float out[2]) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    out[0] = g != nullptr ? HalfToFloatFast(g->VerticalDownIconOffset.X.bits) : 0.0f;
    out[1] = g != nullptr ? HalfToFloatFast(g->VerticalDownIconOffset.Y.bits) : 0.0f;
}

// The record is tested here, before the field's address is formed, because TextField's own check
// would come too late for that.
const char* CompassGlobals_DistanceLabelUiTextMachineName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? TextField(&g->DistanceLabelUiTextMachineName) : nullptr;
}
const char* CompassGlobals_CurrentRealmVariable() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? TextField(&g->CurrentRealmVariable) : nullptr;
}
// Valid indices are 0 to 9; 10 and above return null. As index is unsigned, a -1 passed by mistake
// becomes 4294967295 and is refused by the same test.
const char* CompassGlobals_MainQuestDistanceLabelUiTextVarName(uint32_t index) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && index < 10 ? TextField(&g->MainQuestDistanceLabelUiTextVarNames[index]) : nullptr;
}
const char* CompassGlobals_SideQuestDistanceLabelUiTextVarName(uint32_t index) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && index < 10 ? TextField(&g->SideQuestDistanceLabelUiTextVarNames[index]) : nullptr;
}
// Unlike the text fields above, these are 64-bit names stored by value, so no view is needed. An
// index past 9 gives 0, the same as a missing record.
uint64_t CompassGlobals_MainQuestDistanceLabelName(uint32_t index) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && index < 10 ? g->MainQuestDistanceLabelNames[index] : 0;
}
uint64_t CompassGlobals_SideQuestDistanceLabelName(uint32_t index) {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && index < 10 ? g->SideQuestDistanceLabelNames[index] : 0;
}

// The elements are not copied, so use the pointer while the record is loaded and fetch it again
// later rather than storing it.
const uint64_t* CompassGlobals_RealmToVariableMapping(uint32_t* count) {
    return IdArray(&dc::tCompassGlobals::RealmToVariableMapping, count);
}
const uint64_t* CompassGlobals_AlwaysLoadedRegions(uint32_t* count) {
    return IdArray(&dc::tCompassGlobals::AlwaysLoadedRegions, count);
}

// Plain fields.
uint64_t CompassGlobals_LeftArrowIconName() {
    // This and the getters below follow one pattern: fetch the record, then return the field
    // unchanged or a zero. Code that reads many fields at once can call GetCompassGlobals itself
    // and save the repeated lookups.
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->LeftArrowIconName : 0;
}
uint64_t CompassGlobals_RightArrowIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->RightArrowIconName : 0;
}
// The fallback for scales is 0, not 1, so an icon scaled by it collapses instead of showing at its
// natural size.
float CompassGlobals_LeftArrowIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->LeftArrowIconScale : 0.0f;
}
float CompassGlobals_RightArrowIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->RightArrowIconScale : 0.0f;
}
// A 0 from here can go straight into Compass_FindIconClass, which answers it with null.
uint64_t CompassGlobals_DefaultIconClass() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DefaultIconClass : 0;
}
float CompassGlobals_InWorldMarkerIconsVisibleWithinRadius() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->InWorldMarkerIconsVisibleWithinRadius : 0.0f;
}
// Read by Compass_ApplyGlobals to create the proximity object; a change to this name takes effect
// at the next apply.
uint64_t CompassGlobals_InWorldMarkerIconPlacerReferenceGOName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->InWorldMarkerIconPlacerReferenceGOName : 0;
}
float CompassGlobals_CurrentEdgeHysteresisFactor() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->CurrentEdgeHysteresisFactor : 0.0f;
}
float CompassGlobals_DirectModeTargetAdvanceRadius() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DirectModeTargetAdvanceRadius : 0.0f;
}
float CompassGlobals_DirectModeTargetPositionLerpSpeed() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DirectModeTargetPositionLerpSpeed : 0.0f;
}
float CompassGlobals_PlayerStandingThreshold() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->PlayerStandingThreshold : 0.0f;
}
float CompassGlobals_TargetPositionCloseRadius() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->TargetPositionCloseRadius : 0.0f;
}
float CompassGlobals_FuzzRadius() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->FuzzRadius : 0.0f;
}
// The raw byte is passed on without a range check, and 0 stands both for a stored type 0 and for
// no record.
uint8_t CompassGlobals_FuzzType() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->FuzzType : 0;
}
float CompassGlobals_ContinuousModeEdgeDetectionRadius() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->ContinuousModeEdgeDetectionRadius : 0.0f;
}
float CompassGlobals_ContinuousModeTargetPositionLerpSpeed() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->ContinuousModeTargetPositionLerpSpeed : 0.0f;
}
float CompassGlobals_EdgeCapLength() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EdgeCapLength : 0.0f;
}
float CompassGlobals_LateralOffsetPathLeadingMultiplier() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->LateralOffsetPathLeadingMultiplier : 0.0f;
}
// Not clamped to 0..1, so a caller that interpolates with it relies on the stored value being in
// range.
float CompassGlobals_TargetPositionLerpFactor() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->TargetPositionLerpFactor : 0.0f;
}
// Reads the live record, whereas Compass_StraightPath returns the values of the last apply; the
// two can differ if the record changes in between.
bool CompassGlobals_WantStraightPathDetection() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && g->WantStraightPathDetection != 0;
}
// Returned independently of the flag above: it can be true while detection as a whole is off, so
// callers have to test both.
bool CompassGlobals_WantStraightPathDetectionOnlyInBoat() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && g->WantStraightPathDetectionOnlyInBoat != 0;
}
float CompassGlobals_StraightPathDetectionRadius() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->StraightPathDetectionRadius : 0.0f;
}
// Handed over as stored; combining it with StraightPathDetectionRadius is left to the caller.
float CompassGlobals_StraightPathDetectionRadiusMultAt100m() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->StraightPathDetectionRadiusMultAt100m : 0.0f;
}
// One scale serves the whole set of main quest labels, while their names are looked up by index.
float CompassGlobals_MainQuestDistanceLabelScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->MainQuestDistanceLabelScale : 0.0f;
}
float CompassGlobals_SideQuestDistanceLabelScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->SideQuestDistanceLabelScale : 0.0f;
}
float CompassGlobals_MainQuestDistanceLabelVertOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->MainQuestDistanceLabelVertOffset : 0.0f;
}
float CompassGlobals_SideQuestDistanceLabelVertOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->SideQuestDistanceLabelVertOffset : 0.0f;
}
// The icon names are 64-bit values, not text, and 0 means there is none to look up.
uint64_t CompassGlobals_NorthIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->NorthIconName : 0;
}
uint64_t CompassGlobals_SouthIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->SouthIconName : 0;
}
uint64_t CompassGlobals_WestIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->WestIconName : 0;
}
uint64_t CompassGlobals_EastIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EastIconName : 0;
}
uint64_t CompassGlobals_DirectionTickIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DirectionTickIconName : 0;
}
float CompassGlobals_NorthIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->NorthIconScale : 0.0f;
}
float CompassGlobals_SouthIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->SouthIconScale : 0.0f;
}
float CompassGlobals_WestIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->WestIconScale : 0.0f;
}
float CompassGlobals_EastIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EastIconScale : 0.0f;
}
float CompassGlobals_DirectionTickIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DirectionTickIconScale : 0.0f;
}
float CompassGlobals_CardinalDirectionScreenspaceVertOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->CardinalDirectionScreenspaceVertOffset : 0.0f;
}
float CompassGlobals_CardinalDirectionTickScreenspaceVertOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->CardinalDirectionTickScreenspaceVertOffset : 0.0f;
}
// Is 0 without a record, so test it before dividing by it to turn a screen position into a
// fraction of the bar.
float CompassGlobals_ScreenspaceWidth() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->ScreenspaceWidth : 0.0f;
}
float CompassGlobals_Scale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->Scale : 0.0f;
}
float CompassGlobals_Curvature() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->Curvature : 0.0f;
}
// No conversion between degrees and radians happens here; the caller gets the unit the record was
// written in.
float CompassGlobals_FOV() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->FOV : 0.0f;
}
float CompassGlobals_ZDelta() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->ZDelta : 0.0f;
}
float CompassGlobals_EndStackYOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EndStackYOffset : 0.0f;
}
float CompassGlobals_EndStackYOffsetMult() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EndStackYOffsetMult : 0.0f;
}
float CompassGlobals_EndStackArrowHorizOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EndStackArrowHorizOffset : 0.0f;
}
// CompassBar_PlaceElement adds this to y after the origin has been corrected, so the offset itself
// isn't stretched on narrow screens.
float CompassGlobals_EndStackArrowVertOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->EndStackArrowVertOffset : 0.0f;
}
float CompassGlobals_HiddenWaypointReminderDistance() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->HiddenWaypointReminderDistance : 0.0f;
}
float CompassGlobals_OnCompassXPenetration() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->OnCompassXPenetration : 0.0f;
}
// Nothing here checks that near lies below far. Without a record both are 0, so a blend that
// divides by far minus near must handle a zero range.
float CompassGlobals_NearWaypointDistance() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->NearWaypointDistance : 0.0f;
}
float CompassGlobals_FarWaypointDistance() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->FarWaypointDistance : 0.0f;
}
float CompassGlobals_FarWaypointScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->FarWaypointScale : 0.0f;
}
float CompassGlobals_DebugDisplayFwdOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DebugDisplayFwdOffset : 0.0f;
}
float CompassGlobals_DebugDisplayVertOffset() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->DebugDisplayVertOffset : 0.0f;
}
uint64_t CompassGlobals_VerticalUpIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalUpIconName : 0;
}
uint64_t CompassGlobals_VerticalDownIconName() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalDownIconName : 0;
}
float CompassGlobals_VerticalUpIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalUpIconScale : 0.0f;
}
float CompassGlobals_VerticalDownIconScale() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalDownIconScale : 0.0f;
}
// A fallback of 0 makes a minimum-distance test pass for any distance, whereas the 0 from the
// maximum below shuts out everything farther than 0. Without a record the two limits therefore
// pull in opposite directions.
float CompassGlobals_VerticalMarkerMinDistance() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalMarkerMinDistance : 0.0f;
}
float CompassGlobals_VerticalMarkerMaxZXDistance() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalMarkerMaxZXDistance : 0.0f;
}
// As with FOV, the angle is returned in its stored unit.
float CompassGlobals_VerticalMarkerMaxAngleFromVertical() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->VerticalMarkerMaxAngleFromVertical : 0.0f;
}
float CompassGlobals_MaximumEdgeLengthForOpenArea() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->MaximumEdgeLengthForOpenArea : 0.0f;
}
// 0 means no travel point is available, so check it before using it as an id.
uint64_t CompassGlobals_CentralRealmTravelPoint() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->CentralRealmTravelPoint : 0;
}
// The stored flag counts as true for any nonzero value, and a missing record reads as false.
bool CompassGlobals_ShowMultipleDistances() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr && g->ShowMultipleDistances != 0;
}
// With the fallback of 0, a test for being closer to the edge than this distance fails for any
// distance of 0 or more.
float CompassGlobals_WarningDistanceFromEdge() {
    const dc::tCompassGlobals* g = GetCompassGlobals();
    return g != nullptr ? g->WarningDistanceFromEdge : 0.0f;
}
