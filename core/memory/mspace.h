// mspace: a general-purpose heap (boundary-tagged chunks, 32 small bins, 32 tree bins, a
// designated victim, a top chunk and a segment list) inside memory that its owner hands it.
// It never asks the operating system for memory: allocations that neither the bins nor the top
// chunk can serve return null. Each mspace counts the bytes of the chunks it has handed out.
// No locking: one thread at a time, by the owner's rules (a Lua state runs on one thread).
//
//   void* msp = Mspace_Create(block, blockSize);
//   Mspace_MarkExternal(msp);
//   void* p = Mspace_Malloc(msp, 100);
//   Mspace_Free(msp, p);
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kMspaceStateChunk = 960; // the state record's chunk at the start of the heap
constexpr size_t kMspaceTopFooter = 80;   // kept free after the top chunk
constexpr size_t kMspaceMaxSmallRequest = 232;
constexpr uint32_t kMspaceSegmentExternal = 8;

/// Sets the process-wide parameters when they are not set yet.
void Mspace_InitParams();
/// A heap over [base, base + capacity); null unless 1,040 < capacity < the largest size - 1,040 -
/// the page size. The state lives at the start of the block.
void* Mspace_Create(void* base, size_t capacity);
/// The owner's mark that the first segment is never to be released (segment flags 8).
void Mspace_MarkExternal(void* msp);
void* Mspace_Malloc(void* msp, size_t bytes);
/// Null is ignored. A corrupted chunk or a pointer below the heap aborts the process.
void Mspace_Free(void* msp, void* mem);
/// Adds a further block; the least address is lowered when it lies below.
void Mspace_AddSegment(void* msp, void* base, size_t size);

/// Alignments up to 16 go to Mspace_Malloc; larger ones (at least 32) are honoured.
void* Mspace_Memalign(void* msp, size_t alignment, size_t bytes);
/// Null mem: Mspace_Malloc. 0 bytes: frees and returns null.
void* Mspace_Realloc(void* msp, void* mem, size_t bytes);
/// Resizes without moving; null (block unchanged) when it cannot.
void* Mspace_ReallocInPlace(void* msp, void* mem, size_t bytes);
/// Allocates n blocks of the given sizes as one chunk split into independently freeable pieces;
/// `chunks` receives them. Null when it does not fit.
void** Mspace_IndependentComalloc(void* msp, size_t n, const size_t* sizes, void** chunks);
/// n zeroed blocks of elementSize each, as above.
void** Mspace_IndependentCalloc(void* msp, size_t n, size_t elementSize, void** chunks);
/// Frees the non-null entries and clears them; returns the number left unfreed (0).
size_t Mspace_BulkFree(void* msp, void** array, size_t n);
/// Nothing can be given back: returns 0 and stops further trim checks.
int Mspace_Trim(void* msp, size_t pad);
/// Parameter -1 trim threshold, -2 granularity (a power of two, at least the page size), -3 mmap
/// threshold. 1 on success, 0 otherwise.
int Mspace_Mallopt(int parameter, int value);

/// Bytes of the chunks handed out, the state's own chunk included.
uint64_t Mspace_InUse(void* msp);
size_t Mspace_TopSize(void* msp);
/// Bytes the mspace spans: its segments, the state's own chunk included.
size_t Mspace_Footprint(void* msp);
/// Free bytes (bins, victim and top) and the largest free block.
void Mspace_FreeStats(void* msp, size_t* freeBytes, size_t* largest);
/// The usable size of an allocated block.
size_t Mspace_UsableSize(const void* mem);
