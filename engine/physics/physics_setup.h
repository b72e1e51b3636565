// The physics set-up at game initialisation: the 68 MiB "Physics" heap zone, the library's
// allocation hooks, the world limits of the data asset "GBL_KnmLimits" and the table of eight
// worlds (world 0 simulated, 1-7 collision spaces). Main thread; the worlds live for the run.
//
//   const void* limits = BootPackages_FindAsset(boot, "GBL_KnmLimits", physics::kAssetKnmSettings, 56);
//   Physics_CreateInHeapScope(limits, &BootPackages_Holds);
//   PhysicsWorld::Step(physics::GetWorld(0), dt, 1);
//   ...
//   physics::ReleaseWorlds();
//   physics::Shutdown();
#pragma once

#include "engine/physics/physicsworld.h"

#include <cstdint>

struct HeapZone;

namespace physics {

constexpr uint32_t kNumWorlds = 8;
constexpr uint32_t kPhysicsHeapBytes = 0x4400000; // 68 MiB
constexpr uint32_t kPhysicsHeapAlignment = 0x4000;
constexpr int32_t kAssetKnmPoolLimits = 205;
constexpr int32_t kAssetKnmSettings = 206;
constexpr uint32_t kKnmSettingsBytes = 56;   // seven references to pool limits
constexpr uint32_t kKnmPoolLimitsBytes = 24; // six u32
constexpr uint32_t kWorkBytes = 0x800000;

/// tKnmPoolLimits, as the data holds it.
struct PoolLimits {
    uint32_t maxRigidBodies;
    uint32_t maxShapes; // read, not used
    uint32_t maxJoints;
    uint32_t maxContacts;
    uint32_t maxNonContactPairs;
    uint32_t maxCCDKilobytes;
};
static_assert(sizeof(PoolLimits) == kKnmPoolLimitsBytes);

/// 500 bodies and shapes, nothing else.
PoolLimits DefaultPoolLimits();

/// Whether [address, address + bytes) lies in loaded package data.
using AddressCheck = bool (*)(const void* address, uint32_t bytes);

/// The limits of the eight worlds from a tKnmSettings asset (null: every world the defaults).
/// World 7 always has the defaults; a null reference, one outside the package data, a limit
/// above 65536 or a world of more than 2 GiB leaves that world the defaults (logged).
void ReadWorldLimits(const void* settings, AddressCheck holds, PoolLimits out[kNumWorlds]);
/// The creation parameters of world i with these limits (no pool buffer yet); CCD kilobytes
/// become bytes.
PhysicsWorldParams WorldParams(uint32_t world, const PoolLimits& limits, uint32_t threadCount);

/// The set-up: the heap zone, the hooks, the limits, the eight worlds from the calling thread's
/// current heap. `knmSettings` is the "GBL_KnmLimits" asset or null. A memory failure ends the
/// program through the fatal path.
void Setup(const void* knmSettings, AddressCheck holds);
/// Destroys the "Physics" zone and gives its block back; the worlds stay.
void Shutdown();
/// Destroys the eight worlds and frees their buffers and cells (the exit's heap check follows).
void ReleaseWorlds();

/// The handle of world i, null for an index above 7 or before the set-up.
PhysicsWorldHandle GetWorld(uint32_t index);
/// Pool-buffer bytes of world i (0 before the set-up).
uint64_t WorldPoolBytes(uint32_t index);
/// The "Physics" zone, null outside the set-up's lifetime.
HeapZone* Heap();

} // namespace physics

/// Runs the set-up with the thread's current heap pushed once more as its allocation scope.
void Physics_CreateInHeapScope(const void* knmSettings, physics::AddressCheck holds);
