/*
 * Holds unrelated small routines: change tests on transform chains, an asset lookup, the owner of
 * a referenced object and the copy of a parm record. They share no state here, and the change test
 * is the one that takes locks.
 */
#include "render/ren/scene/ren_shared_helpers.h"

#include "core/threads/lock_rank.h"
#include "core/threads/spin_lock.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_server.h"
#include "resources/wad_context.h"

#include <cstring>

uint64_t TransformGeneration_Next() {
    return TransformGeneration_Advance() - 1;
}

bool TransformNode_UpdatedSince(goTransformNode* node, uint64_t generation) {
    while (node != nullptr) {
        // Writers stamp the generation under the node's lock; a change under way reads as newest.
        SpinLock_Acquire(&node->lock, LockRank::kTransform);
        // One lock is held at a time and dropped before the parent is visited. A stamp equal to
        // the generation counts as changed: for generation 10, a stamp of 10 returns true and 9
        // moves on to the parent.
        const uint64_t changed = node->changeGeneration;
        SpinLock_Release(&node->lock);
        if (changed >= generation) return true;
        node = node->parent != nullptr ? &node->parent->transform.node : nullptr;
    }
    return false;
}

bool goGameObject_UpdatedSinceFrame(goGameObject* object, uint64_t generation) {
    return object != nullptr && TransformNode_UpdatedSince(&object->transform.node, generation);
}

void* GblGlobal_Find() {
    return Wad_FindAssetByName("GBL_Global", nullptr, kGblGlobalAssetType);
}

void Transform_ReparentKeepWorld(goGameObject* object, const goTransformNode& node) {
    object->transform.ReparentKeepWorld(node);
}

svrContextBase* ObjectRef_OwnerContext(const renObjectRef& reference, const svrContextBase* expected) {
    goGameObject* object = nullptr;
    switch (reference.kind) {
    case 1:
    case 2:
    case 3:
        object = reference.object;
        break;
    case 4:
        // Without an active second target, object stays null and the result is null, even if the
        // reference names an object.
        if (reference.secondTarget != nullptr && reference.secondTarget->IsActive())
            object = reference.object;
        break;
    default:
        break;
    }
    if (object == nullptr) return nullptr;
    goServerContext* context = goGameObject_GetContext(object);
    svrContextBase* owner = context != nullptr ? context->ownerPackage : nullptr;
    if (expected != nullptr && owner != expected) return nullptr;
    return owner;
}

void StandaloneParm_Copy(svrStandaloneParm* out, const void* record) {
    // Bytes 4 to 23 of the record are ignored. memcpy lets the record sit at any address, and an
    // id of 0x12 becomes 0x90000012.
    const auto* bytes = static_cast<const uint8_t*>(record);
    uint32_t id;
    std::memcpy(&id, bytes, sizeof id);
    out->typeWord = id | 0x90000000u;
    out->reserved4 = 0;
    out->references[0] = out->references[1] = 0;
    std::memcpy(out->words, bytes + 24, sizeof out->words);
}
