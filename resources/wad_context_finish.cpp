// Finishing a load: deferred GUID-path references, the GUID-path indexes, the named-object map,
// the physics-link dictionary and the effect-parameter index.
#include "resources/wad_context.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_finish.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// One collected object with the 64-bit key it will be found under. FinishLoad sorts these pairs by
// key and then splits them into the package's parallel namedKeys and namedObjects arrays.
struct NamedPair {
    void* object;
    uint64_t key;
};

// Process-wide scratch state for the one package being collected. The pair buffer comes from
// malloc, not from a package's heap, so it outlives packages and is reused from load to load until
// wadReleaseCollection frees it.
struct Collection {
    NamedPair* pairs; // kWadCollectionCapacity entries, made on first use
    uint32_t count;
    uint32_t dropped;
    wadContext* collecting;
};
constinit Collection g_collection{};

// The GUID-path and effect-parameter trees draw their nodes from one shared fixed pool. The code
// here asks this before each Insert and leaves the entry out of the index when no node is free.
bool HasNodeRoom() {
    const FixedBlockPool* pool = HashIdNodePool_Get();
    return pool != nullptr && pool->freeHead != nullptr;
}

// Null for a null client and also while the game objects have not installed the hook, so callers
// must cope with a client that has no object.
void* GameObjectOf(svrClient* client) {
    const WadObjectHooks& hooks = Wad_GetObjectHooks();
    return hooks.clientGameObject != nullptr && client != nullptr ? hooks.clientGameObject(client) : nullptr;
}

// The output is reset first, so without an object or a hook the caller holds an empty path.
// Callers that ignore the answer rely on this.
bool GuidPathOf(void* object, GuidList* out) {
    *out = GuidList{};
    const WadObjectHooks& hooks = Wad_GetObjectHooks();
    return object != nullptr && hooks.objectGuidPath != nullptr && hooks.objectGuidPath(object, out);
}

/// The package's heap on top of the heap stack, its in-use mark lifted while the scope lasts.
class ScopedMarkedHeap {
public:
    explicit ScopedMarkedHeap(HeapZone* heap)
        : heap_(heap), mark_(heap != nullptr ? heap->flags & kZF_InUse : 0), scoped_(heap) {
        // Only the in-use bit is touched, and mark_ keeps its earlier state. The destructor ORs
        // that back, so a heap that was not marked before stays unmarked, and a null heap is left
        // alone.
        if (heap_ != nullptr) heap_->flags &= ~kZF_InUse;
    }
    ~ScopedMarkedHeap() {
        if (heap_ != nullptr) heap_->flags |= mark_;
    }
    ScopedMarkedHeap(const ScopedMarkedHeap&) = delete;
    ScopedMarkedHeap& operator=(const ScopedMarkedHeap&) = delete;

private:
    HeapZone* heap_;
    uint32_t mark_;
    ScopedHeap scoped_;
};

// Writes the target into each consecutive 8-byte slot of the record. A run of 3 starting at
// address A fills A, A+8 and A+16.
void PatchRun(const WadDeferredRef& ref, void* target) {
    auto* slot = static_cast<uint8_t*>(ref.patchAddress);
    for (uint32_t i = 0; i < ref.run; ++i) std::memcpy(slot + 8 * i, &target, sizeof target);
}

} // namespace

// Deferred references

