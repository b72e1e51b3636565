/*
 * Switches a game object's clients on and off by type, walking its client lists and leaving the
 * actual change to the type's server. Type n uses clientLists[n - 1] and the state bit n places
 * above kGoStateEnabledShift. That bit records what was asked for; the clients themselves show
 * what is so, and the two can differ. Walks that act on clients read objectLink beforehand, since
 * the action may unlink the current one. The remaining functions read instance records along the
 * owner chain or the child lists, and keep one built block per frame.
 */
#include "gameobjects/go_client_types.h"

#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "core/threads/spin_lock.h"

#include <cmath>
#include <cstring>

namespace {

// Types count from 1, so 0 and negative values must fail here before type - 1 is used as an index.
bool ClientTypeInRange(int32_t type) { return type >= 1 && type <= kGoClientListCount; }

// For type 12 this is bit kGoStateEnabledShift + 12, which goGameObject_EnabledMask shifts down to
// 0x1000.
uint32_t ClientTypeBit(int32_t type) { return 1u << (kGoStateEnabledShift + type); }

constexpr uint32_t kEnabledMaskBits = kGoAllClientTypes << kGoStateEnabledShift;

// Children are the game objects in list 0; the next link is taken first so that an action that
// unlinks the child does not end the walk.
template <class Fn> void ForEachTypeChild(goGameObject* object, Fn&& fn) {
    for (goClient* c = object->clientLists[0]; c != nullptr;) {
        goClient* next = c->objectLink;
        fn(static_cast<goGameObject*>(c));
        c = next;
    }
}

// A child's record belongs with the object's when it has a joint word and lies in the heap that
// holds the object's record.
bool ChildRecordBelongsHere(const goGameObject* object, const goGameObject* child) {
    const goInstanceRecord* record = goRecord_AsInstance(child->parameters);
    // An object without a record has no heap to compare with, so no child can belong to it by this
    // test.
    if (record == nullptr || record->joint < 0 || object->parameters == nullptr) return false;
    const HeapZone* heap = Mem_FindHeap(object->parameters);
    return heap != nullptr && HeapZone_Contains(heap, child->parameters);
}

} // namespace

bool goGameObject_IsMadeWithParent(const goGameObject* object, const goGameObject* child) {
    // The flag settles the question without a heap lookup; the records are read only when it is
    // clear.
    return (child->childFlags & kGoClientCreatedAsChild) != 0 || ChildRecordBelongsHere(object, child);
}

uint32_t goGameObject_EnabledMask(const goGameObject* object) {
    return (object->state >> kGoStateEnabledShift) & kGoAllClientTypes;
}

void goGameObject_EnableClientType(goGameObject* object, int32_t type, bool immediate, bool recursive) {
    if (object == nullptr || !ClientTypeInRange(type)) return;
    // A type without a server skips the walk, yet its bit is still set below and the children are
    // still visited.
    svrServerBase* server = svrGetServer(uint32_t(type));
    for (goClient* c = object->clientLists[type - 1]; c != nullptr && server != nullptr;) {
        goClient* next = c->objectLink;
        if (!c->IsActive()) {
            if (immediate)
                server->Activate(c);
            else if (c->PendingRequest() != kSvrRequestActivate)
                server->QueueActivate(c);
        } else if (c->PendingRequest() == kSvrRequestDeactivate) {
            // The client is still on, so dropping the queued deactivation is enough. A queued
            // destruction is left in place.
            server->CancelRequest(c);
        }
        c = next;
    }
    // Set even when the list is empty, because goGameObject_IsClientTypeEnabled then has only this
    // bit to answer from.
    object->state |= ClientTypeBit(type);
    if (recursive)
        ForEachTypeChild(object, [&](goGameObject* child) {
            goGameObject_EnableClientType(child, type, immediate, true);
        });
}

void goGameObject_DisableClientType(goGameObject* object, int32_t type, bool immediate, bool recursive) {
    if (object == nullptr || !ClientTypeInRange(type)) return;
    svrServerBase* server = svrGetServer(uint32_t(type));
    for (goClient* c = object->clientLists[type - 1]; c != nullptr && server != nullptr;) {
        goClient* next = c->objectLink;
        if (c->IsActive()) {
            // Only the queued path looks at the pending request; an immediate call deactivates
            // even a client that is waiting for destruction.
            if (immediate)
                server->Deactivate(c);
            else if (c->PendingRequest() != kSvrRequestDeactivate && c->PendingRequest() != kSvrRequestDestroy)
                server->QueueDeactivate(c);
        } else if (c->PendingRequest() == kSvrRequestActivate) {
            server->CancelRequest(c);
        }
        c = next;
    }
    object->state &= ~ClientTypeBit(type);
    if (recursive)
        ForEachTypeChild(object, [&](goGameObject* child) {
            goGameObject_DisableClientType(child, type, immediate, true);
        });
}

bool goGameObject_IsClientTypeEnabled(const goGameObject* object, int32_t type, bool strict) {
    if (object == nullptr || !ClientTypeInRange(type)) return false;
    const bool maskBit = (object->state & ClientTypeBit(type)) != 0;
    const goClient* first = object->clientLists[type - 1];
    if (first == nullptr) return maskBit;
    // Without strict, a list holding no client of SubKind 2 counts as empty. Once one is found,
    // the whole list is tested below, not just that client.
    if (type == kGoClientTypeModel && !strict) {
        bool hasModel = false;
        for (const goClient* c = first; c != nullptr && !hasModel; c = c->objectLink) hasModel = c->SubKind() == 2;
        if (!hasModel) return maskBit;
    }
    // The mask bit no longer matters here: with three clients and two of them active the answer is
    // false, even if the bit is set.
    for (const goClient* c = first; c != nullptr; c = c->objectLink)
        if (!c->IsActive()) return false;
    return true;
}

