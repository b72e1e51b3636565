// What the navigation graphs call in parts of subsystem 30 that are not built yet, and in the AI:
// each is a named stand-in that does nothing and answers the neutral value stated; its owner
// replaces it (the rows of app/seams.cpp list them). Main thread unless a line says otherwise.
#pragma once

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>

// The traverse links' frame steps and transfer graph (nav/wyp_traverse_link.h).
#include "nav/wyp_traverse_link.h"

class wypGraphClient;
class wypObstacleClient;
struct NavMeshLocation;

/// Every AI of the current frame's notification list refreshes its navigation anchor (the AI's
/// lists); nothing.
void goAI_RefreshNavigationAnchors();
