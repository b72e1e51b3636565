// Small probes of the periphery of movement: the wall probe before a move synchronised with a
// wall (with the frame's list of up to nine wall hits), the boat's docking probe (where its rider
// can come alongside a dock or shore) and a carried prop's attach and upright drop.
//
// The probes cast through one ray function (the physics world's, or a test's) and the docking
// probe asks one navigation-mesh side test (none until the mesh ray lands: not navigable). Game
// thread; the wall-hit list's count is claimed atomically.
//
//   WallProbeResult hit;
//   if (Soldier_ProbeWall(creature, 3.0f, 1.2f, kWallProbeForwards, std::sin(45° in rad), &hit)) ...
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
class goSoldier;
namespace physics {
class RigidBodyClient;
}

namespace ms {

/// One ray hit: point, normal, owner, distance from the start, the surface's material flags and
/// class, the owner's world position.
struct ProbeHit {
    Vec4 point = Vec4_Zero();
    Vec4 normal = Vec4_Zero();
    goGameObject* object = nullptr;
    float distance = 0.0f;
    uint32_t materialFlags = 0;
    int32_t materialClass = 0;
    Vec4 objectPosition = Vec4_Zero();
};
/// from → to with the entity and collision words (0: the defaults), surfaces accepted by the
/// material flags (0: any), the object ignored.
using ProbeRayFn = bool (*)(Vec4 from, Vec4 to, uint32_t entityType, uint32_t collidesWith, uint64_t materialFlags,
                            goGameObject* ignore, ProbeHit* hit);
/// Navigation-mesh ray from start to end: whether a polygon was reached and its height.
using ProbeNavRayFn = bool (*)(Vec4 start, Vec4 end, float* reachedHeight);
/// Null restores the physics world's ray / no mesh ray.
void Probes_InstallRay(ProbeRayFn ray);
void Probes_InstallNavRay(ProbeNavRayFn ray);

// eProbeDirection.
constexpr uint8_t kWallProbeForwards = 0;
constexpr uint8_t kWallProbeBackwards = 1;
constexpr uint8_t kWallProbeAwayFromAttacker = 2;
constexpr uint8_t kWallProbeMovement = 3;

struct WallProbeResult {
    Vec4 point = Vec4_Zero(); // the creature's height, w = 1
    Vec4 normal = Vec4_Zero();
    goGameObject* object = nullptr;
    float distance = 0.0f;
    float radius = 0.0f;
    int32_t side = 0; // 1 ahead, 2 behind, 3 and 4 the sides
    uint8_t flag = 0;
    uint64_t creature = 0; // in the frame's list: the creature's game-object handle
};

/// What the probe reads of the creature.
struct WallProbeCreature {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 facing = Vec4_Set(0, 0, -1, 0); // −Z of the world matrix
    Vec4 zAxis = Vec4_UnitZ();
    Vec4 awayFromAttacker = Vec4_UnitZ();
    Vec4 velocity = Vec4_Zero();
    float radius = 0.0f;
    goGameObject* object = nullptr;
    uint64_t handle = 0;
};

/// 1 ahead, 2 behind, 3/4 the sides beyond the straight-hit limit (a sine).
int32_t WallProbe_ClassifySide(Vec4 facing, Vec4 direction, Vec4 normal, float limit);
/// 1 on a hit (result filled and appended to the frame's list), else 0 (result untouched).
int32_t WallProbe_Run(const WallProbeCreature& creature, float length, float height, uint8_t kind, float limit,
                      WallProbeResult* result);
/// The soldier's probe (goSoldier::ProbeWall).
int32_t Soldier_ProbeWall(goSoldier* creature, float length, float height, uint8_t kind, float limit,
                          WallProbeResult* result);
/// The stored last-hit direction negated, normalised ((0, 0, 1) when degenerate), in world space.
Vec4 Soldier_GetAwayFromAttackerDirection(goSoldier* creature);

/// A probe for the cached alignment: its position, direction, longest distance and object.
struct WallAlignProbe {
    Vec4 position = Vec4_Zero();
    Vec4 direction = Vec4_Zero();
    float maxDistance = 0.0f;
    uint64_t object = 0;
};
struct WallAlignCacheEntry {
    uint16_t distance = 0; // half float
    uint64_t object = 0;
};
/// The cached distance's bits without the sign when it is above 0 and at most the longest;
/// otherwise, for an entry of no object or the probe's, the flag set and a world-aligned matrix
/// built, and the entry's object returned.
uint64_t WallProbe_AlignFromCache(const WallAlignProbe& probe, const WallAlignCacheEntry& entry, bool* flag,
                                  Mat44* out);

/// The frame's wall hits: the first nine are kept, later ones dropped.
constexpr int32_t kWallProbeResultCapacity = 9;
int32_t WallProbeResults_Count();
const WallProbeResult* WallProbeResults_Entry(int32_t index);
WallProbeResult* WallProbeResults_MutableEntry(int32_t index);
void WallProbeResults_Clear();

/// The boat's rider as the docking probe reads it.
struct BoatDockRider {
    Vec4 position = Vec4_Set(0, 0, 0, 1);
    Vec4 facing = Vec4_Set(0, 0, -1, 0);
    Vec4 xAxis = Vec4_UnitX();
    Vec4 velocity = Vec4_Zero();
    goGameObject* object = nullptr;
};
struct BoatDockResult {
    Vec4 position = Vec4_Zero();
    Vec4 direction = Vec4_Zero();
    int32_t sideCode = 0;
    Vec4 firstHitNormal = Vec4_Zero(); // the side normal of a class-1 hit
    bool dockable = false;
    Vec4 firstHitPoint = Vec4_Zero();
    Vec4 surfaceNormal = Vec4_Zero();
};
constexpr uint32_t kDockMaterialFlag = 0x400000;
float BoatDock_ProbeLength();
/// The two-ray search; dock point and close-hit flag, the dock object's position.
bool BoatDock_FindDockPoint(Vec4* dockPoint, const BoatDockRider& rider, bool* closeHit, BoatDockResult* result,
                            Vec4* dockObjectPosition);
bool BoatDock_Probe(const BoatDockRider& rider, BoatDockResult* result);
bool BoatDock_SideIsNavigable(Vec4 position, Vec4 side, bool positive);
Vec4 BoatDock_BlendDirection(Vec4 vector, Vec4 axis, Vec4 direction, float angle, Vec4 signSource);

/// A carried prop's record.
struct PropCarryRecord {
    goGameObject* object = nullptr;
    physics::RigidBodyClient* body = nullptr;
    uint8_t attached = 0;
    int16_t slot = -1;
    uint16_t jointWord = 0; // bit 15: the model root
    int16_t propJoint = -1;
};
namespace PropCarry {
/// Attaches to the creature's joint (or model root) with the local matrix; keepUnregistered leaves
/// the creature's carried-prop pointer alone.
void Attach(PropCarryRecord* record, goSoldier* creature, uint16_t jointWord, int16_t propJoint, int16_t slot,
            const Mat44& local, bool keepUnregistered);
/// Drops the prop where it is, upright with the same heading.
void Drop(PropCarryRecord* record);
/// The upright matrix of a world matrix: the heading kept, the tilt removed.
Mat44 UprightMatrix(const Mat44& world);
/// The prop a creature carries (null for none).
PropCarryRecord* CarriedProp(const goSoldier* creature);
} // namespace PropCarry

} // namespace ms
