#include "script/trophy_nodes.h"

#include "cinematics/trophies.h"

bool SCR_IncTrophy::OnFirstStart(const ActionIncTrophy& definition) {
    if (definition.Trophy < uint32_t(kTrophyCount)) {
        // A threshold past 16 bits is never reached; as a signed target it stays out of reach.
        const int32_t target = definition.Threshold > 0xFFFFu ? -1 : int32_t(definition.Threshold);
        Trophy_IncrementProgress(int32_t(definition.Trophy), target);
    }
    return true;
}

bool SCR_FlagTrophy::OnFirstStart(const ActionFlagTrophy& definition) {
    if (definition.Trophy < uint32_t(kTrophyCount)) {
        // Flags count from 1; flag 0 stands for bit 31, which the 16-bit store drops.
        const uint32_t bit = (definition.FlagNumber - 1u) % 32u;
        Trophy_SetProgressBit(int32_t(definition.Trophy), int32_t(bit), int32_t(definition.MaxFlags % 32u));
    }
    return true;
}
