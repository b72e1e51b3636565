// Spawn pools: reservation, lookup through package dependencies, acquisition, the recycle of a
// released object, draining and clearing with the package.
#include "gameobjects/server/go_spawn_pool.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <new>

namespace {

// Keeps reusable objects in pools, one per template record within a package's pool set. Reserving
// creates switched-off objects and lists them as free; acquiring looks for a pool in the current
// package and its dependencies, takes a free object, or makes one while capacity allows.
// goGameObject_Release brings an object back: a listener may claim it, otherwise it is recycled
// into its pool, or destroyed if no pool fits. In each pool, free counts the listed objects,
// created counts those made and not destroyed by the pool code, and capacity limits created. Pools
// must be drained before their set is freed.
constexpr int32_t kReleaseListenerCapacity = 32;
// Limits the recursion through dependencies, so packages that depend on each other in a circle
// cannot recurse without end. Depths 0 to 64 are searched.
constexpr int32_t kFindDepth = 64;
constexpr int32_t kLuaClientType = 19;
constexpr int32_t kAnimationClientType = 2;

struct ReleaseListener {
    // Compared by address with an object's parameters, so the record has to stay in place while
    // the entry is registered.
    const svrClientParm* templateRecord;
    // A null listener marks the slot as free.
    goReleaseListener listener;
    void* user;
};
constinit ReleaseListener g_listeners[kReleaseListenerCapacity] = {};
// Not owned. While it is null, no object counts as an action target and reserving them does
// nothing.
constinit const svrClientParm* g_actionTargetTemplate = nullptr;
constexpr int32_t kCameraClientType = 7;

// Null records are accepted here, but the overload for objects reads its argument without a test.
svrServerBase* ServerOf(const svrClientParm* record) {
    return record != nullptr ? svrGetServer(record->ServerId()) : nullptr;
}

svrServerBase* ServerOf(const goGameObject* object) {
    return svrGetServer(object->ServerId());
}

// The free list keeps its newest object at the head: pushed at the back, then moved up.
bool PushFront(PooledListNode** head, void* value) {
    if (!PooledList::PushBackLazy(head, value)) return false;
    PooledListNode* sentinel = *head;
    PooledListNode* node = sentinel->prev;
    // The new node is the sole entry, so it is already first and needs no relinking.
    if (node->prev == sentinel) return true;
    // The node is cut from the tail, then linked behind the sentinel. With A, B listed and C
    // pushed, the order goes from A, B, C to C, A, B.
    node->prev->next = sentinel;
    sentinel->prev = node->prev;
    node->next = sentinel->next;
    node->prev = sentinel;
    // The old first node is reached through sentinel->next, so its back link has to be set before
    // the next line replaces that pointer.
    sentinel->next->prev = node;
    sentinel->next = node;
    return true;
}

template <class Fn> void ForEachPool(goSpawnPoolSet* set, Fn&& fn) {
    if (set == nullptr || set->pools == nullptr) return;
    PooledListNode* head = set->pools;
    for (PooledListNode* node = head->next; node != head;) {
        // Read before the call, so fn may remove the current node or free its pool without
        // breaking the walk.
        PooledListNode* next = node->next;
        if (!fn(static_cast<goSpawnPool*>(node->value))) return;
        node = next;
    }
}

goSpawnPool* PoolOfTemplate(goSpawnPoolSet* set, const svrClientParm* templateRecord) {
    goSpawnPool* found = nullptr;
    ForEachPool(set, [&](goSpawnPool* pool) {
        // Templates are matched by address. Reserve looks here before it adds a pool, which keeps
        // a set at one pool per template.
        if (pool->templateRecord == templateRecord) found = pool;
        return found == nullptr;
    });
    return found;
}

// Makes one object of the pool's template with no parent: its tree marked pooled, switched off.
goGameObject* MakeObject(goSpawnPoolSet* set, goSpawnPool* pool) {
    svrServerBase* server = ServerOf(pool->templateRecord);
    if (server == nullptr) return nullptr;
    // Saved and put back rather than set to null, so a creation nested inside another one leaves
    // the outer mark intact.
    const svrClientParm* before = set->creating;
    set->creating = pool->templateRecord;
    goGameObject* object = goServer_ObjectOf(server->Create(pool->templateRecord, nullptr));
    // Restored before the result is tested, so a failed Create does not leave the set marked as
    // creating.
    set->creating = before;
    if (object == nullptr) return nullptr;
    goGameObject_SetGroupBits(object, kGoGroupSpawnPool, true);
    goGameObject_DeactivateAll(object);
    return object;
}

// For objects already recycled: it neither deactivates nor unregisters, which DestroyOrdinary does
// itself.
void Destroy(goGameObject* object) {
    if (svrServerBase* server = ServerOf(object)) server->Destroy(object);
}

// Deactivated, unregistered and destroyed: the end of an object that no pool takes.
void DestroyOrdinary(goGameObject* object) {
    svrServerBase* server = ServerOf(object);
    if (object->IsActive() && server != nullptr) {
        // Now, not queued: a context refuses to destroy an active client, and the object (an
        // effect with its whole block) would stay deactivated for good.
        svrImmediateScope immediate;
        server->Deactivate(object);
    }
    // Unregistered before the destroy call, while the object can still be used for its entry in
    // the pool registry.
    GameObjectPool_Unregister(object);
    if (server != nullptr && !server->Destroy(object))
        tb::DebugPrintf("goGameObject_Release: '%s' could not be destroyed\n", object->GetName());
}

goGameObject* TakeFree(goSpawnPool* pool) {
    if (pool->objects == nullptr) return nullptr;
    PooledListNode* head = pool->objects;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* object = static_cast<goGameObject*>(node->value);
        // An object with something still active in its tree stays listed for a later call. If all
        // are busy the result is null and free is unchanged, although it is above zero.
        if (goSpawnPool_IsBusy(object)) continue;
        --pool->free;
        // The walk ends right after the unlink, so the removed node is never read again. Counter,
        // list and free mark change together here.
        PooledList::Unlink(head, node);
        goGameObject_SetGroupBits(object, kGoGroupFreeInPool, false);
        return object;
    }
    return nullptr;
}

