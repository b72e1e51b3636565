// The interaction host: the object core's world-use stand-ins answered by the creature's
// interaction flags word, the creature's sound emitter its default one, the frame's interaction
// abort and the carried prop's release of the held weapon answered by the interaction code, and the player's
// use of the world calling "OnUseWorld" in the running level scripts. The rest of the player's
// prompt neighbours (the use zones' prompt, the move target's synchronised interactions, the HUD's
// active prompt) are not built yet; their rows are in app/seams.cpp. Main thread.
#pragma once

/// Installs the host; the gameplay start-up calls it before any creature is made.
void InteractionServices_InstallHost();