bool wadContext::TrackClient(svrClient* owner, const char* relativePath, const char* prefixPath,
                             void* patchAddress, bool add) {
    referencesResolved = 0;
    if (!add) {
        for (uint32_t i = 0; i < deferredCount; ++i) {
            if (deferredRefs[i].patchAddress != patchAddress) continue;
            Mem_GlobalFree(deferredRefs[i].prefixPath);
            // The last record fills the gap, so nothing is shifted but the order of the records
            // changes. If the match is itself the last one it is assigned to itself, and the lower
            // count alone drops it.
            deferredRefs[i] = deferredRefs[--deferredCount];
            return true;
        }
        return false;
    }
    if (relativePath == nullptr || patchAddress == nullptr) return false;
    // From here on the record array and the prefix copy are allocated in the package's own heap.
    ScopedMarkedHeap scoped(scope.heap);
    char* prefixCopy = nullptr;
    if (prefixPath != nullptr && prefixPath[0] != '\0') {
        const size_t length = std::strlen(prefixPath);
        prefixCopy = static_cast<char*>(Mem_GlobalAlloc(length + 1, 16));
        if (prefixCopy == nullptr) return false;
        std::memcpy(prefixCopy, prefixPath, length + 1);
    }
    // Neighbouring pointers that name the same client share one record. A record at address A with
    // run 2 covers A and A+8, so a reference for A+16 with the same owner and path (case ignored)
    // only raises the run to 3. The new prefix copy is then not needed and is freed.
    if (deferredCount > 0) {
        WadDeferredRef& last = deferredRefs[deferredCount - 1];
        if (last.owner == owner && last.run < kWadDeferredRunMax &&
            strcasecmp(last.relativePath, relativePath) == 0 &&
            static_cast<uint8_t*>(last.patchAddress) + 8 * last.run == patchAddress) {
            ++last.run;
            Mem_GlobalFree(prefixCopy);
            return true;
        }
    }
    // Made on the first reference and at full capacity, so the array never has to grow or move
    // while references are being added.
    if (deferredRefs == nullptr) {
        deferredRefs =
            static_cast<WadDeferredRef*>(Mem_GlobalAlloc(sizeof(WadDeferredRef) * kWadDeferredRefMax, 16));
        if (deferredRefs == nullptr) {
            Mem_GlobalFree(prefixCopy);
            return false;
        }
    }
    if (deferredCount >= kWadDeferredRefMax) {
        tb::DebugPrintf("wadContext '%s': more than %u deferred references; one is left unresolved\n", name,
                        kWadDeferredRefMax);
        Mem_GlobalFree(prefixCopy);
        return false;
    }
    WadDeferredRef& ref = deferredRefs[deferredCount++];
    ref.owner = owner;
    // Only the pointer is kept, unlike the prefix, which is copied. The caller's relative path
    // must stay readable until ResolveDeferredRefs has parsed it.
    ref.relativePath = relativePath;
    ref.prefixPath = prefixCopy;
    ref.patchAddress = patchAddress;
    ref.hasPrefix = prefixCopy != nullptr ? 1 : 0;
    ref.run = 1;
    return true;
}

namespace {

/// The client a reference names: under the prefix path, else under the owner object's path,
/// else under the relative path alone.
svrClient* FindReferenced(wadContext* ctx, void* ownerObject, const GuidList& base, int32_t kind,
                          const GuidList& relative, const char* prefixPath) {
    svrClient* target = nullptr;
    // A prefix that does not parse is no error: the search goes on with the owner's path.
    if (prefixPath != nullptr) {
        GuidList prefix;
        if (GuidList_Parse(&prefix, prefixPath))
            target = wadContext::FindByGuidPath(ctx, ownerObject, GuidList_Concat(prefix, relative), kind);
    }
    // An owner without a path is skipped here, since joining an empty base would only repeat the
    // lookup that follows.
    if (target == nullptr && base.count > 0)
        target = wadContext::FindByGuidPath(ctx, ownerObject, GuidList_Concat(base, relative), kind);
    if (target == nullptr) target = wadContext::FindByGuidPath(ctx, ownerObject, relative, kind);
    return target;
}

} // namespace

