#include "gameplay/quests/world_map.h"
