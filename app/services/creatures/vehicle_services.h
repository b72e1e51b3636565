// The vehicles' neighbours at start-up: the kinds in the physics types table and what the boat
// asks of the creature, movement and physics sides (real calls where they exist, else seams).
#pragma once

/// False when the types table refused a kind.
bool VehicleServices_Install();
