// What the matrix array needs of a skeleton: its joints by name, their bind pose and parents,
// the matrices an evaluation writes (local matrices, then world matrices, 64 bytes each), the
// joints hidden from the pose write, and the marks an evaluation leaves: the pose-pending bit
// and a stale world cache. Written by the evaluation of the one client that owns it; the
// pending bit and the world stamp are atomics because evaluation jobs set them.
#pragma once

#include "core/math/mat44.h"

#include <atomic>
#include <cstdint>

class goGameObject;

constexpr uint16_t kAnmSkeletonOwnMatrices = 0x40; // keeps matrices of its own, not the output block's
constexpr uint8_t kAnmSkeletonPosePending = 0x4;

struct anmSkeleton {
    goGameObject* owner = nullptr;
    uint16_t jointCount = 0;
    uint16_t flags = 0;
    const uint64_t* jointNameHashes = nullptr; // 64-bit upper-case name hashes
    const int16_t* parents = nullptr;          // -1 for a root; null: every joint a root
    const Mat44* bindPose = nullptr;           // null: identity
    const int8_t* visibility = nullptr;        // a negative byte keeps the joint out of the pose write
    Mat44* matrices = nullptr;                 // jointCount local matrices, then jointCount world matrices
    const void* jointData = nullptr;           // the matrix array's joint-data table, null without one
    std::atomic<uint8_t> posePending{0};
    std::atomic<uint64_t> worldStamp{0};
};

/// Skeleton flag bit 11: none of its joints counts as enabled.
constexpr uint16_t kAnmSkeletonJointsDisabled = 0x800;
/// Bits 0, 1 and 6 of a joint's flag byte, all set for an enabled joint.
constexpr uint8_t kAnmJointEnabledBits = 0x43;

constexpr bool Joint_IsEnabled(uint8_t flags) {
    return (flags & kAnmJointEnabledBits) == kAnmJointEnabledBits;
}
/// The joint's flag byte (its visibility byte) tested; false with skeleton flag bit 11, for a
/// joint outside the skeleton and for a skeleton without flag bytes. Any thread.
bool Joint_IsEnabled(const anmSkeleton* skeleton, int32_t joint);

/// The joint whose name hashes (64-bit, upper-case) to that of `name`, or -1.
int32_t anmSkeleton_FindJoint(const anmSkeleton* skeleton, const char* name);
/// The bind pose of a joint (identity without one).
Mat44 anmSkeleton_BindPose(const anmSkeleton* skeleton, int32_t joint);
/// Makes the world cache stale: advances the transform generation, marks the owner's
/// transform changed and stamps the skeleton with the generation before the advance. Any
/// thread.
void anmSkeleton_MarkWorldDirtyNoLock(anmSkeleton* skeleton);
