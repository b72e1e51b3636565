// The game object: construction from its record, destruction, reset, paths and the
// special-object list.
#include "gameobjects/go_game_object.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_instance_overrides.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameobjects/seams.h"
#include "gameobjects/typed_handle.h"

#include <cstring>
#include <new>

namespace {

// Each index is the client type minus 1, the same mapping FirstClient uses.
constexpr int32_t kChildObjectList = 0; // client type 1
constexpr int32_t kAnimationList = 1;   // client type 2
constexpr int32_t kBehaviourList = 2;   // client type 3
constexpr int32_t kScriptList = 4;      // client type 5
// 1.0 as a half float: the biased exponent 15 shifted left by 10, with sign and mantissa 0.
constexpr uint16_t kHalfOne = 0x3C00;

// The special-object list: a circular list with a sentinel, nodes from the global list-node
// pool, newest at the head.
constinit PooledListNode g_specialObjects{nullptr, nullptr, nullptr};
constinit int32_t g_specialCount = 0;

// Links the sentinel to itself on first use, since its static initializer leaves null links. Every
// access to the list starts here, so an empty list is a sentinel pointing at itself and linking or
// unlinking needs no null checks.
PooledListNode* SpecialSentinel() {
    if (g_specialObjects.next == nullptr) g_specialObjects.next = g_specialObjects.prev = &g_specialObjects;
    return &g_specialObjects;
}

bool IsSpecial(uint32_t flags) {
    return (flags & (kGoFlagSpecial12 | kGoFlagSpecial13)) != 0;
}

// Without a pool or a free node the object is simply missing from the list and the count;
// LeaveSpecial copes, because its search then finds nothing and changes nothing.
void EnterSpecial(goGameObject* object) {
    MemPool* pool = Mem_GetGlobalListNodePool();
    auto* node = pool != nullptr ? static_cast<PooledListNode*>(Mem_PoolAlloc(pool)) : nullptr;
    if (node == nullptr) return; // not entered
    PooledListNode* sentinel = SpecialSentinel();
    node->value = object;
    node->prev = sentinel;
    node->next = sentinel->next;
    // The old head is reached through sentinel->next, so its back link must be set before that
    // pointer is overwritten.
    sentinel->next->prev = node;
    sentinel->next = node;
    ++g_specialCount;
}

// Linear search for the object's node. It returns straight after freeing the node, so the loop
// step never reads a freed link.
void LeaveSpecial(goGameObject* object) {
    PooledListNode* sentinel = SpecialSentinel();
    for (PooledListNode* node = sentinel->next; node != sentinel; node = node->next) {
        if (node->value != object) continue;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        Mem_PoolFree(Mem_GetGlobalListNodePool(), node);
        --g_specialCount;
        return;
    }
}

} // namespace

// Starts from all 21 bits, or all but bit 2 when kGoFlagAllTypesEnabled is clear, then lets flag
// bits 15 to 18 each remove a group. With only bit 16 set, 0x1FFFFB loses 0x10 and becomes
// 0x1FFFEB.
uint32_t goGameObject_DefaultEnabledMask(uint32_t flags) {
    uint32_t mask = (flags & kGoFlagAllTypesEnabled) != 0 ? 0x1FFFFFu : 0x1FFFFBu;
    if ((flags & (1u << 15)) != 0) mask &= ~0x3600u;
    if ((flags & (1u << 16)) != 0) mask &= ~0x10u;
    if ((flags & (1u << 17)) != 0) mask &= ~0x8E8u;
    if ((flags & (1u << 18)) != 0) mask &= ~0x8000u;
    return mask;
}

void* goGameObject::operator new(size_t size) {
    void* block = ::operator new(size);
    std::memset(block, 0, size);
    return block;
}

void goGameObject::operator delete(void* block) {
    ::operator delete(block);
}

