// What the game objects tell the level save slots: a change of an object's shown state or
// parent noted in its save marks, and a breakable's change of state kept in its level's
// breakable items; and what the material items need of the renderer. Main thread.
#pragma once

#include <cstdint>

class goClient;
class goGameObject;
struct MaterialAnimation;

/// The object seams' breakable sync (goBreakable's state changes) and the material items'
/// renderer hooks installed.
void SaveCaptureServices_Install();
/// The shared instance of the material definition with the GUID in the current package or its
/// dependencies; null for none or another kind of record.
goClient* SaveCaptureServices_FindMaterial(const uint32_t guid[4]);
/// A material's animation state; false for another client or a material without animation.
bool SaveCaptureServices_MaterialAnimation(goClient* client, MaterialAnimation* out);
/// A saved state given back to a material's animation; nothing for another client.
void SaveCaptureServices_ApplyMaterialAnimation(goClient* client, const MaterialAnimation& saved);
/// The cinematics' save-state mark of a shown, hidden or re-parented object.
void SaveCaptureServices_MarkSaveState(goGameObject* object, int32_t changeKind, int32_t visibility);
/// The breakable of the object synced into its level's save slot; nothing for other objects.
void SaveCaptureServices_SyncBreakable(goGameObject* object);
