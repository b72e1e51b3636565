// The animation client: construction, the play interface, pose buffers and the per-frame
// operations. Events: anm_events.cpp.
#include "anim/anm_client.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/anm_named_driver.h"
#include "anim/anm_seams.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/rig/anm_rig_graph.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_multi_sample.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "anim/tree/anm_simple.h"
#include "anim/tree/anm_user_const.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

/// The set inside its parm: a 16-byte head before it.
constexpr uint32_t kParmHead = 16;

// The visitor cannot end the walk, so callers that want the first match or an early stop keep a
// flag and let the remaining calls do nothing.
template <class F> void ForEachAnimator(anmRootNode* root, F f) {
    anmForEachChild(root, [&](anmNode* node) {
        if (node->IsDataAnimator()) f(static_cast<anmDataAnimator*>(node));
    });
}

// The plain iterator must yield players, because each node is cast without a check.
template <class F> void ForEachPlayer(anmNode* node, F f) {
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, node); !anmNodeTreeIter_IsDone(&it); anmNodeTreeIter_Next(&it))
        f(static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it)));
}

// The node itself if it is a player, otherwise the first player below it. Null input and a subtree
// without players both give null.
anmPlayer* FirstPlayer(anmNode* node) {
    if (node == nullptr) return nullptr;
    if (node->IsPlayer()) return static_cast<anmPlayer*>(node);
    anmNodeTreeIter it;
    anmNodeTreeIter_Init(&it, node);
    return anmNodeTreeIter_IsDone(&it) ? nullptr : static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it));
}

// The block comes from the context's pool for the kind and the animator is constructed in place.
// Without a context, or when the pool gives nothing, there is no animator.
anmDataAnimator* MakeAnimator(anmContext* context, anmAnimSet* set, anmClient* client, uint16_t slot,
                              const anmAnimatorDescriptor& d) {
    void* block = context != nullptr ? context->TakeAnimator(d.kind) : nullptr;
    if (block == nullptr) return nullptr;
    switch (d.kind) {
    case 0:
        return new (block) anmMatrixArray(set, client, slot, d);
    case 1:
        return new (block) anmFloat(set, client, slot, d);
    case 8:
        return new (block) anmVisible(set, client, slot, d);
    case 10:
        return new (block) anmAIGraphConnectorAnimator(set, client, slot, d);
    case 11:
        return new (block) anmFlipbookAnimator(set, client, slot, d);
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
        // The pool's blocks have a fixed size, so a type that outgrows them has to stop the build
        // here instead of writing past its block.
        static_assert(sizeof(anmMultiSampleS64) <= anmContext::kAnimatorBytes);
        return anmMultiSample_Create(block, set, client, slot, d);
    case 9:
        static_assert(sizeof(anmUserConstAnimator) <= anmContext::kAnimatorBytes);
        return new (block) anmUserConstAnimator(set, client, slot, d);
    // The block was taken before the kind was checked, so it goes back under the same kind.
    default:
        // Kind 6 and kinds past 11 make nothing.
        context->GiveAnimator(d.kind, block);
        return nullptr;
    }
}

} // namespace

// The links are overwritten, so the buffer must not be in either list when it is pushed.
void anmPoseBufferList::PushBack(anmClientPoseBuffer* b) {
    b->next = nullptr;
    b->previous = tail;
    if (tail != nullptr)
        tail->next = b;
    else
        head = b;
    tail = b;
}

// The buffer must belong to this list: at an end of the other list it would change this list's
// head or tail. The links are cleared, so a loop that unlinks has to read `next` first.
void anmPoseBufferList::Unlink(anmClientPoseBuffer* b) {
    if (b->previous != nullptr)
        b->previous->next = b->next;
    else
        head = b->next;
    if (b->next != nullptr)
        b->next->previous = b->previous;
    else
        tail = b->previous;
    b->next = b->previous = nullptr;
}

// --- construction -------------------------------------------------------------------------

anmClient::anmClient(const svrClientParm* parm, goGameObject* ownerObject, anmContext* owningContext)
    : goClient(parm, ownerObject), context(owningContext),
      set(parm != nullptr ? reinterpret_cast<anmAnimSet*>(
                                const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(parm) + kParmHead))
                          : nullptr),
      gameObject(ownerObject), root(this) {
    if (context != nullptr) {
        package = static_cast<wadContext*>(context->ownerPackage);
        ownDrivers.pool = context->NamedDriverPool();
        drivers = &ownDrivers;
    }
    // Comes after the package and driver pool are set, because each animator's constructor is
    // handed this client.
    Construct();
}

// Leaves Construct out, so this client starts without animators or a rig.
anmClient::anmClient(anmContext* owningContext, anmAnimSet* animations)
    : goClient(nullptr, nullptr), context(owningContext), set(animations), root(this) {
    // No tick clears the first evaluation's mark here: the tree's own tests drive the advances.
    flags = 0;
}