void ResetTakenObject(goGameObject* object) {
    goServerContext* context = goGameObject_GetContext(object);
    // Objects that belong to another package, such as one found through a dependency, stay in
    // their own contexts.
    const bool samePackage = context != nullptr && context->ownerPackage == wadCurrentContext();
    // The object and its clients move into the contexts now current on their servers.
    if (samePackage) goServer_MoveObjectTreeToCurrent(object);
    goClientIterator it = goClientIterator::Over(object, 0, kGoClientListCount - 1, -1);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next()) {
        if (c->ClientType() == kAnimationClientType)
            anmClient_ResetForObject(object, c);
        else if (c->ClientType() == kLuaClientType && c->SubKind() == 3)
            luaClient_ClearSpawnByte(c);
    }
    // The object itself is reset last, after its animation and Lua clients have been handled.
    object->Reset(false, true);
}

// Child objects on recycle: those made with the object are recycled with it, others leave (or,
// deep, are recycled too).
void RecycleChildren(goGameObject* object, bool deep) {
    for (goClient* c = object->clientLists[0]; c != nullptr;) {
        // Read first, because both branches below can take the child out of this list and change
        // its link.
        goClient* next = c->objectLink;
        auto* child = static_cast<goGameObject*>(c);
        // The recursion through goSpawnPool_Recycle reaches the whole tree of children. A deep
        // recycle spares none, since its callers destroy the object afterwards.
        if (goGameObject_IsMadeWithParent(object, child) || deep)
            goSpawnPool_Recycle(child, deep);
        else
            child->DetachFromParent();
        c = next;
    }
}

goSpawnPool* FindIn(wadContext* wad, const svrClientParm* templateRecord, wadContext** found, int32_t depth) {
    if (wad == nullptr || depth > kFindDepth) return nullptr;
    // The package's own pools win over those of its dependencies. The set is not created here, so
    // a search leaves no empty sets behind.
    if (goSpawnPool* pool = PoolOfTemplate(goSpawnPoolSet_Of(wad, false), templateRecord)) {
        if (found != nullptr) *found = wad;
        return pool;
    }
    // Depth first, in stored order; the first null entry ends the dependency list.
    for (wadContext* dependency : wad->dependencies) {
        if (dependency == nullptr) break;
        if (goSpawnPool* pool = FindIn(dependency, templateRecord, found, depth + 1)) return pool;
    }
    return nullptr;
}

