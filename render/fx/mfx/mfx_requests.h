// Material-effect requests: gameplay files an mfxRequest with its positions, objects and switch
// ids; once a frame mfx_Update resolves the queued requests against the switch tree
// "MFX_MASTER_TABLE" (a walk collecting at most six actions and a location) and hands the result
// to the effect executor. Requests carrying switch 550 become active effects that live while
// the same request (switches, source, key) is filed again every frame.
//
//   mfx_QueueRequest(request);       // any gameplay thread; a full queue drops it
//   mfx_Update(dt, paused);          // main thread, once a frame
//
// Queues: slots reserved by atomic increment, each with a ready flag stored after the copy. The
// active table changes only in mfx_Update; a refresh swaps an entry's requests under its lock.
#pragma once

#include "render/fx/mfx/mfx_arrays.h"

#include <atomic>
#include <cstdint>

namespace dc {
struct tFXAction;
struct tFXLocation;
struct tMFXSwitch;
struct tMFXGlobal;
} // namespace dc

constexpr int16_t kMfxSustained = 550;
constexpr int16_t kMfxOneShot = 551;
constexpr int16_t kMfxNoCharacterType = 575;
constexpr int16_t kMfxWeaponRangeFirst = 650;
constexpr int16_t kMfxWeaponRangeLast = 2199;
constexpr int16_t kMfxPrimaryContact = 656;   // + 1: an individual contact
constexpr int16_t kMfxSecondaryContact = 658; // + 1: an individual contact
constexpr int16_t kMfxBodyKindFirst = 2200;
constexpr int32_t kMfxSwitchSlots = 10;
constexpr int32_t kMfxRequestQueue = 32;
constexpr int32_t kMfxTriggerQueue = 16;
constexpr int32_t kMfxActiveEffects = 64;
constexpr int32_t kMfxResultActions = 6;
/// Spawned effects and decals awaiting their release.
constexpr int32_t kMfxSpawnedHandles = 64;
/// The tree walk's depth cap and its node budget: a cyclic or runaway package tree stops.
constexpr int32_t kMfxTreeDepth = 32;
constexpr int32_t kMfxTreeNodeBudget = 4096;
/// The persistent placement of a sustained effect.
constexpr uint32_t kMfxPersistentPlacement = 0x1000103;

struct mfxTriggerRequest {
    mfxRequest request;
    uint8_t flag;
    uint64_t resource;
    uint32_t kind; // 0 effect, 1 decal
    float parameters[3];
};

/// What a walk collected.
struct MfxResult {
    const dc::tFXAction* actions[kMfxResultActions] = {};
    const void* placedBy[kMfxResultActions] = {}; // the payload that placed each action
    const dc::tFXLocation* location = nullptr;
    int32_t Count() const;
};

/// The spawner's placement of an active effect: what the executor spawned for it is kept here
/// (not on the release list) until the entry stops.
struct MfxPlacement {
    uint32_t code = 0;
    float settings[2] = {};
    uint64_t handles[kMfxResultActions] = {}; // 0 none
    uint8_t onJoint = 0;                      // bit i: handle i hangs on a joint and follows it
    /// Keeps a handle in the first free place; false when all are taken.
    bool Keep(uint64_t handle, bool jointed);
    int32_t Kept() const;
};

