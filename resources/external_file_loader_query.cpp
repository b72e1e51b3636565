// The loader's queries and settings, the hooks the chunk handlers call back into, and the
// handler table.
#include "resources/external_file_loader.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "core/text/string_hash.h"
#include "filesystem/resource_path.h"
#include "framework/server/svr_multi_context.h"
#include "resources/detail/loader_state.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_load_journal.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

using namespace loader_detail;

namespace {

// Indexed by the loader state, so the order has to follow the kWLS_ values. The assertion below
// catches a missing or extra name but not two swapped ones.
constexpr const char* kStateNames[] = {
    "Inactive",         "OpenFile",           "AllocateBuffer",          "Fillbuffer",
    "OpenExternalFile", "ReadExternalHeader", "ReadExternalDebugLength", "ReadExternalData",
    "IgnoreChunks",     "WaitSlowerHDD",      "SyncLoadWait1Frame"};
static_assert(std::size(kStateNames) == 11);

} // namespace

// A loader that does not exist counts as idle, which makes this the exact opposite of
// ExternalFileLoader_IsLoading.
bool ExternalFileLoader_IsIdle() {
    return g_loader == nullptr || g_loader->state == kWLS_Inactive;
}

int32_t ExternalFileLoader_GetState() {
    return g_loader != nullptr ? g_loader->state : kWLS_Inactive;
}

int32_t ExternalFileLoader_GetPreviousState() {
    return g_loader != nullptr ? g_loader->previousState : kWLS_Inactive;
}

// Both ends are checked before indexing, so an unknown state gives an empty string and never null.
const char* ExternalFileLoader_StateName(int32_t state) {
    return state >= 0 && state <= kWLS_SyncLoadWait1Frame ? kStateNames[state] : "";
}

bool ExternalFileLoader_LastLoadFailed() {
    return g_loader != nullptr && g_loader->lastLoadFailed;
}

WadLoadResult ExternalFileLoader_LastResult() {
    const LoaderState* L = g_loader;
    if (L == nullptr) return {eWadLoadStatus::kNoLoader};
    // Tested before lastLoadFailed, so a failed open is reported whatever that flag says. Its
    // chunk is given as 0.
    if (L->failStatus == eWadLoadStatus::kOpenFailed) return {eWadLoadStatus::kOpenFailed, 0, L->failure};
    if (!L->lastLoadFailed) return {eWadLoadStatus::kLoaded};
    // A failed load whose status was never set still holds kLoaded; it is reported as kRefused so
    // that a failure cannot read as success.
    const eWadLoadStatus status =
        L->failStatus == eWadLoadStatus::kLoaded ? eWadLoadStatus::kRefused : L->failStatus;
    return {status, L->failChunk, L->failure};
}