void anmClient::Construct() {
    if (set == nullptr) return;
    const anmAnimatorDescriptor* descriptors = set->Animators();
    for (uint32_t i = 0; i < set->animatorCount; ++i) {
        anmDataAnimator* animator = MakeAnimator(context, set, this, uint16_t(i), descriptors[i]);
        // A skipped animator does not shift the others: the slot passed on stays the descriptor's
        // index, not the child's position.
        if (animator == nullptr) continue;
        // MatrixArray() looks at the first child alone, so kind 0 has to go to the front.
        // Descriptors of kinds 1, 0, 8 give children in the order 0, 1, 8.
        if (descriptors[i].kind == 0)
            root.AddChildFront(animator);
        else
            root.AddChildBack(animator);
    }
    if (gameObject != nullptr) BuildRigGraph();
    // A single animation of zero length is a still pose. The flag makes PlayAnim return at once
    // and lets RunTickJob give the tree back.
    if (set->AnimationCount() == 1) {
        const anmAnimEntry* only = set->GetAnimation(0);
        if (only != nullptr && only->duration == 0.0f) flags |= kAnmClientNoEvaluation;
    }
    if ((set->setFlags & 0x1) != 0) {
        flags |= kAnmClientDistanceCull;
        cullDistance = set->cullDistance;
    }
    if ((set->setFlags & 0x2) != 0) flags |= kAnmClientViewCull;
}

namespace {

// Records of rig kinds 100..108 (109 names no client and is skipped here too); the parms are
// the animation context's data-component parms.
bool IsRigRecord(const svrClientParm* record) {
    return record->ServerId() == 2 && record->Kind() >= kAnmRigPoseReader &&
           record->Kind() <= kAnmRigMaterialDriver;
}

} // namespace

// Walks the template twice with the same test, first to size the list and then to fill it.
void anmClient::BuildRigGraph() {
    const goTemplateRecord* templateRecord = goRecord_TemplateOf(gameObject->parameters);
    uint32_t count = 0;
    goTemplate_ForEachComponent(templateRecord, [&](const svrClientParm* record) {
        count += IsRigRecord(record) ? 1 : 0;
        return true;
    });
    if (count == 0) return;
    auto* nodes =
        static_cast<dc::ClientBase**>(Mem_GlobalAlloc(sizeof(dc::ClientBase*) * count, alignof(void*)));
    if (nodes == nullptr) {
        tb::DebugPrintf("anmClient: no memory to list %u rig nodes; the object has no rig\n", count);
        return;
    }
    uint32_t made = 0;
    goTemplate_ForEachComponent(templateRecord, [&](const svrClientParm* record) {
        // The bound keeps the second walk inside the array sized by the first.
        if (IsRigRecord(record) && made < count)
            nodes[made++] =
                anmRigNode_Create(static_cast<const dc::ClientBase::ClientParmBase*>(record), gameObject);
        return true;
    });
    // The graph takes the nodes (null ones skipped) and destroys them when it cannot be had.
    rigGraph = anmRigGraph_Create(gameObject->skeleton, nodes, made);
    // Just the list is freed here; the nodes in it now belong to the graph or are already
    // destroyed.
    Mem_GlobalFree(nodes);
}

uint32_t anmClient::RigGraphOutputCount() const {
    return rigGraph != nullptr ? rigGraph->outputCount : 0;
}

namespace {
anmClientGoneHook g_clientGone = nullptr;
} // namespace

// There is one hook for all clients: a new one replaces the old and null turns it off. The
// destructor calls it last, when the tree, rig and pose buffers are gone, so the hook gets an
// emptied client.
void anmClient_SetGoneHook(anmClientGoneHook hook) {
    g_clientGone = hook;
}

anmClient::~anmClient() {
    // The rig goes before the tree because its records point into parameter blocks of the
    // animators released below.
    anmRigGraph_Destroy(rigGraph);
    rigGraph = nullptr;
    // The first child is fetched anew each round because removing it changes the list. It is
    // unlinked and loses its parent before it is released.
    while (root.childCount != 0) {
        anmNode* child = anmNode::NodeAt(root.GetFirstChild());
        root.RemoveChild(child);
        child->SetParent(nullptr);
        root.ReleaseChild(child);
    }
    // The skeleton may still point into a pose buffer, so it is cut loose before FreePoseBuffers;
    // afterwards its matrices would name freed memory.
    if (anmSkeleton* skeleton = Skeleton()) {
        skeleton->MarkWorldDirty();
        // Matrices that lived in a pose buffer go with it.
        if ((skeleton->flags & kAnmSkeletonOwnMatrices) == 0) skeleton->matrices = nullptr;
        skeleton->flags &= ~(kAnmSkeletonBound | kAnmSkeletonMatrixArray);
    }
    FreePoseBuffers();
    // The server's lists hold this client by pointer, so it has to leave them before its memory
    // goes.
    if (anmServer* server = anmServer_Get()) {
        server->RemoveLateTick(this);
        server->RemoveEventClient(this);
    }
    if (gpuSlot >= 0) anmSeam_FreeGpuSlot(gpuSlot);
    if (g_clientGone != nullptr) g_clientGone(this);
}

// Takes the head of the object's client list 1 and casts it unchecked, so that list must hold
// animation clients.
anmClient* anmClient_OfObject(const goGameObject* object) {
    if (object == nullptr) return nullptr;
    goClient* c = object->clientLists[1];
    return c != nullptr ? static_cast<anmClient*>(c) : nullptr;
}

anmSkeleton* anmClient::Skeleton() const {
    return gameObject != nullptr ? gameObject->skeleton : nullptr;
}

// Relies on Construct putting kind 0 in front. It gives null once ReleaseTree has emptied the
// tree, and ApplyPose then does nothing.
anmMatrixArray* anmClient::MatrixArray() {
    if (root.childCount == 0) return nullptr;
    anmNode* first = anmNode::NodeAt(root.GetFirstChild());
    if (!first->IsDataAnimator() || static_cast<anmDataAnimator*>(first)->animatorKind != 0) return nullptr;
    return static_cast<anmMatrixArray*>(first);
}