const svrClientParm* TemplateByHash(uint64_t nameHash, wadContext* wad = nullptr) {
    // Without a package the lookup starts from the current one.
    return static_cast<const svrClientParm*>(wad != nullptr ? wadContext::LookupByHash(wad, nameHash)
                                                            : wadLookupByHash(nameHash));
}

} // namespace

goSpawnPoolSet* goSpawnPoolSet_Of(wadContext* wad, bool create) {
    if (wad == nullptr) return nullptr;
    // The set is made on first request. The result is null for a null package, for a missing set
    // when create is false, and when memory runs out.
    if (wad->spawnPools == nullptr && create) {
        void* block = Mem_GlobalAlloc(sizeof(goSpawnPoolSet), 16);
        if (block != nullptr) wad->spawnPools = new (block) goSpawnPoolSet;
    }
    return static_cast<goSpawnPoolSet*>(wad->spawnPools);
}

int32_t goSpawnPoolSet::Clear(goSpawnPoolSet* set) {
    if (set == nullptr) return 0;
    int32_t total = 0;
    // Passes repeat until one destroys nothing, so objects that return to a pool during draining
    // are caught too. Passes that destroy 5, 2 and 0 objects give a total of 7.
    for (int32_t destroyed = 1; destroyed != 0; total += destroyed) {
        destroyed = 0;
        ForEachPool(set, [&](goSpawnPool* pool) {
            destroyed += goSpawnPool_Drain(pool);
            return true;
        });
    }
    ForEachPool(set, [](goSpawnPool* pool) {
        PooledList::Destroy(&pool->objects);
        // The list of pools still points at the freed block until it is destroyed below; nothing
        // reads those values in between.
        Mem_GlobalFree(pool);
        return true;
    });
    PooledList::Destroy(&set->pools);
    return total;
}

void goSpawnPoolSet_Destroy(wadContext* wad) {
    goSpawnPoolSet* set = goSpawnPoolSet_Of(wad, false);
    if (set == nullptr) return;
    const int32_t drained = goSpawnPoolSet::Clear(set);
    if (drained > 0)
        tb::DebugPrintf("goSpawnPool: %d pooled objects of '%s' drained\n", drained, wad->ChunkName());
    set->~goSpawnPoolSet();
    Mem_GlobalFree(set);
    // The set was built by placement new, so it was destructed and freed by hand. The pointer has
    // to be cleared, or goSpawnPoolSet_Of would hand out the freed block.
    wad->spawnPools = nullptr;
}

bool goSpawnPool_CreatingObject() {
    const goSpawnPoolSet* set = goSpawnPoolSet_Of(wadCurrentContext(), false);
    // Set while MakeObject is inside Create, so code running during creation can tell a pooled
    // object from an ordinary one. Only the current package's set is asked.
    return set != nullptr && set->creating != nullptr;
}

int32_t goSpawnPool_Reserve(goSpawnPoolSet* set, const svrClientParm* templateRecord, int32_t count) {
    if (set == nullptr || templateRecord == nullptr || count <= 0) return 0;
    goSpawnPool* pool = PoolOfTemplate(set, templateRecord);
    if (pool == nullptr) {
        pool = static_cast<goSpawnPool*>(Mem_GlobalAlloc(sizeof(goSpawnPool), 16));
        if (pool == nullptr) return 0;
        *pool = goSpawnPool{templateRecord, 0, 0, 0, nullptr};
        // On failure nothing else refers to the new pool, so it is freed here.
        if (!PooledList::PushBackLazy(&set->pools, pool)) {
            Mem_GlobalFree(pool);
            return 0;
        }
    }
    // Reservations add up: 4 and then 3 give a capacity of 7. The full count is added before any
    // object is made, so if 3 of 5 succeed, created is 3, capacity is 5, and Acquire may make the
    // other 2 later.
    pool->capacity += uint32_t(count);
    int32_t made = 0;
    for (; made < count; ++made) {
        goGameObject* object = MakeObject(set, pool);
        if (object == nullptr) break;
        ++pool->created;
        if (!PushFront(&pool->objects, object)) {
            // The object could not be listed, so it is destroyed and taken off created again.
            // Those made earlier stay in the pool and are counted in the result.
            DestroyOrdinary(object);
            --pool->created;
            break;
        }
        ++pool->free;
        goGameObject_SetGroupBits(object, kGoGroupFreeInPool, true);
    }
    return made;
}