const char* WadLoadStatus_Name(eWadLoadStatus status) {
    switch (status) {
    case eWadLoadStatus::kLoaded:
        return "loaded";
    case eWadLoadStatus::kPending:
        return "pending";
    case eWadLoadStatus::kNoLoader:
        return "no loader";
    case eWadLoadStatus::kOpenFailed:
        return "open failed";
    case eWadLoadStatus::kRefused:
        return "refused";
    case eWadLoadStatus::kReadFailed:
        return "read failed";
    case eWadLoadStatus::kQuit:
        return "quit";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

wadContext* ExternalFileLoader_GetPublishedContext() {
    return g_loader != nullptr ? g_loader->published : nullptr;
}

// Drops the loader's pointers to a context so that none is left dangling when it goes away.
// published and recorded are compared separately because both may name the same context, and
// hasRecorded must fall together with recorded.
void ExternalFileLoader_ForgetContext(svrContextBase* context) {
    LoaderState* L = g_loader;
    if (L == nullptr) return;
    if (L->published == context) L->published = nullptr;
    if (L->recorded == context) {
        L->recorded = nullptr;
        L->hasRecorded = false;
    }
}

const char* ExternalFileLoader_GetPackageName() {
    return g_loader != nullptr ? g_loader->name : "";
}

bool ExternalFileLoader_IsReusedBuffer(const void* payload) {
    if (g_loader == nullptr || g_loader->staticBuffer == nullptr || payload == nullptr) return false;
    const auto* p = static_cast<const uint8_t*>(payload);
    // A half-open range: a payload at offset kWadStaticPayloadSize - 1 is inside the buffer, one
    // at kWadStaticPayloadSize is not.
    return p >= g_loader->staticBuffer && p < g_loader->staticBuffer + kWadStaticPayloadSize;
}

uint8_t* ExternalFileLoader_ReusedBuffer() {
    return g_loader != nullptr ? g_loader->staticBuffer : nullptr;
}

bool ExternalFileLoader_IsLoading() {
    return g_loader != nullptr && g_loader->state != kWLS_Inactive;
}

// The separate valid flag lets 0 be a real setting. The value stays until
// ExternalFileLoader_ClearNextHeapSize, as reading it does not use it up.
void ExternalFileLoader_SetNextHeapSize(uint64_t size) {
    if (g_loader == nullptr) return;
    g_loader->nextHeapSize = size;
    g_loader->nextHeapSizeValid = true;
}

void ExternalFileLoader_ClearNextHeapSize() {
    if (g_loader == nullptr) return;
    g_loader->nextHeapSize = 0;
    g_loader->nextHeapSizeValid = false;
}

// size may be null when the caller only wants to know whether a value is set; it is left untouched
// when the result is false.
bool ExternalFileLoader_GetNextHeapSize(uint64_t* size) {
    if (g_loader == nullptr || !g_loader->nextHeapSizeValid) return false;
    if (size != nullptr) *size = g_loader->nextHeapSize;
    return true;
}

void ExternalFileLoader_SetPendingWadId(int32_t id) {
    if (g_loader != nullptr) g_loader->pendingWadId = id;
}

void ExternalFileLoader_ClearPendingWadId() {
    if (g_loader != nullptr) g_loader->pendingWadId = -1;
}

// -1 stands for no pending id, and a missing loader gives the same answer.
int32_t ExternalFileLoader_GetPendingWadId() {
    return g_loader != nullptr ? g_loader->pendingWadId : -1;
}

void ExternalFileLoader_SetSkipMissing(bool skip) {
    if (g_loader != nullptr) g_loader->skipMissing = skip;
}

void ExternalFileLoader_SetQuitFlag(bool quit) {
    if (g_loader != nullptr) g_loader->quit = quit;
}

void wadSetNextScopeHeapSize(uint32_t size) {
    if (g_loader == nullptr) return;
    g_loader->scriptHeapSize = size;
    g_loader->scriptHeapSizeValid = true;
}

// The old size stays in place, but wadGetNextScopeHeapSize will not hand it out without the flag.
void wadClearNextScopeHeapSize() {
    if (g_loader != nullptr) g_loader->scriptHeapSizeValid = false;
}

bool wadGetNextScopeHeapSize(uint32_t* size) {
    if (g_loader == nullptr || !g_loader->scriptHeapSizeValid) return false;
    if (size != nullptr) *size = g_loader->scriptHeapSize;
    return true;
}

// Points into the loader itself and is no snapshot: the contents can change with a later load, and
// the pointer is good only as long as the loader.
const WadCacheRecord* ExternalFileLoader_GetCacheRecord() {
    return g_loader != nullptr ? &g_loader->cacheRecord : nullptr;
}

// Null outside a load even if scopes are still listed, so callers such as
// ExternalFileLoader_KeepBlock never attach anything to a finished load.
WadNameScope* ExternalFileLoader_InnermostScope() {
    LoaderState* L = g_loader;
    return L != nullptr && L->state != kWLS_Inactive && L->scopeCount > 0 ? L->scopes[L->scopeCount - 1]
                                                                          : nullptr;
}

// Returns a block that already has a keeper, or null; the caller never gets one that still needs
// registering. Sizes beyond 32 bits are refused because the heap call takes a 32-bit size and the
// cast would cut them short.
void* ExternalFileLoader_AllocKept(uint64_t size, uint32_t alignment) {
    if (size > UINT32_MAX) return nullptr;
    HeapZone* heap = Mem_GetCurrentHeap();
    void* block = heap != nullptr ? Mem_HeapAlloc(heap, static_cast<uint32_t>(size), alignment)
                                  : Mem_GlobalAlloc(size, alignment);
    if (block == nullptr) {
        tb::DebugPrintf("ExternalFileLoader: no memory for a block of %llu bytes\n",
                        static_cast<unsigned long long>(size));
        return nullptr;
    }
    // Without a keeper nothing would release the block later, so it is given back at once.
    if (!ExternalFileLoader_KeepBlock(block)) {
        Mem_GlobalFree(block);
        return nullptr;
    }
    return block;
}

// Finds who will free the block: a heap of the load itself, the innermost scope or its owner, or
// the current wad. False means that it could not be recorded and is still the caller's.
bool ExternalFileLoader_KeepBlock(void* block) {
    LoaderState* L = g_loader;
    if (L == nullptr || L->state == kWLS_Inactive) return true;
    HeapZone* heap = Mem_FindHeap(block);
    // Only the block's heap and that heap's direct parent are tested; a block nested deeper is
    // tracked one by one below.
    if (IsOwnScopeHeap(L, heap) || (heap != nullptr && IsOwnScopeHeap(L, heap->parent))) return true;
    // A heap the load does not own: the block is freed with whoever keeps it.
    if (WadNameScope* scope = ExternalFileLoader_InnermostScope()) {
        if (scope->owner != nullptr) return scope->owner->TrackBlock(block);
        // A scope without an owner keeps its own list. The new node goes to the front, so the list
        // runs from the newest block to the oldest.
        auto* node = static_cast<WadTrackedBlock*>(Mem_GlobalAlloc(sizeof(WadTrackedBlock), 16));
        if (node == nullptr) return false;
        node->block = block;
        node->next = scope->tracked;
        scope->tracked = node;
        ++scope->trackedCount;
        return true;
    }
    wadServer* wads = wadServer_Get();
    wadContext* wad = wads != nullptr ? wads->CurrentWad() : nullptr;
    if (wad == nullptr) return true; // kept for good, as the permanent registry's values are
    if (!wad->TrackBlock(block)) return false;
    return WadJournal_NoteTrackedBlock(wad, block);
}

// Lets a handler fail the running load with a formatted reason. Outside a load there is nothing to
// fail, so the text is only printed. Reasons longer than 199 characters are cut.
void ExternalFileLoader_Refuse(const char* format, ...) {
    char reason[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    LoaderState* L = g_loader;
    if (L == nullptr || L->state == kWLS_Inactive) {
        tb::DebugPrintf("ExternalFileLoader: %s\n", reason);
        return;
    }
    // Passed as an argument and not as the format, because the finished text may itself contain
    // percent signs, for instance from a chunk name.
    Fail(L, "%s", reason);
}

bool ExternalFileLoader_NoteCreatedContext(svrContextBase* context) {
    LoaderState* L = g_loader;
    if (L == nullptr || L->state == kWLS_Inactive) return true;
    // Both limits are tested before either counter moves, so a refusal leaves the lists as they
    // were. Contexts and scopes share made, which can therefore fill up before createdCount
    // reaches its own limit.
    if (L->createdCount >= kLoaderMaxContexts || L->madeCount >= kLoaderMaxMade) return false;
    ++L->createdCount;
    L->made[L->madeCount++] = {context, context->ServerId(), 0};
    WadJournal_MarkFresh(context);
    return true;
}

// Scopes go into the same made list as contexts, marked by the last field and identified by their
// serial instead of a server id.
bool ExternalFileLoader_NoteOpenedScope(WadNameScope* scope) {
    LoaderState* L = g_loader;
    if (L == nullptr || L->state == kWLS_Inactive) return true;
    if (L->madeCount >= kLoaderMaxMade) return false;
    L->made[L->madeCount++] = {scope, scope->serial, 1};
    return true;
}

// Compares addresses only and skips scope entries, which share the list. Outside a load the answer
// is false, even for a context the last load made.
bool ExternalFileLoader_IsOwnContext(const svrContextBase* context) {
    LoaderState* L = g_loader;
    if (L == nullptr || L->state == kWLS_Inactive) return false;
    for (int32_t i = 0; i < L->madeCount; ++i)
        if (!L->made[i].isScope && L->made[i].object == context) return true;
    return false;
}

uint64_t ExternalFileLoader_ChunkOffset() {
    return g_loader != nullptr ? g_loader->chunkOffset : 0;
}

uint32_t ExternalFileLoader_ChunkIndex() {
    return g_loader != nullptr ? g_loader->chunkIndex : 0;
}

uint32_t ExternalFileLoader_RingFilled() {
    return g_loader != nullptr ? RingFilled(g_loader) : 0;
}

// ring.free is read under ringLock, but the lock is gone on return, so the figure may already be
// out of date.
uint32_t ExternalFileLoader_RingFree() {
    if (g_loader == nullptr) return 0;
    ScopedCriticalSection guard(&g_loader->ringLock);
    return g_loader->ring.free;
}

int32_t ExternalFileLoader_ReadsInFlight() {
    return g_loader != nullptr ? g_loader->readsInFlight.load() : 0;
}

int32_t ExternalFileLoader_PeakReadsInFlight() {
    return g_loader != nullptr ? g_loader->peakReadsInFlight.load() : 0;
}

// The release store makes whatever the caller set up beforehand visible to a thread that loads the
// filter with acquire.
void ExternalFileLoader_SetReadFilter(LoaderReadFilter filter) {
    if (g_loader != nullptr) g_loader->readFilter.store(filter, std::memory_order_release);
}

// The handler table

namespace {
// constinit has the table zeroed before any dynamic initializer runs, so a handler registered by
// one is not wiped afterwards. A null entry means no handler.
constinit WadChunkHandler g_handlerTable[kWadChunkTypeCount] = {};
}

WadChunkHandler WadChunk_GetHandler(uint32_t type) {
    return type < kWadChunkTypeCount ? g_handlerTable[type] : nullptr;
}

// Writes the global table and, if a loader exists, its own copy, so the two stay in step. The
// previous handler is returned so that a caller can restore it; null means either an empty slot or
// a type out of range.
WadChunkHandler WadChunk_SetHandler(uint32_t type, WadChunkHandler handler) {
    if (type >= kWadChunkTypeCount) return nullptr;
    WadChunkHandler previous = g_handlerTable[type];
    g_handlerTable[type] = handler;
    if (g_loader != nullptr) g_loader->handlers[type] = handler;
    return previous;
}

// Goes through WadChunk_SetHandler so that an existing loader's copy is emptied too.
void WadChunk_ClearHandlers() {
    for (uint32_t type = 0; type < kWadChunkTypeCount; ++type) WadChunk_SetHandler(type, nullptr);
}

// The last byte is left out of the search, so a name that fills its field counts as one less than
// the field size. That is also its length after WadChunk_TerminateName.
uint32_t WadChunk_NameLength(const WadChunkHeader& header) {
    const void* end = std::memchr(header.name, '\0', sizeof header.name - 1);
    return end != nullptr ? static_cast<uint32_t>(static_cast<const char*>(end) - header.name)
                          : static_cast<uint32_t>(sizeof header.name - 1);
}

// Overwrites the last byte whatever it holds: a shorter name is unchanged, a name filling the
// field loses its last character.
void WadChunk_TerminateName(WadChunkHeader* header) {
    header->name[sizeof header->name - 1] = '\0';
}
