// Saved object states put back into a level as it is restored: each GOState item of the level's
// save slot goes to the object with its identity (switched-off clients, visibility, hidden
// joints, fade, animation, placement, save marks), and the objects that were attached elsewhere are
// re-attached in a second pass once every object of the level exists. The level stream calls
// them through its restore hooks. Main thread.
//
//   SavedState_BeginLevel(slot);                    // the restore's first step
//   SavedState_ApplyItem(slot, item);               // each GOState item
//   SavedState_ApplyAttachments();                  // after the markers respawned
#pragma once

#include <cstdint>

class goClient;
class goGameObject;
class svrContextBase;
struct GOStateAnimation;
class GOState_SaveListItem;
class SaveListItem;
struct LevelSaveSlot;

/// Records one restore keeps for its second pass; more are dropped with one log a restore.
constexpr int32_t kRestoreAttachCapacity = 256;

struct RestoreAttachRecord {
    float local[16]; // all zero: the object keeps its local placement
    goGameObject* object;
    uint32_t parentGuid[4]; // all zero: no parent
    uint64_t jointKey;
};

/// Empties the attachment list and remembers the level whose objects the restore searches.
void SavedState_BeginLevel(const LevelSaveSlot* slot);
/// Appends an attachment record with a zero transform; false when the list is full.
bool SavedState_AddAttachment(goGameObject* object, const uint32_t parentGuid[4], uint64_t jointKey);
int32_t SavedState_AttachmentCount();

/// Gives the object its saved state; false when the object may not take one (no template, one
/// the level refuses, or kept out of saves).
bool SavedState_ApplyToObject(svrContextBase* level, goGameObject* object, const GOState_SaveListItem& item);
/// The level stream's GOState step (GOState_Apply): the level's object with the item's identity
/// takes the item; an item for no object is dropped.
void SavedState_ApplyItem(LevelSaveSlot* slot, SaveListItem* item);
/// The second pass (GOState_ResolveParentLinks): each recorded object detached, then attached
/// to its parent found in the remembered level, keeping its world placement.
void SavedState_ApplyAttachments();
/// The level stream's hook form of the second pass.
void SavedState_ResolveParentLinks(LevelSaveSlot* slot);

/// The capture's animation hook: the animation client's current clip by its name hash, the
/// longest player time (at most the clip's length + 1), the rate without the world's slow motion,
/// the client's parameter and blend (value, target) and the players' flags; false when the client
/// plays nothing of its set.
bool SavedState_CaptureAnimation(const goGameObject* object, goClient* animation, GOStateAnimation* out);

/// States applied since the program started (the save run's check).
uint32_t SavedState_AppliedCount();

/// Which objects a level's restore may touch; null: every object with a template.
using SavedStateFilter = bool (*)(const svrContextBase* level, const goGameObject* object);
void SavedState_SetFilter(SavedStateFilter filter);