HeapZone* anmClient::PackageHeap() const {
    if (package != nullptr && package->scope.heap != nullptr) return package->scope.heap;
    // The fallback is whichever heap is current at the call, so two calls can give different heaps
    // for a client without a package heap.
    return Mem_GetCurrentHeap();
}

// --- pose buffers -------------------------------------------------------------------------

anmClientPoseBuffer* anmClient::NewPoseBuffer() {
    // The size comes from ResetTree, which adds up what the animators need; at zero there is no
    // layout to allocate for.
    if (poseBufferSize == 0) return nullptr;
    auto* b = static_cast<anmClientPoseBuffer*>(Mem_Alloc(poseBufferSize, 16));
    if (b == nullptr) return nullptr;
    // The block holds the header and the animators' output together. Clearing it has to come
    // before the fields and float defaults are written.
    std::memset(static_cast<void*>(b), 0, poseBufferSize);
    b->usedThisFrame = 1;
    b->id = -1;
    ForEachAnimator(&root, [&](anmDataAnimator* a) { a->InitFloatDefaults(b); });
    return b;
}

// The animators' output bindings are not cleared here. The destructor empties the tree beforehand,
// and ResetTree binds a new buffer afterwards.
void anmClient::FreePoseBuffers() {
    for (anmPoseBufferList* list : {&activeBuffers, &freeBuffers}) {
        while (anmClientPoseBuffer* b = list->head) {
            list->Unlink(b);
            Mem_Free(b);
        }
    }
    currentBuffer = nullptr;
}

// Redirects the animators' output without touching the buffer's contents; InitBuffer does the
// opposite, writing contents without changing the binding.
void anmClient::BindBuffer(anmClientPoseBuffer* buffer) {
    currentBuffer = buffer;
    ForEachAnimator(&root, [&](anmDataAnimator* a) { a->BindOutput(buffer); });
}

void anmClient::InitBuffer(anmClientPoseBuffer* buffer) {
    ForEachAnimator(&root, [&](anmDataAnimator* a) { a->InitOutput(buffer); });
}

void anmClient::ResetTree() {
    // The rig's records are live parameter blocks of the object's animators.
    if (rigGraph != nullptr) rigGraph->RebindAnimators();
    FreePoseBuffers();
    uint64_t size = sizeof(anmClientPoseBuffer);
    // Each animator takes the running size as its offset and returns the size with its own part
    // added, so child order decides the layout.
    ForEachAnimator(&root, [&](anmDataAnimator* a) { size = a->ReserveOutput(size); });
    // Rounds up to the 16 bytes the buffers are aligned to: a running size of 184 becomes 199, and
    // clearing the low four bits gives 192.
    poseBufferSize = uint32_t((size + 15) & ~uint64_t(15));
    // SetPoseBufferCount returns early for an unchanged count, and all buffers have just been
    // freed. The count is saved and replaced so that the call allocates again.
    const uint16_t count = poseBufferCount;
    poseBufferCount = 0xFFFF; // allocate afresh
    SetPoseBufferCount(count);
    anmClientPoseBuffer* first = freeBuffers.head;
    if (first == nullptr) first = NewPoseBuffer();
    if (first == nullptr) return;
    if (first == freeBuffers.head) freeBuffers.Unlink(first);
    // Id 0 is the standing buffer: ReleasePoseBuffers and TickBy keep it active and select it
    // again, while ids from 1 up come and go with requests.
    first->id = 0;
    activeBuffers.PushBack(first);
    BindBuffer(first);
    InitBuffer(first);
    requestedPoseBuffer = previousRequestedPoseBuffer = 0;
}

void anmClient::SetPoseBufferCount(uint16_t n) {
    if (n == poseBufferCount || poseBufferSize == 0) return;
    poseBufferCount = n;
    uint32_t have = 0;
    for (anmPoseBufferList* list : {&activeBuffers, &freeBuffers})
        for (anmClientPoseBuffer* b = list->head; b != nullptr; b = b->next) ++have;
    // One more than the count, for the standing buffer: with none present, a count of 2 makes 3.
    // Existing buffers are kept when the count falls, so going from 3 to 1 leaves four.
    for (; have < uint32_t(n) + 1; ++have) {
        anmClientPoseBuffer* b = NewPoseBuffer();
        if (b == nullptr) return;
        freeBuffers.PushBack(b);
    }
}

// Does not allocate: an empty free list gives null. The buffer still carries its last user's pose,
// so it is initialised again. It is then in neither list, and the caller has to push it.
anmClientPoseBuffer* anmClient::AcquireFreePoseBuffer() {
    anmClientPoseBuffer* b = freeBuffers.head;
    if (b == nullptr) return nullptr;
    freeBuffers.Unlink(b);
    InitBuffer(b);
    return b;
}

int32_t anmClient::RequestPoseBuffers(int32_t n) {
    // With a count of 2, a request for 3 activates ids 1 and 2 at most, though 3 is still recorded
    // as the request.
    const int32_t last = n < poseBufferCount ? n : poseBufferCount;
    for (int32_t id = 1; id <= last; ++id) {
        bool present = false;
        for (anmClientPoseBuffer* b = activeBuffers.head; b != nullptr && !present; b = b->next)
            present = b->id == id;
        if (present) continue;
        anmClientPoseBuffer* b = AcquireFreePoseBuffer();
        // Ids are filled from 1 up, so when buffers run out the low ids are the ones that exist.
        if (b == nullptr) break;
        b->id = int16_t(id);
        activeBuffers.PushBack(b);
    }
    const int32_t previous = requestedPoseBuffer;
    // The highest request since the last tick wins, and TickBy starts again from zero. The caller
    // gets the value from before its own request.
    if (n > requestedPoseBuffer) requestedPoseBuffer = n;
    return previous;
}

