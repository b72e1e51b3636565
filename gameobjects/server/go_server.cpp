// The game-object server: contexts made, initialised (parents, registry, components), placed
// by the attach pass, and released.
#include "gameobjects/server/go_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_client_iterator.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_activation_sets.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/external_file_loader.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace {

// Counts the InitContext calls now running: 1 while a context initialises, 2 while a nested one is
// made inside it. It is one plain global rather than one per fiber, so code that switches fibers
// has to carry the value across through the two accessors below.
constinit int32_t g_goInitDepth = 0;
constinit goLoadingHooks g_goLoading{};

bool GuidIsZero(const Guid& g) {
    return g.w0 == 0 && g.w1 == 0 && g.w2 == 0 && g.w3 == 0;
}

// The destructor lowers the count on every way out of InitContext, including the early return when
// no slot is free.
struct InitDepthScope {
    InitDepthScope() { ++g_goInitDepth; }
    ~InitDepthScope() { --g_goInitDepth; }
};

bool InBlocks(svrContextBase* owner, const svrClient* object) {
    bool found = false;
    svrForEachComponent(owner->componentBlocks,
                        [&](svrClient* o, svrServerBase*, uint32_t) { found |= o == object; });
    return found;
}

// Every block that holds the context is one use of it: the first is the context's own count,
// each further one raises it, so that each holder's release is one release.
bool EnterBlocks(svrContextBase* owner, svrContextBase* context) {
    // A parent that already holds the context is refused here, so a GUID listed twice, or a parent
    // that is also the context it was made in, counts as one holder. A false answer also tells the
    // caller not to note the holder.
    if (owner == nullptr || owner == context || InBlocks(owner, context)) return false;
    if (!svrAddComponent(&owner->componentBlocks, context)) {
        tb::DebugPrintf("goServer: no block to enter a context in its parent\n");
        return false;
    }
    // The first holder becomes the owner and leaves the use count alone. With three parents the
    // count therefore rises by two, and three releases are needed before the context goes.
    if (context->componentOwner == nullptr)
        context->componentOwner = owner;
    else
        ++context->useCount;
    return true;
}

// The holder's slot, so that the context's last release finds its holders without a search. A
// holder of another server's slots was never this server's to clean.
void NoteHolder(const svrMultiContext& server, goServerContext* context, const svrContextBase* holder) {
    if (server.ContextAtSlot(holder->slotIndex) != holder) return;
    if (context->holderCount == kGoHoldersUnknown) return;
    // There are nine slots: up to eight parents, or the package's context in their place, plus the
    // context it was made in. A tenth holder turns the count into the unknown mark, and from then
    // on no slot is trusted or added.
    if (context->holderCount == std::size(context->holderSlots)) {
        TB_ASSERT(false, "goServer: a context entered more holders than it has parents");
        context->holderCount = kGoHoldersUnknown; // its last release searches every context
        return;
    }
    context->holderSlots[context->holderCount++] = holder->slotIndex;
}

bool SamePath(const GuidList& a, const GuidList& b) {
    if (a.count != b.count) return false;
    // The second bound keeps the loop inside the array when both lists carry the same count above
    // the capacity.
    for (uint32_t i = 0; i < a.count && i < kGuidListCapacity; ++i)
        if (!(a.entries[i] == b.entries[i])) return false;
    return true;
}

// The block is one count word followed directly by the GUIDs, 16 bytes each, so a path of three
// entries takes 52 bytes. An empty path and a failed allocation both give null. The context owns
// the block, and ReleaseContext frees it.
uint32_t* StorePath(const GuidList& path) {
    if (path.count == 0) return nullptr;
    const uint32_t count = path.count < kGuidListCapacity ? path.count : kGuidListCapacity;
    auto* block = static_cast<uint32_t*>(Mem_GlobalAlloc(4 + sizeof(Guid) * count, 16));
    if (block == nullptr) return nullptr;
    block[0] = count;
    std::memcpy(block + 1, path.entries, sizeof(Guid) * count);
    return block;
}

// The GUID that attach targets are compared with. An object made from an instance record answers
// with its template's GUID, one made straight from a template with that record's own. An instance
// without a template answers null and so can never be chosen as a parent by GUID.
const Guid* TemplateGuidOf(const goGameObject* object) {
    const goInstanceRecord* instance = goRecord_AsInstance(object->parameters);
    if (instance != nullptr)
        return instance->templateRecord != nullptr ? &instance->templateRecord->guid : nullptr;
    if (object->parameters != nullptr && object->parameters->Kind() == kGoRecordTemplate)
        return &reinterpret_cast<const goTemplateRecord*>(object->parameters)->guid;
    return nullptr;
}

bool SameHeap(const void* a, const void* b) {
    return Mem_FindHeap(a) == Mem_FindHeap(b);
}

