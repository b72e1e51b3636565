/*
 * Runs package loads as a state machine over one shared LoaderState. Reset prepares that state and
 * OpenPackage issues the open; Update then calls RunState step after step until a mark or the time
 * budget ends the slice. The states take a header, an optional debug block and a payload out of
 * the ring, and pass each chunk to its handler or skip it. They report through markWait,
 * markFinished, markExternalDone and markFailed, which Update turns into a pause, FinishLoad, an
 * idle loader or FailCleanup. Init must come first, and Reset before an open, because the open
 * uses the flags Reset chooses.
 */
#include "resources/external_file_loader.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "core/text/format.h"
#include "core/text/string_hash.h"
#include "filesystem/resource_path.h"
#include "framework/server/svr_multi_context.h"
#include "resources/detail/loader_state.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_load_journal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace loader_detail {

// The one loader state. It is null until Init has run and again after Shutdown, so the public
// entry points test it before touching anything.
LoaderState* g_loader = nullptr;

namespace {

HeapZone* LoaderHeap() {
    HeapZone* root = Mem_GetRootHeap();
    return root != nullptr ? root : Mem_GetCurrentHeap();
}

void* AllocFromLoaderHeap(uint64_t size, uint32_t alignment) {
    HeapZone* heap = LoaderHeap();
    // Mem_HeapAlloc gets a 32-bit size, and the cast below would cut a larger one short. Such
    // sizes go to the global allocator, as does every request when there is no heap.
    if (heap != nullptr && size <= UINT32_MAX)
        return Mem_HeapAlloc(heap, static_cast<uint32_t>(size), alignment);
    return Mem_GlobalAlloc(size, alignment);
}

} // namespace

} // namespace loader_detail

using namespace loader_detail;

