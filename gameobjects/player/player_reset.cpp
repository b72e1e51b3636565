// The player's reset: the controller and its creature back to a clean state, not idle, without
// lock, with fresh factors and empty prompts. The steps that belong to subsystems not built yet
// or above the game objects (skeleton visibility, the AIs' idle flag, the HUD's pickup state and
// refresh byte) go through PlayerSpawnHooks (player_spawn.h).
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_spawn.h"

#include <cstring>

namespace {
constexpr uint8_t kListenerReset = 8;
} // namespace

void goPlayer::ResetState() {
    playerFlags = 0;
    EventListenerList_Broadcast(&listeners, kListenerReset);
    if (inventory != nullptr) PickupSlots_ClearAll(inventory);
    const PlayerSpawnHooks& hooks = PlayerSpawnHooks_Installed();
    if (creature != nullptr) goGameObject_ResetSkeletonVisibility(creature->gameObject);
    if (creature != nullptr) {
        SoldierSavedState record;
        std::memcpy(&record, savedState + kCreatureRecordByte, sizeof record);
        creature->ReadSavedState(record);
        creature->ResetToSpawn();
        creature->ResetCameraTargets();
        ResetCameraTargetSelection();
    }
    if (ws::Controller* global = VehicleControl_Controller(0)) controlSystem = global;
    ClearIdle();
    if (hooks.clearAIIdle != nullptr) hooks.clearAIIdle();
    for (int32_t slot = 0; slot < 8; ++slot) SetPromptSlot(slot, 0, 0, 0, ' ');
    healthBarTimer = usePromptTimer = promptSlot3Timer = 0.0f;
    lastStateFlags = -1;
    lastCollisionMode = 0;
    savedState[kControlOptionsByte] = 3;
    if (hooks.clearHudPickupState != nullptr) hooks.clearHudPickupState();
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
    promptState[2] = 0; // useWorldPending
    if (lockActive != 0) {
        lockActive = 0;
        rememberedLockTarget = 0;
        lockReleaseReason = 0;
        lockRestorePending = 0;
    }
    if (hooks.setHudRefresh != nullptr) hooks.setHudRefresh();
    lockWasActive = 0;
    targetedNotifyLatch = 0;
    lockButtonCountdown = 0;
    if (lockMarker != nullptr && lockMarker->IsActive()) {
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(lockMarker->ServerId()))
            (void)server->Deactivate(lockMarker);
    }
    ApplyHeroSetup();
    RecomputeEquipmentFactors();
    std::memset(savedState, 0, 4);
    savedState[104] = 0;
    savedState[kOptionEnableByte] = savedState[kOptionEnableByte + 1] = 0;
    savedState[106] = 0;
    if (controlSystem != nullptr) controlSystem->controlOverride = 0;
}

void goPlayer::RecomputeEquipmentFactors() {
    for (float& factor : equipmentFactors) factor = 1.0f;
    if (inventory == nullptr) return;
    // The third factor has no item factor: the six of a record go to 0, 1, 3, 4, 5 and 6.
    static constexpr int32_t kTarget[6] = {0, 1, 3, 4, 5, 6};
    for (const PickupSlotRecord& slot : inventory->slots) {
        float record[6];
        if (!goPickupInstance_Factors(slot.feature, record)) continue;
        for (int32_t i = 0; i < 6; ++i) equipmentFactors[kTarget[i]] *= record[i];
    }
}
