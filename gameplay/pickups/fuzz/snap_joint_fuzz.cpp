// The snap joint's bow string from a fuzzed package block: the control record at the block's
// start (its BowString pointer and the string's name array fixed up as global_image.h does) is
// resolved against a skeleton double whose joint names, parents and world matrices come from
// the input, then the string is laid through a fuzzed snap point in both layouts. The resolved
// joints and anchors must lie in the skeleton and the count within the string's room.
#include "framework/schema/schema_types.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/features/snap_joint.h"
#include "gameplay/pickups/fuzz/global_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPerJoint = 2 + 48;
using pickupfuzz::FixPointers;
using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::ViewOf;

constexpr int32_t kMostJoints = 48;

struct Skeleton {
    int32_t count;
    uint64_t names[kMostJoints];
    int16_t parents[kMostJoints];
    Mat44 world[kMostJoints];
};
Skeleton g_skeleton;

Skeleton* Of(const anmSkeleton* s) {
    return reinterpret_cast<Skeleton*>(const_cast<anmSkeleton*>(s));
}
bool InRange(int32_t joint) {
    return joint >= 0 && joint < g_skeleton.count;
}

void Install() {
    goObjectSeamHooks objects{};
    objects.findJoint = [](const anmSkeleton* s, uint64_t hash, int32_t after) {
        for (int32_t j = after + 1; j < Of(s)->count; ++j)
            if (Of(s)->names[j] == hash) return j;
        return -1;
    };
    objects.jointLinks = [](const anmSkeleton* s, int32_t j) {
        if (!InRange(j)) std::abort();
        return anmJointLinks{Of(s)->parents[j], -1, -1};
    };
    objects.setJointWorld = [](anmSkeleton* s, int32_t j, const Mat44& m) {
        if (!InRange(j)) std::abort();
        Of(s)->world[j] = m;
    };
    goObjectSeams_Install(&objects);
    goSeamHooks seams{};
    seams.skeletonGetJointWorldMatrix = [](const anmSkeleton* s, int32_t j, Mat44* out) {
        if (!InRange(j)) std::abort();
        *out = Of(s)->world[j];
    };
    goSeams_Install(&seams);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (Install(), true);
    (void)installed;
    // The first byte is the skeleton's joint count; the tail holds per joint a name (0-15, so
    // that fuzzed names meet), a parent byte and twelve floats of its world matrix; the bytes
    // between are the package block.
    if (size < 1) return 0;
    const size_t room = (size - 1) / kPerJoint;
    g_skeleton.count = int32_t(std::min<size_t>({size_t(data[0]), room, size_t(kMostJoints)}));
    const size_t tail = size_t(g_skeleton.count) * kPerJoint;
    const uint8_t* skeletonBytes = data + size - tail;
    for (int32_t j = 0; j < g_skeleton.count; ++j) {
        const uint8_t* at = skeletonBytes + size_t(j) * kPerJoint;
        g_skeleton.names[j] = at[0] & 15;
        g_skeleton.parents[j] = int16_t(int16_t(at[1] % (j + 1)) - 1); // a parent before it, or none
        float f[12];
        std::memcpy(f, at + 2, sizeof f);
        for (int row = 0; row < 4; ++row)
            g_skeleton.world[j].r[row] =
                Vec4_Set(f[row * 3], f[row * 3 + 1], f[row * 3 + 2], row == 3 ? 1.0f : 0.0f);
    }
    const size_t head = size - 1 - tail;
    g_size = std::min(head + sizeof(dc::tSnapJointControl), pickupfuzz::kBlockBytes);
    std::memset(g_block, 0, g_size);
    std::memcpy(g_block, data + 1, std::min(head, g_size));
    FixPointers();
    PickupsHost host{};
    host.viewOf = &ViewOf;
    PickupsHost_Install(host);

    pickup::SnapJointController snap;
    snap.control = ViewOf(nullptr).Record<dc::tSnapJointControl>(g_block);
    auto* skeleton = reinterpret_cast<anmSkeleton*>(&g_skeleton);
    snap.ResolveBowStringIn(skeleton);
    if (snap.stringJointCount < 0 || snap.stringJointCount > pickup::kSnapStringCapacity) std::abort();
    if (snap.stringJointCount > 0) {
        if (!InRange(snap.anchorA) || !InRange(snap.anchorC)) std::abort();
        for (int32_t k = 0; k < snap.stringJointCount; ++k)
            if (!InRange(snap.stringJoints[k])) std::abort();
        const Vec4 s = g_skeleton.world[0].r[3];
        snap.LayBowString(skeleton, s);
        snap.targeting = !snap.targeting;
        snap.LayBowString(skeleton, Vec4_Add(s, g_skeleton.world[0].r[0]));
    }
    PickupsHost_Install(PickupsHost{});
    return 0;
}