void goGameObject_EnableDefaultClientTypes(goGameObject* object, bool all) {
    if (object == nullptr) return;
    const uint32_t mask = all ? kGoAllClientTypes : goGameObject_DefaultEnabledMask(object->flags);
    for (int32_t type = 1; type <= kGoClientListCount; ++type) {
        if ((mask & (1u << type)) == 0) continue;
        svrServerBase* server = svrGetServer(uint32_t(type));
        if (server == nullptr) continue;
        for (goClient* c = object->clientLists[type - 1]; c != nullptr;) {
            goClient* next = c->objectLink;
            if (!c->IsActive()) server->Activate(c);
            c = next;
        }
    }
    // The old bits are cleared first, so the mask replaces them and is not merged in. A type
    // outside the mask loses its bit, but its active clients are not switched off here.
    object->state = (object->state & ~kEnabledMaskBits) | (mask << kGoStateEnabledShift);
}

void goGameObject_DeactivateAll(goGameObject* object) {
    if (object == nullptr) return;
    for (int32_t type = 1; type <= kGoClientListCount; ++type) {
        svrServerBase* server = svrGetServer(uint32_t(type));
        for (goClient* c = object->clientLists[type - 1]; c != nullptr;) {
            goClient* next = c->objectLink;
            if (type == 1) {
                auto* child = static_cast<goGameObject*>(c);
                // A child from elsewhere is only detached and its clients are left alone. An
                // active child of the object's own goes through the server; an inactive one is
                // walked by recursion, so that whatever its lists still hold active or queued is
                // dealt with.
                if (!goGameObject_IsMadeWithParent(object, child))
                    child->DetachFromParent();
                else if (child->IsActive() && server != nullptr)
                    server->Deactivate(child);
                else if (!child->IsActive())
                    goGameObject_DeactivateAll(child);
            } else if (server != nullptr) {
                // Cancelling the request of an inactive client keeps a queued activation from
                // bringing it back after this walk.
                if (c->IsActive())
                    server->Deactivate(c);
                else if (c->PendingRequest() != kSvrRequestNone)
                    server->CancelRequest(c);
            }
            c = next;
        }
    }
    object->state &= ~kEnabledMaskBits;
}

void* goGameObject_GetFrameBlock(goGameObject* object, uint64_t frame, goFrameBlockBuilder build, void* user) {
    // Built under the lock: a block built by a thread that lost the race would still stand in
    // the renderer's frame list and budget.
    SpinLock_Acquire(&object->frameBlockLock, LockRank::kObjectFrameBlock);
    if (object->frameBlock == nullptr || object->frameBlockFrame != frame) {
        // A null builder empties the slot, which also drops a block left from an earlier frame.
        object->frameBlock = build != nullptr ? build(object, user) : nullptr;
        object->frameBlockFrame = frame;
    }
    // Copied while the lock is held; a read after the release could pick up a block that another
    // thread stored for a different frame.
    void* result = object->frameBlock;
    SpinLock_Release(&object->frameBlockLock);
    return result;
}

goStartAnimation goGameObject_GetStartAnimation(const goGameObject* object) {
    goStartAnimation start{0, 0.0f};
    // The object's own time is counted once, by the walk itself.
    for (const goGameObject* o = object; o != nullptr; o = o->owner) {
        const goInstanceRecord* record = goRecord_AsInstance(o->parameters);
        if (record == nullptr) continue;
        float time;
        // word156 carries the bits of a float, so they are copied and not converted as a number.
        std::memcpy(&time, &record->word156, sizeof time);
        // A single NaN or infinity would spoil the sum for the whole chain, so such a time is left
        // out.
        if (std::isfinite(time)) start.time += time;
        // Later writes win as the walk goes outward: indices 3 on the object and 7 on its owner
        // give 7, while 3 and 0 give 3. Times of 0.5 and 1.25 add up to 1.75.
        if (record->words[1] != 0) start.index = record->words[1];
    }
    return start;
}

void goGameObject_MarkTree(goGameObject* object) {
    if (object == nullptr) return;
    // There is no early return for an object already marked, so children attached since an earlier
    // call are reached too.
    object->flags |= kGoFlagMapTree;
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink)
        goGameObject_MarkTree(static_cast<goGameObject*>(c));
}

goGameObject* goGameObject_FindClientByNameHash(goGameObject* object, uint64_t hash, int32_t depth) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink) {
        auto* child = static_cast<goGameObject*>(c);
        const goInstanceRecord* record = goRecord_AsInstance(child->parameters);
        // The object's own record is never compared. A match below the first child is returned
        // before a matching second child is looked at.
        if (record != nullptr && record->nameHash == hash) return child;
        if (depth > 0)
            if (goGameObject* found = goGameObject_FindClientByNameHash(child, hash, depth - 1)) return found;
    }
    return nullptr;
}

goGameObject* goGameObject::FindChildByName(uint64_t nameHash) {
    // Depth 1 covers children and grandchildren; anything lower is not found.
    return goGameObject_FindClientByNameHash(this, nameHash, 1);
}
