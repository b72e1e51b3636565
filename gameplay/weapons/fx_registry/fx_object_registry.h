// The objects that spawn particles from the surface of their mesh (a decaying creature, a decay
// node's creature, a particle system bound to an object) and their share of the frame's particle
// budget: each visible one gets a part of 131072 in proportion to its size on the screen. Main
// thread, but for FxObjectRegistry_QueueObject, which any thread may call; the render side reads
// only the published copy.
//
//   FxObjectRegistry_AddObject(id);                 // or _Add(id, modelId), or _QueueObject(id)
//   FxObjectRegistry_UpdateBudget(); FxObjectRegistry_Publish();   // once a frame
//   FxObjectRegistry_FindBudget(id, false, &budget);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

constexpr int32_t kFxObjectRegistryCapacity = 64;
constexpr int32_t kFxObjectPendingCapacity = 192;
constexpr uint32_t kFxParticleBudget = 131072;
/// A spawn parameter of SetParticleSpawnParameters left as it is.
constexpr float kFxSpawnParameterUnchanged = -2.0f;

/// An entry: its objects by GameObjectId (the second, when set, is the one whose render model is
/// measured) and this frame's share.
struct FxObjectEntry {
    uint64_t object = 0;
    uint64_t second = 0;
    uint32_t count = 0;  // particles this frame
    uint32_t offset = 0; // the counts of the entries before it
    float scale = 0;     // density scale r * sqrt(r), r = count / measure
};

struct FxObjectRegistry {
    FxObjectEntry entries[kFxObjectRegistryCapacity];
    int32_t count = 0;
};

/// What the budget reads of the main camera.
struct FxObjectView {
    Mat44 viewProjection = Mat44_Identity(); // clip = (p, 1) x viewProjection
    Vec4 planes[6] = {};                     // inside: dot(normal, p) + w >= 0
    int32_t planeCount = 0;
    Vec4 position = {};
    Vec4 axis = {};                // the view axis (unit)
    Vec4 right = {};               // the camera's x axis (unit)
    int32_t width = 0, height = 0; // the screen in pixels
};

/// An object's render model as the budget measures it.
struct FxObjectModel {
    bool shown = true; // false: a render model that is not shown (the entry gets nothing)
    Vec4 centre = {};  // world space
    float radius = 0;
    bool spawnPoints = true; // whether any of its mesh instances has spawn points
};

/// The world the registry reads. Every hook may be null (the neutral answer).
struct FxObjectWorld {
    /// Whether the id still names a live object.
    bool (*alive)(uint64_t object) = nullptr;
    /// The main camera's view; false without one (nothing is budgeted).
    bool (*view)(FxObjectView* out) = nullptr;
    /// The model of an object; false when it has neither a render model nor another render client.
    bool (*model)(uint64_t object, FxObjectModel* out) = nullptr;
    /// Each mesh instance of the object's render model: writes the parameter (by hash) as a value
    /// now (immediate) or through the instance's setter; false when the object has no model.
    bool (*setMaterialFloat)(uint64_t object, uint64_t parameterHash, float value, bool immediate) = nullptr;
};
void FxObjectRegistry_InstallWorld(const FxObjectWorld* world);

/// Registers an object measured through the model of `second` (the monitor's controlled object);
/// nothing when either is already in an entry or the registry is full.
void FxObjectRegistry_Add(uint64_t object, uint64_t second);
void FxObjectRegistry_AddObject(uint64_t object);
/// Queues an object from any thread for the next budget; its pending slot, -1 when 192 wait.
int32_t FxObjectRegistry_QueueObject(uint64_t object);
/// Removes the entry that holds the object (first or second) and every pending handle of it.
void FxObjectRegistry_Remove(uint64_t object);
void FxObjectRegistry_RemoveAt(int32_t index);
/// The pending merge, then this frame's shares.
void FxObjectRegistry_UpdateBudget();
/// Copies the registry for the render side.
void FxObjectRegistry_Publish();
/// The game side's registry (render false) or the published copy (render true).
const FxObjectRegistry& FxObjectRegistry_Get(bool render);
int32_t FxObjectRegistry_PendingCount();
/// The entry that holds the object (first or second): false when none does.
bool FxObjectRegistry_FindBudget(uint64_t object, bool render, FxObjectEntry* out, int32_t* index = nullptr);
bool FxObjectRegistry_FindBudgetIn(const FxObjectEntry* entries, int32_t count, uint64_t object,
                                   FxObjectEntry* out, int32_t* index = nullptr);
/// Empties the registry, its copy and the pending list (tests, a new world).
void FxObjectRegistry_Reset();

/// Where an effect starts spawning on the object's mesh and how wide the band is: reference is
/// written x 255 unless immediate, range x 255; kFxSpawnParameterUnchanged leaves either alone.
void SetParticleSpawnParameters(uint64_t object, float reference, float range, bool immediate);
/// The two material parameters' hashes ("$material.cst_ParticleSpawnReference" and its "Range").
uint64_t FxObjectRegistry_ReferenceHash();
uint64_t FxObjectRegistry_RangeHash();
