// Showing and hiding a game object, the one engine-wide service: hiding switches the object's
// components off client type by client type (materials and models at once, decals and
// particles as asked, then lights, cameras, collision, physics, procedural animation,
// waypoints, visibility-aware scripts and sound), hides its text objects, marks a breakable,
// records the change in the save state and recurses into the children; showing switches them
// back on. The own-hidden flag says an object was hidden on its own account: showing it hides
// it, and its children follow their parents. Main thread.
//
//   Go_SetShown(lantern, false);   // hidden, and remembered as hidden on its own account
//   Go_SetShown(lantern, true);    // shown again where its parents allow
#pragma once

#include <cstdint>

class goGameObject;
class goClient;

enum eGoClientsMode : int32_t {
    kGoClientsNothing = 0,
    kGoClientsEnable = 1,
    kGoClientsDisable = 2,
    kGoClientsToggle = 3,
};
constexpr int32_t kGoClientsEveryKind = -1;

/// Enables, disables or toggles the object's clients of one type (immediate or queued through
/// the type's server) under the type's filter (collision: the group word; cameras and
/// particles: the sub-kind; waypoints: the sub-kind, never sub-kind 5; scripts: the
/// visibility-aware ones), and the type's mask bit. True when a client was changed.
bool Go_SetClientsActive(goGameObject* object, int32_t mode, int32_t clientType, bool immediate,
                         int32_t filter);
bool Go_SetClientsActiveNow(goGameObject* object, int32_t mode, int32_t clientType, int32_t filter);
bool Go_SetClientsActiveQueued(goGameObject* object, int32_t mode, int32_t clientType, int32_t filter);

/// Shows or hides the object and its children; depth is 0 for a caller (the save state is
/// marked only there, and only while no interface script runs).
void Go_SetVisible(goGameObject* object, bool visible, bool immediate, int32_t depth);
void Go_SetVisibleNow(goGameObject* object, bool visible);
void Go_SetVisibleQueued(goGameObject* object, bool visible);
void Go_SetVisibleAtDepth(goGameObject* object, bool visible, int32_t depth);

/// The own-hidden flag follows `shown`; the object changes unless a hidden parent holds it.
void Go_SetShown(goGameObject* object, bool shown);
/// The flag on the object and every descendant, then Go_SetShown on the object.
void Go_SetShownRecursive(goGameObject* object, bool shown);
/// False when an ancestor is own-hidden before one whose record keeps its own visibility.
bool Go_IsParentChainVisible(const goGameObject* object);
/// Whether the object is shown (its own-hidden flag clear); false for null.
bool Go_IsShown(const goGameObject* object, bool* shown);
void Go_SetShownFlag(goGameObject* object, bool shown);
/// As Go_SetShownFlag, unless the object's package is being unloaded.
void Go_SetShownFlagUnlessUnloading(goGameObject* object, bool shown);
/// The object or an ancestor carries a script client whose update is the pause-context update.
bool Go_ChainHasPauseContext(const goGameObject* object);

/// Level scripts' "Show"/"Hide" of a name: an object (found by name) or, with a leading "%",
/// a light of the running interface script's package.
void LevelScript_SetObjectShown(const char* name, bool shown);
/// The light client made from the current package's template of the hash; the last match wins.
goClient* Light_FindByTemplateHash(uint64_t nameHash);
/// The light of a name with the interface script's package current; null without one.
goClient* LevelScript_FindLightByName(const char* name);
