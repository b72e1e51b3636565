/*
 * Implements a heap inside memory blocks that the caller supplies; it does not ask the system for
 * more. The state sits at the start of the first block, and free space is held in small bins, tree
 * bins, one designated victim and the top, which is the unused tail of the newest block.
 * Allocation goes through MallocChunk, which picks among these and splits what it takes, while
 * FreeChunk merges a block with its free neighbours before filing it again. Bins, bit maps and the
 * in-use total must change together. No lock is taken here, so calls on one mspace must be
 * serialised by the caller.
 */
#include "core/memory/mspace.h"

#include "core/memory/detail/mspace_chunks.h"

#include "core/system/debug_output.h"
#include "shim/win32/virtual_memory.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace mspace_detail {

MsParams g_params;

[[noreturn]] void Corrupted(const char* what, const void* at) {
    tb::DebugPrintf("mspace: %s at %p\n", what, at);
    std::abort();
}

// ---- small bins

inline uint32_t SmallIndex(size_t size) {
    return static_cast<uint32_t>(size >> 3);
}

// New chunks go to the front and MallocChunk takes from the front, so the chunk filed last is
// reused first.
void InsertSmall(MsState* m, MsChunk* p, size_t size) {
    uint32_t i = SmallIndex(size);
    MsBin& bin = m->smallBins[i];
    p->bk = nullptr;
    p->fd = bin.first;
    if (bin.first != nullptr)
        bin.first->bk = p;
    else
        bin.last = p;
    bin.first = p;
    m->smallMap |= 1u << i;
}

void UnlinkSmall(MsState* m, MsChunk* p, size_t size) {
    uint32_t i = SmallIndex(size);
    MsBin& bin = m->smallBins[i];
    if (p->bk != nullptr)
        p->bk->fd = p->fd;
    else
        bin.first = p->fd;
    if (p->fd != nullptr)
        p->fd->bk = p->bk;
    else
        bin.last = p->bk;
    // MallocChunk takes the first chunk of any bin whose bit is set without a null test, so the
    // bit must go with the last chunk.
    if (bin.first == nullptr) m->smallMap &= ~(1u << i);
}

// ---- tree bins

uint32_t TreeIndex(size_t size) {
    // Each power of two from 256 up has two bins, split halfway. Size 1,000 gives x = 3 and k = 1,
    // and its bit 8 is set, so it lands in bin 3 (768 to 1,023); bin 2 holds 512 to 767.
    size_t x = size >> 8;
    if (x == 0) return 0;
    if (x > 0xFFFF) return kTreeBins - 1;
    uint32_t k = 63 - static_cast<uint32_t>(__builtin_clzll(x));
    return (k << 1) + static_cast<uint32_t>((size >> (k + 7)) & 1);
}

// Shift that brings the first bit below a bin's two leading bits to the top.
inline uint32_t TreeShift(uint32_t index) {
    // For bin 3 the shift is 56, which brings bit 7 to bit 63, as the bin already fixes bits 9 and
    // 8. The last bin has no upper limit, so its walk starts at bit 63 itself.
    return index == kTreeBins - 1 ? 0 : 57 - (index >> 1);
}

// A root stores the address of its bin slot as its parent, which tells it apart from a ring
// member, whose parent is null. The marker is compared but not read as a chunk.
inline MsTreeChunk* BinMarker(MsState* m, uint32_t index) {
    return reinterpret_cast<MsTreeChunk*>(&m->treeBins[index]);
}

// A bin is a trie that branches on successive size bits, and inner nodes hold chunks too. Chunks
// of equal size form a ring around one trie node.
void InsertTree(MsState* m, MsTreeChunk* x, size_t size) {
    uint32_t index = TreeIndex(size);
    // Set for ring members as well, because UnlinkTree may move one into the trie.
    x->index = index;
    x->child[0] = x->child[1] = nullptr;
    if ((m->treeMap & (1u << index)) == 0) {
        m->treeMap |= 1u << index;
        m->treeBins[index] = x;
        x->parent = BinMarker(m, index);
        x->fd = x->bk = x;
        return;
    }
    MsTreeChunk* t = m->treeBins[index];
    size_t bits = size << TreeShift(index);
    for (;;) {
        if (ChunkSize(reinterpret_cast<MsChunk*>(t)) != size) {
            MsTreeChunk** slot = &t->child[(bits >> 63) & 1];
            bits <<= 1;
            if (*slot != nullptr) {
                t = *slot;
            } else {
                *slot = x;
                x->parent = t;
                x->fd = x->bk = x;
                return;
            }
        } else {
            MsTreeChunk* f = t->fd;
            t->fd = x;
            f->bk = x;
            x->fd = f;
            x->bk = t;
            x->parent = nullptr;
            return;
        }
    }
}

