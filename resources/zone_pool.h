// Blocks from a named pool type's pool in a heap zone: the current package's heap for a new
// block, the heap that owns the block (or its owner object) to give it back. Main thread, like
// the package server and the pool registry.
//
//   void* data = ZonePool_Alloc(g_soldierPool);     // null when the heap has no such pool
//   ZonePool_Free(g_soldierPool, data);
#pragma once

struct NamedPoolType;

/// A block of the type's pool in the current package's heap, or null (no package, no pool).
void* ZonePool_Alloc(const NamedPoolType* type);
/// Gives the block back to the type's pool in the heap that owns it; null does nothing. A block
/// whose heap has no such pool is not freed here, with a log line: a leak is never silent.
void ZonePool_Free(const NamedPoolType* type, void* block);
/// The same with the heap of the owner object.
void ZonePool_FreeForOwner(const NamedPoolType* type, void* block, const void* owner);