goGameObject::goGameObject(const svrClientParm* record, goGameObject* parent, svrContextBase* context)
    : goAttachmentClient(record, parent, NoPlacement{}) {
    // A pooled object keeps the array selector of the block it is built in.
    uint32_t previousState;
    // Must be read before the assignments below overwrite the member.
    std::memcpy(&previousState, &state, sizeof previousState);

    goClientLists::Init(&clientLists);
    subObjectCount = 0;
    subObjects = nullptr;
    frameBlockLock = 0;
    childNodes = nullptr;
    skeleton = nullptr;
    controller = nullptr;
    references = nullptr;
    lodGroup = nullptr;
    idPath = nullptr;
    eventCallback = nullptr;
    eventContext = nullptr;
    lodEntry = -1;
    factors[0] = factors[1] = kHalfOne;
    smallWord = 0;
    poolId = -1;
    slotIndex = -1;
    saveWordA = 0;
    saveWordB = 0;
    groupWord = 0;
    flags = 0;
    timeGroup = 0;
    // Only the spawn-array bit survives from the earlier word: 0x89 becomes 0x08, and with the
    // may-move bit 0x28.
    state = (previousState & kGoStateSpawnArray) | kGoStateMayMove;
    timeScale = 1.0f;
    frameBlock = nullptr;
    frameBlockFrame = 0;

    // Has to follow the defaults above: it assigns flags, may set kGoStateNoIdPath in state, and
    // may fill skeleton and idPath, all of which the defaults would wipe.
    FillFromRecord(context);
    ResetTransformFromRecord();

    // The parent's bits are added after the record's, because FillFromRecord assigns the flag word
    // as a whole.
    if (parent != nullptr) flags |= parent->flags & kGoFlagsInherited;
    flags |= kGoFlagScaledTime;
    // Comes after inheritance so that bit 31 also removes a bit 26 taken from the parent.
    if ((flags & kGoFlagClears26) != 0) flags &= ~(1u << 26);
    if (IsSpecial(flags)) EnterSpecial(this);

    stateFlags |= kGoClientGameObject;
    state = (state & ~kGoStateMayMove) | ((flags & kGoFlagFixedToParent) == 0 ? kGoStateMayMove : 0);
    if (parent != nullptr) {
        childFlags |= kGoClientCreatedAsChild;
        // Attaching works on the local matrix, flags and state, so it runs once all three are set.
        goServer_AttachToParent(this, parent);
    }
    ClearFrameBlock();
}

// An instance record supplies flags, data, id, GUID path and, through its template, perhaps a
// skeleton. A template record supplies at most a skeleton, and any other record nothing.
void goGameObject::FillFromRecord(svrContextBase* context) {
    const goInstanceRecord* instance = goRecord_AsInstance(parameters);
    if (instance == nullptr) {
        if (parameters != nullptr && parameters->Kind() == kGoRecordTemplate) {
            const auto* own = reinterpret_cast<const goTemplateRecord*>(parameters);
            if ((own->flags & kGoTemplateHasSkeleton) != 0)
                skeleton = anmSkeleton_CreateForObject(context, this, own);
        }
        return;
    }
    flags = instance->flags;
    // Points into the record itself, 32 bytes from its start, not at a copy; the record must stay
    // alive as long as data is used.
    data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(instance) + 32);
    SetId(instance->id);
    GuidList path{};
    // At this point idPath is null and kGoStateNoIdPath is clear, so the path is worked out from
    // the owner and the record rather than read back from a stored one.
    GetGuidPath(&path);
    // An empty path is remembered as a state bit, a non-empty one as a block of a count word
    // followed by the GUIDs. If the allocation fails neither is set, and GetGuidPath keeps
    // computing the path on each call.
    if (path.count == 0) {
        state |= kGoStateNoIdPath;
    } else if (auto* block = static_cast<uint32_t*>(Mem_GlobalAlloc(4 + sizeof(Guid) * path.count, 4))) {
        block[0] = path.count;
        std::memcpy(block + 1, path.entries, sizeof(Guid) * path.count);
        idPath = block;
    }
    const goTemplateRecord* templateRecord = instance->templateRecord;
    if (templateRecord != nullptr && skeleton == nullptr &&
        (templateRecord->flags & kGoTemplateHasSkeleton) != 0)
        skeleton = anmSkeleton_CreateForObject(context, this, templateRecord);
}

