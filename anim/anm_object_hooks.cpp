// What the game objects reach of animation: skeletons made from template records, the animation
// client's reset, the start animation; and the server's creation, which installs them.
#include "anim/anm_object_hooks.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_anim_system.h"
#include "anim/anm_client.h"
#include "anim/anm_seams.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_multi_sample.h"
#include "anim/tree/anm_player.h"
#include "anim/tree/anm_simple.h"
#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "resources/seams.h"

#include <new>

namespace {

// Capacity of the stack array in goGameObject_PlayStartAnimation, also passed to PlayAnimByIndex
// as the room it has for player handles.
constexpr int32_t kStartHandles = 512;
constexpr uint16_t kStartCurve = kAnmCurveLinear;

// Makes one skeleton from a goTemplateRecord passed as an untyped pointer. A null record, or one
// without skeletonData, gives null before anything is allocated. A null context is accepted: both
// pools are then null and the block comes from the global allocator.
anmSkeleton* CreateForObject(svrContextBase* context, goGameObject* object, const void* record) {
    const auto* templateRecord = static_cast<const goTemplateRecord*>(record);
    const auto* data = templateRecord != nullptr
                           ? static_cast<const anmSkeletonData*>(templateRecord->skeletonData)
                           : nullptr;
    if (data == nullptr) return nullptr;
    auto* objects = static_cast<goServerContext*>(context);
    MemPool* pool = objects != nullptr ? objects->skeletonPool : nullptr;
    MemPool* jointData = objects != nullptr ? objects->jointDataPool : nullptr;
    void* block = nullptr;
    // A pool whose blocks are smaller than anmSkeleton is passed over, since construction would
    // run past the block. A null from the pool ends up in the global fallback too.
    if (pool != nullptr && pool->blockSize >= sizeof(anmSkeleton)) block = Mem_PoolAlloc(pool);
    if (block == nullptr) {
        // From here a null pool means the block is a global one. The failure path below and
        // DestroyForObject both choose the matching free by it, so leaving the old pool here would
        // return global memory to a pool.
        pool = nullptr;
        block = Mem_GlobalAlloc(sizeof(anmSkeleton), 16);
    }
    anmSkeleton* skeleton = anmSkeleton_Create(block, object, data, jointData);
    if (skeleton == nullptr) {
        if (pool != nullptr)
            Mem_PoolFree(pool, block);
        else
            Mem_GlobalFree(block);
        return nullptr;
    }
    // The skeleton remembers where its own block came from, so it can be destroyed without the
    // context that made it.
    skeleton->blockPool = pool;
    return skeleton;
}

void DestroyForObject(goGameObject*, anmSkeleton* skeleton) {
    if (skeleton == nullptr) return;
    // Read before anmSkeleton_Destroy, because the field lives inside the object being torn down.
    // The skeleton's address then serves as the block address for the free.
    MemPool* pool = skeleton->blockPool;
    anmSkeleton_Destroy(skeleton);
    if (pool != nullptr)
        Mem_PoolFree(pool, skeleton);
    else
        Mem_GlobalFree(skeleton);
}

// Lets the const entries of kOps call skeleton methods that need a non-const pointer, such as
// those working with the world cache.
anmSkeleton* Mutable(const anmSkeleton* s) {
    return const_cast<anmSkeleton*>(s);
}

void ResetToBindPose(anmSkeleton* s) {
    // A skeleton nobody bound yet (a static model) gets matrices of its own first.
    if (s->matrices == nullptr)
        anmSkeleton_Init(s, s->GetOwnerClient());
    else
        s->ResetToBindPose();
}

// The client is downcast without a check of its kind, so callers must pass an anmClient. An object
// without a skeleton still gets its client reset, only the binding is skipped.
void ResetClient(goGameObject* object, goClient* animationClient) {
    auto* client = static_cast<anmClient*>(animationClient);
    client->ResetAll();
    client->root.SetWeight(1.0f);
    if (object != nullptr && object->skeleton != nullptr) anmSkeleton_BindToClient(object->skeleton, client);
    // Set last, after the reset and the binding, so that neither step can clear the request for an
    // evaluation.
    client->flags |= kAnmClientForceEvaluate;
}

// One cache check for all joints instead of one per joint read.
const Mat44* JointWorlds(anmSkeleton* s, int32_t* count) {
    s->UpdateWorldMatrices(false, false);
    // Null when there are no matrices or the cache is still stale after the update. The count is
    // written only on success, so a caller must test the pointer before reading it.
    if (s->matrices == nullptr || !s->IsWorldCacheCurrent()) return nullptr;
    *count = int32_t(s->jointCount);
    return s->Worlds();
}

// The entries are matched to goAnimationOps by position, so an entry added or moved there has to
// be added or moved here. The table has static storage because goSeams_InstallAnimation is handed
// its address.
constexpr goAnimationOps kOps = {
    &CreateForObject,
    &DestroyForObject,
    [](const anmSkeleton* s) { return int32_t(s->jointCount); },
    [](anmSkeleton* s, int32_t mode, int32_t force) { s->UpdateWorldMatrices(mode != 0, force != 0); },
    [](const anmSkeleton* s) { return Mutable(s)->IsWorldCacheCurrent(); },
    [](const anmSkeleton* s, int32_t joint, Mat44* out) { Mutable(s)->GetJointWorldMatrix(out, joint); },
    [](const anmSkeleton* s, Mat44* out, int32_t joint) { Mutable(s)->ComputeJointWorldMatrix(out, joint); },
    [](const anmSkeleton* s, Mat44* out) { s->GetRootOffsetMatrix(out); },
    [](anmSkeleton* s) { s->ResetVisibility(); },
    [](const anmSkeleton* s) { return (s->flags & kAnmSkeletonMatrixArray) != 0; },
    &ResetToBindPose,
    [](anmSkeleton* s, int32_t joint, const Mat44& m) {
        s->SetJointLocalMatrix(joint, m);
        // World matrices are derived from the locals, so without this mark readers would go on
        // using worlds computed from the old local.
        s->MarkWorldDirty();
    },
    &ResetClient,
    [](goGameObject* object) { anmSeam_FlagPlayerState(object); },
    [](goClient* c) -> void* { return &static_cast<anmClient*>(c)->root; },
    &goGameObject_PlayStartAnimation,
    [](const void* bytes, uint32_t length) -> const void* {
        return anmSkeletonData_Bind(bytes, length, nullptr);
    },
    &JointWorlds,
};

} // namespace

