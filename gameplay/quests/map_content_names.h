// Names the map code compares with content by hash: the summary names a realm's summary is
// totalled by. The content-specific ones are those of the sample data; nothing else in the
// code spells them out.
#pragma once

#include <cstdint>

struct MapContentNames {
    /// The realm summary's lines, in their order.
    const char* realmSummary[12];
};

const MapContentNames& MapContent_Names();