int32_t goSpawnPool_ReserveByHash(uint64_t nameHash, int32_t count) {
    const svrClientParm* templateRecord = TemplateByHash(nameHash);
    if (templateRecord == nullptr) return 0;
    // The set is created if needed, but not before the template is known to exist.
    return goSpawnPool_Reserve(goSpawnPoolSet_Of(wadCurrentContext(), true), templateRecord, count);
}

int32_t goSpawnPool_ReserveByName(const char* name, int32_t count) {
    return name != nullptr ? goSpawnPool_ReserveByHash(StringHash64NoCase(name), count) : 0;
}

goSpawnPool* goSpawnPool_Find(wadContext* wad, const svrClientParm* templateRecord, wadContext** found) {
    // Cleared first, so a caller that finds no pool never reads a stale package.
    if (found != nullptr) *found = nullptr;
    return templateRecord != nullptr ? FindIn(wad, templateRecord, found, 0) : nullptr;
}

goSpawnPool* goGameObject_FindSpawnPool(const svrClientParm* templateRecord) {
    return goSpawnPool_Find(wadCurrentContext(), templateRecord, nullptr);
}

bool goSpawnPool_CanSpawn(uint64_t nameHash) {
    const goSpawnPool* pool = goGameObject_FindSpawnPool(TemplateByHash(nameHash));
    // Either a listed object or room for a new one is enough. An unknown hash ends here as a null
    // pool and gives false.
    return pool != nullptr && (pool->free > 0 || pool->created < pool->capacity);
}

goSpawnPool* goSpawnPool_FindByHash(uint64_t nameHash, wadContext* wad) {
    if (wad == nullptr) wad = wadCurrentContext();
    // The same package serves for both lookups, so the record address found is the one the pool
    // search compares.
    return goSpawnPool_Find(wad, TemplateByHash(nameHash, wad), nullptr);
}

goSpawnPool* goSpawnPool_FindByName(const char* name, wadContext* wad) {
    return name != nullptr ? goSpawnPool_FindByHash(StringHash64NoCase(name), wad) : nullptr;
}

uint32_t goSpawnPool_FreeCount(uint64_t nameHash, wadContext* wad) {
    const goSpawnPool* pool = goSpawnPool_FindByHash(nameHash, wad);
    // 0 stands for a missing pool as well as for one with nothing free.
    return pool != nullptr ? pool->free : 0;
}

goGameObject* goSpawnPool_AcquireByHash(uint64_t nameHash) {
    const svrClientParm* templateRecord = TemplateByHash(nameHash);
    return templateRecord != nullptr ? goGameObject_AcquireFromPool(templateRecord) : nullptr;
}

goGameObject* goSpawnPool_AcquireByName(const char* name) {
    return name != nullptr ? goSpawnPool_AcquireByHash(StringHash64NoCase(name)) : nullptr;
}

bool goSpawnPool_IsBusy(const goGameObject* object) {
    if (object->IsActive()) return true;
    goClientIterator it = goClientIterator::Over(object, 0, kGoClientListCount - 1, -1);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next()) {
        // Child objects are checked with their own clients in turn, so a single active client deep
        // in the tree makes the whole object busy.
        if (c->IsGameObject() ? goSpawnPool_IsBusy(static_cast<goGameObject*>(c)) : c->IsActive())
            return true;
    }
    return false;
}

goGameObject* goGameObject_AcquireFromPool(const svrClientParm* templateRecord) {
    wadContext* found = nullptr;
    goSpawnPool* pool = goSpawnPool_Find(wadCurrentContext(), templateRecord, &found);
    // The package that holds the pool is passed along, because a new object is made under that
    // package's set and not under the current one.
    return goSpawnPool_Acquire(pool, found);
}

goGameObject* goSpawnPool_Acquire(goSpawnPool* pool, wadContext* found) {
    if (pool == nullptr) return nullptr;
    // While free is above zero only the list is tried. With free at 0, capacity 5 and created 3,
    // two more calls make new objects and the next gives null.
    if (pool->free > 0) {
        goGameObject* object = TakeFree(pool);
        if (object != nullptr) ResetTakenObject(object);
        return object;
    }
    if (pool->created >= pool->capacity) return nullptr;
    // MakeObject writes to this set, so found must be the package holding the pool. The new object
    // goes straight to the caller, so free and the free mark stay untouched.
    goGameObject* object = MakeObject(goSpawnPoolSet_Of(found, false), pool);
    if (object != nullptr) ++pool->created;
    return object;
}