namespace {

// Takes the chunk header (and its debug block) out of the ring. False while waiting or failed.
bool TakeHeader(LoaderState* L) {
    // The function can be left at any wait and called again: headerTaken, debugLengthTaken and
    // debugRemaining record how far it came, so bytes already taken from the ring are not taken
    // twice.
    if (!L->headerTaken) {
        // Measured against the file, not the ring. If the file itself has too few bytes left,
        // waiting cannot help and the load fails; if only the ring is short, more reads may still
        // arrive.
        const uint64_t left = L->fileSize - L->streamOffset;
        if (left < sizeof(WadChunkHeader)) {
            L->chunkOffset = L->streamOffset;
            Fail(L, "the stream ends %llu bytes into a chunk header", static_cast<unsigned long long>(left));
            return false;
        }
        if (RingFilled(L) < sizeof(WadChunkHeader)) {
            L->markWait = true;
            return false;
        }
        RingRead(L, &L->header, sizeof(WadChunkHeader));
        WadChunk_TerminateName(&L->header);
        // Taken before streamOffset moves on, so that messages name the offset where the header
        // begins.
        L->chunkOffset = L->streamOffset;
        L->streamOffset += sizeof(WadChunkHeader);
        ++L->chunkIndex;
        L->headerTaken = true;
        if (L->header.type >= kWadChunkTypeCount) {
            Fail(L, "unknown chunk type %u", L->header.type);
            return false;
        }
        // The loader's run-time marks are never taken from a file.
        L->header.flags &= ~(kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted);
    }
    // The block is a 4-byte length followed by that many bytes, which are dropped unread.
    if ((L->header.flags & kWadChunkFlagDebugBlock) != 0) {
        if (!L->debugLengthTaken) {
            if (L->fileSize - L->streamOffset < 4) {
                Fail(L, "the stream ends inside the debug length");
                return false;
            }
            if (RingFilled(L) < 4) {
                L->markWait = true;
                return false;
            }
            uint32_t debugLength;
            RingRead(L, &debugLength, 4);
            L->streamOffset += 4;
            if (debugLength > L->fileSize - L->streamOffset) {
                Fail(L, "a debug block of %u bytes runs past the end of the stream", debugLength);
                return false;
            }
            L->debugRemaining = debugLength;
            L->debugLengthTaken = true;
        }
        // Drained piece by piece, since the block may be longer than what the ring holds now. With
        // 1000 bytes to drop and 600 in the ring, 600 go, debugRemaining becomes 400 and the
        // function waits; the next call carries on from there.
        while (L->debugRemaining > 0) {
            const uint32_t filled = RingFilled(L);
            if (filled == 0) {
                L->markWait = true;
                return false;
            }
            const uint32_t n = static_cast<uint32_t>(L->debugRemaining < filled ? L->debugRemaining : filled);
            RingConsume(L, n);
            L->debugRemaining -= n;
            L->streamOffset += n;
        }
    }
    // Checked only after the debug block, when fileSize - streamOffset is exactly what the stream
    // can still give the payload.
    if (!CheckHeader(L, L->header, L->fileSize - L->streamOffset, "the package")) return false;
    L->headerComplete = true;
    return true;
}

// Starts the copy (or skip) of a payload that cannot be handed over in place.
bool StartPayloadCopy(LoaderState* L, bool skip) {
    WadChunkHeader& h = L->header;
    // Counts the padding too, so that the stream stands at the next header once the payload is
    // through.
    L->payloadRemaining = L->payloadPadded;
    L->payloadCursor = 0;
    if (skip) {
        L->payloadKind = kPK_Skip;
        return true;
    }
    // The heap calls below take 32-bit sizes. A skipped payload needs no block and has returned
    // before this limit.
    if (L->payloadPadded > UINT32_MAX) {
        Fail(L, "a payload of %llu bytes is larger than a heap block",
             static_cast<unsigned long long>(L->payloadPadded));
        return false;
    }
    const auto size = static_cast<uint32_t>(L->payloadPadded);
    // There is a single static buffer. While staticInUse is set, even a small payload gets a heap
    // block, so that the earlier contents are not overwritten.
    if (size <= kWadStaticPayloadSize && !L->staticInUse) {
        L->payloadBuffer = L->staticBuffer;
        L->payloadKind = kPK_Static;
        L->staticInUse = true;
        return true;
    }
    HeapZone* heap = Mem_GetCurrentHeap();
    if ((h.flags & kWadChunkFlagHeapRoutine) != 0) {
        // Two guid words make one 64-bit key: guid[2] = 1 and guid[3] = 2 give 0x0000000100000002.
        // A key of 0 means there is nothing to share by, and the payload gets its own block.
        const uint64_t key = (uint64_t(h.guid[2]) << 32) | h.guid[3];
        if (h.type == kWadChunkCacheRecord && (h.flags & 0x180) == kWadChunkFlagSharedTextureA && key != 0 &&
            h.length <= kWadSharedTextureMaxLength) {
            // When the texture server hands out memory, the payload is read straight into it and
            // the header is marked adopted as well as loader-owned. A null answer falls through to
            // an allocation of the loader's own.
            if (void* shared = renTextureServer_SharedTextureMemory(&h, h.length, key)) {
                L->payloadBuffer = static_cast<uint8_t*>(shared);
                L->payloadKind = kPK_HeapRoutine;
                h.flags |= kWadChunkFlagLoaderOwned | kWadChunkFlagAdopted;
                return true;
            }
        }
        // Unlike the ordinary branch, this one has no global fallback: without a current heap the
        // buffer stays null and the load fails below.
        L->payloadBuffer = heap != nullptr ? static_cast<uint8_t*>(heap->allocLow(heap, size, 256)) : nullptr;
        L->payloadKind = kPK_HeapRoutine;
        h.flags |= kWadChunkFlagLoaderOwned;
    } else {
        L->payloadBuffer = static_cast<uint8_t*>(heap != nullptr ? Mem_HeapAlloc(heap, size, 256)
                                                                 : Mem_GlobalAlloc(size, 256));
        L->payloadKind = kPK_Heap;
        h.flags |= kWadChunkFlagLoaderOwned;
    }
    if (L->payloadBuffer == nullptr) {
        Fail(L, "no memory for a payload of %u bytes", size);
        return false;
    }
    return true;
}

// A chunk is done: the payload buffer goes, the next header is taken.
void ChunkDone(LoaderState* L) {
    // ReleasePayload needs the chunk's header, so it runs before ClearChunk.
    ReleasePayload(L, &L->header);
    ClearChunk(L);
}

// Serves both kWLS_AllocateBuffer and kWLS_IgnoreChunks, which differ only in L->ignoring. A call
// completes at most one chunk; a payload that must be copied or skipped is passed on to
// kWLS_Fillbuffer.
void StateAllocateBuffer(LoaderState* L) {
    FillRing(L);
    // The end of the stream is looked for only between chunks. Once a header has been taken,
    // running out of bytes is judged by the checks on that chunk.
    if (!L->headerPending && !L->headerTaken) {
        // The stream is exhausted once every byte was taken and no read is in flight.
        if (L->streamOffset >= L->fileSize) {
            if (StreamDry(L))
                L->state = kWLS_WaitSlowerHDD;
            else
                L->markWait = true;
            return;
        }
        if (L->readFailed.load(std::memory_order_acquire)) {
            FailRead(L, "a read of the package failed");
            return;
        }
    }
    if (!L->headerComplete && !TakeHeader(L)) return;
    WadChunkHeader& h = L->header;
    // A kWadChunkCloseExternal chunk reaches its handler even while ignoring. It is the one type
    // that does, so without this exception no handler could ever end the ignoring.
    const bool ignoring = L->ignoring && h.type != kWadChunkCloseExternal;
    if (!WadChunk_HasPayload(h)) {
        if (!ignoring) CallHandler(L, &h, nullptr);
        // After a failure the chunk is left as it stands: Update calls FailCleanup, which releases
        // the payload itself.
        if (!L->markFailed) ChunkDone(L);
        return;
    }
    L->payloadPadded = WadChunk_PaddedLength(h.length);
    // A payload no handler will take is still drained from the ring, or the next header would be
    // read from the middle of it.
    const bool skip = ignoring || !HandlerRuns(L, h);
    if (skip) {
        if (StartPayloadCopy(L, true)) L->state = kWLS_Fillbuffer;
        return;
    }
    // Handed over in place when it is contiguous in the ring.
    if (L->payloadPadded <= RingBytesToEnd(L)) {
        // The cast loses nothing, because the length was just found to fit before the end of the
        // 16 MiB ring. Payloads that cross that end, or exceed the whole ring, take the copying
        // path below.
        uint8_t* inPlace = RingContiguous(L, static_cast<uint32_t>(L->payloadPadded));
        // Null means the payload has not fully arrived. The header is complete and stays, so the
        // next call passes over the header steps and asks for the same bytes again.
        if (inPlace == nullptr) {
            L->headerPending = true;
            if (L->readFailed.load(std::memory_order_acquire)) FailRead(L, "a read of the package failed");
            L->markWait = true;
            return;
        }
        CallHandler(L, &h, inPlace);
        // Consumed only after the handler has returned: space given back to the ring can be filled
        // by a new read, which would overwrite the payload under the handler.
        RingConsume(L, static_cast<uint32_t>(L->payloadPadded));
        L->streamOffset += L->payloadPadded;
        if (!L->markFailed) ChunkDone(L);
        return;
    }
    if (StartPayloadCopy(L, false)) L->state = kWLS_Fillbuffer;
}

// Moves what the ring holds into the payload buffer, over as many calls as it takes. For a payload
// of 1,000,000 bytes with 600,000 in the ring, the first call leaves payloadCursor at 600,000 and
// payloadRemaining at 400,000; no mark is set, so Update may run the state again in the same
// slice.
void StateFillbuffer(LoaderState* L) {
    FillRing(L);
    const uint32_t filled = RingFilled(L);
    // A failed read matters only once the ring is empty, so bytes that arrived before the failure
    // are still used.
    if (filled == 0) {
        if (L->readFailed.load(std::memory_order_acquire)) FailRead(L, "a read of the package failed");
        L->markWait = true;
        return;
    }
    // The smaller of the two is at most the 32-bit filled count, so the cast is exact even for a
    // skipped payload longer than 4 GiB.
    const uint32_t n = static_cast<uint32_t>(L->payloadRemaining < filled ? L->payloadRemaining : filled);
    if (L->payloadKind == kPK_Skip)
        RingConsume(L, n);
    else
        RingRead(L, L->payloadBuffer + L->payloadCursor, n);
    L->payloadCursor += n;
    L->payloadRemaining -= n;
    L->streamOffset += n;
    if (L->payloadRemaining != 0) return;
    // The handler sees the payload only when it is complete, padding included; a skipped one has
    // no buffer to show.
    if (L->payloadKind != kPK_Skip) CallHandler(L, &L->header, L->payloadBuffer);
    if (L->markFailed) return;
    ChunkDone(L);
    // A handler may have moved the loader on (an external file opened or closed).
    if (L->state == kWLS_Fillbuffer) L->state = L->ignoring ? kWLS_IgnoreChunks : kWLS_AllocateBuffer;
}

void StateOpenFile(LoaderState* L) {
    // A memory file is found or not at once; its "pending" answer would never change.
    const bool memory = (L->packageFile.flags & kSysFileMemory) != 0;
    if (!memory && !L->packageFile.PollOpen()) {
        // Update does not look at its budget while a scope is open, so the slice must be ended
        // here or it would poll without a pause. With no scope open, polling simply repeats until
        // the budget is spent.
        if (L->scopeCount > 0) L->markWait = true;
        return;
    }
    const bool open = memory ? L->packageFile.IsOpen() : L->packageFile.IsReady();
    // A missing package the caller allowed for ends as a finished load, without the message below.
    if (!open && L->skipMissing) {
        L->markFinished = true;
        return;
    }
    // What lay in a package's place when it was not a regular file (a directory, a pipe) the file
    // layer has already said in a line naming the file.
    const int32_t error = L->packageFile.error;
    if (!open && error != EISDIR && error != EINVAL) {
        std::printf("Open failed: '%s' [%X]\n", Text_Printable(L->packageFile.name).text,
                    static_cast<unsigned>(error));
        std::fflush(stdout);
    }
    // A file that did not open is treated as an empty stream: StateAllocateBuffer finds 0 >= 0,
    // and the load ends on the same path as one whose last chunk was read.
    if (!open) {
        L->fileSize = 0;
    } else {
        L->fileSize = L->packageFile.GetSize();
    }
    L->bytesToRequest = L->fileSize;
    L->nextOffset = 0;
    L->streamOffset = 0;
    L->state = kWLS_AllocateBuffer;
}

void RunState(LoaderState* L) {
    switch (L->state) {
    case kWLS_OpenFile:
        StateOpenFile(L);
        break;
    case kWLS_AllocateBuffer:
        // Set from the state at every step. kWLS_Fillbuffer leaves the flag alone, which is how
        // StateFillbuffer knows which of the two states to return to.
        L->ignoring = false;
        StateAllocateBuffer(L);
        break;
    case kWLS_IgnoreChunks:
        L->ignoring = true;
        StateAllocateBuffer(L);
        break;
    case kWLS_Fillbuffer:
        StateFillbuffer(L);
        break;
    case kWLS_OpenExternalFile:
        StateOpenExternal(L);
        break;
    case kWLS_ReadExternalHeader:
        StateReadExternalHeader(L);
        break;
    case kWLS_ReadExternalDebugLength:
        StateReadExternalDebugLength(L);
        break;
    case kWLS_ReadExternalData:
        StateReadExternalData(L);
        break;
    case kWLS_WaitSlowerHDD:
        // Reached once the stream is dry; the finishing itself is left to Update, after the
        // handlers' heap has been popped.
        L->markFinished = true;
        break;
    case kWLS_SyncLoadWait1Frame:
    default:
        L->markFinished = true;
        break;
    }
}

wadServer* Wads() {
    return wadServer_Get();
}

// Pops the package server down to the depth it had before the load's reset.
void RestoreWadStack(LoaderState* L) {
    // Only a deeper stack is rewound; one that is already at or below the recorded depth is left
    // as it is.
    if (wadServer* wads = Wads())
        while (wads->StackDepth() > L->wadDepthAtReset) wads->PopContext();
}

// Contexts that type 19 chunks made current on servers other than the package server (whose
// stack RestoreWadStack rewinds) come off again, newest first, so that none stays current on its
// server after the load: it may go with its package long before the server's next restart.
void PopBegunContexts(LoaderState* L) {
    for (int32_t i = L->madeCount - 1; i >= 0; --i) {
        // The meaning of serial depends on the entry: for a context it is the id of its server,
        // for a scope the scope's own serial, which FailCleanup compares.
        const LoaderState::Made& made = L->made[i];
        if (made.isScope || made.serial == kWadServerId) continue;
        svrServerBase* server = svrGetServer(made.serial);
        // Popped only if it is still on top; otherwise some other context would come off.
        if (server != nullptr && server->GetCurrentContext() == made.object) server->PopContext();
    }
}

// The registry stack back to its depth before the load (after the package stack and scopes).
void RestoreRegistryStack(LoaderState* L) {
    // A null from the pop ends the loop too, so it cannot spin if the depth stops falling.
    while (NameRegistry_StackDepth() > L->registryDepthAtReset && NameRegistry_Pop() != nullptr) {
    }
}

void ReleaseLoadResources(LoaderState* L) {
    ExternalFileLoader_CloseExternalFiles();
    ReleasePayload(L, &L->header);
    ClearChunk(L);
    L->packageFile.Close();
}

// A refused load: what it changed in older packages is undone, what it made is released.
void FailCleanup(LoaderState* L) {
    ReleaseLoadResources(L);
    RestoreWadStack(L);
    PopBegunContexts(L);
    // What the load changed in older packages is undone while everything it made is alive;
    // then its contexts go, then its open scopes, whose heaps those contexts may lie in.
    WadJournal_Rollback();
    wadServer* wads = Wads();
    // Heaps are kept until the whole list has been walked, because a context or scope further down
    // may lie in the heap of one released earlier.
    if (wads != nullptr) wads->DeferHeapDestruction(true);
    // Newest first, so that what was made inside a scope goes before the scope itself.
    for (int32_t i = L->madeCount - 1; i >= 0; --i) {
        const LoaderState::Made& made = L->made[i];
        if (made.isScope) {
            // A scope still open: its contents go (or stay with the context that took them).
            auto* scope = static_cast<WadNameScope*>(made.object);
            // The serial must match the one noted at the opening. A scope object closed since and
            // opened again for another use is thereby left alone.
            if (!scope->open || scope->serial != made.serial || wads == nullptr) continue;
            scope->open = 0;
            svrPopParmPool();
            if (scope->owner != nullptr)
                wads->ReturnScope(scope);
            else
                wads->ReleaseScope(scope);
            continue;
        }
        // A context may be gone already, with a package it lay in: only one its server still
        // lists is destroyed.
        auto* context = static_cast<svrContextBase*>(made.object);
        auto* server = static_cast<svrMultiContext*>(svrGetServer(made.serial));
        if (server == nullptr ||
            (server->activeContexts.IndexOf(context) < 0 && server->inactiveContexts.IndexOf(context) < 0))
            continue;
        // Lives to the end of this pass of the loop, so it covers both the deactivation and the
        // destruction.
        svrImmediateScope immediate;
        if (context->IsActive()) server->Deactivate(context);
        if (!server->Destroy(context))
            tb::DebugPrintf(
                "ExternalFileLoader: a context of server %u made by '%s' could not be destroyed\n",
                context->ServerId(), L->name);
    }
    if (wads != nullptr) {
        wads->DeferHeapDestruction(false);
        wads->DestroyDeferredHeaps();
    }
    L->createdCount = 0;
    L->madeCount = 0;
    L->scopeCount = 0;
    RestoreRegistryStack(L);
    WadChunkHandlers_ResetParents();
    wadSetCollectingWad(nullptr);
    L->cacheRecord = WadCacheRecord{};
    L->published = nullptr;
    L->recorded = nullptr;
    L->hasRecorded = false;
    L->scopeHeap = nullptr;
    L->scopeHeapKnown = false;
    L->lastLoadFailed = true;
    // The state the load failed in is kept here before the loader goes idle.
    L->previousState = L->state;
    L->state = kWLS_Inactive;
}

// Ends a load that ran to the end of its stream. The stacks are rewound as in FailCleanup, but the
// journal is committed instead of rolled back, and published is kept so that the caller can still
// ask for the context. A scope left open turns the load into a refused one.
void FinishLoad(LoaderState* L) {
    if (L->scopeCount > 0) {
        Fail(L, "the package ends inside scope '%.71s'", L->scopes[L->scopeCount - 1]->name);
        FailCleanup(L);
        return;
    }
    ReleaseLoadResources(L);
    RestoreWadStack(L);
    PopBegunContexts(L);
    RestoreRegistryStack(L);
    WadJournal_Commit();
    // The record's payload lies in this package's memory: no later load may name it.
    L->cacheRecord = WadCacheRecord{};
    L->createdCount = 0;
    L->madeCount = 0;
    L->scopeHeap = nullptr;
    L->scopeHeapKnown = false;
    L->previousState = L->state;
    L->state = kWLS_Inactive;
}

// Copies the name into the state, cutting it to fit, and opens from that copy. A null name becomes
// an empty one.
bool OpenPackage(LoaderState* L, const char* name, uint32_t extraFlags) {
    std::snprintf(L->name, sizeof L->name, "%s", name != nullptr ? name : "");
    const uint32_t flags = L->baseFlags | extraFlags;
    if ((extraFlags & kSysFileMemory) != 0)
        return L->packageFile.Open(L->name, flags, kWRK_Wad, kAsyncFileDefaultQueue);
    return L->packageFile.Open(L->name, flags, kWRK_Wad, kAsyncFileDefaultQueue);
}

} // namespace

