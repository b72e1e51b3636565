/*
 * Builds the widened table in one pass, reading and writing through memcpy so that neither block
 * needs any alignment.
 */
#include "render/fx/particles/particle_frame_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace particle {

namespace {
uint32_t Frames(const uint8_t* table) {
    uint32_t count;
    std::memcpy(&count, table, 4);
    return count;
}
} // namespace

// The output is cleared before the table is read, so the two blocks must not overlap.
void CopyFrameTable(const uint8_t* table, uint8_t* out) {
    std::memset(out, 0, kFrameTableBytes);
    std::memcpy(out, table, kFrameTableHeaderBytes);
    const uint32_t frames = std::min<uint32_t>(Frames(table) & 0xFFu, kFrameTableFrames);
    auto at = [&](uint32_t frame, uint32_t k) {
        float f;
        std::memcpy(&f, table + kFrameTableHeaderBytes + frame * 32 + k * 4, 4);
        return f;
    };
    for (uint32_t f = 0; f < frames; ++f) {
        float record[8];
        for (uint32_t k = 0; k < 4; ++k) record[k] = at(f, k);
        // With 4 frames, frame 0 looks at 3, 0 and 1. A count of 0 never enters the loop, so the
        // modulo cannot divide by zero.
        const uint32_t around[3] = {(f + frames - 1) % frames, f, (f + 1) % frames};
        for (uint32_t k = 4; k < 8; ++k) {
            // fmin and fmax pass over a NaN; one left by all three frames becomes 0.
            float v = at(around[0], k);
            for (uint32_t j = 1; j < 3; ++j)
                v = k < 6 ? std::fmin(v, at(around[j], k)) : std::fmax(v, at(around[j], k));
            // An infinite bound becomes -10 or 10; NaN is tested first because clamp does not
            // remove it.
            record[k] = std::isnan(v) ? 0.0f : std::clamp(v, -10.0f, 10.0f);
        }
        std::memcpy(out + kFrameTableHeaderBytes + f * 32, record, sizeof record);
    }
}

} // namespace particle
