// The per-frame choice of the interact zones: which zone the player can use now and which one
// the companion can be sent to, the two creatures' interact flags, the chosen zones' prompts, the
// companion button, the special input mode of the dragon-fight zone and the player script's
// "PlayerNearHealthRage" answer. What it asks of the player, the creatures and Lua comes through
// InteractSelectHooks. Main thread, once a frame after the pickup instances.
//
//   InteractZone_SelectForPlayer();
#pragma once

#include <cstdint>

class goGameObject;
class InteractZone;

struct InteractSelectHooks {
    /// goPlayer::CanInteract: no move holds the player from interacting (null: true).
    bool (*canInteract)();
    /// The interact flag bits of the player's and the companion's creatures (null: nothing).
    void (*setInteractFlags)(bool player, bool companion);
    /// The object's script answers "IsHealthOrRage" with true (null: false).
    bool (*isHealthOrRage)(goGameObject* object);
    /// The player script's "PlayerNearHealthRage" hook with the answer (null: nothing).
    void (*nearHealthRage)(bool near);
};
void InteractSelectHooks_Install(const InteractSelectHooks* hooks);

/// Without a player nothing. Zones whose owners are gone are unregistered; an eighth of the
/// zones (at least one) get their range refreshed; the candidates near the player are scored
/// and the best zone of each side chosen (ties to the earlier); flags, prompts and the companion
/// button follow; while the player can interact, "IsHealthOrRage" is asked only when the chosen
/// object changes and "PlayerNearHealthRage" only told a changed answer.
void InteractZone_SelectForPlayer();
/// The selection's state back to its start: the refresh index, the input-mode latch, the
/// companion zone and the health-or-rage cache.
void InteractZone_ResetSelection();

/// The special input mode of the dragon-fight zone (its latch follows it).
bool InteractZones_SpecialInputMode();
/// The zone chosen for the companion in the last selection; null.
InteractZone* InteractZones_SelectedCompanionZone();
