/*
 * Copies a skeleton record into a description that owns its arrays, and empties such a description
 * again. The build checks the record, empties the output, then fills it. Because of that order the
 * record's arrays and the point must not be the output's own, as they would be gone before being
 * copied. Nothing in the result points back into the record.
 */
#include "gameobjects/detail/go_skeleton_desc.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <cstring>

namespace {

// Copies at most the kept length; the rest of a longer name is dropped with a log line.
void CopyJointName(goSkeletonDescJoint* joint, const char* name, uint32_t index) {
    if (name == nullptr) return;
    // Looks at no more than 57 characters, enough to tell whether the name fits: a 60-character
    // name gives 57, is kept at 56 and gets its terminator in name[56], the array's last element.
    const size_t length = strnlen(name, kGoSkeletonJointNameMax + 1);
    const size_t kept = length > kGoSkeletonJointNameMax ? kGoSkeletonJointNameMax : length;
    std::memcpy(joint->name, name, kept);
    joint->name[kept] = '\0';
    if (length > kGoSkeletonJointNameMax)
        tb::DebugPrintf("skeleton: joint %u's name is longer than %u characters; cut to \"%s\"\n", index,
                        kGoSkeletonJointNameMax, joint->name);
}

} // namespace

bool goSkeletonDesc_Build(goSkeletonDesc* out, const goSkeletonRecord* record, const float* point) {
    if (out == nullptr || record == nullptr) return false;
    // A null array passes when its count is 0. A null pose is not refused, since it stands for
    // identity.
    if ((record->idCount != 0 && record->ids == nullptr) ||
        (record->jointCount != 0 && record->joints == nullptr) ||
        (record->indexCount != 0 && record->indices == nullptr)) {
        tb::DebugPrintf("skeleton: a record counts entries it does not hold\n");
        return false;
    }
    goSkeletonDesc_Destroy(out);
    out->flags = uint32_t(record->flags) | kGoSkeletonDescBuilt | kGoSkeletonDescOwnsArrays;
    out->hasPoint = point != nullptr;
    if (point != nullptr) std::memcpy(out->point, point, sizeof out->point);
    out->ids.assign(record->ids, record->ids + record->idCount);

    out->joints.resize(record->jointCount);
    out->nameHashes.resize(record->jointCount);
    for (uint32_t i = 0; i < record->jointCount; ++i) {
        goSkeletonDescJoint& joint = out->joints[i];
        CopyJointName(&joint, record->joints[i].name, i);
        joint.parent = record->joints[i].parent;
        joint.flags = record->joints[i].flags;
        // The hash covers the cut name, so names alike in their first 56 characters hash the same.
        out->nameHashes[i] = joint.name[0] != '\0' ? StringHash64NoCase(joint.name) : 0;
    }

    // The pose block is sized by the record's counts, never by what the pose pointer holds.
    const size_t poseFloats = size_t(record->poseJointCount) * kGoSkeletonPoseFloats;
    out->pose.assign(poseFloats, 0.0f);
    for (uint32_t j = 0; j < record->poseJointCount; ++j) {
        float* m = out->pose.data() + size_t(j) * kGoSkeletonPoseFloats;
        if (record->pose != nullptr) {
            std::memcpy(m, record->pose + size_t(j) * kGoSkeletonPoseFloats,
                        kGoSkeletonPoseFloats * sizeof(float));
        } else {
            // The block was zeroed above, so ones at 0, 4 and 8 complete the identity axes and the
            // translation in 9 to 11 stays zero.
            m[0] = m[4] = m[8] = 1.0f;
        }
    }
    out->indices.assign(record->indices, record->indices + record->indexCount);
    return true;
}

void goSkeletonDesc_Destroy(goSkeletonDesc* desc) {
    if (desc == nullptr) return;
    // Swapped out so the memory really goes, not only the sizes.
    std::vector<uint64_t>().swap(desc->ids);
    std::vector<uint64_t>().swap(desc->nameHashes);
    std::vector<goSkeletonDescJoint>().swap(desc->joints);
    std::vector<float>().swap(desc->pose);
    std::vector<uint16_t>().swap(desc->indices);
    desc->flags = 0;
    desc->hasPoint = false;
    std::memset(desc->point, 0, sizeof desc->point);
}
