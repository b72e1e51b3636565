// The frame's interact-zone selection asks the player and the zone owners' scripts: the
// candidate's "IsHealthOrRage" and the UI script's "PlayerNearHealthRage" are the real hooks; the
// player's interact test and the creatures' interact flags are seams until the creature code
// holds them.
#include "app/services/world/interact_select_services.h"

#include "app/seams.h"
#include "lua/hooks/lua_object_hooks.h"
#include "script/entity/interact_zone_select.h"

namespace {

bool SelectCanInteract() {
    Seam(eSeam::kInteract_CanInteract);
    return true;
}
void SelectInteractFlags(bool, bool) {
    Seam(eSeam::kInteract_CreatureFlags);
}

bool SelectIsHealthOrRage(goGameObject* object) {
    return LuaAskIsHealthOrRage(object);
}
void SelectNearHealthRage(bool near) {
    LuaNotifyPlayerNearHealthRage(near);
}

} // namespace

void InteractSelectServices_Install() {
    static const InteractSelectHooks hooks = {&SelectCanInteract, &SelectInteractFlags, &SelectIsHealthOrRage,
                                              &SelectNearHealthRage};
    InteractSelectHooks_Install(&hooks);
}
