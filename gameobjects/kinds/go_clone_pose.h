// Clone poses: a goClonePose (controller kind 7) makes its object copy, every frame, the
// skeleton pose of a source object with the same joint count. 200 slots in one table with a
// stack of free slot indices and the list of active slots in order of activation; Lua asks for
// one through ClonePoseRequest. Main thread.
//
//   goClonePose_Set(statue, hero);       // the statue takes the hero's pose from now on
//   goClonePose_UpdateAll();             // once a frame
//   goClonePose_Set(statue, nullptr);    // the statue keeps its own pose again
#pragma once

#include "gameobjects/go_controller.h"

#include <cstdint>

constexpr int32_t kClonePoseSlotCount = 200;

class goClonePose : public goGameObjectController {
public:
    goClonePose() = default;
    /// Forgets its source and leaves its object without a controller.
    ~goClonePose() override;

    // goGameObjectController
    /// The object lets its slot go.
    void OnGameObjectDestroyed() override;

    uint64_t sourceId = 0; // 0: none
    int16_t slot = -1;
};

/// The 200 slots in static storage: built by the start-up table, destroyed at exit.
void goClonePose_ConstructTable();
void goClonePose_DestroyTable();
/// Every slot unbound, the free stack 0..199 (0 on top), no active slot. Game initialisation.
void goClonePose_ResetTable();

/// With a source: the target takes a slot unless it has one (false when all 200 are in use or
/// the target is bound to another kind of controller), and the source when the joint counts
/// match (otherwise the source stays as it was). Without: the target's slot is freed; false
/// when it had none.
bool goClonePose_Set(goGameObject* target, goGameObject* source);
/// Every active slot with a source copies the source's pose, unless the source's package is
/// unloading; a source that no longer resolves is forgotten.
void goClonePose_UpdateAll();

/// Slots in use and the active list in order of activation (tests, reports).
int32_t goClonePose_InUse();
int32_t goClonePose_ActiveSlot(int32_t index);
goClonePose* goClonePose_Slot(int32_t index);
