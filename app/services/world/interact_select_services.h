// The neighbours of the frame's interact-zone selection (script/entity/interact_zone_select.h).
#pragma once

/// Installs the selection's hooks (with the entity services).
void InteractSelectServices_Install();
