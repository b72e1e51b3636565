/*
 * Holds the one constant table of content names and hands out a reference to it, so callers share
 * static data.
 */
#include "gameplay/quests/map_content_names.h"

namespace {

// Filled by position: the order must follow the struct's fields, and a list shorter than its array
// would compile and leave null names at the end.
constexpr MapContentNames kNames = {
    {"SideQuests", "Dungeons", "Artifacts", "FastTravelLocation", "VendorLocation", "LoreMarker",
     "FlyingCollectibles", "OptionalBosses", "OptionalBossLeaders", "RunicChest", "LegendaryChest",
     "HiddenRifts"},
    "Gbl000_FastTravel",
    "Tmp000_Sanctum",
    "Fin000_Voyage",
    {"R_Snd_Uzazi", "R_Snd_Uzazi_Boss", "R_Snd_Orsk", "R_Snd_Orsk_Boss", "R_Snd_Hollow", "R_Snd_Hollow_Boss",
     "R_Snd_Drellow", "R_Snd_Vask", "R_Snd_Vask_Boss", "R_Snd_Mire", "R_Snd_Mire_Boss", "R_Snd_Peaks",
     "R_Snd_Ashen", "R_Snd_Ashen_Boss", "R_Snd_Deep"},
};

} // namespace

const MapContentNames& MapContent_Names() {
    return kNames;
}
