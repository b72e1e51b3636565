#include "gameplay/quests/map_content_names.h"

namespace {

constexpr MapContentNames kNames = {
    {"SideQuests", "Dungeons", "Artifacts", "FastTravelLocation", "VendorLocation", "LoreMarker",
     "FlyingCollectibles", "OptionalBosses", "OptionalBossLeaders", "RunicChest", "LegendaryChest",
     "HiddenRifts"},
};

} // namespace

const MapContentNames& MapContent_Names() {
    return kNames;
}