void wadContext::ResolveDeferredRefs() {
    svrClient* previousOwner = nullptr;
    int32_t kind = -1;
    void* ownerObject = nullptr;
    GuidList base{};
    for (uint32_t i = 0; i < deferredCount; ++i) {
        WadDeferredRef& ref = deferredRefs[i];
        // Owner data is worked out again only when the owner changes. References of one owner
        // usually gain from being recorded one after another, but the result does not depend on
        // it.
        if (i == 0 || ref.owner != previousOwner) {
            previousOwner = ref.owner;
            // A reference resolves only to a client of the owner's own server. Without an owner
            // the kind is -1, which FindByGuidPath takes as any server.
            kind = ref.owner != nullptr ? ref.owner->ServerId() : -1;
            ownerObject = GameObjectOf(ref.owner);
            GuidPathOf(ownerObject, &base);
        }
        GuidList relative;
        // A bad path costs only its own reference: the slots keep what they held, the prefix copy
        // is freed and the loop goes on.
        if (!GuidList_Parse(&relative, ref.relativePath)) {
            tb::DebugPrintf("wadContext '%s': the GUID path '%.120s' does not parse\n", name,
                            ref.relativePath);
            Mem_GlobalFree(ref.prefixPath);
            ref.prefixPath = nullptr;
            continue;
        }
        svrClient* target =
            FindReferenced(this, ownerObject, base, kind, relative, ref.hasPrefix ? ref.prefixPath : nullptr);
        Mem_GlobalFree(ref.prefixPath);
        ref.prefixPath = nullptr;
        // When nothing is found the slots are left untouched, so they keep the value they had
        // before the load finished.
        if (target != nullptr) PatchRun(ref, target);
    }
    referencesResolved = 1;
    // The record array itself is kept for later references; FreeFinishState releases it. The
    // prefix copies are already gone, and with the count at 0 nothing visits them again.
    deferredCount = 0;
}

// Runs the same search as ResolveDeferredRefs but records and patches nothing. An empty prefix
// counts as none, as it does in TrackClient.
svrClient* wadContext::ResolveClientPath(svrClient* owner, const char* relativePath, const char* prefixPath) {
    GuidList relative;
    if (relativePath == nullptr || !GuidList_Parse(&relative, relativePath)) return nullptr;
    void* ownerObject = GameObjectOf(owner);
    GuidList base{};
    GuidPathOf(ownerObject, &base);
    return FindReferenced(this, ownerObject, base, owner != nullptr ? owner->ServerId() : -1, relative,
                          prefixPath != nullptr && prefixPath[0] != '\0' ? prefixPath : nullptr);
}

// GUID-path indexes

int32_t wadContext::IndexClient(wadContext* ctx, svrClient* client, bool add) {
    GuidList path{};
    const WadObjectHooks& hooks = Wad_GetObjectHooks();
    // A client without an id path cannot be in the index, so adding it does nothing and answers 0,
    // while removing it answers 1.
    if (hooks.clientIdPath == nullptr || !hooks.clientIdPath(client, &path)) return add ? 0 : 1;
    return IndexClientPath(ctx, client, path, add);
}

int32_t wadContext::IndexClientPath(wadContext* ctx, svrClient* client, const GuidList& path, bool add) {
    return IndexClientHash(ctx, client, GuidList_Hash(path), add);
}

int32_t wadContext::IndexClientHash(wadContext* ctx, svrClient* client, uint64_t hash, bool add) {
    if (ctx == nullptr || client == nullptr) return add ? 0 : 1;
    HashIdNode* node = ctx->clientsByPath.Find(hash);
    // Several clients may share one path hash, so the walk passes over neighbours with the same
    // key until it meets this very client. Adding a client twice under one hash therefore keeps a
    // single entry.
    for (; node != nullptr && node != HashIdTree_Nil() && node->key == hash; node = HashIdTree_Next(node)) {
        if (node->value != client) continue;
        // The function returns straight after the erase, so the walk never steps on from a node
        // that has left the tree.
        if (!add) ctx->clientsByPath.Erase(node);
        return 0;
    }
    if (!add) return 1;
    if (HasNodeRoom()) ctx->clientsByPath.Insert(client, hash);
    return 0;
}

