/*
 * Records which contexts should be shown and hidden in the current and the previous frame, and
 * turns the differences into Activate and Deactivate calls on the contexts' servers. A frame runs
 * in order: goActivationSets_BeginFrame swaps the two frames and empties the new current sets, the
 * add functions fill them, and goActivationSets_Flush compares both frames. The flush first
 * gathers whole trees of nested contexts into two bounded lists, then makes the calls. The tree
 * functions of goServer act at once on one context and its nested ones, without a flush.
 */
#include "gameobjects/server/go_activation_sets.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/allocator_interface.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "resources/wad_context.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

// One link in a set's chain, allocated with room for capacity entries behind the header: 24 + 8 ×
// 8 = 88 bytes for a capacity of 8.
struct goActivationBlock {
    goActivationBlock* next;
    goActivationBlock* prev;
    uint32_t count;
    uint32_t capacity;
    svrContextBase* entries[1]; // capacity entries
};

namespace {

constexpr uint32_t kBlockHeader = 24;
// goActivationSet::Add sizes its blocks from this constant, so a changed field must not move
// entries.
static_assert(offsetof(goActivationBlock, entries) == kBlockHeader);

// parity selects the current frame's sets and parity ^ 1 the previous frame's. inFlush lets
// activation handlers ask whether a flush is calling them.
struct ActivationState {
    goActivationSet shown[2];
    goActivationSet hidden[2];
    int parity = 0;
    bool inFlush = false;
};
ActivationState g_activation;

tb::AllocatorInterface* CurrentFrameAllocator() {
    return FrameRegion_Current();
}

// Aligned addresses have equal low bits, and the tables keep just the low bits of the hash, so the
// higher address bits are mixed down first.
uint32_t IndexHash(const svrContextBase* context) {
    uint64_t v = reinterpret_cast<uintptr_t>(context);
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return uint32_t(v);
}

// A bounded list of contexts, each once, in the order they came. The index beside it keeps the
// membership test constant time: positions + 1 in a table twice the list's size, 0 for empty.
struct FlushList {
    static constexpr uint32_t kSlots = 2 * kGoActivationFlushCapacity;
    // A power of two lets the mask replace a modulo. The capacity limit keeps position + 1 within
    // the 16 bits of an index entry.
    static_assert((kSlots & (kSlots - 1)) == 0 && kGoActivationFlushCapacity < 0xFFFF);

    // Left uninitialised: an entry is read only through a nonzero index value or a position below
    // count.
    svrContextBase* entries[kGoActivationFlushCapacity];
    uint16_t index[kSlots] = {};
    int32_t count = 0;
    bool overflowed = false;