// Life cycle

bool ExternalFileLoader_Init() {
    if (g_loader != nullptr) return true;
    void* memory = AllocFromLoaderHeap(sizeof(LoaderState), 16);
    if (memory == nullptr) return false;
    auto* L = new (memory) LoaderState(); // value-initialised: every field starts at zero
    L->ring.base = static_cast<uint8_t*>(AllocFromLoaderHeap(kLoaderRingCapacity, 128));
    L->staticBuffer = static_cast<uint8_t*>(AllocFromLoaderHeap(kWadStaticPayloadSize, 16));
    // Failures are gathered rather than acted on one by one, so that a single path below frees
    // whatever was obtained.
    bool ok = L->ring.base != nullptr && L->staticBuffer != nullptr;
    for (ExternalFileRecord& record : L->externals) {
        record.readAhead = static_cast<uint8_t*>(AllocFromLoaderHeap(kLoaderReadSize, 128));
        record.readAheadSize = kLoaderReadSize;
        ok = ok && record.readAhead != nullptr;
    }
    if (!ok) {
        HeapZone* heap = LoaderHeap();
        tb::DebugPrintf("ExternalFileLoader_Init: no memory for the ring and buffers in \"%s\" "
                        "(%llu bytes free, the largest block %llu)\n",
                        heap != nullptr ? heap->name : "the global allocator",
                        static_cast<unsigned long long>(heap != nullptr ? Mem_GetHeapFree(heap, 0, nullptr) : 0),
                        static_cast<unsigned long long>(heap != nullptr ? Mem_GetHeapLargestFree(heap, 0, 16) : 0));
        // Shutdown works on g_loader, so the half-built state is published just long enough to be
        // torn down.
        g_loader = L;
        ExternalFileLoader_Shutdown();
        return false;
    }
    // Set only once every allocation has succeeded: Shutdown takes a capacity other than 0 as the
    // sign that the ring lock exists and must be destroyed.
    L->ring.capacity = kLoaderRingCapacity;
    CriticalSection_Init(&L->ringLock, "ExternalFileLoaderRing", kCriticalSectionSpin);
    // -1 is the empty stack; the zero from construction would mean that one external file is open.
    L->externalTop = -1;
    L->pendingWadId = -1;
    g_loader = L;
    ResetRing(L);
    // Cleared before the registrations below, which would otherwise be wiped again.
    WadChunk_ClearHandlers();
    RegisterLoaderHandlers(L);
    RegisterExternalHandlers(L);
    WadChunkHandlers_Register();
    return true;
}

