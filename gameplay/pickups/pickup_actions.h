// What data-driven scripts do to a creature's pickups: the pickup node's flags applied to a
// slot table in their fixed order, and the allegiance choice the game flow applies later.
// Game thread.
//
//   pickup::ApplyPickupFlags(controller->inventory, kPickupFlagAcquire, axe, -1);
#pragma once

#include <cstdint>

class Inventory;

namespace pickup {

// tActionPickup PickupFlags.
constexpr uint8_t kPickupFlagAcquire = 0x01;
constexpr uint8_t kPickupFlagUnacquire = 0x02;
constexpr uint8_t kPickupFlagUnacquireAll = 0x04;
constexpr uint8_t kPickupFlagActivate = 0x08;
constexpr uint8_t kPickupFlagDeactivate = 0x10;
constexpr uint8_t kPickupFlagIncrement = 0x20;
constexpr uint8_t kPickupFlagDecrement = 0x40;
constexpr uint8_t kPickupFlagUnlock = 0x80;
/// The reason the pickup node's assignments carry.
constexpr int32_t kPickupReasonScriptNode = 2;

/// Applies the flags to the table in this order: unacquire all, deactivate, decrement (stage 0
/// removes), unacquire, acquire (stage -1: the inventory's), unlock (a locked inventory record
/// becomes stage 0, UI event 323), increment (not held: stage 0; never past the last stage),
/// activate (a weapon the HUD shows is published as the last activated one). Ids outside the
/// database change nothing but the unacquire-all; a pickup index of kPickupFlagsMostPickups or
/// more, or a stage of kPickupFlagsMostStages or more, is refused (logged) before the table is
/// touched.
constexpr int32_t kPickupFlagsMostPickups = 4096;
constexpr int32_t kPickupFlagsMostStages = 128;
void ApplyPickupFlags(Inventory* table, uint8_t flags, int32_t pickup, int32_t stage);
/// The class the game flow applies next (0: its default).
void ChooseAllegiance(int32_t allegiance);

} // namespace pickup
