/*
 * Holds the one table of hooks through which UI code calls the rest of the game, and counts the
 * calls that find no hook. UiAsk and UiDo take an entry from UiNeighbours(); when it is null they
 * call UiSeam instead, and UiAsk returns its caller's neutral value.
 */
#include "ui/ui_neighbours.h"

#include "ui/detail/seam_counters.h"

#include <iterator>

namespace {

// Indexed by eUiSeam, so the order must follow the enum. Adjacent literals without a comma join
// into one entry: the first two lines are both name 0.
constexpr const char* kUiSeamNames[] = {
    "behaviour clients: UI machines from records, the Lua UI machine, event delivery, machine names, "
    "variable queries",
    "the Lua UI layer: \"uiFsms\", LuaUI_CallEvent, the input hold, the cursor request, UI active, skipping",
    "\"UICam\", the package's cameras and markers, the marker element of an object and its entries "
    "(Marker_SetEntryForObject)",
    "the map markers' refresh, the compass and map marker reset",
    "the player: its object, pad, touch pad, flags, death upkeep and button-prompt setting",
    "creature controllers of UI proxies: spawn, start-up for UI display, destruction",
    "PickupDb_FindSlotIdByName, the player's item in a slot, an item's template (attribute kind 9)",
    "layer, view and outline fields of model and material components, the skeleton's UI flag, the "
    "object's view, alpha and desaturation",
    "the model of a UI object: meshes, parts and quad primitives",
    "animation clients of UI objects, FindNameIndex, joint matrices, restarts of proxies",
    "stand-alone context objects (switch-pause contexts), goGameObject_AcquireFromPool, pooled-state "
    "resets",
    "the active camera's world matrix, PhotoMode_IsActive",
    "the player's hold reasons and input hold, its prompt state (0x400), its death-state test",
    "the level-script events 342, 10050 EVT_MENU_CHOICE, 10053 EVT_MSG_DONE",
    "LevelData_GetVariable (\"CompletedCineNumber\")",
    "the creature-motion lists by update slot, their job blocks and passes, the contact sampling routine",
};
// Catches a missing or extra name, but not two names swapped.
static_assert(std::size(kUiSeamNames) == static_cast<size_t>(eUiSeam::kCount));

ui_detail::SeamCounters<eUiSeam, std::size(kUiSeamNames)> g_uiSeams{kUiSeamNames};
// All entries start null and need no run-time initialisation, so even a call during static
// start-up finds a valid table.
constinit UiNeighbourHooks g_hooks{};

} // namespace

void UiSeam(eUiSeam seam) {
    g_uiSeams.Count(seam);
}

uint64_t UiSeam_CallCount(eUiSeam seam) {
    return g_uiSeams.Calls(seam);
}

const char* UiSeam_Name(eUiSeam seam) {
    return g_uiSeams.Name(seam);
}

void UiNeighbours_Install(const UiNeighbourHooks* hooks) {
    // The whole table is replaced, not merged: an entry null in the new table loses its earlier
    // hook. The copy lets the caller's struct go away afterwards.
    g_hooks = hooks != nullptr ? *hooks : UiNeighbourHooks{};
}

const UiNeighbourHooks& UiNeighbours() {
    // A reference to the live table, so a later install shows through it.
    return g_hooks;
}