// Searches the active buffers alone. On false the previous binding stays in force.
bool anmClient::SelectPoseBuffer(int16_t id) {
    if (currentBuffer != nullptr && currentBuffer->id == id) return true;
    for (anmClientPoseBuffer* b = activeBuffers.head; b != nullptr; b = b->next) {
        if (b->id != id) continue;
        BindBuffer(b);
        return true;
    }
    return false;
}

void anmClient::ReleasePoseBuffers() {
    for (anmClientPoseBuffer* b = activeBuffers.head; b != nullptr;) {
        // Read ahead because Unlink clears the links.
        anmClientPoseBuffer* next = b->next;
        if (b->id != 0) {
            activeBuffers.Unlink(b);
            b->id = -1;
            freeBuffers.PushBack(b);
        }
        b = next;
    }
    // The bound buffer may just have moved to the free list, so buffer 0 is bound before anything
    // is initialised.
    SelectPoseBuffer(0);
    requestedPoseBuffer = previousRequestedPoseBuffer = 0;
    if (currentBuffer != nullptr) InitBuffer(currentBuffer);
}

void anmClient::ResetAll() {
    lastEvaluatedFrame = 0;
    anmForEachChild(&root, [](anmNode* child) { child->Reset(); });
    ReleasePoseBuffers();
}

// --- playing and finding ------------------------------------------------------------------

uint32_t anmClient::PlayAnim(int32_t id, anmPlayer** players, int32_t capacity, bool mode, bool option,
                             float blend, uint16_t curve) {
    // The return value counts the players stored in the caller's array, not the animations
    // started. A call without an array plays and still returns 0.
    if ((flags & kAnmClientNoEvaluation) != 0 || set == nullptr) return 0;
    // A group that is not resident (with what it depends on) plays the set's first animation;
    // an entry that depends on another group does the same, once.
    bool retried = false;
    for (;;) {
        const anmAnimGroup* single = nullptr;
        const uint32_t g = uint32_t(id) & 0xFFFF;
        const anmAnimEntry* entry = nullptr;
        // The low 16 bits of an id are its group: 0x00030002 asks for group 2. The test for -1
        // stands apart because -1 would otherwise read as group 0xFFFF.
        if (id != -1 && g < set->groupCount && set->IsGroupAvailable(g))
            entry = set->GetAnimationById(id, &single, false);
        else
            entry = set->GetAnimation(0, &single);
        if (entry == nullptr) return 0;
        uint32_t stored = 0;
        bool restart = false;
        anmForEachChild(&root, [&](anmNode* node) {
            if (restart || !node->IsDataAnimator()) return;
            auto* animator = static_cast<anmDataAnimator*>(node);
            // Unless bit 0 of playFlags is set, what the animator is playing is stopped first.
            // This runs before the dependency test, so a restart stops the first animator twice.
            if ((playFlags & 1) == 0) animator->StopAll(true);
            if (single == nullptr && entry->dependencyGroup >= 0) {
                // The child walk cannot be left, so the flag makes the remaining calls return and
                // the loop then starts over with another id.
                restart = true;
                return;
            }
            anmNode* played = animator->Play(single, entry, mode, option, blend, curve);
            // Play can return a node with players below it; the caller gets the first of them.
            anmPlayer* player = FirstPlayer(played);
            if (player != nullptr && players != nullptr && int32_t(stored) < capacity)
                players[stored++] = player;
        });
        if (!restart) return stored;
        // A second restart ends the call, so the loop runs at most twice. Without this, a first
        // animation that itself depends on a group would repeat without end.
        if (retried) return stored;
        retried = true;
        id = set->FlatToId(0);
    }
}

uint32_t anmClient::PlayAnimByIndex(uint32_t flat, anmPlayer** players, int32_t capacity, bool mode,
                                    bool option, float blend, uint16_t curve) {
    if (set == nullptr) return 0;
    const int32_t id = set->FlatToId(flat);
    // Has to be caught here: PlayAnim takes -1 as a request for the set's first animation.
    if (id == -1) return 0;
    return PlayAnim(id, players, capacity, mode, option, blend, curve);
}

// A negative kind matches the first animator of whatever kind, which is the matrix array when the
// client has one.
anmDataAnimator* anmClient::FindDataAnimator(int32_t kind) {
    anmDataAnimator* found = nullptr;
    ForEachAnimator(&root, [&](anmDataAnimator* a) {
        if (found == nullptr && (kind < 0 || a->animatorKind == kind)) found = a;
    });
    return found;
}

// Returns the last player the animators report, while the array receives players in child order.
// An id the set cannot resolve gives null and a count of 0.
anmPlayer* anmClient::FindAnimPlayers(int32_t id, int32_t kind, anmPlayer** players, int32_t capacity,
                                      int32_t* count) {
    *count = 0;
    const anmAnimEntry* entry = set != nullptr ? set->GetAnimationById(id, nullptr, false) : nullptr;
    if (entry == nullptr) return nullptr;
    anmPlayer* last = nullptr;
    bool stop = false;
    ForEachAnimator(&root, [&](anmDataAnimator* a) {
        if (stop || (kind >= 0 && a->animatorKind != kind)) return;
        int32_t n = 0;
        // The animators share the array: with a capacity of 4 and 3 already stored, one that finds
        // 5 has room for 1 and the count ends at 4.
        const int32_t room = capacity - *count > 0 ? capacity - *count : 0;
        anmNode* found =
            a->FindPlayersByIndex(entry->flatIndex, players != nullptr ? players + *count : nullptr,
                                  players != nullptr ? room : 0, &n);
        *count += n < room ? n : room;
        if (found != nullptr && found->IsPlayer()) last = static_cast<anmPlayer*>(found);
        // For a given kind, the first animator with a match ends the search. A negative kind
        // equals no animator's kind, so all of them are searched.
        if (n > 0 && a->animatorKind == kind) stop = true;
    });
    return last;
}