void goGameObject_PlayStartAnimation(goGameObject* object) {
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr || client->set == nullptr) return;
    const goStartAnimation start = goGameObject_GetStartAnimation(object);
    // The entry counted across the set's groups; at or past the limit, the first.
    uint32_t index = start.index > 0 ? uint32_t(start.index) : 0;
    // A negative index was already turned into 0 above. In a set of 5 animations, 4 plays as
    // given, while 5 and -2 both play entry 0.
    if (index >= client->set->AnimationCount()) index = 0;
    // With no start time there is nothing to adjust after the start, so no player handles are
    // requested and the tree's time is left alone.
    if (start.time == 0.0f) {
        client->PlayAnimByIndex(index, nullptr, 0, true, true, -1.0f, kStartCurve);
        return;
    }
    anmPlayer* players[kStartHandles];
    const uint32_t started =
        client->PlayAnimByIndex(index, players, kStartHandles, true, true, -1.0f, kStartCurve);
    for (uint32_t i = 0; i < started; ++i) {
        players[i]->savedTime = players[i]->time;
        players[i]->flags |= kAnmPlayerEntryChanged;
    }
    // Measured only once the animation is playing, so the new players' clips are counted. A start
    // time of 1.5 with a longest clip of 6 seconds gives 0.25. A length of 0 skips the call and
    // avoids the division by zero.
    const float longest = anmNode_MaxPlayerClipLength(&client->root);
    if (longest > 0.0f) client->StartAt(start.time / longest, 0.0f);
}

// Called through the hook that anmObjectHooks_Install gives to Wad_SetAnimationReferenceHook. The
// heap arrives as an untyped const pointer and is cast back to the HeapZone the server expects.
// Without a server it does nothing.
void anmServer_ReleasePackage(wadContext* wad, const void* heap) {
    if (anmServer* server = anmServer_Get()) {
        // Trees leave the package's variants before they are freed.
        server->DropWadReferences(static_cast<HeapZone*>(const_cast<void*>(heap)));
        server->ReleasePackageGroups(wad);
    }
}

bool anmBindDataAnimators(goGameObject* object, uint16_t first, uint16_t count, void* values,
                          uint32_t bytes) {
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr || values == nullptr) return false;
    bool bound = false;
    // Widened to 32 bits so the sum cannot wrap: first 65000 with count 1000 ends at 66000, where
    // 16 bits would give 464 and match no slot in the range.
    const uint32_t end = uint32_t(first) + count;
    anmForEachChild(&client->root, [&](anmNode* node) {
        if (!node->IsDataAnimator()) return;
        auto* a = static_cast<anmDataAnimator*>(node);
        if (a->slotIndex < first || a->slotIndex >= end) return;
        // The kind decides which class the node is cast to, so a kind may join a case only if its
        // nodes really are of that class.
        switch (a->animatorKind) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
            static_cast<anmMultiSample*>(a)->Attach(values, nullptr, nullptr, bytes, nullptr);
            bound = true;
            break;
        case 10: {
            auto* connector = static_cast<anmAIGraphConnectorAnimator*>(a);
            connector->SetOutput(0, static_cast<int*>(values));
            // Whole 4-byte values only: 10 bytes give a count of 2.
            connector->SetValueCount(bytes / 4);
            // A missing set, entry or player only skips the start of the animation. The connector
            // already has its output, so it still counts as bound.
            if (const anmAnimEntry* start = client->set != nullptr ? client->set->GetAnimation(0) : nullptr)
                if (anmPlayer* player = connector->AddChildNode(start)) player->Reset();
            bound = true;
            break;
        }
        default:
            break;
        }
    });
    return bound;
}

// The same flag goes to every installer, so a call with false takes out all that a call with true
// put in.
void anmObjectHooks_Install(bool install) {
    goSeams_InstallAnimation(install ? &kOps : nullptr);
    anmObjectJoints_Install(install);
    anmAnimSystem_Install(install);
    anmWeaponTrail_Install(install);
    Wad_SetAnimationReferenceHook(install ? &anmServer_ReleasePackage : nullptr);
    // The unary plus turns the lambda into a plain function pointer, which the conditional needs
    // to share a type with nullptr. The owner given to the binder must be a goGameObject, as it is
    // cast back unchecked.
    dcClient_SetDataAnimatorBinder(install ? +[](void* owner, uint16_t first, uint16_t count, void* values,
                                                 uint32_t bytes) {
        return anmBindDataAnimators(static_cast<goGameObject*>(owner), first, count, values, bytes);
    }
                                           : nullptr);
}

anmServer* anmServer_Create() {
    auto* server = new anmServer; // the server table deletes it
    // Registration precedes the hooks, so no installed callback can run while this server is still
    // unregistered.
    server->Register();
    anmObjectHooks_Install(true);
    anmDataAnimator_InstallBindingAccess();
    return server;
}
