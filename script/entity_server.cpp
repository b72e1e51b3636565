/*
 * Makes six record pools and a small tweaks heap out of the heap current at construction, and
 * hands marker blocks to the entity contexts. A marker element comes from NewMarkerElement, is
 * linked into one context's ring, and has to be unlinked before ReleaseMarkerElement, which does
 * not touch the ring. Activation and deactivation let the framework act first, then move objects
 * out of or into save items. Contexts give their elements back while being destroyed, so they have
 * to go before the pools.
 */
#include "script/entity_server.h"

#include "cinematics/level_data_module.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "save/save_list.h"
#include "script/entity/entity_system.h"

#include <cstring>
#include <new>

namespace {

// Indexed by ePool, for the log only. The assert checks the number of names, not their order, so a
// reordered pool needs its name moved by hand.
const char* const kPoolNames[] = {"marker", "override", "delayed", "event", "variable-change", "despawn"};
static_assert(std::size(kPoolNames) == EntityServer::kPoolCount);

} // namespace

void UIMarkerElement::Init() {
    next = prev = nullptr;
    uiEntriesFirst = uiEntriesLast = nullptr;
    saveItem = nullptr;
    object = nullptr;
    creator = nullptr;
    visibilityRadius = zoneValue = 0.0f;
    markerId = 0;
    attachIndex = 0;
    zoneInterval = 0;
    // Clears the low 12 bits only: 0x12345 becomes 0x12000. Callers wanting the upper bits clear
    // must zero the block first.
    flags &= ~0xFFFu;
    for (int32_t i = 0; i < kUIMarkerOccupants; ++i) {
        occupantObjects[i] = nullptr;
        occupantZones[i] = -1;
        occupantStamps[i] = 0;
    }
}

void EntityCountRecord_InitCount(EntityCountRecord* record, uint32_t count) {
    record->zero = 0;
    record->count = count;
    record->index = -1;
    record->flags = static_cast<uint8_t>(record->flags & ~1u);
}

void EntityCountRecord_InitIndex(EntityCountRecord* record, uint16_t index, bool flag) {
    record->zero = 0;
    record->count = 1;
    record->index = index;
    // The flag replaces bit 0 alone: flags 0x06 with a true flag become 0x07, and 0x07 with a
    // false one becomes 0x06.
    record->flags = static_cast<uint8_t>((record->flags & ~1u) | (flag ? 1u : 0u));
}

EntityServer::EntityServer() : svrMultiContext(kServerId) {
    HeapZone* heap = Mem_GetCurrentHeap();
    // A pool that cannot be made does not stop construction, so users of a pool have to test it
    // for null.
    for (int32_t i = 0; i < kPoolCount; ++i) {
        const EntityPoolShape& shape = kEntityPoolShapes[i];
        pools[i] = heap != nullptr ? Mem_CreatePool(heap, shape.blockSize, shape.count,
                                                    static_cast<int32_t>(shape.count), 16, 0, 0)
                                   : nullptr;
        if (pools[i] == nullptr)
            tb::DebugPrintf("EntityServer: no room for the %s pool (%u blocks of %u bytes)\n", kPoolNames[i],
                            shape.count, shape.blockSize);
    }
    tweaksBlock_ =
        heap != nullptr ? Mem_HeapAlloc(heap, kEntityTweaksHeapBytes, kEntityTweaksHeapAlignment) : nullptr;
    tweaksHeap = tweaksBlock_ != nullptr
                     ? Mem_CreateHeap(tweaksBlock_, kEntityTweaksHeapBytes, "GlobalEntityTweaks", nullptr)
                     : nullptr;
    if (tweaksHeap == nullptr) {
        // The block goes back at once, so a non-null tweaksBlock_ after construction implies a
        // live tweaksHeap and a known parent.
        if (tweaksBlock_ != nullptr) Mem_HeapFree(heap, tweaksBlock_);
        tweaksBlock_ = nullptr;
        tb::DebugPrintf("EntityServer: no room for the \"GlobalEntityTweaks\" heap\n");
    } else {
        // Remembered because another heap may be current when the destructor returns the block.
        tweaksParent_ = heap;
    }
}