// Looks through the active list only, and the first match in list order wins. The walk cannot be
// stopped from inside the callback, so later objects just return once one is found. A null
// sameHeapAs drops the heap condition.
goGameObject* FindTemplateHolder(goServerContext* context, const Guid& guid, const goGameObject* except,
                                 const void* sameHeapAs) {
    goGameObject* found = nullptr;
    context->ForEachObject(
        [&](goGameObject* other) {
            if (found != nullptr || other == except) return;
            const Guid* g = TemplateGuidOf(other);
            if (g == nullptr || !(*g == guid)) return;
            // Two loaded records can carry the same GUID. Inside one context only a holder whose
            // record lies in the same heap as the object's own record is taken.
            if (sameHeapAs != nullptr && !SameHeap(other->parameters, sameHeapAs)) return;
            // Never under one of its own descendants.
            if (other->IsDescendantOf(except)) return;
            found = other;
        },
        false);
    return found;
}

// The attach pass: each object goes under the object its record names by template GUID.
void AttachPass(goServerContext* context) {
    // The objects are gathered before any is moved, so that attaching and detaching never happens
    // during the walk over the active list.
    std::vector<goGameObject*> objects;
    context->ForEachObject([&](goGameObject* o) { objects.push_back(o); }, false);
    goGameObject* remembered[kGoDefaultAttachCapacity];
    int32_t rememberedCount = 0;
    auto* wad = static_cast<wadContext*>(context->ownerPackage);
    goServerContext* fallback = goServerContext_FindClientByName(wad, "CXT_Default");
    // The default group serves only contexts of its own package; one that belongs to another
    // package is ignored.
    if (fallback != nullptr && fallback->ownerPackage != context->ownerPackage) fallback = nullptr;

    for (goGameObject* object : objects) {
        const goInstanceRecord* own = goRecord_AsInstance(object->parameters);
        const Guid target = own != nullptr ? own->targetGuid : Guid{};
        // No target means the object stands at the root. Objects without an instance record end
        // here too, since their target is the empty GUID, and lose any parent they had.
        if (GuidIsZero(target)) {
            if (object->Parent() != nullptr) object->DetachFromParent();
            continue;
        }
        // An object already under a holder of the right template stays there, even if the search
        // below would find a different object with the same GUID.
        if (goGameObject* parent = object->Parent()) {
            const Guid* g = TemplateGuidOf(parent);
            if (g != nullptr && *g == target) continue;
        }
        if (goGameObject* other = FindTemplateHolder(context, target, object, object->parameters)) {
            goServer_AttachToParent(object, other);
            continue;
        }
        if (fallback == nullptr || fallback == context) continue; // left where it is
        // No heap is given here, so unlike the search in the object's own context this one accepts
        // a record from any heap.
        if (goGameObject* other = FindTemplateHolder(fallback, target, object, nullptr)) {
            goServer_AttachToParent(object, other);
            // Past 32 the object stays attached; it only misses the extra round of created events
            // at the end.
            if (rememberedCount < kGoDefaultAttachCapacity)
                remembered[rememberedCount++] = object;
            else
                tb::DebugPrintf("goServer: more than %d objects placed under CXT_Default in one context\n",
                                kGoDefaultAttachCapacity);
        }
    }
    // The created event goes out after the whole placing loop, so a handler sees its object, and
    // the others of the context, under their final parents.
    context->ForEachObject([](goGameObject* o) { goGameObject_SendEvent(o, kGoEventCreated); }, false);
    for (int32_t i = 0; i < rememberedCount; ++i) goGameObject_SendEvent(remembered[i], kGoEventCreated);
}

// InitContext casts a record to goInstanceRecord on the strength of this test, so all three
// conditions have to hold: this server, not a context, and the instance kind.
bool IsInstanceRecord(const svrClientParm* record) {
    return record->ServerId() == kGoServerId && !record->IsContext() && record->Kind() == kGoRecordInstance;
}

} // namespace

int32_t goServer_InitDepth() {
    return g_goInitDepth;
}

void goServer_SetInitDepth(int32_t depth) {
    g_goInitDepth = depth;
}

// The hooks are copied, so the caller's structure need not stay alive. Passing null clears both
// and loading no longer yields.
void goServer_SetLoadingHooks(const goLoadingHooks* hooks) {
    g_goLoading = hooks != nullptr ? *hooks : goLoadingHooks{};
}

// The time-slice check is asked last, so it is not called at all while a pooled object is being
// made. Without that hook the answer is true and the other questions are skipped.
bool goServer_LoadingYield() {
    if (g_goLoading.timeSliceCheck == nullptr) return true;
    if (goSpawnPool_CreatingObject()) return true;
    if (g_goLoading.creatingPooledObject != nullptr && g_goLoading.creatingPooledObject()) return true;
    return g_goLoading.timeSliceCheck();
}

