// The mspace's aligned, resizing and batch entry points, over the chunk helpers.
#include "core/memory/mspace.h"

#include "core/memory/detail/mspace_chunks.h"

#include <cstring>

using namespace mspace_detail;

// Over-allocates, picks an aligned spot inside the chunk, then frees the lead and the tail as
// chunks of their own, so the block that remains can be passed to Mspace_Free like any other.
void* Mspace_Memalign(void* msp, size_t alignment, size_t bytes) {
    if (alignment <= kAlign) return Mspace_Malloc(msp, bytes);
    if (alignment < kMinChunk) alignment = kMinChunk;
    if ((alignment & (alignment - 1)) != 0) {
        // An alignment that is no power of two is rounded up to one, since the masks below need
        // it: 48 becomes 64.
        size_t power = kMinChunk;
        while (power < alignment) power <<= 1;
        alignment = power;
    }
    MsState* m = State(msp);
    if (bytes >= kMaxRequest - alignment - kMinChunk) return nullptr;
    size_t nb = RequestSize(bytes);
    // The extra alignment + kMinChunk covers the largest lead the step below can cut off, so nb
    // bytes still remain behind it.
    uint8_t* mem = static_cast<uint8_t*>(Mspace_Malloc(msp, nb + alignment + kMinChunk));
    if (mem == nullptr) return nullptr;
    MsChunk* p = ToChunk(mem);
    if ((reinterpret_cast<uintptr_t>(mem) & (alignment - 1)) != 0) {
        // Move to an aligned spot at least a minimum chunk in, and give the lead back.
        uintptr_t aligned = (reinterpret_cast<uintptr_t>(mem) + alignment - 1) & ~(alignment - 1);
        uint8_t* br = reinterpret_cast<uint8_t*>(aligned) - kHeaderBytes;
        // A lead shorter than kMinChunk could not stand as a free chunk, so the spot moves on by
        // one alignment. With alignment 64 and mem at 0x1030, the first spot 0x1040 leaves a lead
        // of 16; the next, 0x1080, leaves 80.
        if (size_t(br - reinterpret_cast<uint8_t*>(p)) < kMinChunk) br += alignment;
        MsChunk* q = reinterpret_cast<MsChunk*>(br);
        size_t lead = size_t(br - reinterpret_cast<uint8_t*>(p));
        size_t qSize = ChunkSize(p) - lead;
        // Both heads are written before FreeChunk runs, so it sees two adjacent allocated chunks
        // whose sizes add up to the old one. The lead keeps the old kPInUse bit because the chunk
        // before it has not changed.
        q->head = qSize | kPInUse | kCInUse;
        p->head = (p->head & kPInUse) | lead | kCInUse;
        FreeChunk(m, p); // counts the lead out of the bytes in use
        p = q;
    }
    // Give back the tail beyond what was asked.
    size_t size = ChunkSize(p);
    // The comparison is strict: a tail of exactly kMinChunk stays with the block as slack.
    if (size > nb + kMinChunk) {
        size_t rest = size - nb;
        p->head = (p->head & kPInUse) | nb | kCInUse;
        MsChunk* r = At(p, nb);
        r->head = rest | kPInUse | kCInUse;
        At(r, rest)->head |= kPInUse;
        FreeChunk(m, r);
    }
    return ToMem(p);
}

// Tries in turn to shrink, to grow into the top chunk, into the designated victim, or into a free
// chunk that follows. The chunk before p is not considered, as using it would move the data. Each
// null return comes before anything is changed.
void* Mspace_ReallocInPlace(void* msp, void* mem, size_t bytes) {
    if (mem == nullptr) return nullptr;
    MsState* m = State(msp);
    if (bytes >= kMaxRequest) return nullptr;
    MsChunk* p = ToChunk(mem);
    if (!IsInUse(p) || reinterpret_cast<uint8_t*>(p) < m->leastAddr) Corrupted("bad realloc", mem);
    size_t nb = RequestSize(bytes);
    size_t size = ChunkSize(p);
    MsChunk* next = At(p, size);
    if (size >= nb) {
        size_t rest = size - nb;
        // A remainder below kMinChunk cannot be a chunk and stays in the block. A chunk of 112 cut
        // to 48 frees 64; cut to 96 it would leave 16, so it keeps its size.
        if (rest >= kMinChunk) {
            p->head = (p->head & kPInUse) | nb | kCInUse;
            MsChunk* r = At(p, nb);
            r->head = rest | kPInUse | kCInUse;
            next->head |= kPInUse;
            FreeChunk(m, r); // counts the rest out of the bytes in use
        }
        return mem;
    }
    if (next == m->top) {
        // An exact fit is refused too, so the top chunk never shrinks to nothing. With size 48,
        // topSize 160 and nb 112, the new top is 96 and the bytes in use grow by 64.
        if (size + m->topSize <= nb) return nullptr;
        size_t newTopSize = size + m->topSize - nb;
        p->head = (p->head & kPInUse) | nb | kCInUse;
        MsChunk* r = At(p, nb);
        r->head = newTopSize | kPInUse;
        m->top = r;
        m->topSize = newTopSize;
        m->inUse += nb - size;
        return mem;
    }
    if (next == m->dv) {
        // Unlike the top, the victim may be used up entirely, so an exact fit is accepted.
        if (size + m->dvSize < nb) return nullptr;
        size_t total = size + m->dvSize;
        size_t rest = total - nb;
        if (rest >= kMinChunk) {
            p->head = (p->head & kPInUse) | nb | kCInUse;
            MsChunk* r = At(p, nb);
            SetFreeChunk(r, rest);
            m->dv = r;
            m->dvSize = rest;
            m->inUse += nb - size;
        } else {
            // The leftover is too small to split off, so the block takes the whole victim. Size 48
            // plus a victim of 96 for nb 128 leaves 16: the block becomes 144 and the bytes in use
            // grow by 96, not 80.
            p->head = (p->head & kPInUse) | total | kCInUse;
            At(p, total)->head |= kPInUse;
            m->dv = nullptr;
            m->dvSize = 0;
            m->inUse += total - size;
        }
        return mem;
    }
    if (!IsInUse(next)) {
        size_t nextSize = ChunkSize(next);
        if (size + nextSize < nb) return nullptr;
        // The neighbour must leave its bin while its size and links are still intact, before a new
        // head is written into its memory.
        UnlinkChunk(m, next, nextSize);
        size_t total = size + nextSize;
        size_t rest = total - nb;
        if (rest >= kMinChunk) {
            p->head = (p->head & kPInUse) | nb | kCInUse;
            MsChunk* r = At(p, nb);
            SetFreeChunk(r, rest);
            InsertChunk(m, r, rest);
            m->inUse += nb - size;
        } else {
            p->head = (p->head & kPInUse) | total | kCInUse;
            At(p, total)->head |= kPInUse;
            m->inUse += total - size;
        }
        return mem;
    }
    return nullptr;
}