void ExternalFileLoader_Shutdown() {
    LoaderState* L = g_loader;
    if (L == nullptr) return;
    if (L->state != kWLS_Inactive) ExternalFileLoader_Cancel();
    // Reads handed to the reclaim list may still write into the ring.
    while (L->readsInFlight.load(std::memory_order_acquire) > 0 && !AsyncFile_IsShuttingDown())
        Timer_GetTicks();
    for (ExternalFileRecord& record : L->externals) Mem_GlobalFree(record.readAhead);
    Mem_GlobalFree(L->ring.base);
    Mem_GlobalFree(L->staticBuffer);
    if (L->ring.capacity != 0) CriticalSection_Destroy(&L->ringLock);
    WadChunk_ClearHandlers();
    // The object was built with placement new, so its destructor is called by hand and the memory
    // is given back separately.
    L->~LoaderState();
    Mem_GlobalFree(L);
    g_loader = nullptr;
}

bool ExternalFileLoader_IsInitialised() {
    return g_loader != nullptr;
}

// Brings every per-load field back to its start and records the depths that the end of the load
// rewinds to. It opens nothing; the caller does that next.
void ExternalFileLoader_Reset(int32_t mode) {
    LoaderState* L = g_loader;
    if (L == nullptr) return;
    ClearChunk(L);
    L->staticInUse = false;
    L->scopeHeap = nullptr;
    L->scopeHeapKnown = false;
    L->scopeHeapOwned = false;
    L->scopeCount = 0;
    L->published = nullptr;
    L->createdCount = 0;
    L->madeCount = 0;
    L->lastLoadFailed = false;
    L->failure[0] = '\0';
    L->failStatus = eWadLoadStatus::kLoaded;
    L->failChunk = 0;
    L->chunkIndex = 0;
    L->chunkOffset = 0;
    L->streamOffset = 0;
    L->fileSize = 0;
    L->bytesToRequest = 0;
    L->nextOffset = 0;
    L->ignoring = false;
    L->markFailed = false;
    WadJournal_Begin();
    wadSetCollectingWad(nullptr);
    wadServer* wads = Wads();
    L->recorded = wads != nullptr ? wads->GetCurrentContext() : nullptr;
    L->hasRecorded = L->recorded != nullptr;
    // Taken before the push below. With a depth of 3, the push makes 4, Update's pop goes back to
    // 3, and RestoreWadStack later removes whatever lies above 3.
    L->wadDepthAtReset = wads != nullptr ? wads->StackDepth() : 0;
    L->registryDepthAtReset = NameRegistry_StackDepth();
    // Update begins each slice by popping this context and pushes it again if the load goes on, so
    // the first pop needs a push here. Between slices the surrounding code thus finds the same
    // context current as before the load.
    if (L->hasRecorded) wads->PushContext(L->recorded);
    L->mode = mode;
    L->baseFlags = mode == kWadLoadAsync ? 0u : kSysFileSynchronous;
    // Only requested: reads of an earlier load may still be in flight, and Update resets the ring
    // once they have landed.
    L->ringResetRequested = true;
    L->cacheRecord = WadCacheRecord{};
    L->state = kWLS_OpenFile;
}

