// The pool of spawned props: 64 goProp records for the props that scripts, script nodes and
// pickups spawn at run time. It spawns a prop of a template at a position (recycling the
// farthest prop from the hero when the template's spawn pool or the 64 records run out), keeps
// props following their attachment, finds the nearest free attach joint for a creature and
// releases props that drift beyond their template's release distance. The object-side steps go
// through PropPoolWorld (the game-object core's calls by default). Main thread.
//
//   PropPool* pool = goProp_GetPool();
//   goProp* prop = goProp_Spawn(pool, templateHash, position, false);
//   goProp_Update(pool);                          // each frame
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/kinds/go_prop.h"

#include <cstdint>

class goGameObject;
class wadContext;
struct svrClientParm;

constexpr int32_t kPropPoolCapacity = 64;

/// A prop template (the prop's spawn entry): its client and prop definition, and the distances
/// the pool reads.
struct PropTemplate {
    uint64_t key;
    const svrClientParm* client;
    const goPropDefinition* definition;
    float releaseDistance;
    float attachReach;       // horizontal
    float attachHeightLimit; // |dy| below it
    float attachConeDegrees;
    uint8_t attachable;
    uint8_t coneCheck;
};

struct PropPoolWorld {
    /// Game data: the template of a hash, null when none.
    const PropTemplate* (*findTemplate)(uint64_t hash);
    /// Game data: the prop definition of a hash (goProp_Bind), null when none.
    const goPropDefinition* (*findDefinition)(uint64_t hash);
    /// Creatures: the hero's world position; false without a hero (the origin is used).
    bool (*heroPosition)(Vec4* position);
    Vec4 (*objectPosition)(goGameObject* object);
    /// Whether the level's spawn pool of the template's client has an object free or may make
    /// one; false without a pool.
    bool (*poolHasRoom)(const PropTemplate& propTemplate);
    /// An object from that spawn pool, null when none came.
    goGameObject* (*acquire)(const PropTemplate& propTemplate);
    /// goProp::Init for the object and the template's definition.
    void (*initRecord)(goProp* prop, goGameObject* object, const PropTemplate& propTemplate);
    /// A reused object: unregistered when registered, reset.
    void (*resetObject)(goGameObject* object);
    /// Registered in its package's pool, placed at the position, held or not, added to its server.
    void (*place)(goGameObject* object, Vec4 position, bool hold);
    /// The carrier lets go and the object leaves its parent (goProp::Release).
    void (*detach)(goProp* prop);
    /// Back to its spawn pool (goGameObject_Release) or hidden (Go_SetVisible false).
    void (*release)(goGameObject* object);
    void (*hide)(goGameObject* object);
    /// Follows the attachment (goProp::SyncFromBody).
    void (*follow)(goProp* prop);
    /// The world position and axis (z row) of one of the prop's joints.
    bool (*jointWorld)(goGameObject* object, int16_t joint, Vec4* position, Vec4* axis);
    /// The record lets its object go (the object's back-pointer cleared).
    void (*unbind)(goProp* prop);
    /// Whether the object already has a controller of the prop kind.
    bool (*hasPropController)(const goGameObject* object);
};
PropPoolWorld PropPoolWorld_Default();

/// What the pool keeps beside each goProp record.
struct PropPoolSlot {
    const PropTemplate* propTemplate;
    uint64_t templateKey;
    uint8_t spawned;
    uint8_t recycled;
    uint8_t pending;
};

struct PropPool {
    goProp records[kPropPoolCapacity];
    PropPoolSlot slots[kPropPoolCapacity];
    int32_t usedSlots[kPropPoolCapacity]; // in taking order; -1 free
    int32_t usedCount;
    int32_t freeSlots[kPropPoolCapacity]; // a stack: a reset leaves record 63 on top
    int32_t freeTop;
    PropPoolWorld world;
};

/// The pool, made on first use from the main heap; never freed.
PropPool* goProp_GetPool();
/// A pool made anew with the world given (tests).
void PropPool_Init(PropPool* pool, const PropPoolWorld& world);
void PropPool_Reset(PropPool* pool);
/// The record taken, or -1 when all 64 are in use.
int32_t PropPool_TakeRecord(PropPool* pool);
void PropPool_ReturnRecord(PropPool* pool, int32_t record);

goProp* goProp_Spawn(PropPool* pool, uint64_t templateHash, Vec4 position, bool hold);
/// With a package other than the current one, it is current for the spawn.
goProp* goProp_SpawnInPackage(PropPool* pool, uint64_t templateHash, Vec4 position, bool hold,
                              wadContext* package);
/// Binds a prop definition to an object: false when the definition is unknown or 64 are in use;
/// an object with a prop controller binds without a record.
bool goProp_Bind(PropPool* pool, goGameObject* object, uint64_t definitionHash);
void goProp_Update(PropPool* pool);
void goProp_ReleaseAll(PropPool* pool);
/// The farthest spawned prop from the hero (of the template when given); strictly farther than
/// the hero, so a prop at the hero's position is never chosen. Detached; -1 when none.
int32_t goProp_RecycleFarthest(PropPool* pool, const PropTemplate* propTemplate);
/// The record and joint of the nearest free attach joint for a creature at `position` facing
/// `facing`; false when none qualifies.
bool goProp_FindAttachSlot(PropPool* pool, Vec4 position, Vec4 facing, const PropTemplate* propTemplate,
                           int32_t* record, int16_t* joint);
