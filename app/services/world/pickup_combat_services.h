// What the pickup features ask of the creatures and the hit pipeline: a health loss through a
// scripted hit, the creature's scaled frame step, and its stunned flag (a seam: creatures keep
// none yet).
#pragma once

/// Installs the meter and combat features' hosts (with the pickups' own host).
void PickupCombatServices_Install();