WadLoadResult ExternalFileLoader_Load(const char* name, int32_t mode) {
    if (g_loader == nullptr) return {eWadLoadStatus::kNoLoader};
    ExternalFileLoader_Reset(mode);
    const bool opened = OpenPackage(g_loader, name, 0);
    return ExternalFileLoader_Run(!opened);
}

WadLoadResult ExternalFileLoader_LoadEmbedded(const char* name, int32_t mode) {
    if (g_loader == nullptr) return {eWadLoadStatus::kNoLoader};
    ExternalFileLoader_Reset(mode);
    const bool opened = OpenPackage(g_loader, name, kSysFileMemory);
    return ExternalFileLoader_Run(!opened);
}

WadLoadResult ExternalFileLoader_Run(bool openFailed) {
    LoaderState* L = g_loader;
    if (L == nullptr) return {eWadLoadStatus::kNoLoader};
    // Must come after Reset, which sets the status to kLoaded.
    if (openFailed) L->failStatus = eWadLoadStatus::kOpenFailed;
    if (L->mode == kWadLoadAsync)
        return openFailed ? ExternalFileLoader_LastResult() : WadLoadResult{eWadLoadStatus::kPending};
    if (openFailed) {
        // The open state still reports the failure and finishes the load.
        while (ExternalFileLoader_Update()) {
        }
        return {eWadLoadStatus::kOpenFailed, 0, L->failure};
    }
    // Synchronous loads also run in slices, so the quit flag is looked at between them and not
    // within one.
    while (ExternalFileLoader_Update()) {
        if (L->quit) {
            ExternalFileLoader_Abort();
            return {eWadLoadStatus::kQuit};
        }
    }
    return ExternalFileLoader_LastResult();
}

