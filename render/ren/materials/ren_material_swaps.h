// Material swaps: game code and scripts record (object, swap key, level) entries in one global
// table of 256 under a spin lock; when the object is next prepared its entries, and those of
// the objects attached to or above it, are gathered into key lists per object (a reset entry,
// key 0, starts a new group) and applied to the objects' model material slots. Any thread
// records; the application runs on the main thread and works outside the lock.
//
//   goGameObject_RecordMaterialSwap(object, StringHash64NoCase("Burnt"), 0);
//   goGameObject_ApplyMaterialSwaps(object);   // the object's materials take the variants
#pragma once

#include "render/ren/materials/ren_material.h"

#include <cstdint>

class goGameObject;

constexpr int32_t kMaterialSwapCapacity = 256;

struct renMaterialSwapEntry {
    uint64_t handle; // GameObjectId
    uint64_t key;    // 0: a reset entry
    int32_t level;
};

/// One object's gathered swaps: its key list (the ancestors' keys, then its own in recording
/// order) and the highest level among them.
struct renMaterialSwapGroup {
    goGameObject* object;
    renSwapKeyList keys;
    int32_t level;
};

/// Records a swap of a registered object: key 0 first drops every entry of the object; an
/// identical entry is not added twice; past 256 entries nothing is recorded. The object's
/// skeleton is asked to rebuild. Any thread.
void goGameObject_RecordMaterialSwap(goGameObject* object, uint64_t key, int32_t level);
/// RecordMaterialSwap with key 0 and level 0: the object's one reset entry.
void goGameObject_ClearMaterialSwaps(goGameObject* object);
/// The keys recorded for the object, in recording order (at most 8, the newest kept). Any thread.
int32_t MaterialSwap_GetKeys(const goGameObject* object, renSwapKeyList* out);
/// Takes the entries of the object and of every object attached below or above it out of the
/// table and groups them: one group per object, a further one after each reset entry, in
/// recording order. Writes at most `capacity` groups; the number written. Main thread.
int32_t MaterialSwap_Gather(goGameObject* object, renMaterialSwapGroup* groups, int32_t capacity);
/// Gathers and applies the object's swaps to its models' material slots.
void goGameObject_ApplyMaterialSwaps(goGameObject* object);
/// The render models' side: one group's variants into the object's model material slots, and
/// (levels 1 and 2) into the other models' parts the object's path reaches. The model server
/// installs them; without them a group changes nothing. Main thread.
using renMaterialSwapApplier = void (*)(goGameObject* object, const renSwapKeyList& keys, int32_t level);
void MaterialSwap_SetModelApplier(renMaterialSwapApplier apply, renMaterialSwapApplier pathParts);

/// Entries in the table now, and one of them (tests, reports).
int32_t MaterialSwap_Count();
renMaterialSwapEntry MaterialSwap_Entry(int32_t index);
/// Empties the table.
void MaterialSwap_Clear();
