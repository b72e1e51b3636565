// The custom render-target registry: one process-wide record of 18 entries, each naming a GUID
// with its target, owner, this frame's view and a use count, and the order in which the frame
// visits them. The material server creates it zeroed; material definitions count their GUID
// (AddRef / Release), targets attach to it (Add / RemoveTarget), materials look their target
// up (renCustomTargetSlots_Find). The zero GUID names nothing; a full registry records nothing.
// Loading thread and main thread.
//
//   const int32_t entry = CustomTargetRegistry_AddRef(guid);  // -1: zero GUID or full
//   const uint32_t viewMask = entry >= 0 ? 256u << entry : 1u;
#pragma once

#include "core/text/guid.h"

#include <cstdint>

class svrContextBase;
struct DxTexture;
struct renMaterialClientParm;
namespace customRT {
struct ClientParm;
}

constexpr int32_t kCustomTargetEntries = 18;

struct renCustomTargetEntry {
    Guid guid;             // all zero: free
    customRT::ClientParm* target; // null while only materials name it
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
customRT::ClientParm* CustomTargetRegistry_FindActive(const Guid& guid);
/// The view mask of a definition counted in entry `entry`: 256 << entry, or 1 for -1.
uint32_t CustomTargetRegistry_ViewMask(int32_t entry);

/// One more user of the GUID: its entry's count rises, or the first free entry takes it with
/// count 1 and no target. The entry, or -1 for the zero GUID and a full registry (logged once).
int32_t CustomTargetRegistry_AddRef(const Guid& guid);
/// One fewer: at 0 the entry is free. The entry, or -1 when no entry holds the GUID.
int32_t CustomTargetRegistry_Release(const Guid& guid);
/// Attaches a target under `guid`: an entry that holds no target yet counts it, a new entry
/// starts at 1; target, owner and sort id are stored and the order sorted again. The entry,
/// or -1 for the zero GUID and a full registry (logged).
int32_t CustomTargetRegistry_Add(const Guid& guid, customRT::ClientParm* target, svrContextBase* owner,
                                 uint8_t sortId);
/// The entry holding `target` loses it and one use; at 0 the entry is free.
void CustomTargetRegistry_RemoveTarget(const customRT::ClientParm* target);
/// Every registered target's device objects released, before the device goes: a level still up
/// at shutdown is unloaded only after the device and the material server.
void CustomTargetRegistry_ReleaseTargetObjects();
/// The order becomes 0..17 sorted by sort id, ascending; equal ids keep entry order.
void CustomTargetRegistry_SortOrder();

/// What a kind-2 binding reads of the target named `guid`: the target and its texture record
/// `textureRecord` when the entry has an active target, else {null, the shared default}.
struct renCustomTargetLookup {
    customRT::ClientParm* target;
    const DxTexture* texture;
};
renCustomTargetLookup renCustomTargetSlots_Find(const Guid& guid, uint32_t textureRecord);
/// The definition's use of the target it names ends (once).
void renCustomTargetSlots_Release(renMaterialClientParm* definition);

/// The material server's frame step: clears each entry's view and builds the custom targets'
/// views from CustomTargetViews_Inputs() (ren_custom_target_views.h).
void renMaterialServer_FrameStep();
