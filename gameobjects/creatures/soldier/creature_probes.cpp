// The soldier's ray probes against the world, which ignore the soldier's own object, and the
// switch to traversal collision.
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"

#include <cmath>

namespace {

constexpr uint32_t kProbeFilterWorld = 0x10002;
constexpr uint32_t kProbeFilterForward = 0x60000;
constexpr uint32_t kProbeFilterGround = 6;
constexpr float kEdgeProbeDrop = 0.75f;
constexpr uint32_t kSurfaceKill = 0x4;

/// Vehicle, passive and reactive controllers do not probe ahead.
bool ControlledWithoutProbes(const goSoldier* soldier, bool vehicleToo) {
    // A soldier without a controller does probe.
    goCreatureController* c = soldier->GetController();
    if (c == nullptr) return false;
    if (vehicleToo && c->AsVehicle() != nullptr) return true;
    return c->AsReactive() != nullptr; // the passive AI is a reactive controller
}

bool Cast(const goSoldier* soldier, Vec4 from, Vec4 to, uint32_t filterA, uint32_t filterB,
          CreatureRayHit* hit) {
    const CreatureRayQuery query{from, to, {filterA, filterB}, soldier->gameObject};
    // A hit without a surface counts as a miss, so callers may hand the surface on without a null
    // test.
    return CreatureRay_Cast(query, hit) && hit->surface != nullptr;
}

float ProbeLength3(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}

} // namespace

bool goSoldier::ProbeForward(Vec4 start, Vec4 direction, float length, float* distance, Vec4* normal,
                             const void** surface) {
    if (ControlledWithoutProbes(this, true)) return false;
    CreatureRayHit hit{};
    // The reach is length times the direction's own length, so the direction should be a unit
    // vector. On a miss the three outputs stay unwritten.
    if (!Cast(this, start, Vec4_Add(start, Vec4_Scale(direction, length)), kProbeFilterWorld,
              kProbeFilterForward, &hit))
        return false;
    *distance = ProbeLength3(Vec4_Sub(hit.point, start));
    Vec4 flat = Vec4_Set(Vec4_GetX(hit.normal), 0.0f, Vec4_GetZ(hit.normal), 0.0f);
    const float square = Vec4_GetX(flat) * Vec4_GetX(flat) + Vec4_GetZ(flat) * Vec4_GetZ(flat);
    // Dropping the height shortens the normal, so it is scaled back to length 1: (0.6, 0.8, 0)
    // becomes (0.6, 0, 0) and then (1, 0, 0). A normal that points straight up or down has nothing
    // left to scale and stays zero, which avoids a division by zero.
    if (square > 1e-30f) flat = Vec4_Scale(flat, 1.0f / std::sqrt(square));
    *normal = flat;
    *surface = hit.surface;
    return true;
}

bool goSoldier::ProbeObstacleEdge(Vec4 start, Vec4 direction, float length, float* horizontal, Vec4* normal) {
    *horizontal = 0.0f;
    *normal = Vec4_Zero();
    // Vehicles may use this probe, unlike ProbeForward. The outputs are zeroed before this check,
    // so they are defined on every return.
    if (ControlledWithoutProbes(this, false)) return false;
    // Both ends are lowered alike: with a level direction, a start at height 1 casts at 0.25.
    const Vec4 drop = Vec4_Set(0.0f, kEdgeProbeDrop, 0.0f, 0.0f);
    const Vec4 near = Vec4_Sub(start, drop);
    const Vec4 far = Vec4_Sub(Vec4_Add(start, Vec4_Scale(direction, length)), drop);
    CreatureRayHit hit{};
    // From the far end back towards the creature: the obstacle's near face is what it meets.
    if (!Cast(this, far, near, kProbeFilterWorld, 0, &hit)) return false;
    // Measured from the near end although the ray runs from the far one, and without height: dx 3
    // and dz 4 give 5.
    const float dx = Vec4_GetX(hit.point) - Vec4_GetX(near), dz = Vec4_GetZ(hit.point) - Vec4_GetZ(near);
    *horizontal = std::sqrt(dx * dx + dz * dz);
    *normal = hit.normal;
    return true;
}

bool goSoldier::ProbeGround(Vec4 direction, float forward, float above, float below, float* depth,
                            const void** surface) {
    *depth = 0.0f;
    *surface = nullptr;
    Vec4 position;
    GetWorldPosition(&position);
    const Vec4 point = Vec4_Add(position, Vec4_Scale(direction, forward));
    const Vec4 from = Vec4_Add(point, Vec4_Set(0.0f, above, 0.0f, 0.0f));
    const Vec4 to = Vec4_Sub(point, Vec4_Set(0.0f, below, 0.0f, 0.0f));
    CreatureRayHit hit{};
    // The soldier's own collision filter decides what counts as ground, and no controller type is
    // excluded here. The ray starts above the point, so that ground higher than the soldier's
    // position is found too.
    if (!Cast(this, from, to, kProbeFilterWorld, update.collisionFilter, &hit)) return false;
    *depth = ProbeLength3(Vec4_Sub(hit.point, from)) - above;
    *surface = hit.surface;
    // The depth is relative to the soldier's height: with above = 1, a hit 1.5 under the ray's
    // start gives 0.5, and a hit 0.4 under it gives -0.6, ground higher than the soldier.
    return true;
}

bool goSoldier::ClassifyGroundContact(Vec4 from, Vec4 to, bool* killSurface, bool* worldSurface) {
    if ((update.probeControl & kCreatureProbeNoGroundContact) != 0) return false;
    // Equal end points give a ray of no length, so no cast is made.
    if (Vec4_GetX(from) == Vec4_GetX(to) && Vec4_GetY(from) == Vec4_GetY(to) &&
        Vec4_GetZ(from) == Vec4_GetZ(to) && Vec4_GetW(from) == Vec4_GetW(to))
        return false;
    CreatureRayHit hit{};
    const CreatureRayQuery query{from, to, {update.collisionFilter, kProbeFilterGround}, gameObject};
    // The cast is called directly and not through Cast, so a hit without a surface counts here.
    if (!CreatureRay_Cast(query, &hit)) return false;
    // Only the matching output is set to true and the other is not written, so the caller has to
    // set both to false beforehand.
    if ((hit.surfaceFlags & kSurfaceKill) != 0)
        *killSurface = true;
    else
        *worldSurface = true;
    return true;
}

void goSoldier::EnableTraversalCollision(int32_t kind, void* target) {
    update.collisionFlags |= kCreatureTraversalCollision;
    // The pointer is only stored here, and DisableTraversalCollision sets it back to null.
    update.traversalTarget = target;
    update.traversalKind = kind;
    // Free movement is switched only for soldiers that are not the player's; a soldier without a
    // brain counts as one of them.
    if (brain == nullptr || brain->AsPlayer() == nullptr) TraversalController_SetFreeMovement(this, false);
}

void goSoldier::DisableTraversalCollision() {
    // Undoes EnableTraversalCollision except for traversalKind, which keeps its last value, so the
    // flag has to be tested before the kind is used.
    update.collisionFlags &= ~kCreatureTraversalCollision;
    update.traversalTarget = nullptr;
    if (gameObject != nullptr) goGameObject_DisableClientType(gameObject, 15, true, false);
    if (brain == nullptr || brain->AsPlayer() == nullptr) TraversalController_SetFreeMovement(this, true);
}
