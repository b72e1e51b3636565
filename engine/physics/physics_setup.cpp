/*
 * Turns per-world limits from package data into live physics worlds and keeps them in one global
 * table, g_worlds. Setup makes the heap zone and installs the library hooks; ReadWorldLimits then
 * vets the data, WorldParams turns limits into creation parameters, and getRigidBodyWorldBytes
 * sizes the pool that PhysicsWorld::Create carves up. Refused limits cost a world only its
 * settings, while lack of memory at the defaults ends the program. Teardown has two halves:
 * ReleaseWorlds gives back worlds, pools and handle cells, Shutdown the zone and its block. The
 * table has no lock, so set-up and teardown must not overlap with lookups.
 */
#include "engine/physics/physics_setup.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/rigid_body_client.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/system/process.h"
#include "core/threads/scheduler.h"
#include "engine/physics/kinemotionutils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace physics {

namespace {

constexpr uint64_t kMaxWorldBytes = 0x7FFFFFFF; // the world's memory manager counts in 32 signed bits

// Same order as the fields of PoolLimits, because CheckLimits picks names by field position.
const char* const kLimitNames[] = {"MaxRigidBodies", "MaxShapes",          "MaxJoints",
                                   "MaxContacts",    "MaxNonContactPairs", "MaxCCDKilobytes"};
// Indexed by world number: the reference at place i of the settings asset belongs to world i.
// World 7 has no entry.
const char* const kSetNames[] = {"CollisionSet", "SoundSet",      "CameraSet",  "EntitySet",
                                 "EffectSet",    "VisibilitySet", "DisabledSet"};

// The world table and the zone: the set-up's globals.
struct Worlds {
    // A handle is the address of a small cell that holds the world pointer. handles[0] also tells
    // Setup whether the worlds exist.
    PhysicsWorldHandle handles[kNumWorlds];
    void* pools[kNumWorlds];
    uint64_t poolBytes[kNumWorlds];
    // Remembers which allocator gave the cell, since ReleaseWorlds must return it to the same one.
    bool cellFromSystem[kNumWorlds];
    void* heapBlock;
    HeapZone* heap;
};
Worlds g_worlds;

[[noreturn]] __attribute__((format(printf, 1, 2))) void Fatal(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The failure is the engine's own: the last system call's error says nothing about it.
    ProcessErrorExit(text, win32::ERROR_NOT_ENOUGH_MEMORY);
}

// A bytewise compare is exact here because the record is six 32-bit values with no padding.
bool IsDefault(const PoolLimits& limits) {
    const PoolLimits defaults = DefaultPoolLimits();
    return std::memcmp(&limits, &defaults, sizeof limits) == 0;
}

// A refused record leaves its world the defaults.
bool CheckLimits(uint32_t world, const PoolLimits& limits) {
    const uint32_t used[] = {limits.maxRigidBodies, limits.maxJoints, limits.maxContacts,
                             limits.maxNonContactPairs};
    // Positions in kLimitNames of the four values in used. MaxShapes (1) is not checked, and
    // MaxCCDKilobytes (5) has its own test below.
    const int names[] = {0, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        if (used[i] <= kMaxWorldCapacity) continue;
        tb::DebugPrintf("GBL_KnmLimits: %s of world %u is %u, above 65536; the world keeps the defaults\n",
                        kLimitNames[names[i]], world, used[i]);
        return false;
    }
    // Multiplied in 64 bits so the test itself can't wrap. 4194303 KiB gives 4294966272 bytes and
    // passes; 4194304 KiB gives exactly 2^32 and is refused. WorldParams relies on this when it
    // narrows the product.
    if (uint64_t{limits.maxCCDKilobytes} * 1024 > 0xFFFFFFFFu) {
        tb::DebugPrintf("GBL_KnmLimits: MaxCCDKilobytes of world %u is %u, above 4 GiB; the world keeps the "
                        "defaults\n",
                        world, limits.maxCCDKilobytes);
        return false;
    }
    // The world number matters to the size, since world 0 also pays for a contact cache. The
    // thread count doesn't enter the sizing, so 1 will do.
    const uint64_t bytes = getRigidBodyWorldBytes(WorldParams(world, limits, 1));
    if (bytes > kMaxWorldBytes) {
        tb::DebugPrintf(
            "GBL_KnmLimits: world %u would take %llu bytes, above 2 GiB; the world keeps the defaults\n",
            world, static_cast<unsigned long long>(bytes));
        return false;
    }
    return true;
}

} // namespace