goServer* goServer_Get() {
    // Tests may put another server under id 1.
    return dynamic_cast<goServer*>(svrGetServer(kGoServerId));
}

Guid goServer_GuidFromName(const char* name) {
    return wadContext::NameGuid(name);
}

// The sum wraps within the fourth word and carries into no other: 7 becomes 520, and 0xFFFFFFFF
// becomes 512.
Guid goServer_DerivedGuid(const Guid& guid) {
    Guid derived = guid;
    derived.w3 += 513;
    return derived;
}

// Answers with the one node that Find gives for the key. Several contexts can share a key, for
// instance when a prefab is placed twice; telling them apart takes the id path lookup below.
goServerContext* goServerContext_FindClientByKey(wadContext* wad, uint64_t key) {
    if (wad == nullptr) return nullptr;
    HashIdNode* node = wad->contextsByGuid.Find(key);
    return node != nullptr ? static_cast<goServerContext*>(node->value) : nullptr;
}

goServerContext* goServerContext_FindClientByGuid(wadContext* wad, const Guid& guid) {
    return goServerContext_FindClientByKey(wad, Guid_Hash(guid));
}

goServerContext* goServerContext_FindClientByName(wadContext* wad, const char* name) {
    return goServerContext_FindClientByGuid(wad, goServer_GuidFromName(name));
}

goServerContext* goServerContext_FindByIdPath(wadContext* wad, const GuidList& path) {
    if (wad == nullptr || path.count == 0 || path.count > kGuidListCapacity) return nullptr;
    // Only the last entry is hashed. For the path {A, B, C} the tree is entered at C's key, and
    // the whole path is then compared for each neighbour with that key, which settles both
    // repeated GUIDs and hash collisions. A context without a stored path has an empty list and
    // never matches, since an empty search path is refused above.
    const uint64_t key = Guid_Hash(path.entries[path.count - 1]);
    for (HashIdNode* n = wad->contextsByGuid.Find(key);
         n != nullptr && n != HashIdTree_Nil() && n->key == key; n = HashIdTree_Next(n)) {
        auto* context = static_cast<goServerContext*>(n->value);
        GuidList own;
        context->GetIdPath(&own);
        if (SamePath(own, path)) return context;
    }
    return nullptr;
}

goGameObject* goGameObject_FindObjectByIdPath(wadContext* wad, const GuidList& path) {
    if (wad == nullptr || path.count == 0 || path.count > kGuidListCapacity) return nullptr;
    const uint64_t key = Guid_Hash(path.entries[path.count - 1]);
    for (HashIdNode* n = wad->objectsByPath.Find(key); n != nullptr && n != HashIdTree_Nil() && n->key == key;
         n = HashIdTree_Next(n)) {
        auto* object = static_cast<goGameObject*>(n->value);
        GuidList own{};
        object->GetIdPath(&own);
        if (SamePath(own, path)) return object;
    }
    return nullptr;
}

// GUID paths have no registry, so this walks the server's clients in the package and works out
// each object's path. Counting goes on after the buffer is full: with five matches and a capacity
// of two, two are written and five is returned.
int32_t goServer_FindObjectsByGuidPath(wadContext* wad, const GuidList& path, void** out, int32_t capacity) {
    if (wad == nullptr || path.count == 0 || path.count > kGuidListCapacity) return 0;
    int32_t count = 0;
    svrClientIterator it(kGoServerId, wad, -1, true);
    while (svrClientList* client = it.Next()) {
        auto* c = static_cast<goClient*>(client);
        if (!c->IsGameObject()) continue;
        auto* object = static_cast<goGameObject*>(c);
        GuidList own{};
        object->GetGuidPath(&own);
        if (!SamePath(own, path)) continue;
        if (out != nullptr && count < capacity) out[count] = object;
        ++count;
    }
    return count;
}

// Adding and removing both pass the path the object has at the moment of the call, so a removal
// belongs before anything that changes that path.
void goGameObject_IndexByIdPath(goGameObject* object, bool add) {
    auto* wad = goGameObject_GetPackageContext(object);
    if (wad == nullptr) return;
    GuidList path{};
    object->GetIdPath(&path);
    wadContext::IndexGameObject(wad, object, path, add);
}

goServerContext* goGameObject_GetContext(const goGameObject* object) {
    goServer* server = goServer_Get();
    if (server == nullptr || object == nullptr) return nullptr;
    return static_cast<goServerContext*>(server->ContextAtSlot(object->ownerIndex));
}

