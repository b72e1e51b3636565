// A throw mode flies a thrown weapon: while a throw lasts the throwable owns exactly one, built
// in place in one of its two 512-byte slots, and asks it every tick where the weapon is and how
// the flight reacts. This is the base of every kind of flight: its fields, its thirteen virtual
// operations with their base answers, the throw-state pickup and the pull towards throwable
// targets. A mode is ended by the throwable (End, then its destructor in place; the memory is
// never freed). Main thread.
//
//   class MyMode final : public attachment::ThrowMode { ... };
//   static_assert(sizeof(MyMode) <= attachment::kThrowModeStorageSize &&
//                 alignof(MyMode) <= attachment::kThrowModeStorageAlign);
#pragma once

#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

class goClient;
class goCreature;

namespace dc {
struct tThrowModeData;
}

namespace attachment {

class tThrowable;

constexpr size_t kThrowModeStorageSize = 512;
constexpr size_t kThrowModeStorageAlign = 16;

/// What a new mode starts from when it replaces a flying one.
struct ThrowLaunch {
    Vec4 point;
    Vec4 direction;
    Vec4 velocity;
    float spin; // revolutions per second
};

/// Which step of the throw-state pickup.
enum class eThrowStatePickup : uint8_t { kGive = 0, kRaise = 1, kTake = 2 };

class ThrowMode {
public:
    ThrowMode(tThrowable* throwable, const dc::tThrowModeData* data);
    /// The base step: the throw-state pickup taken away, or kept for the next throw.
    virtual ~ThrowMode();
    ThrowMode(const ThrowMode&) = delete;
    ThrowMode& operator=(const ThrowMode&) = delete;

    /// Starts the flight: the throw-state pickup given, the previous position one unit back
    /// along the direction from the throw origin to the target.
    virtual void Begin(Vec4 target, const ThrowLaunch* launch);
    /// One tick; true when the mode has handed the flight on.
    virtual bool Update(float dt) = 0;
    virtual bool WindUp(float dt, float progress) {
        (void)dt;
        (void)progress;
        return true;
    }
    virtual void End(const dc::tThrowModeData* next, const void* request) {
        (void)next;
        (void)request;
    }
    virtual void ReservedHook() {}
    /// 0: no spin of its own; the throwable's measured spin goes on.
    virtual float GetSpinSpeed() const { return 0.0f; }                      // also GetSpinRate
    virtual bool HoldsEmbedded() const { return false; }                     // also ForcesHostRelease
    virtual bool IsCollisionActive() const { return true; }                  // also AllowsCatch
    virtual bool AcceptsAutoTarget(Vec4 origin, Vec4 direction, Vec4* out) { // also KeepsTargetLock
        (void)origin;
        (void)direction;
        (void)out;
        return true;
    }
    virtual bool LetsGoOfHand() const { return true; } // also StartsFreeFlight
    virtual bool IsReturnMode() const { return false; }
    virtual bool RespondsToCreatureCollision() const { return true; } // also RespondsToCreatureHits

    /// Gives, raises or takes the mode data's ThrowStatePickup on the owner (also
    /// AdvancePickupStage); nothing for pickup -1.
    void ApplyThrowStatePickup(eThrowStatePickup kind);
    /// The throwable targets' search ahead of the weapon (ThrowAttraction_Update): the found
    /// flag and, when found, the aim point; distances limited from the thrower's hand joint,
    /// within the throw range scaled for the thrower (also UpdateRedirect).
    void UpdateTargetAttraction(float dt);

    const dc::tThrowModeData* Data() const { return data; }
    tThrowable* Throwable() const { return throwable; }

    // Helpers of the flights.
    /// The creature that owns the weapon; null without one.
    goCreature* GetOwnerCreature() const;
    /// The frame's translation less OffsetRotationCenter along its Z axis (w 1).
    Vec4 GetSpinPivot(const Mat44& frame) const;
    /// The point pulled in along the line from the frame's translation to at most OutwardDistance.
    Vec4 ClampToOutwardDistance(Vec4 point, const Mat44& frame) const;
    /// The catch offset in the owner's world frame (the offset itself without an owner).
    Vec4 GetCatchPoint() const;
    /// The weapon moved to the point with the spin and frame (also SetFlightTransform); a
    /// non-finite spin is taken as 0 and a non-finite point or frame moves nothing.
    void Place(Vec4 at, float spin, const Mat44& frame);
    /// The record's Speed for the owning creature (0 without a record).
    float EvaluateSpeed() const;
    /// The spin a flight plans over a distance: whole turns by RevolutionsPerMeter and the extra
    /// angle from the frame's reference axis against the direction of flight; radians.
    float PlanSpinAngle(float distance, Vec4 referenceAxis, const Mat44& frame, Vec4 direction) const;

    Mat44 transform;       // the flight frame
    Vec4 position;         // world, w 1
    Vec4 previousPosition; // position - previous position: the direction of travel
    Vec4 target;
    Vec4 catchOffset;    // in the owner's hand frame, w 1
    Vec4 lookAheadPoint; // the aim point, also the redirect point
    bool lookAheadFound = false;
    tThrowable* throwable;
    const dc::tThrowModeData* data;
    bool contactsIgnored = false; // also suppress hit responses
    bool ended = false;           // End has run; nothing may touch the mode after it
};

/// The shared ease of the modes, t clamped to [0, 1]: (1/k - 1/(t + k)) / (1/k - 1/(1 + k));
/// a k of 0 or less is the step (1 for any t above 0).
float EaseOutCurve(float t, float k);

/// Throwable targets the throw target search asks at launch: the nearest point ahead of `from`
/// along `direction` within `range`; false without one.
using ThrowTargetFinder = bool (*)(Vec4 from, Vec4 direction, float range, float weight, bool returning,
                                   uint64_t attachName, Vec4* out);
void ThrowMode_InstallTargetFinder(ThrowTargetFinder finder);
bool ThrowMode_FindTarget(Vec4 from, Vec4 direction, float range, float weight, bool returning,
                          uint64_t attachName, Vec4* out);

} // namespace attachment
