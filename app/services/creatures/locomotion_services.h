// The Lua creature API's locomotion calls reach the creature's locomotion controller: script
// changes (acceleration, slow-down, curve, forced path), the focus setters, the published
// information and the soldier's speed-cap slots.
#pragma once

void LocomotionServices_Install();
