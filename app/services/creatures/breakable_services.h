// The breakables' script hooks: "OnBreakableDamaged" and "OnBreakableBroken" on the object's
// script and "OnBreakableBroken" on its level's, each in an immediate request scope. Main thread.
#pragma once

/// Installs the hooks; the gameplay start-up calls it with the other script services.
void BreakableServices_Install();