void UnlinkTree(MsState* m, MsTreeChunk* x) {
    MsTreeChunk* parent = x->parent;
    MsTreeChunk* r;
    if (x->bk != x) {
        MsTreeChunk* f = x->fd;
        // A chunk of the same size takes over the place of `x`, so the trie keeps its shape.
        r = x->bk;
        f->bk = r;
        r->fd = f;
    } else {
        // A node without a ring is replaced by a leaf from below it, which fits there because it
        // shares the size bits leading to `x`. `rp` tracks the slot that points to the leaf, so
        // that it can be cleared.
        MsTreeChunk** rp = &x->child[1];
        if ((r = *rp) == nullptr) {
            rp = &x->child[0];
            r = *rp;
        }
        if (r != nullptr) {
            for (;;) {
                MsTreeChunk** cp = &r->child[1];
                if (*cp == nullptr) cp = &r->child[0];
                if (*cp == nullptr) break;
                rp = cp;
                r = *rp;
            }
            *rp = nullptr;
        }
    }
    if (parent == nullptr) return; // a ring member outside the trie
    MsTreeChunk** home = &m->treeBins[x->index];
    if (parent == BinMarker(m, x->index)) {
        *home = r;
        if (r == nullptr) m->treeMap &= ~(1u << x->index);
    } else if (parent->child[0] == x) {
        parent->child[0] = r;
    } else {
        parent->child[1] = r;
    }
    // If `r` was a direct child of `x`, its slot was cleared above, so `r` does not become its own
    // child here.
    if (r != nullptr) {
        r->parent = parent;
        for (int i = 0; i < 2; ++i) {
            r->child[i] = x->child[i];
            if (r->child[i] != nullptr) r->child[i]->parent = r;
        }
    }
}

void InsertChunk(MsState* m, MsChunk* p, size_t size) {
    if (size < kMinLargeSize)
        InsertSmall(m, p, size);
    else
        InsertTree(m, reinterpret_cast<MsTreeChunk*>(p), size);
}

void UnlinkChunk(MsState* m, MsChunk* p, size_t size) {
    if (size < kMinLargeSize)
        UnlinkSmall(m, p, size);
    else
        UnlinkTree(m, reinterpret_cast<MsTreeChunk*>(p));
}

// The designated victim becomes `p`; the old one goes to its bin.
void ReplaceVictim(MsState* m, MsChunk* p, size_t size) {
    // The victim is in no bin, so overwriting it without filing it would lose its memory.
    if (m->dvSize != 0) InsertChunk(m, m->dv, m->dvSize);
    m->dv = p;
    m->dvSize = size;
}

// Splits `p` (free, `size` bytes) for a request of nb bytes; the rest goes to the victim (toVictim)
// or to its bin, or stays with the block when it is too small to stand alone.
void* UseChunk(MsState* m, MsChunk* p, size_t size, size_t nb, bool toVictim) {
    size_t rest = size - nb;
    // When the whole chunk goes out, the in-use total grows by `size` and not by `nb`, to match
    // what FreeChunk will subtract.
    if (rest < kMinChunk) {
        SetInUseAndPrev(p, size);
        m->inUse += size;
    } else {
        p->head = nb | kPInUse | kCInUse;
        MsChunk* r = At(p, nb);
        SetFreeChunk(r, rest);
        if (toVictim)
            ReplaceVictim(m, r, rest);
        else
            InsertChunk(m, r, rest);
        m->inUse += nb;
    }
    return ToMem(p);
}