// The number is used up context by context. With 3 and 4 active clients in two contexts, number 5
// skips the first and asks the second for its client 2.
goGameObject* goServer_GetObjectByIndex(uint32_t n) {
    goServer* server = goServer_Get();
    if (server == nullptr) return nullptr;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<goServerContext*>(server->activeContexts.entries[i]);
        if (n < context->active.count) return context->ObjectAt(n);
        n -= context->active.count;
    }
    return nullptr;
}

void goServer_MoveObjectTreeToCurrent(goGameObject* object) {
    goServer* server = goServer_Get();
    if (server == nullptr || object == nullptr) return;
    // Read before the move, which can change the object's owner index. The children are compared
    // with the context the tree has left, not with the one it enters.
    svrContextBase* from = server->ContextAtSlot(object->ownerIndex);
    server->MoveClientToCurrent(object);
    // Child objects that lived in the same context follow; other clients move into the context
    // now current on their own servers.
    for (goClient* c = object->clientLists[0]; c != nullptr;) {
        // The link is read first because moving the client may put it into other lists.
        goClient* next = c->objectLink;
        if (c->IsGameObject() && server->ContextAtSlot(c->ownerIndex) == from)
            goServer_MoveObjectTreeToCurrent(static_cast<goGameObject*>(c));
        c = next;
    }
    // These clients belong to other servers, so each is moved by its own server. They land in the
    // matching component contexts only if those are current there, which PushContext of this
    // server arranges.
    for (int32_t list = 1; list < kGoClientListCount; ++list) {
        for (goClient* c = object->clientLists[list]; c != nullptr;) {
            goClient* next = c->objectLink;
            if (svrServerBase* own = svrGetServer(c->ClientType())) own->MoveClientToCurrent(c);
            c = next;
        }
    }
}

void goGameObject_SendEvent(goGameObject* object, int32_t number) {
    if (object == nullptr || object->eventCallback == nullptr) return;
    bhvrEvent event{};
    event.number = number;
    object->eventCallback(object, event, object->eventContext);
}

// Server

goServer::goServer() : svrMultiContext(kGoServerId) {
    goActivationSets_Init(nullptr);
}

goServer::~goServer() = default;

// Turns a package's context record into the longer run-time form. The options come from bytes 24
// to 27 and the eight parents from bytes 28 to 155, which is why a record under 156 bytes is
// refused before anything is copied. The context's own GUID is not in the record; it is taken from
// the chunk header.
svrClientParm* goServer::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr || chunkHeader == nullptr) return nullptr;
    if (!record->IsContext()) return svrMultiContext::CreateClientParm(chunkHeader, record);
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    if (header->length < kGoContextRecordBytes) {
        tb::DebugPrintf("goServer: the context record '%.71s' has %u bytes, fewer than %u\n", header->name,
                        header->length, kGoContextRecordBytes);
        return nullptr;
    }
    auto* parm = static_cast<goContextParm*>(ExternalFileLoader_AllocKept(sizeof(goContextParm), 16));
    if (parm == nullptr) return nullptr;
    new (parm) goContextParm;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    // The two high bits are forced on and the rest of the word is kept: 0x80000001 becomes
    // 0x90000001. The top bit makes the word negative, which marks a context.
    parm->typeWord = record->typeWord | 0x90000000u;
    std::memcpy(&parm->options, bytes + 24, sizeof parm->options);
    std::memcpy(parm->parents, bytes + 28, sizeof parm->parents);
    std::memcpy(&parm->own, &header->guid, sizeof parm->own);
    parm->reserved = 0;
    return parm;
}

// Making a context current also makes its component contexts current on their own servers, so
// clients of those servers created meanwhile go to the same group. PopContext has to be called
// once for each push to undo both.
void goServer::PushContext(svrContextBase* context) {
    svrMultiContext::PushContext(context);
    if (context != nullptr) context->PushComponentContexts();
}

svrContextBase* goServer::PopContext() {
    svrContextBase* top = svrMultiContext::PopContext();
    if (top != nullptr) top->PopComponentContexts();
    return top;
}

namespace {

// A context's pools in order: objects, skeletons, joint data, small blocks.
struct PoolShape {
    uint32_t size;
    uint32_t alignment;
};
constexpr PoolShape kPoolSet[4] = {
    {sizeof(goGameObject), 16}, {kGoSkeletonBlockBytes, 16}, {kGoJointDataBlockBytes, 16}, {16, 8}};

// Larger blocks and stricter alignments are accepted as well. One missing pool fails the whole
// set.
bool FitsPoolSet(MemPool* const pools[4]) {
    for (int32_t i = 0; i < 4; ++i)
        if (pools[i] == nullptr || pools[i]->blockSize < kPoolSet[i].size ||
            pools[i]->alignment < kPoolSet[i].alignment)
            return false;
    return true;
}

} // namespace

