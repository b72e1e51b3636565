// The custom render-target registry: one process-wide record of 18 entries, each naming a GUID
// with its target, owner, this frame's view and a use count, and the order in which the frame
// visits them. The material server creates it zeroed; materials find their target's entry by
// GUID. Registration and counting by GUID are the custom targets' own. Main thread.
//
//   const int32_t entry = CustomTargetRegistry_Find(guid);   // -1: not registered
//   const uint32_t viewMask = entry >= 0 ? 256u << entry : 1u;
#pragma once

#include "core/text/guid.h"

#include <cstdint>

class svrContextBase;

constexpr int32_t kCustomTargetEntries = 18;

struct renCustomTargetEntry {
    Guid guid;             // all zero: free
    void* target;          // the target's parameter block, null while only materials name it
    svrContextBase* owner; // the package context that registered the target
    int32_t viewIndex;     // this frame's view, -1 none
    uint16_t useCount;     // materials naming the GUID plus registered targets
    uint8_t sortId;
};

struct renCustomTargetRegistry {
    renCustomTargetEntry entries[kCustomTargetEntries];
    uint8_t order[kCustomTargetEntries]; // a permutation of the entry numbers
};

/// The registry (zeroed, order 0..17, until something registers).
renCustomTargetRegistry& CustomTargetRegistry_Get();
/// Every entry free and the order 0..17 again.
void CustomTargetRegistry_Clear();
/// The entry holding the GUID, or -1 (also for the zero GUID, which marks free entries).
int32_t CustomTargetRegistry_Find(const Guid& guid);
/// Whether some entry is free.
bool CustomTargetRegistry_HasFree();
/// The target of the entry holding the GUID when its owner is active, else null.
void* CustomTargetRegistry_FindActive(const Guid& guid);
/// The view mask of a material naming `guid`: 1 without a GUID or entry, else 256 << entry. A
/// GUID that finds no entry while every entry is taken is logged once.
uint32_t CustomTargetRegistry_ViewMask(const Guid& guid);

/// The material server's frame step: clears each entry's view and, in processing order, builds
/// the view of every entry whose target exists and whose owner is active.
void renMaterialServer_FrameStep();
