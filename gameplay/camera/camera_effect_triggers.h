// Effect triggers: trigger shapes placed in levels that, while a camera view's position lies in
// them, start a one-frame blend of post-effect parameters (a blender record of the trigger's
// package under the trigger's effect key) or switch a set of objects on or off (an entry of the
// package's trigger dictionary). The shapes around each view are gathered on a refresh (at
// start-up and on a reset of the triggers) into two static slots chosen by the view's chain
// index; every frame the resolved entries are evaluated against the packages' state and the
// combat factor. The neighbours' parts are reached through fxEffectTriggerServices (defaults:
// the collision query of world 5, the package's blender records, fxBlend_Contribute; the
// trigger dictionary, photo mode and object switching are seams). Main thread.
//
//   fxEffectTrigger_Update();        // once a frame, before camera::View::UpdateAll
//   fxEffectTrigger_RequestRefresh(); // a reset of the triggers
#pragma once

#include "engine/physics/collision_overlaps.h"

#include <cstdint>

class goGameObject;
class wadContext;
namespace camera {
class View;
}
namespace dc {
struct tEffectParm;
}

/// A hit's priority that means the blender record's own.
constexpr int32_t kEffectTriggerOwnPriority = int32_t(0x80000000u);
/// Bit 10 of a trigger object's flag word: it serves the special views.
constexpr uint32_t kEffectTriggerSpecialViewFlag = 1u << 10;
constexpr int32_t kEffectTriggerSlots = 2;

/// A hit resolved on refresh: a dictionary entry (object switch) or a blender record, and the
/// package it belongs to.
struct fxEffectTriggerEntry {
    const void* dictionaryEntry = nullptr;
    const dc::tEffectParm* blender = nullptr;
    wadContext* package = nullptr;
};

/// A frame's set of objects to switch on or to switch off, each object once (static storage:
/// objects past the capacity are dropped, logged once).
struct fxEffectTriggerSet {
    static constexpr int32_t kCapacity = 512;
    goGameObject* objects[kCapacity];
    int32_t count = 0;
};

/// One slot: the hits of the views of one chain index and what they resolved to.
struct fxEffectTriggerSlot {
    collision::OverlapCollector hits;
    fxEffectTriggerEntry entries[collision::OverlapCollector::kCapacity];
    int32_t count = 0;
};

struct fxEffectTriggerServices {
    /// Fills the collector with the trigger shapes at the point (query kind 5, no merging).
    uint32_t (*gather)(const float point[4], collision::OverlapCollector* hits);
    /// The view's camera client forbids triggers / allows object triggers.
    bool (*forbidsTriggers)(const camera::View& view);
    bool (*allowsObjectTriggers)(const camera::View& view);
    /// Photo mode appends the hits around its camera while it is active (true then).
    bool (*photoModeHits)(collision::OverlapCollector* hits);
    /// The package's trigger-dictionary entry of {trigger object, effect key}; null when none.
    const void* (*dictionaryEntry)(wadContext* package, const goGameObject* object, uint64_t key);
    /// The blender record of the key in the package or its dependencies, and where it was found.
    const dc::tEffectParm* (*findBlender)(wadContext* package, uint64_t key, wadContext** foundIn);
    bool (*packageActive)(const wadContext* package);
    /// A one-frame blend of the record ("EffectTrigger", kind 3); `force` for a special view.
    void (*blend)(const dc::tEffectParm* record, float weight, int32_t priority, bool force);
    /// The objects of a dictionary entry, each given to `add`.
    void (*entryObjects)(const void* entry, void (*add)(goGameObject* object, void* user), void* user);
    /// Switches the objects that changed between last frame's sets and this frame's.
    void (*applySwitchSets)(const fxEffectTriggerSet& on, const fxEffectTriggerSet& off,
                            const fxEffectTriggerSet& lastOn, const fxEffectTriggerSet& lastOff);
};
const fxEffectTriggerServices& fxEffectTrigger_Services();
/// Null restores the defaults.
void fxEffectTrigger_SetServices(const fxEffectTriggerServices* services);

/// Re-gathers the triggers of every enabled view whose client allows them, in list order (views
/// sharing a chain index write the same slot: the last of them, the main view, wins); the hits
/// sorted by increasing max weight and resolved.
void fxEffectTrigger_Refresh();
/// The refresh when one was requested; then, for every enabled view, the blends of its slot's
/// entries and (unless the main view is special) the object switch sets.
void fxEffectTrigger_Update();
/// Only the refresh, when one is pending (the frame's per-view gather step).
void fxEffectTrigger_RefreshIfPending();
/// A reset of the triggers: every hit's effect key cleared, a refresh requested.
void fxEffectTrigger_RequestRefresh();
/// Photo mode's camera position (3 floats) while it is active; null ends the override.
void fxEffectTrigger_SetPositionOverride(const float* position);
/// Slot 0 or 1 (null otherwise).
const fxEffectTriggerSlot* fxEffectTrigger_Slot(int32_t index);
/// This frame's object sets.
const fxEffectTriggerSet& fxEffectTrigger_OnSet();
const fxEffectTriggerSet& fxEffectTrigger_OffSet();