PoolLimits DefaultPoolLimits() {
    return {500, 500, 0, 0, 0, 0};
}

void ReadWorldLimits(const void* settings, AddressCheck holds, PoolLimits out[kNumWorlds]) {
    // Defaults go in first, so each early return or skipped record below leaves a usable entry.
    for (uint32_t i = 0; i < kNumWorlds; ++i) out[i] = DefaultPoolLimits();
    if (settings == nullptr) return;
    // Seven references of 8 bytes make up the 56-byte asset; the last world is left out of the
    // loop.
    for (uint32_t i = 0; i < kNumWorlds - 1; ++i) {
        const void* record = nullptr;
        std::memcpy(&record, static_cast<const uint8_t*>(settings) + 8 * i, sizeof record);
        if (record == nullptr) continue;
        // Without a check function no record can be vetted, so each one is refused and never read.
        if (holds == nullptr || !holds(record, kKnmPoolLimitsBytes)) {
            tb::DebugPrintf("GBL_KnmLimits: %s does not lie in the package; world %u keeps the defaults\n",
                            kSetNames[i], i);
            continue;
        }
        PoolLimits limits;
        std::memcpy(&limits, record, sizeof limits); // package data keeps no alignment promise
        if (CheckLimits(i, limits)) out[i] = limits;
    }
}

PhysicsWorldParams WorldParams(uint32_t world, const PoolLimits& limits, uint32_t threadCount) {
    PhysicsWorldParams p = {};
    p.workBytes = kWorkBytes;
    // The cast loses nothing for limits that passed CheckLimits: 64 KiB becomes 65536.
    p.extraContactBytes = static_cast<uint32_t>(uint64_t{limits.maxCCDKilobytes} * 1024);
    p.maxRigidBodies = limits.maxRigidBodies;
    p.maxJoints = limits.maxJoints;
    p.maxContacts = limits.maxContacts;
    p.maxNonContactPairs = limits.maxNonContactPairs;
    p.cellSize = 0;
    const float min[4] = {-8192.0f, -3000.0f, -8192.0f, 0.0f};
    const float max[4] = {8192.0f, 3000.0f, 8192.0f, 0.0f};
    const float gravity[4] = {0.0f, -9.8f, 0.0f, 0.0f};
    std::memcpy(p.worldMin, min, sizeof min);
    std::memcpy(p.worldMax, max, sizeof max);
    std::memcpy(p.gravity, gravity, sizeof gravity);
    const uint32_t iterations[4] = {5, 8, 16, 2};
    std::memcpy(p.solverIterations, iterations, sizeof iterations);
    p.solverFactors[0] = 0.8f;
    p.solverFactors[1] = 1.6f;
    p.sleepCount = 30;
    p.sleepVelocity = 0.2f;
    p.pipelineFlags = kKnmPipelineTaskMode | kKnmPipelineParallelDetection | kKnmPipelineParallelSolver;
    p.threadCount = threadCount;
    // Only world 0 gets the contact cache. The flag changes the pool size, so sizing and creation
    // must use the same world number.
    p.worldFlags = kWorldFlagSleepUpdate | (world == 0 ? uint32_t{kWorldFlagContactCache} : 0u);
    return p;
}