// Finds the context its four pools: the set its package already has, else a new set made in the
// package, else pools of its own from the current heap. The first context of a package normally
// makes the set and later ones share it.
svrContextBase* goServer::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_GlobalAlloc(sizeof(goServerContext), 16);
    if (memory == nullptr) {
        tb::DebugPrintf("goServer: no memory for a context\n");
        return nullptr;
    }
    auto* context = new (memory) goServerContext(parm);
    wadContext* wad = wadCurrentContext();
    MemPool* pools[4] = {};
    const int32_t tracked = wad != nullptr ? wad->TrackedPools(1, pools, 4) : 0;
    if (tracked >= 4) {
        // All contexts of a package share its pools, but only the set made together below: a
        // set cut short by a full heap leaves pools of other sizes at the front of the list.
        if (!FitsPoolSet(pools)) std::fill(std::begin(pools), std::end(pools), nullptr);
    } else if (wad != nullptr) {
        for (int32_t i = 0; i < 4; ++i)
            pools[i] = wad->AllocTracked(1, kPoolSet[i].size, kPoolSet[i].alignment, 32);
        // An incomplete set is given up as a whole. A context then never mixes package pools with
        // its own, which a single ownsPools flag could not describe.
        if (!FitsPoolSet(pools)) std::fill(std::begin(pools), std::end(pools), nullptr);
    }
    // Testing the first pool is enough, because a set that does not fit was cleared in all four
    // places.
    if (pools[0] == nullptr) {
        // Outside a package (or when it has no heap) the context keeps pools of its own.
        HeapZone* heap = Mem_GetCurrentHeap();
        for (int32_t i = 0; i < 4; ++i)
            pools[i] = Mem_CreatePool(heap, kPoolSet[i].size, 32, 32, kPoolSet[i].alignment, 0, 0);
        context->ownsPools = 1;
    }
    context->objectPool = pools[0];
    context->skeletonPool = pools[1];
    context->jointDataPool = pools[2];
    context->smallPool = pools[3];
    if (context->objectPool == nullptr) {
        tb::DebugPrintf("goServer: no object pool for a context\n");
        DeleteContext(context);
        return nullptr;
    }
    return context;
}

void goServer::DeleteContext(svrContextBase* context) {
    if (context == nullptr) return;
    auto* go = static_cast<goServerContext*>(context);
    // Both the flag and the pointer are read before the destructor ends the context. The parm is
    // the first member of the stand-alone block, so freeing it also frees the request list and
    // every request.
    void* ownParm = go->ownsParm != 0 ? const_cast<goContextParm*>(go->Parm()) : nullptr;
    go->~goServerContext();
    Mem_GlobalFree(context);
    // Its component contexts went in its release: none reads its request any more.
    Mem_GlobalFree(ownParm);
}

namespace {

// A stand-alone context's parm, its request list and the requests, in one block.
struct StandaloneRequest {
    PooledListNode node;
    svrMultiClientParm parm;
};
struct StandaloneParm {
    goContextParm context;
    PooledListNode head;
};
// The requests start directly behind the parm, at block + 1, so its size has to leave them
// aligned.
static_assert(sizeof(StandaloneParm) % alignof(StandaloneRequest) == 0);

} // namespace

