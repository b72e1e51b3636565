// The pickups' neighbours: the host of the pickup code (the game flow's New Game Plus and
// difficulty, banter, telemetry, the creature and controller lists and the slot objects'
// instances as seams where their subsystems are not built), the pickup answers the game-object,
// cinematics, interface and profile code ask for, and the run report's pickup lines.
#pragma once

struct CineNeighbourHooks;

/// Installs the host and the pickup hooks of the creature code (before any controller is made).
void PickupServices_Install();
/// The appearance and effect features' host (pickup_fx_services.cpp); called by the above.
void PickupFxServices_Install();
/// The reticle's world (reticle_services.cpp); called by the above.
void ReticleServices_Install();
/// The hosts of the HUD, control and creature-setting features (from PickupServices_Install).
void PickupFeatureServices_Install();
/// The pickup database's answers to the level-script data tables (tables 2 and 3).
/// What the player reads of the global data and the game flow (from PickupServices_Install):
/// its difficulty row, the urn options' factors, the game option bytes and their freeze, the
/// acquired urns.
void PickupServices_InstallPlayerTuning();
void PickupServices_FillCineHooks(CineNeighbourHooks* hooks);
/// "pickups: ..." lines once the database is bound.
void PickupServices_Report();
