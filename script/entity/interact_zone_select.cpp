/*
 * Runs one selection of interaction zones per call, carrying each step's result into the next.
 * Zones whose owner no longer resolves leave the active list, a slice of the cull entries is
 * refreshed, and the candidates around the player are collected and scored. The winners then drive
 * the interact flags, the prompts, the companion button and the health-or-rage answer. One static
 * state carries the refresh position, the latch and the last answers between calls, and a call
 * without a player leaves it untouched.
 */
#include "script/entity/interact_zone_select.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "script/entity/interact_zone.h"

namespace {

InteractSelectHooks g_hooks{};

struct SelectionState {
    int32_t refreshIndex = 0;
    bool specialInputMode = false;
    bool specialLatch = false;
    InteractZone* companionZone = nullptr;
    uint64_t askedOwner = 0; // the owner id "IsHealthOrRage" was last asked for
    bool askedAnswer = false;
    // The answer last passed on. It starts as false, so a first answer of false is not sent.
    bool sentAnswer = false;
} g_state;

// As large as the whole active list, so collecting cannot run out of room. Each selection
// overwrites it.
InteractZone* g_candidates[kInteractZoneCapacity];

constexpr uint64_t kDragonFightInteract = StringHash64NoCase("goDragonFightInteract");

bool IsDragonFightObject(const goGameObject* object) {
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr && StringHash64NoCase(name) == kDragonFightInteract;
}

} // namespace

void InteractSelectHooks_Install(const InteractSelectHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : InteractSelectHooks{};
}

void InteractZone_ResetSelection() {
    g_state = SelectionState{};
}

bool InteractZones_SpecialInputMode() {
    return g_state.specialInputMode;
}

InteractZone* InteractZones_SelectedCompanionZone() {
    return g_state.companionZone;
}

void InteractZone_SelectForPlayer() {
    const InteractWorldHooks& world = InteractWorldHooks_Installed();
    InteractPlayerView player{};
    if (world.player == nullptr || !world.player(&player)) return;

    // Owners that are gone: the last zone moves into the freed place and is looked at next frame.
    for (int32_t i = 0; i < InteractZones_ActiveCount(); ++i) {
        InteractZone* zone = InteractZones_Active(i);
        if (InteractZones_ResolveOwner(zone->owner) == nullptr) zone->Unregister();
    }

    // An eighth of the range records per frame, so each is at most 8 frames old.
    const int32_t count = InteractZones_ActiveCount();
    if (count > 0) {
        const int32_t slice = count / 8 > 1 ? count / 8 : 1;
        for (int32_t k = 0; k < slice; ++k) {
            // The list may have shrunk since the last call, so the index is wrapped before it is
            // used. With 20 zones the slice is 2 and ten calls go round the list.
            if (g_state.refreshIndex >= count) g_state.refreshIndex = 0;
            InteractZone_UpdateCullEntry(InteractZones_Active(g_state.refreshIndex),
                                         InteractZones_CullEntry(g_state.refreshIndex));
            ++g_state.refreshIndex;
        }
    }

    const int32_t candidates = InteractZones_CollectCandidates(player.position[0], player.position[2],
                                                               g_candidates, kInteractZoneCapacity);
    const InteractSelection best = InteractZones_SelectBest(g_candidates, candidates);

    const bool can = g_hooks.canInteract == nullptr || g_hooks.canInteract();
    const bool playerFlag = best.player != nullptr && can;
    // Once latched, the mode holds until no player zone is chosen or interaction is barred; the
    // name is not compared again before then.
    if (playerFlag && !g_state.specialLatch &&
        IsDragonFightObject(InteractZones_ResolveOwner(best.player->owner))) {
        g_state.specialInputMode = true;
        g_state.specialLatch = true;
    }
    if (!playerFlag && g_state.specialLatch) {
        g_state.specialInputMode = false;
        g_state.specialLatch = false;
    }
    if (g_hooks.setInteractFlags != nullptr) g_hooks.setInteractFlags(playerFlag, best.companion != nullptr);

    // Losing candidates are updated too, and only after the scoring has moved the current-target
    // bit.
    for (int32_t i = 0; i < candidates; ++i) g_candidates[i]->UpdateIfOwnerAlive(can);

    g_state.companionZone = best.companion;
    InteractZones_SetCurrentCompanionZone(best.companion);
    InteractZones_HandleSonButton();

    if (!can) return;
    bool near = false;
    goGameObject* object = best.player != nullptr ? InteractZones_ResolveOwner(best.player->owner) : nullptr;
    if (object != nullptr) {
        if (best.player->owner != g_state.askedOwner) {
            g_state.askedOwner = best.player->owner;
            g_state.askedAnswer = g_hooks.isHealthOrRage != nullptr && g_hooks.isHealthOrRage(object);
        }
        near = g_state.askedAnswer;
    }
    // No target counts as false, so losing a health-or-rage object sends a single false.
    if (near != g_state.sentAnswer) {
        g_state.sentAnswer = near;
        if (g_hooks.nearHealthRage != nullptr) g_hooks.nearHealthRage(near);
    }
}