goServerContext* goServer_CreateStandalone(uint32_t firstWord, uint64_t nameHash,
                                           const PooledListNode* requests) {
    goServer* server = goServer_Get();
    if (server == nullptr) return nullptr;
    svrClientType kind{firstWord};
    if (!kind.IsContext() || kind.ServerId() != kGoServerId) {
        tb::DebugPrintf("goServer: a stand-alone record with the word 0x%08x is no context of server %u\n",
                        firstWord, kGoServerId);
        return nullptr;
    }
    // Every request with a record gets room, even one that is later skipped for not being a
    // context. Of three such requests with one skipped, two places are used and the third stays
    // empty.
    uint32_t count = 0;
    if (requests != nullptr)
        for (const PooledListNode* n = requests->next; n != requests; n = n->next)
            if (n->value != nullptr) ++count;
    const size_t bytes = sizeof(StandaloneParm) + sizeof(StandaloneRequest) * count;
    void* memory = Mem_GlobalAlloc(static_cast<uint32_t>(bytes), 16);
    if (memory == nullptr) {
        tb::DebugPrintf("goServer: no memory for a stand-alone context's record\n");
        return nullptr;
    }
    std::memset(memory, 0, bytes);
    auto* block = static_cast<StandaloneParm*>(memory);
    goContextParm* parm = new (&block->context) goContextParm;
    parm->typeWord = firstWord;
    // The GUID of its name: the same key a lookup by name makes.
    const auto high = static_cast<uint32_t>(nameHash >> 32), low = static_cast<uint32_t>(nameHash);
    // A hash of 0x1122334455667788 gives the words 0x11223344, 0x55667788, 0x11223344, 0x55667788.
    parm->own = Guid{high, low, high, low};
    auto* request = reinterpret_cast<StandaloneRequest*>(block + 1);
    PooledListNode* head = &block->head;
    head->next = head->prev = head; // no pool: the block owns every node
    if (requests != nullptr) {
        for (const PooledListNode* n = requests->next; n != requests; n = n->next) {
            // The same test as in the counting loop; if the two differed, the write position could
            // run past the end of the block.
            if (n->value == nullptr) continue;
            uint32_t word = 0;
            std::memcpy(&word, n->value, sizeof word);
            if (!svrClientType{word}.IsContext()) {
                tb::DebugPrintf("goServer: a component request 0x%08x is no stand-alone record; skipped\n",
                                word);
                continue;
            }
            StandaloneRequest& r = *request++;
            new (&r.parm) svrMultiClientParm;
            r.parm.typeWord = word;
            r.node.value = &r.parm;
            // Each node is linked in before the head, which is the tail of the circular list, so
            // components are made in the order of the requests.
            r.node.prev = head->prev;
            r.node.next = head;
            head->prev->next = &r.node;
            head->prev = &r.node;
        }
    }
    parm->children = head->next != head ? head : nullptr;
    svrClient* made = server->Create(parm, nullptr);
    // On failure the context never took the block over, so it is freed here. Once ownsParm is set
    // below, DeleteContext is the one to free it.
    if (made == nullptr) {
        Mem_GlobalFree(memory);
        return nullptr;
    }
    auto* context = static_cast<goServerContext*>(made);
    context->ownsParm = 1;
    // Not nested in a context being made: the package still finds it by name.
    auto* wad = static_cast<wadContext*>(context->ownerPackage);
    if (!context->inRegistry && wad != nullptr &&
        wad->contextsByGuid.Insert(context, Guid_Hash(parm->own)) != nullptr) {
        context->inRegistry = true;
        context->registryPackage = wad;
    }
    return context;
}

