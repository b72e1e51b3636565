// Where the math blocks (curves, noise tables) get their memory. The engine heap of the
// calling thread takes over once the memory system exists; until then this is the
// run-time library's aligned allocation, which is also what the engine uses on threads that
// have no heap pushed.
#pragma once

#include <cstddef>

/// A zeroed block of `size` bytes aligned to 16, or null. Any thread.
void* MathHeap_AllocZeroed(size_t size);
/// Frees a block from MathHeap_AllocZeroed; null is ignored.
void MathHeap_Free(void* block);
