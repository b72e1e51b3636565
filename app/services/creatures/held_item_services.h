// What a held item does to its owner beyond the weapons: the owner's pickup slot that mirrors
// the item is marked held while the item is in hand. Start-up, main thread.
#pragma once

#include <cstdint>

class goCreature;

void HeldItemServices_Install();

/// The in-use byte of the owner's slot holding the pickup (the highest such slot) set to 1 or
/// cleared; nothing without a controller, a slot table or a slot holding it.
void HeldItemServices_MarkHeld(goCreature* owner, int16_t pickupId, bool held);
