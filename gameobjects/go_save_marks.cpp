/*
 * Keeps a game object's change marks as bits in its two save words. Marking is refused while any
 * exclusion holds, so an object has to be included again before a change can be noted.
 */
#include "gameobjects/go_save_marks.h"

#include "gameobjects/go_game_object.h"

// Reads the object unchecked: callers test for null first.
bool GoSave_IsExcluded(const goGameObject* object) {
    return (object->saveWordA & kGoSaveExcludedA) != 0 || (object->saveWordB & kGoSaveExcludedB) != 0 ||
           (object->flags & kGoFlagSaveExcluded) != 0;
}

bool GoSave_HasChange(const goGameObject* object) {
    return object != nullptr && (object->saveWordB & kGoSaveChanged) != 0 && !GoSave_IsExcluded(object);
}

void GoSave_MarkChanged(goGameObject* object, uint32_t aspects, int32_t visibility) {
    if (object == nullptr || GoSave_IsExcluded(object) || object->poolId < kGoSaveFirstLevelPool) return;
    // Placement, aspect value 16, lands in bit 5; with the change bit that gives 33.
    object->saveWordB |= kGoSaveChanged | (aspects & 0x3Fu) << kGoSaveAspectShift;
    if ((aspects & kGoSaveAspectPlacement) != 0) object->saveWordA |= kGoSavePlacementChanged;
    if (visibility != 0)
        object->saveWordB = (object->saveWordB & ~kGoSaveVisibilityBits) | (uint32_t(visibility) & 3u)
                                                                               << kGoSaveVisibilityShift;
}

void GoSave_Include(goGameObject* object) {
    // Changes wiped by an earlier exclusion do not come back.
    if (object != nullptr) object->saveWordA &= ~kGoSaveExcludedA;
}

void GoSave_Exclude(goGameObject* object) {
    if (object == nullptr) return;
    object->saveWordA |= kGoSaveExcludedA;
    GoSave_ForgetChanges(object);
}

void GoSave_ForgetChanges(goGameObject* object) {
    if (object == nullptr) return;
    // The visibility bits and exclusion marks stay.
    object->saveWordA &= ~kGoSavePlacementChanged;
    object->saveWordB &= ~(kGoSaveChanged | kGoSaveAspectBits);
}