void wadContext::IndexGameObject(wadContext* ctx, void* object, const GuidList& path, bool add) {
    if (ctx == nullptr || object == nullptr || path.count == 0) return;
    // The key covers only the last GUID of the path. Objects at different paths that end in the
    // same GUID share it, and FindGameObjectByPath tells them apart by comparing whole paths.
    const uint64_t key = Guid_Hash(GuidList_Last(path));
    HashIdNode* node = ctx->objectsByPath.Find(key);
    for (; node != nullptr && node != HashIdTree_Nil() && node->key == key; node = HashIdTree_Next(node)) {
        if (node->value != object) continue;
        if (!add) ctx->objectsByPath.Erase(node);
        return;
    }
    if (add && HasNodeRoom()) ctx->objectsByPath.Insert(object, key);
}

svrClient* wadContext::FindByGuidPath(wadContext* ctx, void* ownerObject, const GuidList& path,
                                      int32_t kind) {
    if (ctx == nullptr) return nullptr;
    const uint64_t hash = GuidList_Hash(path);
    svrClient* first = nullptr;
    svrClient* sameObject = nullptr;
    for (HashIdNode* node = ctx->clientsByPath.Find(hash);
         node != nullptr && node != HashIdTree_Nil() && node->key == hash; node = HashIdTree_Next(node)) {
        auto* client = static_cast<svrClient*>(node->value);
        if (kind >= 0 && client->ServerId() != kind) continue;
        if (first == nullptr) first = client;
        // A client on the owner's own game object wins over the others. With matches A (another
        // object), B and C (both the owner's) in tree order the answer is C, the last of the
        // owner's; without an owner object it is A, the first match. Only hashes are compared, not
        // the paths themselves.
        if (ownerObject != nullptr && GameObjectOf(client) == ownerObject) sameObject = client;
    }
    return sameObject != nullptr ? sameObject : first;
}

// Answers the first match in tree order, with no preference for an object. A negative kind or
// subKind switches that test off.
svrClient* wadContext::FindByGuidPathHash(wadContext* ctx, uint64_t hash, int32_t kind, int32_t subKind) {
    if (ctx == nullptr) return nullptr;
    for (HashIdNode* node = ctx->clientsByPath.Find(hash);
         node != nullptr && node != HashIdTree_Nil() && node->key == hash; node = HashIdTree_Next(node)) {
        auto* client = static_cast<svrClient*>(node->value);
        if (kind >= 0 && client->ServerId() != kind) continue;
        if (subKind >= 0 && client->Kind() != subKind) continue;
        return client;
    }
    return nullptr;
}

void* wadContext::FindGameObjectByPath(wadContext* ctx, const GuidList& path) {
    if (ctx == nullptr || path.count == 0) return nullptr;
    const uint64_t key = Guid_Hash(GuidList_Last(path));
    for (HashIdNode* node = ctx->objectsByPath.Find(key);
         node != nullptr && node != HashIdTree_Nil() && node->key == key; node = HashIdTree_Next(node)) {
        GuidList own;
        // The object's current path is asked for and compared in full, because the key stands only
        // for the last GUID.
        if (GuidPathOf(node->value, &own) && GuidList_Equals(own, path)) return node->value;
    }
    return nullptr;
}

// The answer may be a game object, a client or the address of an effect parameter's data, tried in
// that order in a package before its dependencies. The caller has to know which one its key stands
// for.
void* wadContext::FindClientByKey(wadContext* ctx, uint64_t key, wadContext** wad) {
    struct Search {
        static void* In(wadContext* c, uint64_t k, wadContext** w, int32_t depth) {
            if (c == nullptr) return nullptr;
            if (HashIdNode* n = c->objectsByPath.Find(k)) {
                if (w != nullptr) *w = c;
                return n->value;
            }
            if (HashIdNode* n = c->clientsByPath.Find(k)) {
                if (w != nullptr) *w = c;
                return n->value;
            }
            if (HashIdNode* n = c->effectParms.Find(k)) {
                // For an effect parameter the package is reported as null although a value was
                // found, so a null `wad` does not by itself mean a miss.
                if (w != nullptr) *w = nullptr;
                return n->value;
            }
            // No visited packages are remembered, so this depth limit is what ends a cycle of
            // dependencies. A package reached by two routes can be searched twice.
            if (depth >= kWadDependencyCount) return nullptr;
            // The loop stops at the first empty slot, so a dependency behind a gap would not be
            // searched.
            for (int32_t i = 0; i < kWadDependencyCount && c->dependencies[i] != nullptr; ++i)
                if (void* found = In(c->dependencies[i], k, w, depth + 1)) return found;
            return nullptr;
        }
    };
    if (wad != nullptr) *wad = nullptr;
    return Search::In(ctx, key, wad, 0);
}

