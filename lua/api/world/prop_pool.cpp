/*
 * Hands out and takes back a fixed set of prop records, with a stack of free indices and a dense
 * list of used ones. Spawning takes an object and a free record, or takes over the farthest
 * spawned prop, then places the object; binding gives a record to an object the caller already
 * has. The per-frame update is what returns records: a prop released for distance in one pass goes
 * back to the free stack in a later one. Work on the objects themselves goes through the function
 * table in the pool, so the bookkeeping stays apart from the game-object core.
 */
#include "lua/api/world/prop_pool.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/world/world_hooks.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

float PropDistanceSquared(Vec4 a, Vec4 b) {
    // All three axes count and w is ignored: a difference of (3, 0, 4) gives 25. Callers compare
    // squares, so no root is taken.
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

Vec4 HeroPosition(const PropPool* pool) {
    Vec4 hero = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    // The result is ignored on purpose: without a callback, or when it leaves the vector
    // unwritten, distances are measured from the origin.
    if (pool->world.heroPosition != nullptr) (void)pool->world.heroPosition(&hero);
    return hero;
}

// Default world: the game-object core.

Vec4 PropWorldTranslation(goGameObject* object) {
    return WorldDefault_Translation(object);
}

bool PropPoolHasRoom(const PropTemplate& propTemplate) {
    return WorldDefault_PoolHasRoom(goGameObject_FindSpawnPool(propTemplate.client));
}

goGameObject* PropAcquire(const PropTemplate& propTemplate) {
    return goGameObject_AcquireFromPool(propTemplate.client);
}

void PropInitRecord(goProp* prop, goGameObject* object, const PropTemplate& propTemplate) {
    prop->Init(object, propTemplate.definition);
}

void PropResetObject(goGameObject* object) {
    // An id of 0 means the object is not registered, so there is nothing to undo. PropPlace
    // registers the object anew afterwards.
    if (GameObjectId_Of(object) != 0) GameObjectPool_Unregister(object);
}

void PropPlace(goGameObject* object, Vec4 position, bool) {
    (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
    // The object's own transform takes the placement: a pooled object's earlier local offset
    // would otherwise move it away from the point.
    Mat44 at = Mat44_Identity();
    // Row 3 is the translation; w is forced to 1, whatever the caller's position holds there, to
    // keep the matrix affine.
    at.r[3] = Vec4_SetW(position, Vec4_Splat(1.0f));
    object->transform.SetWorldMatrix(at);
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
}

bool PropJointWorld(goGameObject* object, int16_t joint, Vec4* position, Vec4* axis) {
    // On false the outputs stay unwritten, so a caller must skip the joint, as
    // goProp_FindAttachSlot does.
    if (object->skeleton == nullptr || joint < 0) return false;
    Mat44 world;
    object->skeleton->GetJointWorldMatrix(&world, joint);
    *position = world.r[3];
    *axis = world.r[2];
    return true;
}

bool PropHasController(const goGameObject* object) {
    return object->controller != nullptr && object->controller->kind == kGoControllerProp;
}

} // namespace

// While findTemplate is null goProp_Spawn returns null, and while findDefinition is null
// goProp_Bind returns false. A world built by hand must still fill objectPosition, poolHasRoom,
// acquire, initRecord, jointWorld and unbind, which the pool calls without a null check.
PropPoolWorld PropPoolWorld_Default() {
    PropPoolWorld world{};
    world.findTemplate = nullptr;   // game data: the prop templates (spawn entries)
    world.findDefinition = nullptr; // game data: the prop definitions
    world.heroPosition = nullptr;   // creatures: the hero
    world.objectPosition = &PropWorldTranslation;
    world.poolHasRoom = &PropPoolHasRoom;
    world.acquire = &PropAcquire;
    world.initRecord = &PropInitRecord;
    world.resetObject = &PropResetObject;
    world.place = &PropPlace;
    world.detach = [](goProp* prop) { prop->Release(); };
    world.release = &goGameObject_Release;
    world.hide = [](goGameObject* object) { goGameObject_SetVisible(object, false); };
    world.follow = [](goProp* prop) { prop->SyncFromBody(); };
    world.jointWorld = &PropJointWorld;
    world.unbind = [](goProp* prop) { prop->Unbind(); };
    world.hasPropController = &PropHasController;
    return world;
}

// Rebuilds the index lists alone: no object is released, and records and slots keep their contents
// until a spawn or a bind overwrites them. Afterwards, as at all times, usedCount plus freeTop + 1
// equals 64.
void PropPool_Reset(PropPool* pool) {
    pool->usedCount = 0;
    for (int32_t i = 0; i < kPropPoolCapacity; ++i) {
        pool->usedSlots[i] = -1;
        pool->freeSlots[i] = i;
    }
    pool->freeTop = kPropPoolCapacity - 1;
}

void PropPool_Init(PropPool* pool, const PropPoolWorld& world) {
    // Cleared here because PropPool_Reset leaves the slots as they are.
    for (int32_t i = 0; i < kPropPoolCapacity; ++i) pool->slots[i] = PropPoolSlot{};
    pool->world = world;
    PropPool_Reset(pool);
}

PropPool* goProp_GetPool() {
    static PropPool* pool = [] {
        // Static storage: made on first use, never freed, and outside the heaps whose balance
        // the shutdown checks.
        alignas(16) static unsigned char storage[sizeof(PropPool)];
        auto* made = new (storage) PropPool();
        PropPool_Init(made, PropPoolWorld_Default());
        return made;
    }();
    return pool;
}

// In a fresh pool the first call returns 63, leaving freeTop at 62 and usedSlots[0] at 63. The
// caller must then fill both the record and its slot, which may still hold a former user's values.
int32_t PropPool_TakeRecord(PropPool* pool) {
    if (pool->freeTop < 0 || pool->usedCount >= kPropPoolCapacity) return -1;
    const int32_t record = pool->freeSlots[pool->freeTop];
    pool->freeSlots[pool->freeTop--] = -1;
    pool->usedSlots[pool->usedCount++] = record;
    return record;
}

// The last used entry fills the gap, so the list stays dense but changes order. With 63, 62, 61 in
// use, returning 63 leaves 61, 62 and makes 63 the next one taken. An index not in use is ignored,
// so a second return cannot put it on the free stack twice.
void PropPool_ReturnRecord(PropPool* pool, int32_t record) {
    for (int32_t i = 0; i < pool->usedCount; ++i) {
        if (pool->usedSlots[i] != record) continue;
        pool->usedSlots[i] = pool->usedSlots[pool->usedCount - 1];
        pool->usedSlots[--pool->usedCount] = -1;
        pool->freeSlots[++pool->freeTop] = record;
        pool->world.unbind(&pool->records[record]);
        return;
    }
}

namespace {

// The recycled flag records that the carrier has already let go, so ReleaseRecord does not detach
// a second time; goProp_Spawn clears it on reuse.
void Detach(PropPool* pool, int32_t record) {
    pool->slots[record].recycled = 1;
    if (pool->world.detach != nullptr) pool->world.detach(&pool->records[record]);
}

void ReleaseRecord(PropPool* pool, int32_t record) {
    goProp& prop = pool->records[record];
    if (pool->slots[record].recycled == 0) Detach(pool, record);
    // Set before the null check so that a record without an object is still collected by
    // goProp_Update.
    prop.released = 1;
    goGameObject* object = prop.gameObject;
    if (object == nullptr) return;
    // A spawned object goes back to its spawn pool, whereas a bound one came from the caller and
    // is merely hidden. The object pointer is read before unbind, since the record lets go of it
    // there.
    if (pool->slots[record].spawned != 0) {
        pool->world.unbind(&prop);
        if (pool->world.release != nullptr) pool->world.release(object);
    } else if (pool->world.hide != nullptr) {
        pool->world.hide(object);
    }
}

} // namespace

int32_t goProp_RecycleFarthest(PropPool* pool, const PropTemplate* propTemplate) {
    const Vec4 hero = HeroPosition(pool);
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < pool->usedCount; ++i) {
        const int32_t record = pool->usedSlots[i];
        const PropPoolSlot& slot = pool->slots[record];
        goGameObject* object = pool->records[record].gameObject;
        // Bound objects are never taken over, as they did not come from a spawn pool.
        if (slot.spawned == 0 || object == nullptr) continue;
        if (propTemplate != nullptr && slot.templateKey != propTemplate->key) continue;
        const float d = PropDistanceSquared(pool->world.objectPosition(object), hero);
        if (d > bestDistance) {
            bestDistance = d;
            best = record;
        }
    }
    if (best >= 0) Detach(pool, best);
    return best;
}

