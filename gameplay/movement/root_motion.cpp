/*
 * Looks up three named float channels in a clip's slice of the channel table and builds a
 * transform from them. Both HasRootMotionChannels and ReadRootMotionDelta take the hashes from
 * GetRootMotionChannelNames and scan with FindChannel, so they agree on which clips qualify. The
 * only shared state is the hash table, built on first use and constant afterwards.
 */
#include "gameplay/movement/root_motion.h"

#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/text/string_hash.h"

namespace ms {
namespace {

struct ChannelNames {
    uint32_t hashes[2][3];
};

const ChannelNames& Names() {
    static const ChannelNames names = {{
        {StringHash32("DeltaTranslation"), StringHash32("DeltaRotation"), StringHash32("DeltaRotationW")},
        {StringHash32("SynchJointTranslation"), StringHash32("SynchJointRotation"),
         StringHash32("SynchJointRotationW")},
    }};
    return names;
}

// The first entry of the clip with the name, or null; the group is cut at the table's end.
const FloatChannelEntry* FindChannel(uint32_t group, const FloatChannelTable* table, uint32_t nameHash) {
    if (table == nullptr || table->entries == nullptr) return nullptr;
    const uint32_t first = ChannelGroup_First(group);
    if (first >= table->count) return nullptr;
    uint32_t count = ChannelGroup_Count(group);
    // Subtracting first, already known to be below the table's count, cannot wrap, whereas first +
    // count might. With 10 entries, first 8 and count 5, two entries are searched.
    if (count > table->count - first) count = table->count - first;
    for (uint32_t i = 0; i < count; ++i)
        if (table->entries[first + i].nameHash == nameHash) return &table->entries[first + i];
    return nullptr;
}

} // namespace

bool GetRootMotionChannelNames(int32_t variant, uint32_t* translation, uint32_t* rotation,
                               uint32_t* rotationW) {
    if (variant != 0 && variant != 1) {
        *translation = *rotation = *rotationW = 0;
        return false;
    }
    const uint32_t* hashes = Names().hashes[variant];
    *translation = hashes[0];
    *rotation = hashes[1];
    *rotationW = hashes[2];
    return true;
}

bool HasRootMotionChannels(uint32_t group, const FloatChannelTable* table, int32_t variant) {
    uint32_t names[3];
    if (!GetRootMotionChannelNames(variant, &names[0], &names[1], &names[2])) return false;
    for (const uint32_t name : names)
        if (FindChannel(group, table, name) == nullptr) return false;
    return true;
}

Mat44* ReadRootMotionDelta(Mat44* out, uint32_t group, const FloatChannelTable* table, int32_t variant) {
    *out = Mat44_Identity();
    uint32_t names[3];
    if (!GetRootMotionChannelNames(variant, &names[0], &names[1], &names[2])) return out;
    const FloatChannelEntry* translation = FindChannel(group, table, names[0]);
    const FloatChannelEntry* rotation = FindChannel(group, table, names[1]);
    const FloatChannelEntry* rotationW = FindChannel(group, table, names[2]);
    // All or nothing: a clip with only a translation still yields the identity, not a partial
    // delta.
    if (translation == nullptr || rotation == nullptr || rotationW == nullptr) return out;
    // W is the first value of its own channel, and the fourth value of the rotation channel is
    // ignored. The quaternion is passed on as stored, with no normalising here.
    const Quat q =
        Quat_Set(rotation->values[0], rotation->values[1], rotation->values[2], rotationW->values[0]);
    const Vec4 t = Vec4_Set(translation->values[0], translation->values[1], translation->values[2], 1.0f);
    return Mat44_FromQuatPos(out, q, t);
}

} // namespace ms