// Gives the context a slot, enters it in its parents and registry, makes its children with itself
// current, activates them and then places its objects. Only a lack of slots makes it fail; a
// missing parent or a child that cannot be made is passed over and the answer is still true. It
// runs recursively, as each nested context of this server is made through Create.
bool goServer::InitContext(svrContextBase* base, void* owner) {
    auto* context = static_cast<goServerContext*>(base);
    InitDepthScope depth;
    // Slot 0 is never handed out, since an index of 0 ends the free list; that leaves kSlotCount -
    // 1 usable slots.
    if (freeSlotHead == 0 || freeSlotHead >= kSlotCount) {
        tb::DebugPrintf("goServer: all %d context slots are in use\n", kSlotCount - 1);
        return false;
    }
    const uint16_t index = freeSlotHead;
    // A free slot stores the index of the next free one, so it has to be read before the context
    // pointer overwrites it. With the head at 5 and slot 5 holding 6, the context gets slot 5 and
    // the head becomes 6.
    freeSlotHead = static_cast<uint16_t>(contextSlots[index]);
    contextSlots[index] = reinterpret_cast<uint64_t>(context);
    context->slotIndex = index;
    wadContext* wad = wadCurrentContext();
    context->ownerPackage = wad;
    context->ownerIndex = 0;
    context->word16 = 0;
    const goContextParm* parm = context->Parm();

    // Nested in a context of the same package that is being initialised.
    svrContextBase* current = GetCurrentContext();
    if (current != nullptr && current->ownerPackage == wad && parm != nullptr) {
        GuidList path{};
        if (owner != nullptr) static_cast<goGameObject*>(owner)->GetGuidPath(&path);
        bool anyParent = false;
        int32_t entered = 0;
        for (const Guid& parentGuid : parm->parents) {
            if (GuidIsZero(parentGuid)) break;
            anyParent = true;
            // Parents are searched below the owner's path: with an owner at {A} and a parent P,
            // the context sought is the one at {A, P}. That keeps two placements of one prefab
            // apart, though their groups share GUIDs.
            GuidList wanted = path;
            if (!GuidList_Append(&wanted, parentGuid)) continue;
            goServerContext* parent = goServerContext_FindByIdPath(wad, wanted);
            if (parent == nullptr) {
                char text[kGuidTextSize];
                parentGuid.ToString(text);
                tb::DebugPrintf(
                    "goServer: no parent context %s for a context of '%s'; it is not entered there\n", text,
                    wad != nullptr ? wad->ChunkName() : "(no package)");
                continue;
            }
            if (EnterBlocks(parent, context)) {
                NoteHolder(*this, context, parent);
                ++entered;
            }
        }
        // A context no parent holds would outlive its package: the package's own context keeps it.
        if ((!anyParent || entered == 0) && wad != nullptr) {
            auto* own = static_cast<svrContextBase*>(wad->GetGoContext());
            if (own != nullptr && own != context && EnterBlocks(own, context))
                NoteHolder(*this, context, own);
        }
        // The path and the registry entry are set before any child is made, because nested
        // contexts find this one as their parent through both.
        GuidList ownPath = path;
        if (GuidList_Append(&ownPath, parm->own)) context->idPath = StorePath(ownPath);
        if (wad != nullptr && wad->contextsByGuid.Insert(context, Guid_Hash(parm->own)) != nullptr) {
            context->inRegistry = true;
            context->registryPackage = wad;
        }
    }

    // Package data can nest contexts without end: past the current-context stack, a context's
    // children are not made.
    const bool tooDeep = parm != nullptr && parm->children != nullptr && StackDepth() >= kStackDepth;
    if (tooDeep)
        tb::DebugPrintf("goServer: contexts of '%s' nest deeper than %d; the children of one are not made\n",
                        wad != nullptr ? wad->ChunkName() : "(no package)", kStackDepth);
    if (parm != nullptr && parm->children != nullptr && !tooDeep) {
        PushContext(context);
        {
            // Clients wait here until all of them exist, so that none is activated while records
            // beside it are still to be made.
            std::vector<svrClient*> pending;
            const PooledListNode* head = parm->children;
            for (const PooledListNode* node = head->next; node != head; node = node->next) {
                const auto* record = static_cast<const svrClientParm*>(node->value);
                if (record == nullptr) continue;
                svrServerBase* server = svrGetServer(record->ServerId());
                if (server == nullptr) continue;
                Guid key{};
                if (IsInstanceRecord(record)) {
                    const auto* instance = reinterpret_cast<const goInstanceRecord*>(record);
                    GuidList path{};
                    if (owner != nullptr) static_cast<goGameObject*>(owner)->GetGuidPath(&path);
                    GuidList_Append(&path, instance->id);
                    // An object already present under this path is taken into this context with
                    // its children instead of being made a second time. This comes before the flag
                    // test below, so an instance that is not to be made here is still moved when
                    // it exists.
                    if (goGameObject* existing = goGameObject_FindObjectByIdPath(wad, path)) {
                        if (goGameObject_GetContext(existing) != context)
                            goServer_MoveObjectTreeToCurrent(existing);
                        continue;
                    }
                    if ((instance->flags & (1u << 11)) != 0) continue;
                    // The GUID that further clients of this object are looked up by: the
                    // template's when the flag is set and there is a template, else the instance's
                    // own id. For records of other kinds it stays zero, and no further clients are
                    // made.
                    key = (instance->flags & kGoFlagIdPathIsGuidPath) != 0 &&
                                  instance->templateRecord != nullptr
                              ? instance->templateRecord->guid
                              : instance->id;
                }
                svrClient* made = server->Create(record, owner);
                if (made == nullptr) continue;
                if (record->IsContext()) {
                    auto* nested = static_cast<svrContextBase*>(made);
                    if (EnterBlocks(context, nested) && server == this)
                        NoteHolder(*this, static_cast<goServerContext*>(nested), context);
                    // A component context becomes current on its own server at once, so later
                    // records of the list for that server go into it. A nested context of this
                    // server is not pushed, as it would take this one's place as the current
                    // context.
                    if (nested->ServerId() != kGoServerId) server->PushContext(nested);
                    continue;
                }
                pending.push_back(made);
                // An abort stops further creation only. The context is still popped, the clients
                // made so far are still activated, and the method still answers true.
                if (context->CreationAborted()) break;
                if (!GuidIsZero(key)) {
                    const Guid derived = goServer_DerivedGuid(key);
                    // The owner handed on is the object itself, not its server-client part.
                    wadContext::CreateClientsFromGuid(wad, &derived, goServer_ObjectOf(made));
                }
            }
            PopContext();
            // Activation runs with the outer context current again, and in the order of creation.
            for (svrClient* client : pending)
                if (svrServerBase* server = svrGetServer(client->ServerId())) server->Activate(client);
        }
    }
    // This has to follow the activation, since the pass looks only at active objects.
    AttachPass(context);
    const uint32_t made = context->active.count + context->inactive.count;
    if (made != 0)
        tb::DebugPrintf("goServer: %u game objects in a context of '%s'\n", made,
                        wad != nullptr ? wad->ChunkName() : "(no package)");
    return true;
}