goProp* goProp_Spawn(PropPool* pool, uint64_t templateHash, Vec4 position, bool hold) {
    const PropTemplate* propTemplate =
        pool->world.findTemplate != nullptr ? pool->world.findTemplate(templateHash) : nullptr;
    if (propTemplate == nullptr) return nullptr;
    int32_t record = -1;
    goGameObject* object = nullptr;
    const bool room = pool->world.poolHasRoom(*propTemplate);
    if (!room || pool->usedCount >= kPropPoolCapacity) {
        // No object to take: the farthest of the template; 64 in use: the farthest of any.
        record = goProp_RecycleFarthest(pool, room ? nullptr : propTemplate);
        if (record < 0) return nullptr;
        object = pool->records[record].gameObject;
        if (pool->world.resetObject != nullptr) pool->world.resetObject(object);
    } else {
        // The object is acquired before the record, so a failed acquire leaves the pool's lists
        // untouched. The record cannot fail after that: fewer than 64 are in use.
        object = pool->world.acquire(*propTemplate);
        if (object == nullptr) return nullptr;
        record = PropPool_TakeRecord(pool);
        pool->world.initRecord(&pool->records[record], object, *propTemplate);
        pool->records[record].managed = 1;
        pool->slots[record] = PropPoolSlot{propTemplate, propTemplate->key, 1, 0, 0};
    }
    // Needed on both paths: a record taken over keeps its place in the used list, and a released
    // flag left set would make the next goProp_Update return it while its new prop is live.
    pool->slots[record].propTemplate = propTemplate;
    pool->slots[record].templateKey = propTemplate->key;
    pool->slots[record].recycled = 0;
    pool->records[record].released = 0;
    if (pool->world.place != nullptr) pool->world.place(object, position, hold);
    return &pool->records[record];
}