void* Mspace_Realloc(void* msp, void* mem, size_t bytes) {
    if (mem == nullptr) return Mspace_Malloc(msp, bytes);
    if (bytes == 0) {
        Mspace_Free(msp, mem);
        return nullptr;
    }
    if (void* same = Mspace_ReallocInPlace(msp, mem, bytes)) return same;
    void* moved = Mspace_Malloc(msp, bytes);
    // On failure the old block is untouched and still belongs to the caller.
    if (moved == nullptr) return nullptr;
    size_t keep = Mspace_UsableSize(mem);
    // Copies the smaller of the old usable size and the new request. The old block is freed only
    // afterwards, because it is the source.
    std::memcpy(moved, mem, keep < bytes ? keep : bytes);
    Mspace_Free(msp, mem);
    return moved;
}

void** Mspace_IndependentComalloc(void* msp, size_t n, const size_t* sizes, void** chunks) {
    if (chunks == nullptr) return nullptr;
    if (n == 0) return chunks;
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (sizes[i] >= kMaxRequest) return nullptr;
        size_t size = RequestSize(sizes[i]);
        if (total + size < total) return nullptr;
        total += size;
    }
    // One allocation makes the batch all or nothing. The 8 bytes come off because Mspace_Malloc
    // adds the chunk overhead itself, while total already includes it for each piece.
    void* mem = Mspace_Malloc(msp, total - 8);
    if (mem == nullptr) return nullptr;
    MsChunk* p = ToChunk(mem);
    size_t remaining = ChunkSize(p);
    size_t prevFlag = p->head & kPInUse;
    for (size_t i = 0; i < n; ++i) {
        // The last piece takes whatever remains, so the pieces cover the chunk exactly and the
        // next chunk's neighbour is right. Pieces of 48, 32 and 112 in a chunk of 208 end with one
        // of 128.
        size_t size = i + 1 == n ? remaining : RequestSize(sizes[i]);
        p->head = size | kCInUse | prevFlag;
        prevFlag = kPInUse;
        chunks[i] = ToMem(p);
        remaining -= size;
        p = At(p, size);
    }
    return chunks;
}

void** Mspace_IndependentCalloc(void* msp, size_t n, size_t elementSize, void** chunks) {
    if (chunks == nullptr) return nullptr;
    if (n == 0) return chunks;
    size_t size = RequestSize(elementSize);
    // The division detects a product that wrapped; n is not zero here.
    if (elementSize >= kMaxRequest || size * n / n != size) return nullptr;
    void* mem = Mspace_Malloc(msp, size * n - 8);
    if (mem == nullptr) return nullptr;
    MsChunk* p = ToChunk(mem);
    size_t remaining = ChunkSize(p);
    size_t prevFlag = p->head & kPInUse;
    for (size_t i = 0; i < n; ++i) {
        size_t pieceSize = i + 1 == n ? remaining : size;
        p->head = pieceSize | kCInUse | prevFlag;
        prevFlag = kPInUse;
        chunks[i] = ToMem(p);
        // Clears elementSize bytes only; any slack in a piece keeps its old contents.
        std::memset(chunks[i], 0, elementSize);
        remaining -= pieceSize;
        p = At(p, pieceSize);
    }
    return chunks;
}

size_t Mspace_BulkFree(void* msp, void** array, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (array[i] == nullptr) continue;
        Mspace_Free(msp, array[i]);
        // Clearing the entry lets the same array be passed again without freeing a block twice.
        array[i] = nullptr;
    }
    return 0;
}
