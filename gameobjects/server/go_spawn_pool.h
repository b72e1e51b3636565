// Spawn pools: per package and template, game objects made in advance (or on demand up to a
// capacity), handed out when the template spawns and taken back, reset, when released. Each
// package keeps one goSpawnPoolSet (wadContext::spawnPools), cleared with the package. Pooled
// objects carry group-word bit 9 on their whole tree, and bit 10 while free. Main thread.
//
//   goSpawnPool_ReserveByName("TPL_Arrow", 8);                 // in the current package
//   goGameObject* arrow = goSpawnPool_Spawn(arrowTemplate);    // acquired and activated
//   goGameObject_Release(arrow);                               // back to its pool
#pragma once

#include <cstdint>

class goGameObject;
class wadContext;
struct svrClientParm;
struct PooledListNode;

struct goSpawnPool {
    const svrClientParm* templateRecord;
    uint32_t created;
    uint32_t free;
    uint32_t capacity;       // the sum of all reservations
    PooledListNode* objects; // free objects, newest at the head; null until the first
};

struct goSpawnPoolSet {
    PooledListNode* pools = nullptr;         // in creation order
    const svrClientParm* creating = nullptr; // the template a pool is making an object of
    /// Drains every pool until a pass destroys nothing, then frees the pool records and the
    /// list; answers the objects destroyed.
    static int32_t Clear(goSpawnPoolSet* set);
};

/// The package's set; with create, made when it has none (null when no memory).
goSpawnPoolSet* goSpawnPoolSet_Of(wadContext* wad, bool create);
/// Clear, then the set itself goes; the package's set is null afterwards.
void goSpawnPoolSet_Destroy(wadContext* wad);
/// Whether the current package's set is making a pooled object (loading does not yield then).
bool goSpawnPool_CreatingObject();

// Reservation
/// Adds count to the template's pool (made at the set's tail when new) and makes that many
/// objects now: bit 9 on their trees, deactivated, free (bit 10). Answers the objects made.
int32_t goSpawnPool_Reserve(goSpawnPoolSet* set, const svrClientParm* templateRecord, int32_t count);
/// As Reserve with the current package's set and the record registered under the name (hash);
/// 0 when the name is not found.
int32_t goSpawnPool_ReserveByHash(uint64_t nameHash, int32_t count);
int32_t goSpawnPool_ReserveByName(const char* name, int32_t count);

// Lookup
/// The template's pool in the package's set, else in its dependencies (64 slots in order,
/// stopping at the first empty one, recursively); `found` gets the package that had it.
goSpawnPool* goSpawnPool_Find(wadContext* wad, const svrClientParm* templateRecord, wadContext** found);
/// goSpawnPool_Find from the package server's current package; null for a null template.
goSpawnPool* goGameObject_FindSpawnPool(const svrClientParm* templateRecord);
/// Whether the named template's pool has an object free or may still make one.
bool goSpawnPool_CanSpawn(uint64_t nameHash);
/// The pool of the template registered under the name (hash), from the current package or the
/// one given, and its free count (0 without a pool).
goSpawnPool* goSpawnPool_FindByName(const char* name, wadContext* wad);
goSpawnPool* goSpawnPool_FindByHash(uint64_t nameHash, wadContext* wad);
uint32_t goSpawnPool_FreeCount(uint64_t nameHash, wadContext* wad);

// Spawning
/// A free object that is not busy (from the head), else a new one while under capacity; null
/// when there is no pool or it is exhausted. The object is not activated.
goGameObject* goGameObject_AcquireFromPool(const svrClientParm* templateRecord);
/// As AcquireFromPool with the pool (and the package that holds it) goSpawnPool_Find gave.
goGameObject* goSpawnPool_Acquire(goSpawnPool* pool, wadContext* found);
/// Acquire, then activate through the object's server.
goGameObject* goSpawnPool_Spawn(const svrClientParm* templateRecord);
/// Acquire (not activated) the template registered under the name (hash).
goGameObject* goSpawnPool_AcquireByName(const char* name);
goGameObject* goSpawnPool_AcquireByHash(uint64_t nameHash);
/// An object, its clients or any descendant still active: it cannot be handed out yet.
bool goSpawnPool_IsBusy(const goGameObject* object);

// Release
/// The object goes back to the head of its template's pool in the set, recycled. An object
/// whose template has no pool there is deactivated, unregistered and destroyed.
void goSpawnPoolSet_Release(goSpawnPoolSet* set, goGameObject* object);
/// The reset of an object going back to a pool (deep: drained, its children recycled too).
void goSpawnPool_Recycle(goGameObject* object, bool deep);
/// Takes every free object out, recycles it deep and destroys it; answers how many.
int32_t goSpawnPool_Drain(goSpawnPool* pool);
/// Drains, pass after pass until one destroys nothing, every pool whose template lies in the
/// owner's heap; answers how many were destroyed.
int32_t goSpawnPoolSet_DrainOwned(goSpawnPoolSet* set, const wadContext* owner);

// Action targets (the camera's template)
constexpr int32_t kGoActionTargetReserve = 64;
/// The camera sets the action-target template (null: none).
void goSpawnPool_SetActionTargetTemplate(const svrClientParm* templateRecord);
/// Reserves 64 action targets in the package's set; answers the objects made.
int32_t goSpawnPool_ReserveActionTargets(wadContext* wad);
bool goSpawnPool_IsActionTarget(const goGameObject* object);
/// An action target's camera client stops and lets its target data go, the object leaves its
/// owner and its parent and is released; false (nothing done) for any other object.
bool goSpawnPool_ReleaseActionTarget(goGameObject* object);

// Package streaming
/// Gives a package its (empty) spawn-pool set; its pooled-object entries fill it.
void goSpawnPoolSet_CreateFromPackage(wadContext* wad);
/// Reserves `count` more objects of the template registered under the name hash in the
/// current package (one pooled-object entry of a package's info); answers the objects made.
int32_t goSpawnPool_CreateObjects(uint64_t nameHash, int32_t count);
/// Takes one free object of a pool of the package whose template lies in `owner`'s heap and
/// destroys it; false when there is none left.
bool goSpawnPool_ReleaseObject(wadContext* wad, const wadContext* owner);
/// Every object of `wad`'s game-object contexts whose record lies in `owner`'s heap is
/// deactivated and released (a pickup package leaving its level).
void goServer_ReleaseObjectsOfPackage(wadContext* wad, const wadContext* owner);

/// What becomes of an object of a template that someone else takes back (instead of a pool or
/// destruction). One listener per template; null removes it. False when 32 are registered.
using goReleaseListener = void (*)(goGameObject* object, void* user);
bool goGameObject_SetReleaseListener(const svrClientParm* templateRecord, goReleaseListener listener,
                                     void* user);
/// Releases an object: to the release listener of its template, else to its package's spawn
/// pool, else it is deactivated, unregistered and destroyed through its server.
void goGameObject_Release(goGameObject* object);