// An id the set cannot resolve is ignored without a report, as in the two methods below. The
// animators go by the entry's flat index, not by the id.
void anmClient::SetAnimTime(int32_t id, float t) {
    const anmAnimEntry* entry = set != nullptr ? set->GetAnimationById(id, nullptr, false) : nullptr;
    if (entry == nullptr) return;
    ForEachAnimator(&root, [&](anmDataAnimator* a) { a->SetTimeByIndex(entry->flatIndex, t); });
}

void anmClient::SynchAnimTime(int32_t id, float fraction, float phaseA, float phaseB, int32_t window) {
    const anmAnimEntry* entry = set != nullptr ? set->GetAnimationById(id, nullptr, false) : nullptr;
    if (entry == nullptr) return;
    ForEachAnimator(&root, [&](anmDataAnimator* a) {
        a->StartAtByIndex(entry->flatIndex, fraction, phaseA, phaseB, window);
    });
}

void anmClient::SetAnimRate(int32_t id, float newRate) {
    const anmAnimEntry* entry = set != nullptr ? set->GetAnimationById(id, nullptr, false) : nullptr;
    if (entry == nullptr) return;
    ForEachAnimator(&root, [&](anmDataAnimator* a) { a->SetRateByIndex(entry->flatIndex, newRate); });
}

void anmClient::StopAll() {
    ForEachAnimator(&root, [](anmDataAnimator* a) { a->StopAll(false); });
}

int32_t anmClient::GetCurrentAnimIndex() {
    if (set == nullptr) return -1;
    // Goes by kind, not child order, and asks the first animator of each kind. The matrix array
    // therefore answers before the others.
    for (int32_t kind = 0; kind <= 11; ++kind) {
        anmDataAnimator* a = FindDataAnimator(kind);
        anmPlayer* player = a != nullptr ? a->GetCurrentPlayer() : nullptr;
        if (player == nullptr) continue;
        // Below play lists the outermost list's group stands for the animation.
        anmNode* outer = nullptr;
        // Climbs while the parent is a play list: a player in list B inside list A is answered for
        // by A's group.
        for (anmNode* n = player->GetParent(); n != nullptr && n->IsPlayList(); n = n->GetParent()) outer = n;
        if (outer != nullptr) {
            const anmAnimGroup* group = static_cast<anmPlayList*>(outer)->GetEntry();
            // A list whose group does not play as one animation gives no answer, and the next kind
            // is tried instead of falling back to the player's own entry.
            if (group != nullptr && (group->flags & kAnmGroupSingle) != 0) return int32_t(group->firstFlat);
            continue;
        }
        if (player->entry != nullptr) return player->entry->flatIndex;
    }
    return -1;
}

const char* anmClient::GetCurrentAnimName() {
    const int32_t flat = GetCurrentAnimIndex();
    if (flat < 0 || set == nullptr) return "default";
    const anmAnimGroup* single = nullptr;
    const anmAnimEntry* entry = set->GetAnimation(uint32_t(flat), &single);
    if (single != nullptr) return single->name;
    return entry != nullptr ? entry->name : "default";
}

float anmClient::GetAnimDuration(const char* name) {
    if (set == nullptr) return 0.0f;
    anmAnimLocation where{};
    // A null name asks for the current animation. If nothing is playing, that is "default", looked
    // up like any other name; a name not found gives 0.
    if (!set->FindAnimLocationByName(&where, name != nullptr ? name : GetCurrentAnimName())) return 0.0f;
    const anmAnimEntry* entry = set->GetAnimationAt(where);
    return entry != nullptr ? entry->duration : 0.0f;
}

// Asks the first animator alone. No animator at all gives 0, while an animator with nothing
// current gives 1.
float anmClient::GetAnimRate() {
    anmDataAnimator* a = FindDataAnimator(-1);
    if (a == nullptr) return 0.0f;
    anmPlayer* p = a->GetCurrentPlayer();
    return p != nullptr ? p->rate : 1.0f;
}

uint32_t anmClient::GetCombinedPlayerFlags() {
    uint32_t all = 0;
    ForEachPlayer(&root, [&](anmPlayer* p) { all |= p->flags; });
    return all;
}

// Reaches the players that exist now and just adds bits; ClearPlayerModeBits takes the loop, hold
// and ping-pong ones away again.
void anmClient::SetPlayerFlags(uint32_t bits) {
    ForEachPlayer(&root, [&](anmPlayer* p) { p->flags |= bits; });
}

void anmClient::ClearPlayerModeBits() {
    ForEachPlayer(&root,
                  [](anmPlayer* p) { p->flags &= ~(kAnmPlayerLoop | kAnmPlayerHold | kAnmPlayerPingPong); });
}

uint32_t anmClient::CountPlayers() {
    uint32_t n = 0;
    ForEachPlayer(&root, [&](anmPlayer*) { ++n; });
    return n;
}

bool anmClient::HasActivePlayList() {
    bool any = false;
    ForEachAnimator(&root, [&](anmDataAnimator* a) { any = any || a->HasActivePlayList(); });
    return any;
}