goProp* goProp_SpawnInPackage(PropPool* pool, uint64_t templateHash, Vec4 position, bool hold,
                              wadContext* package) {
    wadServer* wads = wadServer_Get();
    // Push and pop share this one condition, so the context stack stays balanced even when the
    // spawn returns null. A null package keeps the current one.
    const bool switchTo = package != nullptr && wads != nullptr && wads->CurrentWad() != package;
    if (switchTo) wads->PushContext(package);
    goProp* prop = goProp_Spawn(pool, templateHash, position, hold);
    if (switchTo) (void)wads->PopContext();
    return prop;
}

bool goProp_Bind(PropPool* pool, goGameObject* object, uint64_t definitionHash) {
    const goPropDefinition* definition =
        pool->world.findDefinition != nullptr ? pool->world.findDefinition(definitionHash) : nullptr;
    if (definition == nullptr || object == nullptr) return false;
    // Tested before the controller check, so with 64 in use even an object that already has a prop
    // controller gets false.
    if (pool->usedCount >= kPropPoolCapacity) return false;
    if (pool->world.hasPropController != nullptr && pool->world.hasPropController(object)) return true;
    const int32_t record = PropPool_TakeRecord(pool);
    if (record < 0) return false;
    const PropTemplate bound{0, nullptr, definition, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0};
    pool->world.initRecord(&pool->records[record], object, bound);
    // The template above is a local, so the slot must not point to it. The empty slot, with no
    // template and spawned at 0, also keeps bound props out of distance release, recycling and the
    // attach search.
    pool->slots[record] = PropPoolSlot{};
    return true;
}

