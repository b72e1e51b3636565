// AI:FindTarget's answer: the target picker over the player and every AI, from the asking AI.
#pragma once

/// Installs (or removes) the picker as the AI class's findTarget. Main thread.
void TargetQueryServices_Install(bool on);