bool anmClient::IsPlaying() {
    bool playing = false;
    ForEachPlayer(&root, [&](anmPlayer* p) {
        // Persistent players do not count. The comparison is strict, so a player at its end, or
        // one of zero duration at time 0, is not playing.
        if ((p->flags & kAnmNodePersistent) == 0 && p->time < p->Duration()) playing = true;
    });
    return playing;
}

anmPlayList* anmClient::FindPlayListByHash(uint64_t hash) {
    anmNodeTreeIter it;
    for (anmNodeTreeIter_InitKind(&it, &root, kAnmNodePlayList, false); !anmNodeTreeIter_IsDone(&it);
         anmNodeTreeIter_Next(&it)) {
        auto* list = static_cast<anmPlayList*>(anmNodeTreeIter_Current(&it));
        if (list->GetEntry() != nullptr && list->GetEntry()->nameHash == hash) return list;
    }
    return nullptr;
}

void anmClient::SetEndCallback(anmPlayerEndCallback* callback) {
    ForEachAnimator(&root, [&](anmDataAnimator* a) { a->SetEndCallback(callback); });
}

void anmClient::StartAt(float fraction, float phase) {
    root.StartAt(fraction, phase, -1.0f, -1);
}

float anmClient::TimeGroupStep() const {
    return FrameClock_TimeGroupStep(timeGroup);
}

// The client's rate scales the object's own step, or the time group's step when there is no
// object. A rate of 0.5 turns a step of 1/30 second into 1/60.
float anmClient::GetFrameStep() const {
    if (gameObject == nullptr) return rate * TimeGroupStep();
    return rate * goGameObject_GetDeltaTime(this);
}

void anmClient::SetTimeSource(goGameObject* source, uint64_t channelHash) {
    flags |= kAnmClientTimeSource;
    // Kept as an id instead of a pointer, because the object can be gone by the time PrepareTick
    // resolves it.
    timeSource = source != nullptr ? GameObjectId_Of(source) : 0;
    // Stays -1 if the client, its matrix array or the channel is not found. PrepareTick then sets
    // no time, but the flag still makes RunTickJob advance by zero.
    timeSourceChannel = -1;
    anmClient* sourceClient = anmClient_OfObject(source);
    anmMatrixArray* array = sourceClient != nullptr ? sourceClient->MatrixArray() : nullptr;
    if (array != nullptr && array->floatDictionary != nullptr) {
        // The dictionary is keyed by 32 bits, so the upper half of the hash plays no part.
        const uint32_t index = array->floatDictionary->FindOr(uint32_t(channelHash), 0xFFFFFFFFu);
        timeSourceChannel = index != 0xFFFFFFFFu ? int32_t(index) : -1;
    }
}

void anmClient::ClearTimeSource() {
    flags &= ~kAnmClientTimeSource;
    timeSource = 0;
    timeSourceChannel = -1;
}

// Rebuilt from the players in the tree, so one callback anywhere marks the whole client serial and
// the mark goes when the last callback does.
void anmClient::RefreshSerialFlag() {
    bool any = false;
    ForEachPlayer(&root, [&](anmPlayer* p) { any = any || p->endCallback != nullptr; });
    hasEndCallbacks = any;
    flags = any ? flags | kAnmClientSerial : flags & ~kAnmClientSerial;
}

bool anmClient::ReleaseTree() {
    // Gives back the tree of a client that does not evaluate, unless it is marked to keep it. The
    // pose buffers are left alone, so a pose already written stays.
    if ((flags & kAnmClientNoEvaluation) == 0 || (flags & kAnmClientKeepStaticTree) != 0) return false;
    while (root.childCount != 0) {
        anmNode* child = anmNode::NodeAt(root.GetFirstChild());
        root.RemoveChild(child);
        child->SetParent(nullptr);
        root.ReleaseChild(child);
    }
    return true;
}

bool anmClient::ReleaseNodesOfOwner(uint64_t owner, bool cancelStream) {
    if (cancelStream) {
        // The owner value doubles as a heap's address for the streamer, which is told before the
        // nodes are rebound.
        if (anmServer* server = anmServer_Get())
            (void)server->Streamer().OnOwnerRemoved(reinterpret_cast<const HeapZone*>(uintptr_t(owner)));
    }
    return root.Rebind(set, owner);
}

// --- photo mode ---------------------------------------------------------------------------

bool anmClient::HasPhotoModeFace() {
    // Asking has a side effect: outside photo mode the chosen face is dropped.
    if (anmSeam_PhotoModeActive()) return photoModeFace >= 0;
    photoModeFace = -1;
    return false;
}

// Accepts -1, which goes back to the normal face blend, up to kAnmPhotoModeFaces - 1. It records
// the choice and a request; ApplyPendingPhotoModeFace carries it out later.
bool anmClient::SetPhotoModeFace(int32_t index) {
    if (index < -1 || index >= kAnmPhotoModeFaces) return false;
    photoModeFace = index;
    photoModeFaceRequest = 1;
    return true;
}

void anmClient::ApplyPendingPhotoModeFace() {
    if (photoModeFaceRequest != 0) ApplyPhotoModeFace();
}