    // The slot that holds the context, or the empty one where it would go.
    uint32_t Slot(const svrContextBase* c) const {
        // The table is at most half full, so probing reaches an empty slot and ends.
        uint32_t i = IndexHash(c) & (kSlots - 1);
        while (index[i] != 0 && entries[index[i] - 1] != c) i = (i + 1) & (kSlots - 1);
        return i;
    }
    bool Contains(const svrContextBase* c) const { return index[Slot(c)] != 0; }
    // False when already present or full (full is logged once).
    bool Add(svrContextBase* c) {
        const uint32_t slot = Slot(c);
        if (index[slot] != 0) return false;
        if (count == kGoActivationFlushCapacity) {
            if (!overflowed) tb::DebugPrintf("goActivationSets: more than %d contexts in one flush\n", count);
            overflowed = true;
            return false;
        }
        entries[count++] = c;
        index[slot] = static_cast<uint16_t>(count);
        return true;
    }
};

// The lists of one flush or walk: on the thread's frame stack when it has room, given back when
// the call ends (walks may nest through activation handlers), else on the heap.
template <int N> class FlushLists {
public:
    FlushLists() {
        // The extra alignof covers the worst padding, so the room test below holds wherever the
        // stack's offset stands.
        constexpr uint64_t bytes = sizeof(FlushList) * N + alignof(FlushList);
        FrameStackAllocator* stack = FrameStack_Current();
        void* memory = nullptr;
        if (stack != nullptr && stack->offset >= 0 &&
            uint64_t(stack->capacity) - uint64_t(stack->offset) >= bytes) {
            // The bookmark has to be taken before the allocation, or restoring it would not give
            // the lists' memory back.
            mark_ = FrameStackBookmark_Take(stack);
            memory = FrameStack_Alloc(stack, sizeof(FlushList) * N, alignof(FlushList));
        }
        if (memory == nullptr) {
            heap_ = std::make_unique_for_overwrite<Storage>();
            memory = heap_->bytes;
        }
        // Construction clears the index and the count, which the raw memory does not provide, and
        // leaves the large entries array untouched.
        for (int i = 0; i < N; ++i) lists_[i] = new (static_cast<FlushList*>(memory) + i) FlushList;
    }
    ~FlushLists() { FrameStackBookmark_Restore(&mark_); }
    FlushLists(const FlushLists&) = delete;
    FlushLists& operator=(const FlushLists&) = delete;
    FlushList& operator[](int i) { return *lists_[i]; }

private:
    struct Storage {
        alignas(FlushList) unsigned char bytes[sizeof(FlushList) * N];
    };
    // The lists are built by placement new and their destructors are not run, which is fine only
    // while they have nothing to destroy.
    static_assert(std::is_trivially_destructible_v<FlushList>);
    FrameStackBookmark mark_{nullptr, 0};
    std::unique_ptr<Storage> heap_;
    FlushList* lists_[N];
};

// Visits direct children alone; AddTree and TreeWalk do the recursion. Components that are not
// contexts of this server id are passed over.
template <class Fn> void ForEachNestedContext(svrContextBase* context, Fn&& fn) {
    svrForEachComponent(context->componentBlocks, [&](svrClient* object, svrServerBase*, uint32_t) {
        if (object != nullptr && object->IsContext() && object->ServerId() == kGoServerId)
            fn(static_cast<svrContextBase*>(object));
    });
}

// Each context enters once, so nesting that loops back ends.
void AddTree(FlushList& list, svrContextBase* context, const goActivationSet* skip) {
    // Add also returns false when the list is full, which ends the descent too. A context enters
    // before its nested ones. The skip set prunes a nested context with everything below it but is
    // not tested for the root.
    if (!list.Add(context)) return;
    ForEachNestedContext(context, [&](svrContextBase* nested) {
        if (skip == nullptr || !skip->Contains(nested)) AddTree(list, nested, skip);
    });
}

// A context without a package counts as having an active one.
bool PackageActive(const svrContextBase* context) {
    return context->ownerPackage == nullptr || context->ownerPackage->IsActive();
}

void ActivateAtOnce(svrContextBase* context) {
    if (context->IsActive()) return;
    if (svrServerBase* server = context->Server()) server->Activate(context);
}
void DeactivateAtOnce(svrContextBase* context) {
    if (!context->IsActive()) return;
    if (svrServerBase* server = context->Server()) server->Deactivate(context);
}

void TreeWalk(svrContextBase* context, bool activate, FlushList& seen) {
    if (context == nullptr || !seen.Add(context)) return;
    if (activate)
        ActivateAtOnce(context);
    else
        DeactivateAtOnce(context);
    // Nested contexts are enumerated after the call on their parent. Contexts hidden this frame
    // are left out when activating, while deactivation takes the whole tree.
    ForEachNestedContext(context, [&](svrContextBase* nested) {
        if (!activate || !g_activation.hidden[g_activation.parity].Contains(nested))
            TreeWalk(nested, activate, seen);
    });
}

} // namespace

void goActivationSet::Reset(tb::AllocatorInterface* from, uint32_t firstBlockCapacity) {
    allocator = from;
    tag = 0;
    // The old blocks are dropped, not freed; reclaiming their memory is up to the allocator.
    first = last = nullptr;
    firstCapacity = firstBlockCapacity != 0 ? firstBlockCapacity : 8;
    blockCapacity = 8;
    count = 0;
    index = nullptr;
    indexSlots = 0;
}

bool goActivationSet::Contains(const svrContextBase* context) const {
    if (index != nullptr) {
        for (uint32_t i = IndexHash(context) & (indexSlots - 1);; i = (i + 1) & (indexSlots - 1)) {
            if (index[i] == context) return true;
            // An empty slot proves absence, since contexts are not removed from a set one by one.
            if (index[i] == nullptr) return false;
        }
    }
    for (const goActivationBlock* b = first; b != nullptr; b = b->next)
        for (uint32_t i = 0; i < b->count; ++i)
            if (b->entries[i] == context) return true;
    return false;
}

