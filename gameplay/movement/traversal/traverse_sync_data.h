// The synchronisation record a traverse hands between the traversal controller and a synchronised
// move: two ids, eight points, four timing values and five flag bytes. Copied by value.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

namespace ms {

struct TraverseSyncData {
    static constexpr int32_t kPoints = 8;
    static constexpr int32_t kValues = 4;
    static constexpr int32_t kFlags = 5;
    uint64_t words[2] = {};
    Vec4 points[kPoints] = {};
    float values[kValues] = {};
    uint8_t flags[kFlags] = {};
};

/// Copies every field of `source` into `destination`.
void TraverseSyncData_Copy(TraverseSyncData* destination, const TraverseSyncData& source);

} // namespace ms
