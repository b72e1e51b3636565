/*
 * Adds three object hooks and one player hook by copying each installed table, changing its own
 * entries and installing the copy, so entries set earlier are kept.
 */
#include "app/services/interaction_services.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_interaction.h"
#include "lua/api/game/lua_support_routines.h"

namespace {

constexpr uint32_t kWorldUseBlocked = 0x2000000;

} // namespace

void InteractionServices_InstallHost() {
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.worldUseBlocked = [](const goSoldier* creature) {
        return creature != nullptr && (creature->interactionFlags & kWorldUseBlocked) != 0;
    };
    hooks.setWorldUseBlocked = [](goSoldier* creature, bool blocked) {
        if (creature == nullptr) return;
        // Touches only the one bit, as other flags share the word: 0x2000001 becomes 0x1 when
        // unblocked and 0x2000001 again when blocked.
        creature->interactionFlags = blocked ? creature->interactionFlags | kWorldUseBlocked
                                             : creature->interactionFlags & ~kWorldUseBlocked;
    };
    hooks.soundEmitter = [](goSoldier* creature) {
        return creature != nullptr ? creature->defaultSoundEmitter : nullptr;
    };
    goObjectSeams_Install(&hooks);

    PlayerInteractionServices player = PlayerInteraction_Installed();
    player.useWorldHook = [] { LuaBroadcastLevelHook("OnUseWorld"); };
    PlayerInteraction_Install(&player);
}