void goProp_Update(PropPool* pool) {
    const Vec4 hero = HeroPosition(pool);
    for (int32_t i = 0; i < pool->usedCount;) {
        const int32_t record = pool->usedSlots[i];
        goProp& prop = pool->records[record];
        if (prop.released != 0) {
            PropPool_ReturnRecord(pool, record); // the last used record moves into place i
            continue;
        }
        if (prop.frozen == 0 && prop.body != nullptr && pool->world.follow != nullptr)
            pool->world.follow(&prop);
        const PropPoolSlot& slot = pool->slots[record];
        goGameObject* object = prop.gameObject;
        if (object != nullptr && slot.spawned != 0 && slot.propTemplate != nullptr) {
            const float limit = slot.propTemplate->releaseDistance;
            // With a release distance of 50 the threshold is 2500: a prop 60 away (3600) is
            // released, one exactly 50 away stays. The record remains in the used list until the
            // next update.
            if (PropDistanceSquared(pool->world.objectPosition(object), hero) > limit * limit)
                ReleaseRecord(pool, record);
        }
        ++i;
    }
}

void goProp_ReleaseAll(PropPool* pool) {
    for (int32_t i = 0; i < pool->usedCount; ++i) {
        const int32_t record = pool->usedSlots[i];
        if (pool->records[record].released == 0) ReleaseRecord(pool, record);
        // Runs for records already released too, and a second time for spawned ones, so unbind
        // must tolerate repeated calls. Records are not returned one by one, which would reorder
        // the list under the loop; the reset below frees them together.
        pool->world.unbind(&pool->records[record]);
    }
    PropPool_Reset(pool);
}

// Nearest means horizontally; height is just a limit. The outputs are written only when a joint
// qualifies.
bool goProp_FindAttachSlot(PropPool* pool, Vec4 position, Vec4 facing, const PropTemplate* propTemplate,
                           int32_t* recordOut, int16_t* jointOut) {
    float best = 0.0f;
    bool found = false;
    for (int32_t i = 0; i < pool->usedCount; ++i) {
        const int32_t record = pool->usedSlots[i];
        const goProp& prop = pool->records[record];
        const PropPoolSlot& slot = pool->slots[record];
        const PropTemplate* t = slot.propTemplate;
        if (prop.frozen != 0 || prop.released != 0 || t == nullptr || t->attachable == 0 ||
            prop.gameObject == nullptr)
            continue;
        if (propTemplate != nullptr && slot.templateKey != propTemplate->key) continue;
        const float reach2 = t->attachReach * t->attachReach;
        // The factor turns degrees into radians. A cone of 60 gives a cosine of 0.5, so the angle
        // is measured from the axis, not across the cone, and both axis and facing must be unit
        // length.
        const float cone = std::cos(t->attachConeDegrees * 0.017453292f);
        for (int32_t j = 0; j < prop.attachJointCount; ++j) {
            Vec4 at, axis;
            if (!pool->world.jointWorld(prop.gameObject, prop.attachJoints[j], &at, &axis)) continue;
            const Vec4 d = Vec4_Sub(at, position);
            const float dx = Vec4_GetX(d), dy = Vec4_GetY(d), dz = Vec4_GetZ(d);
            const float horizontal = dx * dx + dz * dz;
            // With a reach of 2, a joint off by 1 in x and 1 in z passes (2 against 4). On a tie
            // the joint found first wins.
            if (horizontal > reach2 || (found && horizontal >= best) ||
                !(std::fabs(dy) < t->attachHeightLimit))
                continue;
            // Checked before best is updated, so a near joint facing the wrong way cannot shut out
            // a farther one that fits.
            if (t->coneCheck != 0 && !(Vec4_GetX(Vec4_Dot3(axis, facing)) > cone)) continue;
            best = horizontal;
            found = true;
            *recordOut = record;
            *jointOut = prop.attachJoints[j];
        }
    }
    return found;
}