goGameObject::~goGameObject() {
    // Children keep their world placement; clients that outlive the object forget it.
    if (childNodes != nullptr) childNodes->BakeChildList();
    // Tests the same flag bits as the constructor; the entry must go before the object's memory
    // does, as the list holds a bare pointer.
    if (IsSpecial(flags)) LeaveSpecial(this);
    if (controller != nullptr) {
        controller->OnGameObjectDestroyed();
        // A kind may have unbound or deleted itself: look again through the object.
        if (controller != nullptr) {
            controller->gameObject = nullptr;
            controller = nullptr;
        }
    }
    GameObjectPool_Unregister(this); // children first
    ReleaseReferences();
    if (skeleton != nullptr) anmSkeleton_DestroyForObject(this, skeleton);
    skeleton = nullptr;
    if (lodGroup != nullptr) goGameObject_FreeOwnedLodGroup(this);
    lodGroup = nullptr;
    Mem_GlobalFree(subObjects);
    subObjects = nullptr;
    subObjectCount = 0;
    Mem_GlobalFree(idPath);
    idPath = nullptr;
    goClientLists::FreeIndexTable(&clientLists);
    // Clients that outlive the object forget it (their servers release them).
    for (goClient*& head : clientLists) {
        if (head != nullptr) goGameObject_NoteClientListChange(this);
        // `head` refers to the list slot itself, so each round shortens the list and the loop ends
        // with it empty. The next link is saved into the slot before the client's own link is
        // cleared.
        while (goClient* c = head) {
            head = c->objectLink;
            c->objectLink = nullptr;
            c->owner = nullptr;
        }
    }
}

const LuaClassDesc* goGameObject::GetType() {
    if (controller != nullptr) {
        if (const LuaClassDesc* own = controller->GetLuaClass()) return own;
    }
    return &g_LuaClassGameObject;
}

// Uses the stored path when there is one, returns at once when the path is known to be empty, and
// otherwise builds it. A stored path replaces what `out` held while a built one is appended, so
// pass an empty list to get the same result either way.
void goGameObject::GetGuidPath(GuidList* out) const {
    if (idPath != nullptr) {
        *out = GuidList{};
        GuidList_AppendArray(out, idPath, 4 + sizeof(Guid) * idPath[0]);
        return;
    }
    if ((state & kGoStateNoIdPath) != 0) return;
    // The owner's part goes in first, so the path reads from the outermost object down to this
    // one.
    if (owner != nullptr) owner->GetGuidPath(out);
    const goInstanceRecord* instance = goRecord_AsInstance(parameters);
    if (instance != nullptr && instance->registered != nullptr)
        GuidList_AppendList(out, goOverrideTable_Path(goInstanceRecord_Overrides(parameters)));
}

void goGameObject::GetIdPath(GuidList* out) {
    GetGuidPath(out);
    const bool fromTemplate = parameters != nullptr && parameters->Kind() == kGoRecordTemplate;
    // An object made from a template gets its own id appended whatever its flag bit 19 says.
    if (fromTemplate || (flags & kGoFlagIdPathIsGuidPath) == 0) GuidList_Append(out, id);
}

// Writes at most size - 1 characters and then the terminator, so a size of 1 yields an empty
// string. A path that does not fit is cut without notice, possibly in the middle of a GUID.
void goGameObject::GetIdPathString(char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    GuidList path{};
    GetIdPath(&path);
    size_t used = 0;
    for (uint32_t i = 0; i < path.count && i < kGuidListCapacity; ++i) {
        char guid[kGuidTextSize];
        path.entries[i].ToString(guid);
        const char* parts[] = {i > 0 ? "." : "", guid};
        for (const char* part : parts)
            for (; *part != '\0' && used + 1 < size; ++part) text[used++] = *part;
    }
    text[used] = '\0';
}

void goGameObject::ResetTransformFromRecord() {
    if (const goInstanceRecord* instance = goRecord_AsInstance(parameters)) {
        // Twelve floats form four rows of three; the added last column 0, 0, 0, 1 makes the fourth
        // row the position.
        const float* p = instance->placement;
        transform.local =
            Mat44_FromRows(Vec4_Set(p[0], p[1], p[2], 0.0f), Vec4_Set(p[3], p[4], p[5], 0.0f),
                           Vec4_Set(p[6], p[7], p[8], 0.0f), Vec4_Set(p[9], p[10], p[11], 1.0f));
    } else {
        transform.local = Mat44_Identity();
    }
    // Both branches replaced the local matrix, so the node is marked as changed afterwards.
    transform.node.Touch();
}