EntityServer::~EntityServer() {
    // The contexts' marker elements are blocks of the marker pool: they go back before it goes.
    if (activeContexts.count + inactiveContexts.count > 0) {
        svrImmediateScope immediate;
        // Runs here, while this object is still an EntityServer: from a base destructor the
        // virtual calls would no longer reach this class's overrides.
        DestroyAllContexts();
    }
    // The global variables live in the tweaks heap (the reset loads them there).
    GlobalDataModule::Free();
    LevelDataModule::FreeAll();
    EntityServer_DropEventTexts(this);
    for (MemPool*& pool : pools) {
        if (pool != nullptr) Mem_DestroyPool(pool);
        pool = nullptr;
    }
    if (tweaksHeap != nullptr) Mem_DestroyHeap(tweaksHeap);
    tweaksHeap = nullptr;
    // The heap is a zone over a block of its parent: the block is the parent's to take back.
    if (tweaksBlock_ != nullptr) Mem_HeapFree(tweaksParent_, tweaksBlock_);
    tweaksBlock_ = nullptr;
}

svrContextBase* EntityServer::NewContext(const svrMultiClientParm* parm, void* owner) {
    (void)owner;
    return new (std::nothrow) EntityContext(parm, this);
}

void EntityServer::DeleteContext(svrContextBase* context) {
    delete context;
}

void EntityServer::DestroyAllContexts() {
    // Restoring the earlier value, not false, keeps a nested call from ending the outer teardown's
    // state.
    const bool was = destroyingAll_;
    destroyingAll_ = true;
    svrMultiContext::DestroyAllContexts();
    destroyingAll_ = was;
}

bool EntityServer::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    if (!destroyingAll_) EntityContext_DetachSaveItems(static_cast<EntityContext*>(context));
    return true;
}

bool EntityServer::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    EntityContext_RespawnSaveItems(static_cast<EntityContext*>(context));
    return true;
}

UIMarkerElement* EntityServer::NewMarkerElement() {
    void* block = pools[kMarkerPool] != nullptr ? Mem_PoolAlloc(pools[kMarkerPool]) : nullptr;
    if (block == nullptr) return nullptr;
    // A recycled block may hold old data, and Init leaves the upper 20 flag bits alone, so the
    // whole block is zeroed first.
    std::memset(block, 0, sizeof(UIMarkerElement));
    auto* element = static_cast<UIMarkerElement*>(block);
    element->Init();
    return element;
}

void EntityServer::ReleaseMarkerElement(UIMarkerElement* element) {
    if (element == nullptr) return;
    // Responses stay queued with a null instigator; otherwise they would point into a block the
    // pool can hand out again.
    for (DelayedResponse* r = delayedFirst; r != nullptr; r = r->next)
        if (r->instigator == element) r->instigator = nullptr;
    if (element->saveItem != nullptr) delete element->saveItem; // its kind's pool takes it back
    element->saveItem = nullptr;
    if (pools[kMarkerPool] != nullptr) Mem_PoolFree(pools[kMarkerPool], element);
}

EntityContext::EntityContext(const svrMultiClientParm* parm, EntityServer* owningServer)
    : svrContext<svrListContainer>(parm), server(owningServer) {}

EntityContext::~EntityContext() {
    // UnlinkMarker moves the head on, so the loop ends when the ring is empty: with A and B,
    // markers goes A, B, null.
    while (UIMarkerElement* element = markers) {
        UnlinkMarker(element);
        server->ReleaseMarkerElement(element);
    }
}

void EntityContext::AppendMarker(UIMarkerElement* element) {
    if (markers == nullptr) {
        element->next = element->prev = element;
        markers = element;
        return;
    }
    // The head's prev is the tail, so no walk is needed. Appending C to A, B sets B's next and A's
    // prev to C, and A stays the head.
    UIMarkerElement* last = markers->prev;
    element->prev = last;
    element->next = markers;
    last->next = element;
    markers->prev = element;
}

void EntityContext::UnlinkMarker(UIMarkerElement* element) {
    // An element that is its own next is the only one. The element must be in this context's ring:
    // null links would be dereferenced below.
    if (element->next == element) {
        markers = nullptr;
    } else {
        element->prev->next = element->next;
        element->next->prev = element->prev;
        if (markers == element) markers = element->next;
    }
    element->next = element->prev = nullptr;
}
