// The compact transform and the 92-byte saved state live with the game objects now.
#pragma once

#include "gameobjects/go_compact_transform.h"