// Named-object map

void wadSetCollectingWad(wadContext* wad) {
    g_collection.count = 0;
    g_collection.dropped = 0;
    g_collection.collecting = wad;
}

wadContext* wadGetCollectingWad() {
    return g_collection.collecting;
}

uint32_t wadCollectedCount() {
    return g_collection.count;
}

void wadCollectNamedObjectKey(wadContext* ctx, void* object, uint64_t key) {
    // The null test matters between loads: `collecting` is null then, and a null ctx would
    // otherwise match it.
    if (ctx == nullptr || ctx != g_collection.collecting) return;
    if (g_collection.pairs == nullptr) {
        g_collection.pairs = static_cast<NamedPair*>(std::malloc(sizeof(NamedPair) * kWadCollectionCapacity));
        if (g_collection.pairs == nullptr) return;
    }
    if (g_collection.count >= kWadCollectionCapacity) {
        // The counter keeps running, but only the first dropped object of a collection is logged,
        // so an overfull load does not flood the output.
        if (g_collection.dropped++ == 0)
            tb::DebugPrintf(
                "wadCollectNamedObject: more than %u named objects in one load; the rest are not indexed\n",
                kWadCollectionCapacity);
        return;
    }
    g_collection.pairs[g_collection.count++] = {object, key};
}

void wadCollectNamedObject(wadContext* ctx, void* object) {
    const WadObjectHooks& hooks = Wad_GetObjectHooks();
    const char* objectName = hooks.objectName != nullptr ? hooks.objectName(object) : nullptr;
    if (objectName == nullptr || std::strlen(objectName) < 2) return;
    // The first two characters of the name are not part of the key: "ab_door" is stored under the
    // hash of "_door", ignoring case. Lookups must build their key the same way. The length test
    // above keeps the skip within the string.
    wadCollectNamedObjectKey(ctx, object, StringHash64NoCase(objectName + 2));
}

// Frees the buffer and also ends a running collection. The next object collected after a new
// wadSetCollectingWad makes a new buffer.
void wadReleaseCollection() {
    std::free(g_collection.pairs);
    g_collection = Collection{};
}

uint32_t wadContext::FindNamedObject(wadContext* ctx, uint64_t key, void* const** first) {
    *first = nullptr;
    if (ctx == nullptr || ctx->namedCount == 0) return 0;
    const uint64_t* begin = ctx->namedKeys;
    const uint64_t* end = begin + ctx->namedCount;
    // Needs the keys in the ascending order FinishLoad gives them. With keys {3, 7, 7, 9} and key
    // 7, low is index 1 and high is index 3, so the answer is 2 and `first` points at
    // namedObjects[1].
    const uint64_t* low = std::lower_bound(begin, end, key);
    const uint64_t* high = std::upper_bound(low, end, key);
    if (low == high) return 0;
    *first = ctx->namedObjects + (low - begin);
    return static_cast<uint32_t>(high - low);
}

void* wadContext::FindFirstNamedObject(wadContext* ctx, uint64_t key, bool any) {
    void* const* first = nullptr;
    const uint32_t count = FindNamedObject(ctx, key, &first);
    const WadObjectHooks& hooks = Wad_GetObjectHooks();
    for (uint32_t i = 0; i < count; ++i) {
        if (any) return first[i];
        // Unless `any` is set, an object counts only if bit 0 of its flags is set. Without the
        // flags hook no object qualifies and the answer is null.
        if (hooks.objectFlags != nullptr && (hooks.objectFlags(first[i]) & 1) != 0) return first[i];
    }
    return nullptr;
}