void anmClient::ApplyPhotoModeFace() {
    static constexpr uint64_t kFaceBlend = StringHash64NoCase("FacePoseBlend");
    static constexpr uint64_t kPhotoBlend = StringHash64NoCase("zzzPhotoModeFaceBlend");
    if (anmPlayList* faces = FindPlayListByHash(kFaceBlend)) {
        if (photoModeFace < 0) {
            // With no face chosen, the list works out its weights again, replacing those zeroed
            // for an earlier choice.
            faces->Update();
        } else {
            anmForEachChild(faces, [](anmNode* child) { child->weight = 0.0f; });
            if (anmPlayList* photo = FindPlayListByHash(kPhotoBlend)) {
                char name[64];
                // The index counts from 0 and the name from 1: face 0 ends in 01 and face 11 in
                // 12.
                std::snprintf(name, sizeof name, "zzzphotomodefaceblend#facephotomode%02d",
                              photoModeFace + 1);
                const uint64_t wanted = StringHash64NoCase(name);
                // Every child gets a weight, 1 for the wanted face and 0 for the rest, so the
                // previous choice goes out in the same pass.
                anmForEachChild(photo, [&](anmNode* child) {
                    const anmPlayer* p = FirstPlayer(child);
                    child->weight =
                        p != nullptr && p->entry != nullptr && p->entry->nameHash == wanted ? 1.0f : 0.0f;
                });
            }
        }
    }
    // The new weights reach the pose through this tick, so it has to come before the soldier pose
    // and joint drivers are updated.
    Tick();
    anmSeam_UpdateSoldierPose(gameObject, lastEvaluatedFrame == FrameRegion_FrameNumber());
    anmSeam_UpdateJointDrivers(gameObject);
    photoModeFaceRequest = 0;
}

// --- the frame ----------------------------------------------------------------------------

// Events carry the engine frame, not the frame-memory number: the sound update reads them early
// in the next frame, after the frame memory swapped but before the engine frame moves on.
const anmEvent* anmClient::GetFrameEvents() const {
    return eventFrame == Engine_FrameNumber() ? events : nullptr;
}

uint32_t anmClient::GetFrameEventCount() const {
    return eventFrame == Engine_FrameNumber() ? eventCount : 0;
}

void anmClient::PrepareTick() {
    // Starts the frame with no events and off the server's event list; RunTickJob puts the client
    // back if the advance raises some.
    eventFrame = Engine_FrameNumber();
    events = nullptr;
    eventCount = 0;
    if (anmServer* server = anmServer_Get()) server->RemoveEventClient(this);
    flags &= ~kAnmClientCulled;
    if ((flags & kAnmClientDistanceCull) != 0 && gameObject != nullptr) {
        if (goGameObject* player = anmSeam_PlayerObject()) {
            Mat44 a, b;
            player->transform.GetWorldMatrix(&a);
            gameObject->transform.GetWorldMatrix(&b);
            const float d2 = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(a.r[3], b.r[3])));
            // The left side is a squared distance, so the limit is in squared units: a
            // cullDistance of 400 culls beyond 20 units.
            if (d2 > cullDistance) {
                flags |= kAnmClientCulled;
                // A culled client leaves here, before its time source is read.
                return;
            }
        }
    }
    if ((flags & kAnmClientViewCull) != 0 && gameObject != nullptr) {
        Vec4 center{};
        float radius = 0.0f;
        // Before a pose is applied, the model's reference point is tried first and then the
        // collision centre; afterwards the collision centre alone. That centre comes without a
        // radius, so it is tested as a point.
        const bool applied = (poseState & kAnmPoseApplied) != 0;
        const bool model = !applied && anmSeam_ModelReferencePoint(gameObject, &center, &radius);
        const bool collision = !model && anmSeam_CollisionCenter(gameObject, &center);
        if (!applied && !model && !collision) {
            // With no point to test before the first pose, view culling is switched off. After a
            // pose, a missing centre just leaves the client unculled this frame.
            flags &= ~kAnmClientViewCull;
        } else if ((model || collision) && !anmSeam_SphereInViews(center, radius)) {
            flags |= kAnmClientCulled;
            return;
        }
    }
    if ((flags & kAnmClientTimeSource) != 0 && timeSourceChannel >= 0) {
        // The source is resolved and its array checked anew each frame, since either may have
        // changed since SetTimeSource stored the channel index.
        goGameObject* source = GameObjectId_Resolve(timeSource);
        anmClient* sourceClient = anmClient_OfObject(source);
        anmMatrixArray* array = sourceClient != nullptr ? sourceClient->MatrixArray() : nullptr;
        if (array != nullptr && array->floatValues != nullptr &&
            uint32_t(timeSourceChannel) < array->GetFloatChannelCount())
            root.SetTime(array->floatValues[array->FloatSlot(uint32_t(timeSourceChannel))]);
    }
}

void anmClient::AdvanceAnimators(float dt, bool ownJob) {
    bool changed = false;
    // Advance stands to the left of the ||, so every animator is advanced even after one has
    // reported a change.
    ForEachAnimator(&root,
                    [&](anmDataAnimator* a) { changed = a->Advance(dt, ownJob ? 1u : 0u) || changed; });
    // Cleared after the advance, so that the force flag TickBy sets lasts through the animators'
    // calls.
    flags &= ~(kAnmClientForceEvaluate | kAnmClientChanged | kAnmClientQueued);
    if (changed) flags |= kAnmClientChanged;
}

void anmClient::RunTickJob() {
    if ((flags & kAnmClientNoEvaluation) != 0) {
        ReleaseTree();
        return;
    }
    // A pause or a time source gives a step of zero instead of skipping the advance, so a time set
    // by PrepareTick is still evaluated.
    const bool paused = svrHaltPausable != 0 || (flags & kAnmClientTimeSource) != 0;
    AdvanceAnimators(paused ? 0.0f : GetFrameStep(), (flags & kAnmClientOwnJob) != 0);
    if (eventCount != 0) {
        if (anmServer* server = anmServer_Get()) server->AddEventClient(this);
    }
}