bool ExternalFileLoader_Update() {
    LoaderState* L = g_loader;
    if (L == nullptr || L->state == kWLS_Inactive) return false;
    if (L->ringResetRequested) {
        // Returns before the recorded context is popped, so that the pushes and pops stay paired
        // while old reads drain.
        if (L->readsInFlight.load(std::memory_order_acquire) > 0) return true;
        ResetRing(L);
        // Cleared only when no old read is left; earlier, a late failure from the previous load
        // could be charged to this one.
        L->readFailed.store(false, std::memory_order_release);
        L->ringResetRequested = false;
    }
    wadServer* wads = Wads();
    if (L->hasRecorded && wads != nullptr) wads->PopContext();
    const int64_t start = Timer_GetTicks();
    const float budget = ExternalFileLoader_GetTimeBudget();
    L->markWait = L->markFinished = L->markExternalDone = L->markFailed = false;
    // The heap push never outlasts a slice. scopeHeap and scopeHeapKnown do, so the next slice
    // pushes the same heap again.
    bool heapPushed = false;
    for (;;) {
        // Handlers allocate in the heap of the innermost open scope, so that what a package
        // keeps lies in its own heap even when one file holds several packages; between scopes
        // the last one's heap stays current.
        if (L->scopeCount > 0 && L->scopes[L->scopeCount - 1]->heap != L->scopeHeap) {
            L->scopeHeap = L->scopes[L->scopeCount - 1]->heap;
            L->scopeHeapOwned = L->scopes[L->scopeCount - 1]->ownsHeap != 0;
            L->scopeHeapKnown = true;
            if (heapPushed) Mem_PopHeap();
            heapPushed = false;
        }
        if (L->scopeHeapKnown && !heapPushed && L->scopeHeap != nullptr) {
            Mem_PushHeap(L->scopeHeap);
            heapPushed = true;
        }
        RunState(L);
        if (L->markWait || L->markFinished || L->markExternalDone || L->markFailed) break;
        // An open scope is carried on without regard to the budget, until it closes or a mark
        // stops the loop. A slice can therefore run well past its time.
        if (L->scopeCount > 0) continue;
        if (Timer_ElapsedSeconds(Timer_GetTicks(), start) > budget) break;
    }
    if (heapPushed) Mem_PopHeap();
    // Tested first, because a step may set a wait together with a failure, and the failure must
    // win.
    if (L->markFailed) {
        FailCleanup(L);
        return false;
    }
    if (L->markFinished) {
        FinishLoad(L);
        return false;
    }
    // Goes idle without FinishLoad: no stack is rewound and no journal committed.
    if (L->markExternalDone) {
        L->previousState = L->state;
        L->state = kWLS_Inactive;
        return false;
    }
    if (L->hasRecorded && wads != nullptr) wads->PushContext(L->recorded);
    return true;
}