// Physics links

bool wadContext::QueuePhysicsLink(void* collisionClient, const void* linkEntry) {
    if (!linkQueueEnabled || linkEntry == nullptr) return false;
    if (linkCount == linkCapacity) {
        // The capacity goes 17, 34, 68 and so on. The old queue is freed only after its links are
        // copied, so a failed allocation refuses the new link but keeps those already queued.
        const uint32_t grown = linkCapacity == 0 ? 17 : linkCapacity * 2;
        ScopedHeap scoped(scope.heap);
        auto* bigger =
            static_cast<WadPhysicsLink*>(Mem_GlobalAlloc(uint64_t(grown) * sizeof(WadPhysicsLink), 16));
        if (bigger == nullptr) return false;
        if (linkQueue != nullptr)
            std::memcpy(bigger, linkQueue, uint64_t(linkCount) * sizeof(WadPhysicsLink));
        Mem_GlobalFree(linkQueue);
        linkQueue = bigger;
        linkCapacity = grown;
    }
    // The entry is kept by pointer and its hash is read only in ResolvePhysicsLinks, so it must
    // stay in place until then.
    linkQueue[linkCount++] = {collisionClient, linkEntry};
    return true;
}

const WadPhysicsLinkObjects* wadContext::FindPhysicsLink(void* ownerObject, uint64_t targetHash) const {
    if (linkDictionary == nullptr) return nullptr;
    // The key has to be built exactly as ResolvePhysicsLinks builds it: object address first,
    // target hash second.
    return linkDictionary->Find(DictKey128{reinterpret_cast<uint64_t>(ownerObject), targetHash});
}