// The smallest chunk of the smallest non-empty tree bin (small requests).
void* TreeMallocSmall(MsState* m, size_t nb) {
    // The map must not be 0, for which the trailing-zero count is undefined; MallocChunk checks
    // this.
    uint32_t index = static_cast<uint32_t>(__builtin_ctz(m->treeMap));
    MsTreeChunk* t = m->treeBins[index];
    MsTreeChunk* v = t;
    size_t best = ChunkSize(reinterpret_cast<MsChunk*>(t)) - nb;
    for (;;) {
        // Child 0 holds the smaller sizes, so the minimum lies on this path. Each node is
        // compared, as its own size is not ordered against its subtree.
        t = t->child[0] != nullptr ? t->child[0] : t->child[1];
        if (t == nullptr) break;
        size_t rest = ChunkSize(reinterpret_cast<MsChunk*>(t)) - nb;
        if (rest < best) {
            best = rest;
            v = t;
        }
    }
    MsChunk* p = reinterpret_cast<MsChunk*>(v);
    size_t size = ChunkSize(p);
    UnlinkTree(m, v);
    return UseChunk(m, p, size, nb, true);
}

// Best fit among the tree bins (large requests); null when the victim fits as well or better.
void* TreeMallocLarge(MsState* m, size_t nb) {
    MsTreeChunk* v = nullptr;
    size_t best = size_t(0) - nb; // wraps: any fit is better
    uint32_t index = TreeIndex(nb);
    MsTreeChunk* t = m->treeBins[index];
    if ((m->treeMap & (1u << index)) != 0 && t != nullptr) {
        size_t bits = nb << TreeShift(index);
        MsTreeChunk* rightSubtree = nullptr;
        for (;;) {
            // A chunk that is too small loses by wrapping: for nb 1,000, a 900-byte chunk gives
            // 2^64 - 100, above the starting best of 2^64 - 1,000.
            size_t rest = ChunkSize(reinterpret_cast<MsChunk*>(t)) - nb;
            if (rest < best) {
                v = t;
                best = rest;
                if (rest == 0) break;
            }
            MsTreeChunk* right = t->child[1];
            t = t->child[(bits >> 63) & 1];
            // The right subtree passed over last holds the nearest larger sizes off the path, so
            // the search continues there when the path ends.
            if (right != nullptr && right != t) rightSubtree = right;
            if (t == nullptr) {
                t = rightSubtree;
                break;
            }
            bits <<= 1;
        }
    } else {
        t = nullptr;
    }
    if (t == nullptr && v == nullptr) {
        // Keeps the bins above `index`: for index 3 the mask removes bits 0 to 3. Any chunk in
        // those bins is larger than nb.
        uint32_t above = index + 1 < 32 ? m->treeMap & ~((2u << index) - 1) : 0;
        if (above != 0) t = m->treeBins[__builtin_ctz(above)];
    }
    while (t != nullptr) {
        size_t rest = ChunkSize(reinterpret_cast<MsChunk*>(t)) - nb;
        if (rest < best) {
            best = rest;
            v = t;
        }
        t = t->child[0] != nullptr ? t->child[0] : t->child[1];
    }
    // If the victim is smaller than nb, the subtraction wraps to a huge value and a tree chunk
    // wins. On a tie the victim is used.
    if (v == nullptr || best >= m->dvSize - nb) return nullptr;
    MsChunk* p = reinterpret_cast<MsChunk*>(v);
    size_t size = ChunkSize(p);
    UnlinkTree(m, v);
    return UseChunk(m, p, size, nb, false);
}

