// Installs the locomotion controller's view of real soldiers (sample, move input) and its answers
// to the creature seams: the controller made and released with the soldier, a scripted desired
// facing as its heading override. Called once at start-up (Movement_InstallCoreHooks).
#pragma once

namespace ms {
void LocomotionSoldier_Install();
} // namespace ms
