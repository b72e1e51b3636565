// The loader's read ring and the chunk helpers the states share: reads claimed in the ring,
// completed out of order on the file worker, consumed in file order by the main thread.
#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/format.h"
#include "resources/detail/loader_state.h"
#include "resources/seams.h"
#include "resources/wad_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace loader_detail {

namespace {

// The file worker's completion of a ring read: context = the claimed address, tag = length.
void OnReadDone(void* context, uint32_t tag, uint32_t, uint8_t succeeded) {
    LoaderState* L = g_loader;
    auto* address = static_cast<uint8_t*>(context);
    // The filter can only turn a good read into a failed one. It also sees reads that had already
    // failed, and its answer cannot rescue them.
    if (LoaderReadFilter filter = L->readFilter.load(std::memory_order_acquire)) {
        const uint64_t block = static_cast<uint64_t>(address - L->ring.base) / kLoaderReadSize;
        if (!filter(L->ring.blockFileOffset[block], tag)) succeeded = 0;
    }
    // A failed read is not entered in the ring, so the gap it leaves stops filled from growing
    // past it until ResetRing, whatever arrives later. readFailed is the only sign of it here.
    if (succeeded)
        RingComplete(L, address, tag);
    else
        L->readFailed.store(true, std::memory_order_release);
    // The count drops only after the bytes are in the ring or readFailed is set, so StreamDry
    // cannot report an end while a result is still to be published.
    L->readsInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

void IssueRead(LoaderState* L, uint8_t* address, uint64_t offset, uint32_t length) {
    // Counted before the read is issued, because the completion may run inside the call below and
    // takes one off again.
    const int32_t inFlight = L->readsInFlight.fetch_add(1, std::memory_order_acq_rel) + 1;
    int32_t peak = L->peakReadsInFlight.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another has stored one at least as high.
    while (inFlight > peak && !L->peakReadsInFlight.compare_exchange_weak(peak, inFlight)) {
    }
    // Must be stored before the read starts, since OnReadDone looks up the file offset by the
    // block's index.
    L->ring.blockFileOffset[static_cast<uint64_t>(address - L->ring.base) / kLoaderReadSize] = offset;
    if ((L->packageFile.flags & kSysFileMemory) != 0) {
        // A memory file copies at once and reports through the callback.
        L->packageFile.Seek(static_cast<int64_t>(offset), 0);
        L->packageFile.ReadNext(address, length, 0, &OnReadDone, address, length);
        return;
    }
    L->packageFile.ReadAt(address, offset, length, 0, &OnReadDone, address, length);
}

} // namespace

// Keeps completions sorted by their place in the stream, then moves the unbroken run at the front
// into filled. If blocks 0, 1 and 2 arrive as 2, 0, 1, the first adds nothing, the second adds
// block 0, and the third adds blocks 1 and 2 together.
void RingComplete(LoaderState* L, uint8_t* address, uint32_t length) {
    ScopedCriticalSection guard(&L->ringLock);
    LoaderRing& ring = L->ring;
    uint8_t* next = ring.readPointer + ring.filled;
    if (next >= ring.base + ring.capacity) next -= ring.capacity;
    // Distance ahead of the next expected byte, with the wrap undone, since plain addresses would
    // sort wrapped blocks first. In a ring of 8 blocks with next at block 6, block 1 lies 1 + 8 -
    // 6 = 3 blocks ahead.
    auto distance = [&](const uint8_t* p) {
        return p >= next ? static_cast<uint64_t>(p - next) : static_cast<uint64_t>(p + ring.capacity - next);
    };
    int32_t at = ring.completionCount;
    while (at > 0 && distance(ring.completions[at - 1].pointer) > distance(address)) {
        ring.completions[at] = ring.completions[at - 1];
        --at;
    }
    ring.completions[at] = {address, length};
    ++ring.completionCount;
    // Readable only once every read before it has arrived.
    while (ring.completionCount > 0) {
        uint8_t* expected = ring.readPointer + ring.filled;
        if (expected >= ring.base + ring.capacity) expected -= ring.capacity;
        if (ring.completions[0].pointer != expected) break;
        ring.filled += static_cast<uint32_t>(ring.completions[0].length);
        for (int32_t i = 1; i < ring.completionCount; ++i) ring.completions[i - 1] = ring.completions[i];
        --ring.completionCount;
    }
}

// Call this with no read in flight: a late completion would be sorted against the new pointers.
// The request counters, nextOffset and readsInFlight are left as they are.
void ResetRing(LoaderState* L) {
    ScopedCriticalSection guard(&L->ringLock);
    LoaderRing& ring = L->ring;
    ring.free = ring.capacity;
    ring.filled = 0;
    ring.readPointer = ring.base;
    ring.writePointer = ring.base;
    ring.completionCount = 0;
}

void FillRing(LoaderState* L) {
    struct Claim {
        uint8_t* address;
        uint64_t offset;
        uint32_t length;
    };
    // Enough for one call, as a call claims either whole blocks within the ring's capacity or a
    // single tail.
    Claim claims[kLoaderRingCapacity / kLoaderReadSize];
    int32_t count = 0;
    {
        ScopedCriticalSection guard(&L->ringLock);
        LoaderRing& ring = L->ring;
        if (L->bytesToRequest == 0) return;
        // A claim never crosses the end of the ring, so each read has one contiguous target. Space
        // at the start is left for a later call, after writePointer has wrapped.
        const uint32_t toEnd = static_cast<uint32_t>(ring.base + ring.capacity - ring.writePointer);
        uint32_t room = ring.free < toEnd ? ring.free : toEnd;
        const uint64_t want = L->bytesToRequest < kLoaderReadSize ? L->bytesToRequest : kLoaderReadSize;
        if (room < want) return;
        auto claim = [&](uint32_t length) {
            uint8_t* address = ring.writePointer;
            ring.free -= length;
            ring.writePointer += length;
            if (ring.writePointer >= ring.base + ring.capacity) ring.writePointer = ring.base;
            // The claim can reach past the end of the file, but the read cannot. With 300 bytes
            // left and a claim of 512, 300 are read, while free and nextOffset still move by 512.
            const uint64_t left = L->fileSize - L->nextOffset;
            claims[count++] = {address, L->nextOffset, static_cast<uint32_t>(left < length ? left : length)};
            L->nextOffset += length;
        };
        // Whole blocks and the tail are never claimed in the same call. With two and a half blocks
        // to request and enough room, this call takes two and the next takes the half.
        if (L->bytesToRequest >= kLoaderReadSize) {
            while (room >= kLoaderReadSize && L->bytesToRequest >= kLoaderReadSize) {
                claim(kLoaderReadSize);
                L->bytesToRequest -= kLoaderReadSize;
                room -= kLoaderReadSize;
            }
        } else if (room >= L->bytesToRequest) {
            claim(static_cast<uint32_t>(L->bytesToRequest));
            L->bytesToRequest = 0;
        }
    }
    // The lock is not held while reads are issued: a read may complete at once.
    for (int32_t i = 0; i < count; ++i) IssueRead(L, claims[i].address, claims[i].offset, claims[i].length);
}

// Completions only raise this count, so the consuming thread can check it and then read that many
// bytes.
uint32_t RingFilled(LoaderState* L) {
    ScopedCriticalSection guard(&L->ringLock);
    return L->ring.filled;
}

// The caller makes sure that n is at most filled. One subtraction is then enough for the wrap.
void RingConsume(LoaderState* L, uint32_t n) {
    ScopedCriticalSection guard(&L->ringLock);
    LoaderRing& ring = L->ring;
    ring.readPointer += n;
    if (ring.readPointer >= ring.base + ring.capacity) ring.readPointer -= ring.capacity;
    ring.filled -= n;
    ring.free += n;
}

// Needs n bytes already filled. With 100 bytes before the ring's end and n = 250, it copies 100
// from readPointer and 150 from base.
void RingRead(LoaderState* L, void* destination, uint32_t n) {
    {
        ScopedCriticalSection guard(&L->ringLock);
        LoaderRing& ring = L->ring;
        const uint32_t toEnd = static_cast<uint32_t>(ring.base + ring.capacity - ring.readPointer);
        auto* out = static_cast<uint8_t*>(destination);
        if (n <= toEnd) {
            std::memcpy(out, ring.readPointer, n);
        } else {
            std::memcpy(out, ring.readPointer, toEnd);
            std::memcpy(out + toEnd, ring.base, n - toEnd);
        }
    }
    // Space is given back only after the copy, so FillRing cannot claim these bytes while they are
    // being read.
    RingConsume(L, n);
}

// Lends a pointer into the ring without consuming, so it holds only until RingConsume frees the
// bytes. Null means either that too little has arrived or that the range wraps; RingBytesToEnd
// tells the two apart, and waiting does not help with a wrap.
uint8_t* RingContiguous(LoaderState* L, uint32_t n) {
    ScopedCriticalSection guard(&L->ringLock);
    LoaderRing& ring = L->ring;
    if (ring.filled < n) return nullptr;
    if (ring.readPointer + n > ring.base + ring.capacity) return nullptr;
    return ring.readPointer;
}

uint32_t RingBytesToEnd(LoaderState* L) {
    ScopedCriticalSection guard(&L->ringLock);
    return static_cast<uint32_t>(L->ring.base + L->ring.capacity - L->ring.readPointer);
}

// Bytes can arrive between two calls, so take RingFilled after this returns true, not before, to
// judge what is left.
bool StreamDry(LoaderState* L) {
    return L->bytesToRequest == 0 && L->readsInFlight.load(std::memory_order_acquire) == 0;
}

namespace loader_ring_detail {

void FailWith(LoaderState* L, eWadLoadStatus status, const char* format, va_list args) {
    // The first failure wins; later ones change neither the reason nor the status.
    if (L->markFailed) return;
    char reason[200];
    std::vsnprintf(reason, sizeof reason, format, args);
    const WadChunkHeader& h = L->header;
    std::snprintf(L->failure, sizeof L->failure, "%s", reason);
    if (L->failStatus == eWadLoadStatus::kLoaded) L->failStatus = status; // an open failure stays one
    L->failChunk = L->chunkIndex;
    tb::DebugPrintf(
        "ExternalFileLoader: package '%s' refused at chunk %u (type %u, '%s', stream offset %llu): %s\n",
        Text_Printable(L->name).text, L->chunkIndex, h.type, Text_Printable(h.name, 71).text,
        static_cast<unsigned long long>(L->chunkOffset), reason);
    L->markFailed = true;
}

} // namespace loader_ring_detail

void Fail(LoaderState* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    loader_ring_detail::FailWith(L, eWadLoadStatus::kRefused, format, args);
    va_end(args);
}

void FailRead(LoaderState* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    loader_ring_detail::FailWith(L, eWadLoadStatus::kReadFailed, format, args);
    va_end(args);
}

bool CheckHeader(LoaderState* L, const WadChunkHeader& header, uint64_t bytesLeft, const char* where) {
    if (header.type >= kWadChunkTypeCount) {
        Fail(L, "unknown chunk type %u in %s", header.type, where);
        return false;
    }
    // A chunk without a payload passes whatever its length field says. The padded length is
    // compared because the padding takes up stream bytes too.
    if (WadChunk_HasPayload(header) && WadChunk_PaddedLength(header.length) > bytesLeft) {
        Fail(L, "the payload of %u bytes runs past the end of %s (%llu bytes left)", header.length, where,
             static_cast<unsigned long long>(bytesLeft));
        return false;
    }
    return true;
}

// The two ignored types answer false even when a handler is set for them; CallHandler does not
// test for those types.
bool HandlerRuns(const LoaderState* L, const WadChunkHeader& header) {
    if ((header.flags & kWadChunkFlagSkip) != 0) return false;
    if (header.type == kWadChunkIgnored16 || header.type == kWadChunkIgnored17) return false;
    return header.type < kWadChunkTypeCount && L->handlers[header.type] != nullptr;
}

// A skipped chunk or a type with no handler is not a failure; only a handler that returns false
// is.
void CallHandler(LoaderState* L, WadChunkHeader* header, void* payload) {
    if ((header->flags & kWadChunkFlagSkip) != 0) return;
    WadChunkHandler handler = header->type < kWadChunkTypeCount ? L->handlers[header->type] : nullptr;
    if (handler == nullptr) return;
    if (!handler(header, payload)) Fail(L, "the chunk's handler refused it");
}

// Forgets the payload pointer without freeing it and leaves staticInUse alone, so ReleasePayload
// has to run first.
void ClearChunk(LoaderState* L) {
    L->headerTaken = false;
    L->debugLengthTaken = false;
    L->headerComplete = false;
    L->headerPending = false;
    L->debugRemaining = 0;
    L->payloadRemaining = 0;
    L->payloadPadded = 0;
    L->payloadBuffer = nullptr;
    L->payloadCursor = 0;
    L->payloadKind = kPK_None;
}

void ReleasePayload(LoaderState* L, WadChunkHeader* header) {
    switch (L->payloadKind) {
    case kPK_Static:
        L->staticInUse = false;
        break;
    case kPK_Heap:
        // Either flag means the buffer is not freed here. The handler gets the header by pointer
        // and can set flags in it, so pass the same header after the handler has run.
        if ((header->flags & (kWadChunkFlagAdopted | kWadChunkFlagHeapRoutine)) == 0)
            Mem_GlobalFree(L->payloadBuffer);
        break;
    default:
        break;
    }
    L->payloadBuffer = nullptr;
    // With the kind cleared, a second call releases nothing.
    L->payloadKind = kPK_None;
}

} // namespace loader_detail