// A small request tries its exact bin, then the victim, and turns to larger bins if the victim is
// too small. A large one weighs the best tree fit against the victim. The top comes last for both.
void* MallocChunk(MsState* m, size_t nb, bool small) {
    if (small) {
        uint32_t index = SmallIndex(nb);
        if ((m->smallMap & (1u << index)) != 0) {
            MsChunk* p = m->smallBins[index].first;
            // `nb` is used as the chunk's size, which relies on a small bin holding chunks of one
            // size.
            UnlinkSmall(m, p, nb);
            SetInUseAndPrev(p, nb);
            m->inUse += nb;
            return ToMem(p);
        }
        if (nb > m->dvSize) {
            uint32_t larger = index + 1 < 32 ? m->smallMap & ~((2u << index) - 1) : 0;
            if (larger != 0) {
                MsChunk* p = m->smallBins[__builtin_ctz(larger)].first;
                size_t size = ChunkSize(p);
                UnlinkSmall(m, p, size);
                return UseChunk(m, p, size, nb, true);
            }
            if (m->treeMap != 0) return TreeMallocSmall(m, nb);
        }
    } else if (m->treeMap != 0) {
        if (void* mem = TreeMallocLarge(m, nb)) return mem;
    }
    if (nb <= m->dvSize) {
        MsChunk* p = m->dv;
        size_t rest = m->dvSize - nb;
        if (rest >= kMinChunk) {
            MsChunk* r = At(p, nb);
            m->dv = r;
            m->dvSize = rest;
            SetFreeChunk(r, rest);
            p->head = nb | kPInUse | kCInUse;
            m->inUse += nb;
        } else {
            size_t size = m->dvSize;
            m->dv = nullptr;
            m->dvSize = 0;
            SetInUseAndPrev(p, size);
            m->inUse += size;
        }
        return ToMem(p);
    }
    // Strictly less, so that a non-empty top remains to carry a head.
    if (nb < m->topSize) {
        MsChunk* p = m->top;
        m->topSize -= nb;
        MsChunk* r = At(p, nb);
        m->top = r;
        r->head = m->topSize | kPInUse;
        p->head = nb | kPInUse | kCInUse;
        m->inUse += nb;
        return ToMem(p);
    }
    return nullptr; // nothing to ask the system for
}

void Trim(MsState* m) {
    // No memory can be given back: stop checking.
    m->trimCheck = kMaxSize;
}

// Joins the block with free neighbours so that they do not pile up side by side: 64 bytes between
// free chunks of 32 and 48 become one chunk of 144.
void FreeChunk(MsState* m, MsChunk* p) {
    if (reinterpret_cast<uint8_t*>(p) < m->leastAddr || !IsInUse(p)) Corrupted("bad free", ToMem(p));
    size_t size = ChunkSize(p);
    MsChunk* next = At(p, size);
    if (!PrevInUse(next)) Corrupted("corrupted chunk", ToMem(p));
    // Subtracted before merging, while `size` is still the amount that the allocation added.
    m->inUse -= size;
    if (!PrevInUse(p)) {
        size_t previousSize = p->prevFoot;
        // Checked before the step back, which must stay inside the heap.
        if (previousSize > static_cast<size_t>(reinterpret_cast<uint8_t*>(p) - m->leastAddr))
            Corrupted("corrupted chunk", ToMem(p));
        MsChunk* previous = Before(p, previousSize);
        size += previousSize;
        p = previous;
        // The victim is in no bin, so it needs no unlinking. If `next` is in use, the grown victim
        // is complete; otherwise the code below joins `next` too and tests for the victim again.
        if (p != m->dv) {
            UnlinkChunk(m, p, previousSize);
        } else if ((next->head & (kPInUse | kCInUse)) == (kPInUse | kCInUse)) {
            m->dvSize = size;
            SetFreeWithNext(p, size, next);
            return;
        }
    }
    if (!IsInUse(next)) {
        if (next == m->top) {
            size_t topSize = m->topSize += size;
            m->top = p;
            p->head = topSize | kPInUse;
            // The top has absorbed the victim, which must be cleared or the same memory could be
            // handed out twice.
            if (p == m->dv) {
                m->dv = nullptr;
                m->dvSize = 0;
            }
            if (topSize > m->trimCheck) Trim(m);
            return;
        }
        if (next == m->dv) {
            size_t dvSize = m->dvSize += size;
            m->dv = p;
            SetFreeChunk(p, dvSize);
            return;
        }
        size_t nextSize = ChunkSize(next);
        size += nextSize;
        UnlinkChunk(m, next, nextSize);
        SetFreeChunk(p, size);
        if (p == m->dv) {
            m->dvSize = size;
            return;
        }
    } else {
        SetFreeWithNext(p, size, next);
    }
    InsertChunk(m, p, size);
    if (size >= kMinLargeSize && --m->releaseChecks == 0) m->releaseChecks = kMaxSize;
}

