// Saved placements against their parents live with the game objects now.
#pragma once

#include "gameobjects/go_saved_placement.h"