bool goServer::ReleaseContext(svrContextBase* base) {
    auto* context = static_cast<goServerContext*>(base);
    // Sent on every release, also on one that merely lowers the use count, so a handler cannot
    // take it as the end of the context.
    context->SendEvent(kGoEventReleased);
    if (context->useCount > 1) return svrMultiContext::ReleaseContext(context);
    if (context->inRegistry && context->registryPackage != nullptr) {
        HashIdTree& registry = context->registryPackage->contextsByGuid;
        const uint64_t key = Guid_Hash(context->Parm()->own);
        // Contexts with equal GUIDs share the key, so the node is picked by its pointer. The loop
        // ends right after the erase, as the erased node cannot be stepped from.
        for (HashIdNode* n = registry.Find(key); n != nullptr && n != HashIdTree_Nil() && n->key == key;
             n = HashIdTree_Next(n)) {
            if (n->value != context) continue;
            registry.Erase(n);
            break;
        }
        context->inRegistry = false;
    }
    Mem_GlobalFree(context->idPath);
    // Cleared because the destructor frees the path too.
    context->idPath = nullptr;
    // A context nested under several parents, or held by its package as well, may still sit in
    // another holder's blocks when its last release comes (a refused load releases the package
    // first): it leaves them all, or that holder's own release would reach it after it is gone.
    // A holder that went first left its slot free or to another context, whose blocks do not
    // name this one.
    if (context->holderCount == kGoHoldersUnknown) {
        for (svrContextArray* array : {&activeContexts, &inactiveContexts})
            for (int32_t i = 0; i < array->count; ++i)
                if (array->entries[i] != context)
                    svrRemoveComponent(&array->entries[i]->componentBlocks, context);
    } else {
        for (uint8_t i = 0; i < context->holderCount; ++i)
            if (svrContextBase* holder = ContextAtSlot(context->holderSlots[i]))
                svrRemoveComponent(&holder->componentBlocks, context);
    }
    context->holderCount = 0;
    const uint32_t active = context->active.count, all = active + context->inactive.count;
    if (all != 0)
        tb::DebugPrintf(
            "goServer: %u game objects (%u active) released with a context of '%s'\n", all, active,
            context->ownerPackage != nullptr ? static_cast<wadContext*>(context->ownerPackage)->ChunkName()
                                             : "(no package)");
    return svrMultiContext::ReleaseContext(context);
}

// When the base class refuses, the context has not changed state, so neither the event is sent nor
// are its static instances hidden.
bool goServer::OnContextDeactivate(svrContextBase* base) {
    if (!svrMultiContext::OnContextDeactivate(base)) return false;
    static_cast<goServerContext*>(base)->SendEvent(kGoEventDeactivated);
    StaticInstanceTable_ShowContext(base, false);
    return true;
}

bool goServer::OnContextActivate(svrContextBase* base) {
    auto* context = static_cast<goServerContext*>(base);
    // While a package is being activated, a context governed by the activation sets declines, and
    // its package coming up does not show it. Any later activation passes this test.
    if (svrActivatingPackage != 0 && context->Parm() != nullptr &&
        (context->Parm()->options & kGoContextShownBySets) != 0)
        return false;
    if (!svrMultiContext::OnContextActivate(base)) return false;
    // Kept shown while something re-adds it each frame; the flush's own activations do not count.
    if (context->Parm() != nullptr && (context->Parm()->options & kGoContextShownBySets) != 0 &&
        !goActivationSets_InFlush())
        goActivationSets_AddShown(context);
    context->SendEvent(kGoEventActivated);
    StaticInstanceTable_ShowContext(base, true);
    return true;
}

void goServer_ReleasePackageContexts(wadContext* wad) {
    goServer* server = goServer_Get();
    if (server == nullptr || wad == nullptr) return;
    // The contexts are copied out first, since deactivating and destroying them changes the arrays
    // they are listed in.
    std::vector<svrContextBase*> left;
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == wad) left.push_back(array->entries[i]);
    if (left.empty()) return;
    tb::DebugPrintf("goServer: %zu game-object contexts of '%s' outlived its contexts; they go with it\n",
                    left.size(), wad->ChunkName());
    // They hold each other no longer; each goes once.
    for (svrContextBase* context : left) {
        // Every pair is unlinked before any context is destroyed, so that releasing one cannot
        // reach another that has already gone. The owner is cleared only where it was the context
        // just unlinked.
        for (svrContextBase* other : left) {
            if (svrRemoveComponent(&context->componentBlocks, other) && other->componentOwner == context)
                other->componentOwner = nullptr;
        }
    }
    svrImmediateScope immediate;
    for (svrContextBase* context : left) {
        // A context with three holders has a use count of 3, and one Destroy would only lower it.
        // Setting both counts to 1 makes the single Deactivate and the single Destroy below the
        // last ones.
        context->useCount = 1;
        if (context->IsActive()) {
            context->activationCount = 1;
            server->Deactivate(context);
        }
        if (!server->Destroy(context))
            tb::DebugPrintf("goServer: a context of '%s' could not be destroyed with it\n", wad->ChunkName());
    }
}