// Also sets the trim limit again after Trim has switched it off. `size` excludes the footer behind
// the top.
void InitTop(MsState* m, MsChunk* p, size_t size) {
    m->top = p;
    m->topSize = size;
    p->head = size | kPInUse;
    m->trimCheck = g_params.trimThreshold;
}

} // namespace mspace_detail

using namespace mspace_detail;

void Mspace_InitParams() {
    // `magic` doubles as the set-up flag: bit 3 is always set in it, so it cannot be 0, and it is
    // written last.
    if (g_params.magic != 0) return;
    size_t page = win32::GetPageSize();
    if (page == 0 || (page & (page - 1)) != 0) std::abort();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    size_t ticks = static_cast<size_t>(now.tv_sec) * 1000 + static_cast<size_t>(now.tv_nsec / 1000000);
    g_params.pageSize = page;
    g_params.granularity = page;
    g_params.mmapThreshold = kMaxSize;
    g_params.trimThreshold = 0x200000;
    g_params.defaultFlags = 4;
    g_params.magic = ((ticks & ~size_t(7)) ^ size_t(0x55555550)) | size_t(8);
}

void* Mspace_Create(void* base, size_t capacity) {
    Mspace_InitParams();
    const size_t overhead = kMspaceStateChunk + kMspaceTopFooter;
    // Tested before the subtractions below, which would wrap for a block too small for the state
    // and the footer.
    if (base == nullptr || capacity <= overhead || capacity >= kMaxSize - overhead - g_params.pageSize)
        return nullptr;
    uint8_t* begin = static_cast<uint8_t*>(base);
    uint8_t* first =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(begin) + kAlign - 1) & ~(kAlign - 1));
    size_t lead = static_cast<size_t>(first - begin);
    // Aligning the start costs `lead` bytes, so the room is tested again with them included.
    if (capacity <= overhead + lead) return nullptr;
    MsChunk* stateChunk = reinterpret_cast<MsChunk*>(first);
    // The state is itself a chunk in use, so the first block after it cannot merge backwards into
    // it.
    stateChunk->head = kMspaceStateChunk | kPInUse | kCInUse;
    MsState* m = static_cast<MsState*>(ToMem(stateChunk));
    std::memset(m, 0, sizeof(*m));
    m->seg.base = begin;
    m->seg.size = capacity;
    m->leastAddr = begin;
    m->footprint = m->maxFootprint = capacity;
    m->magic = g_params.magic;
    m->releaseChecks = kMaxSize;
    m->flags = g_params.defaultFlags;
    // A new mspace therefore already reports the state chunk as in use.
    m->inUse = kMspaceStateChunk;
    InitTop(m, At(stateChunk, kMspaceStateChunk), capacity - lead - overhead);
    return m;
}

void Mspace_MarkExternal(void* msp) {
    State(msp)->seg.flags = kMspaceSegmentExternal;
}

void* Mspace_Malloc(void* msp, size_t bytes) {
    MsState* m = State(msp);
    if (bytes >= kMaxRequest) return nullptr;
    return MallocChunk(m, RequestSize(bytes), bytes <= kMspaceMaxSmallRequest);
}

void Mspace_Free(void* msp, void* mem) {
    if (mem == nullptr) return;
    FreeChunk(State(msp), ToChunk(mem));
}