void wadContext::ResolvePhysicsLinks() {
    const uint32_t count = linkCount;
    if (count > 0) {
        ScopedHeap scoped(scope.heap);
        // Sizes the table so that the links fill at most about 70 percent of it. For 10 links this
        // gives 14.28, cut to a last index of 14, which means 15 slots.
        const uint64_t lastIndex = static_cast<uint64_t>(static_cast<float>(count) * 1.4285715f);
        using Dictionary = FixedDictionary<DictKey128, WadPhysicsLinkObjects>;
        linkSlots =
            static_cast<Dictionary::Slot*>(Mem_GlobalAlloc((lastIndex + 1) * sizeof(Dictionary::Slot), 16));
        void* dictionaryMemory = Mem_GlobalAlloc(sizeof(Dictionary), 16);
        auto** noted = static_cast<void**>(Mem_GlobalAlloc(uint64_t(count) * sizeof(void*), 16));
        // Any one failure gives up all three blocks. linkDictionary is then not set by this call,
        // and the queue is still dropped below.
        if (linkSlots == nullptr || dictionaryMemory == nullptr || noted == nullptr) {
            tb::DebugPrintf("wadContext '%s': no memory for the physics-link dictionary\n", name);
            Mem_GlobalFree(linkSlots);
            Mem_GlobalFree(dictionaryMemory);
            Mem_GlobalFree(noted);
            linkSlots = nullptr;
        } else {
            linkDictionary = new (dictionaryMemory) Dictionary(linkSlots, lastIndex);
            const WadObjectHooks& hooks = Wad_GetObjectHooks();
            uint32_t notedCount = 0;
            // Goes from the newest link to the oldest. Links with the same owner object and target
            // share one entry, made by the first of them reached.
            for (uint32_t i = count; i-- > 0;) {
                const WadPhysicsLink& link = linkQueue[i];
                uint64_t targetHash;
                std::memcpy(&targetHash, link.linkEntry, sizeof targetHash);
                wadContext* owner = nullptr;
                auto* target = static_cast<svrClientType*>(
                    LookupInTree(this, targetHash, &owner, kWadLookupDependencies | kWadLookupPermanent));
                // A name can stand for something else, so only contexts of server 1 (game objects)
                // count. A link skipped here gets no entry and does not cause its collision client
                // to be marked.
                if (target == nullptr || target->ServerId() != 1 || !target->IsContext()) continue;
                void* ownerObject = GameObjectOf(static_cast<svrClient*>(link.collisionClient));
                const DictKey128 key{reinterpret_cast<uint64_t>(ownerObject), targetHash};
                if (!linkDictionary->Contains(key)) {
                    WadPhysicsLinkObjects objects{};
                    GuidList path;
                    GuidPathOf(ownerObject, &path);
                    // The template's GUID is the one its package's table holds it under.
                    Guid templateGuid{};
                    wadContext* holder = owner != nullptr ? owner : this;
                    if (holder->guidTable != nullptr)
                        for (uint32_t s = 0; s < holder->guidTable->capacity; ++s) {
                            const WadGuidSlot& slot = holder->guidTable->slots[s];
                            if (slot.hash != 0 && slot.hash != kWadGuidSlotDeleted && slot.value == target) {
                                templateGuid = Guid{slot.w0, slot.w1, slot.w2, slot.w3};
                                break;
                            }
                        }
                    // The objects sought lie at the owner object's path followed by the template's
                    // GUID.
                    if (hooks.findObjectsByGuidPath != nullptr && GuidList_Append(&path, templateGuid)) {
                        // Counted first, so the list holds every object the template stands for.
                        const int32_t n = hooks.findObjectsByGuidPath(this, path, nullptr, 0);
                        if (n > 0) {
                            objects.objects =
                                static_cast<void**>(Mem_GlobalAlloc(uint64_t(n) * sizeof(void*), 16));
                            if (objects.objects != nullptr) {
                                const int32_t found =
                                    hooks.findObjectsByGuidPath(this, path, objects.objects, n);
                                objects.count =
                                    static_cast<uint32_t>(found < n ? (found > 0 ? found : 0) : n);
                            }
                        }
                    }
                    // Entered even when no object was found, so further links with this key do not
                    // repeat the search. FindPhysicsLink then answers an entry with count 0, not
                    // null.
                    linkDictionary->Insert(key, objects);
                }
                bool seen = false;
                // Each collision client is noted once, however many links it has, so the hook
                // below runs once for it. There can be no more clients than links, so `noted`
                // cannot overflow.
                for (uint32_t k = 0; k < notedCount && !seen; ++k) seen = noted[k] == link.collisionClient;
                if (!seen) noted[notedCount++] = link.collisionClient;
            }
            if (hooks.markLinkedShapes != nullptr)
                for (uint32_t k = 0; k < notedCount; ++k) hooks.markLinkedShapes(noted[k]);
            Mem_GlobalFree(noted);
        }
    }
    // Runs even when no link was queued. QueuePhysicsLink refuses links from here on until the
    // queue is enabled again.
    Mem_GlobalFree(linkQueue);
    linkQueue = nullptr;
    linkCount = 0;
    linkCapacity = 0;
    linkQueueEnabled = 0;
}

// Effect parameters

void wadContext::IndexEffectParms() {
    // Types derived from the effect parameter type are indexed too, through IsA. The stored value
    // is the address of the asset inside the package's data, under its name hash, where
    // FindClientByKey looks it up.
    const int32_t effectParm = dc::TypeNumberOf<dc::tEffectParm>::value;
    for (WadPackage* package = packages; package != nullptr; package = package->nextInWad) {
        for (uint32_t i = 0; i < package->assetCount; ++i) {
            const WadAssetEntry& entry = package->Entries()[i];
            if (entry.typeIndex < 0 || !dc::IsA(entry.typeIndex, effectParm)) continue;
            // With the node pool used up, the remaining assets of this and the following packages
            // stay out of the index.
            if (!HasNodeRoom()) return;
            effectParms.Insert(package->data + entry.offset, entry.nameHash);
        }
    }
}

