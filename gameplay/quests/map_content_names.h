// Names the map code compares with content by hash: the summary names a realm's summary is
// totalled by, and the levels and packages fast travel treats apart. The content-specific ones
// are those of the sample data; nothing else in the code spells them out.
#pragma once

#include <cstdint>

constexpr uint32_t kRealmSoundPackageCount = 15;

struct MapContentNames {
    /// The realm summary's lines, in their order.
    const char* realmSummary[12];
    /// A journey from here keeps only the player's and the destination's packages.
    const char* fastTravelHub;
    /// The same, and no pre-stream at the arrival point.
    const char* templeInterior;
    /// Wanted, it shortens the arrival pre-stream.
    const char* finaleWorldTravel;
    /// Area sound packages a journey never keeps loaded by itself.
    const char* realmSoundPackages[kRealmSoundPackageCount];
};

const MapContentNames& MapContent_Names();