// The order matters: the controller and placement come first, then script data, pose and
// animation, then instance overrides, and only after those the world matrices, the script resets
// and the behaviour event. Children follow once their parent is done.
void goGameObject::Reset(bool full, bool recursive) {
    timeScale = 1.0f;
    eventCallback = nullptr;
    eventContext = nullptr;
    timeGroup = 0;
    if (controller != nullptr) controller->OnReset(full, recursive);
    const bool fromTemplate = parameters != nullptr && parameters->Kind() == kGoRecordTemplate;
    // Only an ownerless object returns to its record's placement. A child keeps its local matrix,
    // which attaching put into its parent's joint space.
    if (!fromTemplate && owner == nullptr) ResetTransformFromRecord();
    goGameObject_FlagModelClients(this);
    if (skeleton != nullptr) anmSkeleton_ResetVisibility(skeleton);
    goClient* animation = clientLists[kAnimationList];
    if (animation != nullptr) anmClient_ResetForObject(this, animation);
    // This first pass over the scripts only refills their data, ahead of the overrides; the reset
    // itself waits for the second pass below.
    for (goClient* c = clientLists[kScriptList]; c != nullptr; c = c->objectLink)
        goScriptClient_RefillData(c);
    if (skeleton != nullptr && !anmSkeleton_KeepsPoseOnReset(skeleton)) {
        anmSkeleton_ResetToBindPose(skeleton);
        anmClient_FlagPlayerStateOnReset(this);
    }
    if (animation != nullptr) goGameObject_StartAnimation(this);
    if (!fromTemplate) goGameObject_ApplyInstanceOverrides(this, full);
    // Runs after the bind pose, the animation start and the overrides, so the matrices reflect all
    // of them.
    if (skeleton != nullptr) anmSkeleton_UpdateWorldMatrices(skeleton, 1, 1);
    for (goClient* c = clientLists[kScriptList]; c != nullptr; c = c->objectLink) goScriptClient_Reset(c);
    // One event is queued for the whole object, however many behaviour clients it has, and none
    // when it has no such client.
    if (clientLists[kBehaviourList] != nullptr) {
        bhvrEvent event{};
        event.number = kGoEventReset;
        bhvrServer_QueueEvent(this, event);
    }
    if (!recursive) return;
    // The child list can hold clients that are not game objects, hence the test before the cast.
    // Both arguments are passed on, so the reset reaches the whole tree.
    for (goClient* c = clientLists[kChildObjectList]; c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) static_cast<goGameObject*>(c)->Reset(full, recursive);
}

// Clearing the pointer makes a second call do nothing.
void goGameObject::ReleaseReferences() {
    if (references != nullptr) goGameObject_ReleaseHandles(this);
    references = nullptr;
}

const char* goGameObject::GetControllerKindName() const {
    return goGameObjectController_KindName(controller != nullptr ? controller->kind : kGoControllerNull);
}

void goGameObject::GetModelWorldMatrix(Mat44* out, bool main) {
    Mat44 world;
    transform.GetWorldMatrixAs(&world, main);
    if (skeleton == nullptr) {
        *out = world;
        return;
    }
    Mat44 rootOffset;
    anmSkeleton_GetRootOffsetMatrix(skeleton, &rootOffset);
    // The product lands in the middle argument. The offset is the left factor, so it applies in
    // the object's space before the world matrix does.
    Mat44::Mul(rootOffset, *out, world);
}

const char* goGameObject::GetName() const {
    const goInstanceRecord* instance = goRecord_AsInstance(parameters);
    if (instance == nullptr) return "";
    // The name is a fixed-size field: one that fills it without a terminator is reported as ""
    // instead of being read past its end.
    return memchr(instance->name, '\0', sizeof instance->name) != nullptr ? instance->name : "";
}

// The pointer and its frame number are cleared under one lock, so code holding that lock never
// sees a cleared block paired with an old frame.
void goGameObject::ClearFrameBlock() {
    SpinLock_Acquire(&frameBlockLock, LockRank::kObjectFrameBlock);
    frameBlock = nullptr;
    frameBlockFrame = 0;
    SpinLock_Release(&frameBlockLock);
}

// The special-object list

int32_t goGameObject_SpecialCount() {
    return g_specialCount;
}

void goGameObject_ForEachSpecial(bool (*fn)(goGameObject* object, void* user), void* user) {
    PooledListNode* sentinel = SpecialSentinel();
    for (PooledListNode* node = sentinel->next; node != sentinel;) {
        // The next node is taken before the call, so fn may destroy the object it is given, which
        // frees that object's node. It must not destroy the object that follows. Objects entered
        // during the walk go to the head and are not visited.
        PooledListNode* next = node->next;
        if (!fn(static_cast<goGameObject*>(node->value), user)) return;
        node = next;
    }
}