void Setup(const void* knmSettings, AddressCheck holds) {
    // ReleaseWorlds clears this entry, after which Setup can run again. Shutdown alone doesn't, so
    // a Setup after it would stop here.
    if (g_worlds.handles[0] != nullptr) {
        tb::DebugPrintf("physics::Setup: the worlds exist already\n");
        return;
    }
    g_worlds.heapBlock = Mem_HeapAlloc(Mem_GetRootHeap(), kPhysicsHeapBytes, kPhysicsHeapAlignment);
    if (g_worlds.heapBlock == nullptr)
        Fatal("Physics: no memory for the \"Physics\" heap (%u bytes)", kPhysicsHeapBytes);
    g_worlds.heap = Mem_CreateHeap(g_worlds.heapBlock, kPhysicsHeapBytes, "Physics", nullptr);
    if (g_worlds.heap == nullptr) Fatal("Physics: the \"Physics\" heap zone could not be made");

    const KnmAllocationHooks hooks = KnmEngineHooks();
    // Installed before the first world is made, because PhysicsWorld::Create already calls into
    // the library.
    Knm_SetAllocationHooks(&hooks);

    PoolLimits limits[kNumWorlds];
    ReadWorldLimits(knmSettings, holds, limits);
    const uint32_t threads = static_cast<uint32_t>(Scheduler_GetWorkerCount()) + 1;
    for (uint32_t i = 0; i < kNumWorlds; ++i) {
        PhysicsWorldParams params = WorldParams(i, limits[i], threads);
        uint64_t bytes = getRigidBodyWorldBytes(params);
        void* pool = Mem_GlobalAlloc(bytes < 16 ? 16 : bytes, 16);
        // Limits within a world's bounds may still ask more than the heap holds.
        if (pool == nullptr && !IsDefault(limits[i])) {
            const HeapZone* heap = Mem_GetCurrentHeap();
            tb::DebugPrintf(
                "GBL_KnmLimits: world %u would take %llu bytes, more than the heap \"%s\" can give; "
                "the world keeps the defaults\n",
                i, static_cast<unsigned long long>(bytes), heap != nullptr ? heap->name : "system");
            // One retry at the default size. A world that was at the defaults already skips it, as
            // the same request would just fail again.
            limits[i] = DefaultPoolLimits();
            params = WorldParams(i, limits[i], threads);
            bytes = getRigidBodyWorldBytes(params);
            pool = Mem_GlobalAlloc(bytes < 16 ? 16 : bytes, 16);
        }
        if (pool == nullptr)
            Fatal("Physics: no memory for the pool of world %u (%llu bytes)", i,
                  static_cast<unsigned long long>(bytes));
        params.poolBuffer = pool;
        // The narrowing holds because vetted limits keep a world at or below 0x7FFFFFFF bytes.
        params.poolBytes = static_cast<uint32_t>(bytes);
        // The cell comes from the engine heap when the thread has one, else from the system.
        const bool fromSystem = Mem_GetCurrentHeap() == nullptr;
        // The cell stores a single 8-byte pointer; aligned_alloc gets 16 bytes because its size
        // should be a multiple of the alignment.
        void* cell = fromSystem ? std::aligned_alloc(16, 16) : Mem_Alloc(8, 16);
        if (cell == nullptr) Fatal("Physics: no memory for the handle of world %u", i);
        auto handle = static_cast<PhysicsWorldHandle>(cell);
        PhysicsWorld::Create(handle, params);
        // Create carves the memory but leaves the live bounds and the cache heads to Reset, so a
        // new world needs both calls.
        PhysicsWorld::Reset(handle);
        // Entered in the table only once the world is complete, so GetWorld returns null for it
        // until then.
        g_worlds.handles[i] = handle;
        g_worlds.pools[i] = pool;
        g_worlds.poolBytes[i] = bytes;
        g_worlds.cellFromSystem[i] = fromSystem;
    }
}

void Shutdown() {
    // The zone lies inside heapBlock and must go before the block. Clearing both pointers makes a
    // second call do nothing.
    if (g_worlds.heap != nullptr) Mem_DestroyHeap(g_worlds.heap);
    if (g_worlds.heapBlock != nullptr) Mem_Free(g_worlds.heapBlock);
    g_worlds.heap = nullptr;
    g_worlds.heapBlock = nullptr;
}

void ReleaseWorlds() {
    for (uint32_t i = 0; i < kNumWorlds; ++i) {
        PhysicsWorldHandle handle = g_worlds.handles[i];
        if (handle == nullptr) continue;
        // The cell may already hold null if the world was destroyed through its handle; its pool
        // and cell still need freeing.
        if (*handle != nullptr) PhysicsWorld::Destroy(handle);
        // Freed only after Destroy, which still clears trees and stores that lie inside this pool.
        // The cell goes last because Destroy reads and writes through it.
        Mem_GlobalFree(g_worlds.pools[i]);
        if (g_worlds.cellFromSystem[i])
            std::free(handle);
        else
            Mem_Free(handle);
        g_worlds.handles[i] = nullptr;
        g_worlds.pools[i] = nullptr;
        g_worlds.poolBytes[i] = 0;
    }
}

PhysicsWorldHandle GetWorld(uint32_t index) {
    return index < kNumWorlds ? g_worlds.handles[index] : nullptr;
}

uint64_t WorldPoolBytes(uint32_t index) {
    return index < kNumWorlds ? g_worlds.poolBytes[index] : 0;
}

HeapZone* Heap() {
    return g_worlds.heap;
}

} // namespace physics

void Physics_CreateInHeapScope(const void* knmSettings, physics::AddressCheck holds) {
    // The scope lasts until the function returns, so the two hook installs run under it as well.
    ScopedHeap scope(Mem_GetCurrentHeap());
    physics::Setup(knmSettings, holds);
    CollisionClient_InstallPackageHooks();
    physics::RigidBodyClient_InstallObjectHooks();
}
