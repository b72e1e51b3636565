// The instance record the game-object fuzz targets place their fixture objects from.
#pragma once

#include "gameobjects/go_records.h"

#include <cstdint>
#include <cstring>

/// An active instance record named `name`, at the origin with no rotation and no joint.
inline goInstanceRecord GoFuzz_InstanceRecord(const char* name) {
    goInstanceRecord r{};
    r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
    r.joint = -1;
    return r;
}
