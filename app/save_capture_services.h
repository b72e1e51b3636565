// What the game objects tell the level save slots: a change of an object's shown state or
// parent noted in its save marks, and a breakable's change of state kept in its level's
// breakable items. Main thread.
#pragma once

#include <cstdint>

class goGameObject;

/// The object seams' breakable sync (goBreakable's state changes) installed.
void SaveCaptureServices_Install();
/// The cinematics' save-state mark of a shown, hidden or re-parented object.
void SaveCaptureServices_MarkSaveState(goGameObject* object, int32_t changeKind, int32_t visibility);
/// The breakable of the object synced into its level's save slot; nothing for other objects.
void SaveCaptureServices_SyncBreakable(goGameObject* object);