goGameObject* goSpawnPool_Spawn(const svrClientParm* templateRecord) {
    goGameObject* object = goGameObject_AcquireFromPool(templateRecord);
    // An acquired object is switched off; this is the step that brings it into play. Callers that
    // want to place it first use the acquire functions instead.
    if (object != nullptr)
        if (svrServerBase* server = ServerOf(object)) server->Activate(object);
    return object;
}

// Returns an object and its tree to a quiet state without touching the pool's list or counters,
// which are the caller's job. Deep is used by callers that destroy the object next, shallow by
// those that keep it for reuse. The object must not be on the free list yet, or it could be handed
// out half recycled.
void goSpawnPool_Recycle(goGameObject* object, bool deep) {
    if (object == nullptr) return;
    svrServerBase* server = ServerOf(object);
    // An activation still queued (spawned and released between two updates) would run once the
    // object is back in its pool and leave it active there: busy, never handed out again.
    if (server != nullptr && !object->IsActive() && object->PendingRequest() == kSvrRequestActivate)
        (void)server->CancelRequest(object);
    luaServer_ForgetObject(object);
    if (object->IsActive() && server != nullptr) server->QueueDeactivate(object);
    goTransformNode& node = object->transform.node;
    // Runs before DetachChildren below, while the children are still attached.
    if (node.kind == 4 && node.record != nullptr && node.record->childNodes != nullptr)
        node.record->childNodes->BakeChildList();
    object->DetachChildren(deep ? 0x2 : 0);
    object->DetachFromParent();
    // The earlier request was queued and may not have run yet, so an object still active is
    // deactivated here, before its clients are switched off.
    if (object->IsActive() && server != nullptr) server->Deactivate(object);
    goGameObject_DeactivateAll(object);
    // The model is recycled for reuse, which a deep recycle does not need.
    if (!deep)
        if (goClient* model = object->FirstClient(kGoClientTypeModel)) mdlClient_Recycle(model);
    goClientIterator it = goClientIterator::Over(object, 0, kGoClientListCount - 1, -1);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next()) {
        const uint8_t type = c->ClientType();
        if ((type == 9 || type == 10) && c->SubKind() == 0) renMaterialSlot_Release(c);
        if ((type == 12 || type == 13) && c->SubKind() == 3) mdlClient_MarkRecycled(c);
    }
    evtServer_ForgetObject(object);
    GameObjectPool_Unregister(object);
    Marker_RemoveFromGameObjectTree(object);
    // Children follow after the object's own clients are off and its registrations are gone.
    RecycleChildren(object, deep);
    object->ReleaseReferences();
    if (goClient* animation = object->FirstClient(kAnimationClientType))
        anmClient_ResetForObject(object, animation);
}

int32_t goSpawnPool_Drain(goSpawnPool* pool) {
    if (pool == nullptr || pool->objects == nullptr) return 0;
    int32_t destroyed = 0;
    PooledListNode* head = pool->objects;
    // The first node is taken anew on each round instead of keeping a place in the list, so
    // changes made to the list while an object is recycled do no harm.
    while (head->next != head) {
        auto* object = static_cast<goGameObject*>(head->next->value);
        PooledList::Unlink(head, head->next);
        --pool->free;
        // Capacity stays as it was, so Acquire could make objects again after a drain. Objects out
        // in the world are not touched and remain in created.
        --pool->created;
        goGameObject_SetGroupBits(object, kGoGroupFreeInPool, false);
        goSpawnPool_Recycle(object, true);
        // Destroyed after recycling, because a context refuses to destroy an active client.
        Destroy(object);
        ++destroyed;
    }
    return destroyed;
}

int32_t goSpawnPoolSet_DrainOwned(goSpawnPoolSet* set, const wadContext* owner) {
    if (owner == nullptr) return 0;
    int32_t total = 0;
    for (int32_t destroyed = 1; destroyed != 0; total += destroyed) {
        destroyed = 0;
        ForEachPool(set, [&](goSpawnPool* pool) {
            // Selects pools whose template record lies in the owner's heaps, wherever the pool
            // itself lives. The emptied pools stay in the set.
            if (owner->UsesHeap(Mem_FindHeap(pool->templateRecord))) destroyed += goSpawnPool_Drain(pool);
            return true;
        });
    }
    return total;
}