void anmClient::Tick() {
    TickBy(GetFrameStep());
}

// A whole tick in one call, from the event reset to the applied pose. It does not go through
// PrepareTick, so culling and the time source play no part.
void anmClient::TickBy(float frameTime) {
    flags |= kAnmClientForceEvaluate;
    eventFrame = Engine_FrameNumber();
    events = nullptr;
    eventCount = 0;
    for (anmClientPoseBuffer* b = activeBuffers.head; b != nullptr;) {
        anmClientPoseBuffer* next = b->next;
        b->usedLastFrame = b->usedThisFrame;
        b->usedThisFrame = 0;
        if (b->id == 0) {
            b->usedThisFrame = 1;
        } else if (b->id >= 1 && b->id <= requestedPoseBuffer) {
            // A buffer outlives its last request by one tick. If id 2 is requested before tick 1
            // alone, tick 2 keeps it because it was used last time, and tick 3 moves it to the
            // free list.
            b->usedThisFrame = 1;
        } else if (b->usedLastFrame == 0) {
            activeBuffers.Unlink(b);
            freeBuffers.PushBack(b);
        }
        b = next;
    }
    // The advance below writes to the bound buffer, so the standing one is selected in case a
    // caller left another bound.
    SelectPoseBuffer(0);
    previousRequestedPoseBuffer = requestedPoseBuffer;
    requestedPoseBuffer = 0;
    AdvanceAnimators(frameTime, true);
    ApplyPose();
}

void anmClient::ApplyPose() {
    anmMatrixArray* array = MatrixArray();
    anmSkeleton* skeleton = Skeleton();
    if (array == nullptr || skeleton == nullptr) return;
    // Set once there is a matrix array and a skeleton, even when no new pose is waiting.
    // ResolveModelJoints and the culling in PrepareTick depend on it.
    poseState |= kAnmPoseApplied;
    if ((skeleton->posePending.load(std::memory_order_acquire) & kAnmSkeletonPosePending) == 0) return;
    // Clearing the bit means each pose is processed once. The acquire order makes matrices written
    // before the bit was published visible here.
    skeleton->posePending.fetch_and(uint8_t(~kAnmSkeletonPosePending), std::memory_order_acq_rel);
    anmPose pose{skeleton, skeleton->matrices, skeleton->jointCount};
    if (skeleton->matrices != nullptr) array->PostProcessWalk(&pose);
    array->SyncPreviousTime();
    skeleton->ExtractZeroJoint();
    // Reaching the end stores a snapshot and takes precedence. If both flags are set, the second
    // stays, and a later applied pose clears the snapshot.
    if ((flags & kAnmClientReachedEnd) != 0) {
        ForEachAnimator(&root, [](anmDataAnimator* a) { a->StorePoseSnapshot(); });
        flags = (flags & ~kAnmClientReachedEnd) | kAnmClientStorePose;
    } else if ((flags & kAnmClientReachedEndAny) != 0) {
        ForEachAnimator(&root, [](anmDataAnimator* a) { a->ClearPoseSnapshot(); });
        flags &= ~(kAnmClientReachedEndAny | kAnmClientStorePose | kAnmClientPreviousPose);
    }
    if (drivers != nullptr) drivers->PurgeUnheld();
    // Runs last, so the callback sees the finished pose and the purged driver list.
    if (postPoseCallback != nullptr) postPoseCallback->Process(this);
}

void anmClient::ResolveModelJoints() {
    if ((poseState & kAnmPoseApplied) == 0) return;
    // The joints are resolved and the rig prepared once per client, at the first call after a pose
    // was applied. The rig's evaluation below runs at every call unless the client is culled.
    if ((poseState & kAnmModelJointsResolved) == 0) {
        poseState |= kAnmModelJointsResolved;
        if (rigGraph != nullptr) rigGraph->Prepare();
        (void)anmSeam_ResolveModelJoints(this);
    }
    // The rig acts on the applied pose; it waits for its values until the matrix array binds them.
    if (rigGraph != nullptr && (flags & kAnmClientCulled) == 0) rigGraph->Evaluate();
}

// --- the skeleton's binding ---------------------------------------------------------------

void anmClient_BindMatrixArray(anmDataAnimator* animator, anmSkeleton* skeleton) {
    // The animator must be of kind 0, since the cast is not checked.
    static_cast<anmMatrixArray*>(animator)->SetSkeleton(skeleton);
}

void anmClient_BindVisibility(anmDataAnimator* animator, anmSkeleton* skeleton) {
    auto* visible = static_cast<anmVisible*>(animator);
    // The visibility bytes are its one output, the joint count its count.
    visible->SetOutput(0, skeleton->visibility);
    visible->SetValueCount(skeleton->jointCount);
    visible->skeleton = skeleton;
    visible->propagateVisibility = [](void* s) { static_cast<anmSkeleton*>(s)->PropagateJointVisibility(0); };
    // Plays the set's first animation at once, so the output has something to sample before any
    // tick. It gives null if nothing could be played, hence the checks that follow.
    anmNode* played = visible->PlayByIndex(0, true);
    if (played != nullptr) played->Reset();
    if (anmPlayer* first = FirstPlayer(played)) first->Sample(-0.166667f, 0.0f);
    // Comes after the sample, so the joints below inherit the visibility bytes just written
    // instead of waiting for the first advance.
    skeleton->PropagateJointVisibility(0);
}
