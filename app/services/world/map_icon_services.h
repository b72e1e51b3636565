// Connects the world map's icons to the map scene (not built yet: seams) and to the game
// objects' release. At gameplay start-up.
#pragma once

void MapIcons_InstallHost();