// The new block is not joined to the old one, even if they touch. A null base, or a block without
// room for the footer and a minimum chunk, is ignored.
void Mspace_AddSegment(void* msp, void* base, size_t size) {
    MsState* m = State(msp);
    uint8_t* begin = static_cast<uint8_t*>(base);
    uint8_t* first =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(begin) + kAlign - 1) & ~(kAlign - 1));
    if (base == nullptr || size <= kMspaceTopFooter + kMinChunk + size_t(first - begin)) return;

    // The old top becomes an ordinary free chunk, closed by a fencepost in its footer.
    MsChunk* oldTop = m->top;
    size_t oldSize = m->topSize & ~(kAlign - 1);
    MsChunk* fence = At(oldTop, oldSize);
    fence->head = kFencepost;
    if (oldSize >= kMinChunk) {
        oldTop->head = oldSize | (oldTop->head & kPInUse);
        fence->prevFoot = oldSize;
        // Being in use, the fence stops a forward merge from running past the old block.
        fence->head = kCInUse; // previous chunk free
        InsertChunk(m, oldTop, oldSize);
    } else if (oldSize != 0) {
        oldTop->head = oldSize | (oldTop->head & kPInUse) | kCInUse;
        m->inUse += oldSize; // too small to stand alone: stays out of use for good
    }

    // The new block becomes the top; its footer keeps the segment record.
    size_t topSize = size - size_t(first - begin) - kMspaceTopFooter;
    topSize &= ~(kAlign - 1);
    MsChunk* newTop = reinterpret_cast<MsChunk*>(first);
    // The state describes the newest segment; each older one is kept in the footer of the block
    // that displaced it, linked through `next`. The copy must precede the new values.
    MsSegment* record = reinterpret_cast<MsSegment*>(first + topSize + kHeaderBytes);
    *record = m->seg;
    m->seg.base = begin;
    m->seg.size = size;
    m->seg.next = record;
    m->seg.flags = 0;
    InitTop(m, newTop, topSize);
    At(newTop, topSize)->head = kFencepost;
    // FreeChunk aborts on addresses below leastAddr, so a block placed lower has to move it.
    if (begin < m->leastAddr) m->leastAddr = begin;
    m->footprint += size;
    if (m->footprint > m->maxFootprint) m->maxFootprint = m->footprint;
}

int Mspace_Trim(void* msp, size_t) {
    Trim(State(msp));
    return 0;
}

int Mspace_Mallopt(int parameter, int value) {
    // Run first, or a later first set-up would replace the value stored here with its default.
    Mspace_InitParams();
    size_t v = value == -1 ? kMaxSize : static_cast<size_t>(value);
    switch (parameter) {
    case -1:
        // InitTop reads this, so an existing mspace keeps its old limit until a segment is added.
        g_params.trimThreshold = v;
        return 1;
    case -2:
        // With 4,096-byte pages 65,536 is accepted, while 100,000 is not a power of two and
        // returns 0.
        if (v >= g_params.pageSize && (v & (v - 1)) == 0) {
            g_params.granularity = v;
            return 1;
        }
        return 0;
    case -3:
        g_params.mmapThreshold = v;
        return 1;
    default:
        return 0;
    }
}

uint64_t Mspace_InUse(void* msp) {
    return State(msp)->inUse;
}

size_t Mspace_TopSize(void* msp) {
    return State(msp)->topSize;
}

size_t Mspace_Footprint(void* msp) {
    return State(msp)->footprint;
}

namespace {

// Sums one trie node with its ring and then its subtrees. The other ring members have no children,
// so each chunk is counted once.
void AddTreeStats(const MsTreeChunk* t, size_t* freeBytes, size_t* largest) {
    if (t == nullptr) return;
    const MsTreeChunk* member = t;
    do {
        size_t size = ChunkSize(reinterpret_cast<const MsChunk*>(member));
        *freeBytes += size;
        if (size > *largest) *largest = size;
        member = member->fd;
    } while (member != t);
    AddTreeStats(t->child[0], freeBytes, largest);
    AddTreeStats(t->child[1], freeBytes, largest);
}

} // namespace

void Mspace_FreeStats(void* msp, size_t* freeBytes, size_t* largest) {
    MsState* m = State(msp);
    // The top and the victim are in no bin, so they are added here.
    size_t total = m->topSize + m->dvSize;
    size_t big = m->topSize > m->dvSize ? m->topSize : m->dvSize;
    for (const MsBin& bin : m->smallBins) {
        for (const MsChunk* p = bin.first; p != nullptr; p = p->fd) {
            total += ChunkSize(p);
            if (ChunkSize(p) > big) big = ChunkSize(p);
        }
    }
    for (const MsTreeChunk* root : m->treeBins) AddTreeStats(root, &total, &big);
    if (freeBytes != nullptr) *freeBytes = total;
    if (largest != nullptr) *largest = big;
}

size_t Mspace_UsableSize(const void* mem) {
    if (mem == nullptr) return 0;
    const MsChunk* p = ToChunk(mem);
    // A 64-byte chunk gives 56. The result can exceed the size requested, since a remainder too
    // small to split off stays with the block.
    return IsInUse(p) ? ChunkSize(p) - 8 : 0;
}
