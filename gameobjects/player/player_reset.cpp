// The player's reset: the controller and its creature back to a clean state, not idle, without
// lock, with fresh factors and empty prompts. The steps that belong to subsystems not built yet
// (skeleton visibility, camera-target selection, the AIs' idle flag, the HUD's pickup state and
// refresh byte, the lock marker, the hero set-up, the use-world request) are rows of the seam
// list.
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"

#include <cstring>

namespace {
constexpr uint8_t kListenerReset = 8;
} // namespace

void goPlayer::ResetState() {
    playerFlags = 0;
    EventListenerList_Broadcast(&listeners, kListenerReset);
    if (inventory != nullptr) PickupSlots_ClearAll(inventory);
    if (creature != nullptr) {
        SoldierSavedState record;
        std::memcpy(&record, savedState + kCreatureRecordByte, sizeof record);
        creature->ReadSavedState(record);
        creature->ResetToSpawn();
        creature->ResetCameraTargets();
    }
    ClearIdle();
    for (int32_t slot = 0; slot < 8; ++slot) SetPromptSlot(slot, 0, 0, 0, ' ');
    healthBarTimer = usePromptTimer = promptSlot3Timer = 0.0f;
    lastStateFlags = -1;
    lastCollisionMode = 0;
    savedState[kControlOptionsByte] = 3;
    respawnCounter = -1;
    promptState[0] = 0;
    if (controlSystem != nullptr) controlSystem->Reset();
    if (creature != nullptr) {
        if ((creature->stateWord & kCreatureStateHidden) == 0) {
            creature->stateWord |= kCreatureStateHidden;
            goSoldier_DisableClientsForDeath(creature);
            goSoldier_SetMarkersVisible(creature->gameObject, false);
        }
    }
    promptCooldown = 0;
    lockActive = 0;
    // Every equipment factor starts again at 1; no item carries a factor record yet.
    for (float& factor : equipmentFactors) factor = 1.0f;
    damageSources.top = -1;
    std::memset(savedState, 0, 4);
    savedState[104] = 0;
    savedState[kOptionEnableByte] = savedState[kOptionEnableByte + 1] = 0;
    savedState[106] = 0;
    if (controlSystem != nullptr) controlSystem->controlOverride = 0;
}