/// A spin lock of one word (an active entry's request swap).
class MfxSpinLock {
public:
    void Lock();
    void Unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

struct mfxActiveEffect {
    mfxRequest previous;
    mfxRequest current;
    MfxPlacement placement;
    const dc::tFXLocation* location;
    MfxSpinLock lock;
    uint64_t match; // of the switches, source and key: set when made, a refresh keeps it
    uint8_t expired;
};

/// What resolution hands on: the executor of results and triggers, and the creature data of
/// switch computation. Null entries do nothing (app/seams.cpp lists the creature data).
struct MfxHooks {
    /// Runs a result; `persistent` is the placement of a sustained effect, else null.
    void (*execute)(const MfxResult& result, const mfxRequest& request, MfxPlacement* persistent) = nullptr;
    /// Places and spawns a trigger request (kind 0 effect, 1 decal).
    void (*spawnTrigger)(const mfxTriggerRequest& trigger) = nullptr;
    /// The active effect follows its current request; false when its source object is gone (the
    /// entry is then stopped and removed). Stop releases what it spawned.
    bool (*updateActive)(mfxActiveEffect& effect) = nullptr;
    void (*stopActive)(mfxActiveEffect& effect) = nullptr;
    /// The soldier of an object id: its two switch ids, its material remapping pairs and its
    /// character type's name hash (0 none). False: no soldier.
    bool (*soldier)(uint64_t object, int16_t switches[2], const uint64_t (**remap)[2], int32_t* remapCount,
                    uint64_t* characterType) = nullptr;
    /// Whether what a trigger spawned has ended (kind 0 effect, 1 decal), and its release once it
    /// has. Null: never finished.
    bool (*spawnedFinished)(uint64_t handle, uint8_t kind) = nullptr;
    void (*releaseSpawned)(uint64_t handle, uint8_t kind) = nullptr;
};
void mfx_SetHooks(const MfxHooks* hooks);

/// Pins the tables resolution reads (tests, benchmarks); both null: looked up by name again in
/// every mfx_Update.
void mfx_SetTables(const dc::tMFXGlobal* global, const WadDataView& globalView, const dc::tMFXSwitch* root,
                   const WadDataView& rootView);

/// The frame's state that the queues read: nothing is filed while paused or at dt 0.
void mfx_SetFrame(float dt, bool paused);

// Switch helpers of a request.
void mfx_AppendSwitch(mfxRequest* request, int16_t id);
bool mfx_HasSwitch(const mfxRequest& request, int16_t id);
void mfx_ClearSwitch550(mfxRequest* request);
void mfx_CopySwitches(mfxRequest* request, const int16_t six[6]);
void mfx_ClearSwitches(mfxRequest* request);
void mfx_SortSwitches(mfxRequest* request);
/// The collision kind 1..6 as 2201..2206, other kinds 2200.
int16_t mfx_CollisionKindSwitch(int32_t kind);
void mfx_AddCreatureSwitches(mfxRequest* request);
/// The switch of a material in the tables of the last mfx_Update (any thread), -1 when absent.
int32_t mfx_MaterialSwitch(uint64_t material);
void mfx_AddMaterialSwitch(mfxRequest* request);
void mfx_AddCharacterTypeSwitch(mfxRequest* request);
void mfx_AddWeaponTypeSwitch(mfxRequest* request);
/// The five steps: creature, material, character type, weapon type, ascending sort.
void mfx_ComputeSwitches(mfxRequest* request);
/// Replaces the first switch (slot order) that is an inheritance source by its target.
bool mfx_ApplySwitchInheritance(mfxRequest* request, const dc::tMFXGlobal* global, const WadDataView& view);

/// "MFX_Global", or null.
const dc::tMFXGlobal* mfx_GetGlobals(WadDataView* view = nullptr);
/// The audio filter's table from "MFX_Global" (empty without it).
void mfx_LoadAudioFilteringParameters();

void mfx_QueueRequest(const mfxRequest& request);
void mfx_QueueTriggerRequest(const mfxTriggerRequest& trigger);
int32_t mfx_QueuedRequests();
int32_t mfx_QueuedTriggers();

/// The walk down from `root` (nodes checked against `view`); false when it stopped at the depth
/// cap or the node budget (logged).
bool mfx_WalkSwitchTree(const dc::tMFXSwitch* root, const WadDataView& view, const int16_t switches[10],
                        MfxResult* result);
/// Merges one payload's actions by their inheritance type.
void mfx_MergeActions(MfxResult* result, const dc::tFXAction* const* actions, uint32_t count,
                      const void* payload, const WadDataView& view);
/// Both walks of a request (the inherited switch first, then its own) from the tree's root.
void mfx_ResolveRequest(const mfxRequest& request, const dc::tMFXSwitch* root, const WadDataView& view,
                        const dc::tMFXGlobal* global, const WadDataView& globalView, MfxResult* result);

/// Takes a handle slot for what a trigger spawned; mfx_Update gives it back once the spawn has
/// finished. False (nothing kept) when all slots are taken. Main thread.
bool mfx_NoteSpawned(uint64_t handle, uint8_t kind);
bool mfx_CanNoteSpawned();
int32_t mfx_PendingSpawned();
int32_t mfx_FreeSpawnedSlots();

/// The frame's resolution (main thread): waits for the "mfxCollision" and "mfxAudioFiltering"
/// jobs first.
void mfx_Update(float dt, bool paused);
/// Empties both queues and releases every active effect.
void mfx_Reset();

int32_t mfx_ActiveCount();
const mfxActiveEffect& mfx_ActiveAt(int32_t index);
void mfxActiveEffect_Stop(mfxActiveEffect& effect);
/// False: the entry is to be stopped and removed.
bool mfxActiveEffect_Update(mfxActiveEffect& effect);
void mfxActiveEffects_ReleaseAll();
