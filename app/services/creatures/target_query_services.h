// The target picker over the player and every AI, as AI:FindTarget and the passive AIs' picker
// (goSoldier_BroadcastStimulus) ask it.
#pragma once

/// Installs (or removes) the picker as the AI class's findTarget and the creatures'
/// broadcastStimulus. Main thread.
void TargetQueryServices_Install(bool on);
