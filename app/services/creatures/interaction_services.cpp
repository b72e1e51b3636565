/*
 * Connects interaction code to the creature, animation, script and UI systems by filling several
 * callback tables in one start-up call. For most tables the installed set is read, selected
 * entries are replaced and the set is installed again, which preserves entries supplied elsewhere.
 * The crank table instead starts empty. The callbacks run later, when gameplay code calls them,
 * and work on the objects passed to them or on global services, with no state of their own.
 */
#include "app/services/creatures/interaction_services.h"

#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_interaction.h"
#include "gameobjects/player/player_seams.h"
#include "lua/api/game/lua_support_routines.h"
#include "lua/api/object/lua_mark_requests.h"
#include "lua/api/ui/lua_ui.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/interact_nodes/interact_node_fields.h"
#include "script/interact_nodes/suspended_bodies.h"
#include "script/services/crank_controller.h"
#include "ui/ui_event.h"
#include "ui/world/marker_records.h"
#include "ui/world/markers.h"

namespace {

// One bit of the creature's interactionFlags word. The getter and setter below share it, and the
// other bits of the word belong to other uses.
constexpr uint32_t kWorldUseBlocked = 0x2000000;

} // namespace

void InteractionServices_InstallHost() {
    // Starting from the installed hooks matters: a fresh structure would wipe the entries that
    // other start-up code has already put there.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.worldUseBlocked = [](const goSoldier* creature) {
        return creature != nullptr && (creature->interactionFlags & kWorldUseBlocked) != 0;
    };
    hooks.setWorldUseBlocked = [](goSoldier* creature, bool blocked) {
        if (creature == nullptr) return;
        // Sets or clears the single bit and writes the rest back unchanged, so blocking twice is
        // harmless and one unblock undoes it.
        creature->interactionFlags = blocked ? creature->interactionFlags | kWorldUseBlocked
                                             : creature->interactionFlags & ~kWorldUseBlocked;
    };
    hooks.soundEmitter = [](goSoldier* creature) {
        return creature != nullptr ? creature->defaultSoundEmitter : nullptr;
    };
    // A crank's blend driver is held with the script hold in its object's driver bank while the
    // crank has it; the interactive object gives that hold back when it goes.
    hooks.driverStoreShort = [](goGameObject* object, uint64_t hash, int16_t kind) {
        // An object without an animation client, or a client without a driver bank, makes this a
        // silent no-op.
        anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
        if (client != nullptr && client->drivers != nullptr)
            HashTree_StoreShort(client->drivers, hash, kind == 1);
    };
    goObjectSeams_Install(&hooks);
    // Built from scratch, so crank entries not assigned below keep their default values.
    CrankHooks crank{};
    // Null means that there is no client, no driver bank or no driver found, and the caller cannot
    // tell which.
    crank.findDriver = [](goGameObject* object, uint64_t hash) -> void* {
        anmClient* client = anmClient_OfObject(object);
        return client != nullptr && client->drivers != nullptr
                   ? anmDriverBank_FindDriver(client->drivers, hash, true)
                   : nullptr;
    };
    // Tests the combined flags of the client's players, so the answer is for the client as a
    // whole; no client counts as not looping.
    crank.animationLooping = [](goGameObject* object) {
        anmClient* client = anmClient_OfObject(object);
        return client != nullptr && (client->GetCombinedPlayerFlags() & kAnmPlayerLoop) != 0;
    };
    crank.animationProgress = [](goGameObject* object, float* progress) {
        anmClient* client = anmClient_OfObject(object);
        const float length = client != nullptr ? anmNode_MaxPlayerClipLength(&client->root) : 0.0f;
        // Written as a negated comparison so that zero, negative and NaN lengths all fail before
        // the division. On false, progress is left untouched. With a length of 6 and a time of
        // 1.5, progress becomes 0.25.
        if (!(length > 0.0f)) return false;
        *progress = anmNode_MaxPlayerTime(&client->root) / length;
        return true;
    };
    // The crank's speed is the client's rate; the player under it runs at its own pace.
    crank.animationRate = [](goGameObject* object, float rate) {
        anmClient* client = anmClient_OfObject(object);
        if (client == nullptr) return;
        // The speed is set in one place only. If the player kept a rate of its own, the two could
        // combine and the crank would not turn at the requested speed.
        client->rate = rate;
        anmNodeTreeIter it;
        anmNodeTreeIter_Init(&it, &client->root);
        // Only the first node the iterator yields is changed, and the cast relies on that node
        // being a player. An empty tree is skipped.
        if (!anmNodeTreeIter_IsDone(&it)) static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it))->rate = 1.0f;
    };
    CrankController_InstallHooks(&crank);

    // A creature's fall-out (a hit, a frame's update) aborts its interaction.
    CreatureFrameSeamHooks frame = CreatureFrameSeams_Installed();
    frame.forceAbortInteraction = [](goSoldier* creature) {
        goSoldier_ForceAbortInteraction(static_cast<goCreature*>(creature));
    };
    CreatureFrameSeams_Install(&frame);
    // A carried prop that goes takes the held weapon of its name with it.
    goKindSeamHooks kinds = goKindSeams_Installed();
    // The bare-weapon id is ruled out before the names are compared, so empty hands are never
    // cleared. The match is between the prop's case-insensitive name hash and the weapon id; a
    // carrier holding something else keeps it.
    kinds.clearHeldProp = [](goCreature* carrier, goGameObject* prop) {
        if (carrier != nullptr && prop != nullptr && carrier->currentWeaponId != kCreatureBareWeaponId &&
            StringHash64NoCase(prop->GetName()) == carrier->currentWeaponId)
            goCreature_ClearCurrentWeapon(carrier);
    };
    goKindSeams_Install(&kinds);

    // The player's behaviour events (the HUD feed's and the failure announcement) go to the UI
    // machines.
    PlayerSeamHooks playerSeams = PlayerSeams_Installed();
    // The hook receives four values after the id, but only the first three are passed on; the last
    // is dropped.
    playerSeams.uiEvent = [](int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t) {
        UI_PostEvent(id, a, b, c);
    };
    PlayerSeams_Install(&playerSeams);

    PlayerInteractionServices player = PlayerInteraction_Installed();
    player.useWorldHook = [] { LuaBroadcastLevelHook("OnUseWorld"); };
    PlayerInteraction_Install(&player);

    // The interaction nodes: the Lua API's buff table, the creature's weapon moves and its
    // interaction's holders and end moves.
    InteractNodeFields nodes = InteractNodes();
    nodes.buffIndex = [](uint64_t key) { return BuffAttributes_Find(key); };
    // Translates field by field because the names differ: index becomes attribute, source becomes
    // typeHash and kind becomes applyTo. The request is executed on the spot, not queued.
    nodes.addBuff = [](const InteractBuff& b) {
        BuffRecord record{};
        record.target = b.target;
        record.attribute = b.index;
        record.typeHash = b.source;
        record.amount = b.amount;
        record.range = b.range;
        record.duration = b.duration;
        record.applyTo = b.kind;
        AddBuffRequest(record).Execute(nullptr);
    };
    // Fills only target, attribute and typeHash, the same three values the add call stored. A
    // removal therefore has to pass the same target, index and source as the addition; amount,
    // range and duration are not handed over.
    nodes.removeBuff = [](const InteractBuff& b) {
        BuffRecord record{};
        record.target = b.target;
        record.attribute = b.index;
        record.typeHash = b.source;
        RemoveBuffRequest(record).Execute(nullptr);
    };
    nodes.playMoveByHash = [](goSoldier* creature, uint64_t hash, bool immediate) {
        goSoldier_PlayMoveByHash(creature, hash, immediate ? 1 : 0, false);
    };
    nodes.movementFlags = [](goSoldier*) -> uint8_t* {
        Seam(eSeam::kInteractNodes_MovementFlags);
        return nullptr;
    };
    nodes.holdInteraction = [](goSoldier* creature) { goCreature_LockInteraction(creature); };
    nodes.releaseInteraction = [](goSoldier* creature, bool finished) {
        goCreature_UnlockInteraction(creature, finished);
    };
    nodes.interactObject = [](goSoldier* creature) { return goCreature_GetInteractObject(creature); };
    // The services are looked up at each call, so a hookPair installed later is still picked up.
    // The creature and the object get the same hook name.
    nodes.callHookPair = [](goSoldier* creature, goGameObject* object, const char* hook) {
        InteractionServices_Installed().hookPair(creature, object, hook, hook);
    };
    // The aborted flag picks which of two separate end moves is set, so setting the one for an
    // abort leaves the one for a normal finish alone.
    nodes.setInteractionMode = [](goSoldier* creature, bool aborted, uint64_t mode) {
        if (aborted)
            goCreature_SetAbortMove(creature, mode);
        else
            goCreature_SetFinishMove(creature, mode);
    };
    nodes.keepInteractionMode = [](goSoldier* creature, bool aborted) {
        if (aborted)
            goCreature_DisableDefaultAbortMove(creature);
        else
            goCreature_DisableDefaultFinishMove(creature);
    };
    // A weapon thrown during the interaction leaves no mode to go back to.
    nodes.setWeaponThrown = [](goSoldier* creature, bool thrown) {
        goCreature_SetExitMoveSuppressed(creature, thrown);
    };
    nodes.markInteractionDone = [](goSoldier* creature) { goSoldier_MarkInteractionDone(creature); };
    nodes.heldWeaponObject = [](goSoldier*, uint64_t) {
        Seam(eSeam::kInteractNodes_HeldWeapon);
        return uint64_t(0);
    };
    nodes.flashSlot = [](goSoldier*) -> HudFlashSlot* {
        Seam(eSeam::kInteractNodes_PlayerHud);
        return nullptr;
    };
    nodes.playerBarFlags = []() -> uint8_t* {
        Seam(eSeam::kInteractNodes_PlayerHud);
        return nullptr;
    };
    nodes.forceHudState = [](bool state, const bool elements[5]) { LuaUI_ForceHUDState(state, elements); };
    // A quit to the menu, with or without a level, and a restart in progress each count as
    // resetting.
    nodes.gameResetting = [] {
        const GameFlowState& flow = GameFlow_State();
        return flow.quitToMenuRequested != 0 || flow.quitToMenuWithLevelRequested != 0 ||
               flow.restartInProgress != 0;
    };
    nodes.markerEntry = [](goSoldier* creature, bool add, uint64_t key, uint64_t joint) {
        UIMarkerElement_Command(Marker_FindForGameObject(creature->gameObject), add ? 1 : 0, key, joint);
    };
    // Action 1 shows every entry and ignores the keys; other actions show only the listed ones.
    // With entries A, B and C, keys holding just B and action 0, all three are hidden at once,
    // then B's flag becomes 1 and those of A and C become 0.
    nodes.markerSlots = [](goSoldier* creature, int32_t action, const uint64_t* keys, int32_t count) {
        UIMarkerElement* element = Marker_FindForGameObject(creature->gameObject);
        // A creature without a marker has no entries to walk.
        if (element == nullptr) return;
        // Entries whose definition never hides are left alone; "shown" is the on-screen flag the
        // UI applies at its next update, the hide is applied at once.
        for (auto* e = static_cast<UIMarkerEntry*>(element->uiEntriesFirst); e != nullptr; e = e->next) {
            if (e->definition != nullptr && e->definition->NeverHide != 0) continue;
            bool shown = action == 1;
            // Stops at the first matching key, and does not run at all when action 1 has already
            // decided the result.
            for (int32_t i = 0; i < count && !shown; ++i) shown = keys[i] == e->key;
            // Has to come before the flag is written, so that a listed entry still ends with its
            // flag at 1.
            if (action == 0) UIMarkerEntry_Show(e, false, false);
            e->onScreenVisible = shown ? 1 : 0;
        }
    };
    nodes.isInteracting = [](goSoldier* creature) { return goCreature_IsInteracting(creature); };
    nodes.detachBodies = [](goGameObject*, int32_t, uint64_t*, int32_t) {
        Seam(eSeam::kInteractNodes_DetachBodies);
        return int32_t(0);
    };
    nodes.reactivateBodies = [](goGameObject*, const uint64_t*, int32_t) {
        Seam(eSeam::kInteractNodes_DetachBodies);
    };
    nodes.hideObject = [](goGameObject* object) { goGameObject_SetVisible(object, false); };
    InteractNodes_Install(&nodes);

    // The bodies a lerp node took out of the simulation go back when the interaction is aborted.
    InteractionServices interaction = InteractionServices_Installed();
    // Keyed by object id rather than by pointer; a missing creature or object gives id 0. The
    // aborted flag is passed through, and the suspended-body code decides what to do with it.
    interaction.interactionEnded = [](goCreature* creature, bool aborted) {
        goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
        SuspendedBodies_InteractionEnded(object != nullptr ? GameObjectId_Of(object) : 0, aborted);
    };
    InteractionServices_Install(&interaction);
}