void goSpawnPool_SetActionTargetTemplate(const svrClientParm* templateRecord) {
    g_actionTargetTemplate = templateRecord;
}

int32_t goSpawnPool_ReserveActionTargets(wadContext* wad) {
    if (g_actionTargetTemplate == nullptr) return 0;
    // A null package gives a null set, for which Reserve returns 0. Repeated calls raise the
    // capacity again by kGoActionTargetReserve.
    return goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), g_actionTargetTemplate, kGoActionTargetReserve);
}

bool goSpawnPool_IsActionTarget(const goGameObject* object) {
    return object != nullptr && g_actionTargetTemplate != nullptr &&
           object->parameters == g_actionTargetTemplate;
}

bool goSpawnPool_ReleaseActionTarget(goGameObject* object) {
    // Other objects are left untouched and the caller learns it from false, so it can be tried
    // before a normal release.
    if (!goSpawnPool_IsActionTarget(object)) return false;
    if (goClient* camera = object->FirstClient(kCameraClientType)) CameraTarget_StopClient(camera);
    // The camera client is stopped and the ties to owner and parent are cut before the release, so
    // neither keeps a link to an object that may be handed out again.
    if (object->owner != nullptr) goGameObject_RemoveClient(object->owner, object);
    object->DetachFromParent();
    goGameObject_Release(object);
    return true;
}

void goSpawnPoolSet_Release(goSpawnPoolSet* set, goGameObject* object) {
    if (object == nullptr) return;
    // The object's own record is the key, so an object made from another record finds no pool here
    // even if both share a template.
    goSpawnPool* pool = PoolOfTemplate(set, object->parameters);
    if (pool == nullptr) {
        // No pool takes it back: it would stay out of the world for good.
        DestroyOrdinary(object);
        return;
    }
    // Recycled before it is listed, so the free list receives objects that are already switched
    // off and detached.
    goSpawnPool_Recycle(object, false);
    if (!PushFront(&pool->objects, object)) {
        tb::DebugPrintf("goSpawnPool: no list node for a released object of '%s'; it is destroyed\n",
                        object->GetName());
        // The object leaves the pool for good, and lowering created lets Acquire make a
        // replacement. free was not raised yet, so it needs no correction.
        --pool->created;
        Destroy(object);
        return;
    }
    ++pool->free;
    goGameObject_SetGroupBits(object, kGoGroupFreeInPool, true);
}

void goSpawnPoolSet_CreateFromPackage(wadContext* wad) {
    // Only the empty set is made here; pools appear with the first reservation.
    if (goSpawnPoolSet_Of(wad, true) == nullptr)
        tb::DebugPrintf("goSpawnPool: no memory for the spawn pools of '%s'\n",
                        wad != nullptr ? wad->ChunkName() : "");
}

int32_t goSpawnPool_CreateObjects(uint64_t nameHash, int32_t count) {
    const svrClientParm* templateRecord = TemplateByHash(nameHash);
    if (templateRecord == nullptr) {
        tb::DebugPrintf("goSpawnPool: no template %016llx for pooled objects in '%s'\n",
                        static_cast<unsigned long long>(nameHash),
                        wadCurrentContext() != nullptr ? wadCurrentContext()->ChunkName() : "");
        return 0;
    }
    wadContext* wad = wadCurrentContext();
    goSpawnPoolSet* set = goSpawnPoolSet_Of(wad, true);
    const int32_t made = goSpawnPool_Reserve(set, templateRecord, count);
    const goSpawnPool* pool = PoolOfTemplate(set, templateRecord);
    if (made > 0 && pool != nullptr) {
        // Objects were made, so the list exists and its first entry is a real object. Its clients
        // are counted as a sample for the log, since the pool's objects share one template.
        const auto* object = static_cast<const goGameObject*>(pool->objects->next->value);
        int32_t clients = 0;
        goClientIterator it = goClientIterator::Over(object, 0, kGoClientListCount - 1, -1);
        for (goClient* c = it.Next(); c != nullptr; c = it.Next()) ++clients;
        // The number printed is the pool's total over all reservations, while the return value
        // covers this call alone.
        tb::DebugPrintf("goSpawnPool: %u pooled objects of %016llx in '%s', %d component clients each\n",
                        pool->created, static_cast<unsigned long long>(nameHash), wad->ChunkName(), clients);
    }
    return made;
}

