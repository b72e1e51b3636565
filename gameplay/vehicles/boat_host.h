// What the boat asks of the rest of the game. BoatBody is its rigid body and the world's casts
// (RigidBoatBody over the physics clients; tests and benchmarks give doubles). BoatHost holds the
// creature-side neighbours; the game start-up fills it with real calls or listed seams, and an
// unset entry answers "none": no creature, no pad, no root motion, no beach. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "gameplay/vehicles/vehicle.h"

#include <cstdint>

class goGameObject;
struct PadInputState;
struct WadDataView;

namespace tb {

struct tBoatVehicle;
class Boat;

struct BoatHit {
    V3 point;
    V3 normal;
    float fraction = 0; // along the cast, 0..1
    const void* body = nullptr;
};

class BoatBody {
public:
    virtual ~BoatBody() = default;
    virtual bool InWorld() const = 0;
    /// Rows 0..2 the axes, row 3 the position.
    virtual Mat44 WorldMatrix() const = 0;
    /// Position and orientation into the rigid state; its pending transform is dropped.
    virtual void SetPose(const Mat44& m) = 0;
    virtual V3 LinearVelocity() const = 0;
    virtual void SetVelocities(V3 linear, V3 angular) = 0;
    virtual void SetFixed(bool on) = 0;
    virtual void SetKeyframed(bool on) = 0;
    /// Gravity off, no sleep, awake (on) or sleep allowed again (off).
    virtual void SetVehicleControl(bool on) = 0;
    /// -1: every shape's own layer.
    virtual void SetShapeLayers(int32_t layer) = 0;
    /// The first hit of a sphere from `from` to `to` with the creature's filter.
    virtual bool SphereCast(V3 from, V3 to, float radius, BoatHit* hit) = 0;
    /// A contact on a shape of surface kind other than 15 with a normal steeper than 45 degrees.
    virtual bool HasSteepContact() = 0;
};

/// The creature's root motion of this frame.
struct BoatRootMotion {
    V3 translation;                   // in the boat's frame
    float rotation[4] = {0, 0, 0, 1}; // quaternion
    float timeRatio = 0;
};

/// What the beach finder fills.
struct BoatBeachResult {
    V3 point;
    V3 direction;
    int32_t side = 2;
    bool shoreLimitActive = false;
    V3 shoreLimitPoint;
    V3 shoreLimitNormal;
};

struct BoatHost {
    /// The object's soldier, else the first soldier up its attachment parents.
    void* (*findCreature)(goGameObject* object) = nullptr;
    /// The creature's tuning record and the package block it lies in.
    const tBoatVehicle* (*findParams)(void* creature, WadDataView* view) = nullptr;
    /// The body on the object (its first rigid-body client), or null.
    BoatBody* (*findBody)(goGameObject* object, void* creature) = nullptr;
    void (*releaseBody)(BoatBody* body) = nullptr;
    /// The creature's controller's pad, or null.
    const PadInputState* (*inputSource)(void* creature) = nullptr;
    /// False when the creature's animation carries no root motion.
    bool (*rootMotion)(void* creature, float dt, BoatRootMotion* out) = nullptr;
    /// The ground contact record; a null hit clears it.
    void (*setGroundContact)(void* creature, const BoatHit* hit) = nullptr;
    bool (*findBeach)(void* creature, const Boat& boat, BoatBeachResult* out) = nullptr;
    /// Moves the creature and every rider with the boat (motion factors 1, 1, 1, 50).
    void (*syncCreature)(void* creature, const Mat44& world, V3 linear, V3 angular, bool teleport,
                         float dt) = nullptr;
    /// Marks the object and its children as moved.
    void (*markMoved)(goGameObject* object) = nullptr;
    /// Telemetry "BoatEntered" / "BoatExited" (when sampling lets them through).
    void (*boatEntered)(bool fromBeach) = nullptr;
    void (*boatExited)(bool onBeach, float timeInBoat) = nullptr;
    /// Calls a hook of the creature's Lua object when it has it.
    void (*callHook)(void* creature, const char* name) = nullptr;
    /// The creature object of the vehicle the player rides, or null.
    goGameObject* (*playerVehicleCreature)() = nullptr;
    /// The object's own soldier, else the first up its attachment parents, as an object; or null.
    goGameObject* (*creatureObjectOf)(goGameObject* object) = nullptr;
    /// The story character's boat object among the loaded contexts, or null.
    goGameObject* (*findStoryBoat)() = nullptr;
};

/// The boat's body over the object's rigid-body client (world 0) and the world's sphere casts.
BoatBody* RigidBoatBody_Create(goGameObject* object);
void RigidBoatBody_Destroy(BoatBody* body);

BoatHost& Boat_Host();

} // namespace tb