// True means the set needs nothing more, which includes a null or already present context; false
// means no block could be allocated.
bool goActivationSet::Add(svrContextBase* context) {
    if (context == nullptr || Contains(context)) return true;
    if (last == nullptr || last->count == last->capacity) {
        // The first block is sized from the previous frame's count, so a steady frame fits in one.
        // After a frame with 20 contexts it holds 20, and the 21st opens a block of 8.
        const uint32_t capacity = first == nullptr ? firstCapacity : blockCapacity;
        tb::AllocatorInterface* from = allocator != nullptr ? allocator : CurrentFrameAllocator();
        void* memory = from != nullptr ? from->Allocate(capacity * 8 + kBlockHeader, 8, nullptr) : nullptr;
        if (memory == nullptr) {
            tb::DebugPrintf("goActivationSets: no memory for a block of %u contexts\n", capacity);
            return false;
        }
        auto* block = static_cast<goActivationBlock*>(memory);
        block->next = nullptr;
        block->prev = last;
        block->count = 0;
        block->capacity = capacity;
        if (last != nullptr)
            last->next = block;
        else
            first = block;
        last = block;
    }
    last->entries[last->count++] = context;
    ++count;
    // Keeps the index at most half full: the first context creates 32 slots, and the 17th (34 >
    // 32) doubles them to 64. The rebuild walks the blocks, which already contain the new context,
    // so it needs no separate insert.
    if (count * 2 > indexSlots) {
        // Grow the index; without memory the set falls back to walking its blocks.
        const uint32_t slots = indexSlots == 0 ? 32 : indexSlots * 2;
        tb::AllocatorInterface* from = allocator != nullptr ? allocator : CurrentFrameAllocator();
        void* memory = from != nullptr ? from->Allocate(slots * 8, 8, nullptr) : nullptr;
        index = static_cast<svrContextBase**>(memory);
        indexSlots = memory != nullptr ? slots : 0;
        if (index != nullptr) {
            for (uint32_t i = 0; i < slots; ++i) index[i] = nullptr;
            for (const goActivationBlock* b = first; b != nullptr; b = b->next)
                for (uint32_t i = 0; i < b->count; ++i) Insert(b->entries[i]);
        }
    } else if (index != nullptr) {
        Insert(context);
    }
    return true;
}

// Expects a context that is not in the index yet; Add has checked that through Contains.
void goActivationSet::Insert(svrContextBase* context) {
    uint32_t i = IndexHash(context) & (indexSlots - 1);
    while (index[i] != nullptr) i = (i + 1) & (indexSlots - 1);
    index[i] = context;
}

svrContextBase* goActivationSet::At(uint32_t position) const {
    for (const goActivationBlock* b = first; b != nullptr; b = b->next) {
        // With a first block of 20, position 21 becomes position 1 of the second block.
        if (position < b->count) return b->entries[position];
        position -= b->count;
    }
    return nullptr;
}