bool goSpawnPool_ReleaseObject(wadContext* wad, const wadContext* owner) {
    bool released = false;
    ForEachPool(goSpawnPoolSet_Of(wad, false), [&](goSpawnPool* pool) {
        // Returning true moves on to the next pool. The test on free also guarantees that the list
        // exists and that head->next is an object, not the sentinel.
        if (pool->free == 0 || owner == nullptr || !owner->UsesHeap(Mem_FindHeap(pool->templateRecord)))
            return true;
        PooledListNode* head = pool->objects;
        auto* object = static_cast<goGameObject*>(head->next->value);
        PooledList::Unlink(head, head->next);
        --pool->free;
        --pool->created;
        goGameObject_SetGroupBits(object, kGoGroupFreeInPool, false);
        goSpawnPool_Recycle(object, true);
        Destroy(object);
        released = true;
        // Ends the walk after one object. A caller can repeat the call until it gives false, which
        // means nothing free is left for this owner.
        return false;
    });
    return released;
}

bool goGameObject_SetReleaseListener(const svrClientParm* templateRecord, goReleaseListener listener,
                                     void* user) {
    ReleaseListener* free = nullptr;
    for (ReleaseListener& entry : g_listeners) {
        if (entry.templateRecord == templateRecord && entry.listener != nullptr) {
            // An existing entry is replaced in place or cleared, so a template has at most one
            // listener.
            entry = listener != nullptr ? ReleaseListener{templateRecord, listener, user} : ReleaseListener{};
            return true;
        }
        // The first free slot is only remembered, since an entry for the same template may still
        // follow; taking it at once could register the template twice.
        if (free == nullptr && entry.listener == nullptr) free = &entry;
    }
    // Removing a listener that was never set counts as success.
    if (listener == nullptr) return true;
    if (free == nullptr) {
        tb::DebugPrintf("goGameObject: all %d release listeners are taken\n", kReleaseListenerCapacity);
        return false;
    }
    *free = ReleaseListener{templateRecord, listener, user};
    return true;
}

void goGameObject_Release(goGameObject* object) {
    if (object == nullptr) return;
    for (const ReleaseListener& entry : g_listeners) {
        if (entry.listener != nullptr && entry.templateRecord == object->parameters) {
            // The listener takes over completely: the object is neither recycled nor destroyed
            // here. Returning at once also means the table may be changed inside the call.
            entry.listener(object, entry.user);
            return;
        }
    }
    // The pools of the object's own package are used, not those of the current one, so it goes
    // back where it belongs even when another package is current.
    goSpawnPoolSet* set = goSpawnPoolSet_Of(goGameObject_GetPackageContext(object), false);
    if (set == nullptr || set->pools == nullptr) {
        DestroyOrdinary(object);
        return;
    }
    goSpawnPoolSet_Release(set, object);
}

void goServer_ReleaseObjectsOfPackage(wadContext* wad, const wadContext* owner) {
    goServer* server = goServer_Get();
    if (server == nullptr || wad == nullptr || owner == nullptr) return;
    // One object per pass: a release may remove others (its children) from the lists walked.
    for (bool released = true; released;) {
        released = false;
        for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts}) {
            // The flag ends the walk as soon as one object was released, and the outer loop then
            // starts over with fresh lists. It stops after a full pass that finds nothing.
            for (int32_t i = 0; i < array->count && !released; ++i) {
                auto* context = static_cast<goServerContext*>(array->entries[i]);
                if (context->ownerPackage != wad) continue;
                goGameObject* victim = nullptr;
                context->ForEachObject(
                    [&](goGameObject* object) {
                        // Picks an object living in a context of wad whose record lies in the
                        // owner's heaps. It is just noted here and released after the walk,
                        // because a release changes the lists being walked.
                        if (victim == nullptr && object->parameters != nullptr &&
                            owner->UsesHeap(Mem_FindHeap(object->parameters)))
                            victim = object;
                    },
                    true);
                if (victim == nullptr) continue;
                // Deactivated while it still has its place in the context, before a listener, a
                // pool or DestroyOrdinary takes over.
                if (victim->IsActive()) server->Deactivate(victim);
                goGameObject_Release(victim);
                released = true;
            }
            if (released) break;
        }
    }
}
