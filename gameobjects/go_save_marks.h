// The save marks of a game object: whether its state may be captured, whether it is kept out of
// saves, and what about it changed since its package made it (the six change aspects and a
// 2-bit visibility). The level save code reads them when it takes a level's state. Main thread.
//
//   GoSave_MarkChanged(object, kGoSaveAspectPlacement, 0); // moved: its world placement is saved
//   if (GoSave_HasChange(object)) ...
#pragma once

#include <cstdint>

class goGameObject;

// saveWordA
constexpr uint32_t kGoSaveCaptured = 1u << 0; // registered in a pool: its state may be captured
constexpr uint32_t kGoSavePooled = 1u << 3;
constexpr uint32_t kGoSaveExcludedA = 1u << 9;
constexpr uint32_t kGoSavePlacementChanged = 1u << 31;
// saveWordB
constexpr uint32_t kGoSaveChanged = 1u << 0;
constexpr int32_t kGoSaveAspectShift = 1; // bits 1..6: the change aspects
constexpr uint32_t kGoSaveAspectBits = 0x3Fu << kGoSaveAspectShift;
constexpr int32_t kGoSaveVisibilityShift = 7; // bits 7 and 8
constexpr uint32_t kGoSaveVisibilityBits = 3u << kGoSaveVisibilityShift;
constexpr uint32_t kGoSaveExcludedB = 1u << 9;

/// Change aspect 4: the placement changed, so the world transform is saved.
constexpr uint32_t kGoSaveAspectPlacement = 1u << 4;
/// Visibility values of GoSave_MarkChanged (0 leaves the stored one).
constexpr int32_t kGoSaveShown = 1;
constexpr int32_t kGoSaveHidden = 2;

/// Level pools have ids from this one up; objects of other pools are never saved.
constexpr int32_t kGoSaveFirstLevelPool = 18;

/// Notes a change: nothing for an excluded object or one outside the level pools; else the
/// change bit, the low six bits of `aspects` (aspect 4 also marks the placement) and, when
/// `visibility` is not 0, its low two bits as the visibility.
void GoSave_MarkChanged(goGameObject* object, uint32_t aspects, int32_t visibility);
void GoSave_Include(goGameObject* object);
/// Kept out of saves; its changes forgotten.
void GoSave_Exclude(goGameObject* object);
void GoSave_ForgetChanges(goGameObject* object);
/// Either exclusion mark, or flag bit 10.
bool GoSave_IsExcluded(const goGameObject* object);
/// A change noted and the object not excluded.
bool GoSave_HasChange(const goGameObject* object);
