// The items every player is handed: each entry of "NAME_TO_ENTITLEMENT_TABLE" lists resources
// (each with an optional prerequisite) granted once into the "HERO" wallet. Stateless: a call
// looks at the hero's amounts, so calls again grant nothing new, and an item spent down to 0 is
// granted again. Game thread.
//
//   Entitlements_GrantItems(1); // the player's pickups set up, the game-state block restored
#pragma once

#include <cstdint>

class ResourceWallet;

/// Every entry of the table in order; nothing without the "HERO" wallet or the table. Mode 1
/// stops an entry at its first item flagged "Son"; mode 0 grants those too.
void Entitlements_GrantItems(int32_t mode);
/// One entry's items: a resource the hero holds at an amount of 0 or none, whose prerequisite is
/// empty or owned, gets +1 (source "Entitlement").
void Entitlements_GrantEntry(int32_t entry, ResourceWallet& hero, int32_t mode);