void wadContext::FinishLoad(wadContext* ctx) {
    if (ctx == nullptr) return;
    ctx->ResolveDeferredRefs();
    wadResourceIter models(&ctx->WadParm()->index, 12, 5);
    while (svrClientParm* model = models.Next()) renModel_PrepareWadData(model);
    // The named-object map from what the load collected.
    Mem_GlobalFree(ctx->namedKeys);
    Mem_GlobalFree(ctx->namedObjects);
    ctx->namedKeys = nullptr;
    ctx->namedObjects = nullptr;
    ctx->namedCount = 0;
    // Pairs gathered for another package are not taken over.
    if (g_collection.count > 0 && g_collection.collecting == ctx) {
        // FindNamedObject's binary search depends on this order. The sort is not stable, so
        // objects sharing a key end up in no set order, and the "first" of them need not be the
        // first loaded.
        std::sort(g_collection.pairs, g_collection.pairs + g_collection.count,
                  [](const NamedPair& a, const NamedPair& b) { return a.key < b.key; });
        ScopedHeap scoped(ctx->scope.heap);
        ctx->namedKeys = static_cast<uint64_t*>(Mem_GlobalAlloc(uint64_t(g_collection.count) * 8, 16));
        ctx->namedObjects = static_cast<void**>(Mem_GlobalAlloc(uint64_t(g_collection.count) * 8, 16));
        if (ctx->namedKeys != nullptr && ctx->namedObjects != nullptr) {
            for (uint32_t i = 0; i < g_collection.count; ++i) {
                ctx->namedKeys[i] = g_collection.pairs[i].key;
                ctx->namedObjects[i] = g_collection.pairs[i].object;
            }
            // Set only once both arrays are filled. If either allocation fails the count stays 0,
            // and lookups find nothing without touching the arrays.
            ctx->namedCount = g_collection.count;
        } else {
            Mem_GlobalFree(ctx->namedKeys);
            Mem_GlobalFree(ctx->namedObjects);
            ctx->namedKeys = nullptr;
            ctx->namedObjects = nullptr;
        }
    }
    // The pairs are copied by now, so collection ends and objects made later are not gathered.
    wadSetCollectingWad(nullptr);
    ctx->ResolvePhysicsLinks();
    // Physics links are resolved while the package still counts as loading; effect parameters are
    // indexed after that.
    ctx->wadFlags &= ~kWadFlagLoading;
    ctx->IndexEffectParms();
}

void wadContext::FreeFinishState() {
    // Prefix copies are left only for references that were recorded but never resolved.
    for (uint32_t i = 0; i < deferredCount; ++i) Mem_GlobalFree(deferredRefs[i].prefixPath);
    Mem_GlobalFree(deferredRefs);
    deferredRefs = nullptr;
    deferredCount = 0;
    Mem_GlobalFree(namedKeys);
    Mem_GlobalFree(namedObjects);
    namedKeys = nullptr;
    namedObjects = nullptr;
    namedCount = 0;
    Mem_GlobalFree(linkQueue);
    linkQueue = nullptr;
    linkCount = 0;
    linkCapacity = 0;
    if (linkDictionary != nullptr) {
        // lastIndex is itself a valid slot, so the bound is inclusive. The object lists must go
        // before the slots, which hold the only pointers to them.
        for (uint64_t i = 0; i <= linkDictionary->lastIndex; ++i)
            if (linkSlots[i].key.lo != 0 || linkSlots[i].key.hi != 0)
                Mem_GlobalFree(linkSlots[i].value.objects);
        // The loop takes a slot with both key halves zero as empty, so an entry under that key is
        // fetched through Find to free its list as well.
        if (const WadPhysicsLinkObjects* zero = linkDictionary->Find(DictKey128{0, 0}))
            Mem_GlobalFree(zero->objects);
    }
    Mem_GlobalFree(linkDictionary);
    Mem_GlobalFree(linkSlots);
    linkDictionary = nullptr;
    linkSlots = nullptr;
    // The collection knows its package by address alone. Left in place, the pairs could be taken
    // for those of a later package created at the same address.
    if (g_collection.collecting == this) wadSetCollectingWad(nullptr);
}