float ExternalFileLoader_GetTimeBudget() {
    return camera_MainViewReady() ? 0.0016666668f : 0.033333335f;
}

void ExternalFileLoader_CloseExternalFiles() {
    LoaderState* L = g_loader;
    if (L == nullptr) return;
    while (L->externalTop >= 0) PopExternal(L);
}

bool ExternalFileLoader_ReadExternalInto(const char* name, void* buffer, uint32_t size) {
    LoaderState* L = g_loader;
    // With two records, externalTop may be -1 or 0 here; at 1 both are taken and the call is
    // refused.
    if (L == nullptr || L->externalTop + 1 >= kLoaderMaxExternalFiles) return false;
    ExternalFileRecord& record = L->externals[++L->externalTop];
    record.inUse = 1;
    record.mode = kExternalModeAlways | kExternalModeCallerBuffer;
    record.kind = kWRK_VoiceSoundBank;
    std::snprintf(record.name, sizeof record.name, "%.55s", name);
    // The bytes go straight to the caller's memory, which must stay valid until the updates have
    // ended.
    record.payload = static_cast<uint8_t*>(buffer);
    record.callerSize = size;
    record.cursor = record.end = 0;
    record.readFailed.store(false);
    // No Reset runs here, so baseFlags, and with them synchronous or asynchronous reading, are
    // those of the last load.
    record.file.Open(record.name, L->baseFlags | record.mode, record.kind, kAsyncFileDefaultQueue);
    // Without a Reset no context was pushed, so Update must find none to pop.
    L->recorded = nullptr;
    L->hasRecorded = false;
    L->markFailed = false;
    L->lastLoadFailed = false;
    std::snprintf(L->name, sizeof L->name, "%.31s", name);
    L->state = kWLS_OpenExternalFile;
    return true;
}

