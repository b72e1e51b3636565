// The creature hit host: the object core's last-attacker query answered from the creature's hit
// records. The hit pipeline's other neighbours (the movement code's reactions and blocks, the AI's
// hit log and damage model, the script payload, the material-effect queue, boats) are not built
// yet; their rows are in app/seams.cpp. Main thread.
#pragma once

/// Installs the host; the gameplay start-up calls it before any creature is made.
void CreatureHitServices_Install();
