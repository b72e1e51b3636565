// The engine's global allocation operators: they allocate from the calling thread's current
// heap once the heaps are up, else from the run-time library (aligned to 16); deallocation
// finds the owning zone from the pointer and gives foreign pointers to the run-time library.
// Sizes above 4 GiB - 1 are refused, and the throwing forms never return null.
#pragma once

#include <cstddef>

/// The allocation behind the global operators; null when nothing can be had. Any thread.
void* Mem_GlobalAlloc(size_t size, size_t alignment);
/// The deallocation behind the global operators. Any thread.
void Mem_GlobalFree(void* pointer);

/// Referenced by the link options of the core library so that the replacement operators are
/// always linked in.
extern "C" const int Mem_GlobalOperatorsLinked;