// Order counts: the same contexts added in another order compare as different, and the flush then
// treats the hidden set as changed.
bool goActivationSet::SameAs(const goActivationSet& other) const {
    if (count != other.count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (At(i) != other.At(i)) return false;
    return true;
}

uint32_t goActivationSet::FirstBlockCapacity() const {
    return first != nullptr ? first->capacity : 0;
}

void goActivationSets_Init(tb::AllocatorInterface* allocator) {
    for (int i = 0; i < 2; ++i) {
        g_activation.shown[i].Reset(allocator, 8);
        g_activation.hidden[i].Reset(allocator, 8);
    }
    g_activation.parity = 0;
    g_activation.inFlush = false;
}

// Call before the frame's additions, which go to the sets chosen here. The old sets stay readable
// for the flush, so their blocks must outlive the frame that allocated them. Their counts become
// the first block sizes of the new sets.
void goActivationSets_BeginFrame() {
    const int old = g_activation.parity;
    const uint32_t shownCount = g_activation.shown[old].count;
    const uint32_t hiddenCount = g_activation.hidden[old].count;
    tb::AllocatorInterface* allocator = g_activation.shown[old].allocator;
    if (allocator == nullptr) allocator = CurrentFrameAllocator();
    g_activation.parity = old ^ 1;
    g_activation.shown[g_activation.parity].Reset(allocator, shownCount);
    g_activation.hidden[g_activation.parity].Reset(allocator, hiddenCount);
}

void goActivationSets_AddShown(svrContextBase* context) {
    g_activation.shown[g_activation.parity].Add(context);
}
void goActivationSets_AddHidden(svrContextBase* context) {
    g_activation.hidden[g_activation.parity].Add(context);
}
bool goActivationSets_InFlush() {
    return g_activation.inFlush;
}
const goActivationSet& goActivationSets_Shown(bool previous) {
    return g_activation.shown[g_activation.parity ^ (previous ? 1 : 0)];
}
const goActivationSet& goActivationSets_Hidden(bool previous) {
    return g_activation.hidden[g_activation.parity ^ (previous ? 1 : 0)];
}

void goActivationSets_Flush() {
    const int cur = g_activation.parity, prev = cur ^ 1;
    const goActivationSet& shownCur = g_activation.shown[cur];
    const goActivationSet& shownPrev = g_activation.shown[prev];
    const goActivationSet& hiddenCur = g_activation.hidden[cur];
    g_activation.inFlush = true;
    // If the hidden set changed, trees shown in both frames are walked again, because a nested
    // context that is no longer hidden has to come back under a parent that stayed shown.
    // Otherwise those trees are skipped.
    const bool changed = !hiddenCur.SameAs(g_activation.hidden[prev]);

    FlushLists<2> lists;
    FlushList* activations = &lists[0];
    FlushList* deactivations = &lists[1];
    for (uint32_t i = 0; i < shownCur.count; ++i) {
        svrContextBase* c = shownCur.At(i);
        if (!PackageActive(c)) continue;
        if (!changed && shownPrev.Contains(c)) continue;
        AddTree(*activations, c, &hiddenCur);
    }
    for (uint32_t i = 0; i < shownPrev.count; ++i) {
        svrContextBase* c = shownPrev.At(i);
        // Adds the context alone, without its nested ones, and even when its package is inactive.
        if (!shownCur.Contains(c)) deactivations->Add(c);
    }
    for (uint32_t i = 0; i < hiddenCur.count; ++i) {
        svrContextBase* c = hiddenCur.At(i);
        // No skip set here: hiding a context takes down its whole tree.
        if (PackageActive(c)) AddTree(*deactivations, c, nullptr);
    }

    {
        svrImmediateScope immediate;
        // Both lists are complete before the first call, so handlers that change the nesting
        // cannot disturb the scans above. A context in both lists is only deactivated.
        for (int32_t i = 0; i < activations->count; ++i)
            if (!deactivations->Contains(activations->entries[i])) ActivateAtOnce(activations->entries[i]);
        for (int32_t i = 0; i < deactivations->count; ++i) DeactivateAtOnce(deactivations->entries[i]);
    }
    g_activation.inFlush = false;
}

void goServer_DeactivateTree(svrContextBase* context) {
    FlushLists<1> seen;
    TreeWalk(context, false, seen[0]);
}

// Nested contexts in the current hidden set stay down together with their trees, but the given
// context itself is not checked against it.
void goServer_ActivateTree(svrContextBase* context) {
    FlushLists<1> seen;
    TreeWalk(context, true, seen[0]);
}

namespace {

void AddGroup(goActivationSet& set, wadContext* package, const Guid& key) {
    const goContextGroup group = wadContext_FindContextGroup(package, key);
    if (group.members == nullptr) return;
    for (uint32_t i = 0; i < group.count; ++i)
        if (group.members[i] != nullptr) set.Add(group.members[i]);
}

// The object whose id path is the path without its last GUID, or null for a one-GUID path.
goGameObject* PathParentObject(wadContext* package, const GuidList& path) {
    // A path of three GUIDs is looked up by its first two. Only the copy's count is lowered; the
    // last entry stays in the array.
    if (path.count < 2 || path.count > kGuidListCapacity) return nullptr;
    GuidList prefix = path;
    --prefix.count;
    return goGameObject_FindObjectByIdPath(package, prefix);
}

// Yields a pointer used purely as an identity: two instances of one template give the same value,
// and any other object gives its own record.
const void* PathObjectTemplate(const goGameObject* object) {
    const svrClientParm* record = object->parameters;
    if (const goInstanceRecord* instance = goRecord_AsInstance(record)) return instance->templateRecord;
    return record;
}

} // namespace

void goActivationSets_AddShownByKey(wadContext* package, const Guid& key) {
    AddGroup(g_activation.shown[g_activation.parity], package, key);
}
void goActivationSets_AddHiddenByKey(wadContext* package, const Guid& key) {
    AddGroup(g_activation.hidden[g_activation.parity], package, key);
}

void goServer_AddContextsByPath(wadContext* package, const GuidList& path, goActivationSet* set) {
    if (package == nullptr || set == nullptr || path.count == 0 || path.count > kGuidListCapacity) return;
    goGameObject* parent = PathParentObject(package, path);
    const uint64_t key = Guid_Hash(path.entries[path.count - 1]);
    // Several contexts can share a key, so the walk goes on while the key stays the same.
    for (HashIdNode* n = package->contextsByGuid.Find(key);
         n != nullptr && n != HashIdTree_Nil() && n->key == key; n = HashIdTree_Next(n)) {
        auto* context = static_cast<goServerContext*>(n->value);
        // A context is rejected only when its own parent is found, differs from the path's parent
        // and has the same template. Without a parent for the path, every context under the key is
        // added.
        if (parent != nullptr) {
            GuidList own{};
            context->GetIdPath(&own);
            goGameObject* ownParent = PathParentObject(package, own);
            // An instance of the same template elsewhere in the level is not this path's context.
            if (ownParent != nullptr && ownParent != parent &&
                PathObjectTemplate(ownParent) == PathObjectTemplate(parent))
                continue;
        }
        set->Add(context);
    }
}

void goServer_AddContextsByPathToCurrentSet(wadContext* package, const GuidList& path) {
    goServer_AddContextsByPath(package, path, &g_activation.shown[g_activation.parity]);
}
