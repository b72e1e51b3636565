// Object-state captures: a level's saveable game objects taken into GOState items of its save
// slot, each only where the object differs from what its package made (components switched,
// parts, fade, animation, parent link, placement, visibility). What the capture asks of the
// systems that own those states comes through GOStateCaptureHooks; app/seams.cpp lists the ones
// not installed. Main thread.
//
//   slot->captureArena = &arena;  // the part arrays live there until the lists are written
//   GOState_CaptureLevel(slot);   // ascending identity hash
#pragma once

#include "save/level_save_slot.h"

#include <cstdint>

class goClient;
class goGameObject;
struct goTemplateRecord;

/// The animation client's state as a capture takes it.
struct GOStateAnimation {
    uint64_t animId;
    float time;   // already limited to the longest clip length + 1
    float paramA; // the client's parameter
    float paramB; // its blend value (0: none)
    float rate;
    float scale;  // its blend target
    int32_t mode; // the combined player flags
};

struct GOStateCaptureHooks {
    // Level streaming: the level's package filter accepts the template. Null: every template.
    bool (*packageAccepts)(const svrContextBase* level, const goTemplateRecord* templateRecord);
    // Level entities: the object hangs on a level entity through a marker element that is not
    // persistent (the entity saves it). Null: none does.
    bool (*heldByLevelEntity)(const goGameObject* object);
    // AI: one of the object's behaviour clients runs the class of the "Reactive" creator. Null:
    // none does.
    bool (*runsReactiveClass)(const goGameObject* object);
    // Animation: the current state of the animation client; false when it has none to give.
    // Null: false.
    bool (*animationState)(const goGameObject* object, goClient* animation, GOStateAnimation* out);
    // Particles: the kind field of a particle client (0 and 0x30000 are saved). Null: -1.
    int32_t (*particleKind)(const goClient* particle);
    // Physics: the shape kind of a collision client (0, 1, 2, 3 and 5 are saved). Null: -1.
    int32_t (*collisionShapeKind)(const goClient* collision);
};
/// Null: every hook its neutral form.
void GOStateCapture_InstallHooks(const GOStateCaptureHooks* hooks);

/// What the capture would store of the object; false when the object is not one to capture (no
/// pool registration, no template or one the level's filter refuses, held by a level entity,
/// a behaviour client without a noted change). The part array comes from the slot's capture
/// arena (no parts without one).
bool GOState_ViewOf(LevelSaveSlot* slot, goGameObject* object, GOStateCaptureView* view);
/// The object's item appended to the slot's GOState list; null when it is not captured or is
/// in its package state.
GOState_SaveListItem* GOState_Capture(LevelSaveSlot* slot, goGameObject* object);
/// GOState_Capture for an object with a noted change that is not excluded.
GOState_SaveListItem* GOState_CaptureIfChanged(LevelSaveSlot* slot, goGameObject* object);
/// The GOState list emptied, then every object of the level with a noted change captured in
/// ascending identity hash (objects of one hash in the order the level indexed them).
/// The number of items made.
uint32_t GOState_CaptureLevel(LevelSaveSlot* slot);
