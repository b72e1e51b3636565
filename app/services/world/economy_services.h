// The economy's host (the player, its slot table and attributes, telemetry) and its start-up:
// the wallets, resources, recipes and runes of the permanent package's tables. Main thread.
#pragma once

#include <cstdint>

class TelemetryEvent;

/// Installs the host and starts the economy; reports what it started.
void EconomyServices_Boot();
class goSoldier;
/// Who a resource component of this kind serves: 0 the player's creature, 1 the companion's
/// soldier; null for any other kind and for one that is not there.
goSoldier* EconomyServices_Recipient(int32_t applyTo);
/// Releases the wallets (before the packages their tables lie in go).
void EconomyServices_Shutdown();
/// The telemetry game state's resource balances.
void EconomyServices_AddBalances(TelemetryEvent& event);