void ExternalFileLoader_Cancel() {
    LoaderState* L = g_loader;
    if (L == nullptr) return;
    ExternalFileLoader_CloseExternalFiles();
    if (L->packageFile.IsOpen()) {
        L->packageFile.CancelReads(true, !AsyncFile_IsShuttingDown());
        L->packageFile.Close();
    }
}

int32_t ExternalFileLoader_Abort() {
    LoaderState* L = g_loader;
    if (L == nullptr) return kWLS_Inactive;
    if (L->published != nullptr) wadSetCollectingWad(nullptr);
    ExternalFileLoader_CloseExternalFiles();
    WadChunkHandlers_ResetParents();
    L->packageFile.Close();
    // Between slices the recorded context lies one above the depth noted at Reset, so this takes
    // it off as well.
    RestoreWadStack(L);
    PopBegunContexts(L);
    CloseOpenScopes(L, false);
    RestoreRegistryStack(L);
    // Committed, not rolled back: unlike a refused load, an aborted one leaves its changes to
    // older packages in place.
    WadJournal_Commit();
    ReleasePayload(L, &L->header);
    ClearChunk(L);
    L->previousState = L->state;
    L->state = kWLS_Inactive;
    L->recorded = nullptr;
    L->hasRecorded = false;
    L->published = nullptr;
    L->scopeHeap = nullptr;
    L->scopeHeapKnown = false;
    L->staticInUse = false;
    L->ringResetRequested = false;
    L->createdCount = 0;
    L->madeCount = 0;
    return L->previousState;
}
